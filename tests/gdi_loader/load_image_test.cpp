// LoadImageA: files on disk into DIB sections the rest of the device can describe and read back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gdi/load_image.h"
#include "tests/gdi_loader/bmp_fixture.h"

using namespace bmp_fixture;
namespace fs = std::filesystem;

namespace {

// Loads bitmap files through LoadImageA and checks the resulting DIB section's header, colour
// table and pixel rows against values computed apart from the loader. The tests build BMP bytes in
// memory, write them to a folder made for the running test and load that path. Other tests take
// the same picture through DescribeImageRows and LoadImageRows, or move its rows out with
// TakeDIBSectionBits. Failures are reported through LastLoadImageFailure, which a later load
// replaces, so it has to be read straight after the call it belongs to. A section that was
// returned is released with DeleteObject.
constexpr UINT kFromFile = LR_LOADFROMFILE | LR_CREATEDIBSECTION;

// Gives the running test a folder of its own, created before the body and removed with its
// contents afterwards, even when an ASSERT ends the body early. Files written through WriteFile
// therefore need no clean-up in the tests.
class LoadImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test programs running at the same time apart, and the test's name
        // keeps tests within one process apart.
        m_dir = fs::temp_directory_path() / ("varnhold-load-image-" + std::to_string(::getpid()) + "-" + info->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Writes the bytes as they are and returns the full path. An existing file of that name is
    // replaced, which the looping tests rely on when they reuse one name. The stream closes as the
    // method returns, so the data has been flushed before the caller opens the file.
    std::string WriteFile(const std::string& name, const std::vector<BYTE>& bytes) {
        const fs::path path = m_dir / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    fs::path m_dir;
};

// A 5 x 3 4-bit picture with a 6-entry table.
BmpLayout FourBitSpec() {
    BmpLayout layout;
    layout.width = 5;
    layout.height = 3;
    layout.bitCount = 4;
    // Six entries are fewer than the 16 a 4-bit picture can index, so the tests can tell the
    // file's own table from a full one.
    layout.colours = DistinctColours(6);
    return layout;
}

// The remainder keeps the index inside the 6-entry table: (4, 2) gives 8 % 6 = 2. The rows come
// out as 0 1 2 3 4, then 2 3 4 5 0, then 4 5 0 1 2, so a flipped or shifted picture cannot match.
DWORD FourBitValue(int x, int y) { return static_cast<DWORD>(x + 2 * y) % 6; }

std::vector<BYTE> FourBitFile() { return WriteBmp(FourBitSpec(), PackRows(5, 3, 4, false, FourBitValue)); }

TEST_F(LoadImageTest, AFileBecomesADibSectionThatDescribesItself) {
    const std::string path = WriteFile("four.bmp", FourBitFile());
    HBITMAP section = LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, kFromFile);
    ASSERT_NE(section, nullptr);
    EXPECT_TRUE(section->isDibSection);
    EXPECT_EQ(section->width, 5);
    EXPECT_EQ(section->height, 3);
    const BITMAPINFOHEADER& header = section->sectionHeader;
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 5);
    EXPECT_EQ(header.biHeight, 3);
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 4);
    EXPECT_EQ(header.biCompression, BI_RGB);
    // Five pixels of 4 bits are 20 bits, which round up to a 4-byte row, and three rows make 12
    // bytes.
    EXPECT_EQ(header.biSizeImage, 12u);
    EXPECT_EQ(header.biClrUsed, 6u);
    EXPECT_EQ(section->sectionColors.size(), 6u);
    EXPECT_EQ(section->sectionBits.size(), 12u);

    DIBSECTION description{};
    // Passing the size of a DIBSECTION asks for the full description instead of the shorter
    // BITMAP, and the return value is the number of bytes filled in.
    ASSERT_EQ(GetObjectA(section, sizeof description, &description), static_cast<int>(sizeof description));
    EXPECT_EQ(std::memcmp(&description.dsBmih, &header, sizeof header), 0);
    EXPECT_EQ(description.dsBm.bmWidth, 5);
    EXPECT_EQ(description.dsBm.bmHeight, 3);
    EXPECT_EQ(description.dsBm.bmWidthBytes, 4);
    EXPECT_EQ(description.dsBm.bmBitsPixel, 4);
    // The description points at the section's own storage, not at a copy.
    EXPECT_EQ(description.dsBm.bmBits, section->sectionBits.get());
    EXPECT_EQ(DeleteObject(section), TRUE);
}

// GetDIBits at the section's own depth hands back the file's table (padded to the full table with
// black) and exactly its pixels.
TEST_F(LoadImageTest, ReadingBackAtItsOwnDepthGivesTheFilesPixels) {
    const std::string path = WriteFile("four.bmp", FourBitFile());
    HBITMAP section = LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, kFromFile);
    ASSERT_NE(section, nullptr);
    // Room for all 16 entries is needed although the file has six, because a 4-bit read-back fills
    // the full table and would otherwise write past the buffer.
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 16 * sizeof(RGBQUAD), 0);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    *header = section->sectionHeader;
    // The filler makes bytes that GetDIBits leaves unwritten show up in the comparison below,
    // which covers the row padding too.
    std::vector<BYTE> bits(header->biSizeImage, 0xCC);
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_EQ(GetDIBits(dc, section, 0, 3, bits.data(), reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS), 3);
    DeleteDC(dc);
    EXPECT_EQ(bits, std::vector<BYTE>(section->sectionBits.get(), section->sectionBits.get() + section->sectionBits.size()));
    const auto* table = reinterpret_cast<const RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
    const std::vector<RGBQUAD> colours = DistinctColours(6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(table[i].rgbRed, colours[static_cast<std::size_t>(i)].rgbRed) << i;
        EXPECT_EQ(table[i].rgbBlue, colours[static_cast<std::size_t>(i)].rgbBlue) << i;
    }
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // Rows are stored bottom-up, so picture row 0 is the last one, at offset 4 * 2 = 8.
            const BYTE* row = bits.data() + 4 * static_cast<std::size_t>(2 - y);
            // An even x sits in the high four bits of its byte and an odd x in the low four. For
            // (3, 1) that is the low half of byte 4 + 1 = 5, which holds index 5.
            EXPECT_EQ((row[x / 2] >> (x % 2 ? 0 : 4)) & 15, static_cast<int>(FourBitValue(x, y))) << x << "," << y;
        }
    DeleteObject(section);
}

TEST_F(LoadImageTest, BackslashesWorkAsSeparators) {
    const std::string path = WriteFile("slashes.bmp", FourBitFile());
    std::string windowsStyle = path;
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    // Without a separator to replace, the load below would only repeat the plain path and prove
    // nothing.
    ASSERT_NE(windowsStyle, path);
    HBITMAP section = LoadImageA(nullptr, windowsStyle.c_str(), IMAGE_BITMAP, 0, 0, kFromFile);
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->width, 5);
    DeleteObject(section);
}

TEST_F(LoadImageTest, OnlyTheFileAndDibSectionFormIsSupported) {
    const std::string path = WriteFile("four.bmp", FourBitFile());
    int instance = 0;
    struct Call {
        const char* name;
        void* instance;
        UINT type;
        int cx;
        int cy;
        UINT flags;
    };
    // Each entry differs from the supported call at the end of this test in a single argument, so
    // a null result can be put down to that argument.
    const Call calls[] = {
        {"an instance handle", &instance, IMAGE_BITMAP, 0, 0, kFromFile},
        {"an icon", nullptr, 1, 0, 0, kFromFile},
        {"a cursor", nullptr, 2, 0, 0, kFromFile},
        {"a resource, not a file", nullptr, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION},
        {"a device bitmap", nullptr, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE},
        {"an extra flag", nullptr, IMAGE_BITMAP, 0, 0, kFromFile | 0x1},
        {"a width to stretch to", nullptr, IMAGE_BITMAP, 10, 0, kFromFile},
        {"a height to stretch to", nullptr, IMAGE_BITMAP, 0, 10, kFromFile},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadImageA(c.instance, path.c_str(), c.type, c.cx, c.cy, c.flags), nullptr);
    }
    // Shows that the file itself loads, so the nulls above come from the arguments.
    HBITMAP section = LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, kFromFile);
    EXPECT_NE(section, nullptr) << "the same file in the supported form";
    DeleteObject(section);
}

// Every file that cannot be read gives null, and LastLoadImageFailure says why; opening it band by
// band is refused for the same reason.
TEST_F(LoadImageTest, FilesThatCannotBeReadGiveNullAndSayWhy) {
    using Code = PictureErrorCode;
    const std::vector<BYTE> good = FourBitFile();
    fs::create_directories(m_dir / "folder.bmp");
    const std::string tooLong = WriteFile("too-long.bmp", good);
    // One byte over the 2 GiB limit. The file still starts with a good bitmap, so its length is
    // the only thing to refuse, and the shift is done in a wide type because 2 << 30 does not fit
    // a 32-bit int.
    fs::resize_file(tooLong, (std::uintmax_t{2} << 30) + 1);  // a hole on disk: no space is used
    struct Case {
        std::string path;
        Code code;
        std::string reason;
    };
    // The entries are evaluated in order, so damaged.bmp already exists as a regular file when a
    // later path uses it as a folder.
    std::vector<Case> cases = {
        {"", Code::NotFound, "the file does not exist"},
        {WriteFile("empty.bmp", {}), Code::Damaged, "the file is empty"},
        {WriteFile("damaged.bmp", std::vector<BYTE>(good.begin(), good.end() - 1)), Code::Damaged, "the file ends before its pixels"},
        {WriteFile("photo.bmp", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1}), Code::NotBmp,
         "not a BMP file: it looks like a JPEG"},
        {(m_dir / "missing.bmp").string(), Code::NotFound, "the file does not exist"},
        {(m_dir / "missing" / "in.bmp").string(), Code::NotFound, "the file does not exist"},
        {(m_dir / "damaged.bmp" / "in.bmp").string(), Code::NotFound, "a folder on its path is not a folder"},
        {(m_dir / "folder.bmp").string(), Code::NotAFile, "it is a folder, not a file"},
        {"/dev/null", Code::NotAFile, "it is a device, not a file"},
        {tooLong, Code::TooLarge, "the file is larger than the program reads (at most 2 GiB)"},
    };
    // A named pipe is refused at once rather than waited on for a writer that never comes.
    const std::string pipe = (m_dir / "pipe.bmp").string();
    // Some file systems cannot hold a named pipe, so the case is added only when one was made.
    if (::mkfifo(pipe.c_str(), 0600) == 0) cases.push_back({pipe, Code::NotAFile, "it is a named pipe, not a file"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(LoadImageA(nullptr, c.path.c_str(), IMAGE_BITMAP, 0, 0, kFromFile), nullptr);
        EXPECT_EQ(LastLoadImageFailure().code, c.code);
        EXPECT_EQ(LastLoadImageFailure().reason, c.reason);
        EXPECT_EQ(ImageBands::Open(c.path.c_str()), nullptr);
        EXPECT_EQ(LastLoadImageFailure().reason, c.reason);
    }
    // A null path is refused as a bad request, unlike the empty path above, which counts as a
    // missing file.
    EXPECT_EQ(LoadImageA(nullptr, nullptr, IMAGE_BITMAP, 0, 0, kFromFile), nullptr);
    EXPECT_EQ(LastLoadImageFailure().reason, "the request is not one for a bitmap file");
    // A success clears the failure before it.
    HBITMAP section = LoadImageA(nullptr, WriteFile("good.bmp", good).c_str(), IMAGE_BITMAP, 0, 0, kFromFile);
    ASSERT_NE(section, nullptr);
    EXPECT_FALSE(LastLoadImageFailure().failed());
    DeleteObject(section);
}

// Large files are read in several parts at once: every byte must still land in its place, in both row
// orders, and up to the last partial part.
TEST_F(LoadImageTest, LargeFilesArriveWhole) {
    struct Case {
        int width, height;
        bool topDown;
    } cases[] = {{1500, 1000, false}, {2501, 1333, true}, {3001, 2003, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        BmpLayout layout;
        layout.width = c.width;
        layout.height = c.height;
        layout.topDown = c.topDown;
        layout.bitCount = 24;
        // The unsigned products wrap and mix both coordinates, so bytes landing in the wrong place
        // are very likely to differ. The mask keeps the 24 bits a pixel holds.
        auto value = [](int x, int y) { return static_cast<DWORD>((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF; };
        // The file uses the case's row order while the expected rows are packed bottom-up, so a
        // top-down file must arrive flipped.
        const std::string path = WriteFile("large.bmp", WriteBmp(layout, PackRows(c.width, c.height, 24, c.topDown, value)));
        HBITMAP section = LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, kFromFile);
        ASSERT_NE(section, nullptr);
        // The rows as a bottom-up file holds them, padding cleared.
        std::vector<BYTE> expected = PackRows(c.width, c.height, 24, false, value);
        const std::size_t stride = StrideOf(static_cast<std::size_t>(c.width), 24);
        // At width 2501 a row has 7503 pixel bytes in a stride of 7504, so one byte is cleared; at
        // width 1500 the stride is exactly 4500 and the range is empty.
        for (std::size_t at = 0; at < expected.size(); at += stride)
            std::fill(expected.begin() + static_cast<std::ptrdiff_t>(at + 3 * static_cast<std::size_t>(c.width)),
                      expected.begin() + static_cast<std::ptrdiff_t>(at + stride), 0);
        // The sizes must agree first, since the comparison below runs for the expected length and
        // would read past a shorter section.
        ASSERT_EQ(section->sectionBits.size(), expected.size());
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), section->sectionBits.get()));
        DeleteObject(section);
    }
}

// Rows read alone from a file on disk are the whole section's rows, wherever the pixels begin; a file
// whose pixels begin very far in is left to be read whole.
TEST_F(LoadImageTest, RowsReadAloneAreTheWholeSectionsRows) {
    struct Case {
        const char* what;
        int bitCount;
        bool topDown;
        // 100000 puts the pixels beyond 65536 bytes but below 1048576, while 1100000 passes both
        // marks.
        DWORD gap;
        // Whether rows can be read without loading the whole file; DescribeImageRows and
        // LoadImageRows must both agree with it.
        bool alone;
    } cases[] = {
        {"24 bits", 24, false, 0, true},
        {"32 bits top-down", 32, true, 0, true},
        {"pixels past the first 64 KiB", 24, false, 100000, true},
        {"pixels past 1 MiB", 24, false, 1100000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BmpLayout layout;
        layout.width = 37;
        layout.height = 23;
        layout.topDown = c.topDown;
        layout.bitCount = static_cast<WORD>(c.bitCount);
        layout.gap = c.gap;
        // The largest value, at (36, 22), is 12504282, which fits in 24 bits, so one function
        // serves both depths.
        const std::string path = WriteFile("rows.bmp", WriteBmp(layout, PackRows(37, 23, c.bitCount, c.topDown, [](int x, int y) {
                                                           return static_cast<DWORD>(x * 0x10203 + y * 0x70605);
                                                       })));
        HBITMAP whole = LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, kFromFile);
        ASSERT_NE(whole, nullptr);
        BITMAPINFOHEADER described{};
        ASSERT_EQ(DescribeImageRows(path.c_str(), &described), c.alone);
        // Asks for 11 rows starting at row 5 from the top, which are rows 5 to 15.
        HBITMAP band = LoadImageRows(path.c_str(), 5, 11);
        ASSERT_EQ(band != nullptr, c.alone);
        if (c.alone) {
            // The description is of the whole picture, not of the band.
            EXPECT_EQ(std::memcmp(&described, &whole->sectionHeader, sizeof described), 0);
            EXPECT_EQ(band->height, 11);
            const std::size_t stride = StrideOf(37, c.bitCount);
            // Band row k from the bottom is whole row (23 - 5 - 11) + k from the bottom.
            EXPECT_EQ(std::memcmp(band->sectionBits.get(), whole->sectionBits.get() + 7 * stride, 11 * stride), 0);
            DeleteObject(band);
        }
        // 13 + 11 = 24 is one row more than the picture's 23, and the request is refused rather
        // than shortened.
        EXPECT_EQ(LoadImageRows(path.c_str(), 13, 11), nullptr) << "rows below the picture";
        DeleteObject(whole);
    }
    EXPECT_EQ(LoadImageRows((m_dir / "missing.bmp").string().c_str(), 0, 1), nullptr);
    BITMAPINFOHEADER unused{};
    EXPECT_FALSE(DescribeImageRows((m_dir / "missing.bmp").string().c_str(), &unused));
}

TEST_F(LoadImageTest, ASectionHandsItsRowsOverWhole) {
    const std::string path = WriteFile("four.bmp", FourBitFile());
    HBITMAP section = LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, kFromFile);
    ASSERT_NE(section, nullptr);
    // Kept from before the rows are taken, to show that the same memory is handed over and not a
    // copy.
    const BYTE* rows = section->sectionBits.get();
    const HeapBlock taken = TakeDIBSectionBits(section);
    EXPECT_EQ(taken.get(), rows);
    EXPECT_EQ(taken.size(), 12u);
    // Without its rows the section can no longer be read back.
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 16 * sizeof(RGBQUAD), 0);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    // This is a valid request for the section's own size and depth, so the zero lines returned
    // below come from the missing rows.
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = 5;
    header->biHeight = 3;
    header->biPlanes = 1;
    header->biBitCount = 4;
    std::vector<BYTE> bits(12, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetDIBits(dc, section, 0, 3, bits.data(), reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS), 0);
    DeleteDC(dc);
    // A second take finds nothing and gives an empty block, as does a null section.
    EXPECT_FALSE(TakeDIBSectionBits(section));
    EXPECT_FALSE(TakeDIBSectionBits(nullptr));
    // Taking the rows does not release the section, which still has to be deleted.
    EXPECT_EQ(DeleteObject(section), TRUE);
}

}  // namespace
