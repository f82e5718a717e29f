#include "app/frame_job.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "app/crop_frame.h"
#include "app/image_steps.h"
#include "platform/gdi/load_image.h"
#include "platform/gdi/streamed_stretch.h"

namespace {

// The frame's corner held inside the picture, as dragging holds it.
POINT HeldInside(POINT at, SIZE frame, LONG width, LONG height) {
    CropFrame held(POINT{0, 0}, frame);
    held.MoveTo(at, CRect(0, 0, width, height));
    return held.TopLeft();
}

// What bringing the whole picture to the palette holds at once: its decoded rows and, for a depth other
// than 8, the screen's 32-bit copy and the 8-bit picture read back from it.
std::uint64_t WholePictureBytes(const BITMAPINFOHEADER& header) {
    const std::uint64_t pixels = static_cast<std::uint64_t>(header.biWidth) * static_cast<std::uint64_t>(header.biHeight);
    return header.biSizeImage + (header.biBitCount == 8 ? 0 : 5 * pixels);
}

// Cut to the frame at `offset` and brought to the palette. Every pixel is matched on its own, so a
// depth of whole bytes other than 8 is cut first, which leaves far less to match; packed and 8-bit
// pictures are matched first, as the dialog does.
void CutOnProgramPalette(CDIB& image, SIZE frame, POINT offset, CImagePalette& palette) {
    CWnd* screen = CWnd::GetDesktopWindow();
    if (image.GetBytesPerPixel() > 0 && image.Header()->biBitCount != 8) {
        CutOrShrinkToFrame(&image, frame, offset, false, screen, &palette);
        BringToProgramPalette(&image, screen, &palette);
    } else {
        BringToProgramPalette(&image, screen, &palette);
        CutOrShrinkToFrame(&image, frame, offset, false, screen, &palette);
    }
}

// A cut needs only the frame's rows of the picture: they are read alone, and the image is then the band
// of the picture that the frame covers, as a whole load cut to those rows would give it. Every pixel is
// matched to the palette on its own, so the band gives the same file as the whole picture. False when
// the picture has to be loaded whole; otherwise `corner` is the corner the cut uses.
bool CutFromFrameRows(CDIB& image, LPCSTR input, const BITMAPINFOHEADER& whole, POINT at, SIZE frame,
                      CImagePalette& palette, POINT& corner) {
    if (whole.biHeight < frame.cy) return false;
    corner = HeldInside(at, frame, whole.biWidth, whole.biHeight);
    if (!image.LoadRowsAsDIBSection(input, corner.y, frame.cy)) return false;
    CutOnProgramPalette(image, frame, POINT{corner.x, 0}, palette);
    return true;
}

// For a picture of up to 8 bits, bringing it to the palette takes each pixel value to one palette colour,
// whatever the pixel's place: the value's entry is matched (a value past the table shows black, which is
// matched). One row holding every value once, brought to the palette as a picture would be, gives those
// colours, which a band's table then takes (see TakeColours), so that drawing the band shows what drawing
// it brought to the palette would show. Nothing when the row cannot be made.
using ValueColours = std::vector<RGBQUAD>;
std::optional<ValueColours> PaletteColoursOfValues(const CDIB& band, CImagePalette& palette) {
    const int depth = band.Header()->biBitCount;
    const LONG values = LONG{1} << depth;
    HeapBlock info = HeapBlock::Allocate(band.m_pInfo.size());
    HeapBlock row = HeapBlock::Allocate(CDIB::StrideFor(values, depth));
    if (!info || !row) return std::nullopt;
    std::memcpy(info.get(), band.m_pInfo.get(), band.m_pInfo.size());
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.get());
    header->biWidth = values;
    header->biHeight = 1;
    header->biSizeImage = static_cast<DWORD>(row.size());
    for (LONG v = 0; v < values; ++v) {
        const int bit = static_cast<int>(v) * depth;  // packed from the high bits down
        row.get()[bit / 8] |= static_cast<BYTE>(v << (8 - depth - bit % 8));
    }
    CDIB probe;
    probe.Install(std::move(info), std::move(row));
    BringToProgramPalette(&probe, CWnd::GetDesktopWindow(), &palette);
    if (probe.Header()->biBitCount != 8 || probe.BitsSize() < static_cast<std::size_t>(values)) return std::nullopt;
    ValueColours colours(static_cast<std::size_t>(values));
    for (LONG v = 0; v < values; ++v) {
        const BYTE index = probe.Bits()[v];
        if (index >= probe.ColorCapacity()) return std::nullopt;
        colours[static_cast<std::size_t>(v)] = probe.Colors()[index];
    }
    return colours;
}

// The band's table becomes the colours of its values, one for every value of its depth.
bool TakeColours(CDIB& band, const ValueColours& colours) {
    if (band.ColorCapacity() < colours.size()) return false;
    std::copy(colours.begin(), colours.end(), band.Colors());
    band.Header()->biClrUsed = static_cast<DWORD>(colours.size());
    return true;
}

// A shrink of a picture too large to hold whole: each band of rows, from the bottom up, is brought to the
// palette and drawn into the frame-sized picture as the whole picture would be, which is then read back
// at 8 bits as a shrink reads it back. False when the file cannot be read this way.
bool ShrinkInBands(CDIB& image, LPCSTR input, SIZE frame, std::uint64_t bandPixels, CImagePalette& palette) {
    const std::unique_ptr<ImageBands> bands = ImageBands::Open(input);
    if (!bands) return false;
    const LONG width = bands->Header().biWidth, height = bands->Header().biHeight;
    const bool indexed = bands->Header().biBitCount <= 8;
    const LONG bandRows = static_cast<LONG>(std::clamp<std::uint64_t>(bandPixels / static_cast<std::uint64_t>(width), 1, height));
    CWnd* screen = CWnd::GetDesktopWindow();
    StreamedStretch stretch(width, height, frame.cx, frame.cy);
    std::optional<ValueColours> valueColours;
    while (bands->RowsLeft() > 0) {
        const LONG rows = std::min(bandRows, bands->RowsLeft());
        const LONG top = bands->RowsLeft() - rows;
        CDIB band;
        if (!band.LoadNextBand(*bands, rows)) return false;
        if (indexed) {
            // Indexed rows keep their depth: their colours become the palette's colours they are matched to.
            if (!valueColours) valueColours = PaletteColoursOfValues(band, palette);
            if (!valueColours || !TakeColours(band, *valueColours)) return false;
        } else {
            BringToProgramPalette(&band, screen, &palette);
        }
        if (!stretch.AddRows(top, band.Info(), band.Bits())) return false;
    }

    const std::vector<BYTE> rows = stretch.FinishedRows();
    HeapBlock info = HeapBlock::Allocate(CDIB::kHeaderSize);
    HeapBlock bits = HeapBlock::AllocateUncleared(rows.size());
    if (!info || !bits) return false;
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.get());
    header->biSize = CDIB::kHeaderSize;
    header->biWidth = frame.cx;
    header->biHeight = frame.cy;
    header->biPlanes = 1;
    header->biBitCount = 32;
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(rows.size());
    std::memcpy(bits.get(), rows.data(), rows.size());
    image.Install(std::move(info), std::move(bits));
    image.ConvertDepth(8, screen, &palette);
    return image.Header()->biBitCount == 8;
}

}  // namespace

bool MakeFramePicture(LPCSTR input, const FrameJob& job, CImagePalette& palette, CDIB* result, POINT* cornerUsed) {
    CDIB image;
    const SIZE frame = job.frame;
    POINT corner{0, 0};
    BITMAPINFOHEADER whole{};
    using Reading = FrameJob::Reading;
    const bool described = job.reading != Reading::Whole && DescribeImageRows(input, &whole);
    bool done = false;
    const std::uint64_t budget = whole.biBitCount <= 8 ? FrameJob::kIndexedBudget : FrameJob::kTrueColourBudget;
    if (described && job.shrink && (job.reading == Reading::InBands || WholePictureBytes(whole) > budget))
        done = ShrinkInBands(image, input, frame, job.bandPixels, palette);
    else if (described && !job.shrink)
        done = CutFromFrameRows(image, input, whole, job.at, frame, palette, corner);

    if (!done) {
        // The whole picture, as the dialog loads it; Load says why when it cannot.
        CDIB loaded;
        if (!loaded.Load(input)) return false;
        if (job.shrink) {
            CWnd* screen = CWnd::GetDesktopWindow();
            BringToProgramPalette(&loaded, screen, &palette);
            CutOrShrinkToFrame(&loaded, frame, corner, true, screen, &palette);
        } else {
            corner = HeldInside(job.at, frame, loaded.GetWidth(), loaded.GetHeight());
            CutOnProgramPalette(loaded, frame, corner, palette);
        }
        image.Install(std::move(loaded.m_pInfo), std::move(loaded.m_pBits));
    }
    result->Install(std::move(image.m_pInfo), std::move(image.m_pBits));
    if (cornerUsed != nullptr) *cornerUsed = corner;
    return true;
}
