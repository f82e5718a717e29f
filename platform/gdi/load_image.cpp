/*
 * Turns BMP files into DIB sections, whole or in bands, and hands their contents back out. The
 * readers produce a DecodedBmp, MakeSection moves it into a BitmapObject, and the object table
 * owns the result until DeleteObject. Failure reasons are kept per thread for LoadImageA and
 * ImageBands; DescribeImageRows and LoadImageRows leave that record untouched.
 */
#include "platform/gdi/load_image.h"

#include <utility>

#include "platform/gdi/object_table.h"

namespace {
thread_local PictureError t_lastFailure;

// Fails with the reason, kept for LastLoadImageFailure.
std::nullptr_t Fail(PictureError error) {
    // The nullptr_t result converts to both HBITMAP and unique_ptr, so callers can return it
    // directly.
    t_lastFailure = std::move(error);
    return nullptr;
}

// Colours and rows are moved, never copied, and the bitmap's size is taken from the header so that
// the two agree.
HBITMAP MakeSection(DecodedBmp decoded) {
    auto section = std::make_unique<BitmapObject>();
    section->width = decoded.header.biWidth;
    section->height = decoded.header.biHeight;
    section->isDibSection = true;
    section->sectionHeader = decoded.header;
    section->sectionColors = std::move(decoded.colors);
    section->sectionBits = std::move(decoded.bits);
    return gdi_detail::Adopt(std::move(section));
}
}  // namespace

HBITMAP LoadImageA(void* hInstance, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad) {
    // Cleared on entry, so a success leaves no earlier failure behind.
    t_lastFailure = PictureError{};
    if (hInstance != nullptr || name == nullptr || type != IMAGE_BITMAP || cx != 0 || cy != 0 ||
        fuLoad != (LR_LOADFROMFILE | LR_CREATEDIBSECTION))
        return Fail({PictureErrorCode::Unsupported, "the request is not one for a bitmap file"});
    PictureError why;
    std::optional<DecodedBmp> decoded = ReadBmpFile(name, &why);
    if (!decoded) return Fail(std::move(why));
    return MakeSection(std::move(*decoded));
}

const PictureError& LastLoadImageFailure() { return t_lastFailure; }

HeapBlock TakeDIBSectionBits(HBITMAP hSection) {
    if (hSection == nullptr || !hSection->isDibSection) return HeapBlock();
    return std::move(hSection->sectionBits);
}

std::optional<DecodedBmp> TakeDIBSection(HBITMAP hSection) {
    std::optional<DecodedBmp> taken;
    // The contents must be moved out before DeleteObject below, which runs for bitmaps of other
    // kinds too; the handle is dead afterwards.
    if (hSection != nullptr && hSection->isDibSection)
        taken = DecodedBmp{hSection->sectionHeader, std::move(hSection->sectionColors), std::move(hSection->sectionBits)};
    if (hSection != nullptr) DeleteObject(hSection);
    return taken;
}

bool DescribeImageRows(LPCSTR name, BITMAPINFOHEADER* header) { return DescribeBmpFileRows(name, header); }

HBITMAP LoadImageRows(LPCSTR name, LONG top, LONG count) {
    std::optional<DecodedBmp> decoded = ReadBmpFileRows(name, top, count);
    return decoded ? MakeSection(std::move(*decoded)) : nullptr;
}

ImageBands::ImageBands(std::unique_ptr<BmpFileBands> bands) : m_bands(std::move(bands)) {}
ImageBands::~ImageBands() = default;

std::unique_ptr<ImageBands> ImageBands::Open(LPCSTR name) {
    t_lastFailure = PictureError{};
    PictureError why;
    std::unique_ptr<BmpFileBands> bands = BmpFileBands::Open(name, &why);
    if (!bands) return Fail(std::move(why));
    // The constructor is private, out of reach of make_unique.
    return std::unique_ptr<ImageBands>(new ImageBands(std::move(bands)));
}

const BITMAPINFOHEADER& ImageBands::Header() const { return m_bands->Header(); }

LONG ImageBands::RowsLeft() const { return m_bands->RowsLeft(); }

HBITMAP ImageBands::NextBand(LONG count) {
    t_lastFailure = PictureError{};
    PictureError why;
    std::optional<DecodedBmp> decoded = m_bands->NextBand(count, &why);
    if (!decoded) return Fail(std::move(why));
    return MakeSection(std::move(*decoded));
}
