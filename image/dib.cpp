/*
 * Keeps a bitmap in separate heap blocks, one for the header with its colour table, one for the
 * pixels and an optional one for palette indices, and draws it through StretchDIBits. The ways to
 * fill it build new blocks and hand them over through Install. Row lengths come from StrideFor, so
 * allocation, checks and drawing agree on them. Drawing first compares the header's claims with
 * the real block sizes. All images share one working depth, which blank images take.
 */
#include "image/dib.h"

#include <algorithm>
#include <cstring>

#include "platform/base/global_memory.h"
#include "platform/resources/resource.h"

// Run-time creation by class goes through the default constructor, so that one must remain.
IMPLEMENT_DYNCREATE(CDIB, CObject)

int CDIB::s_nWorkingDepth = 8;

namespace {
constexpr std::size_t kCoreHeaderSize = sizeof(BITMAPCOREHEADER);
}

// If memory runs out, both blocks stay empty, and the size getters then answer 0.
CDIB::CDIB() { CreateBlank(16, 16); }

CDIB::~CDIB() = default;  // the three blocks free themselves

// ---- geometry ---------------------------------------------------------------------------------

int CDIB::GetWidth() { return m_pInfo ? Header()->biWidth : 0; }

int CDIB::GetHeight() { return m_pInfo ? Header()->biHeight : 0; }

DWORD CDIB::GetColorCount() const { return m_pInfo ? GetColorCount(m_pInfo.get()) : 0; }

// The first four bytes give the header's size, which tells the two layouts apart: the bit count is
// at byte 10 of a core header and at byte 14 of an info header. They are copied out with memcpy,
// so these reads need no alignment.
DWORD CDIB::GetColorCount(const void* pHeader) {
    if (pHeader == nullptr) return 0;
    DWORD headerSize;
    std::memcpy(&headerSize, pHeader, sizeof(headerSize));
    const bool isCoreHeader = headerSize == kCoreHeaderSize;
    WORD bitCount;
    std::memcpy(&bitCount, static_cast<const BYTE*>(pHeader) + (isCoreHeader ? 10 : 14), sizeof(bitCount));
    DWORD count = 0;
    switch (bitCount) {
        case 1: count = 2; break;
        case 4: count = 16; break;
        case 8: count = 256; break;
        default: count = 0; break;
    }
    if (!isCoreHeader) {
        // A count in the header replaces the one implied by the depth, with no upper limit: 8 bits
        // with biClrUsed 16 gives 16, and a larger number is returned as it stands. Code that
        // walks the table must therefore compare it with ColorCapacity.
        const DWORD clrUsed = static_cast<const BITMAPINFOHEADER*>(pHeader)->biClrUsed;
        if (clrUsed != 0) count = clrUsed;
    }
    return count;
}

// Depth 0 stands for the image's own depth. At 1 and 4 bits a pixel is smaller than a byte, so the
// answer is 0.
int CDIB::GetBytesPerPixel(int nDepth) const {
    if (nDepth == 0) nDepth = m_pInfo ? Header()->biBitCount : 0;
    switch (nDepth) {
        case 8: return 1;
        case 16: return 2;
        case 24: return 3;
        case 32: return 4;
        default: return 0;
    }
}

std::uint64_t CDIB::StrideFor(std::int64_t nWidth, int nBitCount) {
    const bool dibDepth = nBitCount == 1 || nBitCount == 4 || nBitCount == 8 || nBitCount == 16 || nBitCount == 24 ||
                          nBitCount == 32;
    // A negative width or a depth that bitmaps do not have gives 0 rather than a huge unsigned
    // number.
    if (nWidth < 0 || !dibDepth) return 0;
    return RowStride(static_cast<std::uint64_t>(nWidth), static_cast<std::uint64_t>(nBitCount));
}

int CDIB::GetBytesPerLine() {
    if (!m_pInfo) return 0;
    return static_cast<int>(StrideFor(Header()->biWidth, Header()->biBitCount));
}

DWORD CDIB::GetImageSize(int nWidth, int nHeight, int nDepth) {
    // Here 0 means the shared working depth, not this image's depth as in GetBytesPerPixel.
    if (nDepth == 0) nDepth = s_nWorkingDepth;
    return static_cast<DWORD>(StrideFor(nWidth, nDepth) * static_cast<std::uint64_t>(nHeight));
}

DWORD CDIB::FullTableSize(int nBitCount) { return nBitCount <= 8 ? (DWORD{1} << nBitCount) : 0; }

// ---- filling ----------------------------------------------------------------------------------

void CDIB::Install(HeapBlock info, HeapBlock bits) {
    // Moving the blocks in releases the old ones, so pointers taken earlier from Header, Colors or
    // Bits no longer hold. The index table is not touched.
    m_pInfo = std::move(info);
    m_pBits = std::move(bits);
}

BOOL CDIB::CopyFrom(const CDIB& source) {
    // Both copies are made before anything is replaced, so a failure leaves this image as it was.
    // The blocks need no clearing because memcpy fills them completely.
    HeapBlock info = HeapBlock::AllocateUncleared(source.m_pInfo.size());
    HeapBlock bits = HeapBlock::AllocateUncleared(source.m_pBits.size());
    // An empty block in the source is copied as an empty one; only a block that has content and
    // could not be allocated is a failure.
    if ((source.m_pInfo && !info) || (source.m_pBits && !bits)) return FALSE;
    if (info) std::memcpy(info.get(), source.m_pInfo.get(), info.size());
    if (bits) std::memcpy(bits.get(), source.m_pBits.get(), bits.size());
    Install(std::move(info), std::move(bits));
    // The index table belonged to the previous picture, so drawing falls back to the copied RGB
    // table.
    m_pIndexInfo.reset();
    return TRUE;
}

BOOL CDIB::CreateBlank(int nWidth, int nHeight) {
    // The old blocks go first, so when allocation fails the object holds no image at all.
    m_pInfo.reset();
    m_pBits.reset();

    const DWORD d = s_nWorkingDepth <= 8 ? (DWORD{1} << s_nWorkingDepth) : 0;
    HeapBlock info = HeapBlock::Allocate(kHeaderSize + 4 * std::size_t{d});
    HeapBlock bits = HeapBlock::Allocate(GetImageSize(nWidth, nHeight, 0));
    if (!info || !bits) return FALSE;

    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.get());
    header->biSize = kHeaderSize;
    header->biWidth = nWidth;
    header->biHeight = nHeight;
    header->biPlanes = 1;
    header->biBitCount = static_cast<WORD>(s_nWorkingDepth);
    // compression, image size, resolutions and colour counts stay 0 (the block is zero-filled)
    Install(std::move(info), std::move(bits));

    // The table becomes a ramp in which entry i is grey level i: 0 to 255 at 8 bits, but only 0 to
    // 15 at 4 bits. Above 8 bits there is no table and the loop does not run.
    const DWORD colorCount = std::min<std::size_t>(GetColorCount(), ColorCapacity());
    RGBQUAD* colors = Colors();
    for (DWORD i = 0; i < colorCount; ++i) {
        const BYTE level = static_cast<BYTE>(i);
        colors[i] = RGBQUAD{level, level, level, 0};
    }
    return TRUE;  // the pixel buffer is already all zero bytes
}

BOOL CDIB::LoadFromResource(UINT nID) {
    if (nID == 0) return FALSE;

    HRSRC hResource = FindResourceA(nullptr, MAKEINTRESOURCEA(static_cast<int>(nID)), RT_BITMAP);
    if (hResource == nullptr) return FALSE;
    const DWORD resourceSize = SizeofResource(nullptr, hResource);
    const void* resourceBytes = LockResource(LoadResource(nullptr, hResource));
    // The size is checked before the cast below, so that the header fields lie within the
    // resource.
    if (resourceBytes == nullptr || resourceSize < kHeaderSize) return FALSE;

    HGLOBAL_BLOCK hCopy = GlobalAlloc(GHND, resourceSize);
    if (hCopy == nullptr) return FALSE;
    auto* copy = static_cast<BYTE*>(GlobalLock(hCopy));
    std::memcpy(copy, resourceBytes, resourceSize);

    BOOL result = FALSE;
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(copy);
    // The sums are done in 64 bits, so a large colour count or image size in the header cannot
    // wrap round and pass the size check.
    const std::uint64_t n = GetColorCount(copy);
    // The block gets a full table even if fewer colours are stored. An 8-bit bitmap with biClrUsed
    // 16 has n = 16 and r = 256: 16 entries are copied, the other 240 stay zero, and the pixels
    // are read from right after the 16th.
    const std::uint64_t r = std::max<std::uint64_t>(n, FullTableSize(header->biBitCount));
    const std::uint64_t bitsOffset = kHeaderSize + 4 * n;
    // The resource must really hold the table and the pixel bytes its header counts.
    if (bitsOffset + header->biSizeImage <= resourceSize) {
        HeapBlock info = HeapBlock::Allocate(kHeaderSize + 4 * r);
        HeapBlock bits = HeapBlock::Allocate(header->biSizeImage);
        if (info && bits) {
            std::memcpy(info.get(), copy, kHeaderSize + 4 * n);
            std::memcpy(bits.get(), copy + bitsOffset, header->biSizeImage);
            Install(std::move(info), std::move(bits));
            result = TRUE;
        }
    }

    GlobalUnlock(hCopy);
    GlobalFree(hCopy);
    return result;
}

// ---- drawing ----------------------------------------------------------------------------------

bool CDIB::HoldsAllRows() const {
    if (!m_pInfo) return false;
    const BITMAPINFOHEADER* header = Header();
    // A negative height marks a top-down bitmap, so -50 counts as 50 rows. It is widened before
    // negation because the lowest 32-bit value has no positive counterpart.
    const std::uint64_t rows = static_cast<std::uint64_t>(header->biHeight < 0 ? -std::int64_t{header->biHeight}
                                                                                : header->biHeight);
    return StrideFor(header->biWidth, header->biBitCount) * rows <= m_pBits.size();
}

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
