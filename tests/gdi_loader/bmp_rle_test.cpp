// Run-length files: every escape, clipping at the row end and the top row, and data that stops early.
#include <gtest/gtest.h>

#include <string>

#include "tests/gdi_loader/bmp_fixture.h"

using namespace bmp_fixture;

namespace {

// Expected indices, one string per row from the bottom row (the first row the data fills) up, one
// hexadecimal digit per pixel.
using Rows = std::vector<std::string>;

// There is no height field: RunCases takes the height from the number of strings in bottomUp. The
// data goes into the file unchanged as its pixel bytes.
struct RleCase {
    const char* name;
    int width;
    std::vector<BYTE> data;
    Rows bottomUp;
};

// Builds a bottom-up file around the encoded bytes and returns the decoder's answer as it is, so
// an empty result means the file was refused. A depth other than 8 is written as RLE4.
std::optional<DecodedBmp> DecodeRle(int depth, int width, int height, const std::vector<BYTE>& data) {
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitCount = static_cast<WORD>(depth);
    layout.compression = depth == 8 ? BI_RLE8 : BI_RLE4;
    // Sixteen entries fill a 4-bit table and are enough at 8 bits too, since the expected indices
    // are single hexadecimal digits.
    layout.colours = DistinctColours(16);
    return DecodeBmp(WriteBmp(layout, data));
}

void ExpectRows(const DecodedBmp& d, const Rows& bottomUp) {
    const int height = static_cast<int>(bottomUp.size());
    // The height must match before the loop, because OutputValue turns its y into a row offset
    // using the decoded height.
    ASSERT_EQ(d.header.biHeight, height);
    for (int row = 0; row < height; ++row) {
        std::string got;
        // OutputValue counts y from the top, so with two rows the bottom one, row 0, is asked for
        // as y = 1. The mask keeps the subscript within the sixteen digits.
        for (int x = 0; x < d.header.biWidth; ++x) got += "0123456789ABCDEF"[OutputValue(d, x, height - 1 - row) & 15];
        EXPECT_EQ(got, bottomUp[static_cast<std::size_t>(row)]) << "row " << row << " from the bottom";
    }
}

void RunCases(int depth, const std::vector<RleCase>& cases) {
    for (const RleCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<DecodedBmp> d = DecodeRle(depth, c.width, static_cast<int>(c.bottomUp.size()), c.data);
        // A refused file ends the whole table here, since the checks below dereference d.
        ASSERT_TRUE(d.has_value());
        // This also catches a run that spills into the row padding: at 8 bits, a width of 3 has a
        // stride of 4, so one byte per row must stay zero.
        EXPECT_EQ(Inconsistency(*d), "");
        EXPECT_EQ(d->header.biBitCount, depth);
        EXPECT_EQ(d->header.biCompression, BI_RGB);
        ExpectRows(*d, c.bottomUp);
    }
}

// A delta counts from the current position: in 1,1, 0,2,1,1, 2,3 the first run leaves x at 1, the
// delta moves to x = 2 one row up, and two 3s land there, giving "1000" and "0033".
TEST(BmpRle8, EveryEscapeAndEveryClip) {
    RunCases(8, {
        {"runs, end of line, end of bitmap", 4, {3, 5, 1, 6, 0, 0, 2, 7, 0, 1}, {"5556", "7700"}},
        {"end of bitmap leaves the rest at 0 and stops reading", 3, {2, 9, 0, 1, 3, 4}, {"990", "000"}},
        {"no end of bitmap: the data just stops", 3, {1, 3, 0, 0, 3, 2}, {"300", "222"}},
        {"absolute run of odd length skips its pad byte", 5, {0, 3, 1, 2, 3, 0xEE, 2, 4, 0, 1}, {"12344"}},
        {"absolute run of even length has no pad", 6, {0, 4, 1, 2, 3, 4, 2, 5, 0, 1}, {"123455"}},
        {"delta moves right and up, skipped pixels are 0", 4, {1, 1, 0, 2, 1, 1, 2, 3, 0, 1}, {"1000", "0033"}},
        {"delta of zero changes nothing", 2, {1, 1, 0, 2, 0, 0, 1, 2, 0, 1}, {"12"}},
        {"a run past the row end is clipped, not wrapped", 3, {5, 9, 0, 0, 1, 4, 0, 1}, {"999", "400"}},
        {"an absolute run past the row end is clipped", 3, {0, 5, 1, 2, 3, 4, 5, 0xEE, 0, 0, 1, 6, 0, 1}, {"123", "600"}},
        {"a delta past the row end drops the rest of the row", 3, {1, 1, 0, 2, 5, 0, 2, 7, 0, 0, 1, 8, 0, 1}, {"100", "800"}},
        {"a delta past the top row ends the picture", 2, {1, 1, 0, 2, 0, 9, 2, 5, 0, 1}, {"10", "00"}},
        {"end of line past the top row ends the picture", 2, {2, 1, 0, 0, 2, 2, 0, 0, 2, 3, 0, 0, 2, 4}, {"11", "22"}},
        {"data stops inside an absolute run", 5, {0, 5, 1, 2}, {"12000"}},
        {"data stops inside a delta", 3, {1, 4, 0, 2, 1}, {"400"}},
        {"data stops after a lone count", 3, {2, 6, 3}, {"660"}},
        {"run of 255 into a short row", 2, {255, 3, 0, 1}, {"33"}},
    });
}

// A run begins with the high nibble whatever column it starts in: 1,0x70 then 2,0x12 gives 7, 1,
// 2. Absolute data is padded to an even number of bytes, so 5 nibbles take 3 bytes and a pad,
// while 3 nibbles fill 2 bytes.
TEST(BmpRle4, EveryEscapeAndEveryClip) {
    RunCases(4, {
        {"runs alternate the two nibbles", 6, {5, 0x12, 1, 0x30, 0, 1}, {"121213"}},
        {"absolute run of 5 nibbles takes 3 bytes and a pad byte", 6, {0, 5, 0x34, 0x56, 0x70, 0xEE, 1, 0x90, 0, 1}, {"345679"}},
        {"absolute run of 4 nibbles takes 2 bytes, no pad", 5, {0, 4, 0x12, 0x34, 1, 0x50, 0, 1}, {"12345"}},
        {"absolute run of 3 nibbles takes 2 bytes, no pad", 4, {0, 3, 0xAB, 0xC0, 1, 0xD0, 0, 1}, {"ABCD"}},
        {"a run starting on an odd pixel", 4, {1, 0x70, 2, 0x12, 0, 1}, {"7120"}},
        {"delta then a run on odd pixels", 5, {0, 2, 1, 1, 3, 0xAB, 0, 1}, {"00000", "0ABA0"}},
        {"end of line and end of bitmap", 3, {2, 0x11, 0, 0, 3, 0x22, 0, 1, 3, 0x33}, {"110", "222"}},
        {"a run past the row end is clipped", 3, {7, 0x45, 0, 0, 1, 0x60, 0, 1}, {"454", "600"}},
        {"an absolute run past the row end is clipped", 2, {0, 6, 0x12, 0x34, 0x56, 0xEE, 0, 0, 1, 0x70}, {"12", "70"}},
        {"a delta past the top row ends the picture", 2, {2, 0x11, 0, 2, 0, 5, 2, 0x22}, {"11", "00"}},
        {"data stops inside an absolute run", 6, {0, 6, 0x12}, {"120000"}},
    });
}

// Whatever the data says, nothing is written outside the rows and every pixel stays a valid index:
// runs, deltas and absolute runs of every length from every starting column.
TEST(BmpRle, ClippingHoldsFromEveryColumn) {
    for (int depth : {4, 8}) {
        // The picture is 7 pixels wide, so start 7 is exactly the row end and start 8 lies beyond
        // it.
        for (int start = 0; start < 9; ++start) {
            for (int length = 1; length < 20; ++length) {
                SCOPED_TRACE("depth " + std::to_string(depth) + " start " + std::to_string(start) + " length " +
                             std::to_string(length));
                // Both nibbles of 0xFF are 15, so the expected index is 15 at either depth and on
                // odd or even pixels.
                const BYTE value = depth == 8 ? 0x0F : 0xFF;
                std::vector<BYTE> data = {0, 2, static_cast<BYTE>(start), 0, static_cast<BYTE>(length), value};
                // An absolute run of the same length on the next row, from the same column.
                data.insert(data.end(), {0, 0, 0, 2, static_cast<BYTE>(start), 0, 0, static_cast<BYTE>(std::max(length, 3))});
                // Absolute counts begin at 3, because 0,1 and 0,2 mean end of bitmap and delta. At
                // 4 bits two pixels share a byte, rounded up.
                const std::size_t bytes = depth == 8 ? std::max(length, 3) : (std::max(length, 3) + 1) / 2;
                // Adding the remainder supplies the pad byte: 5 pixels take 5 + 1 bytes at 8 bits
                // and 3 + 1 at 4 bits.
                data.insert(data.end(), bytes + bytes % 2, value);
                data.insert(data.end(), {0, 1});
                const std::optional<DecodedBmp> d = DecodeRle(depth, 7, 2, data);
                ASSERT_TRUE(d.has_value());
                EXPECT_EQ(Inconsistency(*d), "");
                for (int row = 0; row < 2; ++row) {
                    // Row 0 is the bottom row with the encoded run, and row 1 holds the absolute
                    // run, whose length was raised to at least 3.
                    const int runLength = row == 0 ? length : std::max(length, 3);
                    for (int x = 0; x < 7; ++x) {
                        // Clipping needs no term of its own as x stops at 6: start 5 with length 4
                        // covers only 5 and 6, and starts 7 and 8 cover nothing.
                        const bool covered = x >= start && x < start + runLength;
                        EXPECT_EQ(OutputValue(*d, x, 1 - row), covered ? 15u : 0u) << "x " << x << " row " << row;
                    }
                }
            }
        }
    }
}

// The data mixes a run, a delta, a padded absolute run clipped at the row end and an end of line,
// so the cuts fall inside different escapes. Pixel values are not compared.
TEST(BmpRle, EveryPrefixOfAFileDecodesOrIsRefusedCleanly) {
    const std::vector<BYTE> data = {3, 5, 0, 2, 1, 0, 0, 3, 1, 2, 3, 0, 0, 0, 2, 7, 0, 1};
    BmpLayout layout;
    layout.width = 6;
    layout.height = 3;
    layout.compression = BI_RLE8;
    layout.colours = DistinctColours(8);
    const std::vector<BYTE> file = WriteBmp(layout, data);
    // The layout has no gap, so the data is the tail of the file and starts at 14 + 40 + 8 * 4 =
    // 86.
    const std::size_t pixelStart = file.size() - data.size();
    for (std::size_t length = 0; length <= file.size(); ++length) {
        SCOPED_TRACE(length);
        // Only the bytes are cut: the sizes in the headers still describe the full file. At length
        // 86 there is no pixel data at all, and the file must still decode.
        const std::optional<DecodedBmp> d = DecodeBmp(std::span(file).first(length));
        // Headers and table must be whole; after them the data may stop anywhere.
        ASSERT_EQ(d.has_value(), length >= pixelStart);
        if (d) {
            EXPECT_EQ(Inconsistency(*d), "");
        }
    }
}

}  // namespace
