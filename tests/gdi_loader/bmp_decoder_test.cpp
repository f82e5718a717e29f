// The BMP decoder on uncompressed files made by the tests: every header kind at every depth it
// allows, row order, colour tables, gaps, and the files it must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <map>
#include <string>

#include "platform/gdi/gdi.h"
#include "tests/gdi_loader/bmp_fixture.h"

using namespace bmp_fixture;

namespace {

// A pattern with neighbouring pixels, rows and bytes all different, and every bit of the depth in use.
DWORD PatternValue(int x, int y, int depth) {
    // The unsigned factors make the first two products wrap modulo 2^32 instead of overflowing a
    // signed int. The third is a plain int product, which stays small for the picture sizes used
    // here. Adding 1 to y keeps row 0 from losing its term: pixel (0, 0) starts from 40503, not 0.
    const DWORD mixed = static_cast<DWORD>(x * 2654435761u) ^ static_cast<DWORD>((y + 1) * 40503u) ^ static_cast<DWORD>(x * y * 97);
    // The shallow depths keep just the lowest bits, so the higher bits are folded down by 13
    // places first. Without this the 1-bit and 4-bit patterns would depend on the low bits of the
    // products alone.
    const DWORD spread = mixed ^ (mixed >> 13) ^ (mixed << 7);
    // Depth 32 is handled apart because shifting a 32-bit value by 32 is undefined. For the others
    // the mask is 2^depth - 1, for instance 15 at 4 bits, so an index always lies inside a full
    // table of that depth.
    return depth == 32 ? spread : spread & ((DWORD{1} << depth) - 1);
}

// What the decoder must give for a BI_RGB pixel: the top bit of 16-bit pixels and the fourth byte of
// 32-bit pixels are not colour and come out clear.
DWORD ExpectedPlainValue(DWORD raw, int depth) {
    // A 16-bit BI_RGB pixel holds three 5-bit fields, so a raw 0xFFFF must come out as 0x7FFF.
    // PatternValue fills the unused bits too, so a decoder that passed them through would fail the
    // comparison.
    if (depth == 16) return raw & 0x7FFF;
    if (depth == 32) return raw & 0x00FFFFFF;
    return raw;
}

// One header kind at one depth, to be crossed with widths and row orders by the test.
// os2HeaderSize has a meaning for Header::Os2 alone, where one kind comes in several lengths; the
// other kinds carry 0.
struct DecodeCase {
    Header header;
    DWORD os2HeaderSize;
    int depth;
};

// Builds 58 cases: 4 for the core header, 5 kinds at 6 depths, and 4 OS/2 lengths at 6 depths. A
// new header kind or depth added here is picked up by the plain decoding test without further
// changes.
std::vector<DecodeCase> EveryHeaderAndDepth() {
    std::vector<DecodeCase> cases;
    // The core header is left out at 16 and 32 bits because the decoder must refuse those; they
    // stand among the refusal cases instead.
    for (int depth : {1, 4, 8, 24}) cases.push_back({Header::Core, 0, depth});
    for (Header header : {Header::Info, Header::V2, Header::V3, Header::V4, Header::V5})
        for (int depth : {1, 4, 8, 16, 24, 32}) cases.push_back({header, 0, depth});
    // OS/2 2.x: the full header, one cut after the bit count, and one cut in the middle of its fields.
    for (DWORD size : {64u, 16u, 24u, 36u})
        for (int depth : {1, 4, 8, 16, 24, 32}) cases.push_back({Header::Os2, size, depth});
    return cases;
}

// Describes the file but holds no pixels. The height is passed as a positive number and the row
// order as a flag, so the caller must pack its rows with the same topDown value, or the picture
// comes out upside down.
BmpLayout PlainSpec(const DecodeCase& c, int width, int height, bool topDown) {
    BmpLayout layout;
    layout.header = c.header;
    layout.os2HeaderSize = c.os2HeaderSize;
    layout.width = width;
    layout.height = height;
    layout.topDown = topDown;
    layout.bitCount = static_cast<WORD>(c.depth);
    // Indexed depths get the full table of 2^depth entries: 2, 16 or 256. Deeper pixels hold their
    // colours themselves, and the layout's table is left as it was.
    if (c.depth <= 8) layout.colours = DistinctColours(std::size_t{1} << c.depth);
    // A short OS/2 2.x header has no colour count: the table must then be the full one, as written.
    return layout;
}

// Compares in picture coordinates, with y counted from the top whatever the row order in the file
// was. It stops at the first wrong pixel, since one wrong stride or offset would otherwise report
// nearly the whole picture. The failure is not fatal: the calling test goes on after the return.
void ExpectPixelsAre(const DecodedBmp& d, int width, int height, const std::function<DWORD(int, int)>& expected) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const DWORD want = expected(x, y);
            const DWORD got = OutputValue(d, x, y);
            if (got != want) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << got << ", expected " << want;
                return;
            }
        }
}

// Names the failing combination in the test output. The header size is added for OS/2 because its
// four lengths share one name and could not be told apart otherwise.
std::string TraceOf(const DecodeCase& c, int width, bool topDown) {
    return std::string(NameOf(c.header)) + (c.header == Header::Os2 ? std::to_string(c.os2HeaderSize) : "") +
           " depth " + std::to_string(c.depth) + " width " + std::to_string(width) + (topDown ? " top-down" : "");
}

// Runs 672 files: 54 cases with 6 widths in both row orders, and the 4 core cases with 6 widths
// bottom-up. One function both writes the pixels and gives the expected values, so the two sides
// cannot drift apart.
TEST(BmpDecoderPlain, EveryHeaderKindAndDepthGivesThePixelsTheFileHolds) {
    constexpr int kHeight = 3;
    for (const DecodeCase& c : EveryHeaderAndDepth()) {
        // Widths that leave every amount of row padding at every depth.
        for (int width : {1, 2, 3, 5, 8, 13}) {
            // With 24-bit pixels, widths 1, 2, 3 and 8 take 3, 6, 9 and 24 bytes a row, which
            // leaves 1, 2, 3 and 0 bytes of padding up to the next multiple of 4.
            for (bool topDown : {false, true}) {
                if (c.header == Header::Core && topDown) continue;  // core heights are unsigned
                SCOPED_TRACE(TraceOf(c, width, topDown));
                const BmpLayout layout = PlainSpec(c, width, kHeight, topDown);
                auto value = [&](int x, int y) { return PatternValue(x, y, c.depth); };
                // PackRows gets the same topDown as the layout, because the header merely states
                // the order and the bytes must really lie in it. The value function speaks of
                // picture rows in both orders.
                const std::vector<BYTE> file = WriteBmp(layout, PackRows(width, kHeight, c.depth, topDown, value));
                const std::optional<DecodedBmp> d = DecodeBmp(file);
                // This has to be the fatal form: the lines below dereference d, which is undefined
                // for an empty optional.
                ASSERT_TRUE(d.has_value());
                // Inconsistency answers with a text, empty when nothing is wrong, so a failure
                // prints what does not fit together in the result.
                EXPECT_EQ(Inconsistency(*d), "");
                EXPECT_EQ(d->header.biWidth, width);
                // The height must be positive for top-down files as well. Decoded pictures have
                // one row order, bottom-up, and code that uses them need not look at the sign.
                EXPECT_EQ(d->header.biHeight, kHeight);
                EXPECT_EQ(d->header.biBitCount, c.depth);
                // The raw value goes through ExpectedPlainValue because the file holds bits which
                // are not colour at 16 and 32 bits. At the other depths that call changes nothing.
                ExpectPixelsAre(*d, width, kHeight, [&](int x, int y) { return ExpectedPlainValue(value(x, y), c.depth); });
                if (c.depth <= 8) {
                    // The sizes are compared fatally first, since the loop indexes the decoded
                    // table by the length of the written one.
                    ASSERT_EQ(d->colors.size(), layout.colours.size());
                    for (std::size_t i = 0; i < layout.colours.size(); ++i) {
                        EXPECT_EQ(d->colors[i].rgbRed, layout.colours[i].rgbRed) << i;
                        EXPECT_EQ(d->colors[i].rgbGreen, layout.colours[i].rgbGreen) << i;
                        EXPECT_EQ(d->colors[i].rgbBlue, layout.colours[i].rgbBlue) << i;
                        // The fourth byte of a decoded entry is compared with 0 rather than with
                        // the layout's value, because it is not a colour and must come out clear.
                        EXPECT_EQ(d->colors[i].rgbReserved, 0) << i;
                    }
                }
            }
        }
    }
}

// The two resolutions differ from each other, so swapped axes would show, and 30000000 does not
// fit in 16 bits, so a field read too narrow would show as well.
TEST(BmpDecoderPlain, ResolutionIsCopiedWhereTheHeaderHasIt) {
    for (Header header : {Header::Info, Header::V5, Header::Os2, Header::Core}) {
        SCOPED_TRACE(NameOf(header));
        BmpLayout layout;
        layout.header = header;
        layout.bitCount = 24;
        layout.xPelsPerMeter = 30000000;
        layout.yPelsPerMeter = 3;
        // Four zero bytes are one row of a single 24-bit pixel: 3 bytes of colour and 1 of
        // padding. The size itself is left at the layout's defaults.
        const std::optional<DecodedBmp> d = DecodeBmp(WriteBmp(layout, std::vector<BYTE>(4, 0)));
        ASSERT_TRUE(d.has_value());
        // A core header ends after its bit count and has no resolution fields, so the decoder must
        // give 0 there instead of taking the bytes that follow the header.
        const bool hasResolution = header != Header::Core;
        EXPECT_EQ(d->header.biXPelsPerMeter, hasResolution ? 30000000 : 0);
        EXPECT_EQ(d->header.biYPelsPerMeter, hasResolution ? 3 : 0);
        EXPECT_EQ(d->header.biClrImportant, 0u);
    }
}

// Puts 100 bytes between the end of the table and the pixels. A decoder that took the pixels to
// follow the headers directly would read the gap as rows, so the pixel comparison proves that the
// stated offset is used.
TEST(BmpDecoderPlain, PixelsAreFoundThroughTheOffsetAfterAGap) {
    for (int depth : {4, 8, 24}) {
        for (Header header : {Header::Info, Header::Core, Header::V4}) {
            SCOPED_TRACE(std::string(NameOf(header)) + " depth " + std::to_string(depth));
            BmpLayout layout;
            layout.header = header;
            layout.width = 7;
            layout.height = 2;
            layout.bitCount = static_cast<WORD>(depth);
            if (depth <= 8) layout.colours = DistinctColours(std::size_t{1} << depth);
            layout.gap = 100;
            auto value = [&](int x, int y) { return PatternValue(x, y, depth); };
            const std::optional<DecodedBmp> d = DecodeBmp(WriteBmp(layout, PackRows(7, 2, depth, false, value)));
            ASSERT_TRUE(d.has_value());
            // The pattern is compared as it is, without ExpectedPlainValue, because pixels of 4, 8
            // and 24 bits have no bits outside the colour or index.
            ExpectPixelsAre(*d, 7, 2, value);
            // A core table is sized from the offset, but never beyond the depth's full table.
            if (depth <= 8) {
                // Core entries take 3 bytes. At 4 bits the room before the pixels is 16 * 3 + 100
                // = 148 bytes, enough for 49 entries, yet the table must stop at the 16 that the
                // depth can address.
                EXPECT_EQ(d->colors.size(), std::size_t{1} << depth);
            }
        }
    }
}

// Above 8 bits a table in the file is no more than a palette hint. The decoder has to step over it
// to reach the pixels, and the result must not mention it: no colours, and a count of 0 although
// the file states 300.
TEST(BmpDecoderPlain, ATableAbove8BitsIsSkippedAndNotReturned) {
    for (int depth : {16, 24, 32}) {
        SCOPED_TRACE(depth);
        BmpLayout layout;
        layout.width = 3;
        layout.height = 2;
        layout.bitCount = static_cast<WORD>(depth);
        layout.colours = DistinctColours(300);
        auto value = [&](int x, int y) { return PatternValue(x, y, depth); };
        const std::optional<DecodedBmp> d = DecodeBmp(WriteBmp(layout, PackRows(3, 2, depth, false, value)));
        ASSERT_TRUE(d.has_value());
        EXPECT_TRUE(d->colors.empty());
        EXPECT_EQ(d->header.biClrUsed, 0u);
        ExpectPixelsAre(*d, 3, 2, [&](int x, int y) { return ExpectedPlainValue(value(x, y), depth); });
    }
}

// One colour table and the length it must have after decoding. In clrUsed an empty optional and a
// 0 differ: the first makes the file state the number written, the second puts a literal 0 in the
// header, which stands for the full table.
struct TableCase {
    const char* name;
    Header header;
    int depth;
    std::size_t written;            // entries in the file
    std::optional<DWORD> clrUsed;   // as stated (none: the number written)
    std::size_t expected;           // entries the decoder keeps
};

// Three rules meet here. The stated count wins if it is between 1 and 2^depth, 0 means 2^depth,
// and a larger count is cut to 2^depth. A core header has no count, so its length comes from the
// room before the pixels: 252 entries of 3 bytes are 756 bytes, and 756 / 3 gives 252 back.
TEST(BmpDecoderTables, TheTableIsAsLongAsTheFileSaysUpToTheFullTable) {
    const TableCase cases[] = {
        {"short table by biClrUsed", Header::Info, 8, 3, std::nullopt, 3},
        {"one entry", Header::Info, 1, 1, std::nullopt, 1},
        {"zero count means full", Header::Info, 4, 16, 0u, 16},
        {"zero count means full at 8 bits", Header::V5, 8, 256, 0u, 256},
        {"count over 2^depth, all present", Header::Info, 8, 300, std::nullopt, 256},
        {"count over 2^depth at 1 bit", Header::V4, 1, 5, std::nullopt, 2},
        {"os2 2.x short table", Header::Os2, 8, 252, std::nullopt, 252},
        {"core table sized from the offset", Header::Core, 8, 252, std::nullopt, 252},
        {"core table of one", Header::Core, 4, 1, std::nullopt, 1},
        {"core table longer than the depth's", Header::Core, 1, 7, std::nullopt, 2},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        BmpLayout layout;
        layout.header = c.header;
        layout.width = 4;
        layout.height = 2;
        layout.bitCount = static_cast<WORD>(c.depth);
        layout.colours = DistinctColours(c.written);
        layout.clrUsed = c.clrUsed;
        // The remainder keeps the indices within the entries that survive. With 3 entries, pixel
        // (3, 1) becomes 4 % 3 = 1; with 1 entry all pixels are 0.
        auto value = [&](int x, int y) { return static_cast<DWORD>(x + y) % c.expected; };
        const std::optional<DecodedBmp> d = DecodeBmp(WriteBmp(layout, PackRows(4, 2, c.depth, false, value)));
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(Inconsistency(*d), "");
        ASSERT_EQ(d->colors.size(), c.expected);
        // The decoded header states the real length even where the file said 0, so a user of the
        // result need not know the rule that 0 means full.
        EXPECT_EQ(d->header.biClrUsed, c.expected);
        for (std::size_t i = 0; i < c.expected; ++i) {
            // A table that is cut keeps its first entries: of 300 written at 8 bits, entries 0 to
            // 255 must be unchanged and in place.
            EXPECT_EQ(d->colors[i].rgbRed, layout.colours[i].rgbRed) << i;
            EXPECT_EQ(d->colors[i].rgbBlue, layout.colours[i].rgbBlue) << i;
        }
        ExpectPixelsAre(*d, 4, 2, value);
    }
}

// Indices 2 and 255 point past a table of 2 entries. The decoder neither refuses such a file nor
// changes the indices, so code that looks colours up in the result must check them against
// colors.size() itself.
TEST(BmpDecoderTables, IndicesPastTheTableAreKeptAsTheyAre) {
    BmpLayout layout;
    layout.width = 4;
    layout.height = 1;
    layout.bitCount = 8;
    layout.colours = DistinctColours(2);
    // Four 8-bit pixels fill a row exactly, so no padding is needed, and with a height of 1 the
    // row order plays no part.
    const std::vector<BYTE> row = {0, 1, 2, 255};
    const std::optional<DecodedBmp> d = DecodeBmp(WriteBmp(layout, row));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->colors.size(), 2u);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(OutputValue(*d, x, 0), row[static_cast<std::size_t>(x)]) << x;
}

// ---- refusals ---------------------------------------------------------------------------------

// An 8-bit 4 x 2 file with a 4-entry table, the base most refusal cases change one thing in.
BmpLayout SmallIndexed() {
    BmpLayout layout;
    layout.width = 4;
    layout.height = 2;
    layout.bitCount = 8;
    // Four entries of 4 bytes put the pixels at 14 + 40 + 16 = 70, and two rows of 4 bytes end the
    // file at 78. Several refusal cases cut or patch at places counted from this layout, so a
    // change here moves them all.
    layout.colours = DistinctColours(4);
    return layout;
}

// Fills the picture with the value 1, which is a valid index in the 4-entry table and fits even
// 1-bit pixels. The width and height go to PackRows as they are, so negative or huge sizes must
// use WithoutRows.
std::vector<BYTE> WriteWithRows(const BmpLayout& layout) {
    const int depth = layout.bitCount;
    return WriteBmp(layout, PackRows(layout.width, layout.height, depth, layout.topDown, [](int, int) { return 1u; }));
}

// The layout comes by value, so the change touches a copy and the base stays as it was. The rows
// are packed after the change and fit the new width, height and depth, which leaves the changed
// field itself as the reason for a refusal.
std::vector<BYTE> Changed(BmpLayout layout, const std::function<void(BmpLayout&)>& change) {
    change(layout);
    return WriteWithRows(layout);
}

// A file with no rows at all, for sizes no test could hold.
std::vector<BYTE> WithoutRows(BmpLayout layout, const std::function<void(BmpLayout&)>& change) {
    change(layout);
    // An empty row list avoids packing a picture of, say, INT_MAX by INT_MAX in memory. Cases made
    // this way must therefore be refused for their size or for the lack of rows.
    return WriteBmp(layout, {});
}

// An 8-bit run-length file that only ends its bitmap: it needs no rows, so only the size can refuse it.
std::vector<BYTE> EmptyRunLengths(LONG width, LONG height) {
    BmpLayout layout = SmallIndexed();
    layout.compression = BI_RLE8;
    layout.width = width;
    layout.height = height;
    // Run-length files may leave pixels without codes, so two bytes are a complete body for any
    // size. A length check on the file therefore cannot refuse these pictures before the size
    // limit does.
    const std::vector<BYTE> endOfBitmap = {0, 1};
    return WriteBmp(layout, endOfBitmap);
}

// Overwrites four bytes at a position counted from the start of the file, in a copy. Nothing else
// is adjusted: a patched header size or pixel offset contradicts the rest of the file, which is
// what those cases need.
std::vector<BYTE> Patched(std::vector<BYTE> file, std::size_t at, DWORD value) {
    Put32(file, at, value);
    return file;
}

// Callers pass a length below the file's size. A larger one would not cut anything but append zero
// bytes, because resize also grows a vector.
std::vector<BYTE> Cut(std::vector<BYTE> file, std::size_t length) {
    file.resize(length);
    return file;
}

// A broken file with the name that identifies it. The name is also the key to the expected reason
// in EveryRefusalSaysWhy, so renaming a case means renaming its entry there.
struct RefusalCase {
    const char* name;
    std::vector<BYTE> file;
};

// Three tests go through this list: the reasons, the plain refusals, and the rows read on their
// own. A case added here must thus be refused by the whole decoder and by both row functions, and
// needs a reason in the map.
std::vector<RefusalCase> RefusalCases() {
    const std::vector<BYTE> good = WriteWithRows(SmallIndexed());
    // The file header takes 14 bytes, and the header after it starts with its own size. The pixel
    // offset is the last field of the file header, in bytes 10 to 13.
    constexpr std::size_t kHeaderSizeAt = 14;
    constexpr std::size_t kPixelOffsetAt = 10;
    // The first cuts stop at different stages of the reading: 13 bytes lack one byte of the file
    // header, 17 bytes hold 3 of the 4 bytes of the header size, and 30 bytes hold the size but
    // just 16 of the 40 bytes it promises. Later cases pass those stages and break one rule
    // further on.
    return {
        {"empty file", {}},
        {"only part of the file header", Cut(good, 13)},
        {"no room for the header size", Cut(good, 17)},
        {"header cut short", Cut(good, 30)},
        {"not BM", [&] { auto f = good; f[0] = 'B'; f[1] = 'A'; return f; }()},
        {"header size 0", Patched(good, kHeaderSizeAt, 0)},
        {"header size 11", Patched(good, kHeaderSizeAt, 11)},
        {"header size 15", Patched(good, kHeaderSizeAt, 15)},
        {"header size 65", Patched(good, kHeaderSizeAt, 65)},
        {"header size 66", Patched(good, kHeaderSizeAt, 66)},
        {"header size 128", Patched(good, kHeaderSizeAt, 128)},
        {"header size huge", Patched(good, kHeaderSizeAt, 0xFFFFFFF0)},
        {"header longer than the file", Cut(Changed(SmallIndexed(), [](BmpLayout& s) { s.header = Header::V5; }), 100)},
        {"planes 0", Changed(SmallIndexed(), [](BmpLayout& s) { s.planes = 0; })},
        {"planes 2", Changed(SmallIndexed(), [](BmpLayout& s) { s.planes = 2; })},
        {"core planes 3", Changed(SmallIndexed(), [](BmpLayout& s) { s.header = Header::Core; s.planes = 3; })},
        {"bit count 0", Changed(SmallIndexed(), [](BmpLayout& s) { s.bitCount = 0; s.colours.clear(); })},
        {"bit count 2", Changed(SmallIndexed(), [](BmpLayout& s) { s.bitCount = 2; })},
        {"bit count 3", Changed(SmallIndexed(), [](BmpLayout& s) { s.bitCount = 3; })},
        {"bit count 64", Changed(SmallIndexed(), [](BmpLayout& s) { s.bitCount = 64; s.colours.clear(); })},
        {"bit count 30000", Changed(SmallIndexed(), [](BmpLayout& s) { s.bitCount = 30000; s.colours.clear(); })},
        {"core at 16 bits", Changed(SmallIndexed(), [](BmpLayout& s) { s.header = Header::Core; s.bitCount = 16; s.colours.clear(); })},
        {"core at 32 bits", Changed(SmallIndexed(), [](BmpLayout& s) { s.header = Header::Core; s.bitCount = 32; s.colours.clear(); })},
        {"BI_JPEG", Changed(SmallIndexed(), [](BmpLayout& s) { s.header = Header::V5; s.compression = BI_JPEG; s.bitCount = 0; s.colours.clear(); })},
        {"BI_PNG", Changed(SmallIndexed(), [](BmpLayout& s) { s.header = Header::V5; s.compression = BI_PNG; s.bitCount = 0; s.colours.clear(); })},
        {"BI_JPEG at 24 bits", Changed(SmallIndexed(), [](BmpLayout& s) { s.compression = BI_JPEG; s.bitCount = 24; s.colours.clear(); })},
        {"compression 7", Changed(SmallIndexed(), [](BmpLayout& s) { s.compression = 7; })},
        {"compression all ones", Changed(SmallIndexed(), [](BmpLayout& s) { s.compression = 0xFFFFFFFF; })},
        {"RLE8 at 4 bits", Changed(SmallIndexed(), [](BmpLayout& s) { s.compression = BI_RLE8; s.bitCount = 4; })},
        {"RLE4 at 8 bits", Changed(SmallIndexed(), [](BmpLayout& s) { s.compression = BI_RLE4; })},
        {"RLE8 top-down", Changed(SmallIndexed(), [](BmpLayout& s) { s.compression = BI_RLE8; s.topDown = true; })},
        {"RLE4 top-down", Changed(SmallIndexed(), [](BmpLayout& s) { s.compression = BI_RLE4; s.bitCount = 4; s.topDown = true; })},
        {"bit fields at 8 bits", Changed(SmallIndexed(), [](BmpLayout& s) { s.compression = BI_BITFIELDS; s.masks = {0xE0, 0x1C, 0x03, 0}; })},
        {"bit fields at 24 bits", Changed(SmallIndexed(), [](BmpLayout& s) { s.compression = BI_BITFIELDS; s.bitCount = 24; s.colours.clear(); s.masks = {0xFF0000, 0xFF00, 0xFF, 0}; })},
        {"masks missing after the header", Cut(Changed(SmallIndexed(), [](BmpLayout& s) { s.compression = BI_BITFIELDS; s.bitCount = 32; s.colours.clear(); }), 14 + 40 + 8)},
        {"alpha mask missing after the header", Cut(Changed(SmallIndexed(), [](BmpLayout& s) { s.compression = BI_ALPHABITFIELDS; s.bitCount = 32; s.colours.clear(); }), 14 + 40 + 12)},
        {"os2 Huffman 1D", Changed(SmallIndexed(), [](BmpLayout& s) { s.header = Header::Os2; s.bitCount = 1; s.compression = 3; s.colours.resize(2); })},
        {"os2 compression 3 at 32 bits, not bit fields", Changed(SmallIndexed(), [](BmpLayout& s) { s.header = Header::Os2; s.bitCount = 32; s.compression = 3; s.colours.clear(); })},
        {"os2 RLE24", Changed(SmallIndexed(), [](BmpLayout& s) { s.header = Header::Os2; s.bitCount = 24; s.compression = 4; s.colours.clear(); })},
        {"os2 bit fields number 6", Changed(SmallIndexed(), [](BmpLayout& s) { s.header = Header::Os2; s.bitCount = 32; s.compression = 6; s.colours.clear(); })},
        {"width 0", Changed(SmallIndexed(), [](BmpLayout& s) { s.width = 0; })},
        {"width -1", WithoutRows(SmallIndexed(), [](BmpLayout& s) { s.width = -1; })},
        {"width most negative", WithoutRows(SmallIndexed(), [](BmpLayout& s) { s.width = INT_MIN; })},
        {"height 0", Changed(SmallIndexed(), [](BmpLayout& s) { s.height = 0; })},
        {"core width 0", Changed(SmallIndexed(), [](BmpLayout& s) { s.header = Header::Core; s.width = 0; })},
        {"core height 0", Changed(SmallIndexed(), [](BmpLayout& s) { s.header = Header::Core; s.height = 0; })},
        {"table does not fit the file", Cut(Changed(SmallIndexed(), [](BmpLayout& s) { s.clrUsed = 256; }), 14 + 40 + 16)},
        {"colour count 0x12341234", Changed(SmallIndexed(), [](BmpLayout& s) { s.clrUsed = 0x12341234; })},
        {"stated table runs into the pixels", Changed(SmallIndexed(), [](BmpLayout& s) { s.clrUsed = 5; })},
        {"count over 2^depth not in the file", Changed(SmallIndexed(), [](BmpLayout& s) { s.colours = DistinctColours(256); s.clrUsed = 300; })},
        {"zero count, short table", Changed(SmallIndexed(), [](BmpLayout& s) { s.clrUsed = 0; })},
        {"core with no room for a colour", Changed(SmallIndexed(), [](BmpLayout& s) { s.header = Header::Core; s.colours.clear(); s.gap = 2; })},
        {"pixel offset past the end", Patched(good, kPixelOffsetAt, static_cast<DWORD>(good.size() + 1))},
        {"pixel offset all ones", Patched(good, kPixelOffsetAt, 0xFFFFFFFF)},
        {"pixel offset inside the header", Patched(good, kPixelOffsetAt, 20)},
        {"pixel offset inside the masks", Changed(SmallIndexed(), [](BmpLayout& s) { s.compression = BI_BITFIELDS; s.bitCount = 32; s.colours.clear(); s.masks = {0xFF0000, 0xFF00, 0xFF, 0}; s.pixelOffset = 14 + 40 + 4; })},
        {"pixel offset inside the table", Changed(SmallIndexed(), [](BmpLayout& s) { s.pixelOffset = 14 + 40 + 8; })},
        {"last row one byte short", Cut(good, good.size() - 1)},
        {"a whole row missing", [] {
             BmpLayout layout = SmallIndexed();
             const std::vector<BYTE> twoRows = PackRows(4, 2, 8, false, [](int, int) { return 1u; });
             // The rows are packed before the height changes, so the header promises 3 rows of 4
             // bytes, 12 in all, and the file holds 8.
             layout.height = 3;
             return WriteBmp(layout, twoRows);
         }()},
        {"run lengths over the pixel limit", EmptyRunLengths(16384, 16385)},
        {"run lengths far over the limit", EmptyRunLengths(40000, 30000)},
        {"run lengths at the largest width and height", EmptyRunLengths(INT_MAX, INT_MAX)},
        {"stride times height overflows", WithoutRows(SmallIndexed(), [](BmpLayout& s) { s.width = INT_MAX; s.height = INT_MAX; s.bitCount = 32; s.colours.clear(); })},
        {"most negative height", WithoutRows(SmallIndexed(), [](BmpLayout& s) { s.width = 1; s.height = INT_MIN; })},
        {"rows claimed far beyond the file", WithoutRows(SmallIndexed(), [](BmpLayout& s) { s.width = 3000; s.height = 2000; s.bitCount = 24; s.colours.clear(); })},
        {"16-bit bit fields past 16 bits", Changed(SmallIndexed(), [](BmpLayout& s) { s.compression = BI_BITFIELDS; s.bitCount = 16; s.colours.clear(); s.masks = {0x1F0000, 0x3E0, 0x1F, 0}; })},
        {"non-contiguous mask", Changed(SmallIndexed(), [](BmpLayout& s) { s.compression = BI_BITFIELDS; s.bitCount = 32; s.colours.clear(); s.masks = {0xFF0F0000, 0xFF00, 0xFF, 0}; })},
        {"overlapping masks", Changed(SmallIndexed(), [](BmpLayout& s) { s.compression = BI_BITFIELDS; s.bitCount = 32; s.colours.clear(); s.masks = {0xFF0000, 0x1FF00, 0xFF, 0}; })},
        {"overlapping masks in a v4 header", Changed(SmallIndexed(), [](BmpLayout& s) { s.header = Header::V4; s.compression = BI_BITFIELDS; s.bitCount = 16; s.colours.clear(); s.masks = {0xF800, 0x07E0, 0x0030, 0}; })},
    };
}

// Each refusal says why, in the user's words, with a code a program can act on: every case above has its
// reason here, so a new case without one fails.
TEST(BmpDecoderRefusals, EveryRefusalSaysWhy) {
    using Code = PictureErrorCode;
    // The number is taken from the constant so that the messages follow a new limit. The sizes in
    // the run-length cases are written out, though, and 16384 x 16385 is one row over the limit of
    // 16384 * 16384 pixels.
    const std::string limit = std::to_string(kMaxPicturePixels);
    // The reasons also fix which check speaks first when a file breaks several rules. BI_JPEG with
    // a bit count of 0 must be refused for its compression, not its depth. A picture of 3000 x
    // 2000 is within the pixel limit, so without rows it is Damaged rather than TooLarge. The most
    // negative height must be reported as 2147483648, a value that does not fit a LONG, so its
    // sign has to be removed in a wider type.
    const std::map<std::string, PictureError> expected = {
        {"empty file", {Code::Damaged, "the file is empty"}},
        {"only part of the file header", {Code::Damaged, "the file is too short to be a BMP file"}},
        {"no room for the header size", {Code::Damaged, "the file is too short to be a BMP file"}},
        {"header cut short", {Code::Damaged, "the file ends inside its header"}},
        {"not BM", {Code::NotBmp, "not a BMP file"}},
        {"header size 0", {Code::Unsupported, "a header of 0 bytes is not one BMP files use"}},
        {"header size 11", {Code::Unsupported, "a header of 11 bytes is not one BMP files use"}},
        {"header size 15", {Code::Unsupported, "a header of 15 bytes is not one BMP files use"}},
        {"header size 65", {Code::Unsupported, "a header of 65 bytes is not one BMP files use"}},
        {"header size 66", {Code::Unsupported, "a header of 66 bytes is not one BMP files use"}},
        {"header size 128", {Code::Unsupported, "a header of 128 bytes is not one BMP files use"}},
        {"header size huge", {Code::Unsupported, "a header of 4294967280 bytes is not one BMP files use"}},
        {"header longer than the file", {Code::Damaged, "the file ends inside its header"}},
        {"planes 0", {Code::Damaged, "0 colour planes; BMP files have 1"}},
        {"planes 2", {Code::Damaged, "2 colour planes; BMP files have 1"}},
        {"core planes 3", {Code::Damaged, "3 colour planes; BMP files have 1"}},
        {"bit count 0", {Code::Unsupported, "0 bits per pixel with compression 0 is not a BMP layout"}},
        {"bit count 2", {Code::Unsupported, "2 bits per pixel with compression 0 is not a BMP layout"}},
        {"bit count 3", {Code::Unsupported, "3 bits per pixel with compression 0 is not a BMP layout"}},
        {"bit count 64", {Code::Unsupported, "64 bits per pixel with compression 0 is not a BMP layout"}},
        {"bit count 30000", {Code::Unsupported, "30000 bits per pixel with compression 0 is not a BMP layout"}},
        {"core at 16 bits", {Code::Unsupported, "16 bits per pixel with compression 0 is not a BMP layout"}},
        {"core at 32 bits", {Code::Unsupported, "32 bits per pixel with compression 0 is not a BMP layout"}},
        {"BI_JPEG", {Code::Unsupported, "compression 4 is not one BMP files use"}},
        {"BI_PNG", {Code::Unsupported, "compression 5 is not one BMP files use"}},
        {"BI_JPEG at 24 bits", {Code::Unsupported, "compression 4 is not one BMP files use"}},
        {"compression 7", {Code::Unsupported, "compression 7 is not one BMP files use"}},
        {"compression all ones", {Code::Unsupported, "compression 4294967295 is not one BMP files use"}},
        {"RLE8 at 4 bits", {Code::Unsupported, "4 bits per pixel with compression 1 is not a BMP layout"}},
        {"RLE4 at 8 bits", {Code::Unsupported, "8 bits per pixel with compression 2 is not a BMP layout"}},
        {"RLE8 top-down", {Code::Damaged, "run-length data cannot run top-down"}},
        {"RLE4 top-down", {Code::Damaged, "run-length data cannot run top-down"}},
        {"bit fields at 8 bits", {Code::Unsupported, "8 bits per pixel with compression 3 is not a BMP layout"}},
        {"bit fields at 24 bits", {Code::Unsupported, "24 bits per pixel with compression 3 is not a BMP layout"}},
        {"masks missing after the header", {Code::Damaged, "the file ends inside its colour masks"}},
        {"alpha mask missing after the header", {Code::Damaged, "the file ends inside its colour masks"}},
        {"os2 Huffman 1D", {Code::Unsupported, "compression 3 is not one BMP files use"}},
        {"os2 compression 3 at 32 bits, not bit fields", {Code::Unsupported, "compression 3 is not one BMP files use"}},
        {"os2 RLE24", {Code::Unsupported, "compression 4 is not one BMP files use"}},
        {"os2 bit fields number 6", {Code::Unsupported, "compression 6 is not one BMP files use"}},
        {"width 0", {Code::Damaged, "0 x 2 is not a picture size"}},
        {"width -1", {Code::Damaged, "-1 x 2 is not a picture size"}},
        {"width most negative", {Code::Damaged, "-2147483648 x 2 is not a picture size"}},
        {"height 0", {Code::Damaged, "4 x 0 is not a picture size"}},
        {"core width 0", {Code::Damaged, "0 x 2 is not a picture size"}},
        {"core height 0", {Code::Damaged, "4 x 0 is not a picture size"}},
        {"table does not fit the file", {Code::Damaged, "the colour table runs into the pixels"}},
        {"colour count 0x12341234", {Code::Damaged, "the colour table runs into the pixels"}},
        {"stated table runs into the pixels", {Code::Damaged, "the colour table runs into the pixels"}},
        {"count over 2^depth not in the file", {Code::Damaged, "the colour table runs into the pixels"}},
        {"zero count, short table", {Code::Damaged, "the colour table runs into the pixels"}},
        {"core with no room for a colour", {Code::Damaged, "the picture has no colour table"}},
        {"pixel offset past the end", {Code::Damaged, "its pixels would begin past the end of the file"}},
        {"pixel offset all ones", {Code::Damaged, "its pixels would begin past the end of the file"}},
        {"pixel offset inside the header", {Code::Damaged, "its pixels would begin inside its headers"}},
        {"pixel offset inside the masks", {Code::Damaged, "its pixels would begin inside its headers"}},
        {"pixel offset inside the table", {Code::Damaged, "the colour table runs into the pixels"}},
        {"last row one byte short", {Code::Damaged, "the file ends before its pixels"}},
        {"a whole row missing", {Code::Damaged, "the file ends before its pixels"}},
        {"run lengths over the pixel limit", {Code::TooLarge, "16384 x 16385 is larger than the program can hold (at most " + limit + " pixels)"}},
        {"run lengths far over the limit", {Code::TooLarge, "40000 x 30000 is larger than the program can hold (at most " + limit + " pixels)"}},
        {"run lengths at the largest width and height", {Code::TooLarge, "2147483647 x 2147483647 is larger than the program can hold (at most " + limit + " pixels)"}},
        {"stride times height overflows", {Code::TooLarge, "2147483647 x 2147483647 is larger than the program can hold (at most " + limit + " pixels)"}},
        {"most negative height", {Code::TooLarge, "1 x 2147483648 is larger than the program can hold (at most " + limit + " pixels)"}},
        {"rows claimed far beyond the file", {Code::Damaged, "the file ends before its pixels"}},
        {"16-bit bit fields past 16 bits", {Code::Damaged, "its colour masks overlap, have gaps or lie outside the pixel"}},
        {"non-contiguous mask", {Code::Damaged, "its colour masks overlap, have gaps or lie outside the pixel"}},
        {"overlapping masks", {Code::Damaged, "its colour masks overlap, have gaps or lie outside the pixel"}},
        {"overlapping masks in a v4 header", {Code::Damaged, "its colour masks overlap, have gaps or lie outside the pixel"}},
    };
    for (const RefusalCase& c : RefusalCases()) {
        SCOPED_TRACE(c.name);
        const auto want = expected.find(c.name);
        // Fatal, because the lines below dereference the iterator, and doing that with end() is
        // undefined.
        ASSERT_NE(want, expected.end()) << "no reason written down for this case";
        // A fresh object for each case keeps the reason of an earlier file from passing as the
        // reason of this one.
        PictureError error;
        EXPECT_FALSE(DecodeBmp(c.file, &error).has_value());
        EXPECT_EQ(error.code, want->second.code);
        // The text is compared word for word, so a new wording in the decoder has to be entered in
        // the map as well.
        EXPECT_EQ(error.reason, want->second.reason);
        // The headers alone give the same reason where they are enough to refuse the file.
        PictureError fromHead;
        // Here the whole file is passed as the head. Some files can be refused only once their
        // length is compared with the rows they need; where this call succeeds there is nothing to
        // compare, and the case is left at the check above.
        if (!BmpBytesNeeded(c.file, c.file.size(), &fromHead)) {
            EXPECT_EQ(fromHead.reason, error.reason);
        }
    }
}

TEST(BmpDecoderRefusals, DamagedAndUnsupportedFilesAreRefused) {
    // If the base were refused, the cases built from it could all pass for the wrong reason. This
    // line ties each refusal to the one thing that was changed.
    ASSERT_TRUE(DecodeBmp(WriteWithRows(SmallIndexed())).has_value()) << "the base file itself must decode";
    for (const RefusalCase& c : RefusalCases()) {
        SCOPED_TRACE(c.name);
        // Calls the decoder without an error object, so it also covers refusals where the caller
        // does not ask for the reason.
        EXPECT_FALSE(DecodeBmp(c.file).has_value());
    }
}

// Every prefix of an uncompressed file lacks rows, a table or headers, so each one must be refused.
TEST(BmpDecoderRefusals, EveryPrefixOfAnUncompressedFileIsRefused) {
    for (Header header : {Header::Info, Header::Core, Header::V5, Header::Os2}) {
        for (int depth : {1, 8, 24}) {
            SCOPED_TRACE(std::string(NameOf(header)) + " depth " + std::to_string(depth));
            BmpLayout layout;
            layout.header = header;
            layout.width = 5;
            layout.height = 3;
            layout.bitCount = static_cast<WORD>(depth);
            if (depth <= 8) layout.colours = DistinctColours(std::size_t{1} << depth);
            const std::vector<BYTE> file = WriteWithRows(layout);
            // The complete file must decode, or the refused prefixes would prove nothing.
            ASSERT_TRUE(DecodeBmp(file).has_value());
            // The loop stops one byte short of the whole file. At 24 bits a row is 15 bytes of
            // pixels and 1 of padding, so the longest prefix lacks a single padding byte, and even
            // that is refused: the last row counts with its padding.
            for (std::size_t length = 0; length < file.size(); ++length)
                EXPECT_FALSE(DecodeBmp(std::span(file).first(length)).has_value()) << "prefix of " << length << " bytes";
        }
    }
}

// The size limit is checked against what the picture needs, not against the file: a 1-bit picture of
// exactly kMaxPicturePixels pixels (32 MiB) is taken, one more row is not, though its rows are there.
// (At most 4 bytes a pixel, that many pixels never pass kMaxPixelBytes either.)
TEST(BmpDecoderRefusals, ThePixelLimitIsInclusive) {
    constexpr int kSide = 16384;
    // Ties the side used here to the limit: 16384 * 16384 = 268435456 pixels. If the limit
    // changes, the build stops here instead of the test quietly checking a size that is no longer
    // the boundary.
    static_assert(std::size_t{kSide} * kSide == kMaxPicturePixels);
    BmpLayout layout;
    layout.width = kSide;
    layout.bitCount = 1;
    layout.colours = DistinctColours(2);
    // At 1 bit a row takes 16384 / 8 = 2048 bytes, already a multiple of 4, so the accepted
    // picture needs 2048 * 16384 = 33554432 bytes.
    const std::size_t stride = StrideOf(kSide, 1);
    for (int height : {kSide, kSide + 1}) {
        SCOPED_TRACE(height);
        layout.height = height;
        // The buffer grows with the height, so both files are complete and the taller one can be
        // refused for its size alone. The fill value is not checked afterwards.
        std::vector<BYTE> rows(stride * static_cast<std::size_t>(height), 0x5A);
        const std::optional<DecodedBmp> d = DecodeBmp(WriteBmp(layout, rows));
        EXPECT_EQ(d.has_value(), height == kSide);
        if (d) {
            // The result must be as large as the rows in the file: the picture stays at 1 bit and
            // is not widened while decoding.
            EXPECT_EQ(d->bits.size(), stride * kSide);
        }
    }
}

// The base file is 78 bytes long and none of these sizes says so: they are zero, too small or far
// too large. The real length is known from the data passed in, so a wrong field must not make the
// file fail.
TEST(BmpDecoderRefusals, TheFileSizeFieldAndReservedWordsAreNotRead) {
    for (DWORD fileSize : {0u, 26u, 54u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
        SCOPED_TRACE(fileSize);
        std::vector<BYTE> file = Patched(WriteWithRows(SmallIndexed()), 2, fileSize);
        // One 32-bit write at byte 6 covers both 16-bit reserved words, at 6 and 8, and ends just
        // before the pixel offset at 10.
        Put32(file, 6, 0x00200010);  // a cursor hotspot in the reserved words
        const std::optional<DecodedBmp> d = DecodeBmp(file);
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(OutputValue(*d, 3, 1), 1u);
    }
}


// A layout of the given form, with a full colour table for the indexed depths.
BmpLayout LayoutOf(int width, int height, int depth, DWORD compression, const Masks& masks, bool topDown, DWORD gap) {
    // The header kind and the colour count are left at their defaults. The masks are passed on for
    // all compressions, and callers give empty ones where the pixels are not bit fields.
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.topDown = topDown;
    layout.bitCount = static_cast<WORD>(depth);
    layout.compression = compression;
    layout.masks = masks;
    layout.gap = gap;
    if (depth <= 8) layout.colours = DistinctColours(std::size_t{1} << depth);
    return layout;
}

// The file's own block: rows that keep their depth are decoded where they lie (no second picture-sized
// buffer), start on a 16-byte boundary whatever the pixel offset, and still come out as decoded.
TEST(BmpDecoderFileBlock, RowsThatKeepTheirDepthAreDecodedInTheFilesBlock) {
    // One file form and whether its decoded rows should lie inside the file's own block. Rows can
    // stay there when the output has the same depth as the file. Pixels of 5-6-5 do not fit the
    // 5-5-5 form of plain 16-bit output and are widened, and run lengths have to be expanded, so
    // both need a new buffer.
    struct Case {
        const char* what;
        int depth;
        DWORD compression;
        Masks masks;
        bool topDown;
        DWORD gap;  // moves the pixel offset off any boundary
        bool inPlace;
    } cases[] = {
        {"24 bits", 24, BI_RGB, {}, false, 0, true},
        {"24 bits top-down, odd offset", 24, BI_RGB, {}, true, 3, true},
        {"8 bits", 8, BI_RGB, {}, false, 1, true},
        {"1 bit top-down", 1, BI_RGB, {}, true, 2, true},
        {"16 bits", 16, BI_RGB, {}, true, 0, true},
        {"32 bits", 32, BI_RGB, {}, false, 5, true},
        {"32-bit fields", 32, BI_BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, true, 0, true},
        {"16-bit fields 5-6-5 widen", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F, 0}, false, 0, false},
        {"run lengths", 8, BI_RLE8, {}, false, 0, false},
    };
    constexpr int kWidth = 7, kHeight = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BmpLayout layout = LayoutOf(kWidth, kHeight, c.depth, c.compression, c.masks, c.topDown, c.gap);
        // The run-length body is 4 bytes: a run of 7 pixels with index 3, then the end of the
        // bitmap. The other four rows have no codes at all.
        const std::vector<BYTE> rows =
            c.compression == BI_RLE8 ? std::vector<BYTE>{kWidth, 3, 0, 1}
                                     : PackRows(kWidth, kHeight, c.depth, c.topDown, [&](int x, int y) { return PatternValue(x, y, c.depth); });
        const std::vector<BYTE> file = WriteBmp(layout, rows);
        // Decoding from the vector gives the reference. The vector stays untouched and serves as
        // the source for the block below.
        const std::optional<DecodedBmp> copied = DecodeBmp(file);
        ASSERT_TRUE(copied.has_value());

        // The first 14 bytes hold the pixel offset, so the place of the rows is known before the
        // rest of the file is there. With a gap of 3 the 24-bit rows begin at 14 + 40 + 3 = 57, so
        // the block itself must start 7 bytes past a 16-byte boundary for the rows to fall on one.
        HeapBlock block = AllocateFileBlock(std::span(file).first(14), file.size());
        ASSERT_EQ(block.size(), file.size());
        std::copy(file.begin(), file.end(), block.get());
        // Must be saved before the move: afterwards the block is empty and can no longer tell
        // where its memory was.
        const BYTE* blockStart = block.get();
        const std::optional<DecodedBmp> d = DecodeBmp(std::move(block));
        ASSERT_TRUE(d.has_value());
        EXPECT_EQ(Inconsistency(*d), "");
        // Both ways of decoding must give the same bytes, which catches rows that overwrite each
        // other while they are rearranged in place.
        EXPECT_EQ(RowBytes(*d), RowBytes(*copied));
        const bool inFileBlock = d->bits.get() >= blockStart && d->bits.get() < blockStart + file.size();
        EXPECT_EQ(inFileBlock, c.inPlace);
        if (c.inPlace) {
            // WriteBmp puts the rows last, so they start at the file size less their length. This
            // holds for top-down files too: their rows are turned over within the same memory and
            // not moved elsewhere.
            EXPECT_EQ(d->bits.get(), blockStart + (file.size() - rows.size()));
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d->bits.get()) % 16, 0u) << "rows not aligned";
        }
    }
}

// Picture-sized blocks come straight from the system's pages on large-page boundaries; every size,
// either side of the threshold, is zero where asked for and writable to its last byte.
TEST(BmpDecoderFileBlock, LargeBlocksAreZeroAndOnLargePageBoundaries) {
    // The sizes are one byte under the threshold, exactly on it, and one that is not a whole
    // number of large pages, so that the odd end of a block is covered too.
    for (std::size_t size : {platform::kPageMemoryThreshold - 1, platform::kPageMemoryThreshold,
                             3 * platform::kLargePage + 5}) {
        SCOPED_TRACE(size);
        HeapBlock zeroed = HeapBlock::Allocate(size);
        ASSERT_TRUE(zeroed);
        // The size must be what was asked for, not the rounded size of the pages behind it,
        // because callers use it as the length of their data.
        ASSERT_EQ(zeroed.size(), size);
        EXPECT_TRUE(std::all_of(zeroed.get(), zeroed.get() + size, [](BYTE b) { return b == 0; }));
        // Below the threshold no large-page boundary is promised, so the address is not checked
        // there.
        if (size >= platform::kPageMemoryThreshold) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(zeroed.get()) % platform::kLargePage, 0u);
        }
        // Nothing may be assumed about the first contents of this block, so the test writes it all
        // before it reads. Filling it to the last byte shows that the whole size is usable.
        HeapBlock uncleared = HeapBlock::AllocateUncleared(size);
        ASSERT_TRUE(uncleared);
        std::fill_n(uncleared.get(), size, BYTE{0x5A});
        EXPECT_EQ(uncleared.get()[size - 1], 0x5A);
    }
}

TEST(BmpDecoderFileBlock, APartOfABlockStaysInsideIt) {
    // The block has 10 bytes. 3 + 7 reaches its end exactly and 10 + 0 is an empty part at the
    // end, both allowed; 4 + 7 = 11 is one too many. SIZE_MAX + 2 wraps round to 1, so a check
    // that added the two would let it through: the size has to be compared with what is left after
    // the offset.
    struct Case {
        std::size_t offset, size;
        bool given;
    } cases[] = {{0, 10, true}, {3, 7, true}, {10, 0, true}, {11, 0, false}, {4, 7, false}, {0, 11, false},
                 {SIZE_MAX, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.size));
        HeapBlock whole = HeapBlock::Allocate(10);
        // Taken before the move, as whole gives its memory away in the next step.
        BYTE* start = whole.get();
        const HeapBlock part = HeapBlock::Part(std::move(whole), c.offset, c.size);
        // An allowed part counts as true even with a size of 0, so the truth value tells whether
        // the part was given and not whether it has bytes.
        EXPECT_EQ(static_cast<bool>(part), c.given);
        if (c.given) {
            // The part points into the same memory and is not a copy, so it has to keep the whole
            // block alive after whole is gone.
            EXPECT_EQ(part.get(), start + c.offset);
            EXPECT_EQ(part.size(), c.size);
        } else {
            EXPECT_EQ(part.size(), 0u);
        }
    }
    // A block moved from is empty, so nothing can reach memory it no longer owns.
    HeapBlock first = HeapBlock::Allocate(4);
    // The move hands the memory over and must reset both the pointer and the size of the source. A
    // size left at 4 would describe memory that belongs to second.
    HeapBlock second = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(second.size(), 4u);
}


// Reading rows of a file on their own: the head of the file (all before the pixels) and a reader.
std::optional<DecodedBmp> DecodeRowsOf(const std::vector<BYTE>& file, std::uint64_t top, std::uint64_t count) {
    // The offset is put together from its lowest byte up. The top byte is widened before the shift
    // because 0x80 << 24 does not fit an int. Files under 14 bytes have no offset and get an empty
    // head.
    const std::size_t pixelOffset = file.size() >= 14 ? (file[10] | (file[11] << 8) | (file[12] << 16) | (std::size_t{file[13]} << 24)) : 0;
    // Some refusal cases state an offset past the end of the file, and first() must not be asked
    // for more bytes than there are.
    const std::span<const BYTE> head = std::span(file).first(std::min(file.size(), pixelOffset));
    auto read = [&file](std::uint64_t offset, std::size_t size, BYTE* into) {
        // The offset is checked first so that the subtraction cannot wrap. Comparing with the rest
        // of the file avoids the sum offset + size, which could overflow for large offsets.
        if (offset > file.size() || size > file.size() - offset) return false;
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), size, into);
        return true;
    };
    // The real file size goes along because the head ends before the pixels and cannot show
    // whether all the rows are there. Pixel bytes come through the reader alone.
    return DecodeBmpRows(head, file.size(), read, top, count);
}

// A band read alone is exactly those rows of the whole picture, as a picture of its own.
TEST(BmpDecoderRows, ABandReadAloneIsThoseRowsOfTheWholePicture) {
    struct Layout {
        const char* what;
        int depth;
        DWORD compression;
        Masks masks;
        bool topDown;
    } layouts[] = {
        {"24 bits", 24, BI_RGB, {}, false},
        {"24 bits top-down", 24, BI_RGB, {}, true},
        {"32 bits", 32, BI_RGB, {}, false},
        {"16 bits top-down", 16, BI_RGB, {}, true},
        {"32-bit fields", 32, BI_BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, false},
        {"8 bits", 8, BI_RGB, {}, true},
        {"4 bits", 4, BI_RGB, {}, false},
        {"1 bit", 1, BI_RGB, {}, false},
        {"16-bit fields 5-6-5, widened", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F, 0}, false},
        {"16-bit fields 5-6-5 top-down, widened", 16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F, 0}, true},
    };
    // A width of 13 leaves padding or a part-filled byte in the rows: 39 bytes padded to 40 at 24
    // bits, 13 bits padded to 4 bytes at 1 bit. A band with a wrong stride or start would
    // therefore not match.
    constexpr int kWidth = 13, kHeight = 9;
    // The bands take the whole picture, the top row, the bottom row, a middle part, and the parts
    // that reach the bottom and the top. Rows count from the top of the picture in both row orders
    // of the file.
    struct Band {
        std::uint64_t top, count;
    } bands[] = {{0, 9}, {0, 1}, {8, 1}, {2, 5}, {4, 5}, {0, 4}};
    for (const Layout& l : layouts) {
        const BmpLayout layout = LayoutOf(kWidth, kHeight, l.depth, l.compression, l.masks, l.topDown, 3);
        const std::vector<BYTE> file =
            WriteBmp(layout, PackRows(kWidth, kHeight, l.depth, l.topDown, [&](int x, int y) { return PatternValue(x, y, l.depth); }));
        // The whole decode is the reference rather than the pattern, since widened and masked
        // pixels do not come out as they were written.
        const std::optional<DecodedBmp> whole = DecodeBmp(file);
        ASSERT_TRUE(whole.has_value()) << l.what;
        for (const Band& b : bands) {
            SCOPED_TRACE(std::string(l.what) + ", rows " + std::to_string(b.top) + " + " + std::to_string(b.count));
            const std::optional<DecodedBmp> band = DecodeRowsOf(file, b.top, b.count);
            ASSERT_TRUE(band.has_value());
            EXPECT_EQ(Inconsistency(*band), "");
            EXPECT_EQ(band->header.biHeight, static_cast<LONG>(b.count));
            EXPECT_EQ(band->header.biWidth, kWidth);
            EXPECT_EQ(band->header.biBitCount, whole->header.biBitCount);
            EXPECT_EQ(band->header.biXPelsPerMeter, whole->header.biXPelsPerMeter);
            // A band carries the complete colour table, because it must be usable without the rest
            // of the picture.
            EXPECT_EQ(band->colors.size(), whole->colors.size());
            for (int y = 0; y < static_cast<int>(b.count); ++y)
                for (int x = 0; x < kWidth; ++x)
                    ASSERT_EQ(OutputValue(*band, x, y), OutputValue(*whole, x, static_cast<int>(b.top) + y)) << x << "," << y;
        }
    }
}

TEST(BmpDecoderRows, OnlyRowsInsideThePicture) {
    const std::vector<BYTE> good = WriteWithRows(SmallIndexed());  // 4 x 2 at 8 bits
    // Both rows together must be accepted, which shows that the refusals below come from the row
    // range and not from the file.
    ASSERT_TRUE(DecodeRowsOf(good, 0, 2).has_value());
    EXPECT_FALSE(DecodeRowsOf(good, 0, 0).has_value()) << "no rows";
    EXPECT_FALSE(DecodeRowsOf(good, 1, 2).has_value()) << "past the bottom";
    EXPECT_FALSE(DecodeRowsOf(good, 2, 1).has_value()) << "below the picture";
    // UINT64_MAX + 2 wraps round to 1, which looks like a range inside a picture of 2 rows. The
    // count has to be compared with the rows left below top, not added to it.
    EXPECT_FALSE(DecodeRowsOf(good, UINT64_MAX, 2).has_value()) << "top overflows";
    // A reader that fails gives nothing.
    auto failing = [](std::uint64_t, std::size_t, BYTE*) { return false; };
    // The head is complete: 14 bytes, a 40-byte header and 4 entries of 4 bytes. The headers pass,
    // so the empty result has to come from the failed read.
    EXPECT_FALSE(DecodeBmpRows(std::span(good).first(14 + 40 + 4 * 4), good.size(), failing, 0, 1).has_value());
}

// Run-length codes decoded band by band, whatever the bands, give the rows of one pass: runs and
// absolute runs, deltas that jump over several rows (and bands), pixels dropped past the row end, and an
// end of bitmap that leaves the rows above it zero.
TEST(BmpDecoderRows, RunLengthBandsAreTheRowsOfOnePass) {
    // Counted from the bottom, row 0 is three pixels of 5, then 1, 2, 3 from an absolute run with
    // a padding byte. Row 1 has two pixels, and a delta of 1 right and 3 up leads to x = 3 in row
    // 4, where 4 of the 9 pixels fit. Row 5 keeps 7 of 12. After one pixel in row 6 a delta goes
    // up 2 rows to row 8, and the codes end in row 9, so row 10 stays zero.
    const std::vector<BYTE> rle8 = {3, 5, 0, 3, 1, 2, 3, 0, 0, 0, 2, 2, 0, 2, 1, 3, 9, 7, 0, 0,
                                    12, 4, 0, 0, 1, 1, 0, 2, 0, 2, 2, 6, 0, 0, 5, 8, 0, 1};
    // A 4-bit run alternates the two halves of its byte: 3 pixels of 0x5A are 5, A, 5. The
    // absolute run packs 1, 2, 3 into two bytes and needs no padding byte. Of the 20 pixels in row
    // 5 from the bottom, 7 fit, and the codes end in row 8, so rows 9 and 10 stay zero.
    const std::vector<BYTE> rle4 = {3, 0x5A, 0, 3, 0x12, 0x30, 0, 0, 0, 2, 3, 3, 4, 0x77, 0, 0, 20, 0xAB, 0, 0,
                                    0, 2, 1, 2, 2, 0x66, 0, 1};
    constexpr int kWidth = 7, kHeight = 11;
    for (const auto& [depth, codes] : {std::pair{8, rle8}, std::pair{4, rle4}}) {
        SCOPED_TRACE(depth);
        BmpLayout layout;
        layout.width = kWidth;
        layout.height = kHeight;
        layout.bitCount = static_cast<WORD>(depth);
        layout.compression = depth == 8 ? BI_RLE8 : BI_RLE4;
        // Sixteen entries cover the indices in both streams, which reach 8 in the 8-bit codes and
        // 0xB in the 4-bit ones.
        layout.colours = DistinctColours(16);
        const std::vector<BYTE> file = WriteBmp(layout, codes);
        const std::optional<DecodedBmp> whole = DecodeBmp(file);
        ASSERT_TRUE(whole.has_value());
        // Goes through all 66 ranges of neighbouring rows in a picture of 11. Each range is
        // decoded from the start of the codes, so a band may begin or end inside a delta that
        // jumps several rows.
        for (std::uint64_t top = 0; top < kHeight; ++top)
            for (std::uint64_t count = 1; top + count <= kHeight; ++count) {
                SCOPED_TRACE("rows " + std::to_string(top) + " + " + std::to_string(count));
                const std::optional<DecodedBmp> band = DecodeRowsOf(file, top, count);
                ASSERT_TRUE(band.has_value());
                EXPECT_EQ(Inconsistency(*band), "");
                for (int y = 0; y < static_cast<int>(count); ++y)
                    for (int x = 0; x < kWidth; ++x)
                        ASSERT_EQ(OutputValue(*band, x, y), OutputValue(*whole, x, static_cast<int>(top) + y)) << x << "," << y;
            }
        // And bands taken one after another from the bottom, of every height.
        for (std::uint64_t bandRows = 1; bandRows <= kHeight; ++bandRows) {
            // Two bytes are enough here: the headers and a table of 16 colours keep the pixel
            // offset far below 65536.
            const std::size_t pixelOffset = file[10] | (file[11] << 8);
            auto read = [&file](std::uint64_t offset, std::size_t size, BYTE* into) {
                if (offset > file.size() || size > file.size() - offset) return false;
                std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), size, into);
                return true;
            };
            // One decoder now serves all the bands, unlike DecodeRowsOf above, and has to carry
            // its place in the codes from band to band. The file and the reader are declared
            // outside its scope and outlive it.
            std::optional<BmpBandDecoder> decoder = BmpBandDecoder::Open(std::span(file).first(pixelOffset), file.size(), read);
            ASSERT_TRUE(decoder.has_value());
            int bottom = 0;  // rows done, counted from the bottom
            while (decoder->RowsLeft() > 0) {
                // The last band may be shorter: with 4 rows at a time, 11 rows come as 4, 4 and 3.
                const std::uint64_t rows = std::min(bandRows, decoder->RowsLeft());
                // Bands come from the bottom of the picture upwards, the order in which run-length
                // codes are stored, so the codes can be read forwards once. A delta may start in
                // one band and land in a later one.
                const std::optional<DecodedBmp> band = decoder->NextBand(rows);
                ASSERT_TRUE(band.has_value());
                for (int y = 0; y < static_cast<int>(rows); ++y)  // y from the band's top
                    for (int x = 0; x < kWidth; ++x)
                        ASSERT_EQ(OutputValue(*band, x, y), OutputValue(*whole, x, kHeight - bottom - static_cast<int>(rows) + y))
                            << "bands of " << bandRows << ", " << x << "," << y;
                bottom += static_cast<int>(rows);
            }
            // After the last row a further request must give an empty result rather than a picture
            // of zero rows or old pixels.
            EXPECT_FALSE(decoder->NextBand(1).has_value()) << "no rows are left";
        }
    }
}

// Run-length codes are read as the rows need them, after the headers are checked: a reader that fails
// then fails the band, with the reason, wherever it lies.
TEST(BmpDecoderRows, RunLengthRowsFailWhenTheirCodesCannotBeRead) {
    BmpLayout layout;
    layout.width = 4;
    layout.height = 3;
    layout.bitCount = 8;
    layout.compression = BI_RLE8;
    layout.colours = DistinctColours(4);
    // Three full rows of 4 pixels, from the bottom up, with the indices 1, 2 and 3. Each row has
    // its own codes, so a band at any height needs some of them.
    const std::vector<BYTE> codes = {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 1};
    const std::vector<BYTE> file = WriteBmp(layout, codes);
    const std::size_t pixelOffset = file[10] | (file[11] << 8);
    auto failing = [](std::uint64_t, std::size_t, BYTE*) { return false; };
    for (const std::uint64_t top : {0, 1, 2}) {
        SCOPED_TRACE(top);
        // The same band decodes with a working reader, so the failure below is due to the reader
        // alone.
        ASSERT_TRUE(DecodeRowsOf(file, top, 1).has_value());
        PictureError error;
        // The head is complete and passes its checks, so the first thing that can go wrong is the
        // reading of the codes. That holds for the bottom row, whose codes come first, as well as
        // for the top row, whose codes come last.
        EXPECT_FALSE(DecodeBmpRows(std::span(file).first(pixelOffset), file.size(), failing, top, 1, &error).has_value());
        // A failed read has a code of its own. It must not be reported as Damaged, since nothing
        // is known to be wrong with the file's contents.
        EXPECT_EQ(error.code, PictureErrorCode::ReadFailed);
    }
}

// Whatever the whole decoder refuses, rows read alone refuse too: the job then loads the file whole,
// which reports it.
TEST(BmpDecoderRows, EveryRefusedFileIsRefusedForRowsToo) {
    for (const RefusalCase& c : RefusalCases()) {
        SCOPED_TRACE(c.name);
        // One row is asked for, yet faults elsewhere in the file must count too: the whole file is
        // judged before any band is given out.
        EXPECT_FALSE(DecodeRowsOf(c.file, 0, 1).has_value());
        // At most 65536 bytes serve as the head, and fewer where the file is shorter. The type of
        // min is spelled out because the two arguments have different types.
        const std::size_t headSize = std::min<std::size_t>(c.file.size(), 1 << 16);
        // This call gets no reader, so it must find the fault from the head and the file size
        // alone, without looking at a pixel that lies beyond the head.
        EXPECT_FALSE(DescribeBmpRows(std::span(c.file).first(headSize), c.file.size()).has_value());
    }
}

}  // namespace
