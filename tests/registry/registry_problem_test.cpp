// A settings file that cannot be read as it is: the registry says which file and why, and the profile
// calls say it once to the user; and the temporary files of settings writes.
#include <sys/stat.h>
#include <fcntl.h>

#include <cctype>
#include <ctime>

#include "os/error.h"
#include "platform/framework/cfile.h"
#include "platform/framework/cwinapp.h"
#include "registry_test_support.h"
#include "tests/common/collected_message_boxes.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kGoodFile =
    "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\TestApp\\Directories]\n\"root\"=\"/games/varnhold/\"\n";

class RegistryProblemTest : public test::RegistryTest {};

// The problem as the last read saw it, after opening the profile's key.
std::optional<RegistryFileProblem> ProblemOfARead() {
    test::OpenedKey opened("Software\\Orvane\\TestApp\\Directories");
    return LastRegistryFileProblem();
}

TEST_F(RegistryProblemTest, EachReasonIsSaidWithTheFile) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::optional<std::string> message;  // nullopt: no problem
    };
    const std::string path = file().string();
    const Case cases[] = {
        {"missing", [](const fs::path&) {}, std::nullopt},
        {"empty", [](const fs::path& f) { test::WriteFile(f, ""); }, std::nullopt},
        {"blank lines only", [](const fs::path& f) { test::WriteFile(f, "\n\r\n  \n"); }, std::nullopt},
        {"good", [](const fs::path& f) { test::WriteFile(f, kGoodFile); }, std::nullopt},
        {"version 5 export", [](const fs::path& f) { test::WriteFile(f, "Windows Registry Editor Version 5.00\n"); },
         std::nullopt},
        {"folder", [](const fs::path& f) { fs::create_directory(f); }, "settings file " + path + " skipped: it is a folder"},
        {"pipe", [](const fs::path& f) { ::mkfifo(f.c_str(), 0600); },
         "settings file " + path + " skipped: it is not a regular file"},
        {"over the limit",
         [](const fs::path& f) {
             test::WriteFile(f, kGoodFile);
             fs::resize_file(f, 16 * 1024 * 1024 + 1);  // sparse: cheap to make
         },
         "settings file " + path + " skipped: it is larger than the limit of 16 MiB"},
        {"text of another kind", [](const fs::path& f) { test::WriteFile(f, "{\"root\": \"/games\"}\n"); },
         "settings file " + path +
             ": it is not a REGEDIT4 file (its first line is not \"REGEDIT4\"); only what parses in it is read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file());
        c.make(file());
        const auto problem = ProblemOfARead();
        ASSERT_EQ(problem.has_value(), c.message.has_value()) << (problem ? problem->Message() : "");
        if (problem) {
            EXPECT_EQ(problem->Message(), *c.message);
            EXPECT_EQ(problem->path, path);
        }
        // A later read of a good file clears it.
        fs::remove_all(file());
        test::WriteFile(file(), kGoodFile);
        EXPECT_FALSE(ProblemOfARead().has_value());
    }
}

TEST_F(RegistryProblemTest, AFileThatCannotBeReadIsPermissionDenied) {
    test::WriteFile(file(), kGoodFile);
    test::OpenToEveryone(folder());
    fs::permissions(file(), fs::perms::none, fs::perm_options::replace);
    const std::string expected = "settings file " + file().string() + " skipped: permission denied";
    const int matches = test::RunInChild(test::Privileges::Dropped, [&] {
        const auto problem = ProblemOfARead();
        return problem && problem->Message() == expected ? 1 : 0;
    });
    EXPECT_EQ(matches, 1);
}

// A file without the signature whose keys parse is still read, as ever; only the warning is new.
TEST_F(RegistryProblemTest, AFileWithoutTheSignatureIsStillReadAsFarAsItParses) {
    test::WriteFile(file(), "[HKEY_CURRENT_USER\\Software\\Orvane\\TestApp\\Directories]\n\"root\"=\"C:\\\\\"\n");
    EXPECT_EQ(test::ReadString("Software\\Orvane\\TestApp\\Directories", "root"), "C:\\");
    const auto problem = LastRegistryFileProblem();
    ASSERT_TRUE(problem.has_value());
    EXPECT_FALSE(problem->unread);
}

// The profile calls say it once for the process, however many reads and writes meet the problem, and
// then go on as without a file. Each case runs in a child, a process of its own.
TEST_F(RegistryProblemTest, TheProfileSaysItOnceAndGoesOn) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string message;  // empty: none
        const char* readRoot;
    };
    const std::string path = file().string();
    const Case cases[] = {
        {"folder", [](const fs::path& f) { fs::create_directory(f); }, "settings file " + path + " skipped: it is a folder",
         "fallback"},
        {"garbage", [](const fs::path& f) { test::WriteFile(f, std::string("\x01\x02junk\n[x]\n", 11)); },
         "settings file " + path +
             ": it is not a REGEDIT4 file (its first line is not \"REGEDIT4\"); only what parses in it is read",
         "fallback"},
        {"good", [](const fs::path& f) { test::WriteFile(f, kGoodFile); }, "", "/games/varnhold/"},
        {"missing", [](const fs::path&) {}, "", "fallback"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(file());
        c.make(file());
        const int result = test::RunInChild(test::Privileges::Kept, [&] {
            test::CollectedMessageBoxes messages;
            CWinApp app("TestApp");
            app.SetRegistryKey("Orvane");
            for (int i = 0; i < 3; ++i)
                if (app.GetProfileString("Directories", "root", "fallback") != c.readRoot) return 10;
            app.WriteProfileString("Directories", "UserBMP", "/x/");
            app.GetProfileString("Other", "v");
            if (c.message.empty()) return messages.texts.empty() ? 0 : 11;
            if (messages.texts.size() != 1) return 12;
            return messages.texts[0] == c.message ? 0 : 13;
        });
        EXPECT_EQ(result, 0) << "10: wrong value, 11: a message for a sound file, 12: not once, 13: wrong text";
    }
}

void SetAge(const fs::path& path, std::time_t seconds) {
    const timespec times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A settings write removes the program's own leftovers from killed writes beside the file, once they are
// an hour old, and nothing else.
TEST_F(RegistryProblemTest, AWriteRemovesOnlyStaleTemporariesOfTheProgram) {
    test::WriteFile(file(), kGoodFile);
    struct Leftover {
        const char* name;
        std::time_t age;
        bool removed;
    };
    const Leftover leftovers[] = {
        {".registry.reg.varnhold-bmp-utility-save-a1B2c3.tmp", 2 * 3600, true},
        {".varnhold-bmp-utility-save-Zz9900.tmp", 3601 + 60, true},
        {".varnhold-save-Qw3rty", 5 * 3600, true},  // an earlier version's name
        {".registry.reg.varnhold-bmp-utility-save-d4E5f6.tmp", 60, false},  // a write going on now
        {".varnhold-save-Qw3rt", 5 * 3600, false},        // five letters
        {".varnhold-save-Qw3rty1", 5 * 3600, false},      // seven
        {".varnhold-save-Qw-rty", 5 * 3600, false},       // not a letter
        {".registry.reg.backup", 5 * 3600, false},        // like an earlier settings temporary: the user's
        {"varnhold-bmp-utility-save-a1B2c3.tmp", 5 * 3600, false},       // no leading dot
        {".varnhold-bmp-utility-save-a1B2c3.tmp.bak", 5 * 3600, false},  // another end
        {".notes.varnhold-bmp-utility-save-a1B2.tmp", 5 * 3600, false},  // four letters
        {"registry.reg.old", 5 * 3600, false},
    };
    for (const Leftover& l : leftovers) {
        test::WriteFile(folder() / l.name, "left");
        SetAge(folder() / l.name, l.age);
    }
    // Links and folders with the program's names are not its files.
    fs::create_symlink("registry.reg", folder() / ".varnhold-save-L1nk00");
    SetAge(folder() / ".varnhold-save-L1nk00", 5 * 3600);
    fs::create_directory(folder() / ".varnhold-save-F0lder");
    SetAge(folder() / ".varnhold-save-F0lder", 5 * 3600);

    ASSERT_EQ(test::WriteString("Software\\Orvane\\TestApp\\Directories", "UserBMP", "/x/"), ERROR_SUCCESS);
    for (const Leftover& l : leftovers) EXPECT_EQ(fs::exists(folder() / l.name), !l.removed) << l.name;
    EXPECT_TRUE(fs::is_symlink(folder() / ".varnhold-save-L1nk00"));
    EXPECT_TRUE(fs::is_directory(folder() / ".varnhold-save-F0lder"));
    EXPECT_EQ(test::ReadString("Software\\Orvane\\TestApp\\Directories", "UserBMP"), "/x/");
}

TEST_F(RegistryProblemTest, AnotherUsersLeftoverStays) {
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another user";
    const fs::path theirs = folder() / ".varnhold-save-Th31rs";
    test::WriteFile(theirs, "theirs");
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    SetAge(theirs, 5 * 3600);
    ASSERT_EQ(test::WriteString("Software\\A", "v", "w"), ERROR_SUCCESS);
    EXPECT_TRUE(fs::exists(theirs));
}

// `name` is `start`, six letters or digits, then ".tmp".
bool HasTheForm(const std::string& name, const std::string& start) {
    if (name.size() != start.size() + 6 + 4 || !name.starts_with(start) || !name.ends_with(".tmp")) return false;
    for (std::size_t i = start.size(); i < start.size() + 6; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

TEST(SaveTemporary, NamesAreThePrograms) {
    test::TempFolder folder;
    for (const auto& [prefix, start] : {std::pair{"", ".varnhold-bmp-utility-save-"},
                                        std::pair{"registry.reg.", ".registry.reg.varnhold-bmp-utility-save-"}}) {
        std::string path;
        std::error_code error;
        os::File file = CreateSaveTemporary(folder.path().string(), prefix, &path, error);
        ASSERT_TRUE(file.IsOpen()) << error.message();
        EXPECT_FALSE(file.Close());
        const std::string name = fs::path(path).filename().string();
        EXPECT_TRUE(HasTheForm(name, start)) << name;
        EXPECT_TRUE(IsSaveTemporaryName(name)) << name;
        EXPECT_EQ(fs::path(path).parent_path(), folder.path());
        EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
    std::string path;
    std::error_code error;
    EXPECT_FALSE(CreateSaveTemporary((folder.path() / "missing").string(), "", &path, error).IsOpen());
    EXPECT_EQ(os::CauseOf(error), os::Cause::NotFound);
}

}  // namespace
