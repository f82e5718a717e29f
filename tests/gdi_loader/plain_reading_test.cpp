// The plain reading of pictures against the device's sections: a picture read from a file whole, from
// its rows alone or band by band holds exactly what reading the device's section back at its own depth
// gave (header, colour table and rows), and a file either refuses is refused for the same reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "image/picture_read.h"
#include "platform/gdi/load_image.h"
#include "tests/gdi_loader/bmp_fixture.h"
#include "tests/picture/picture_test_support.h"

using namespace bmp_fixture;
using namespace picture_test;

namespace {

// What a picture was made of while files were read through the device: the section's header with
// BI_RGB, completed by a read-back of its first row at its own depth (the image size, the colour count
// and the table), and the section's own rows.
std::optional<Blocks> ReadBack(HBITMAP section) {
    if (section == nullptr) return std::nullopt;
    DIBSECTION description{};
    GetObjectA(section, sizeof description, &description);
    const BITMAPINFOHEADER& header = description.dsBmih;
    const std::size_t n = std::max<std::size_t>(Picture::FullTableSize(header.biBitCount), Picture::GetColorCount(&header));
    std::vector<BYTE> info(Picture::kHeaderSize + 4 * n, 0);
    std::memcpy(info.data(), &header, Picture::kHeaderSize);
    reinterpret_cast<BITMAPINFOHEADER*>(info.data())->biCompression = BI_RGB;
    HDC dc = CreateCompatibleDC(nullptr);
    std::vector<BYTE> row(static_cast<std::size_t>(Picture::StrideFor(header.biWidth, header.biBitCount)));
    const int lines = GetDIBits(dc, section, 0, 1, row.data(), reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS);
    DeleteDC(dc);
    const HeapBlock bits = TakeDIBSectionBits(section);
    DeleteObject(section);
    if (lines != 1) return std::nullopt;
    return Blocks{std::move(info), {bits.get(), bits.get() + bits.size()}};
}

void ExpectSameBlocks(const Picture& picture, const std::optional<Blocks>& readBack, const std::string& what) {
    ASSERT_TRUE(readBack.has_value()) << what;
    const Blocks plain = BlocksOf(picture);
    EXPECT_EQ(plain.info, readBack->info) << what << ": header and colour table";
    EXPECT_EQ(plain.bits, readBack->bits) << what << ": rows";
}

constexpr UINT kFromFile = LR_LOADFROMFILE | LR_CREATEDIBSECTION;

TEST(PlainReading, AWholeFileHoldsWhatTheSectionReadBackHeld) {
    test::TempFolder folder;
    for (const Layout& layout : Layouts()) {
        const std::string path = Written(folder, "picture.bmp", layout.file);
        Picture picture;
        ASSERT_FALSE(ReadBmpPicture(path.c_str(), picture).failed()) << layout.what;
        ExpectSameBlocks(picture, ReadBack(LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, kFromFile)), layout.what);
    }
}

TEST(PlainReading, RowsAloneAndBandsHoldWhatTheirSectionsReadBackHeld) {
    test::TempFolder folder;
    for (const Layout& layout : Layouts()) {
        const std::string path = Written(folder, "picture.bmp", layout.file);
        BITMAPINFOHEADER whole{};
        if (DescribeBmpFileRows(path.c_str(), &whole)) {
            Picture rows;
            ASSERT_FALSE(ReadPictureRows(path.c_str(), 40, 50, rows).failed()) << layout.what;
            ExpectSameBlocks(rows, ReadBack(LoadImageRows(path.c_str(), 40, 50)), std::string(layout.what) + ", rows");
        }
        // Bands of 37 rows from the bottom up, the last one shorter.
        PictureError error;
        const std::unique_ptr<PictureBands> plainBands = PictureBands::Open(path.c_str(), &error);
        const std::unique_ptr<ImageBands> sectionBands = ImageBands::Open(path.c_str());
        ASSERT_TRUE(plainBands && sectionBands) << layout.what << ": " << error.reason;
        EXPECT_EQ(std::memcmp(&plainBands->Header(), &sectionBands->Header(), sizeof(BITMAPINFOHEADER)), 0) << layout.what;
        while (plainBands->RowsLeft() > 0) {
            const std::int32_t count = std::min(37, plainBands->RowsLeft());
            Picture band;
            ASSERT_FALSE(plainBands->NextBand(count, band).failed()) << layout.what;
            ExpectSameBlocks(band, ReadBack(sectionBands->NextBand(count)), std::string(layout.what) + ", a band");
        }
        EXPECT_EQ(sectionBands->RowsLeft(), 0) << layout.what;
    }
}

TEST(PlainReading, AFileTheLoaderRefusesIsRefusedForItsReasonAndThePictureStaysAsItWas) {
    test::TempFolder folder;
    const std::vector<BYTE> whole = Layouts().front().file;
    const struct {
        const char* what;
        std::string path;
    } cases[] = {
        {"no such file", (folder.path() / "missing.bmp").string()},
        {"a folder", folder.path().string()},
        {"an empty file", Written(folder, "empty.bmp", {})},
        {"a PNG's signature", Written(folder, "png.bmp", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0})},
        {"its pixels cut short", Written(folder, "short.bmp", {whole.begin(), whole.end() - 100})},
        {"its header cut short", Written(folder, "header.bmp", {whole.begin(), whole.begin() + 30})},
    };
    for (const auto& c : cases) {
        Picture picture;
        ASSERT_TRUE(picture.CreateBlank(3, 2));
        const Blocks before = BlocksOf(picture);
        const PictureError plain = ReadBmpPicture(c.path.c_str(), picture);
        EXPECT_EQ(LoadImageA(nullptr, c.path.c_str(), IMAGE_BITMAP, 0, 0, kFromFile), nullptr) << c.what;
        const PictureError& device = LastLoadImageFailure();
        EXPECT_TRUE(plain.failed()) << c.what;
        EXPECT_EQ(plain.code, device.code) << c.what;
        EXPECT_EQ(plain.reason, device.reason) << c.what;
        EXPECT_EQ(BlocksOf(picture).info, before.info) << c.what;
        EXPECT_EQ(BlocksOf(picture).bits, before.bits) << c.what;
    }
}

}  // namespace
