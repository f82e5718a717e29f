// The converter's picture work gives the same picture whichever way it reads the file: whole, only the
// frame's rows for a cut or the region's rows for a region, or band by band for a shrink or a region.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "app/frame_job.h"
#include "app/frame_region.h"
#include "app/image_steps.h"
#include "image/picture_file.h"
#include "platform/gdi/load_image.h"
#include "frame_job_fixture.h"

using namespace frame_job_fixture;
using pixels::ColourMatching;

namespace {

TEST(FrameJob, EveryWayOfReadingGivesTheWholePicturesResult) {
    const SIZE frames[] = {{124, 125}, {300, 300}, {64, 64}};
    const POINT corners[] = {{0, 0}, {40, 17}, {99999, 99999}, {-5, 30}};
    CImagePalette palette;
    ASSERT_TRUE(CreateProgramPalette(&palette));
    test::TempFolder folder;
    for (const Layout& layout : Layouts()) {
        const std::string path = folder.Write("picture.bmp", layout.file);
        for (const SIZE frame : frames) {
            for (const POINT at : corners) {
                SCOPED_TRACE(std::string(layout.what) + ", frame " + std::to_string(frame.cx) + ", cut at " +
                             std::to_string(at.x) + "," + std::to_string(at.y));
                Made whole, asNeeded;
                Make(whole, path, {frame, at, false, FrameJob::Reading::Whole}, palette);
                Make(asNeeded, path, {frame, at, false, FrameJob::Reading::AsNeeded}, palette);
                ExpectSamePicture(asNeeded, whole);
            }
            SCOPED_TRACE(std::string(layout.what) + ", frame " + std::to_string(frame.cx) + ", shrunk");
            Made whole;
            Make(whole, path, {frame, {}, true, FrameJob::Reading::Whole}, palette);
            for (const std::uint64_t bandPixels : {std::uint64_t{1}, std::uint64_t{kWidth} * 5, std::uint64_t{1} << 22}) {
                Made bands;
                Make(bands, path, {frame, {}, true, FrameJob::Reading::InBands, bandPixels}, palette);
                ExpectSamePicture(bands, whole);
            }
        }
    }
}

// A true-colour picture whose whole-picture steps hold more than the budget is shrunk band by band when
// read as needed, in bands of the size the converter uses for it (two here, the second a short one),
// and gives what the whole picture gives: bottom-up 24-bit and top-down 32-bit rows, on the palette
// and matched by eye.
TEST(FrameJob, ALargeTrueColourShrinkGivesTheWholePicturesResult) {
    constexpr int width = 4000, height = 2400;  // 9.6 million pixels: 2097 rows a band
    const auto photoLike = [](int x, int y) {
        // Smooth gradients with a little noise: many distinct colours, as a photograph has.
        const DWORD noise = (static_cast<DWORD>(x) * 2654435761u ^ static_cast<DWORD>(y) * 40503u) >> 28;
        const DWORD red = (x * 255 / width + noise) & 0xFF, green = (y * 255 / height + noise) & 0xFF;
        const DWORD blue = ((x + y) * 127 / (width + height) + 64 + noise) & 0xFF;
        return red << 16 | green << 8 | blue;
    };
    const struct {
        const char* what;
        int depth;
        bool topDown;
    } layouts[] = {{"24 bits", 24, false}, {"32 bits, top-down", 32, true}};
    const struct {
        SIZE frame;
        ColourMatching colours;
    } jobs[] = {{{300, 300}, ColourMatching::Nearest},
                {{124, 125}, ColourMatching::Nearest},
                {{64, 64}, ColourMatching::Perceptual}};
    CImagePalette palette;
    ASSERT_TRUE(CreateProgramPalette(&palette));
    test::TempFolder folder;
    for (const auto& layout : layouts) {
        BmpLayout bmp;
        bmp.width = width;
        bmp.height = height;
        bmp.topDown = layout.topDown;
        bmp.bitCount = static_cast<WORD>(layout.depth);
        const std::string path =
            folder.Write("large.bmp", WriteBmp(bmp, PackRows(width, height, layout.depth, layout.topDown, photoLike)));
        BITMAPINFOHEADER header{};
        ASSERT_TRUE(DescribeImageRows(path.c_str(), &header));
        ASSERT_GT(static_cast<std::uint64_t>(header.biSizeImage) + 5ull * width * height, FrameJob::kWholeBudget);
        for (const auto& job : jobs) {
            SCOPED_TRACE(std::string(layout.what) + ", frame " + std::to_string(job.frame.cx));
            FrameJob asked{job.frame, {}, true, FrameJob::Reading::Whole};
            asked.colours = job.colours;
            Made whole, asNeeded;
            Make(whole, path, asked, palette);
            asked.reading = FrameJob::Reading::AsNeeded;
            Make(asNeeded, path, asked, palette);
            ExpectSamePicture(asNeeded, whole);
        }
    }
}

// What the window's Convert of a region gives: the whole picture opened (brought to the palette), then
// the region cut out and resampled to the frame.
void WindowsConvertOfRegion(Made& made, const std::string& path, const CRect& region, SIZE frame, CImagePalette& palette) {
    CWnd* screen = CWnd::GetDesktopWindow();
    made.ok = made.image.Load(path.c_str()) != FALSE;
    if (!made.ok) return;
    BringToProgramPalette(&made.image, screen, &palette);
    CutRegionToKind(&made.image, region, frame, screen, &palette);
    made.corner = POINT{region.left, region.top};
}

// A region, read as needed (its rows, or the cut's or the shrink's way) and band by band, gives what
// the window's Convert of it gives: smaller than the frame (enlarged), larger (shrunk), of the frame's
// size (a cut), the whole picture (a shrink), at odd columns of packed rows, one pixel, and the fill.
TEST(FrameJob, ARegionGivesTheWindowsConvertOfIt) {
    struct Case {
        const char* what;
        SIZE frame;
        CRect region;
        bool fill = false;
    };
    const SIZE portrait{124, 125}, monster{300, 300}, equipment{64, 64};
    const Case cases[] = {
        {"smaller than the frame", portrait, CRect(10, 20, 60, 60)},
        {"larger than the frame", portrait, CRect(5, 7, 185, 147)},
        {"larger, odd columns", equipment, CRect(3, 1, 80, 91)},
        {"the rows' full width", equipment, CRect(0, 30, kWidth, 130)},
        {"the full height", portrait, CRect(101, 0, 161, kHeight)},
        {"one row", equipment, CRect(7, 156, 200, 157)},
        {"one pixel, enlarged", monster, CRect(210, 0, 211, 1)},
        {"the frame's size: a cut", portrait, CRect(40, 17, 164, 142)},
        {"the whole picture: a shrink", monster, CRect(0, 0, kWidth, kHeight)},
        {"the fill, wide picture and a 1:1 kind", monster, {}, true},
        {"the fill, wide picture, portrait", portrait, {}, true},
    };
    CImagePalette palette;
    ASSERT_TRUE(CreateProgramPalette(&palette));
    test::TempFolder folder;
    for (const Layout& layout : Layouts()) {
        const std::string path = folder.Write("picture.bmp", layout.file);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(layout.what) + ", " + c.what);
            const CRect region = c.fill ? FillRegion(SIZE{kWidth, kHeight}, c.frame) : c.region;
            Made window;
            WindowsConvertOfRegion(window, path, region, c.frame, palette);
            FrameJob job{c.frame, {}, false, FrameJob::Reading::AsNeeded};
            if (c.fill)
                job.fillRegion = true;
            else
                job.region = c.region;
            Made asNeeded;
            Make(asNeeded, path, job, palette);
            ExpectSamePicture(asNeeded, window);
            for (const std::uint64_t bandPixels : {std::uint64_t{1}, std::uint64_t{kWidth} * 7}) {
                job.reading = FrameJob::Reading::InBands;
                job.bandPixels = bandPixels;
                Made bands;
                Make(bands, path, job, palette);
                ExpectSamePicture(bands, window);
            }
        }
    }
}

// A region that does not lie inside the picture fails whichever way the file would be read, naming the
// region and the picture's size, and leaves the result as it was.
TEST(FrameJob, ARegionOutsideThePictureFailsWithBothSizes) {
    test::TempFolder folder;
    const Masks none{};
    CImagePalette palette;
    ASSERT_TRUE(CreateProgramPalette(&palette));
    const struct {
        const char* what;
        std::vector<BYTE> file;
    } pictures[] = {{"24 bits", LayoutFile(24, BI_RGB, none, false, 0)}, {"RLE4", LayoutFile(4, BI_RLE4, none, false, 12)}};
    const struct {
        CRect region;
        const char* said;
    } cases[] = {
        {CRect(10, 10, 310, 310), "the region 10,10 300 x 300 does not lie inside the 211 x 157 picture"},
        {CRect(-1, 0, 99, 100), "the region -1,0 100 x 100 does not lie inside the 211 x 157 picture"},
        {CRect(0, 57, 211, 158), "the region 0,57 211 x 101 does not lie inside the 211 x 157 picture"},
        {CRect(211, 0, 212, 1), "the region 211,0 1 x 1 does not lie inside the 211 x 157 picture"},
    };
    for (const auto& picture : pictures) {
        const std::string path = folder.Write("picture.bmp", picture.file);
        for (const auto& c : cases) {
            for (const FrameJob::Reading reading :
                 {FrameJob::Reading::AsNeeded, FrameJob::Reading::Whole, FrameJob::Reading::InBands}) {
                SCOPED_TRACE(std::string(picture.what) + ", " + c.said + ", reading " +
                             std::to_string(static_cast<int>(reading)));
                test::CapturedMessages messages;
                FrameJob job{{124, 125}, {}, false, reading};
                job.region = c.region;
                CDIB kept;
                ASSERT_TRUE(kept.CreateBlank(3, 2));
                const BYTE* keptBits = kept.Bits();
                EXPECT_FALSE(MakeFramePicture(path.c_str(), job, palette, &kept, nullptr));
                ASSERT_EQ(messages.texts.size(), 1u);
                EXPECT_EQ(messages.texts[0], "Failed to convert file: " + path + "\n" + c.said);
                EXPECT_EQ(kept.Bits(), keptBits);
                EXPECT_EQ(kept.GetWidth(), 3);
            }
        }
    }
}

// Where the file cannot be read, every way fails the same way, with the loader's message.
TEST(FrameJob, AFileThatCannotBeReadFailsWithItsReason) {
    test::TempFolder folder;
    const std::string path = folder.Write("text.bmp", std::vector<BYTE>(200, 'x'));
    CImagePalette palette;
    ASSERT_TRUE(CreateProgramPalette(&palette));
    for (const bool shrink : {false, true}) {
        for (const FrameJob::Reading reading : {FrameJob::Reading::AsNeeded, FrameJob::Reading::InBands}) {
            test::CapturedMessages messages;
            Made made;
            Make(made, path, {{124, 125}, {}, shrink, reading}, palette);
            EXPECT_FALSE(made.ok);
            ASSERT_EQ(messages.texts.size(), 1u);
            EXPECT_EQ(messages.texts[0], "Failed to load file: " + path +
                                             "\nnot a picture in a format the program reads (BMP, JPEG, PNG, WebP, "
                                             "GIF, TIFF, HEIC, HEIF or AVIF)");
        }
    }
}

// ---- pictures in the other formats ------------------------------------------------------------------

bool MakeWithImageMagick(const test::TempFolder& folder, const std::string& command) {
    return std::system(("cd '" + folder.path.string() + "' && " + command + " > /dev/null 2>&1").c_str()) == 0;
}

// A JPEG's or a PNG's cut read as needed (only the frame decoded) and its regions give what the whole
// picture gives, as the window has it.
TEST(FrameJob, APictureInAnotherFormatGivesTheWholePicturesResult) {
    test::TempFolder folder;
    if (!MakeWithImageMagick(folder, "convert -size 211x157 -seed 5 plasma: -quality 90 picture.jpg && "
                                     "convert -size 211x157 -seed 6 plasma: picture.png"))
        GTEST_SKIP() << "ImageMagick is not installed";
    CImagePalette palette;
    ASSERT_TRUE(CreateProgramPalette(&palette));
    const SIZE portrait{124, 125}, equipment{64, 64}, monster{300, 300};
    for (const char* name : {"picture.jpg", "picture.png"}) {
        const std::string path = folder.File(name);
        for (const SIZE frame : {portrait, equipment, monster})
            for (const POINT at : {POINT{0, 0}, POINT{37, 19}, POINT{99999, 5}}) {
                SCOPED_TRACE(std::string(name) + ", frame " + std::to_string(frame.cx) + " at " + std::to_string(at.x));
                Made whole, asNeeded;
                Make(whole, path, {frame, at, false, FrameJob::Reading::Whole}, palette);
                Make(asNeeded, path, {frame, at, false, FrameJob::Reading::AsNeeded}, palette);
                ExpectSamePicture(asNeeded, whole);
            }
        // A shrink goes band by band (at full scale here: the picture is less than twice any frame).
        for (const SIZE frame : {portrait, equipment})
            for (const std::uint64_t bandPixels : {std::uint64_t{kWidth} * 5, std::uint64_t{1} << 24}) {
                SCOPED_TRACE(std::string(name) + ", shrunk to " + std::to_string(frame.cx) + " in bands of " +
                             std::to_string(bandPixels));
                Made whole, bands;
                Make(whole, path, {frame, {}, true, FrameJob::Reading::Whole}, palette);
                Make(bands, path, {frame, {}, true, FrameJob::Reading::AsNeeded, bandPixels}, palette);
                ExpectSamePicture(bands, whole);
            }
        for (const CRect region : {CRect(10, 20, 60, 60), CRect(5, 7, 185, 147), CRect(0, 0, kWidth, kHeight)}) {
            SCOPED_TRACE(std::string(name) + ", region " + std::to_string(region.Width()));
            Made window, asNeeded;
            WindowsConvertOfRegion(window, path, region, portrait, palette);
            FrameJob job{portrait, {}, false, FrameJob::Reading::AsNeeded};
            job.region = region;
            Make(asNeeded, path, job, palette);
            ExpectSamePicture(asNeeded, window);
        }
    }
}

// A cut of a large JPEG decodes only down to the frame's rows, anywhere in the picture, baseline or
// progressive (whose scans run over all of the file): the whole picture's result.
TEST(FrameJob, AJpegCutAnywhereGivesTheWholePicturesResult) {
    test::TempFolder folder;
    if (!MakeWithImageMagick(folder, "convert -size 1600x1200 -seed 9 plasma: -attenuate 0.3 +noise Gaussian -quality 95 big.jpg && "
                                     "convert big.jpg -interlace JPEG -quality 95 progressive.jpg"))
        GTEST_SKIP() << "ImageMagick is not installed";
    CImagePalette palette;
    ASSERT_TRUE(CreateProgramPalette(&palette));
    for (const char* name : {"big.jpg", "progressive.jpg"})
        for (const POINT at : {POINT{10, 20}, POINT{700, 540}, POINT{1400, 1100}}) {
            SCOPED_TRACE(std::string(name) + " at " + std::to_string(at.x) + "," + std::to_string(at.y));
            const std::string path = folder.File(name);
            Made whole, asNeeded;
            Make(whole, path, {{300, 300}, at, false, FrameJob::Reading::Whole}, palette);
            Make(asNeeded, path, {{300, 300}, at, false, FrameJob::Reading::AsNeeded}, palette);
            ExpectSamePicture(asNeeded, whole);
        }
}

// A large JPEG shrinks through the library's scaled decoding: before the palette, the result is within
// 1.5 levels a channel, on average, of the full decode shrunk the same way.
TEST(FrameJob, AScaledJpegShrinkIsCloseToTheFullDecodesShrink) {
    test::TempFolder folder;
    if (!MakeWithImageMagick(folder, "convert -size 2400x1800 -seed 11 plasma: -blur 0x1 -quality 90 photo.jpg"))
        GTEST_SKIP() << "ImageMagick is not installed";
    PictureError error;
    std::optional<PictureFileBytes> bytes = ReadPictureFile(folder.File("photo.jpg").c_str(), &error);
    ASSERT_TRUE(bytes) << error.reason;
    for (const SIZE frame : {SIZE{124, 125}, SIZE{300, 300}, SIZE{64, 64}}) {
        std::unique_ptr<formats::PictureDecoder> decoder = formats::PictureDecoder::Open({bytes->get(), bytes->size()}, &error);
        ASSERT_TRUE(decoder) << error.reason;
        CDIB full, scaled;
        formats::DecodeRequest request;
        ASSERT_TRUE(DecodeIntoImage(*decoder, request, full, &error)) << error.reason;
        // What the shrink takes for 2400 x 1800: the smallest picture still twice the frame both ways.
        request.scale = frame.cx == 64 ? 8 : frame.cx == 124 ? 4 : 2;
        ASSERT_TRUE(DecodeIntoImage(*decoder, request, scaled, &error)) << error.reason;
        ASSERT_LT(scaled.GetWidth(), full.GetWidth());
        CWnd* screen = CWnd::GetDesktopWindow();
        full.Resample(frame.cx, frame.cy, screen, nullptr);
        scaled.Resample(frame.cx, frame.cy, screen, nullptr);
        ASSERT_EQ(full.Header()->biBitCount, 24);
        ASSERT_EQ(scaled.BitsSize(), full.BitsSize());
        double difference = 0;
        const std::size_t stride = static_cast<std::size_t>(full.GetBytesPerLine());
        for (int y = 0; y < frame.cy; ++y)
            for (int x = 0; x < 3 * frame.cx; ++x) {
                const std::size_t at = static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x);
                difference += std::abs(int{full.Bits()[at]} - int{scaled.Bits()[at]});
            }
        const double mean = difference / (3.0 * frame.cx * frame.cy);
        EXPECT_LE(mean, 1.5) << "frame " << frame.cx;
        RecordProperty("mean_difference_" + std::to_string(frame.cx), std::to_string(mean));
    }
}

}  // namespace
