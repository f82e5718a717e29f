// The pixel core on its own, with plain types only: decoding, a band, the axis maps, the nearest-colour
// search and the row forms. The device's suites cover the same behaviour through its adapters.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "pixels/bmp_decode.h"
#include "pixels/held_inside.h"
#include "pixels/nearest_colour_cache.h"
#include "pixels/pixel_rows.h"
#include "pixels/scaled_drawing.h"
#include "pixels/stretch_axes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& out, std::size_t at, std::uint32_t v) {
    Put16(out, at, v & 0xFFFF);
    Put16(out, at + 2, v >> 16);
}

// A BMP file with a 40-byte header, `colours` as its table (blue, green, red, 0) and `pixels` as its
// pixel data, as given.
struct TinyBmp {
    std::int32_t width = 1;
    std::int32_t height = 1;  // negative: top-down
    int bitCount = 8;
    std::uint32_t compression = pixels::compression::kNone;
    std::vector<pixels::Rgb> colours;
    Bytes pixelData;

    Bytes File() const {
        const std::size_t pixelOffset = 14 + 40 + 4 * colours.size();
        Bytes file(pixelOffset + pixelData.size(), 0);
        file[0] = 'B';
        file[1] = 'M';
        Put32(file, 2, static_cast<std::uint32_t>(file.size()));
        Put32(file, 10, static_cast<std::uint32_t>(pixelOffset));
        Put32(file, 14, 40);
        Put32(file, 18, static_cast<std::uint32_t>(width));
        Put32(file, 22, static_cast<std::uint32_t>(height));
        Put16(file, 26, 1);
        Put16(file, 28, static_cast<std::uint32_t>(bitCount));
        Put32(file, 30, compression);
        Put32(file, 38, 2835);
        Put32(file, 42, 1417);
        Put32(file, 46, static_cast<std::uint32_t>(colours.size()));
        for (std::size_t i = 0; i < colours.size(); ++i) {
            file[54 + 4 * i] = colours[i].blue;
            file[54 + 4 * i + 1] = colours[i].green;
            file[54 + 4 * i + 2] = colours[i].red;
        }
        std::memcpy(file.data() + pixelOffset, pixelData.data(), pixelData.size());
        return file;
    }
};

// The whole picture decoded as the platform's loader does it: in place in a copy of the file's rows when
// the layout keeps its depth, into a zeroed block otherwise.
Bytes DecodeWhole(const Bytes& file, const pixels::BmpFile& checked) {
    const std::span<const std::uint8_t> pixelData = std::span(file).subspan(checked.layout.pixelOffset);
    if (checked.DecodesInPlace()) {
        Bytes rows(pixelData.begin(), pixelData.begin() + static_cast<std::ptrdiff_t>(checked.outBytes));
        pixels::DecodeRowsInPlace(checked, rows);
        return rows;
    }
    Bytes rows(checked.outBytes, 0);
    pixels::DecodeRowsInto(checked, pixelData, rows);
    return rows;
}

TEST(PixelCoreDecode, ATopDownIndexedFileComesOutBottomUpWithItsPaddingCleared) {
    TinyBmp bmp;
    bmp.width = 3;
    bmp.height = -2;
    bmp.colours = {{10, 20, 30}, {40, 50, 60}};
    // Top row 0 1 0, bottom row 1 1 0; the fourth byte of each row is padding with junk in it.
    bmp.pixelData = {0, 1, 0, 0xEE, 1, 1, 0, 0xEE};
    const Bytes file = bmp.File();

    pixels::PictureError error;
    const std::optional<pixels::BmpFile> checked = pixels::CheckBmp(file, file.size(), &error);
    ASSERT_TRUE(checked) << error.reason;
    const pixels::PictureHeader header = checked->Output(checked->layout.height);
    EXPECT_EQ(header.width, 3u);
    EXPECT_EQ(header.height, 2u);
    EXPECT_EQ(header.bitCount, 8);
    EXPECT_EQ(header.imageBytes, 8u);
    EXPECT_EQ(header.colourCount, 2u);
    EXPECT_EQ(header.xPelsPerMeter, 2835);
    EXPECT_EQ(header.yPelsPerMeter, 1417);
    ASSERT_EQ(checked->colours.size(), 2u);
    EXPECT_EQ(checked->colours[1].red, 40);
    EXPECT_EQ(checked->colours[1].blue, 60);
    EXPECT_TRUE(checked->DecodesInPlace());
    EXPECT_EQ(DecodeWhole(file, *checked), (Bytes{1, 1, 0, 0, 0, 1, 0, 0}));
}

TEST(PixelCoreDecode, SixteenBitFieldsOtherThanFiveFiveFiveWidenToThirtyTwoBits) {
    TinyBmp bmp;
    bmp.width = 2;
    bmp.bitCount = 16;
    bmp.compression = pixels::compression::kBitFields;
    // 5-6-5 masks after the header, where a table would be: red, green, blue. Pure red, then mid green.
    Bytes masks(12, 0);
    Put32(masks, 0, 0xF800);
    Put32(masks, 4, 0x07E0);
    Put32(masks, 8, 0x001F);
    bmp.pixelData = {0x00, 0xF8, 0x00, 0x04};  // 0xF800, 0x0400 (green 32 of 63)
    Bytes file = bmp.File();
    file.insert(file.begin() + 54, masks.begin(), masks.end());
    Put32(file, 10, 54 + 12);

    const std::optional<pixels::BmpFile> checked = pixels::CheckBmp(file, file.size());
    ASSERT_TRUE(checked);
    EXPECT_FALSE(checked->DecodesInPlace());
    EXPECT_EQ(checked->outDepth, 32);
    // Blue, green, red, 0 a pixel; 32 * 255 / 63 rounds to 130.
    EXPECT_EQ(DecodeWhole(file, *checked), (Bytes{0, 0, 255, 0, 0, 130, 0, 0}));
}

TEST(PixelCoreDecode, RefusalsSayWhy) {
    TinyBmp base;
    base.colours = {{0, 0, 0}};
    base.pixelData = {0, 0, 0, 0};
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        pixels::PictureErrorCode code;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"empty", [](Bytes& f) { f.clear(); }, pixels::PictureErrorCode::Damaged, "the file is empty"},
        {"png", [](Bytes& f) { f[0] = 0x89; f[1] = 'P'; f[2] = 'N'; f[3] = 'G'; }, pixels::PictureErrorCode::NotBmp,
         "not a BMP file: it looks like a PNG"},
        {"header size", [](Bytes& f) { Put32(f, 14, 200); }, pixels::PictureErrorCode::Unsupported,
         "a header of 200 bytes is not one BMP files use"},
        {"planes", [](Bytes& f) { Put16(f, 26, 2); }, pixels::PictureErrorCode::Damaged, "2 colour planes; BMP files have 1"},
        {"compression", [](Bytes& f) { Put32(f, 30, 5); }, pixels::PictureErrorCode::Unsupported,
         "compression 5 is not one BMP files use"},
        {"top-down RLE", [](Bytes& f) { Put32(f, 30, pixels::compression::kRle8); Put32(f, 22, static_cast<std::uint32_t>(-1)); },
         pixels::PictureErrorCode::Damaged, "run-length data cannot run top-down"},
        {"short rows", [](Bytes& f) { f.resize(f.size() - 1); }, pixels::PictureErrorCode::Damaged, "the file ends before its pixels"},
        {"too large", [](Bytes& f) { Put32(f, 18, 100000); Put32(f, 22, 100000); }, pixels::PictureErrorCode::TooLarge,
         "100000 x 100000 is larger than the program can hold (at most 268435456 pixels)"},
    };
    for (const Case& c : cases) {
        Bytes file = base.File();
        c.damage(file);
        pixels::PictureError error;
        EXPECT_FALSE(pixels::CheckBmp(file, file.size(), &error)) << c.name;
        EXPECT_EQ(error.code, c.code) << c.name;
        EXPECT_EQ(error.reason, c.reason) << c.name;
    }
}

TEST(PixelCoreBands, RunLengthBandsGiveTheRowsOfTheWholeDecode) {
    TinyBmp bmp;
    bmp.width = 4;
    bmp.height = 3;
    bmp.compression = pixels::compression::kRle8;
    bmp.colours = {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    // Row 0: a run of 3 of index 1; row 1: absolute 2 3 1 0 (a whole word); row 2: a delta right 2,
    // then one 2; end of picture.
    bmp.pixelData = {3, 1, 0, 0, 0, 4, 2, 3, 1, 0, 0, 0, 0, 2, 2, 0, 1, 2, 0, 1};
    const Bytes file = bmp.File();
    const std::optional<pixels::BmpFile> checked = pixels::CheckBmp(file, file.size());
    ASSERT_TRUE(checked);
    const Bytes whole = DecodeWhole(file, *checked);
    EXPECT_EQ(whole, (Bytes{1, 1, 1, 0, 2, 3, 1, 0, 0, 0, 2, 0}));

    int reads = 0;
    const pixels::FileReader read = [&](std::uint64_t, std::size_t, std::uint8_t*) {
        ++reads;
        return false;
    };
    const std::span<const std::uint8_t> codes = std::span(file).subspan(checked->layout.pixelOffset);
    pixels::BmpBands bands(*checked, read, codes);
    EXPECT_TRUE(bands.Skip(1));
    EXPECT_EQ(bands.StoredBytes(2), 0u);
    Bytes band(bands.OutputBytes(2), 0);
    ASSERT_TRUE(bands.NextBand(2, {}, band));
    EXPECT_EQ(band, Bytes(whole.begin() + 4, whole.end()));
    EXPECT_EQ(reads, 0) << "run-length codes are the caller's; nothing more is read";
    pixels::PictureError error;
    EXPECT_FALSE(bands.NextBand(1, {}, band, &error));
    EXPECT_EQ(error.reason, "rows were asked for that the picture does not have");
}

// Run-length codes for a `width`-pixel picture of `rows` rows with every kind of code, drawn from
// `seed`: encoded runs, absolute runs of odd and even lengths up to 255 pixels, deltas (some up from
// the middle of a row), runs past the row's end and ends of line, without an end of bitmap.
Bytes MixedRunLengthCodes(int bitCount, std::size_t width, std::size_t rows, unsigned seed) {
    std::mt19937 random(seed);
    auto draw = [&](unsigned low, unsigned high) { return std::uniform_int_distribution<unsigned>(low, high)(random); };
    Bytes codes;
    std::size_t x = 0;
    for (std::size_t y = 0; y < rows; ++y, x = 0) {
        if (y % 8 == 6 && y + 1 < rows) {
            // Many runs, some of more than 127 pixels, then on up into the next row from where they end.
            for (unsigned i = 0; i < 70; ++i) {
                const unsigned count = 1 + i * 37 % 160;
                codes.insert(codes.end(), {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(i)});
                x += count;
            }
            codes.insert(codes.end(), {0, 2, 2, 1});
            x += 2;
            ++y;
        }
        while (x < width + 4) {
            const unsigned kind = draw(0, 9);
            if (kind < 5) {  // an encoded run, now and then past the row's end
                const unsigned count = draw(1, kind == 0 ? 255 : 9);
                codes.insert(codes.end(), {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(draw(0, 255))});
                x += count;
            } else if (kind < 8) {  // an absolute run
                const unsigned pixels = draw(3, kind == 5 ? 255 : 12);
                const std::size_t bytes = bitCount == 8 ? pixels : (pixels + 1) / 2;
                codes.insert(codes.end(), {0, static_cast<std::uint8_t>(pixels)});
                for (std::size_t i = 0; i < bytes + bytes % 2; ++i) codes.push_back(static_cast<std::uint8_t>(draw(0, 255)));
                x += pixels;
            } else if (kind == 8) {  // a delta, along the row or up to the next, where codes go on from x
                const unsigned right = draw(0, 6), up = draw(0, 3) == 0 && y + 1 < rows ? 1 : 0;
                codes.insert(codes.end(), {0, 2, static_cast<std::uint8_t>(right), static_cast<std::uint8_t>(up)});
                x += right;
                y += up;
            } else {
                break;
            }
        }
        codes.insert(codes.end(), {0, 0});
    }
    return codes;
}

// Run-length codes read a window at a time give the rows of one pass over all of them, whatever the
// window, the rows passed over and the bands, and however the data ends: codes that straddle two
// windows are read whole, and a stream cut short or a delta past the top stops as it does in one pass.
TEST(PixelCoreBands, RunLengthCodesReadInWindowsGiveTheRowsOfOnePass) {
    constexpr std::size_t kWidth = 6001, kHeight = 40;
    for (const int bitCount : {8, 4}) {
        const Bytes codes = MixedRunLengthCodes(bitCount, kWidth, kHeight - 3, 15u + static_cast<unsigned>(bitCount));
        // The last absolute run, for a stream cut inside it.
        std::size_t lastAbsolute = 0;
        for (std::size_t pos = 0; pos + 1 < codes.size();) {
            const std::uint8_t count = codes[pos], value = codes[pos + 1];
            if (count != 0 || value < 3) {
                pos += count == 0 && value == 2 ? 4 : 2;
                continue;
            }
            lastAbsolute = pos;
            const std::size_t bytes = bitCount == 8 ? value : (value + 1u) / 2;
            pos += 2 + bytes + bytes % 2;
        }
        ASSERT_GT(lastAbsolute, 0u);
        auto with = [&](Bytes tail) {
            Bytes all = codes;
            all.insert(all.end(), tail.begin(), tail.end());
            return all;
        };
        const struct {
            const char* what;
            Bytes data;
        } endings[] = {
            {"an end of bitmap", with({0, 1, 9, 9})},
            {"no end", codes},
            {"cut inside an absolute run", Bytes(codes.begin(), codes.begin() + static_cast<std::ptrdiff_t>(lastAbsolute + 5))},
            {"cut inside a delta", with({0, 2, 5})},
            {"a delta past the top", with({0, 2, 1, 200, 3, 7})},
            {"an odd byte at the end", with({4})},
        };
        for (const auto& ending : endings) {
            TinyBmp bmp;
            bmp.width = static_cast<std::int32_t>(kWidth);
            bmp.height = static_cast<std::int32_t>(kHeight);
            bmp.bitCount = bitCount;
            bmp.compression = bitCount == 8 ? pixels::compression::kRle8 : pixels::compression::kRle4;
            bmp.colours.resize(bitCount == 8 ? 256 : 16);
            bmp.pixelData = ending.data;
            const Bytes file = bmp.File();
            const std::optional<pixels::BmpFile> checked = pixels::CheckBmp(file, file.size());
            ASSERT_TRUE(checked);
            const Bytes whole = DecodeWhole(file, *checked);
            const std::size_t stride = checked->geometry.outStride;
            for (const std::size_t window : {pixels::kLongestRunLengthCode, std::size_t{259}, std::size_t{301}, std::size_t{1024},
                                             std::size_t{1} << 20}) {
                std::size_t largestRead = 0;
                const pixels::FileReader read = [&](std::uint64_t offset, std::size_t size, std::uint8_t* into) {
                    largestRead = std::max(largestRead, size);
                    if (offset > file.size() || size > file.size() - offset) return false;
                    std::memcpy(into, file.data() + offset, size);
                    return true;
                };
                for (const std::size_t passed : {std::size_t{0}, std::size_t{7}, std::size_t{23}}) {
                    for (const std::size_t bandRows : {std::size_t{1}, std::size_t{5}, kHeight}) {
                        SCOPED_TRACE(std::to_string(bitCount) + " bits, " + ending.what + ", windows of " + std::to_string(window) +
                                     ", " + std::to_string(passed) + " rows passed over, bands of " + std::to_string(bandRows));
                        pixels::BmpBands bands(*checked, read, file.size(), window);
                        ASSERT_TRUE(bands.Skip(passed));
                        std::size_t row = passed;
                        while (bands.RowsLeft() > 0) {
                            const std::size_t rows = std::min<std::size_t>(bandRows, bands.RowsLeft());
                            Bytes band(bands.OutputBytes(rows), 0);
                            ASSERT_TRUE(bands.NextBand(rows, {}, band));
                            ASSERT_EQ(band, Bytes(whole.begin() + static_cast<std::ptrdiff_t>(row * stride),
                                                  whole.begin() + static_cast<std::ptrdiff_t>((row + rows) * stride)));
                            row += rows;
                        }
                        EXPECT_LE(largestRead, window);
                    }
                }
            }
        }
    }
}

// Codes are read only as far as the rows asked for need them: rows whose codes lie well inside the first
// window decode though nothing past it can be read, and the rows above then fail with the reason.
TEST(PixelCoreBands, RunLengthCodesAreReadNoFurtherThanTheRowsNeed) {
    constexpr std::size_t kRows = 400, kWindow = 1000;
    TinyBmp bmp;
    bmp.width = 3;
    bmp.height = static_cast<std::int32_t>(kRows);
    bmp.compression = pixels::compression::kRle8;
    bmp.colours.resize(256);
    for (std::size_t y = 0; y < kRows; ++y) bmp.pixelData.insert(bmp.pixelData.end(), {3, static_cast<std::uint8_t>(y), 0, 0});
    const Bytes file = bmp.File();
    const std::optional<pixels::BmpFile> checked = pixels::CheckBmp(file, file.size());
    ASSERT_TRUE(checked);
    const std::size_t pixelOffset = checked->layout.pixelOffset;
    std::size_t readEnd = 0;
    const pixels::FileReader firstWindowOnly = [&](std::uint64_t offset, std::size_t size, std::uint8_t* into) {
        if (offset != pixelOffset || size > file.size() - offset) return false;
        readEnd = std::max(readEnd, offset + size);
        std::memcpy(into, file.data() + offset, size);
        return true;
    };
    pixels::BmpBands bands(*checked, firstWindowOnly, file.size(), kWindow);
    // 4 bytes of codes a row: the window moves on once a code could run past it, at row 185.
    ASSERT_TRUE(bands.Skip(60));
    Bytes band(bands.OutputBytes(2), 0);
    ASSERT_TRUE(bands.NextBand(2, {}, band));
    EXPECT_EQ(band, (Bytes{60, 60, 60, 0, 61, 61, 61, 0}));
    EXPECT_EQ(readEnd, pixelOffset + kWindow);
    pixels::PictureError error;
    EXPECT_FALSE(bands.Skip(200, &error));
    EXPECT_EQ(error.code, pixels::PictureErrorCode::ReadFailed);
    EXPECT_EQ(error.reason, "the file could not be read");
    error = {};
    pixels::BmpBands again(*checked, firstWindowOnly, file.size(), kWindow);
    ASSERT_TRUE(again.Skip(150));
    Bytes rows(again.OutputBytes(60), 0);
    EXPECT_FALSE(again.NextBand(60, {}, rows, &error));
    EXPECT_EQ(error.code, pixels::PictureErrorCode::ReadFailed);
}

TEST(PixelCoreBands, AnUncompressedBandIsReadFromWhereItsRowsLie) {
    TinyBmp bmp;
    bmp.width = 1;
    bmp.height = -3;  // top-down: the bottom row is stored last
    bmp.colours = {{0, 0, 0}};
    bmp.pixelData = {7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0};
    const Bytes file = bmp.File();
    const std::optional<pixels::BmpFile> checked = pixels::CheckBmp(file, file.size());
    ASSERT_TRUE(checked);
    std::uint64_t readAt = 0;
    const pixels::FileReader read = [&](std::uint64_t offset, std::size_t size, std::uint8_t* into) {
        readAt = offset;
        if (offset + size > file.size()) return false;
        std::memcpy(into, file.data() + offset, size);
        return true;
    };
    pixels::BmpBands bands(*checked, read, {});
    ASSERT_TRUE(bands.Skip(1));  // the bottom row, 9
    Bytes stored(bands.StoredBytes(2));
    ASSERT_TRUE(bands.NextBand(2, stored, stored));
    EXPECT_EQ(readAt, checked->layout.pixelOffset);
    EXPECT_EQ(stored, (Bytes{8, 0, 0, 0, 7, 0, 0, 0}));
}

TEST(PixelCoreAxes, AreaWeightsCoverEachDestinationPixelExactly) {
    // Three source pixels over two: the first destination pixel takes 1 and a half of a source pixel.
    const pixels::AxisMap map = pixels::MapAxis(pixels::AxisFilter::Area, 3, 2, 0, 2);
    ASSERT_EQ(map.first, (std::vector<int>{0, 1}));
    ASSERT_EQ(map.taps, (std::vector<int>{2, 2}));
    const auto twoThirds = static_cast<std::uint16_t>((2 * pixels::kWeightOne + 1) / 3);
    const auto oneThird = static_cast<std::uint16_t>(pixels::kWeightOne - twoThirds);
    EXPECT_EQ(map.weights, (std::vector<std::uint16_t>{twoThirds, oneThird, oneThird, twoThirds}));
    EXPECT_FALSE(map.singleTaps);
    EXPECT_EQ(map.lowestSource, 0);
    EXPECT_EQ(map.highestSource, 2);

    // Every filter's weights sum to one for every pixel, and taps stay inside the source.
    for (const pixels::AxisFilter filter : {pixels::AxisFilter::Area, pixels::AxisFilter::Linear, pixels::AxisFilter::Nearest}) {
        for (const auto& [source, dest] : std::vector<std::pair<int, int>>{{7, 3}, {3, 7}, {1000, 999}, {2, 1001}, {5, 1}, {1, 5}}) {
            const pixels::AxisMap axis = pixels::MapAxis(filter, source, dest, 0, dest);
            ASSERT_EQ(axis.first.size(), static_cast<std::size_t>(dest));
            for (std::size_t i = 0; i < axis.first.size(); ++i) {
                std::int64_t sum = 0;
                for (int t = 0; t < axis.taps[i]; ++t) sum += axis.weights[axis.weightStart[i] + static_cast<std::size_t>(t)];
                ASSERT_EQ(sum, pixels::kWeightOne) << source << " -> " << dest << " at " << i;
                ASSERT_GE(axis.first[i], 0);
                ASSERT_LE(axis.first[i] + axis.taps[i], source);
            }
        }
    }
    EXPECT_EQ(pixels::ChooseFilter(4, 4, true), pixels::AxisFilter::Copy);
    EXPECT_EQ(pixels::ChooseFilter(4, 2, true), pixels::AxisFilter::Area);
    EXPECT_EQ(pixels::ChooseFilter(2, 4, true), pixels::AxisFilter::Linear);
    EXPECT_EQ(pixels::ChooseFilter(2, 4, false), pixels::AxisFilter::Nearest);
}

// One row of 32-bit source pixels drawn smoothed onto `destWidth` pixels of a row of its own.
std::vector<std::uint32_t> DrawRowSmoothed(const std::vector<std::uint32_t>& source, int destWidth) {
    const int width = static_cast<int>(source.size());
    const std::optional<pixels::PixelRows> rows = pixels::DescribeRows(width, 1, 32, source.data());
    const pixels::AxisFilter filter = pixels::ChooseFilter(width, destWidth, true);
    const pixels::AxisMap columns = pixels::MapAxis(filter, width, destWidth, 0, destWidth);
    const pixels::AxisMap one = pixels::MapAxis(pixels::AxisFilter::Copy, 1, 1, 0, 1);
    std::vector<std::uint32_t> target(static_cast<std::size_t>(destWidth), 0xDEADBEEF);
    const pixels::ScaledDrawing job{*rows, 0, 0, target.data(), target.size(), 0, 0, 0, destWidth, 0, 1, columns, one,
                                    filter == pixels::AxisFilter::Copy};
    pixels::DrawScaledRows(job, pixels::RowBand{0, 1});
    return target;
}

TEST(PixelCoreAxes, AShrinkAveragesItsAreaAndAnEnlargementInterpolates) {
    // Grey levels 0, 100, 200, 40 halved: the means of each pair, 50 and 120.
    const auto grey = [](std::uint8_t v) { return pixels::PackPixel(v, v, v); };
    EXPECT_EQ(DrawRowSmoothed({grey(0), grey(100), grey(200), grey(40)}, 2), (std::vector<std::uint32_t>{grey(50), grey(120)}));
    // 0 and 200 doubled: the outer pixels repeat the edges, the inner ones lie a quarter of the way.
    EXPECT_EQ(DrawRowSmoothed({grey(0), grey(200)}, 4), (std::vector<std::uint32_t>{grey(0), grey(50), grey(150), grey(200)}));
    EXPECT_EQ(DrawRowSmoothed({grey(7), grey(9)}, 2), (std::vector<std::uint32_t>{grey(7), grey(9)}));
}

// The nearest entry by squared distance, the lowest index on a tie, spelled out.
std::uint32_t BruteForceNearest(const std::vector<pixels::Rgb>& entries, int r, int g, int b) {
    std::uint32_t best = 0;
    long bestDistance = -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const long dr = entries[i].red - r, dg = entries[i].green - g, db = entries[i].blue - b;
        const long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<std::uint32_t>(i);
        }
    }
    return best;
}

TEST(PixelCoreNearest, TheSearchAndTheCacheAgreeWithBruteForceTiesIncluded) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> channel(0, 255);
    std::vector<pixels::Rgb> entries;
    for (int i = 0; i < 40; ++i)
        entries.push_back({static_cast<std::uint8_t>(channel(random)), static_cast<std::uint8_t>(channel(random)),
                           static_cast<std::uint8_t>(channel(random))});
    entries.push_back(entries[5]);      // a duplicate: never the answer
    entries.push_back({0, 0, 2});       // equally far from (0, 0, 1) as the next one
    entries.push_back({0, 0, 0});
    pixels::NearestColourCache cache(entries);
    cache.SetThreadLimit(1);

    std::vector<std::uint32_t> pixelsToMatch;
    for (int i = 0; i < 20000; ++i) pixelsToMatch.push_back(static_cast<std::uint32_t>(random()) & 0xFFFFFF);
    pixelsToMatch.push_back(pixels::PackPixel(0, 0, 1));
    pixelsToMatch.push_back(pixels::PackPixel(entries[5].red, entries[5].green, entries[5].blue));
    std::vector<std::uint8_t> indices(pixelsToMatch.size());
    cache.LookupPixels(pixelsToMatch.data(), pixelsToMatch.size(), indices.data());
    for (std::size_t i = 0; i < pixelsToMatch.size(); ++i) {
        const std::uint32_t p = pixelsToMatch[i];
        const pixels::Rgb colour{static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)};
        const std::uint32_t expected = BruteForceNearest(entries, colour.red, colour.green, colour.blue);
        ASSERT_EQ(pixels::NearestEntryPlain(entries, colour), expected) << std::hex << p;
        ASSERT_EQ(cache.Lookup(colour.red, colour.green, colour.blue), expected) << std::hex << p;
        ASSERT_EQ(indices[i], expected) << std::hex << p;
    }
    EXPECT_EQ(indices[indices.size() - 2], 41u) << "the tie goes to the lower index";
    EXPECT_EQ(indices.back(), 5u) << "an exact colour is its own lowest entry";
    EXPECT_FALSE(pixels::NearestEntryPlain({}, pixels::Rgb{}));
}

TEST(PixelCoreRows, RowsReadAsPixelsAndWriteBackAtTheirDepth) {
    // One row of three 16-bit pixels x-r5-g5-b5 (padded to 8 bytes), read and written back.
    const Bytes row = {0x00, 0x7C, 0xE0, 0x03, 0x1F, 0x00, 0xAA, 0xAA};
    const std::optional<pixels::PixelRows> rows = pixels::DescribeRows(3, 1, 16, row.data());
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->stride, 8u);
    std::vector<std::uint32_t> decoded(3);
    rows->DecodeRow(0, 0, 3, decoded.data());
    EXPECT_EQ(decoded, (std::vector<std::uint32_t>{0xFF0000, 0x00FF00, 0x0000FF}));
    Bytes written(6, 0);
    pixels::EncodeDirectRow(decoded.data(), 3, 16, written.data());
    EXPECT_EQ(written, Bytes(row.begin(), row.begin() + 6));

    Bytes packed(1, 0);
    const Bytes indices = {1, 0, 1, 1};
    pixels::PackIndices(indices.data(), indices.size(), 1, packed.data());
    EXPECT_EQ(packed[0], 0xB0);

    EXPECT_FALSE(pixels::DescribeRows(3, 1, 2, row.data())) << "no 2-bit rows";
    EXPECT_FALSE(pixels::DescribeRows(0, 1, 8, row.data()));
    EXPECT_FALSE(pixels::DescribeRows(1 << 15, 1 << 14, 8, row.data())) << "more pixels than a picture may have";
}

}  // namespace

// A span held inside a run: the far edge first, then the near one.
TEST(PixelCore, ASpanIsHeldInsideItsRun) {
    struct Case {
        std::int64_t wanted, extent, start, length, held;
    } cases[] = {
        {5, 10, 0, 100, 5},       // inside
        {95, 10, 0, 100, 90},     // past the far edge
        {-3, 10, 0, 100, 0},      // before the near edge
        {40, 124, 12, 100, 12},   // longer than the run: where the run starts
        {200, 100, 12, 100, 12},  // exactly the run's length
        {130, 50, 12, 300, 130},  // a run that does not start at 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(pixels::HeldInside(c.wanted, c.extent, c.start, c.length), c.held)
            << c.wanted << " " << c.extent << " " << c.start << " " << c.length;
}
