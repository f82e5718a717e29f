// Perceptual and Dithered colours: the picture is cut or resampled in its own colours and only the
// frame-sized result is matched, the same whichever way the converter reads the file and the same as the
// window's Convert; a picture on the palette already comes out as it went in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "image/dib.h"
#include "image/image_palette.h"
#include "app/frame_job.h"
#include "app/frame_region.h"
#include "app/image_kinds.h"
#include "app/image_steps.h"
#include "frame_job_fixture.h"
#include "pixels/perceptual_colours.h"
#include "pixels/pixel_rows.h"

using namespace frame_job_fixture;
using pixels::ColourMatching;

namespace {

const char* NameOf(ColourMatching colours) { return colours == ColourMatching::Perceptual ? "perceptual" : "dithered"; }

// The window's Convert with these colours: the whole picture opened in its own colours, the region cut
// out (and resampled when it is not the frame's size), then matched.
void WindowsConvert(Made& made, const std::string& path, const CRect& region, SIZE frame, ColourMatching colours,
                    CImagePalette& palette) {
    made.ok = made.image.Load(path.c_str()) != FALSE;
    if (!made.ok) return;
    made.ok = !CutRegionToKindInTrueColour(&made.image, region, frame, colours, ColoursOf(palette)).failed();
    made.corner = POINT{region.left, region.top};
}

std::vector<pixels::Rgb> PaletteEntries(CImagePalette& palette) {
    PALETTEENTRY entries[256];
    const UINT count = palette.GetPaletteEntries(0, 256, entries);
    std::vector<pixels::Rgb> colours;
    for (UINT i = 0; i < count; ++i) colours.push_back({entries[i].peRed, entries[i].peGreen, entries[i].peBlue});
    return colours;
}

// The picture's pixels as 0x00RRGGBB, rows from the top.
std::vector<std::uint32_t> PixelsOf(const CDIB& image) {
    std::optional<pixels::PixelRows> rows =
        pixels::DescribeRows(image.Header()->biWidth, image.Header()->biHeight, image.Header()->biBitCount, image.Bits());
    EXPECT_TRUE(rows.has_value());
    if (!rows) return {};
    for (std::size_t i = 0; i < std::min<std::size_t>(image.GetColorCount(), 256); ++i)
        rows->colours[i] = pixels::PackPixel(image.Colors()[i].rgbRed, image.Colors()[i].rgbGreen, image.Colors()[i].rgbBlue);
    std::vector<std::uint32_t> out(static_cast<std::size_t>(rows->width) * static_cast<std::size_t>(rows->height));
    for (std::int32_t y = 0; y < rows->height; ++y) rows->DecodeRow(y, 0, rows->width, out.data() + y * rows->width);
    return out;
}

// Every layout, cut anywhere, shrunk and cut to regions, read as needed, whole and band by band: the
// window's Convert of the same part, for both ways of matching by eye.
TEST(ColoursByEye, EveryWayOfReadingGivesTheWindowsConvert) {
    CImagePalette palette;
    ASSERT_TRUE(CreateProgramPalette(&palette));
    test::TempFolder folder;
    const SIZE portrait{124, 125}, monster{300, 300}, equipment{64, 64};
    const struct {
        const char* what;
        SIZE frame;
        CRect region;
    } regions[] = {
        {"a smaller region", portrait, CRect(10, 20, 60, 60)},
        {"a larger region, odd columns", equipment, CRect(3, 1, 80, 91)},
        {"the whole picture", monster, CRect(0, 0, kWidth, kHeight)},
    };
    for (const Layout& layout : Layouts()) {
        const std::string path = folder.Write("picture.bmp", layout.file);
        for (const ColourMatching colours : {ColourMatching::Perceptual, ColourMatching::Dithered}) {
            for (const SIZE frame : {portrait, monster}) {
                for (const POINT at : {POINT{40, 17}, POINT{99999, 99999}}) {
                    SCOPED_TRACE(std::string(layout.what) + ", " + NameOf(colours) + ", frame " + std::to_string(frame.cx) +
                                 " at " + std::to_string(at.x));
                    FrameJob job{frame, at, false, FrameJob::Reading::AsNeeded};
                    job.colours = colours;
                    Made asNeeded, whole, window;
                    Make(asNeeded, path, job, palette);
                    job.reading = FrameJob::Reading::Whole;
                    Make(whole, path, job, palette);
                    ExpectSamePicture(asNeeded, whole);
                    WindowsConvert(window, path, CRect(whole.corner, frame), frame, colours, palette);
                    ExpectSamePicture(whole, window);
                }
            }
            for (const auto& r : regions) {
                SCOPED_TRACE(std::string(layout.what) + ", " + NameOf(colours) + ", " + r.what);
                Made window;
                WindowsConvert(window, path, r.region, r.frame, colours, palette);
                const bool shrink = r.region.Width() == kWidth && r.region.Height() == kHeight;
                const struct {
                    FrameJob::Reading reading;
                    std::uint64_t bandPixels;
                } readings[] = {{FrameJob::Reading::AsNeeded, std::uint64_t{1} << 24},
                                {FrameJob::Reading::Whole, std::uint64_t{1} << 24},
                                {FrameJob::Reading::InBands, std::uint64_t{kWidth} * 7},
                                {FrameJob::Reading::InBands, std::uint64_t{1} << 24}};
                for (const auto& way : readings) {
                    FrameJob job{r.frame, {}, shrink, way.reading, way.bandPixels};
                    if (!shrink) job.region = r.region;
                    job.colours = colours;
                    Made made;
                    Make(made, path, job, palette);
                    ExpectSamePicture(made, window);
                }
            }
        }
    }
}

// A PNG (decoded band by band for a shrink, only the frame or the region decoded otherwise) gives the
// window's Convert too.
TEST(ColoursByEye, APictureInAnotherFormatGivesTheWindowsConvert) {
    test::TempFolder folder;
    if (std::system(("cd '" + folder.path.string() + "' && convert -size 211x157 -seed 6 plasma: p.png >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string path = folder.File("p.png");
    CImagePalette palette;
    ASSERT_TRUE(CreateProgramPalette(&palette));
    const SIZE portrait{124, 125}, equipment{64, 64};
    const struct {
        const char* what;
        CRect region;
        FrameJob job;
    } cases[] = {
        {"a cut", CRect(POINT{37, 19}, portrait), FrameJob{portrait, {37, 19}, false}},
        {"a shrink in bands", CRect(0, 0, kWidth, kHeight), FrameJob{equipment, {}, true, FrameJob::Reading::AsNeeded, kWidth * 5}},
        {"a region", CRect(5, 7, 185, 147), FrameJob{portrait, {}, false}},
    };
    for (const ColourMatching colours : {ColourMatching::Perceptual, ColourMatching::Dithered})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + NameOf(colours));
            FrameJob job = c.job;
            job.colours = colours;
            if (std::string(c.what) == "a region") job.region = c.region;
            Made window, made;
            WindowsConvert(window, path, c.region, job.frame, colours, palette);
            Make(made, path, job, palette);
            ExpectSamePicture(made, window);
        }
}

// A cut is matched from the picture's own colours, pixel by pixel: Perceptual gives each pixel the
// entry nearest in OKLab (the plain search), Dithered what dithering those very pixels gives, with the
// palette's colours as the table and the rest of the header as Nearest writes it.
TEST(ColoursByEye, ACutIsMatchedFromThePicturesOwnColours) {
    CImagePalette palette;
    ASSERT_TRUE(CreateProgramPalette(&palette));
    const std::vector<pixels::Rgb> entries = PaletteEntries(palette);
    ASSERT_EQ(entries.size(), 256u);
    std::vector<pixels::OkLab> entriesInOkLab;
    for (const pixels::Rgb& entry : entries) entriesInOkLab.push_back(pixels::SrgbToOkLab(entry));
    test::TempFolder folder;
    const SIZE frame{124, 125};
    const POINT at{40, 17};
    for (const Layout& layout : Layouts()) {
        SCOPED_TRACE(layout.what);
        const std::string path = folder.Write("picture.bmp", layout.file);
        CDIB source;
        ASSERT_TRUE(source.Load(path.c_str()));
        ASSERT_FALSE(source.ConvertDepth(24, nullptr).failed());
        ASSERT_FALSE(source.Crop(frame.cx, frame.cy, at.x, at.y).failed());
        const std::vector<std::uint32_t> own = PixelsOf(source);
        ASSERT_EQ(own.size(), static_cast<std::size_t>(frame.cx * frame.cy));

        Made nearest, perceptual, dithered;
        FrameJob job{frame, at, false};
        Make(nearest, path, job, palette);
        job.colours = ColourMatching::Perceptual;
        Make(perceptual, path, job, palette);
        job.colours = ColourMatching::Dithered;
        Make(dithered, path, job, palette);
        ASSERT_TRUE(nearest.ok && perceptual.ok && dithered.ok);
        for (const Made* made : {&perceptual, &dithered}) {
            ASSERT_EQ(made->image.m_pInfo.size(), nearest.image.m_pInfo.size());
            EXPECT_EQ(std::memcmp(made->image.m_pInfo.get(), nearest.image.m_pInfo.get(), nearest.image.m_pInfo.size()), 0);
        }

        const std::size_t stride = static_cast<std::size_t>(CDIB::StrideFor(frame.cx, 8));
        std::vector<std::uint8_t> expectedDither(stride * frame.cy);
        pixels::PerceptualPalette search(entries);
        // Bottom-up rows: the top row is the last.
        pixels::DitherFloydSteinberg(search, own.data(), frame.cx, frame.cy, frame.cx,
                                     expectedDither.data() + (frame.cy - 1) * stride, -static_cast<std::ptrdiff_t>(stride));
        int perceptualOff = 0, ditherOff = 0;
        for (int y = 0; y < frame.cy; ++y)
            for (int x = 0; x < frame.cx; ++x) {
                const std::uint32_t c = own[static_cast<std::size_t>(y * frame.cx + x)];
                const pixels::Rgb colour{static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                         static_cast<std::uint8_t>(c)};
                const std::size_t at8 = static_cast<std::size_t>(frame.cy - 1 - y) * stride + static_cast<std::size_t>(x);
                perceptualOff += perceptual.image.Bits()[at8] !=
                                 pixels::NearestOkLabEntryPlain(entriesInOkLab, pixels::SrgbToOkLab(colour));
                ditherOff += dithered.image.Bits()[at8] != expectedDither[at8];
            }
        EXPECT_EQ(perceptualOff, 0);
        EXPECT_EQ(ditherOff, 0);
    }
}

// The kinds' own pictures are on the palette: each comes out of a cut as it went in, every pixel, under
// all three ways; and under Nearest, not naming the colours is the same as naming Nearest.
TEST(ColoursByEye, APictureOnThePaletteComesOutUnchanged) {
    CImagePalette palette;
    ASSERT_TRUE(CreateProgramPalette(&palette));
    test::TempFolder folder;
    for (const ImageKind& kind : kImageKinds) {
        CDIB original;
        ASSERT_TRUE(original.LoadFromResource(kind.templateBitmap));
        const std::string path = folder.File(std::string(kind.word) + ".bmp");
        ASSERT_TRUE(original.Save(path.c_str()));
        for (const ColourMatching colours : {ColourMatching::Nearest, ColourMatching::Perceptual, ColourMatching::Dithered}) {
            SCOPED_TRACE(std::string(kind.word) + ", colours " + std::to_string(static_cast<int>(colours)));
            FrameJob job{kind.frame, {0, 0}, false};
            job.colours = colours;
            Made made;
            Make(made, path, job, palette);
            ASSERT_TRUE(made.ok);
            ASSERT_EQ(made.image.GetWidth(), original.GetWidth());
            const std::size_t rows = original.Header()->biSizeImage;
            ASSERT_GE(made.image.BitsSize(), rows);
            EXPECT_EQ(std::memcmp(made.image.Bits(), original.Bits(), rows), 0);
        }
    }
}

// The converter's --colours: each word, any case; an unknown one is a usage error that lists them.
TEST(ColoursByEye, TheConverterTakesTheColoursByName) {
    test::TempFolder folder;
    if (std::system(("cd '" + folder.path.string() + "' && convert -size 300x300 -seed 3 plasma: p.png >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "ImageMagick is not installed";
    const auto run = [&](const std::string& arguments) {
        return std::system(("cd '" + folder.path.string() + "' && '" VARNHOLD_CONVERTER "' -k monster " + arguments +
                            " p.png >out.txt 2>err.txt").c_str());
    };
    const auto bytesOf = [&](const std::string& name) {
        std::ifstream in(folder.File(name), std::ios::binary);
        return std::vector<char>(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_EQ(run("-o default.bmp"), 0);
    ASSERT_EQ(run("--colours nearest -o nearest.bmp"), 0);
    ASSERT_EQ(run("--colours=Perceptual -o perceptual.bmp"), 0);
    ASSERT_EQ(run("-c dithered -o dithered.bmp"), 0);
    EXPECT_EQ(bytesOf("default.bmp"), bytesOf("nearest.bmp"));
    EXPECT_NE(bytesOf("perceptual.bmp"), bytesOf("nearest.bmp"));
    EXPECT_NE(bytesOf("dithered.bmp"), bytesOf("perceptual.bmp"));
    EXPECT_EQ(bytesOf("dithered.bmp").size(), bytesOf("nearest.bmp").size());

    EXPECT_EQ(WEXITSTATUS(run("--colours sepia -o sepia.bmp")), 2);
    const std::vector<char> said = bytesOf("err.txt");
    EXPECT_NE(std::string(said.begin(), said.end()).find("unknown colours 'sepia' (nearest, perceptual or dithered)"),
              std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(folder.File("sepia.bmp")));
}

}  // namespace
