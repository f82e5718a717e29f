// The operating system's seam on this system: saving through a temporary beside the target, reads past
// the end, maps, paths, the program's own path, the cores, modules and locks, on files the tests make.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "os/error.h"
#include "os/file.h"
#include "os/module.h"
#include "os/path.h"
#include "os/system.h"
#include "tests/common/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Exercises the os layer on real files and folders made for each test, and on the running process
// itself. SaveThroughTemporary chains the calls of a whole save, from resolving links to the final
// replacement, and the replacement test judges the result by contents, permissions and links. Most
// os calls report through a std::error_code, where a false value means success, so ASSERT_FALSE
// and EXPECT_FALSE on a call expect it to work; os::CauseOf turns a failure into a cause that can
// be compared. The umask, the environment and the core mask belong to the process or thread, so
// tests that touch them put them back.
std::span<const std::uint8_t> BytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Follows links, so a link reports the permissions of its file. The mask keeps the nine permission
// bits and the set-id and sticky bits. A path that cannot be examined gives 0, which none of the
// expected values equals.
unsigned PermissionsOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The umask can only be read by setting it, so it is set to 0 and put back at once. It belongs to
// the whole process: a file made by another thread between the two calls would get no mask.
unsigned UserMask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Saves `bytes` at `target` as the program's saves do: written into a new file beside what the target
// names (links followed), given its permissions, flushed, then put in its place.
std::error_code SaveThroughTemporary(const std::string& target, std::string_view bytes, os::NewFileAccess whenNew,
                                     std::string* temporaryPath = nullptr) {
    // A target that does not resolve, such as one not made yet, is used as given.
    const std::string resolved = os::ResolveLinks(target).value_or(target);
    std::string temporary;
    std::error_code error;
    // Made in the folder of the resolved file, not of the link. That keeps both names in one file
    // system, which a POSIX rename requires.
    os::File file = os::CreateUniqueFile(os::FolderOf(resolved), ".save-", ".tmp", temporary, error);
    if (error) return error;
    // Told before the remaining steps, so the caller knows the path even when one of them fails.
    if (temporaryPath != nullptr) *temporaryPath = temporary;
    // Permissions come before the first byte, so the contents never stand in the file under any
    // others.
    error = file.TakePermissionsOf(resolved, whenNew);
    // From here each step runs only while nothing has failed, and the first error is the one
    // returned.
    if (!error) error = file.Write(bytes);
    if (!error) error = file.Flush();
    // Closing happens whatever went before, but its error counts only when there is no earlier one
    // to report.
    if (const std::error_code closed = file.Close(); !error) error = closed;
    // Reached only when writing, flushing and closing all succeeded, so an incomplete file never
    // takes the target's place.
    if (!error) error = os::ReplaceFile(temporary, resolved);
    return error;
}

TEST(OsTemporaries, ANewFileIsTheUsersAloneUnderANameOfItsOwn) {
    test::TempFolder folder;
    std::vector<std::string> made;
    // Two files from the same stem and ending, so that their names can be compared afterwards.
    for (int i = 0; i < 2; ++i) {
        std::string path;
        std::error_code error;
        const os::File file = os::CreateUniqueFile(folder.path().string(), ".stem-", ".tmp", path, error);
        ASSERT_FALSE(error) << error.message();
        ASSERT_TRUE(file.IsOpen());
        const std::string name(os::NameOf(path));
        EXPECT_EQ(os::FolderOf(path), folder.path().string());
        // The six X's stand for the varying part: 6 characters of stem, 6 varying and 4 of ending
        // make 16.
        ASSERT_EQ(name.size(), std::string(".stem-XXXXXX.tmp").size()) << name;
        EXPECT_TRUE(name.starts_with(".stem-") && name.ends_with(".tmp")) << name;
        // Skips the 6 characters of \".stem-\" and checks the 6 after them. The cast is needed
        // because isalnum is undefined for negative char values.
        for (const char c : name.substr(6, 6)) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << name;
        EXPECT_EQ(PermissionsOf(path), 0600u);
        made.push_back(path);
    }
    EXPECT_NE(made[0], made[1]);

    std::string path;
    std::error_code error;
    // The parent folder does not exist; it must be reported as missing, not created.
    const os::File none = os::CreateUniqueFile((folder.path() / "missing").string(), ".stem-", ".tmp", path, error);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(os::CauseOf(error), os::Cause::NotFound);
}

TEST(OsTemporaries, AReplacementKeepsWhatTheSaveCodePromises) {
    struct Case {
        const char* name;
        bool targetExists;
        unsigned targetPermissions;  // when it exists
        bool throughLink;            // the target is a symbolic link to the file
        os::NewFileAccess whenNew;
        unsigned expectedPermissions;
    };
    // What an ordinary new file gets: with a umask of 022, 0666 becomes 0644. It is worked out
    // from the mask in force, so the test holds under any.
    const unsigned usual = 0666 & ~UserMask();
    const Case cases[] = {
        {"new, usual", false, 0, false, os::NewFileAccess::Usual, usual},
        {"new, the user's alone", false, 0, false, os::NewFileAccess::UserOnly, 0600},
        {"existing keeps its permissions", true, 0640, false, os::NewFileAccess::UserOnly, 0640},
        {"existing read-only for others", true, 0604, false, os::NewFileAccess::Usual, 0604},
        {"through a link", true, 0660, true, os::NewFileAccess::Usual, 0660},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const fs::path file = folder.path() / "real" / "picture.bmp";
        const fs::path otherLink = folder.path() / "other-name.bmp";
        fs::path target = file;
        fs::create_directories(file.parent_path());
        if (c.targetExists) {
            test::WriteFile(file, "old bytes");
            // Set explicitly after writing, so the umask has no part in the permissions the old
            // file starts with.
            fs::permissions(file, static_cast<fs::perms>(c.targetPermissions));
            // A hard link shares the old file itself. Writing into that file in place would show
            // through this name, while replacing it leaves the old bytes here.
            fs::create_hard_link(file, otherLink);  // another name of the old file
        }
        if (c.throughLink) {
            // The link lies in the outer folder and its file in \"real\", so the two possible
            // places for the temporary can be told apart.
            target = folder.path() / "link.bmp";
            fs::create_symlink(file, target);
        }

        std::string temporary;
        const std::error_code error = SaveThroughTemporary(target.string(), "new bytes", c.whenNew, &temporary);
        ASSERT_FALSE(error) << error.message();

        EXPECT_EQ(test::ReadFile(target), "new bytes");
        EXPECT_EQ(test::ReadFile(file), "new bytes");
        EXPECT_EQ(PermissionsOf(file), c.expectedPermissions);
        EXPECT_EQ(fs::path(temporary).parent_path(), file.parent_path()) << "beside the file, not the link";
        // The temporary's name is gone because the file itself has moved to the target's name.
        EXPECT_FALSE(fs::exists(temporary));
        EXPECT_EQ(fs::is_symlink(target), c.throughLink) << "a link stays a link";
        EXPECT_EQ(test::ReadFile(otherLink), c.targetExists ? "old bytes" : "") << "another name keeps the old file";
    }
}

TEST(OsTemporaries, AReplacementThatCannotBeMadeLeavesBothAsTheyWere) {
    test::TempFolder folder;
    const fs::path target = folder.path() / "picture.bmp";
    test::WriteFile(target, "old bytes");
    std::string temporary;
    std::error_code error;
    os::File file = os::CreateUniqueFile(folder.path().string(), ".save-", ".tmp", temporary, error);
    ASSERT_FALSE(error);
    ASSERT_FALSE(file.Write(BytesOf("new bytes")));
    // Closed before the replacements are tried, as in a real save.
    ASSERT_FALSE(file.Close());

    // A folder in the target's place cannot be replaced by a file.
    const fs::path folderTarget = folder.path() / "a-folder";
    fs::create_directory(folderTarget);
    EXPECT_EQ(os::CauseOf(os::ReplaceFile(temporary, folderTarget.string())), os::Cause::IsAFolder);
    // Here the target's parent folder is missing, which is a different cause from a folder
    // standing in the target's place.
    EXPECT_EQ(os::CauseOf(os::ReplaceFile(temporary, (folder.path() / "missing" / "x.bmp").string())), os::Cause::NotFound);
    // After both failures the new bytes are still under the temporary's name, so a caller can try
    // again or remove it.
    EXPECT_EQ(test::ReadFile(temporary), "new bytes");
    EXPECT_EQ(test::ReadFile(target), "old bytes");

    EXPECT_FALSE(os::RemoveFile(temporary));
    EXPECT_FALSE(fs::exists(temporary));
    // Removing the same path twice tells the second caller that nothing was there, instead of
    // passing as success.
    EXPECT_EQ(os::CauseOf(os::RemoveFile(temporary)), os::Cause::NotFound);
}

TEST(OsFiles, ReadsAtAndPastTheEndGiveWhatIsThere) {
    test::TempFolder folder;
    const fs::path path = folder.path() / "ten";
    test::WriteFile(path, "0123456789");
    std::error_code error;
    const os::File file = os::OpenForReading(path.string(), error);
    ASSERT_FALSE(error);
    struct Case {
        std::uint64_t offset;
        std::size_t asked;
        std::string expected;
    };
    // The file has 10 bytes. Asking for 4 at offset 8 gives the 2 that remain, \"89\". At offset
    // 10 or anywhere beyond, the result is 0 bytes without an error, so a caller must look at the
    // count to notice the end.
    const Case cases[] = {
        {0, 10, "0123456789"}, {0, 20, "0123456789"}, {8, 4, "89"},  {9, 1, "9"},
        {10, 1, ""},           {11, 4, ""},           {std::uint64_t{1} << 40, 4, ""}, {3, 0, ""},
    };
    for (const Case& c : cases) {
        // Filled with 0xEE, which no digit equals, so a count larger than what was really read
        // would show in the comparison.
        std::vector<std::uint8_t> into(c.asked, 0xEE);
        const os::ReadResult read = file.ReadAt(c.offset, into);
        EXPECT_FALSE(read.error) << c.offset << ": " << read.error.message();
        EXPECT_EQ(std::string(into.begin(), into.begin() + static_cast<std::ptrdiff_t>(read.bytes)), c.expected) << c.offset;
    }
    // Reading at an offset moves nothing: a read from the position still starts at the beginning.
    os::File moving = os::OpenForReading(path.string(), error);
    std::uint8_t scratch[4];
    ASSERT_FALSE(moving.ReadAt(6, scratch).error);
    // Had ReadAt moved the position, this would continue from somewhere near the end and not give
    // \"0123\".
    const os::ReadResult first = moving.Read(scratch);
    EXPECT_EQ(std::string(scratch, scratch + first.bytes), "0123");

    const os::File aFolder = os::OpenForReading(folder.path().string(), error);
    ASSERT_FALSE(error) << "a folder opens for reading; reading it fails";
    // The folder shows itself only at the read, so a successful open does not prove that the path
    // is a regular file.
    EXPECT_EQ(os::CauseOf(aFolder.ReadAt(0, scratch).error), os::Cause::IsAFolder);
}

TEST(OsFiles, MapsGiveTheBytesAndAnEmptyFileNone) {
    test::TempFolder folder;
    // The length 11 is given because the text holds a zero byte, where a plain literal would end.
    // The 70000 bytes take more than one 4096-byte page, and the empty file is a case of its own
    // since mmap refuses a length of 0.
    for (const std::string& bytes : {std::string(), std::string("BM\0\1 mapped", 11), std::string(70000, 'x')}) {
        const fs::path path = folder.path() / "mapped";
        test::WriteFile(path, bytes);
        std::error_code error;
        const os::File file = os::OpenForReading(path.string(), error);
        ASSERT_FALSE(error);
        const os::MappedFile mapped = os::MapForReading(file, error);
        EXPECT_FALSE(error) << bytes.size() << ": " << error.message();
        // Built from the two ends of the range, so zero bytes are compared like any others; for
        // the empty file the range must be empty.
        EXPECT_EQ(std::string(mapped.bytes().begin(), mapped.bytes().end()), bytes);
    }
}

TEST(OsFiles, AnotherHoldersLockIsToldFromOtherFailures) {
    test::TempFolder folder;
    const fs::path path = folder.path() / "locked";
    test::WriteFile(path, "x");
    std::error_code error;
    os::File holder = os::OpenFile(path.string(), {.access = os::Access::ReadWrite}, error);
    // A second open of the same file in the same process. The two must still conflict, so the lock
    // has to belong to the open file and not to the process.
    os::File other = os::OpenFile(path.string(), {.access = os::Access::Read}, error);
    ASSERT_FALSE(error);
    ASSERT_FALSE(holder.Lock(os::LockKind::Exclusive, false));
    // The false argument must make the call return at once: the holder lets go only further down
    // on this same thread, so waiting here would never end.
    EXPECT_EQ(os::CauseOf(other.Lock(os::LockKind::Shared, false)), os::Cause::Locked);
    ASSERT_FALSE(holder.Close());  // the lock goes with the file
    EXPECT_FALSE(other.Lock(os::LockKind::Shared, false));

    struct Case {
        fs::path path;
        os::Cause cause;
    };
    // The second path treats the regular file made above as if it were a folder, which has its own
    // cause, apart from a name that is missing.
    const Case cases[] = {{folder.path() / "missing", os::Cause::NotFound}, {path / "below-a-file", os::Cause::NotAFolder}};
    for (const Case& c : cases) {
        const os::File none = os::OpenForReading(c.path.string(), error);
        EXPECT_FALSE(none.IsOpen());
        EXPECT_EQ(os::CauseOf(error), c.cause) << c.path << ": " << error.message();
    }
}

TEST(OsFolders, AFolderHeldOpenListsAndActsOnItsOwnEntries) {
    test::TempFolder folder;
    test::WriteFile(folder.path() / "a", "1");
    // The relative text \"a\" is resolved from the link's own folder, so the link still leads to
    // its file after the folder is renamed.
    fs::create_symlink("a", folder.path() / "link");
    std::error_code error;
    const os::Folder held = os::OpenFolder(folder.path().string(), error);
    ASSERT_FALSE(error);
    // It stays the same folder when its path comes to name another.
    fs::rename(folder.path(), folder.path().string() + "-moved");
    // An empty folder now has the old path. If the held folder went by its path, the list below
    // would be empty.
    fs::create_directory(folder.path());
    std::vector<std::string> names;
    ASSERT_FALSE(held.Names(names));
    // The order in which a folder lists its entries is not fixed, so it is sorted before
    // comparing. The expected list also shows that \".\" and \"..\" are left out.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "link"}));
    os::FileStatus status;
    ASSERT_FALSE(held.StatusOf("link", status));
    // The entry itself is described, not the file it leads to, which would be Regular.
    EXPECT_EQ(status.kind, os::FileKind::Link);
    EXPECT_TRUE(status.ownedByUser);
    EXPECT_FALSE(held.Remove("a"));
    // The removal took effect in the moved folder; the status is asked through the same held
    // folder.
    EXPECT_EQ(os::CauseOf(held.StatusOf("a", status)), os::Cause::NotFound);
    EXPECT_FALSE(held.Sync());
    EXPECT_FALSE(held.SyncFileSystem());
    // The folder made at the start now has another name than the one the TempFolder was given, so
    // it is removed here.
    fs::remove_all(folder.path().string() + "-moved");
}

TEST(OsPaths, BothSeparatorsOfTheSettingsReadAsTheSystems) {
    struct Case {
        const char* given;
        const char* native;
        const char* folder;
        const char* name;
    };
    // Only the separators change; a drive letter stays as it is. A path without a separator has
    // the folder \".\", one directly below the root keeps \"/\", and a trailing separator leaves
    // an empty name: \"folder/\" splits into \"folder\" and \"\".
    const Case cases[] = {
        {"C:\\Games\\Varnhold\\UserBMP\\portrait.bmp", "C:/Games/Varnhold/UserBMP/portrait.bmp", "C:/Games/Varnhold/UserBMP", "portrait.bmp"},
        {"pictures\\sub/mixed.bmp", "pictures/sub/mixed.bmp", "pictures/sub", "mixed.bmp"},
        {"plain.bmp", "plain.bmp", ".", "plain.bmp"},
        {"\\at-root.bmp", "/at-root.bmp", "/", "at-root.bmp"},
        {"folder\\", "folder/", "folder", ""},
        {"", "", ".", ""},
    };
    for (const Case& c : cases) {
        const std::string native = os::NativePath(c.given);
        EXPECT_EQ(native, c.native);
        EXPECT_EQ(os::FolderOf(native), c.folder) << c.given;
        EXPECT_EQ(os::NameOf(native), c.name) << c.given;
    }
}

TEST(OsPaths, TheProgramsOwnPathAndTheUsersFolders) {
    const std::optional<std::string> program = os::ProgramPath();
    ASSERT_TRUE(program);
    // The name of this test's own executable, so renaming the build target means changing it here
    // too.
    EXPECT_EQ(os::NameOf(*program), "test_os");
    os::FileStatus status;
    ASSERT_FALSE(os::StatusOf(*program, os::Links::Followed, status));
    EXPECT_EQ(status.kind, os::FileKind::Regular);
    EXPECT_EQ(os::ResolveLinks(*program), program) << "absolute, with no link on the way";

    struct Case {
        const char* home;
        const char* config;
        std::string expectedConfig;
    };
    // A null config stands for an unset variable. Unset, empty and relative values all fall back
    // to .config in the home folder, and only an absolute path is taken as it is.
    const Case cases[] = {
        {"/home/player", nullptr, "/home/player/.config"},
        {"/home/player", "/elsewhere/config", "/elsewhere/config"},
        {"/home/player", "relative/config", "/home/player/.config"},  // the XDG rules ignore a relative one
        {"/home/player", "", "/home/player/.config"},
    };
    for (const Case& c : cases) {
        // Both objects last for one pass, so each case begins with its own pair of values.
        const test::ScopedEnv home("HOME", c.home);
        const test::ScopedEnv config("XDG_CONFIG_HOME", c.config);
        EXPECT_EQ(os::HomeFolder(), c.home);
        EXPECT_EQ(os::ConfigFolder(), c.expectedConfig) << (c.config ? c.config : "(unset)");
    }
}

TEST(OsSystem, TheCoresAreThoseThisProcessMayRunOn) {
    const unsigned all = os::UsableCores();
    EXPECT_GE(all, 1u);
    // hardware_concurrency may return 0 when the number is not known, hence the lower limit of 1.
    EXPECT_LE(all, std::max(1u, std::thread::hardware_concurrency()));
    // On one core alone it says one. The mask is this thread's, given back at the end.
    cpu_set_t before;
    // Process id 0 means the calling thread.
    ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
    // Looks for the lowest core this thread may use. Core 0 cannot be assumed, since a container
    // or taskset may leave it out.
    int first = 0;
    while (!CPU_ISSET(first, &before)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    // The answer has to follow the mask at each call; a count kept from the first call would fail
    // here. EXPECT does not leave the test on failure, so the mask is still given back below.
    EXPECT_EQ(os::UsableCores(), 1u);
    ASSERT_EQ(::sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(os::UsableCores(), all);

    const std::string boot = os::BootId();
    // The id must come as one bare word, without the line end that a value read from a text file
    // often carries.
    EXPECT_EQ(boot.find_first_of(" \n"), std::string::npos);
    EXPECT_EQ(os::BootId(), boot) << "the same for the whole run";
}

TEST(OsModules, AModuleOrSymbolThatIsNotThereSaysWhy) {
    struct Case {
        std::string path;
        const char* symbol;
        bool found;
    };
    // One case for each outcome: no such module, a module without the symbol, and both present. A
    // name without a slash, such as libc.so.6, is searched for by the dynamic loader in its own
    // folders.
    const Case cases[] = {
        {"/nonexistent-folder/varnhold-format-none.so", "varnhold_format_open", false},
        {"libc.so.6", "varnhold_no_such_symbol", false},
        {"libc.so.6", "strlen", true},
    };
    for (const Case& c : cases) {
        std::string why;
        void* address = os::LoadModuleSymbol(c.path, c.symbol, why);
        EXPECT_EQ(address != nullptr, c.found) << c.path << " " << c.symbol;
        if (!c.found) {
            // The reason must name what was missing. An absolute path marks the case where the
            // module fails to load, so the path is looked for; otherwise the module loads and the
            // symbol's name is expected.
            EXPECT_NE(why.find(c.path.front() == '/' ? c.path : std::string(c.symbol)), std::string::npos) << why;
        }
    }
}

}  // namespace
