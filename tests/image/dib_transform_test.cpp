// Size and depth transforms: cutting by bytes, and resampling and depth conversion by the pixel
// operations, which give what drawing the picture on the device and reading it back gives.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/dib.h"
#include "image/image_palette.h"
#include "platform/framework/cwnd.h"
#include "pixels/palette_colours.h"
#include "test_helpers.h"

namespace {

// The pixel byte at column x of row y counted from the top of an image of 1 byte per pixel.
BYTE At(CDIB& dib, int x, int y) {
    // Rows are stored bottom-up, so the row counted from the top is turned round first: with a
    // height of 30, y = 0 reads stored row 29 and y = 29 reads stored row 0. The cast comes before
    // the multiplication so that the offset is worked out in size_t.
    return dib.Bits()[static_cast<std::size_t>(dib.GetHeight() - 1 - y) * dib.GetBytesPerLine() + x];
}

// An 8-bit image whose pixel at (x, y from the top) is (x + 3y) mod 251 + 1, never 0.
std::unique_ptr<CDIB> Numbered(int width, int height) {
    auto dib = test::Image8(width, height);
    // Only the pixels are numbered here; the fill bytes at the end of a row are left as Image8
    // made them.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            dib->Bits()[static_cast<std::size_t>(height - 1 - y) * dib->GetBytesPerLine() + x] =
                static_cast<BYTE>((x + 3 * y) % 251 + 1);
    // RGBQUAD starts with blue, so entry i is blue i, green 1, red 2. No two entries are alike,
    // and a table that is shifted, cut short or reordered fails the comparison in the crop test.
    for (int i = 0; i < 256; ++i) dib->Colors()[i] = RGBQUAD{static_cast<BYTE>(i), 1, 2, 0};
    dib->Header()->biClrUsed = 256;
    return dib;
}
// Repeats the formula in Numbered, and the two must change together. A step right adds 1 and a
// step down adds 3, so a cut that is off by one pixel either way gives other values. Pixel (10,
// 20) is 10 + 60 + 1 = 71.
BYTE NumberedAt(int x, int y) { return static_cast<BYTE>((x + 3 * y) % 251 + 1); }

std::unique_ptr<CImagePalette> ProgramPalette() {
    CDIB portrait;
    // EXPECT is used and not ASSERT because gtest's ASSERT macros return without a value, which a
    // function that returns a palette cannot do. A failed load therefore marks the test failed but
    // still runs on.
    EXPECT_TRUE(portrait.LoadFromResource(131));
    auto palette = std::make_unique<CImagePalette>();
    EXPECT_TRUE(palette->CreatePaletteFromDIB(&portrait));
    return palette;
}

TEST(DibCrop, CutsAndExtendsByTheFrame) {
    struct Case {
        const char* name;
        int width, height;        // the image
        int newWidth, newHeight;  // the frame
        int xOffset, yOffset;
        int sourceX, sourceY;     // where the copied corner comes from, as the offsets are held
    };
    // An offset is held between 0 and the image size less the frame size, or at 0 where the frame
    // is the larger. For 300 x 200 cut to 124 x 125 the limits are 176 and 75, so (500, 90)
    // becomes (176, 75). In the last case x may go up to 376 and 30 stays, while 100 rows leave no
    // room in 125 and y becomes 0.
    const Case cases[] = {
        {"own size at the origin", 40, 30, 40, 30, 0, 0, 0, 0},
        {"300 x 200 to 124 x 125 at (10, 20)", 300, 200, 124, 125, 10, 20, 10, 20},
        {"100 x 50 to 124 x 125", 100, 50, 124, 125, 0, 0, 0, 0},
        {"60 x 60 to 64 x 64", 60, 60, 64, 64, 0, 0, 0, 0},
        {"offsets past the right and bottom are held inside", 300, 200, 124, 125, 500, 90, 176, 75},
        {"negative offsets are held at the corner", 300, 200, 124, 125, -7, -3, 0, 0},
        {"wider than the frame, lower than it", 500, 100, 124, 125, 30, 10, 30, 0},
    };
    for (const Case& c : cases) {
        auto dib = Numbered(c.width, c.height);
        // The table is copied before the cut, so the later comparison is with the colours as they
        // were and not with the block the picture holds afterwards.
        const std::vector<RGBQUAD> table(dib->Colors(), dib->Colors() + 256);
        ASSERT_FALSE(dib->Crop(c.newWidth, c.newHeight, c.xOffset, c.yOffset).failed()) << c.name;
        ASSERT_EQ(dib->GetWidth(), c.newWidth) << c.name;
        ASSERT_EQ(dib->GetHeight(), c.newHeight) << c.name;
        // Rounds the row up to a multiple of 4 bytes. The frame widths above (40, 64 and 124) are
        // such multiples already, so here the stride equals the width.
        const int stride = (c.newWidth + 3) & ~3;
        EXPECT_EQ(dib->GetBytesPerLine(), stride) << c.name;
        EXPECT_EQ(dib->Header()->biSizeImage, static_cast<DWORD>(stride * c.newHeight)) << c.name;
        EXPECT_EQ(dib->BitsSize(), static_cast<std::size_t>(stride * c.newHeight)) << c.name;
        EXPECT_EQ(dib->Header()->biClrUsed, 256u) << c.name;
        EXPECT_EQ(std::memcmp(dib->Colors(), table.data(), 1024), 0) << c.name;
        // The part that comes from the image. For 100 x 50 in a frame of 124 x 125 it is columns 0
        // to 99 and rows 0 to 49, counted from the top left corner.
        const int copiedWidth = std::min(c.newWidth, c.width), copiedHeight = std::min(c.newHeight, c.height);
        for (int y = 0; y < c.newHeight; ++y)
            for (int x = 0; x < c.newWidth; ++x) {
                // Outside the copied part the frame must hold index 0. Numbered never gives 0, so
                // a pixel copied where none belongs cannot pass for fill.
                const BYTE expected = x < copiedWidth && y < copiedHeight ? NumberedAt(c.sourceX + x, c.sourceY + y) : 0;
                ASSERT_EQ(At(*dib, x, y), expected) << c.name << " at " << x << "," << y;
            }
    }
}

TEST(DibCrop, TrueColourOffsetCountsThreeBytesAPixel) {
    Picture dib;
    ASSERT_TRUE(dib.CreateBlank(16, 16, 24));
    // The 768 bytes wrap round at 256, but the 16 rows still start with 16 different values, since
    // 48 x row mod 256 repeats only at row 16. A row taken from the wrong place is therefore
    // noticed.
    for (std::size_t i = 0; i < dib.BitsSize(); ++i) dib.Bits()[i] = static_cast<BYTE>(i);
    const int stride = dib.BytesPerLine();  // 48
    // An x offset of 5 pixels skips 15 bytes and 4 pixels take 12, which needs no fill. The height
    // stays 16, so stored rows match one to one: row 1 starts with byte 48 + 15 = 63.
    ASSERT_FALSE(dib.Crop(4, 16, 5, 0).failed());
    ASSERT_EQ(dib.BytesPerLine(), 12);
    for (int row = 0; row < 16; ++row)
        for (int i = 0; i < 12; ++i)
            ASSERT_EQ(dib.Bits()[row * 12 + i], static_cast<BYTE>(row * stride + 15 + i)) << row << "," << i;
}

TEST(DibCrop, PackedPathsCopyWholeBytes) {
    // The horizontal offset is turned into whole bytes and the remainder is dropped. At 4 bits x 4
    // is byte 2; at 1 bit x 9 is byte 1, so the cut really starts at pixel 8.
    struct Case {
        int depth;
        int width, height, newWidth, newHeight, xOffset;
        std::size_t newStride;
        std::size_t firstSourceByte;  // of the bottom copied row
    };
    // 4 bits: 20 x 8, stride 12. Cut 6 x 4 at x 4 from the top rows: source rows 4..7 from the bottom.
    // 1 bit: 40 x 8, stride 8. Cut 16 x 8 at x 9: byte 1 of each row.
    for (const Case c : {Case{4, 20, 8, 6, 4, 4, 4, 4 * 12 + 2}, Case{1, 40, 8, 16, 8, 9, 4, 1}}) {
        Picture dib;
        const int oldStride = static_cast<int>(CDIB::StrideFor(c.width, c.depth));
        // The header declares 0 colours, which stands for all of the depth's, while the block has
        // room for 16 entries at either depth.
        dib.Install(test::BlockFrom(test::InfoHeader(c.width, c.height, static_cast<WORD>(c.depth), 0, 16)),
                    HeapBlock::Allocate(static_cast<std::size_t>(oldStride) * c.height));
        // The pictures have 96 and 64 bytes, so the values run from 1 without wrapping and 0 can
        // only be fill.
        for (std::size_t i = 0; i < dib.BitsSize(); ++i) dib.Bits()[i] = static_cast<BYTE>(i + 1);
        ASSERT_FALSE(dib.Crop(c.newWidth, c.newHeight, c.xOffset, 0).failed()) << c.depth;
        ASSERT_EQ(dib.Width(), c.newWidth) << c.depth;
        ASSERT_EQ(static_cast<std::size_t>(dib.BytesPerLine()), c.newStride) << c.depth;
        ASSERT_EQ(dib.Header()->biSizeImage, c.newStride * c.newHeight) << c.depth;
        // Bits are rounded up to bytes: 6 pixels of 4 bits give (24 + 7) / 8 = 3 bytes, and 16
        // pixels of 1 bit give 2. The rest of the 4-byte row must be 0.
        const std::size_t copied = (c.newWidth * c.depth + 7) / 8;
        for (int row = 0; row < c.newHeight; ++row)
            for (std::size_t i = 0; i < c.newStride; ++i) {
                // The added 1 undoes the numbering from 1. At 4 bits the bottom row of the cut
                // starts at source byte 50, whose value is 51.
                const BYTE expected = i < copied ? static_cast<BYTE>(c.firstSourceByte + row * oldStride + i + 1) : 0;
                ASSERT_EQ(dib.Bits()[row * c.newStride + i], expected) << c.depth << " row " << row << " byte " << i;
            }
    }
}

TEST(DibCrop, NonPositiveSizesAreRefusedAndChangeNothing) {
    for (auto [w, h] : {std::pair{0, 10}, std::pair{10, 0}, std::pair{-5, 10}, std::pair{10, -1}}) {
        auto dib = Numbered(20, 20);
        // Comparing the address, and not only the contents, shows that the refusal came before the
        // row block was replaced.
        const BYTE* bits = dib->Bits();
        EXPECT_EQ(dib->Crop(w, h, 0, 0).code, pixels::PictureErrorCode::Unsupported) << w << " x " << h;
        EXPECT_EQ(dib->Bits(), bits);
        EXPECT_EQ(dib->GetWidth(), 20);
        EXPECT_EQ(dib->GetHeight(), 20);
    }
}

// ---- resampling and depth conversion ------------------------------------------------------------

TEST(DibResample, GivesTheNewSizeOnTheProgramPaletteInItsOrder) {
    auto palette = ProgramPalette();
    auto dib = Numbered(640, 480);
    ASSERT_FALSE(dib->Resample(124, 125, CWnd::GetDesktopWindow(), palette.get()).failed());
    EXPECT_EQ(dib->GetWidth(), 124);
    EXPECT_EQ(dib->GetHeight(), 125);
    EXPECT_EQ(dib->Header()->biBitCount, 8);
    // 124 is a multiple of 4, so there are no fill bytes and the rows take 124 x 125 = 15500
    // bytes.
    EXPECT_EQ(dib->Header()->biSizeImage, 15500u);
    EXPECT_EQ(dib->BitsSize(), 15500u);
    EXPECT_EQ(dib->Header()->biClrUsed, 256u);
    std::vector<PALETTEENTRY> entries(256);
    palette->GetPaletteEntries(0, 256, entries.data());
    // The picture's table must follow the palette entry by entry, so that a pixel's index is also
    // the palette's index. PALETTEENTRY starts with red and RGBQUAD with blue, so the colours are
    // compared by field and not as blocks of memory.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(dib->Colors()[i].rgbRed, entries[i].peRed) << i;
        ASSERT_EQ(dib->Colors()[i].rgbGreen, entries[i].peGreen) << i;
        ASSERT_EQ(dib->Colors()[i].rgbBlue, entries[i].peBlue) << i;
    }
}

TEST(DibResample, ShrinkingAveragesTheSourcePixels) {
    auto palette = ProgramPalette();
    auto dib = test::Image8(2, 2);
    dib->Colors()[0] = RGBQUAD{0, 0, 0, 0};
    dib->Colors()[1] = RGBQUAD{255, 255, 255, 0};
    // Two pixels and two fill bytes a row: black, white below and white, black above. Two of four
    // pixels are white, so their average is 127.5 in each channel, a grey that the picture itself
    // does not contain.
    const BYTE checkerboard[8] = {0, 1, 0, 0, 1, 0, 0, 0};  // rows of stride 4
    std::memcpy(dib->Bits(), checkerboard, 8);
    ASSERT_FALSE(dib->Resample(1, 1, CWnd::GetDesktopWindow(), palette.get()).failed());
    ASSERT_EQ(dib->GetWidth(), 1);
    // the palette's nearest to middle grey: (128,128,128) is entry 248
    EXPECT_EQ(dib->Bits()[0], palette->GetNearestPaletteIndex(RGB(128, 128, 128)));
    // Neither end of the palette may come out. Together with the nearest-entry check this tells
    // averaging from taking over a single source pixel.
    EXPECT_NE(dib->Bits()[0], 0);
    EXPECT_NE(dib->Bits()[0], 255);
}

TEST(DibConvertDepth, TrueColourBecomesNearestProgramPaletteEntries) {
    auto palette = ProgramPalette();
    std::vector<PALETTEENTRY> entries(256);
    palette->GetPaletteEntries(0, 256, entries.data());
    CDIB dib;
    // The base class's CreateBlank is named outright. The result has 24 bits and so no colour
    // table, which the conversion has to make.
    ASSERT_TRUE(dib.Picture::CreateBlank(100, 10, 24));
    // Every palette colour exactly (first 256 pixels), then random colours.
    std::mt19937 random(3);
    // The colours are kept apart from the picture because the conversion in place overwrites the
    // pixels, and the expected indexes are worked out from them afterwards. The fixed seed keeps
    // them the same from run to run.
    std::vector<COLORREF> colours;
    for (int i = 0; i < 1000; ++i) {
        const PALETTEENTRY e = entries[i % 256];
        colours.push_back(i < 256 ? RGB(e.peRed, e.peGreen, e.peBlue)
                                  : RGB(random() & 0xFF, random() & 0xFF, random() & 0xFF));
    }
    const int stride = dib.GetBytesPerLine();
    for (int i = 0; i < 1000; ++i) {
        // Pixel i is in stored row i / 100 and column i % 100, with blue first. Pixel 256 is row
        // 2, column 56, at byte 2 x 300 + 168 = 768.
        BYTE* p = dib.Bits() + (i / 100) * stride + (i % 100) * 3;
        p[0] = GetBValue(colours[i]), p[1] = GetGValue(colours[i]), p[2] = GetRValue(colours[i]);
    }

    ASSERT_FALSE(dib.ConvertDepth(8, CWnd::GetDesktopWindow(), palette.get()).failed());
    ASSERT_EQ(dib.Header()->biBitCount, 8);
    EXPECT_EQ(dib.GetWidth(), 100);
    EXPECT_EQ(dib.GetHeight(), 10);
    EXPECT_EQ(dib.Header()->biSizeImage, 1000u);
    EXPECT_EQ(dib.Header()->biClrUsed, 256u);
    for (int i = 0; i < 1000; ++i) {
        // After the conversion a row is 100 bytes, a multiple of 4, so the stored rows follow each
        // other without fill and the row order is the one used above.
        const BYTE index = dib.Bits()[(i / 100) * 100 + i % 100];
        if (i < 256) {
            // This also needs the 256 palette colours to differ from each other: a mapping that
            // looks at the colour alone could not give two indexes for the same colour.
            ASSERT_EQ(index, i) << "an exact colour keeps its entry";
        } else {
            ASSERT_EQ(index, palette->GetSafeHandle()->NearestIndexPlain(colours[i])) << i;
        }
    }
    for (int i = 0; i < 256; ++i) ASSERT_EQ(dib.Colors()[i].rgbRed, entries[i].peRed);
}

// Transforms that cannot be done say why and leave the picture as it was; none needs a window.
TEST(DibTransforms, WhatCannotBeDoneIsRefusedWithItsReason) {
    using Code = pixels::PictureErrorCode;
    // The header still counts all rows, but the block is one byte short of them: 639 bytes where
    // 30 x 20 pixels at a stride of 32 need 640.
    const auto shortRows = [](CDIB& dib) { dib.m_pBits = HeapBlock::Allocate(dib.BitsSize() - 1); };
    // Compression 1 is BI_RLE8, whose rows have no fixed length, so pixels cannot be found by
    // stride.
    const auto compressed = [](CDIB& dib) { dib.Header()->biCompression = 1; };
    const auto fewColours = [](CDIB& dib) {
        dib.Header()->biClrUsed = 300;  // more colours than its table holds
    };
    const auto twoBits = [](CDIB& dib) { dib.Header()->biBitCount = 2; };
    const auto noChange = [](CDIB&) {};
    // Each case first spoils a sound picture and then runs one transform on it. With noChange the
    // picture stays sound and it is the request that has to be refused.
    struct Case {
        const char* name;
        std::function<void(CDIB&)> spoil;
        std::function<pixels::PictureError(CDIB&)> transform;
        Code code;
    };
    auto palette = ProgramPalette();
    // The lambdas below hold this pointer by reference, so it and the palette must outlive the
    // loop that calls them.
    CPalette* p = palette.get();
    // The window is null in each case, so the refusal has to come without one. The last size is
    // 32768 x 16384 = 536870912 pixels, which must be turned down as too large and not tried.
    const Case cases[] = {
        {"rows not all there, resampled", shortRows, [&](CDIB& d) { return d.Resample(10, 10, nullptr, p); }, Code::Damaged},
        {"rows not all there, to 24 bits", shortRows, [&](CDIB& d) { return d.ConvertDepth(24, nullptr, p); }, Code::Damaged},
        {"compressed", compressed, [&](CDIB& d) { return d.Resample(10, 10, nullptr, p); }, Code::Unsupported},
        {"a colour count past the table", fewColours, [&](CDIB& d) { return d.ConvertDepth(24, nullptr, p); }, Code::Damaged},
        {"two bits a pixel", twoBits, [&](CDIB& d) { return d.ConvertDepth(8, nullptr, p); }, Code::Unsupported},
        {"to two bits a pixel", noChange, [&](CDIB& d) { return d.ConvertDepth(2, nullptr, p); }, Code::Unsupported},
        {"to no depth", noChange, [&](CDIB& d) { return d.ConvertDepth(0, nullptr, p); }, Code::Unsupported},
        {"to no width", noChange, [&](CDIB& d) { return d.Resample(0, 10, nullptr, p); }, Code::Unsupported},
        {"to a negative height", noChange, [&](CDIB& d) { return d.Resample(10, -10, nullptr, p); }, Code::Unsupported},
        {"to more pixels than a picture has", noChange, [&](CDIB& d) { return d.Resample(1 << 15, 1 << 14, nullptr, p); },
         Code::TooLarge},
    };
    for (const Case& c : cases) {
        auto dib = Numbered(30, 20);
        c.spoil(*dib);
        // The copy is taken after the spoiling, so it holds the damaged header. The transform has
        // to leave even that as it found it, not repair it.
        const std::vector<BYTE> info(dib->m_pInfo.get(), dib->m_pInfo.get() + dib->m_pInfo.size());
        const BYTE* bits = dib->Bits();
        const pixels::PictureError error = c.transform(*dib);
        EXPECT_EQ(error.code, c.code) << c.name << ": " << error.reason;
        EXPECT_FALSE(error.reason.empty()) << c.name;
        EXPECT_EQ(dib->Bits(), bits) << c.name;
        EXPECT_EQ(std::vector<BYTE>(dib->m_pInfo.get(), dib->m_pInfo.get() + dib->m_pInfo.size()), info) << c.name;
    }
}

// ---- the same as the device ---------------------------------------------------------------------

// A picture's blocks: the header with its colour table, and the rows.
struct Blocks {
    std::vector<BYTE> info, bits;
    // The defaulted comparison covers the length and each byte of both blocks. Header fields,
    // unused table entries and the fill bytes of the rows therefore have to match too, not just
    // the visible pixels.
    bool operator==(const Blocks&) const = default;
};

Blocks BlocksOf(const Picture& picture) {
    return {std::vector<BYTE>(picture.m_pInfo.get(), picture.m_pInfo.get() + picture.m_pInfo.size()),
            std::vector<BYTE>(picture.Bits(), picture.Bits() + picture.BitsSize())};
}

// What drawing the picture on a device bitmap of width x height (stretched when `scaled`) with the
// palette selected and realized, then reading the bitmap back at `depth`, gives: the way the transforms
// once went, which painting still goes.
Blocks ThroughTheDevice(CDIB& source, int width, int height, int depth, CPalette* palette, bool scaled) {
    HDC dc = CreateCompatibleDC(nullptr);
    // The bitmap takes the source's header with the new size, so that its depth is asked for as
    // the source's. Flag 0 and null bits create it without first pixels; Draw supplies them.
    BITMAPINFOHEADER size = *source.Header();
    size.biWidth = width;
    size.biHeight = height;
    HBITMAP surface = CreateDIBitmap(dc, &size, 0, nullptr, nullptr, DIB_RGB_COLORS);
    HGDIOBJ kept = SelectObject(dc, surface);
    // The palette has to be selected and realized before the drawing, because the colours are
    // matched to it as they are drawn. Without a palette the context keeps its default one.
    if (palette != nullptr) {
        SelectPalette(dc, palette->GetSafeHandle(), FALSE);
        RealizePalette(dc);
    }
    EXPECT_NE(scaled ? source.Draw(dc, 0, 0, width, height) : source.Draw(dc, 0, 0), 0) << "drawn";
    const DWORD colours = Picture::FullTableSize(depth);
    const std::size_t stride = static_cast<std::size_t>(Picture::StrideFor(width, depth));
    // The full table of the read depth is both declared and allocated. A source that declares 9 or
    // 40 colours is thus still expected to come out with a complete table.
    Blocks out{test::InfoHeader(width, height, static_cast<WORD>(depth), colours, colours),
               std::vector<BYTE>(stride * static_cast<std::size_t>(height))};
    reinterpret_cast<BITMAPINFOHEADER*>(out.info.data())->biSizeImage = static_cast<DWORD>(out.bits.size());
    // GetDIBits fills the colour table behind the header as well as the rows, and returns the
    // number of rows read, so anything but the full height is a failure.
    EXPECT_EQ(GetDIBits(dc, surface, 0, static_cast<UINT>(height), out.bits.data(),
                        reinterpret_cast<BITMAPINFO*>(out.info.data()), DIB_RGB_COLORS),
              height);
    // The earlier bitmap goes back in first, since a bitmap cannot be deleted while a device
    // context has it selected.
    SelectObject(dc, kept);
    DeleteDC(dc);
    DeleteObject(surface);
    return out;
}

// A picture of `depth` bits with random pixels; up to 8 bits a random table of `colours` entries, of
// which the header declares `declared` (0: all of the depth's).
std::unique_ptr<CDIB> RandomPicture(int width, int height, int depth, std::size_t colours, DWORD declared, unsigned seed) {
    auto dib = std::make_unique<CDIB>();
    const std::size_t stride = static_cast<std::size_t>(Picture::StrideFor(width, depth));
    auto info = test::InfoHeader(width, height, static_cast<WORD>(depth), declared, colours);
    reinterpret_cast<BITMAPINFOHEADER*>(info.data())->biSizeImage = static_cast<DWORD>(stride * height);
    std::mt19937 random(seed);
    // The table starts after the 40 header bytes. As 40 is a multiple of 4, i % 4 == 3 hits the
    // reserved byte of each entry (43, 47 and so on), which stays 0.
    for (std::size_t i = 40; i < info.size(); ++i) info[i] = (i % 4 == 3) ? 0 : static_cast<BYTE>(random());
    std::vector<BYTE> bits(stride * static_cast<std::size_t>(height));
    // Fill bytes are random too, and so are pixels that point past a short table: with 40 colours
    // at 8 bits, values from 40 to 255 have no entry, and both ways must treat them alike.
    for (BYTE& b : bits) b = static_cast<BYTE>(random());
    dib->Install(test::BlockFrom(info), test::BlockFrom(bits));
    return dib;
}

std::unique_ptr<CPalette> PaletteOf(std::size_t entries, unsigned seed) {
    // LOGPALETTE already contains one entry, so the block has room for one more than is used.
    std::vector<BYTE> block(sizeof(LOGPALETTE) + entries * sizeof(PALETTEENTRY));
    auto* description = reinterpret_cast<LOGPALETTE*>(block.data());
    description->palVersion = 0x300;
    description->palNumEntries = static_cast<WORD>(entries);
    std::mt19937 random(seed);
    // The braces fix the order of the three calls from left to right, so a seed gives the same
    // palette with each compiler.
    for (std::size_t i = 0; i < entries; ++i)
        description->palPalEntry[i] = {static_cast<BYTE>(random()), static_cast<BYTE>(random()), static_cast<BYTE>(random()), 0};
    auto palette = std::make_unique<CPalette>();
    EXPECT_TRUE(palette->CreatePalette(description));
    return palette;
}

// Every depth, with and without a palette and with palettes of other sizes than the depth's table,
// through a palette-index table, with fewer and more colours declared than the depth has, shrunk,
// enlarged and at every depth: the pixel operations give the device's bytes.
TEST(DibTransforms, GiveWhatTheDeviceGives) {
    struct Source {
        const char* name;
        int depth;
        std::size_t colours;
        DWORD declared;
        bool indexTable;
    };
    // The colours are what the block holds and the count after them is what the header declares. A
    // declared 0 stands for the full table, and 300 goes past what 8 bits can index.
    const Source sources[] = {
        {"1 bit", 1, 2, 0, false},
        {"4 bits, 9 colours declared", 4, 16, 9, false},
        {"4 bits through an index table", 4, 16, 0, true},
        {"8 bits", 8, 256, 0, false},
        {"8 bits, 300 colours declared", 8, 300, 300, false},
        {"8 bits, 40 colours declared", 8, 40, 40, false},
        {"8 bits through an index table", 8, 256, 0, true},
        {"16 bits", 16, 0, 0, false},
        {"24 bits", 24, 0, 0, false},
        {"32 bits", 32, 0, 0, false},
    };
    auto program = ProgramPalette();
    struct Palette {
        const char* name;
        CPalette* palette;
    };
    auto two = PaletteOf(2, 1), sixteen = PaletteOf(16, 2), hundred = PaletteOf(100, 3), wide = PaletteOf(300, 4);
    const Palette palettes[] = {{"no palette", nullptr}, {"the program palette", program.get()}, {"2 entries", two.get()},
                                {"16 entries", sixteen.get()}, {"100 entries", hundred.get()}, {"300 entries", wide.get()}};
    struct Size {
        int width, height;
    };
    const Size sizes[] = {{7, 5}, {53, 41}, {1, 1}, {17, 29}};  // shrunk, enlarged, to one pixel, both
    unsigned seed = 10;
    for (const Source& source : sources) {
        for (const Palette& palette : palettes) {
            SCOPED_TRACE(std::string(source.name) + ", " + palette.name);
            // The seed goes up with each pairing, so the 10 sources and 6 palettes give 60
            // pictures with seeds 11 to 70. A failure can be repeated, as the seed depends only on
            // the order of the two lists.
            auto dib = RandomPicture(23, 19, source.depth, source.colours, source.declared, ++seed);
            if (source.indexTable) {
                ASSERT_EQ(dib->BuildPaletteIndexTable(), 1);
            }
            // The Into forms leave the source as it is, so one picture serves the 4 sizes and 6
            // depths below. Resampling keeps the depth, so the device's bitmap is read back at the
            // source's own.
            for (const Size& size : sizes) {
                CDIB plain;
                ASSERT_FALSE(dib->ResampleInto(&plain, size.width, size.height, nullptr, palette.palette).failed());
                EXPECT_TRUE(BlocksOf(plain) == ThroughTheDevice(*dib, size.width, size.height, source.depth, palette.palette, true))
                    << "resampled to " << size.width << " x " << size.height;
            }
            for (int depth : {1, 4, 8, 16, 24, 32}) {
                CDIB plain;
                ASSERT_FALSE(dib->ConvertDepthInto(&plain, depth, nullptr, palette.palette).failed());
                EXPECT_TRUE(BlocksOf(plain) == ThroughTheDevice(*dib, 23, 19, depth, palette.palette, false)) << "at " << depth << " bits";
            }
        }
    }
}

// Picture's own transforms, given a palette's colours, are CDIB's for a picture without an index table;
// a picture converted in place is the same as one converted into another.
TEST(DibTransforms, PicturesTransformAsTheWindowsImagesDo) {
    auto program = ProgramPalette();
    // The colours belong to the palette, so the palette has to live as long as this pointer is
    // used.
    const pixels::PaletteColours* colours = &program->GetSafeHandle()->Colours();
    for (int depth : {4, 8, 24}) {
        // 1 shifted by the depth gives 16 or 256 table entries; at 24 bits there are none.
        auto dib = RandomPicture(40, 30, depth, depth <= 8 ? 1u << depth : 0, 0, static_cast<unsigned>(depth));
        CDIB byWindow, plain;
        ASSERT_FALSE(dib->ResampleInto(&byWindow, 13, 9, nullptr, program.get()).failed());
        // Picture's form takes the target by reference and the bare colours, with neither window
        // nor palette object. Both targets are used again for the conversion below, so the Into
        // forms must replace what a target already holds.
        ASSERT_FALSE(dib->Picture::ResampleInto(plain, 13, 9, colours).failed());
        EXPECT_TRUE(BlocksOf(plain) == BlocksOf(byWindow)) << depth << " bits resampled";
        ASSERT_FALSE(dib->ConvertDepthInto(&byWindow, 8, nullptr, program.get()).failed());
        ASSERT_FALSE(dib->Picture::ConvertDepthInto(plain, 8, colours).failed());
        EXPECT_TRUE(BlocksOf(plain) == BlocksOf(byWindow)) << depth << " bits to 8";
        // The conversion in place comes last because it changes the source of the earlier ones.
        ASSERT_FALSE(dib->ConvertDepth(8, colours).failed());
        EXPECT_TRUE(BlocksOf(*dib) == BlocksOf(byWindow)) << depth << " bits to 8 in place";
    }
}

}  // namespace
