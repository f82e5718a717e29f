// Writing the registry file: everything else in it kept, the replacement atomic, failures leaving the
// old file as it was.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <random>

#include "registry_test_support.h"

namespace {

namespace fs = std::filesystem;
using test::ReadString;
using test::WriteString;

// Stores values through the registry calls, then compares the file, its folder and its permissions
// with what they should be. The sample file here mixes values of several types with a comment, a
// line that does not parse, another hive and a deletion header, all of which a write has to carry
// over. WriteString creates the key and then sets the value, and returns the status of the step
// that failed. Tests that drop privileges or lower a process limit do the write in a child
// process, and the parent inspects what is left on disk.
const std::string kRichFile =
    "REGEDIT4\n"
    "; kept by hand\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3\\Directories]\n"
    "\"root\"=\"C:\\\\Games\\\\Varnhold\\\\\"\n"
    "\"Window\"=dword:0000002a\n"
    "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\n"
    "  16,17,18\n"
    "\"Path\"=hex(2):25,00,48,00,00,00\n"
    "\"Quote\"=\"say \\\"hi\\\"\"\n"
    "\"not a value line\n"
    "@=\"default\"\n"
    "\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Orvane]\n"
    "\"Machine\"=\"wide\"\n"
    "\n"
    "[-HKEY_CURRENT_USER\\Software\\Gone]\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Other]\n"
    "\"Other\"=\"value\"\n";

class RegistryWriteTest : public test::RegistryTest {};

// The expected list is the old one with a single line replaced, so the order of the lines is
// checked too. Blank lines are left out on both sides.
TEST_F(RegistryWriteTest, ChangingAValueKeepsEveryOtherLine) {
    test::WriteFile(file(), kRichFile);
    ASSERT_EQ(WriteString("Software\\Orvane\\RIZI3\\Directories", "root", "E:\\Varnhold\\"), ERROR_SUCCESS);

    std::vector<std::string> expected = test::NonBlankLines(kRichFile);
    const auto changed = std::find(expected.begin(), expected.end(), "\"root\"=\"C:\\\\Games\\\\Varnhold\\\\\"");
    // The result is dereferenced next, which the end iterator does not allow; this fails first if
    // the sample file is edited.
    ASSERT_NE(changed, expected.end());
    *changed = "\"root\"=\"E:\\\\Varnhold\\\\\"";
    EXPECT_EQ(test::NonBlankLines(test::ReadFile(file())), expected);
}

TEST_F(RegistryWriteTest, AddingAValuePutsItAtTheEndOfItsKey) {
    test::WriteFile(file(), kRichFile);
    ASSERT_EQ(WriteString("Software\\Orvane\\RIZI3\\Directories", "UserBMP", "C:\\Games\\Varnhold\\UserBMP\\"),
              ERROR_SUCCESS);

    std::vector<std::string> expected = test::NonBlankLines(kRichFile);
    // With blank lines dropped, inserting before the next header means directly after the key's
    // last line, @="default".
    const auto afterKey = std::find(expected.begin(), expected.end(), "[HKEY_LOCAL_MACHINE\\Software\\Orvane]");
    ASSERT_NE(afterKey, expected.end());
    expected.insert(afterKey, "\"UserBMP\"=\"C:\\\\Games\\\\Varnhold\\\\UserBMP\\\\\"");
    EXPECT_EQ(test::NonBlankLines(test::ReadFile(file())), expected);

    // ... and what is kept still means the same.
    test::OpenedKey opened("Software\\Orvane\\RIZI3\\Directories");
    ASSERT_EQ(opened.status, ERROR_SUCCESS);
    BYTE data[64] = {};
    DWORD size = sizeof(data);
    DWORD type = 0;
    ASSERT_EQ(RegQueryValueExA(opened.key, "Blob", nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    // The first line of the blob holds 00 to 15 in hex, 22 bytes, and its continuation three more,
    // so the last byte, 18, is at index 24.
    EXPECT_EQ(size, 25u);
    EXPECT_EQ(data[24], 0x18);
    EXPECT_EQ(ReadString("Software\\Orvane\\RIZI3\\Directories", "Quote"), "say \"hi\"");
    EXPECT_EQ(ReadString("Software\\Other", "Other"), "value");
}

TEST_F(RegistryWriteTest, AFileWithCrLfAndAByteOrderMarkIsRewrittenWithItsLines) {
    std::string windowsFile = "\xEF\xBB\xBF";
    for (char c : kRichFile) {
        if (c == '\n') windowsFile += '\r';
        windowsFile += c;
    }
    test::WriteFile(file(), windowsFile);
    // Stores the value that is already there, so no line should differ and only the encoding can
    // change.
    ASSERT_EQ(WriteString("Software\\Other", "Other", "value"), ERROR_SUCCESS);
    const std::string rewritten = test::ReadFile(file());
    EXPECT_EQ(test::NonBlankLines(rewritten), test::NonBlankLines(kRichFile));
    // NonBlankLines strips carriage returns, so the comparison above cannot see them. This shows
    // that the first line now has a bare line feed and no byte order mark before it.
    EXPECT_TRUE(rewritten.starts_with("REGEDIT4\n")) << rewritten;
}

// Compares the exact bytes, blank lines included: the second write adds its key after one blank
// line, and none follows the last value.
TEST_F(RegistryWriteTest, ANewFileHasTheSignatureAndABlankLineBetweenKeys) {
    ASSERT_EQ(WriteString("Software\\Orvane\\RIZI3\\Directories", "UserBMP", "C:\\U\\"), ERROR_SUCCESS);
    ASSERT_EQ(WriteString("Software\\Second", "a", "b"), ERROR_SUCCESS);
    EXPECT_EQ(test::ReadFile(file()),
              "REGEDIT4\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3\\Directories]\n"
              "\"UserBMP\"=\"C:\\\\U\\\\\"\n"
              "\n"
              "[HKEY_CURRENT_USER\\Software\\Second]\n"
              "\"a\"=\"b\"\n");
}

TEST_F(RegistryWriteTest, AMissingFileIsAnEmptyRegistryAndItsFoldersAreMadeOnWrite) {
    // Three folder levels that do not exist yet.
    const fs::path deep = folder() / "a" / "b" / "c" / "registry.reg";
    // Points the registry to this path in place of the fixture's file for the rest of the test.
    test::ScopedEnv env("VARNHOLD_REGISTRY", deep.c_str());
    // The root key opens even without a file, while any key below it is not found.
    test::OpenedKey root("");
    EXPECT_EQ(root.status, ERROR_SUCCESS);
    test::OpenedKey software("Software");
    EXPECT_EQ(software.status, ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fs::exists(deep.parent_path()));  // reading creates nothing

    ASSERT_EQ(WriteString("Software\\A", "v", "w"), ERROR_SUCCESS);
    EXPECT_EQ(ReadString("Software\\A", "v"), "w");
    // The listing also shows that no temporary file stayed behind.
    EXPECT_EQ(test::FolderListing(deep.parent_path()), std::vector<std::string>{"registry.reg"});
}

TEST_F(RegistryWriteTest, AReadOnlyFolderFailsTheWriteAndKeepsTheOldFile) {
    test::WriteFile(file(), kRichFile);
    // The file stays readable to others, so the child gets past reading and it is the write that
    // is refused. If the tests do not run as superuser, the child still owns the file and may
    // write to it, and only the folder's missing write permission stops the replacement.
    fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read, fs::perm_options::replace);
    fs::permissions(folder(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace);
    // The superuser is not bound by permissions, hence the dropped privileges. The status travels
    // as an exit code of 8 bits, so only codes up to 255 arrive intact.
    const int setStatus = test::RunInChild(test::Privileges::Dropped, [] {
        return static_cast<int>(WriteString("Software\\Orvane\\RIZI3\\Directories", "root", "changed"));
    });
    // This key is not in the file, so creating it needs a write of its own and the creation itself
    // must report the refusal.
    const int createStatus = test::RunInChild(test::Privileges::Dropped, [] {
        HKEY key = nullptr;
        return static_cast<int>(
            RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\New", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr));
    });
    EXPECT_EQ(setStatus, ERROR_ACCESS_DENIED);
    EXPECT_EQ(createStatus, ERROR_ACCESS_DENIED);
    EXPECT_EQ(test::ReadFile(file()), kRichFile);
    EXPECT_EQ(test::FolderListing(folder()), std::vector<std::string>{"registry.reg"});
}

// A write that fails half-way (here: the file size limit of the process) leaves no half-written file,
// neither in the registry file's place nor beside it.
TEST_F(RegistryWriteTest, AWriteThatFailsHalfWayLeavesTheOldFileAndNoTemporaryFile) {
    test::WriteFile(file(), kRichFile);
    const int status = test::RunInChild(test::Privileges::Kept, [] {
        // By default this signal ends the process when a file outgrows the limit; ignored, the
        // write call fails instead and the code under test has to handle it.
        std::signal(SIGXFSZ, SIG_IGN);
        // 64 bytes are fewer than the sample file alone, so the first part of the new content fits
        // and the rest does not. The limit holds for the child only.
        const rlimit limit{64, 64};
        // 255 cannot be mistaken for the expected status.
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 255;
        return static_cast<int>(WriteString("Software\\Orvane\\RIZI3\\Directories", "root", std::string(200, 'x')));
    });
    EXPECT_EQ(status, ERROR_DISK_FULL);
    EXPECT_EQ(test::ReadFile(file()), kRichFile);
    EXPECT_EQ(test::FolderListing(folder()), std::vector<std::string>{"registry.reg"});
}

TEST_F(RegistryWriteTest, AnUnreadableFileDeniesAccessAndIsNotOverwritten) {
    test::WriteFile(file(), kRichFile);
    // The folder lets the child create and rename files, so only the unreadable file itself can
    // stop the write. Treating it as missing would replace it with a file holding just the new
    // key.
    test::OpenToEveryone(folder());
    fs::permissions(file(), fs::perms::none, fs::perm_options::replace);
    const int openStatus = test::RunInChild(test::Privileges::Dropped, [] {
        test::OpenedKey opened("");
        return static_cast<int>(opened.status);
    });
    const int writeStatus = test::RunInChild(test::Privileges::Dropped, [] {
        return static_cast<int>(WriteString("Software\\Other", "Other", "changed"));
    });
    EXPECT_EQ(openStatus, ERROR_ACCESS_DENIED);
    EXPECT_EQ(writeStatus, ERROR_ACCESS_DENIED);
    // The parent needs read permission back for the comparison when it is not the superuser.
    fs::permissions(file(), fs::perms::owner_read, fs::perm_options::replace);
    EXPECT_EQ(test::ReadFile(file()), kRichFile);
}

// Unlike a missing file, which counts as an empty registry, a folder in its place makes even the
// root key fail to open. Permissions play no part, so no child is needed.
TEST_F(RegistryWriteTest, SomethingOtherThanAFileInItsPlaceDeniesAccess) {
    fs::create_directory(file());
    test::OpenedKey opened("");
    EXPECT_EQ(opened.status, ERROR_ACCESS_DENIED);
    EXPECT_EQ(WriteString("Software\\A", "v", "w"), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::is_directory(file()));
}

TEST_F(RegistryWriteTest, AnOversizedFileIsNeitherReadNorReplaced) {
    {
        // The block closes the stream, and so flushes the text, before the file is resized.
        std::ofstream out(file(), std::ios::binary);
        out << kRichFile;
    }
    // Growing the file fills it with zero bytes after the text, so it starts like a good file and
    // only its size, above the limit of 16 MiB, rules it out.
    fs::resize_file(file(), 17 * 1024 * 1024);  // sparse: cheap to make
    test::OpenedKey opened("Software\\Orvane\\RIZI3\\Directories");
    EXPECT_EQ(opened.status, ERROR_FILE_TOO_LARGE);
    EXPECT_EQ(WriteString("Software\\A", "v", "w"), ERROR_FILE_TOO_LARGE);
    EXPECT_EQ(fs::file_size(file()), 17u * 1024 * 1024);
    // Only the start is compared, as the rest is zeros.
    EXPECT_EQ(test::ReadFile(file()).substr(0, kRichFile.size()), kRichFile);
}

// Renaming a new file over the link would turn the link into a plain file and leave its target
// with the old content. The write has to replace the target instead, and give the new file the old
// mode, here 640.
TEST_F(RegistryWriteTest, TheFileKeepsItsPermissionsAndALinkStaysALink) {
    const fs::path kept = folder() / "dotfiles" / "varnhold.reg";
    fs::create_directory(kept.parent_path());
    test::WriteFile(kept, kRichFile);
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    fs::create_symlink(kept, file());

    ASSERT_EQ(WriteString("Software\\Other", "Other", "through the link"), ERROR_SUCCESS);
    EXPECT_TRUE(fs::is_symlink(file()));
    EXPECT_EQ(ReadString("Software\\Other", "Other"), "through the link");
    // Reads the target by its own path, since the check above would also pass if the link had been
    // replaced.
    EXPECT_NE(test::ReadFile(kept).find("through the link"), std::string::npos);
    EXPECT_EQ(fs::status(kept).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The target's folder is the one to look in for a leftover temporary file.
    EXPECT_EQ(test::FolderListing(kept.parent_path()), std::vector<std::string>{"varnhold.reg"});
}

// Randomly damaged files: reading never fails, and a write adds its key without losing any line.
TEST_F(RegistryWriteTest, DamagedFilesSurviveARewrite) {
    // The length is given because the text contains a zero byte, where a view made from the
    // pointer alone would end.
    constexpr std::string_view kDamage("\\\"[]=@\n\r\0x,:-", 13);
    std::mt19937 random(2024);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::string damaged = kRichFile;
        const int changes = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < changes; ++i) {
            // 9 is the length of "REGEDIT4\n", so positions run from 9 to the last byte. Bytes are
            // replaced and none added, so the size stays the same. The final line feed can be hit
            // too, and then the new key must still start on a line of its own.
            const std::size_t at = 9 + random() % (damaged.size() - 9);  // the signature stays
            damaged[at] = kDamage[random() % kDamage.size()];
        }
        test::WriteFile(file(), damaged);
        test::OpenedKey root("");
        ASSERT_EQ(root.status, ERROR_SUCCESS);
        ASSERT_EQ(WriteString("Software\\ZzFresh", "v", "w"), ERROR_SUCCESS);

        // Taken from the damaged text, not the sample, as the damage may split or join lines. The
        // new key is not in the file, so its header and value are expected at the very end.
        std::vector<std::string> expected = test::NonBlankLines(damaged);
        expected.push_back("[HKEY_CURRENT_USER\\Software\\ZzFresh]");
        expected.push_back("\"v\"=\"w\"");
        EXPECT_EQ(test::NonBlankLines(test::ReadFile(file())), expected);
        // The new key must be readable whatever damage stands before it.
        EXPECT_EQ(ReadString("Software\\ZzFresh", "v"), "w");
    }
}

}  // namespace
