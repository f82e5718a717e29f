#include "app/frame_job.h"

#include <algorithm>

#include "app/image_steps.h"
#include "platform/gdi/load_image.h"

namespace {

// The frame's corner held inside the picture, as dragging holds it.
POINT HeldInside(POINT at, SIZE frame, CDIB& image) {
    const LONG maxX = std::max<LONG>(0, image.GetWidth() - frame.cx);
    const LONG maxY = std::max<LONG>(0, image.GetHeight() - frame.cy);
    return POINT{std::clamp<LONG>(at.x, 0, maxX), std::clamp<LONG>(at.y, 0, maxY)};
}

// A cut in a depth whose pixels are matched to the palette one by one needs only the frame's rows of
// the picture: they are read alone when the file allows it, and the image is then the band of the
// picture that the frame covers, as a whole load cut to those rows would give it. False when the
// picture has to be loaded whole. `top` gets the band's first row in the picture.
bool LoadFrameRows(CDIB& image, LPCSTR input, POINT at, SIZE frame, LONG* top) {
    BITMAPINFOHEADER whole{};
    if (!DescribeImageRows(input, &whole)) return false;
    if (whole.biBitCount != 16 && whole.biBitCount != 24 && whole.biBitCount != 32) return false;
    if (whole.biWidth < frame.cx || whole.biHeight < frame.cy) return false;
    *top = std::clamp<LONG>(at.y, 0, whole.biHeight - frame.cy);
    return image.LoadRowsAsDIBSection(input, *top, frame.cy);
}

}  // namespace

bool MakeFramePicture(LPCSTR input, const FrameJob& job, CImagePalette& palette, CDIB* result, POINT* cornerUsed) {
    CDIB image;
    const SIZE frame = job.frame;
    LONG bandTop = 0;
    const bool band = !job.shrink && LoadFrameRows(image, input, job.at, frame, &bandTop);
    if (!band && !image.Load(input)) return false;  // Load has said why

    CWnd* screen = CWnd::GetDesktopWindow();
    const POINT offset = HeldInside(job.at, frame, image);
    const int depth = image.Header()->biBitCount;
    if (!job.shrink && image.GetBytesPerPixel() > 0 && depth != 8) {
        // Every pixel is matched to the palette on its own, so cutting first gives the same file with
        // far less work on a large picture.
        CutOrShrinkToFrame(&image, frame, offset, false, screen, &palette);
        BringToProgramPalette(&image, screen, &palette);
    } else {
        BringToProgramPalette(&image, screen, &palette);
        CutOrShrinkToFrame(&image, frame, offset, job.shrink, screen, &palette);
    }
    result->Install(std::move(image.m_pInfo), std::move(image.m_pBits));
    if (cornerUsed != nullptr) *cornerUsed = job.shrink ? POINT{0, 0} : POINT{offset.x, band ? bandTop : offset.y};
    return true;
}
