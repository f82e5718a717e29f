// Reading pictures plainly: the failures given back with their first line and reason, the program's own
// reader behind the loader, rows alone and bands that make up the whole, and reading on several threads.
#include <gtest/gtest.h>

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "image/picture_read.h"
#include "picture_test_support.h"
#include "tests/gdi_loader/bmp_fixture.h"

using namespace bmp_fixture;
using namespace picture_test;

namespace {

TEST(PictureLoad, AFailureIsGivenBackWithItsFirstLineCodeAndReasonAndThePictureStaysAsItWas) {
    test::TempFolder folder;
    const std::string missing = (folder.path() / "missing.bmp").string();
    const struct {
        std::string path;
        std::string message;
        PictureErrorCode code;
        std::string reason;
    } cases[] = {
        {missing, "Failed to open file: " + missing, PictureErrorCode::NotFound, "the file does not exist"},
        {folder.path().string(), "Failed to open file: " + folder.path().string(), PictureErrorCode::NotAFile,
         "it is a folder, not a file"},
        {Written(folder, "short.bmp", {'B', 'M', 1, 2}), "Failed to load file: " + (folder.path() / "short.bmp").string(),
         PictureErrorCode::Damaged, "the file is too short to be a BMP file"},
        // Neither "BM" nor another format's signature: the reason names every format read.
        {Written(folder, "text.bmp", std::vector<BYTE>(100, 'x')), "Failed to load file: " + (folder.path() / "text.bmp").string(),
         PictureErrorCode::NotBmp,
         "not a picture in a format the program reads (BMP, JPEG, PNG, WebP, GIF, TIFF, HEIC, HEIF or AVIF)"},
        // A PNG by its content goes to its own library, which says what is wrong with it.
        {Written(folder, "photo.bmp", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0}),
         "Failed to load file: " + (folder.path() / "photo.bmp").string(), PictureErrorCode::Damaged, "the PNG data ends early"},
    };
    for (const auto& c : cases) {
        Picture picture;
        ASSERT_TRUE(picture.CreateBlank(3, 2));
        const Blocks before = BlocksOf(picture);
        const PictureFailure failure = LoadPicture(c.path.c_str(), picture);
        EXPECT_TRUE(failure.failed()) << c.path;
        EXPECT_EQ(failure.message, c.message);
        EXPECT_EQ(failure.path, c.path);
        EXPECT_EQ(failure.error.code, c.code) << c.path;
        EXPECT_EQ(failure.error.reason, c.reason) << c.path;
        EXPECT_TRUE(BlocksOf(picture) == before) << c.path;
    }
}

// An 8-bit file with two colour planes: the loader refuses it, the program's own reader takes it.
std::vector<BYTE> TwoPlaneFile() {
    BmpLayout layout;
    layout.width = 5;
    layout.height = 3;
    layout.planes = 2;
    layout.colours = DistinctColours(7);
    return WriteBmp(layout, PackRows(5, 3, 8, false, [](int x, int y) { return static_cast<DWORD>(x + y) % 7; }));
}

TEST(PictureLoad, TheProgramsOwnReaderTakesWhatTheLoaderRefuses) {
    test::TempFolder folder;
    const std::vector<BYTE> file = TwoPlaneFile();
    const std::string path = Written(folder, "planes.bmp", file);
    Picture byLoader;
    EXPECT_EQ(ReadBmpPicture(path.c_str(), byLoader).reason, "2 colour planes; BMP files have 1");

    Picture picture;
    ASSERT_FALSE(LoadPicture(path.c_str(), picture).failed());
    // The file's own header and table (7 entries in a block with room for 256), and its rows.
    EXPECT_EQ(picture.Header()->biPlanes, 2);
    EXPECT_EQ(picture.Header()->biClrUsed, 7u);
    EXPECT_EQ(picture.Header()->biSizeImage, 24u);
    EXPECT_EQ(picture.ColorCapacity(), 256u);
    EXPECT_EQ(std::memcmp(picture.Colors(), file.data() + 54, 7 * 4), 0);
    EXPECT_EQ(std::vector<BYTE>(picture.Bits(), picture.Bits() + picture.BitsSize()), std::vector<BYTE>(file.end() - 24, file.end()));
}

// The own reader shares the file with other readers but not with a writer holding it: then the file
// cannot be opened, and the loader's reason is told.
TEST(PictureLoad, AFileAWriterHoldsIsNotReadByTheOwnReader) {
    test::TempFolder folder;
    const std::string path = Written(folder, "planes.bmp", TwoPlaneFile());
    const int writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    Picture picture;
    const PictureFailure failure = LoadPicture(path.c_str(), picture);
    ::close(writer);
    EXPECT_EQ(failure.message, "Failed to open file: " + path);
    EXPECT_EQ(failure.error.reason, "2 colour planes; BMP files have 1");
    EXPECT_FALSE(LoadPicture(path.c_str(), picture).failed()) << "once the writer has let go";
}

TEST(PictureRows, RowsAloneAndBandsAreTheRowsOfTheWholePicture) {
    test::TempFolder folder;
    for (const Layout& layout : Layouts()) {
        const std::string path = Written(folder, "picture.bmp", layout.file);
        Picture whole;
        ASSERT_FALSE(ReadBmpPicture(path.c_str(), whole).failed()) << layout.what;
        const Blocks wholeBlocks = BlocksOf(whole);
        const std::vector<BYTE> wholeTable(wholeBlocks.info.begin() + Picture::kHeaderSize, wholeBlocks.info.end());

        BITMAPINFOHEADER described{};
        if (DescribeBmpFileRows(path.c_str(), &described)) {
            EXPECT_EQ(described.biWidth, whole.Width()) << layout.what;
            EXPECT_EQ(described.biHeight, whole.Height()) << layout.what;
            Picture rows;
            ASSERT_FALSE(ReadPictureRows(path.c_str(), 40, 50, rows).failed()) << layout.what;
            EXPECT_EQ(rows.Height(), 50) << layout.what;
            const Blocks rowBlocks = BlocksOf(rows);
            EXPECT_EQ(rowBlocks.bits, RowsFromTop(whole, 40, 50)) << layout.what;
            EXPECT_EQ(std::vector<BYTE>(rowBlocks.info.begin() + Picture::kHeaderSize, rowBlocks.info.end()), wholeTable)
                << layout.what;
            // Rows the picture does not have: refused, the picture as it was.
            EXPECT_TRUE(ReadPictureRows(path.c_str(), whole.Height() - 10, 11, rows).failed()) << layout.what;
            EXPECT_EQ(rows.Height(), 50) << layout.what;
        }

        PictureError error;
        const std::unique_ptr<PictureBands> bands = PictureBands::Open(path.c_str(), &error);
        ASSERT_TRUE(bands) << layout.what << ": " << error.reason;
        int top = whole.Height();
        while (bands->RowsLeft() > 0) {
            const std::int32_t count = std::min(37, bands->RowsLeft());
            top -= count;
            Picture band;
            ASSERT_FALSE(bands->NextBand(count, band).failed()) << layout.what;
            EXPECT_EQ(BlocksOf(band).bits, RowsFromTop(whole, top, count)) << layout.what << ", band at " << top;
        }
        Picture past;
        EXPECT_EQ(bands->NextBand(1, past).reason, "rows were asked for that the picture does not have") << layout.what;
    }
}

// Reading touches nothing shared between pictures: many threads reading the same files at once each
// get what one reading alone gets.
TEST(PictureLoad, FilesReadOnSeveralThreadsAtOnceGiveWhatOneReadingGives) {
    test::TempFolder folder;
    std::vector<std::string> paths;
    std::vector<Blocks> alone;
    for (const Layout& layout : Layouts()) {
        paths.push_back(Written(folder, std::to_string(paths.size()) + ".bmp", layout.file));
        Picture picture;
        ASSERT_FALSE(LoadPicture(paths.back().c_str(), picture).failed()) << layout.what;
        alone.push_back(BlocksOf(picture));
    }
    constexpr int kThreads = 8, kRounds = 4;
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                for (std::size_t i = 0; i < paths.size(); ++i) {
                    Picture picture;
                    const std::size_t k = (i + static_cast<std::size_t>(t)) % paths.size();
                    if (LoadPicture(paths[k].c_str(), picture).failed() || !(BlocksOf(picture) == alone[k])) ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

TEST(PackedDib, ReadAsAFileOfTheSameBytesAndRefusedWhenShort) {
    BmpLayout layout;
    layout.width = 8;  // rows without padding, so that they are the file's bytes as they are
    layout.height = 3;
    layout.colours = DistinctColours(7);
    const std::vector<BYTE> plain = WriteBmp(layout, PackRows(8, 3, 8, false, [](int x, int y) { return static_cast<DWORD>(x * y) % 7; }));
    const std::vector<BYTE> packed(plain.begin() + 14, plain.end());
    Picture picture;
    ASSERT_FALSE(ReadPackedDib(packed.data(), packed.size(), picture).failed());
    EXPECT_EQ(picture.Width(), 8);
    EXPECT_EQ(std::vector<BYTE>(picture.Bits(), picture.Bits() + picture.BitsSize()), std::vector<BYTE>(plain.end() - 24, plain.end()));
    EXPECT_TRUE(SameColours(picture.Colors(), plain.data() + 54, 7));

    const Blocks before = BlocksOf(picture);
    EXPECT_EQ(ReadPackedDib(packed.data(), 39, picture).reason, "the picture handed over is too short to be one");
    EXPECT_TRUE(ReadPackedDib(packed.data(), packed.size() - 1, picture).failed());
    EXPECT_TRUE(BlocksOf(picture) == before);
}

}  // namespace
