// Writing pictures plainly: the file's layout, pictures whose blocks do not hold what their header
// counts, and saves that give their failure back and keep the replaced file's mode.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "image/picture_read.h"
#include "image/picture_write.h"
#include "picture_test_support.h"

using namespace picture_test;

namespace {

// Pictures with known, non-uniform bytes are built in memory, turned into BMP bytes by BmpFileOf,
// and compared field by field with what their header implies. Numbered makes the pictures,
// including ones whose table is too short for their depth, and Joined puts the two parts of the
// result together as they would lie on disk. The save tests then go through the file system, each
// in a temporary folder of its own, and check the folder's contents as well as the file.
DWORD Field32(const std::vector<BYTE>& bytes, std::size_t at) {
    DWORD value;
    // The offsets asked for, such as 2 and 10, are not multiples of four, so the value is copied
    // out rather than read through a DWORD pointer.
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

// A width x height picture of that depth, its table `used` entries of a block of `capacity`, and its
// rows numbered byte by byte.
Picture Numbered(int width, int height, int depth, DWORD used, std::size_t capacity, DWORD compression = BI_RGB) {
    Picture picture;
    picture.CreateBlank(width, height, depth);
    // CreateBlank's own table is replaced, since its size follows from the depth. Here the
    // capacity is free, so an 8-bit picture can be given a block of only 100 entries.
    HeapBlock info = HeapBlock::Allocate(Picture::kHeaderSize + 4 * capacity);
    std::memcpy(info.get(), picture.m_pInfo.get(), Picture::kHeaderSize);
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.get());
    header->biClrUsed = used;
    header->biCompression = compression;
    // The values wrap at 256, and entry 0 becomes 1, 8, 15, 22. The fourth byte is filled too, so
    // a table copied whole can be told from one with that byte cleared.
    for (std::size_t i = 0; i < 4 * capacity; ++i) info.get()[Picture::kHeaderSize + i] = static_cast<BYTE>(i * 7 + 1);
    // The size still comes from the blank picture's rows, so it must be read before Install
    // replaces the blocks. Padding bytes are numbered as well.
    HeapBlock bits = HeapBlock::Allocate(picture.BitsSize());
    for (std::size_t i = 0; i < bits.size(); ++i) bits.get()[i] = static_cast<BYTE>(i * 13 + 5);
    picture.Install(std::move(info), std::move(bits));
    return picture;
}

std::vector<BYTE> Joined(const BmpFileBytes& file) {
    std::vector<BYTE> bytes(file.head.get(), file.head.get() + file.head.size());
    bytes.insert(bytes.end(), file.rows.begin(), file.rows.end());
    return bytes;
}

TEST(PictureWrite, TheFileIsTheHeaderTheTableOfItsColourCountAndTheRows) {
    const struct {
        const char* what;
        Picture picture;
        // A used count of 0 stands for every colour of the depth, so the table has 256 entries at
        // 8 bits and 16 at 4 bits.
        std::size_t tableEntries;
        // Padded row length times height: 5 pixels at 24 bits are 15 bytes, padded to 16, twice; 9
        // pixels at 4 bits are 36 bits, padded to 8 bytes, three times.
        std::size_t rowBytes;
    } cases[] = {
        {"8 bits, 5 colours used of 256", Numbered(3, 2, 8, 5, 256), 5, 8},
        {"8 bits, every colour", Numbered(3, 2, 8, 0, 256), 256, 8},
        {"24 bits, rows padded", Numbered(5, 2, 24, 0, 0), 0, 32},
        {"4 bits", Numbered(9, 3, 4, 0, 16), 16, 24},
    };
    for (const auto& c : cases) {
        PictureError error;
        const std::optional<BmpFileBytes> file = BmpFileOf(c.picture, &error);
        ASSERT_TRUE(file) << c.what << ": " << error.reason;
        const std::vector<BYTE> bytes = Joined(*file);
        // The file header is 14 bytes and the picture header 40. With 5 colours the rows start at
        // 74, and the 8 row bytes make a file of 82.
        const std::size_t offBits = 14 + 40 + 4 * c.tableEntries;
        ASSERT_EQ(bytes.size(), offBits + c.rowBytes) << c.what;
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[1], 'M');
        EXPECT_EQ(Field32(bytes, 2), bytes.size()) << c.what;
        EXPECT_EQ(Field32(bytes, 10), offBits) << c.what;
        EXPECT_EQ(Field32(bytes, 14 + 20), c.rowBytes) << c.what << ": the image size counts the rows";
        EXPECT_EQ(std::memcmp(bytes.data() + 54, c.picture.Colors(), 4 * c.tableEntries), 0) << c.what;
        EXPECT_EQ(std::memcmp(bytes.data() + offBits, c.picture.Bits(), c.rowBytes), 0) << c.what;
    }
}

TEST(PictureWrite, APictureWhoseBlocksDoNotHoldWhatItsHeaderCountsIsNotWritten) {
    Picture shortRows = Numbered(3, 2, 8, 0, 256);
    // The header counts two rows of 4 bytes, so a block of 7 is one byte short.
    shortRows.Install(std::move(shortRows.m_pInfo), HeapBlock::Allocate(7));
    // The used count of 0 means 256 colours at this depth, but the block has room for 100.
    Picture shortTable = Numbered(3, 2, 8, 0, 100);
    Picture runsPastRows = Numbered(3, 2, 8, 0, 256, BI_RLE8);
    // The length of run-length codes cannot be worked out from width and height, so the header's
    // image size is what counts. It says 9 while the block holds 8.
    runsPastRows.Header()->biSizeImage = 9;
    const Picture empty;
    const char* kDoesNotHold = "the picture in memory does not hold what its header says";
    const struct {
        const char* what;
        const Picture& picture;
        const char* reason;
    } cases[] = {
        {"rows shorter than the header counts", shortRows, kDoesNotHold},
        {"a table shorter than the colour count", shortTable, kDoesNotHold},
        {"run-length codes longer than the block", runsPastRows, kDoesNotHold},
        {"no header", empty, "there is no picture to write"},
    };
    for (const auto& c : cases) {
        PictureError error;
        EXPECT_FALSE(BmpFileOf(c.picture, &error)) << c.what;
        EXPECT_EQ(error.code, PictureErrorCode::WriteFailed) << c.what;
        EXPECT_EQ(error.reason, c.reason) << c.what;
    }
}

TEST(PictureSave, ReplacesTheFileKeepingItsModeAndReadsBackTheSame) {
    test::TempFolder folder;
    const std::string path = Written(folder, "saved.bmp", {'o', 'l', 'd'});
    // The mode is set explicitly so that the check after saving does not depend on the umask the
    // test runs under.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const Picture picture = Numbered(8, 4, 8, 0, 256);  // rows without padding, which reading clears
    ASSERT_FALSE(SavePicture(picture, path.c_str()).failed());
    struct stat saved {};
    ASSERT_EQ(::stat(path.c_str(), &saved), 0);
    EXPECT_EQ(saved.st_mode & 07777, 0640u);
    Picture read;
    ASSERT_FALSE(LoadPicture(path.c_str(), read).failed());
    ASSERT_EQ(read.BitsSize(), 32u);
    EXPECT_EQ(std::memcmp(read.Bits(), picture.Bits(), 32), 0);
    // Only the three colour bytes are compared, because the fourth bytes Numbered wrote are not
    // kept by reading.
    EXPECT_TRUE(SameColours(read.Colors(), reinterpret_cast<const BYTE*>(picture.Colors()), 256));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "nothing left beside it";
}

TEST(PictureSave, ToATemporaryLeavesTheTargetAsItWas) {
    test::TempFolder folder;
    const std::string path = Written(folder, "saved.bmp", {'o', 'l', 'd'});
    const Picture picture = Numbered(6, 4, 8, 0, 256);
    std::string temporary, target;
    ASSERT_FALSE(SavePictureToTemporary(picture, path.c_str(), &temporary, &target).failed());
    // The target comes back with symbolic links resolved, so both sides are compared in canonical
    // form; the temporary folder's own path may contain a link.
    EXPECT_EQ(target, std::filesystem::canonical(path).string());
    EXPECT_EQ(test::ReadFile(path), "old");
    // A temporary in the target's own folder can be renamed over it without crossing file systems.
    EXPECT_EQ(std::filesystem::path(temporary).parent_path(), std::filesystem::canonical(folder.path()));
    const std::optional<BmpFileBytes> file = BmpFileOf(picture, nullptr);
    ASSERT_TRUE(file);
    // At 6 pixels a row there are two padding bytes, and their numbered values are expected in the
    // file too.
    const std::vector<BYTE> expected = Joined(*file);
    EXPECT_EQ(test::ReadFile(temporary), std::string(expected.begin(), expected.end()));
}

TEST(PictureSave, AFailureIsGivenBackAndNothingIsLeft) {
    test::TempFolder folder;
    const std::string inMissingFolder = (folder.path() / "missing" / "saved.bmp").string();
    const std::string path = (folder.path() / "saved.bmp").string();
    const Picture empty;
    const struct {
        const char* what;
        // The picture made in place in the first case lives as long as the array, because brace
        // initialisation of an aggregate extends the life of a temporary bound to a reference
        // member. A constructor on this struct would end that.
        const Picture& picture;
        std::string path;
        std::string message;
        std::string reason;
    } cases[] = {
        {"a folder that does not exist", Numbered(2, 2, 8, 0, 256), inMissingFolder, "Failed to create file: " + inMissingFolder,
         "the folder does not exist"},
        {"a picture that cannot be written", empty, path, "Failed to write file: " + path, "there is no picture to write"},
    };
    for (const auto& c : cases) {
        const PictureFailure failure = SavePicture(c.picture, c.path.c_str());
        EXPECT_EQ(failure.message, c.message) << c.what;
        EXPECT_EQ(failure.path, c.path) << c.what;
        EXPECT_EQ(failure.error.reason, c.reason) << c.what;
        // This covers the missing folder, which must not be created, as well as a half-made file
        // or a leftover temporary.
        EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << c.what;
    }
}

}  // namespace
