#include "image/dib.h"

// Run-time creation by class goes through the default constructor, so that one must remain.
IMPLEMENT_DYNCREATE(CDIB, CObject)

int CDIB::s_nWorkingDepth = 8;

// If memory runs out, both blocks stay empty, and the size getters then answer 0.
CDIB::CDIB() { CreateBlank(16, 16); }

CDIB::~CDIB() = default;  // the three blocks free themselves

// ---- geometry ---------------------------------------------------------------------------------

int CDIB::GetWidth() { return Width(); }

int CDIB::GetHeight() { return Height(); }

int CDIB::GetBytesPerLine() { return BytesPerLine(); }

DWORD CDIB::GetImageSize(int nWidth, int nHeight, int nDepth) {
    return Picture::GetImageSize(nWidth, nHeight, nDepth == 0 ? s_nWorkingDepth : nDepth);
}

// ---- filling ----------------------------------------------------------------------------------

BOOL CDIB::CopyFrom(const CDIB& source) {
    if (!Picture::CopyFrom(source)) return FALSE;
    m_pIndexInfo.reset();
    return TRUE;
}

BOOL CDIB::CreateBlank(int nWidth, int nHeight) { return Picture::CreateBlank(nWidth, nHeight, s_nWorkingDepth); }

BOOL CDIB::LoadFromResource(UINT nID) { return Picture::LoadFromResource(nID); }

// ---- drawing ----------------------------------------------------------------------------------

int CDIB::DrawOn(HDC hDC, int x, int y, int cx, int cy) {
    if (!m_pInfo) return 0;
    return DrawOn(hDC, x, y, cx, cy, RECT{0, 0, Header()->biWidth, Header()->biHeight});
}

int CDIB::DrawPart(CDC* pDC, int x, int y, const RECT& part) {
    const CRect area(part);
    if (area.IsRectEmpty()) return 0;
    // The part keeps its size and its place within the picture: the rectangle 10, 20, 30, 50 drawn
    // at 100, 100 lands at 110, 120, and is 20 wide and 30 high.
    return DrawOn(pDC ? pDC->m_hDC : nullptr, x + area.left, y + area.top, area.Width(), area.Height(), part);
}

int CDIB::DrawOn(HDC hDC, int x, int y, int cx, int cy, const RECT& source) {
    // An image whose buffer is shorter than its rows, or whose colour count is larger than its table,
    // would make the device read outside the blocks: such an image is not drawn.
    if (!HoldsAllRows() || GetColorCount() > ColorCapacity()) return 0;
    const BITMAPINFOHEADER* header = Header();
    // The device reads a full table of indices for the depth; a shorter index table is not used.
    const std::size_t fullIndexTable = kHeaderSize + 2 * std::size_t{FullTableSize(header->biBitCount)};
    // DIB_PAL_COLORS makes the table a list of 16-bit indices into the palette selected in the
    // device context, hence two bytes an entry: 512 bytes after the header at 8 bits.
    if (m_pIndexInfo && m_pIndexInfo.size() >= fullIndexTable) {
        return StretchDIBits(hDC, x, y, cx, cy, source.left, source.top, source.right - source.left,
                             source.bottom - source.top, m_pBits.get(),
                             reinterpret_cast<const BITMAPINFO*>(m_pIndexInfo.get()), DIB_PAL_COLORS, SRCCOPY);
    }
    return StretchDIBits(hDC, x, y, cx, cy, source.left, source.top, source.right - source.left,
                         source.bottom - source.top, m_pBits.get(), Info(), DIB_RGB_COLORS, SRCCOPY);
}

int CDIB::Draw(HDC hDC, int x, int y, int cx, int cy) { return DrawOn(hDC, x, y, cx, cy); }

int CDIB::Draw(CDC* pDC, int x, int y, int cx, int cy) {
    // A null CDC is passed on as a null device context.
    return DrawOn(pDC ? pDC->m_hDC : nullptr, x, y, cx, cy);
}

// The image's own size is the target size, so nothing is scaled.
int CDIB::Draw(HDC hDC, int x, int y) { return DrawOn(hDC, x, y, GetWidth(), GetHeight()); }

int CDIB::Draw(CDC* pDC, int x, int y) { return DrawOn(pDC ? pDC->m_hDC : nullptr, x, y, GetWidth(), GetHeight()); }
