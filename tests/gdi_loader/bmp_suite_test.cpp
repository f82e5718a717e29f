// The decoder on the BMP Suite, an independent collection of good (g/), questionable (q/) and bad (b/)
// files, and on the inputs kept from fuzzing. Most suite files are one 127 x 64 picture in different
// encodings, so each decoded file is checked against g/rgb24.bmp, the plain true-colour one, as far as
// its encoding can hold that picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>

#include "tests/gdi_loader/bmp_fixture.h"

using namespace bmp_fixture;
namespace fs = std::filesystem;

namespace {

const fs::path kSuite = VARNHOLD_BMPSUITE_DIR;
constexpr int kWidth = 127;
constexpr int kHeight = 64;

std::vector<BYTE> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Rgb {
    int red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

// The colour of pixel (x, y), y from the top: indices through the table (black past it), 16 bits as
// 5-5-5 widened to 8 bits per field.
Rgb ColourAt(const DecodedBmp& d, int x, int y) {
    const DWORD v = OutputValue(d, x, y);
    auto widen = [](DWORD five) { return static_cast<int>((five << 3) | (five >> 2)); };
    switch (d.header.biBitCount) {
    case 16: return {widen((v >> 10) & 31), widen((v >> 5) & 31), widen(v & 31)};
    case 24:
    case 32: return {static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)};
    default:
        if (v >= d.colors.size()) return {};
        return {d.colors[v].rgbRed, d.colors[v].rgbGreen, d.colors[v].rgbBlue};
    }
}

std::set<std::string> BmpFilesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".bmp") names.insert(entry.path().filename().string());
    return names;
}

class BmpSuite : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(kSuite / "g"))
            GTEST_SKIP() << "the BMP Suite is not at " << kSuite << " (set VARNHOLD_BMPSUITE_DIR)";
        m_reference = Decode("g/rgb24.bmp");
        ASSERT_TRUE(m_reference.has_value());
        ASSERT_EQ(m_reference->header.biWidth, kWidth);
        ASSERT_EQ(m_reference->header.biHeight, kHeight);
    }

    static std::optional<DecodedBmp> Decode(const std::string& name) { return DecodeBmp(ReadBytes(kSuite / name)); }

    // A file that is refused is reported, and stands in as a black picture of the usual size so that
    // the checks after it fail rather than read past it.
    static DecodedBmp MustDecode(const std::string& name) {
        std::optional<DecodedBmp> d = Decode(name);
        if (!d) {
            ADD_FAILURE() << name << " was refused";
            DecodedBmp black;
            black.header.biSize = 40;
            black.header.biWidth = kWidth;
            black.header.biHeight = kHeight;
            black.header.biPlanes = 1;
            black.header.biBitCount = 24;
            black.bits = HeapBlock::Allocate(StrideOf(kWidth, 24) * kHeight);
            black.header.biSizeImage = static_cast<DWORD>(black.bits.size());
            return black;
        }
        EXPECT_EQ(Inconsistency(*d), "") << name;
        return std::move(*d);
    }

    Rgb Reference(int x, int y) const { return ColourAt(*m_reference, x, y); }

    // Each field within `tolerance` of the reference at every pixel; the first pixel outside is reported.
    void ExpectNearReference(const DecodedBmp& d, Rgb tolerance, const std::string& name) {
        ASSERT_EQ(d.header.biWidth, kWidth) << name;
        ASSERT_EQ(d.header.biHeight, kHeight) << name;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const Rgb got = ColourAt(d, x, y), want = Reference(x, y);
                if (std::abs(got.red - want.red) > tolerance.red || std::abs(got.green - want.green) > tolerance.green ||
                    std::abs(got.blue - want.blue) > tolerance.blue) {
                    ADD_FAILURE() << name << " pixel (" << x << ", " << y << ") is " << got << ", reference " << want;
                    return;
                }
            }
    }

    static void ExpectSameColours(const DecodedBmp& d, const DecodedBmp& baseline, const std::string& name) {
        ASSERT_EQ(d.header.biWidth, baseline.header.biWidth) << name;
        ASSERT_EQ(d.header.biHeight, baseline.header.biHeight) << name;
        for (int y = 0; y < d.header.biHeight; ++y)
            for (int x = 0; x < d.header.biWidth; ++x)
                if (ColourAt(d, x, y) != ColourAt(baseline, x, y)) {
                    ADD_FAILURE() << name << " pixel (" << x << ", " << y << ") is " << ColourAt(d, x, y) << ", expected "
                                  << ColourAt(baseline, x, y);
                    return;
                }
    }

    // The text across the picture is pure black and white in every encoding, so wherever the reference
    // is black or white an indexed file (whatever its table) must show exactly that. Returns how many
    // such pixels there were.
    int ExpectBlackAndWhiteAsReference(const DecodedBmp& d, const std::string& name) {
        const Rgb black{0, 0, 0}, white{255, 255, 255};
        if (d.header.biWidth != kWidth || d.header.biHeight != kHeight) {
            ADD_FAILURE() << name << " is not " << kWidth << " x " << kHeight;
            return 0;
        }
        int checked = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const Rgb want = Reference(x, y);
                if (want != black && want != white) continue;
                ++checked;
                if (ColourAt(d, x, y) != want) {
                    ADD_FAILURE() << name << " pixel (" << x << ", " << y << ") is " << ColourAt(d, x, y) << ", reference " << want;
                    return checked;
                }
            }
        return checked;
    }

    // Wherever the reference colour is one the file's table holds, the file shows exactly that colour.
    void ExpectTableColoursAsReference(const DecodedBmp& d, const std::string& name) {
        std::set<std::tuple<int, int, int>> table;
        for (const RGBQUAD& q : d.colors) table.insert({q.rgbRed, q.rgbGreen, q.rgbBlue});
        ASSERT_EQ(d.header.biWidth, kWidth) << name;
        ASSERT_EQ(d.header.biHeight, kHeight) << name;
        int checked = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const Rgb want = Reference(x, y);
                if (!table.count({want.red, want.green, want.blue})) continue;
                ++checked;
                if (ColourAt(d, x, y) != want) {
                    ADD_FAILURE() << name << " pixel (" << x << ", " << y << ") is " << ColourAt(d, x, y) << ", reference " << want;
                    return;
                }
            }
        EXPECT_GT(checked, 1000) << name << ": too few pixels to say anything";
    }

    std::optional<DecodedBmp> m_reference;
};

// ---- g/ ---------------------------------------------------------------------------------------

struct GoodFile {
    const char* name;
    int width;
    int height;
    int depth;   // of the decoded section
    int colours; // table entries kept
};

const GoodFile kGoodFiles[] = {
    {"pal1.bmp", 127, 64, 1, 2},          {"pal1bg.bmp", 127, 64, 1, 2},       {"pal1wb.bmp", 127, 64, 1, 2},
    {"pal4.bmp", 127, 64, 4, 12},         {"pal4gs.bmp", 127, 64, 4, 12},      {"pal4rle.bmp", 127, 64, 4, 12},
    {"pal8.bmp", 127, 64, 8, 252},        {"pal8-0.bmp", 127, 64, 8, 256},     {"pal8gs.bmp", 127, 64, 8, 252},
    {"pal8rle.bmp", 127, 64, 8, 252},     {"pal8w126.bmp", 126, 63, 8, 252},   {"pal8w125.bmp", 125, 62, 8, 252},
    {"pal8w124.bmp", 124, 61, 8, 252},    {"pal8topdown.bmp", 127, 64, 8, 252}, {"pal8nonsquare.bmp", 127, 32, 8, 252},
    {"pal8os2.bmp", 127, 64, 8, 256},     {"pal8v4.bmp", 127, 64, 8, 252},     {"pal8v5.bmp", 127, 64, 8, 252},
    {"rgb16.bmp", 127, 64, 16, 0},        {"rgb16bfdef.bmp", 127, 64, 16, 0},  {"rgb16-565.bmp", 127, 64, 32, 0},
    {"rgb16-565pal.bmp", 127, 64, 32, 0}, {"rgb24.bmp", 127, 64, 24, 0},       {"rgb24pal.bmp", 127, 64, 24, 0},
    {"rgb32.bmp", 127, 64, 32, 0},        {"rgb32bfdef.bmp", 127, 64, 32, 0},  {"rgb32bf.bmp", 127, 64, 32, 0},
};

TEST_F(BmpSuite, EveryGoodFileDecodesWithItsOwnGeometry) {
    std::set<std::string> listed;
    for (const GoodFile& f : kGoodFiles) {
        SCOPED_TRACE(f.name);
        listed.insert(f.name);
        const DecodedBmp d = MustDecode(std::string("g/") + f.name);
        EXPECT_EQ(d.header.biWidth, f.width);
        EXPECT_EQ(d.header.biHeight, f.height);
        EXPECT_EQ(d.header.biBitCount, f.depth);
        EXPECT_EQ(d.colors.size(), static_cast<std::size_t>(f.colours));
    }
    EXPECT_EQ(BmpFilesIn(kSuite / "g"), listed) << "every file in g/ is listed here";
}

// True-colour encodings hold the picture exactly: ignored tables, masks in an unusual order.
TEST_F(BmpSuite, TrueColourFilesAreThePictureExactly) {
    for (const char* name : {"g/rgb24pal.bmp", "g/rgb32.bmp", "g/rgb32bfdef.bmp", "g/rgb32bf.bmp"})
        ExpectNearReference(MustDecode(name), {0, 0, 0}, name);
}

// 5-bit fields are within half a step (255 / 31 / 2, so 4) of the picture, 6-bit fields within 2.
// Shifting a field instead of scaling it would be 7 off at the top of the range, so white is checked too.
TEST_F(BmpSuite, SixteenBitFilesAreThePictureWithinTheirPrecision) {
    for (const char* name : {"g/rgb16.bmp", "g/rgb16bfdef.bmp"}) ExpectNearReference(MustDecode(name), {4, 4, 4}, name);
    for (const char* name : {"g/rgb16-565.bmp", "g/rgb16-565pal.bmp"}) ExpectNearReference(MustDecode(name), {4, 2, 4}, name);
    for (const char* name : {"g/rgb16.bmp", "g/rgb16bfdef.bmp", "g/rgb16-565.bmp", "g/rgb16-565pal.bmp"}) {
        SCOPED_TRACE(name);
        const DecodedBmp d = MustDecode(name);
        int whites = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (Reference(x, y) == Rgb{255, 255, 255}) {
                    ++whites;
                    EXPECT_EQ(ColourAt(d, x, y), (Rgb{255, 255, 255})) << x << "," << y;
                }
        EXPECT_GT(whites, 0);
    }
}

// pal8.bmp, the baseline, has 252 colours: where the picture uses one of them the file shows it
// exactly. Every other 8-bit encoding of the same picture (no optional fields, run lengths, top-down,
// larger headers, an OS/2 core header) must then show exactly what pal8.bmp shows.
TEST_F(BmpSuite, EightBitFilesShowTheBaselinePicture) {
    const DecodedBmp baseline = MustDecode("g/pal8.bmp");
    ExpectTableColoursAsReference(baseline, "g/pal8.bmp");
    for (const char* name : {"g/pal8-0.bmp", "g/pal8rle.bmp", "g/pal8topdown.bmp", "g/pal8v4.bmp", "g/pal8v5.bmp", "g/pal8os2.bmp"})
        ExpectSameColours(MustDecode(name), baseline, name);
}

// The narrower files are the top-left corner of the baseline: every amount of row padding lands the
// rows where they belong (a bottom-left crop would differ in thousands of pixels).
TEST_F(BmpSuite, NarrowFilesAreTheTopLeftOfTheBaseline) {
    const DecodedBmp baseline = MustDecode("g/pal8.bmp");
    for (const char* name : {"g/pal8w126.bmp", "g/pal8w125.bmp", "g/pal8w124.bmp"}) {
        const DecodedBmp d = MustDecode(name);
        for (int y = 0; y < d.header.biHeight; ++y)
            for (int x = 0; x < d.header.biWidth; ++x)
                ASSERT_EQ(ColourAt(d, x, y), ColourAt(baseline, x, y)) << name << " (" << x << ", " << y << ")";
    }
}

// Half as many rows, same palette as the baseline: where two neighbouring rows of the picture agree
// on black or white (the text), the squeezed row shows that colour.
TEST_F(BmpSuite, TheNonSquareFileIsThePictureAtHalfHeight) {
    const DecodedBmp d = MustDecode("g/pal8nonsquare.bmp");
    EXPECT_EQ(d.header.biXPelsPerMeter, 2835);
    EXPECT_EQ(d.header.biYPelsPerMeter, 1417);
    int checked = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb upper = Reference(x, 2 * y), lower = Reference(x, 2 * y + 1);
            if (upper != lower || (upper != Rgb{0, 0, 0} && upper != Rgb{255, 255, 255})) continue;
            ++checked;
            ASSERT_EQ(ColourAt(d, x, y), upper) << x << "," << y;
        }
    EXPECT_GT(checked, 300);
}

// Grey files are another picture (a grey gradient) with the same black and white text.
TEST_F(BmpSuite, GreyFilesHaveGreyTablesAndTheText) {
    for (const char* name : {"g/pal8gs.bmp", "g/pal4gs.bmp"}) {
        SCOPED_TRACE(name);
        const DecodedBmp d = MustDecode(name);
        for (const RGBQUAD& q : d.colors) {
            EXPECT_EQ(q.rgbRed, q.rgbGreen);
            EXPECT_EQ(q.rgbGreen, q.rgbBlue);
        }
        EXPECT_GT(ExpectBlackAndWhiteAsReference(d, name), 1000);
    }
}

// 4 bits: a dithered picture on 12 colours, the same in its run-length encoding.
TEST_F(BmpSuite, FourBitFilesShowTheirTableColoursAndAgree) {
    const DecodedBmp plain = MustDecode("g/pal4.bmp");
    ExpectTableColoursAsReference(plain, "g/pal4.bmp");
    const DecodedBmp runLengths = MustDecode("g/pal4rle.bmp");
    EXPECT_EQ(RowBytes(runLengths), RowBytes(plain));
    ExpectSameColours(runLengths, plain, "g/pal4rle.bmp");
}

// 1 bit: a dithered black and white picture. pal1wb stores it with the table swapped, so its indices
// are the inverse of pal1's and its colours the same; pal1bg has pal1's indices with two other colours.
TEST_F(BmpSuite, OneBitFilesAreTheSamePatternUnderDifferentTables) {
    const DecodedBmp pal1 = MustDecode("g/pal1.bmp");
    EXPECT_GT(ExpectBlackAndWhiteAsReference(pal1, "g/pal1.bmp"), 1000);
    const DecodedBmp inverse = MustDecode("g/pal1wb.bmp");
    const DecodedBmp coloured = MustDecode("g/pal1bg.bmp");
    ASSERT_EQ(coloured.colors.size(), 2u);
    const Rgb first{coloured.colors[0].rgbRed, coloured.colors[0].rgbGreen, coloured.colors[0].rgbBlue};
    const Rgb second{coloured.colors[1].rgbRed, coloured.colors[1].rgbGreen, coloured.colors[1].rgbBlue};
    EXPECT_EQ(first, (Rgb{64, 64, 255}));
    EXPECT_EQ(second, (Rgb{64, 255, 64}));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            ASSERT_EQ(OutputValue(inverse, x, y), 1 - OutputValue(pal1, x, y)) << x << "," << y;
            ASSERT_EQ(ColourAt(inverse, x, y), ColourAt(pal1, x, y)) << x << "," << y;
            ASSERT_EQ(OutputValue(coloured, x, y), OutputValue(pal1, x, y)) << x << "," << y;
        }
}

// ---- q/ ---------------------------------------------------------------------------------------

// What the loader does with each questionable file: decode, or refuse a kind it does not read.
const std::pair<const char*, bool> kQuestionableFiles[] = {
    {"pal1huffmsb.bmp", false},  // OS/2 Huffman 1D, not bit fields
    {"pal1p1.bmp", true},         {"pal2.bmp", false},            {"pal2color.bmp", false},
    {"pal4rlecut.bmp", true},     {"pal4rletrns.bmp", true},      {"pal8offs.bmp", true},
    {"pal8os2-hs.bmp", true},     {"pal8os2-sz.bmp", true},       {"pal8os2sp.bmp", true},
    {"pal8os2v2-16.bmp", true},   {"pal8os2v2-40sz.bmp", true},   {"pal8os2v2-sz.bmp", true},
    {"pal8os2v2.bmp", true},      {"pal8oversizepal.bmp", true},  {"pal8rlecut.bmp", true},
    {"pal8rletrns.bmp", true},    {"rgb16-231.bmp", true},        {"rgb16-3103.bmp", true},
    {"rgb16faketrns.bmp", true},  {"rgb24jpeg.bmp", false},       {"rgb24largepal.bmp", true},
    {"rgb24lprof.bmp", true},     {"rgb24png.bmp", false},        {"rgb24prof.bmp", true},
    {"rgb24rle24.bmp", false},    // OS/2 RLE24, not JPEG
    {"rgb32-111110.bmp", true},   {"rgb32-7187.bmp", true},       {"rgb32-xbgr.bmp", true},
    {"rgb32fakealpha.bmp", true}, {"rgb32h52.bmp", true},         {"rgba16-1924.bmp", true},
    {"rgba16-4444.bmp", true},    {"rgba16-5551.bmp", true},      {"rgba32-1.bmp", true},
    {"rgba32-1010102.bmp", true}, {"rgba32-2.bmp", true},         {"rgba32-61754.bmp", true},
    {"rgba32-81284.bmp", true},   {"rgba32abf.bmp", true},        {"rgba32h56.bmp", true},
    {"rgba64.bmp", false},
};

TEST_F(BmpSuite, EveryQuestionableFileDecodesOrIsRefused) {
    std::set<std::string> listed;
    for (const auto& [name, decodes] : kQuestionableFiles) {
        SCOPED_TRACE(name);
        listed.insert(name);
        const std::optional<DecodedBmp> d = Decode(std::string("q/") + name);
        EXPECT_EQ(d.has_value(), decodes);
        if (d) {
            EXPECT_EQ(Inconsistency(*d), "");
        }
    }
    EXPECT_EQ(BmpFilesIn(kSuite / "q"), listed) << "every file in q/ is listed here";
}

// Other headers, offsets, table sizes and ignored file-header fields around the baseline's pixels.
TEST_F(BmpSuite, QuestionableEightBitFilesShowTheBaselinePicture) {
    const DecodedBmp baseline = MustDecode("g/pal8.bmp");
    for (const char* name : {"q/pal8offs.bmp", "q/pal8os2-hs.bmp", "q/pal8os2-sz.bmp", "q/pal8os2sp.bmp",
                             "q/pal8os2v2-16.bmp", "q/pal8os2v2-40sz.bmp", "q/pal8os2v2-sz.bmp", "q/pal8os2v2.bmp",
                             "q/pal8oversizepal.bmp"})
        ExpectSameColours(MustDecode(name), baseline, name);
    EXPECT_EQ(MustDecode("q/pal8oversizepal.bmp").colors.size(), 256u);
    EXPECT_EQ(MustDecode("q/pal8os2sp.bmp").colors.size(), 252u);
}

// Deltas and early ends leave pixels at index 0; every pixel the data did write is the picture's.
TEST_F(BmpSuite, RunLengthFilesWithSkipsShowThePictureWhereWritten) {
    const std::pair<const char*, const char*> files[] = {
        {"q/pal8rletrns.bmp", "g/pal8.bmp"}, {"q/pal8rlecut.bmp", "g/pal8.bmp"},
        {"q/pal4rletrns.bmp", "g/pal4.bmp"}, {"q/pal4rlecut.bmp", "g/pal4.bmp"},
    };
    for (const auto& [name, baselineName] : files) {
        SCOPED_TRACE(name);
        const DecodedBmp d = MustDecode(name);
        const DecodedBmp baseline = MustDecode(baselineName);
        int written = 0, skipped = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                if (OutputValue(d, x, y) == 0) {
                    ++skipped;
                    continue;
                }
                ++written;
                ASSERT_EQ(ColourAt(d, x, y), ColourAt(baseline, x, y)) << x << "," << y;
            }
        EXPECT_GT(written, 5000);
        EXPECT_GT(skipped, 100);
    }
}

// Fields of 7 bits or more are within 1 of the picture; the 10-bit field of 3-10-3 likewise, its 3-bit
// fields within one step (36). The unused top bit of 16-bit pixels and fourth byte of 32-bit pixels,
// masks in the top bytes or inside a 52-byte header, ignored tables and colour profiles change nothing.
TEST_F(BmpSuite, QuestionableTrueColourFilesAreThePicture) {
    for (const char* name : {"q/rgb24largepal.bmp", "q/rgb24lprof.bmp", "q/rgb24prof.bmp", "q/rgb32fakealpha.bmp",
                             "q/rgb32-xbgr.bmp", "q/rgb32h52.bmp"})
        ExpectNearReference(MustDecode(name), {0, 0, 0}, name);
    for (const char* name : {"q/rgb32-111110.bmp", "q/rgb32-7187.bmp"}) ExpectNearReference(MustDecode(name), {1, 1, 1}, name);
    ExpectNearReference(MustDecode("q/rgb16-3103.bmp"), {36, 1, 36}, "q/rgb16-3103.bmp");
    EXPECT_EQ(RowBytes(MustDecode("q/rgb16faketrns.bmp")), RowBytes(MustDecode("g/rgb16.bmp")));
}

// The alpha files are another picture; their layouts must agree with the 8-8-8-8 one within the
// precision of their colour fields (half a step), with alpha dropped.
TEST_F(BmpSuite, AlphaFilesAgreeWithEachOtherWithinTheirPrecision) {
    const DecodedBmp baseline = MustDecode("q/rgba32-1.bmp");
    auto expectNear = [&](const char* name, Rgb tolerance) {
        SCOPED_TRACE(name);
        const DecodedBmp d = MustDecode(name);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const Rgb got = ColourAt(d, x, y), want = ColourAt(baseline, x, y);
                ASSERT_LE(std::abs(got.red - want.red), tolerance.red) << x << "," << y;
                ASSERT_LE(std::abs(got.green - want.green), tolerance.green) << x << "," << y;
                ASSERT_LE(std::abs(got.blue - want.blue), tolerance.blue) << x << "," << y;
            }
        for (std::size_t i = 3; i < d.bits.size() && d.header.biBitCount == 32; i += 4) ASSERT_EQ(d.bits.get()[i], 0) << i;
    };
    for (const char* name : {"q/rgba32-2.bmp", "q/rgba32h56.bmp", "q/rgba32abf.bmp", "q/rgba32-1010102.bmp", "q/rgba32-81284.bmp"})
        expectNear(name, {0, 0, 0});
    expectNear("q/rgba32-61754.bmp", {2, 0, 4});
    expectNear("q/rgba16-4444.bmp", {8, 8, 8});
}

TEST_F(BmpSuite, AOneEntryTableIsKept) {
    const DecodedBmp d = MustDecode("q/pal1p1.bmp");
    ASSERT_EQ(d.colors.size(), 1u);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) ASSERT_EQ(OutputValue(d, x, y), 0u) << x << "," << y;
}

// ---- b/ and x/ --------------------------------------------------------------------------------

const std::pair<const char*, bool> kBadFiles[] = {
    {"badbitcount.bmp", false},  {"badbitssize.bmp", true},   {"baddens1.bmp", true},
    {"baddens2.bmp", true},      {"badfilesize.bmp", true},   {"badheadersize.bmp", false},
    {"badpalettesize.bmp", false}, {"badplanes.bmp", false},  {"badrle.bmp", true},
    {"badrle4.bmp", true},       {"badrle4bis.bmp", true},    {"badrle4ter.bmp", true},
    {"badrlebis.bmp", true},     {"badrleter.bmp", true},     {"badwidth.bmp", false},
    {"pal8badindex.bmp", true},  {"reallybig.bmp", false},    {"rgb16-880.bmp", true},
    {"rletopdown.bmp", false},   {"shortfile.bmp", false},
};

// Bad files are refused, or decoded harmlessly into a consistent section: run lengths clipped, sizes
// that are only wrong in fields the decoder does not read.
TEST_F(BmpSuite, EveryBadFileIsRefusedOrDecodedHarmlessly) {
    std::set<std::string> listed;
    for (const auto& [name, decodes] : kBadFiles) {
        SCOPED_TRACE(name);
        listed.insert(name);
        const std::optional<DecodedBmp> d = Decode(std::string("b/") + name);
        EXPECT_EQ(d.has_value(), decodes);
        if (d) {
            EXPECT_EQ(Inconsistency(*d), "");
        }
    }
    EXPECT_EQ(BmpFilesIn(kSuite / "b"), listed) << "every file in b/ is listed here";
    EXPECT_FALSE(Decode("x/ba-bm.bmp").has_value()) << "a bitmap array is not a BM file";
}

// Wrong size and density fields do not change the picture: these are pal1.bmp with one field spoiled.
TEST_F(BmpSuite, BadFieldsThatAreNotReadLeaveThePictureAlone) {
    const DecodedBmp pal1 = MustDecode("g/pal1.bmp");
    for (const char* name : {"b/badbitssize.bmp", "b/badfilesize.bmp", "b/baddens1.bmp", "b/baddens2.bmp"}) {
        SCOPED_TRACE(name);
        const DecodedBmp d = MustDecode(name);
        EXPECT_EQ(RowBytes(d), RowBytes(pal1));
        ExpectSameColours(d, pal1, name);
    }
}

TEST_F(BmpSuite, IndicesPastAShortTableAreKept) {
    const DecodedBmp d = MustDecode("b/pal8badindex.bmp");
    ASSERT_EQ(d.colors.size(), 101u);
    EXPECT_EQ(*std::max_element(d.bits.get(), d.bits.get() + d.bits.size()), 252);
}

TEST_F(BmpSuite, AMissingBlueMaskGivesNoBlue) {
    const DecodedBmp d = MustDecode("b/rgb16-880.bmp");
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb got = ColourAt(d, x, y), want = Reference(x, y);
            ASSERT_EQ(got.red, want.red) << x << "," << y;
            ASSERT_EQ(got.green, want.green) << x << "," << y;
            ASSERT_EQ(got.blue, 0) << x << "," << y;
        }
}

// ---- inputs kept from fuzzing, and hostile files --------------------------------------------------

// What the decoder must make of each file in tests/data/bmp_regress/ (its README says what each is): a
// picture of this size and depth with this many bytes of its rows not zero, or a refusal whose reason
// contains `refusal`. A file added there needs its line here.
struct KeptInput {
    const char* name;
    const char* refusal;  // nullptr: the file decodes
    int width, height, depth;
    std::size_t nonZeroBytes;
};

constexpr KeptInput Decodes(const char* name, int width, int height, int depth, std::size_t nonZeroBytes) {
    return {name, nullptr, width, height, depth, nonZeroBytes};
}
constexpr KeptInput Refused(const char* name, const char* reason) { return {name, reason, 0, 0, 0, 0}; }

constexpr KeptInput kKeptInputs[] = {
    // Decompression bombs: the codes paint two rows (RLE4: 255 pixels, 128 bytes each) or three runs
    // of 255 pixels (RLE8); everything else stays index 0.
    Decodes("rle4_bomb_16384x16384.bmp", 16384, 16384, 4, 256),
    Decodes("rle8_bomb_16384x16384.bmp", 16384, 16384, 8, 765),
    Refused("one_bit_20000x15000_rows_cut_short.bmp", "20000 x 15000 is larger than the program can hold"),
    Refused("one_bit_16384x16385_rows_cut_short.bmp", "16384 x 16385 is larger than the program can hold"),
    Refused("one_bit_16384x16384_rows_cut_short.bmp", "the file ends before its pixels"),
    Refused("header_claims_100000x100000.bmp", "100000 x 100000 is larger than the program can hold"),
    Refused("bad_magic.bmp", "not a BMP file"),
    Refused("header_size_66.bmp", "a header of 66 bytes is not one BMP files use"),
    Refused("planes_2.bmp", "2 colour planes"),
    Refused("compression_5.bmp", "compression 5 is not one BMP files use"),
    Refused("rle8_top_down.bmp", "run-length data cannot run top-down"),
    Refused("colour_table_runs_into_pixels.bmp", "the colour table runs into the pixels"),
    Refused("bitfield_masks_overlap.bmp", "its colour masks overlap"),
    Refused("pixels_past_end.bmp", "the file ends before its pixels"),
    Refused("pixel_offset_past_end.bmp", "its pixels would begin past the end of the file"),
    // Codes that go wrong part way keep what came before: the bottom row's 4 pixels before a delta past
    // the top; the 3 pixels of an absolute run that are in the file.
    Decodes("rle8_delta_past_top.bmp", 4, 4, 8, 4),
    Decodes("rle8_absolute_run_past_data.bmp", 4, 4, 8, 3),
};

const fs::path kKeptInputDir = fs::path(VARNHOLD_TEST_DATA_DIR) / "bmp_regress";

TEST(BmpRegressions, TheTableNamesEveryKeptInput) {
    ASSERT_TRUE(fs::is_directory(kKeptInputDir)) << kKeptInputDir;
    std::set<std::string> listed;
    for (const KeptInput& input : kKeptInputs) EXPECT_TRUE(listed.insert(input.name).second) << input.name << " twice";
    EXPECT_EQ(BmpFilesIn(kKeptInputDir), listed);
}

TEST(BmpRegressions, EveryKeptInputDecodesOrIsRefusedAsTheTableSays) {
    for (const KeptInput& input : kKeptInputs) {
        SCOPED_TRACE(input.name);
        const std::vector<BYTE> file = ReadBytes(kKeptInputDir / input.name);
        ASSERT_FALSE(file.empty());
        PictureError why;
        const std::optional<DecodedBmp> d = DecodeBmp(file, &why);
        // The headers alone give the same answer, as the band decoder and the converter rely on.
        EXPECT_EQ(DescribeBmpRows(file, file.size()).has_value(), d.has_value());
        if (input.refusal != nullptr) {
            EXPECT_FALSE(d.has_value());
            EXPECT_NE(why.reason.find(input.refusal), std::string::npos) << "refused because " << why.reason;
            continue;
        }
        ASSERT_TRUE(d.has_value()) << "refused because " << why.reason;
        EXPECT_EQ(Inconsistency(*d), "");
        EXPECT_EQ(d->header.biWidth, input.width);
        EXPECT_EQ(d->header.biHeight, input.height);
        EXPECT_EQ(d->header.biBitCount, input.depth);
        const std::span<const BYTE> rows = d->bits.bytes();
        EXPECT_EQ(static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](BYTE b) { return b != 0; })),
                  input.nonZeroBytes);
        const std::optional<std::size_t> needed = BmpBytesNeeded(file, file.size());
        ASSERT_TRUE(needed.has_value());
        EXPECT_LE(*needed, file.size());
    }
}

}  // namespace
