// Perceptual matching and dithering: OKLab's values, the fast search against the plain one over every
// 24-bit colour and many colours of linear light, and Floyd-Steinberg's order, kernel and edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <ostream>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pixels/perceptual_colours.h"

namespace {

using pixels::LinearRgb;
using pixels::OkLab;
using pixels::PerceptualPalette;
using pixels::Rgb;

constexpr std::uint32_t kColourCount = 1u << 24;

Rgb RgbOf(std::uint32_t colour) {
    return {static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
            static_cast<std::uint8_t>(colour)};
}
std::uint32_t PixelOf(Rgb colour) {
    return std::uint32_t{colour.red} << 16 | std::uint32_t{colour.green} << 8 | colour.blue;
}

// The program palette: the colour table (blue, green, red, 0) of a built-in portrait picture.
std::vector<Rgb> ProgramPalette() {
    const std::string path = VARNHOLD_TEST_DATA_DIR "/../../res/bitmap_131_portrait.bmp";
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    constexpr std::size_t kTableAt = 54, kEntries = 256;
    if (bytes.size() < kTableAt + 4 * kEntries) {
        ADD_FAILURE() << "cannot read the colour table of " << path;
        return {};
    }
    std::vector<Rgb> entries(kEntries);
    for (std::size_t i = 0; i < kEntries; ++i) {
        const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[kTableAt + 4 * i + k]); };
        entries[i] = {byte(2), byte(1), byte(0)};
    }
    return entries;
}

std::vector<OkLab> InOkLab(std::span<const Rgb> entries) {
    std::vector<OkLab> lab;
    for (const Rgb& entry : entries) {
        lab.push_back(pixels::SrgbToOkLab(entry));
    }
    return lab;
}

// Runs body(begin, end) over [0, count) split between the processors, each part on a thread of its own.
template <class Body>
void OnAllCores(std::uint32_t count, Body body) {
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> running;
    const std::uint32_t part = (count + threads - 1) / threads;
    for (std::uint32_t begin = 0; begin < count; begin += part) {
        running.emplace_back(body, begin, std::min(count, begin + part));
    }
    for (std::thread& thread : running) {
        thread.join();
    }
}

// ---- OKLab ----------------------------------------------------------------------------------------

TEST(OkLab, SrgbCurve) {
    EXPECT_EQ(pixels::SrgbToLinear(0), 0.0f);
    EXPECT_EQ(pixels::SrgbToLinear(255), 1.0f);
    EXPECT_NEAR(pixels::SrgbToLinear(10), 10 / 255.0 / 12.92, 1e-7);  // the straight part near black
    EXPECT_NEAR(pixels::SrgbToLinear(11), std::pow((11 / 255.0 + 0.055) / 1.055, 2.4), 1e-7);
    EXPECT_NEAR(pixels::SrgbToLinear(128), 0.2158605, 1e-6);
    for (int v = 1; v < 256; ++v) {
        EXPECT_LT(pixels::SrgbToLinear(static_cast<std::uint8_t>(v - 1)), pixels::SrgbToLinear(static_cast<std::uint8_t>(v)));
    }
}

TEST(OkLab, KnownColours) {
    struct Case {
        Rgb colour;
        OkLab expected;
    };
    // Black and white by definition; the primaries as OKLab's author gives them.
    const Case cases[] = {
        {{255, 255, 255}, {1.0f, 0.0f, 0.0f}},
        {{0, 0, 0}, {0.0f, 0.0f, 0.0f}},
        {{255, 0, 0}, {0.627955f, 0.224863f, 0.125846f}},
        {{0, 255, 0}, {0.866440f, -0.233888f, 0.179498f}},
        {{0, 0, 255}, {0.452014f, -0.032457f, -0.311528f}},
    };
    for (const Case& c : cases) {
        const OkLab lab = pixels::SrgbToOkLab(c.colour);
        SCOPED_TRACE(testing::Message() << int{c.colour.red} << "," << int{c.colour.green} << "," << int{c.colour.blue});
        EXPECT_NEAR(lab.L, c.expected.L, 1e-4);
        EXPECT_NEAR(lab.a, c.expected.a, 1e-4);
        EXPECT_NEAR(lab.b, c.expected.b, 1e-4);
    }
    EXPECT_EQ(pixels::SrgbToOkLab({0, 0, 0}).L, 0.0f);  // exactly: the cube root of 0 is 0
}

// OKLab worked out in double precision with the library's cube root, for the floats to be held to.
OkLab ReferenceOkLab(double r, double g, double b) {
    const double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    const double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    const double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {static_cast<float>(0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s),
            static_cast<float>(1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s),
            static_cast<float>(0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s)};
}

TEST(OkLab, FloatsStayCloseToDoublePrecision) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 100000; ++i) {
        float rgb[3] = {unit(random), unit(random), unit(random)};
        // A tenth of the colours have a channel at an end of its range.
        if (i % 10 == 0) {
            rgb[i % 3] = (i / 10) % 2 == 0 ? 0.0f : 1.0f;
        }
        const OkLab lab = pixels::LinearToOkLab(rgb[0], rgb[1], rgb[2]);
        const OkLab reference = ReferenceOkLab(rgb[0], rgb[1], rgb[2]);
        ASSERT_NEAR(lab.L, reference.L, 2e-6) << rgb[0] << " " << rgb[1] << " " << rgb[2];
        ASSERT_NEAR(lab.a, reference.a, 2e-6) << rgb[0] << " " << rgb[1] << " " << rgb[2];
        ASSERT_NEAR(lab.b, reference.b, 2e-6) << rgb[0] << " " << rgb[1] << " " << rgb[2];
    }
    // Greys: L is the cube root of the grey, a and b all but 0, down to the darkest sRGB grey.
    for (int v = 1; v < 256; ++v) {
        const float grey = pixels::SrgbToLinear(static_cast<std::uint8_t>(v));
        const OkLab lab = pixels::SrgbToOkLab({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                                               static_cast<std::uint8_t>(v)});
        EXPECT_NEAR(lab.L, std::cbrt(static_cast<double>(grey)), 1e-6 * std::cbrt(grey) + 1e-7) << v;
        EXPECT_NEAR(lab.a, 0.0f, 1e-6) << v;
        EXPECT_NEAR(lab.b, 0.0f, 1e-6) << v;
    }
}

TEST(OkLab, SrgbIsLinearLightFromTheTable) {
    std::mt19937 random(11);
    for (int i = 0; i < 10000; ++i) {
        const Rgb colour = RgbOf(random() & 0xFFFFFF);
        const OkLab viaSrgb = pixels::SrgbToOkLab(colour);
        const OkLab viaLinear = pixels::LinearToOkLab(pixels::SrgbToLinear(colour.red), pixels::SrgbToLinear(colour.green),
                                                      pixels::SrgbToLinear(colour.blue));
        ASSERT_EQ(viaSrgb.L, viaLinear.L);
        ASSERT_EQ(viaSrgb.a, viaLinear.a);
        ASSERT_EQ(viaSrgb.b, viaLinear.b);
    }
}

TEST(OkLab, PlainSearch) {
    const std::vector<OkLab> entries = {{0.5f, 0.0f, 0.0f}, {0.7f, 0.1f, 0.0f}, {0.5f, 0.0f, 0.0f}, {0.2f, 0.0f, 0.1f}};
    EXPECT_EQ(pixels::NearestOkLabEntryPlain(entries, {0.52f, 0.0f, 0.0f}), 0u);  // 0 and 2 tie: the lower
    EXPECT_EQ(pixels::NearestOkLabEntryPlain(entries, {0.68f, 0.09f, 0.0f}), 1u);
    EXPECT_EQ(pixels::NearestOkLabEntryPlain(entries, {0.0f, 0.0f, 0.2f}), 3u);
    EXPECT_EQ(pixels::SquaredDistance({0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}), 0.0f);
    EXPECT_NEAR(pixels::SquaredDistance({0.0f, 0.0f, 0.0f}, {0.1f, 0.2f, -0.2f}), 0.09f, 1e-7);
}

// ---- The fast search against the plain one -----------------------------------------------------

struct NamedPalette {
    const char* name;
    std::vector<Rgb> entries;
};
void PrintTo(const NamedPalette& palette, std::ostream* out) { *out << palette.name; }

std::vector<Rgb> RandomColours(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<Rgb> colours;
    for (std::size_t i = 0; i < count; ++i) {
        colours.push_back(RgbOf(random() & 0xFFFFFF));
    }
    return colours;
}

std::vector<NamedPalette> AwkwardPalettes() {
    std::vector<NamedPalette> palettes;
    palettes.push_back({"one entry", {{90, 140, 30}}});
    palettes.push_back({"two equal entries", {{200, 10, 70}, {200, 10, 70}}});
    palettes.push_back({"tiny random", RandomColours(5, 3)});
    std::vector<Rgb> corners;
    for (int corner = 0; corner < 8; ++corner) {
        corners.push_back({static_cast<std::uint8_t>(corner & 4 ? 255 : 0), static_cast<std::uint8_t>(corner & 2 ? 255 : 0),
                           static_cast<std::uint8_t>(corner & 1 ? 255 : 0)});
    }
    palettes.push_back({"cube corners", corners});
    // 256 entries that are 128 colours twice, the copies far apart in the table, and pairs one level
    // apart: ties and near ties everywhere.
    std::vector<Rgb> repeated = RandomColours(128, 5);
    for (std::size_t i = 0; i < 64; ++i) {
        Rgb near = repeated[i];
        near.green = static_cast<std::uint8_t>(near.green ^ 1);
        repeated.push_back(near);
    }
    for (std::size_t i = 64; i < 128; ++i) {
        repeated.push_back(repeated[i]);
    }
    palettes.push_back({"repeated and near entries", repeated});
    // Every entry the same: every box keeps all of them, every answer is 0.
    palettes.push_back({"256 equal entries", std::vector<Rgb>(256, Rgb{120, 130, 140})});
    return palettes;
}

std::vector<NamedPalette> AllPalettes() {
    std::vector<NamedPalette> palettes = {{"program palette", ProgramPalette()}};
    for (NamedPalette& palette : AwkwardPalettes()) {
        palettes.push_back(std::move(palette));
    }
    return palettes;
}

class EveryColour : public testing::TestWithParam<NamedPalette> {};

// Every 24-bit colour by the plain search, then by every fast way in: NearestTo, NearestToSrgb in order
// and scattered (so that the memo is both hit and overwritten), and MatchPerceptually over a picture of
// every colour with a top byte that must be ignored.
TEST_P(EveryColour, FastSearchEqualsPlainSearch) {
    const std::vector<Rgb>& entries = GetParam().entries;
    ASSERT_FALSE(entries.empty());
    const std::vector<OkLab> lab = InOkLab(entries);
    std::vector<std::uint8_t> plain(kColourCount);
    OnAllCores(kColourCount, [&](std::uint32_t begin, std::uint32_t end) {
        for (std::uint32_t c = begin; c < end; ++c) {
            plain[c] = static_cast<std::uint8_t>(pixels::NearestOkLabEntryPlain(lab, pixels::SrgbToOkLab(RgbOf(c))));
        }
    });

    constexpr std::uint32_t kRow = 4096;
    std::vector<std::uint32_t> mismatches(4, 0);  // NearestTo, NearestToSrgb, scattered, picture
    std::vector<std::uint32_t> firstMismatch(4, kColourCount);
    std::vector<std::uint8_t> matched(kColourCount);
    std::mutex lock;
    OnAllCores(kColourCount / kRow, [&](std::uint32_t firstRow, std::uint32_t endRow) {
        PerceptualPalette palette(entries);
        std::uint32_t found[4] = {}, first[4] = {kColourCount, kColourCount, kColourCount, kColourCount};
        const auto check = [&](int way, std::uint32_t colour, std::uint8_t answer) {
            if (answer != plain[colour]) {
                first[way] = std::min(first[way], colour);
                ++found[way];
            }
        };
        const std::uint32_t begin = firstRow * kRow, end = endRow * kRow;
        for (std::uint32_t c = begin; c < end; ++c) {
            check(0, c, palette.NearestTo(pixels::SrgbToOkLab(RgbOf(c))));
            check(1, c, palette.NearestToSrgb(RgbOf(c)));
        }
        for (std::uint32_t i = begin; i < end; ++i) {
            const std::uint32_t c = (i * 0x9E3779B1u) & 0xFFFFFF;  // every colour once, scattered
            check(2, c, palette.NearestToSrgb(RgbOf(c)));
        }
        std::vector<std::uint32_t> picture(static_cast<std::size_t>(end - begin));
        for (std::uint32_t c = begin; c < end; ++c) {
            picture[c - begin] = c | (c * 0x2545F491u) << 24;
        }
        PerceptualPalette fresh(entries);
        pixels::MatchPerceptually(fresh, picture.data(), kRow, endRow - firstRow, kRow, matched.data() + begin, kRow);
        for (std::uint32_t c = begin; c < end; ++c) {
            check(3, c, matched[c]);
        }
        std::lock_guard<std::mutex> hold(lock);
        for (int way = 0; way < 4; ++way) {
            mismatches[way] += found[way];
            firstMismatch[way] = std::min(firstMismatch[way], first[way]);
        }
    });
    const char* ways[] = {"NearestTo", "NearestToSrgb", "NearestToSrgb scattered", "MatchPerceptually"};
    for (int way = 0; way < 4; ++way) {
        EXPECT_EQ(mismatches[way], 0u) << ways[way] << ": first at colour 0x" << std::hex << firstMismatch[way];
    }
}

// Colours of linear light as dithering asks for them, and OKLab points in and around the range colours
// take, on grid-like steps and beyond: the fast search gives the plain answer for each.
TEST_P(EveryColour, FastSearchEqualsPlainSearchForLinearLightAndAnyPoint) {
    const std::vector<Rgb>& entries = GetParam().entries;
    PerceptualPalette palette(entries);
    const std::span<const OkLab> lab = palette.EntriesInOkLab();
    std::mt19937 random(GetParam().entries.size());
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 2000000; ++i) {
        float rgb[3] = {unit(random), unit(random), unit(random)};
        if (i % 8 == 0) {
            rgb[i % 3] = (i / 8) % 2 == 0 ? 0.0f : 1.0f;  // held at an end, as dithering often is
        }
        const OkLab colour = pixels::LinearToOkLab(rgb[0], rgb[1], rgb[2]);
        ASSERT_EQ(palette.NearestTo(colour), pixels::NearestOkLabEntryPlain(lab, colour))
            << rgb[0] << " " << rgb[1] << " " << rgb[2];
    }
    std::uniform_real_distribution<float> around(-0.75f, 1.25f);
    for (int i = 0; i < 500000; ++i) {
        OkLab point{around(random), around(random) - 0.25f, around(random) - 0.25f};
        if (i % 2 == 0) {  // on steps of 1/256, where a grid's cell walls would be
            point = {std::round(point.L * 256) / 256, std::round(point.a * 256) / 256, std::round(point.b * 256) / 256};
        }
        ASSERT_EQ(palette.NearestTo(point), pixels::NearestOkLabEntryPlain(lab, point))
            << point.L << " " << point.a << " " << point.b;
    }
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (const OkLab& point : {OkLab{nan, 0, 0}, OkLab{0.5f, nan, 0.1f}, OkLab{inf, 0, 0}, OkLab{-inf, inf, 0},
                               OkLab{1e30f, -1e30f, 1e30f}}) {
        EXPECT_EQ(palette.NearestTo(point), pixels::NearestOkLabEntryPlain(lab, point))
            << point.L << " " << point.a << " " << point.b;
    }
}

INSTANTIATE_TEST_SUITE_P(Palettes, EveryColour, testing::ValuesIn(AllPalettes()),
                         [](const testing::TestParamInfo<NamedPalette>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

TEST(PerceptualPalette, HoldsItsEntriesInOkLabAndLinearLight) {
    const std::vector<Rgb> entries = ProgramPalette();
    PerceptualPalette palette(entries);
    ASSERT_EQ(palette.size(), entries.size());
    ASSERT_EQ(palette.EntriesInOkLab().size(), entries.size());
    ASSERT_EQ(palette.EntriesInLinearLight().size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const OkLab expected = pixels::SrgbToOkLab(entries[i]);
        EXPECT_EQ(palette.EntriesInOkLab()[i].L, expected.L);
        EXPECT_EQ(palette.EntriesInOkLab()[i].a, expected.a);
        EXPECT_EQ(palette.EntriesInOkLab()[i].b, expected.b);
        const LinearRgb linear = palette.EntriesInLinearLight()[i];
        EXPECT_EQ(linear.red, pixels::SrgbToLinear(entries[i].red));
        EXPECT_EQ(linear.green, pixels::SrgbToLinear(entries[i].green));
        EXPECT_EQ(linear.blue, pixels::SrgbToLinear(entries[i].blue));
    }
}

TEST(PerceptualPalette, RefusesNoEntriesAndMoreThanAnIndexHolds) {
    EXPECT_THROW(PerceptualPalette(std::vector<Rgb>{}), std::invalid_argument);
    EXPECT_THROW(PerceptualPalette(std::vector<Rgb>(257)), std::invalid_argument);
    EXPECT_EQ(PerceptualPalette(std::vector<Rgb>(256)).size(), 256u);
}

// ---- Pictures ------------------------------------------------------------------------------------

using MatchFunction = void (*)(PerceptualPalette&, const std::uint32_t*, std::size_t, std::size_t, std::ptrdiff_t,
                               std::uint8_t*, std::ptrdiff_t);

struct Picture {
    std::size_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // top row first, no padding
};

// Photo-like: smooth gradients with noise, many distinct colours and runs of none.
Picture NoisyGradient(std::size_t width, std::size_t height, unsigned seed) {
    std::mt19937 random(seed);
    Picture picture{width, height, {}};
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const auto channel = [&](int base, int across, int down) {
                const int noise = static_cast<int>(random() % 25) - 12;
                return static_cast<std::uint8_t>(std::clamp(
                    base + across * static_cast<int>(x) / static_cast<int>(width) +
                        down * static_cast<int>(y) / static_cast<int>(height) + noise,
                    0, 255));
            };
            picture.pixels.push_back(PixelOf({channel(20, 200, 30), channel(230, -150, 20), channel(60, 40, 150)}));
        }
    }
    return picture;
}

std::vector<std::uint8_t> Match(MatchFunction match, std::span<const Rgb> entries, const Picture& picture) {
    PerceptualPalette palette(entries);
    std::vector<std::uint8_t> indices(picture.width * picture.height, 0xEE);
    match(palette, picture.pixels.data(), picture.width, picture.height, static_cast<std::ptrdiff_t>(picture.width),
          indices.data(), static_cast<std::ptrdiff_t>(picture.width));
    return indices;
}

// Floyd-Steinberg as plainly as it can be written: the whole picture's error in one array, every
// neighbour tested against the edges, the plain search.
std::vector<std::uint8_t> PlainDither(std::span<const Rgb> entries, const Picture& picture) {
    const std::vector<OkLab> lab = InOkLab(entries);
    const std::size_t w = picture.width, h = picture.height;
    std::vector<LinearRgb> carried(w * h);
    std::vector<std::uint8_t> indices(w * h);
    for (std::size_t y = 0; y < h; ++y) {
        const bool rightward = y % 2 == 0;
        const std::ptrdiff_t ahead = rightward ? 1 : -1;
        for (std::size_t step = 0; step < w; ++step) {
            const std::size_t x = rightward ? step : w - 1 - step;
            const Rgb source = RgbOf(picture.pixels[y * w + x]);
            const LinearRgb& error = carried[y * w + x];
            const float red = std::clamp(pixels::SrgbToLinear(source.red) + error.red, 0.0f, 1.0f);
            const float green = std::clamp(pixels::SrgbToLinear(source.green) + error.green, 0.0f, 1.0f);
            const float blue = std::clamp(pixels::SrgbToLinear(source.blue) + error.blue, 0.0f, 1.0f);
            const std::uint32_t index = pixels::NearestOkLabEntryPlain(lab, pixels::LinearToOkLab(red, green, blue));
            indices[y * w + x] = static_cast<std::uint8_t>(index);
            const Rgb entry = entries[index];
            const LinearRgb left{red - pixels::SrgbToLinear(entry.red), green - pixels::SrgbToLinear(entry.green),
                                 blue - pixels::SrgbToLinear(entry.blue)};
            const auto give = [&](std::size_t toY, std::ptrdiff_t toX, float weight) {
                if (toY < h && toX >= 0 && toX < static_cast<std::ptrdiff_t>(w)) {
                    LinearRgb& to = carried[toY * w + static_cast<std::size_t>(toX)];
                    to.red += left.red * weight;
                    to.green += left.green * weight;
                    to.blue += left.blue * weight;
                }
            };
            const std::ptrdiff_t here = static_cast<std::ptrdiff_t>(x);
            give(y, here + ahead, 7.0f / 16);
            give(y + 1, here - ahead, 3.0f / 16);
            give(y + 1, here, 5.0f / 16);
            give(y + 1, here + ahead, 1.0f / 16);
        }
    }
    return indices;
}

const std::vector<Rgb> kBlackAndWhite = {{0, 0, 0}, {255, 255, 255}};

Picture Greys(std::size_t width, std::size_t height, std::vector<int> levels) {
    Picture picture{width, height, {}};
    for (int level : levels) {
        picture.pixels.push_back(PixelOf({static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(level),
                                          static_cast<std::uint8_t>(level)}));
    }
    return picture;
}

// Black or white, whichever is nearer in OKLab: for a grey of linear value v, white when v > 1/8
// (L = v^(1/3) > 1/2). Worked in linear light (rounded to four places):
//   row 0, left to right:
//   (0,0) 0.0802              -> black, error +0.0802 (3/16 below-behind falls outside)
//   (1,0) 0.3278 + 0.0351     -> white, error -0.6371
//   (2,0) 0.0015 - 0.2787 < 0 -> held to 0, black, error 0 (7/16 and 1/16 fall outside)
//   row 1, right to left, the kernel mirrored:
//   (2,1) 0.2232 - 0.0398 (1/16 of (1,0))                        -> white, error -0.8166
//   (1,1) 0.6105 + 0.0050 - 0.1991 + 0 - 0.3573 (7/16 of (2,1))  -> 0.0591, black
//   (0,1) 0.9560 + 0.0251 - 0.1195 + 0.0259 (7/16 of (1,1))      -> 0.8875, white
// Left to right on row 1 would give 1 1 0, the kernel not mirrored 1 1 1, 3/16 and 1/16 swapped 1 1 0,
// and no holding to [0, 1] 1 1 0.
TEST(Dithering, HandWorkedSerpentineAndKernel) {
    const Picture picture = Greys(3, 2, {80, 155, 5, 250, 205, 130});
    const std::vector<std::uint8_t> expected = {0, 1, 0, 1, 0, 1};
    EXPECT_EQ(Match(pixels::DitherFloydSteinberg, kBlackAndWhite, picture), expected);
}

// One column: only the 5/16 below stays in the picture.
//   0.1714 -> white, error -0.8286; 0.5149 - 0.2589 -> white, error -0.7440;
//   0.3050 - 0.2325 = 0.0725 -> black, error +0.0725; 0.5776 + 0.0227 -> white.
// Keeping all the error would give 1 0 1 0; folding the 3/16 and 1/16 below gives 1 0 1 1.
TEST(Dithering, ErrorOutsideThePictureIsDropped) {
    const Picture column = Greys(1, 4, {115, 190, 150, 200});
    EXPECT_EQ(Match(pixels::DitherFloydSteinberg, kBlackAndWhite, column), (std::vector<std::uint8_t>{1, 1, 0, 1}));
    // A row on its own: each pixel passes 7/16 on, the rest falls below the picture.
    const Picture row = Greys(4, 1, {115, 190, 150, 200});
    EXPECT_EQ(Match(pixels::DitherFloydSteinberg, kBlackAndWhite, row),
              PlainDither(kBlackAndWhite, row));
}

TEST(Dithering, EqualsThePlainWayOnPhotoLikePictures) {
    const std::vector<Rgb> program = ProgramPalette();
    const std::vector<Rgb> tiny = RandomColours(6, 17);
    struct Case {
        std::size_t width, height;
    };
    for (const Case size : {Case{1, 1}, Case{1, 7}, Case{7, 1}, Case{2, 2}, Case{5, 3}, Case{64, 33}, Case{124, 125}}) {
        const Picture picture = NoisyGradient(size.width, size.height, static_cast<unsigned>(size.width * 1000 + size.height));
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        EXPECT_EQ(Match(pixels::DitherFloydSteinberg, program, picture), PlainDither(program, picture));
        EXPECT_EQ(Match(pixels::DitherFloydSteinberg, tiny, picture), PlainDither(tiny, picture));
        EXPECT_EQ(Match(pixels::DitherFloydSteinberg, kBlackAndWhite, picture), PlainDither(kBlackAndWhite, picture));
    }
}

// A grey half way in light (sRGB 188, 0.503) between black and white. Darker greys come out somewhat
// lighter: what a pixel held at 0 would have carried on is lost, and the choice in OKLab makes white
// from 1/8 up, so holding at 0 is frequent there.
TEST(Dithering, FlatGreyBecomesAMixOfTheSameLight) {
    const std::size_t side = 128;
    const Picture grey = Greys(side, side, std::vector<int>(side * side, 188));
    const std::vector<std::uint8_t> indices = Match(pixels::DitherFloydSteinberg, kBlackAndWhite, grey);
    const double whites = static_cast<double>(std::count(indices.begin(), indices.end(), 1));
    const double blacks = static_cast<double>(std::count(indices.begin(), indices.end(), 0));
    ASSERT_EQ(whites + blacks, static_cast<double>(side * side));
    EXPECT_NEAR(whites / (side * side), pixels::SrgbToLinear(188), 0.01);
    // Spread out, not in lumps: every row and every column has both.
    for (std::size_t line = 0; line < side; ++line) {
        int rowWhites = 0, columnWhites = 0;
        for (std::size_t k = 0; k < side; ++k) {
            rowWhites += indices[line * side + k];
            columnWhites += indices[k * side + line];
        }
        EXPECT_GT(rowWhites, 0) << line;
        EXPECT_LT(rowWhites, static_cast<int>(side)) << line;
        EXPECT_GT(columnWhites, 0) << line;
        EXPECT_LT(columnWhites, static_cast<int>(side)) << line;
    }
}

// A picture made only of the palette's colours comes out as their entries (the first of equal ones),
// with no error left to carry; for both ways.
TEST(Pictures, PaletteColoursComeOutAsTheirEntries) {
    const std::vector<Rgb> program = ProgramPalette();
    ASSERT_FALSE(program.empty());
    std::mt19937 random(21);
    Picture picture{97, 61, {}};
    std::vector<std::uint8_t> expected;
    for (std::size_t i = 0; i < picture.width * picture.height; ++i) {
        const Rgb colour = program[random() % program.size()];
        picture.pixels.push_back(PixelOf(colour));
        const auto first = std::find_if(program.begin(), program.end(), [&](const Rgb& entry) {
            return entry.red == colour.red && entry.green == colour.green && entry.blue == colour.blue;
        });
        expected.push_back(static_cast<std::uint8_t>(first - program.begin()));
    }
    EXPECT_EQ(Match(pixels::DitherFloydSteinberg, program, picture), expected);
    EXPECT_EQ(Match(pixels::MatchPerceptually, program, picture), expected);
}

// The same picture gives the same indices from a fresh palette, from one that has matched other
// pictures (its cells worked out in another order), and again.
TEST(Pictures, SameAnswersWhateverThePaletteWasAskedBefore) {
    const std::vector<Rgb> program = ProgramPalette();
    const Picture picture = NoisyGradient(80, 50, 1);
    const Picture other = NoisyGradient(50, 80, 2);
    for (MatchFunction match : {MatchFunction{pixels::MatchPerceptually}, MatchFunction{pixels::DitherFloydSteinberg}}) {
        const std::vector<std::uint8_t> fresh = Match(match, program, picture);
        PerceptualPalette used(program);
        std::vector<std::uint8_t> scratch(other.pixels.size());
        match(used, other.pixels.data(), other.width, other.height, static_cast<std::ptrdiff_t>(other.width),
              scratch.data(), static_cast<std::ptrdiff_t>(other.width));
        for (int round = 0; round < 2; ++round) {
            std::vector<std::uint8_t> again(picture.pixels.size());
            match(used, picture.pixels.data(), picture.width, picture.height,
                  static_cast<std::ptrdiff_t>(picture.width), again.data(), static_cast<std::ptrdiff_t>(picture.width));
            EXPECT_EQ(again, fresh) << round;
        }
    }
}

TEST(Pictures, PerceptualEqualsThePlainSearchPerPixel) {
    const std::vector<Rgb> program = ProgramPalette();
    const std::vector<OkLab> lab = InOkLab(program);
    // Runs of one colour, as drawn pictures have, between photo-like stretches.
    Picture picture = NoisyGradient(300, 40, 9);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        if ((i / 37) % 3 == 0) {
            picture.pixels[i] = picture.pixels[i - i % 37];
        }
    }
    const std::vector<std::uint8_t> indices = Match(pixels::MatchPerceptually, program, picture);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        ASSERT_EQ(indices[i], pixels::NearestOkLabEntryPlain(lab, pixels::SrgbToOkLab(RgbOf(picture.pixels[i])))) << i;
    }
}

// Rows that run bottom-up (negative strides) and padded ones, with a top byte that must not count, give
// the same indices as plain top-down rows; nothing outside the rows is written.
TEST(Pictures, StridesAndTheTopByte) {
    const std::vector<Rgb> program = ProgramPalette();
    const Picture picture = NoisyGradient(37, 23, 4);
    const std::size_t w = picture.width, h = picture.height;
    for (MatchFunction match : {MatchFunction{pixels::MatchPerceptually}, MatchFunction{pixels::DitherFloydSteinberg}}) {
        const std::vector<std::uint8_t> topDown = Match(match, program, picture);
        // Source bottom-up with two padding pixels a row and a top byte; output bottom-up, padded to 40.
        const std::size_t pixelStride = w + 2, indexStride = 40;
        std::vector<std::uint32_t> source(pixelStride * h, 0xFFFFFFFFu);
        for (std::size_t y = 0; y < h; ++y) {
            for (std::size_t x = 0; x < w; ++x) {
                source[(h - 1 - y) * pixelStride + x] = picture.pixels[y * w + x] | static_cast<std::uint32_t>(x * 37 + y) << 24;
            }
        }
        std::vector<std::uint8_t> out(indexStride * h, 0xEE);
        PerceptualPalette palette(program);
        match(palette, source.data() + (h - 1) * pixelStride, w, h, -static_cast<std::ptrdiff_t>(pixelStride),
              out.data() + (h - 1) * indexStride, -static_cast<std::ptrdiff_t>(indexStride));
        for (std::size_t y = 0; y < h; ++y) {
            for (std::size_t x = 0; x < indexStride; ++x) {
                const std::uint8_t got = out[(h - 1 - y) * indexStride + x];
                if (x < w) {
                    ASSERT_EQ(got, topDown[y * w + x]) << x << "," << y;
                } else {
                    ASSERT_EQ(got, 0xEE) << "padding written at " << x << "," << y;
                }
            }
        }
    }
}

TEST(Pictures, NoRowsOrNoColumnsWriteNothing) {
    const std::vector<Rgb> program = ProgramPalette();
    PerceptualPalette palette(program);
    const std::uint32_t pixel = 0x123456;
    for (MatchFunction match : {MatchFunction{pixels::MatchPerceptually}, MatchFunction{pixels::DitherFloydSteinberg}}) {
        std::uint8_t out = 0xEE;
        match(palette, &pixel, 0, 1, 1, &out, 1);
        match(palette, &pixel, 1, 0, 1, &out, 1);
        EXPECT_EQ(out, 0xEE);
    }
}

}  // namespace
