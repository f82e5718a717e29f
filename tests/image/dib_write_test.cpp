// Writing BMP files: the layout written, the image left as it was, and saving that never loses a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "bmp_file.h"
#include "image/dib.h"
#include "platform/framework/cfile.h"
#include "test_helpers.h"

namespace {

using test::Get;

std::unique_ptr<CDIB> Patterned8(int width, int height) {
    auto dib = test::Image8(width, height);
    // As 13 is odd, 256 bytes in a row take 256 different values, so rows that are moved or
    // swapped are noticed. The fill bytes are patterned too. Byte 20 is 265, stored as 9.
    for (std::size_t i = 0; i < dib->BitsSize(); ++i) dib->Bits()[i] = static_cast<BYTE>(i * 13 + 5);
    // Blue rises while red falls, so a table written with the two exchanged does not compare
    // equal.
    for (int i = 0; i < 256; ++i) dib->Colors()[i] = RGBQUAD{static_cast<BYTE>(i), 7, static_cast<BYTE>(255 - i), 0};
    dib->Header()->biClrUsed = 256;
    return dib;
}

TEST(DibWrite, KindSizedImagesGiveTheGamesLayout) {
    struct Case {
        const char* kind;
        int width, height;
        std::size_t fileSize;
    };
    // The size is 14 bytes of file header, 40 of picture header, 1024 of colours and the rows:
    // 1078 + 124 x 125 = 16578, 1078 + 90000 = 91078 and 1078 + 4096 = 5174. All three widths are
    // multiples of 4 and add no fill.
    for (const Case c : {Case{"Portrait", 124, 125, 16578}, Case{"Monster", 300, 300, 91078},
                         Case{"Equipment", 64, 64, 5174}}) {
        test::TempFolder folder;
        auto dib = Patterned8(c.width, c.height);
        const std::string path = folder.File("out.bmp");
        ASSERT_EQ(dib->Save(path.c_str()), 1) << c.kind;
        const auto bytes = test::ReadAll(path);
        ASSERT_EQ(bytes.size(), c.fileSize) << c.kind;
        // The letters BM read as a little-endian word.
        EXPECT_EQ(Get<WORD>(bytes, 0), 0x4D42);
        EXPECT_EQ(Get<DWORD>(bytes, 2), c.fileSize);
        EXPECT_EQ(Get<DWORD>(bytes, 6), 0u);  // both reserved words
        // Where the rows start: 14 + 40 + 256 x 4.
        EXPECT_EQ(Get<DWORD>(bytes, 10), 1078u);
        EXPECT_EQ(Get<DWORD>(bytes, 14), 40u);
        EXPECT_EQ(Get<LONG>(bytes, 18), c.width);
        EXPECT_EQ(Get<LONG>(bytes, 22), c.height);
        EXPECT_EQ(Get<WORD>(bytes, 26), 1);
        EXPECT_EQ(Get<WORD>(bytes, 28), 8);
        EXPECT_EQ(Get<DWORD>(bytes, 30), 0u);
        EXPECT_EQ(Get<DWORD>(bytes, 34), c.fileSize - 1078);
        EXPECT_EQ(Get<DWORD>(bytes, 46), 256u);
        EXPECT_EQ(std::memcmp(bytes.data() + 54, dib->Colors(), 1024), 0);
        // the file ends with the last pixel row and nothing after it
        EXPECT_EQ(std::memcmp(bytes.data() + 1078, dib->Bits(), c.fileSize - 1078), 0) << c.kind;
        EXPECT_EQ(folder.Names().size(), 1u) << "no temporary file stays behind";
    }
}

TEST(DibWrite, RowsKeepTheirFillBytesAndTheImageIsNotChanged) {
    test::TempFolder folder;
    auto dib = Patterned8(65, 10);  // stride 68: three fill bytes a row
    ASSERT_EQ(dib->Header()->biSizeImage, 680u);
    // An uncompressed picture may hold 0 here. The file must still get the real 68 x 10 = 680,
    // while the picture in memory keeps its 0, so the size is worked out for the file alone.
    dib->Header()->biSizeImage = 0;
    const std::vector<BYTE> before(dib->Bits(), dib->Bits() + dib->BitsSize());
    ASSERT_EQ(dib->Save(folder.File("wide.bmp").c_str()), 1);
    const auto bytes = test::ReadAll(folder.File("wide.bmp"));
    ASSERT_EQ(bytes.size(), 1758u);
    EXPECT_EQ(Get<DWORD>(bytes, 34), 680u);
    // The comparison takes in the three fill bytes of each row, which have to be written as they
    // are and not cleared.
    EXPECT_EQ(std::vector<BYTE>(bytes.begin() + 1078, bytes.end()), before);
    EXPECT_EQ(dib->Header()->biSizeImage, 0u);
    EXPECT_EQ(std::vector<BYTE>(dib->Bits(), dib->Bits() + dib->BitsSize()), before);
}

TEST(DibWrite, TrueColourAndRunLengthImages) {
    test::TempFolder folder;
    {
        CDIB dib;
        ASSERT_TRUE(dib.Picture::CreateBlank(16, 16, 24));  // no colour table
        ASSERT_EQ(dib.Save(folder.File("rgb.bmp").c_str()), 1);
        const auto bytes = test::ReadAll(folder.File("rgb.bmp"));
        // Without a colour table the rows follow the two headers directly, at 14 + 40. Each row is
        // 16 x 3 = 48 bytes.
        EXPECT_EQ(Get<DWORD>(bytes, 10), 54u);
        EXPECT_EQ(Get<DWORD>(bytes, 2), 54u + 48u * 16u);
        EXPECT_EQ(bytes.size(), 54u + 48u * 16u);
    }
    {
        // A run-length image is written with its held image size and its bytes as they are.
        auto dib = Patterned8(4, 4);
        dib->Header()->biCompression = BI_RLE8;
        // The block holds 16 bytes, but only the 6 counted here belong to the file. Run-length
        // rows have no fixed length, so width and height cannot give the size.
        dib->Header()->biSizeImage = 6;
        ASSERT_EQ(dib->Save(folder.File("rle.bmp").c_str()), 1);
        const auto bytes = test::ReadAll(folder.File("rle.bmp"));
        ASSERT_EQ(bytes.size(), 1078u + 6u);
        EXPECT_EQ(Get<DWORD>(bytes, 30), BI_RLE8);
        EXPECT_EQ(Get<DWORD>(bytes, 34), 6u);
        EXPECT_EQ(std::memcmp(bytes.data() + 1078, dib->Bits(), 6), 0);
    }
}

TEST(DibWrite, WriteNeedsAFileAndBlocksThatHoldWhatTheHeaderCounts) {
    auto dib = Patterned8(4, 4);
    EXPECT_EQ(dib->Write(nullptr), 0);
    test::TempFolder folder;
    CFile file;
    ASSERT_TRUE(file.Open(folder.File("x.bmp").c_str(), CFile::modeCreate | CFile::modeWrite));
    // 100 rows of 4 bytes need 400 bytes where the block has 16. Writing by the header alone would
    // read past its end.
    dib->Header()->biHeight = 100;  // more rows than the buffer holds
    EXPECT_EQ(dib->Write(&file), 0);
    // The height is put right again so that the colour count is the only thing left to refuse.
    dib->Header()->biHeight = 4;
    dib->Header()->biClrUsed = 1000;  // more colours than the table holds
    EXPECT_EQ(dib->Write(&file), 0);
    // An empty file shows that both checks come before the first header is written, not between
    // the headers and the rows.
    EXPECT_EQ(file.GetLength(), 0u) << "nothing was written";
}

TEST(DibSave, MissingFolderShowsTheFailureAndCreatesNothing) {
    auto dib = Patterned8(124, 125);
    {
        test::TempFolder folder;
        test::CapturedMessages messages;
        const std::string path = folder.File("no/such/folder/out.bmp");
        EXPECT_EQ(dib->Save(path.c_str()), 0);
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_EQ(messages.texts[0], "Failed to create file: " + path + "\nthe folder does not exist");
        // The missing folders are not made on the way either.
        EXPECT_TRUE(folder.Names().empty());
    }
}

TEST(DibSave, ReadOnlyFileIsNotReplaced) {
    auto dib = Patterned8(124, 125);
    {
        test::TempFolder folder;
        const std::string path = folder.Write("locked.bmp", {1, 2, 3});
        ::chmod(path.c_str(), 0444);
        test::CapturedMessages messages;
        // The superuser may write the file whatever its mode says, and then there is no refusal to
        // test.
        if (::access(path.c_str(), W_OK) == 0) GTEST_SKIP() << "running as a user who may write any file";
        EXPECT_EQ(dib->Save(path.c_str()), 0);
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_EQ(messages.texts[0], "Failed to create file: " + path + "\npermission denied");
        // On POSIX systems renaming over a file needs write permission on its folder, not on the
        // file, so the mode alone would not stop a save that replaces the file; the refusal has to
        // come from looking at the file itself.
        EXPECT_EQ(test::ReadAll(path), (std::vector<BYTE>{1, 2, 3}));
    }
}

// Each way a save can fail keeps the message's first line and says why on the next, and leaves what was
// there as it was.
TEST(DibSave, FailuresSayWhyOnTheSecondLine) {
    auto dib = Patterned8(4, 4);
    test::TempFolder folder;
    const std::string plainFile = folder.Write("plain.bmp", {1, 2, 3});
    std::filesystem::create_directory(folder.path / "a folder.bmp");
    struct Case {
        std::string path;
        std::string message;
    };
    // The first two paths fail as the file is created, the last two only as it is written, which
    // decides the first line of the message. The long name has 304 characters, more than the 255
    // that common file systems allow.
    const Case cases[] = {
        {folder.File("missing/out.bmp"), "Failed to create file: " + folder.File("missing/out.bmp") + "\nthe folder does not exist"},
        {plainFile + "/out.bmp", "Failed to create file: " + plainFile + "/out.bmp\na folder on its path is not a folder"},
        {folder.File("a folder.bmp"), "Failed to write file: " + folder.File("a folder.bmp") + "\nit is a folder, not a file"},
        {folder.File(std::string(300, 'n') + ".bmp"),
         "Failed to write file: " + folder.File(std::string(300, 'n') + ".bmp") + "\nthe file's name is too long"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        test::CapturedMessages messages;
        EXPECT_EQ(dib->Save(c.path.c_str()), 0);
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_EQ(messages.texts[0], c.message);
    }
    EXPECT_EQ(test::ReadAll(plainFile), (std::vector<BYTE>{1, 2, 3}));
    EXPECT_TRUE(std::filesystem::is_empty(folder.path / "a folder.bmp"));
    // The two names are plain.bmp and the folder, both made by the test itself.
    EXPECT_EQ(folder.Names().size(), 2u) << "no temporary file stays behind";
}

// A full disk raises the system's "no space" while writing; the reason the user reads says so.
TEST(DibWrite, AFullDiskIsReportedAsSuch) {
    CFile full;
    // Linux provides this device, on which each write fails with ENOSPC, so no disk has to be
    // filled.
    if (!full.Open("/dev/full", CFile::modeWrite)) GTEST_SKIP() << "no /dev/full here";
    auto dib = Patterned8(4, 4);
    PictureError error;
    try {
        dib->WriteChecked(&full, &error);
        // A file may hold small writes back in a buffer, so the error can come from the write or
        // only from the flush. Both are inside the try block for that reason.
        full.Flush();
        ADD_FAILURE() << "writing to a full disk raised nothing";
    } catch (const CFileException& exception) {
        EXPECT_EQ(exception.m_lOsError, ENOSPC);
        const PictureError why = WriteErrorOf(std::error_code(exception.m_lOsError, std::system_category()));
        EXPECT_EQ(why.code, PictureErrorCode::DiskFull);
        EXPECT_EQ(why.reason, "the disk is full");
    }
    // Abort closes the file without raising, where a normal close could try the failed write again
    // and throw out of the test.
    full.Abort();
}

TEST(DibWrite, NothingWrittenSaysWhy) {
    auto dib = Patterned8(4, 4);
    PictureError error;
    // A refusal before writing comes back as 0 with a reason, whereas an error of the system while
    // writing is raised as an exception, as on the full disk above.
    EXPECT_EQ(dib->WriteChecked(nullptr, &error), 0);
    EXPECT_EQ(error.reason, "there is no file to write");
    test::TempFolder folder;
    CFile file;
    ASSERT_TRUE(file.Open(folder.File("x.bmp").c_str(), CFile::modeCreate | CFile::modeWrite));
    dib->Header()->biHeight = 100;  // more rows than the buffer holds
    EXPECT_EQ(dib->WriteChecked(&file, &error), 0);
    EXPECT_EQ(error.code, PictureErrorCode::WriteFailed);
    EXPECT_EQ(error.reason, "the picture in memory does not hold what its header says");
    EXPECT_EQ(file.GetLength(), 0u);
}

TEST(DibSave, AWriteThatFailsPartWayLeavesTheEarlierFileAsItWas) {
    test::TempFolder folder;
    // At 3000 bytes the earlier file is below the limit of 4096 set later, so only the new file
    // can run into it.
    const std::vector<BYTE> earlier(3000, 0x5A);
    const std::string path = folder.Write("portrait.bmp", earlier);
    auto dib = Patterned8(124, 125);

    // A file-size limit below the 16578 bytes of the new file makes the write fail part-way, as a full
    // disk would.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered, because an ordinary process may raise that again up to the
    // hard one. With SIGXFSZ ignored, a write past the limit fails with EFBIG instead of ending
    // the process.
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    test::CapturedMessages messages;
    // The result is kept and checked only after the limit and the signal are put back. An
    // assertion that returned earlier would leave the limit on for the tests that follow.
    const BOOL saved_result = dib->Save(path.c_str());
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, SIG_DFL);

    EXPECT_EQ(saved_result, 0);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "Failed to write file: " + path + "\nthe file is larger than the system allows");
    EXPECT_EQ(test::ReadAll(path), earlier);
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"portrait.bmp"}) << "no temporary file stays behind";
}

TEST(DibSave, ReplacesAnEarlierFileWholeAndReadsBackTheSame) {
    test::TempFolder folder;
    // The earlier file is longer than the new one, 9000 bytes against 5174, so writing over it
    // without cutting it would leave an old tail and fail the size check.
    const std::string path = folder.Write("equipment.bmp", std::vector<BYTE>(9000, 1));
    ::chmod(path.c_str(), 0640);
    auto dib = Patterned8(64, 64);
    ASSERT_EQ(dib->Save(path.c_str()), 1);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 5174);
    // A new file put in the old one's place brings its own mode with it, so the save has to carry
    // the old mode over.
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "the replaced file's permissions stay";

    CDIB back;
    ASSERT_EQ(back.Load(path.c_str()), 1);
    EXPECT_EQ(back.GetWidth(), 64);
    EXPECT_EQ(back.GetHeight(), 64);
    EXPECT_EQ(std::memcmp(back.Bits(), dib->Bits(), 4096), 0);
    EXPECT_EQ(std::memcmp(back.Colors(), dib->Colors(), 1024), 0);
}

TEST(DibSave, BackslashesInThePathAreSeparators) {
    test::TempFolder folder;
    std::filesystem::create_directory(folder.path / "UserBMP");
    // Only the last two separators are backslashes. On POSIX systems a backslash is an ordinary
    // character in a name, so left unchanged this path would mean one oddly named file beside the
    // temporary folder.
    const std::string windowsStyle = folder.path.string() + "\\UserBMP\\hero.bmp";
    auto dib = Patterned8(124, 125);
    ASSERT_EQ(dib->Save(windowsStyle.c_str()), 1);
    EXPECT_EQ(test::ReadAll(folder.File("UserBMP/hero.bmp")).size(), 16578u);
}

}  // namespace

// A link in the target's place: one to a file has that file replaced and stays a link; one to nothing
// is itself replaced, and nothing is made where it pointed.
TEST(DibSave, ALinkInTheTargetsPlace) {
    auto dib = Patterned8(64, 64);
    test::TempFolder folder;
    std::filesystem::create_directory(folder.path / "kept");
    const std::string kept = folder.Write("kept/picture.bmp", {1, 2, 3});
    const std::string linked = folder.File("linked.bmp");
    std::filesystem::create_symlink(kept, linked);
    ASSERT_EQ(dib->Save(linked.c_str()), 1);
    // Renaming onto the link would replace the link itself and leave the kept file with its 3
    // bytes. The save therefore has to follow the link to its target first.
    EXPECT_TRUE(std::filesystem::is_symlink(linked));
    EXPECT_EQ(test::ReadAll(kept).size(), 5174u);

    // This file is never made, so the second link leads nowhere.
    const std::string nowhere = folder.File("kept/gone.bmp");
    const std::string dangling = folder.File("dangling.bmp");
    std::filesystem::create_symlink(nowhere, dangling);
    ASSERT_EQ(dib->Save(dangling.c_str()), 1);
    EXPECT_FALSE(std::filesystem::is_symlink(dangling));
    EXPECT_EQ(test::ReadAll(dangling).size(), 5174u);
    EXPECT_FALSE(std::filesystem::exists(nowhere));
}

void SetAge(const std::string& path, time_t seconds) {
    const timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    // A failed ASSERT here leaves only this helper; the test that called it is marked failed but
    // goes on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A save removes the leftovers of killed saves from the folder it saves into once they are an hour old;
// the user's files that look like them stay, and the save itself leaves nothing beside its file.
TEST(DibSave, StaleTemporariesOfTheProgramAreRemovedFromTheFolder) {
    test::TempFolder folder;
    struct Leftover {
        const char* name;
        time_t age;
        bool removed;
    };
    // A name must match in full to count as a leftover: the leading dot, the prefix, the letters
    // and digits after it, and .tmp for the longer prefix. A missing dot, nothing after the prefix
    // or an added .bmp makes it the user's. Of the matching names, 7200 and 3700 seconds are past
    // the hour of 3600, while 1800 and 10 are not.
    const Leftover leftovers[] = {
        {".varnhold-save-a1B2c3", 2 * 3600, true},
        {".varnhold-bmp-utility-save-a1B2c3.tmp", 3700, true},
        {".varnhold-save-x9Y8z7", 30 * 60, false},  // a save of another process going on now
        {".varnhold-bmp-utility-save-x9Y8z7.tmp", 10, false},
        {".varnhold-save-a1B2c3.bmp", 2 * 3600, false},
        {".varnhold-save-", 2 * 3600, false},
        {"varnhold-save-a1B2c3", 2 * 3600, false},
        {"old-portrait.bmp", 2 * 3600, false},
    };
    for (const Leftover& l : leftovers) {
        // The age is set after the writing, since writing sets the file's time to now.
        folder.Write(l.name, {7});
        SetAge(folder.File(l.name), l.age);
    }
    auto dib = Patterned8(64, 64);
    ASSERT_EQ(dib->Save(folder.File("sword.bmp").c_str()), 1);
    // The saved file and the six names that stay, seven in all. Both lists are sorted, so the
    // order in which the folder is read does not matter.
    std::vector<std::string> expected{"sword.bmp"};
    for (const Leftover& l : leftovers)
        if (!l.removed) expected.push_back(l.name);
    std::vector<std::string> names = folder.Names();
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}
