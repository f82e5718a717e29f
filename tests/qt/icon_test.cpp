// Decoding icon and cursor files, the program's own icon and cursor, the standard pointers, and
// drawing an icon with its mask.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/framework/cwinapp.h"
#include "platform/gdi/icon.h"

namespace {

// Stores the low byte first and drops bits above the sixteenth. The vector is not grown, so at + 1
// must already lie inside it.
void Put16(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) {
    bytes[at] = static_cast<unsigned char>(value);
    bytes[at + 1] = static_cast<unsigned char>(value >> 8);
}

// Writes the low half first: 0x12345678 becomes the bytes 78 56 34 12.
void Put32(std::vector<unsigned char>& bytes, std::size_t at, std::uint32_t value) {
    Put16(bytes, at, value & 0xFFFF);
    Put16(bytes, at + 2, value >> 16);
}

// A one-image file of `side` x `side` pixels at `bitCount` bits: every pixel has colour index
// (x + y) % colours; the mask is set (the screen shows through) on the left half of the top row.
struct IconFile {
    int type = 1;  // 1 icon, 2 cursor
    // Also written to a single byte of the directory, so it must fit there.
    int side = 4;
    // Pixels are packed whole into bytes, which Bytes() does with 8 / bitCount; the tests use 1, 4
    // and 8.
    int bitCount = 4;
    // The hot spot is written for type 2 alone; an icon has other values in the same place.
    int hotspotX = 0;
    int hotspotY = 0;
    // Must not be empty, since its size is a divisor, and must not exceed the colour table, or an
    // index would spill into the neighbouring pixel.
    std::vector<std::uint32_t> colours = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};  // 0x00RRGGBB

    // Lays the file out in order: a 6-byte directory header, one 16-byte entry, the 40-byte bitmap
    // header, the colour table, the colour rows and the mask rows. The default 4 x 4 file at 4
    // bits needs 40 + 64 + (4 + 4) * 4 = 136 bytes of image, 158 in total.
    std::vector<unsigned char> Bytes() const {
        const std::size_t tableEntries = std::size_t{1} << bitCount;
        // Rows are padded to a multiple of 4 bytes. Sixteen pixels at 4 bits are 64 bits, so 8
        // bytes; four such pixels are 16 bits and still take 4 bytes.
        const std::size_t colourStride = (static_cast<std::size_t>(side) * bitCount + 31) / 32 * 4;
        const std::size_t maskStride = (static_cast<std::size_t>(side) + 31) / 32 * 4;
        const std::size_t imageSize = 40 + 4 * tableEntries + (colourStride + maskStride) * side;
        // The zero fill matters twice: fields not written below, such as the compression, read as
        // 0, and the pixel loops can add their bits with |=.
        std::vector<unsigned char> bytes(6 + 16 + imageSize, 0);
        Put16(bytes, 2, static_cast<std::uint32_t>(type));
        Put16(bytes, 4, 1);
        bytes[6] = static_cast<unsigned char>(side);
        bytes[7] = static_cast<unsigned char>(side);
        // Cursors and icons use these two words differently: the hot spot for a cursor, the planes
        // and bit count for an icon.
        Put16(bytes, 10, type == 2 ? static_cast<std::uint32_t>(hotspotX) : 1);
        Put16(bytes, 12, type == 2 ? static_cast<std::uint32_t>(hotspotY) : static_cast<std::uint32_t>(bitCount));
        Put32(bytes, 14, static_cast<std::uint32_t>(imageSize));
        // The image begins right after the header and its single entry, 6 + 16 = 22.
        Put32(bytes, 18, 22);
        const std::size_t image = 22;
        Put32(bytes, image, 40);
        Put32(bytes, image + 4, static_cast<std::uint32_t>(side));
        // The height in the bitmap header counts the colour rows and the mask rows together, so a
        // picture 4 high says 8.
        Put32(bytes, image + 8, static_cast<std::uint32_t>(2 * side));
        Put16(bytes, image + 12, 1);
        Put16(bytes, image + 14, static_cast<std::uint32_t>(bitCount));
        const std::size_t table = image + 40;
        // Colours beyond the table are left out, and unused entries stay black. The fourth byte of
        // each entry stays 0.
        for (std::size_t i = 0; i < colours.size() && i < tableEntries; ++i) {
            bytes[table + 4 * i] = static_cast<unsigned char>(colours[i]);            // blue
            bytes[table + 4 * i + 1] = static_cast<unsigned char>(colours[i] >> 8);   // green
            bytes[table + 4 * i + 2] = static_cast<unsigned char>(colours[i] >> 16);  // red
        }
        const std::size_t colourBits = table + 4 * tableEntries;
        const std::size_t maskBits = colourBits + colourStride * side;
        for (int y = 0; y < side; ++y) {
            // The top row of the picture is stored last: for side 4, y = 0 goes to row 3.
            const std::size_t row = static_cast<std::size_t>(side - 1 - y);  // bottom-up
            for (int x = 0; x < side; ++x) {
                const unsigned index = static_cast<unsigned>(x + y) % static_cast<unsigned>(colours.size());
                const int perByte = 8 / bitCount;
                // The leftmost pixel takes the highest bits. At 4 bits x = 0 is shifted by 4 and x
                // = 1 by 0; at 1 bit x = 0 is shifted by 7.
                const int shift = 8 - bitCount * (x % perByte + 1);
                bytes[colourBits + row * colourStride + x / perByte] |= static_cast<unsigned char>(index << shift);
                // The mask has one bit per pixel at any colour depth, again with the leftmost
                // pixel in the highest bit.
                if (y == 0 && x < side / 2) bytes[maskBits + row * maskStride + x / 8] |= static_cast<unsigned char>(0x80 >> (x % 8));
            }
        }
        return bytes;
    }
};

// Runs the same pattern through each depth. The colour depends on x + y and the mask on the top
// row, so flipped rows would be caught.
TEST(IconDecoder, ReadsColoursAndMaskAtEachDepthTopRowFirst) {
    for (int bitCount : {1, 4, 8}) {
        IconFile file;
        file.bitCount = bitCount;
        file.side = 16;
        // One bit can hold index 0 or 1, so the default four colours would not fit.
        if (bitCount == 1) file.colours = {0x000000, 0xFFFFFF};
        std::string error;
        const auto icon = DecodeIconFile(file.Bytes(), &error);
        ASSERT_TRUE(icon) << bitCount << ": " << error;
        EXPECT_EQ(icon->width, 16);
        EXPECT_EQ(icon->height, 16);
        EXPECT_FALSE(icon->isCursor);
        // Half of the 16-pixel width; the hot spot fields of the test file were not written for an
        // icon.
        EXPECT_EQ(icon->hotspotX, 8) << "an icon's hot spot is its centre";
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const std::size_t at = static_cast<std::size_t>(y) * 16 + static_cast<std::size_t>(x);
                ASSERT_EQ(icon->colours[at], file.colours[static_cast<std::size_t>(x + y) % file.colours.size()])
                    << bitCount << " bits at " << x << "," << y;
                // The decoded mask has one element per pixel, 1 where the screen shows through and
                // 0 where the icon covers it.
                ASSERT_EQ(icon->mask[at], (y == 0 && x < 8) ? 1 : 0) << bitCount << " bits at " << x << "," << y;
            }
    }
}

// In the default file the top row has indices 0, 1, 2, 3 and its first two pixels are masked, so
// the first three pixels meet each combination once: masked black, masked red and unmasked green.
TEST(IconDecoder, ShowsPixelsWithAlpha) {
    IconFile file;
    const auto icon = DecodeIconFile(file.Bytes());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->Argb(0, 0), 0u) << "masked black: transparent";
    EXPECT_EQ(icon->Argb(1, 0), 0xFF000000u) << "masked colour: inverts the screen, shown black";
    EXPECT_EQ(icon->Argb(2, 0), 0xFF00FF00u) << "unmasked: opaque colour";
    // The picture is 4 wide, so x = 4 is just past the edge and gives a transparent pixel instead
    // of a read beyond the row.
    EXPECT_EQ(icon->Argb(4, 0), 0u) << "outside";
}

TEST(IconDecoder, TakesACursorsHotSpotFromItsDirectory) {
    IconFile file;
    file.type = 2;
    file.hotspotX = 1;
    file.hotspotY = 3;
    const auto cursor = DecodeIconFile(file.Bytes());
    ASSERT_TRUE(cursor);
    EXPECT_TRUE(cursor->isCursor);
    EXPECT_EQ(cursor->hotspotX, 1);
    EXPECT_EQ(cursor->hotspotY, 3);
    file.hotspotX = 200;  // outside the picture: kept on its edge
    // The file is still accepted; x = 200 is pulled back to the last column, 4 - 1 = 3.
    const auto clamped = DecodeIconFile(file.Bytes());
    ASSERT_TRUE(clamped);
    EXPECT_EQ(clamped->hotspotX, 3);
}

// A name for the failure message and an edit that damages an otherwise valid file, so a refusal
// can be traced to that one edit.
struct BadFile {
    const char* why;
    std::function<void(std::vector<unsigned char>&)> spoil;
};

// The offsets count from the start of the file, with the bitmap header at 22: width at 26, doubled
// height at 30, bits at 36, compression at 38 and colour count at 54. Forty directory entries
// would need 6 + 40 * 16 = 646 bytes, far more than the file has, and 17 colours exceed the 16
// that 4 bits allow. The case with pixels cut short also corrects the size in the directory, so
// the refusal must come from the pixel data being too small.
TEST(IconDecoder, RefusesFilesThatDoNotHoldWhatTheySay) {
    const BadFile cases[] = {
        {"empty", [](auto& b) { b.clear(); }},
        {"short directory", [](auto& b) { b.resize(4); }},
        {"not an icon", [](auto& b) { Put16(b, 2, 3); }},
        {"reserved word set", [](auto& b) { Put16(b, 0, 1); }},
        {"no images", [](auto& b) { Put16(b, 4, 0); }},
        {"more entries than bytes", [](auto& b) { Put16(b, 4, 40); }},
        {"image past the end", [](auto& b) { Put32(b, 18, static_cast<std::uint32_t>(b.size())); }},
        {"image size past the end", [](auto& b) { Put32(b, 14, 0xFFFFFFF0u); }},
        {"pixels cut short", [](auto& b) { b.resize(b.size() - 1); Put32(b, 14, static_cast<std::uint32_t>(b.size() - 22)); }},
        {"header size past the image", [](auto& b) { Put32(b, 22, 0x7FFFFFFF); }},
        {"width zero", [](auto& b) { Put32(b, 26, 0); }},
        {"width too large", [](auto& b) { Put32(b, 26, 100000); }},
        {"odd doubled height", [](auto& b) { Put32(b, 30, 7); }},
        {"negative height", [](auto& b) { Put32(b, 30, static_cast<std::uint32_t>(-8)); }},
        {"24 bits", [](auto& b) { Put16(b, 36, 24); }},
        {"compressed", [](auto& b) { Put32(b, 38, 1); }},
        {"colour table too large", [](auto& b) { Put32(b, 54, 17); }},
        {"PNG image", [](auto& b) { b[22] = 0x89; b[23] = 'P'; b[24] = 'N'; b[25] = 'G'; }},
    };
    for (const BadFile& c : cases) {
        // Each case starts from a new valid file, so the damage does not add up.
        std::vector<unsigned char> bytes = IconFile{}.Bytes();
        c.spoil(bytes);
        std::string error;
        EXPECT_FALSE(DecodeIconFile(bytes, &error)) << c.why;
        // Refusing is not enough: the caller must also be given a reason.
        EXPECT_FALSE(error.empty()) << c.why;
    }
}

// The wanted image is second in the directory, so a decoder that simply took the first entry would
// give a width of 16.
TEST(IconDecoder, PicksTheThirtyTwoPixelImageOfSeveral) {
    IconFile small;
    small.side = 16;
    IconFile large;
    large.side = 32;
    const std::vector<unsigned char> first = small.Bytes();
    const std::vector<unsigned char> second = large.Bytes();
    // A two-entry directory: the 16 x 16 image first, then the 32 x 32 one.
    std::vector<unsigned char> bytes(6 + 32, 0);
    Put16(bytes, 2, 1);
    Put16(bytes, 4, 2);
    // Without its own 22 bytes of directory, each file leaves the image alone.
    const std::size_t firstImage = first.size() - 22;
    const std::size_t secondImage = second.size() - 22;
    std::copy(first.begin() + 6, first.begin() + 22, bytes.begin() + 6);
    std::copy(second.begin() + 6, second.begin() + 22, bytes.begin() + 22);
    // The copied entries still point to 22, where a single image would start. The images now
    // follow a directory of 6 + 2 * 16 = 38 bytes, and the second comes after the first: 38 + 296
    // = 334.
    Put32(bytes, 6 + 12, 38);
    Put32(bytes, 22 + 12, static_cast<std::uint32_t>(38 + firstImage));
    bytes.insert(bytes.end(), first.begin() + 22, first.end());
    bytes.insert(bytes.end(), second.begin() + 22, second.end());
    // Checks the hand-built file itself, so a mistake in joining it is not taken for a decoder
    // failure.
    ASSERT_EQ(bytes.size(), 38 + firstImage + secondImage);
    const auto icon = DecodeIconFile(bytes);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32);
}

TEST(ProgramResources, TheHandCursorAndTheProgramIconDecode) {
    HCURSOR hand = AfxGetApp()->LoadCursor(104);
    ASSERT_NE(hand, nullptr);
    EXPECT_TRUE(hand->isCursor);
    EXPECT_EQ(hand->resourceId, 104);
    EXPECT_EQ(hand->width, 32);
    EXPECT_EQ(hand->hotspotX, 1);
    EXPECT_EQ(hand->hotspotY, 3);
    // The same handle comes back, so callers can compare cursors by pointer and repeated loading
    // makes no new objects.
    EXPECT_EQ(AfxGetApp()->LoadCursor(104), hand) << "loaded once";
    // The plain call with a null instance finds the program's cursor too, with a bare number or
    // with MAKEINTRESOURCE.
    EXPECT_EQ(::LoadCursor(nullptr, 104), hand);
    EXPECT_EQ(::LoadCursor(nullptr, MAKEINTRESOURCE(104)), hand);

    HICON icon = AfxGetApp()->LoadIcon(128);
    ASSERT_NE(icon, nullptr);
    EXPECT_FALSE(icon->isCursor);
    // The expected size is asked from the system metrics, so the icon and the metrics have to
    // agree.
    EXPECT_EQ(icon->width, GetSystemMetrics(SM_CXICON));
    EXPECT_EQ(icon->height, GetSystemMetrics(SM_CYICON));
    EXPECT_EQ(::LoadIcon(nullptr, 128), icon);
    std::size_t opaque = 0;
    // A mask value of 0 marks a pixel that the icon covers. The count must be above zero and below
    // the whole, so the mask is neither all set nor all clear.
    for (BYTE bit : icon->mask) opaque += bit == 0;
    EXPECT_GT(opaque, 0u);
    EXPECT_LT(opaque, icon->mask.size()) << "the icon has a transparent surround";

    // An unknown id gives null, and so does an id that exists as another kind of resource: 128 was
    // just loaded as an icon.
    EXPECT_EQ(AfxGetApp()->LoadIcon(999), nullptr);
    EXPECT_EQ(AfxGetApp()->LoadCursor(128), nullptr) << "an icon is not a cursor resource";
}

TEST(StandardCursors, AreKnownByTheirIds) {
    for (int id : {IDC_ARROW, IDC_SIZEALL, IDC_SIZENWSE, IDC_SIZEWE, IDC_WAIT}) {
        HCURSOR cursor = ::LoadCursor(nullptr, id);
        ASSERT_NE(cursor, nullptr) << id;
        // A standard pointer carries its id, and the application's own loader gives the same
        // object as the plain call.
        EXPECT_EQ(cursor->standardCursorId, id);
        EXPECT_EQ(AfxGetApp()->LoadStandardCursor(id), cursor);
    }
    EXPECT_EQ(LoadStandardCursor(12345), nullptr);
    EXPECT_EQ(GetSystemMetrics(0), 0);
}

// Draws on a 6 x 6 surface filled with grey. Black would hide the difference between leaving a
// pixel and clearing it; grey makes leaving, inverting and replacing give three different values.
TEST(DrawIcon, AndsTheMaskThenXorsTheColoursClippedToTheSurface) {
    IconFile file;
    const auto icon = DecodeIconFile(file.Bytes());
    ASSERT_TRUE(icon);
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP surface = CreateCompatibleBitmap(dc, 6, 6);
    // The bitmap selected before is kept so that it can be put back at the end.
    HGDIOBJ previous = SelectObject(dc, surface);
    std::fill(surface->pixels.begin(), surface->pixels.end(), 0x00808080u);

    // The 4 x 4 icon at (3, 3) would reach column and row 6, but the surface ends at 5, so its
    // last column and row are cut off.
    ASSERT_TRUE(DrawIcon(dc, 3, 3, icon.get()));
    EXPECT_EQ(surface->pixel(3, 3), 0x00808080u) << "masked black leaves the screen";
    // Where the mask is set, the colour is combined with the screen by XOR: 0x808080 with red
    // gives 0x7F8080.
    EXPECT_EQ(surface->pixel(4, 3), 0x00808080u ^ 0x00FF0000u) << "masked colour inverts the screen";
    EXPECT_EQ(surface->pixel(5, 3), 0x0000FF00u) << "unmasked colour replaces it";
    // This is the icon's pixel (0, 1): index 1, red, and below the masked top row, so it replaces
    // the grey.
    EXPECT_EQ(surface->pixel(3, 4), 0x00FF0000u);
    EXPECT_EQ(surface->pixel(2, 2), 0x00808080u) << "outside the icon";

    ASSERT_TRUE(DrawIcon(dc, -3, -3, icon.get()));  // only its last pixel lands on the surface
    // Icon pixel (3, 3) falls on (0, 0). Its index is 6 % 4 = 2, green.
    EXPECT_EQ(surface->pixel(0, 0), file.colours[(3 + 3) % 4]);
    EXPECT_EQ(surface->pixel(1, 0), 0x00808080u);

    EXPECT_FALSE(DrawIcon(dc, 0, 0, nullptr));
    EXPECT_FALSE(DrawIcon(nullptr, 0, 0, icon.get()));
    EXPECT_FALSE(DrawIcon(dc, 0, 0, ::LoadCursor(nullptr, IDC_ARROW))) << "a standard pointer has no picture";
    // The surface is taken out of the context before it is deleted, since a bitmap should not be
    // deleted while it is selected.
    SelectObject(dc, previous);
    DeleteObject(surface);
    DeleteDC(dc);
}

}  // namespace
