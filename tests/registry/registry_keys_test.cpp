// Keys and values through the Windows-style calls: names without regard to case, parent keys, the
// size protocol of reads, what writes accept, access rights and handles.
#include <cstring>

#include "registry_test_support.h"

namespace {

using test::OpenedKey;
using test::ReadString;
using test::WriteString;

// The registry as each test finds it. It has one section, so Software, Orvane and RIZI3 exist only
// as its parents, and the @ line is the key's default value. Tests of refused calls compare the
// whole file with this text, byte for byte.
const std::string kFile =
    "REGEDIT4\n"
    "\n"
    "[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3\\Directories]\n"
    "\"root\"=\"C:\\\\Games\\\\Varnhold\\\\\"\n"
    "\"UserBMP\"=\"D:\\\\Bitmaps\\\\\"\n"
    "@=\"default text\"\n";

class RegistryKeysTest : public test::RegistryTest {
protected:
    // Runs before every test, so each starts from the same file whatever an earlier one wrote or
    // deleted.
    void SetUp() override { test::WriteFile(file(), kFile); }
};

TEST_F(RegistryKeysTest, KeysOpenWhateverTheCaseAndParentsExist) {
    struct Case {
        const char* path;
        LONG status;
    };
    // A path names a key if it matches whole components from the start of a section's path:
    // Software\Orvane\RIZI3 does, Software\Orv does not. An empty component, from a doubled,
    // leading or trailing backslash, is a malformed path and not merely a missing key, yet a
    // wholly empty path is valid.
    const Case cases[] = {
        {"Software\\Orvane\\RIZI3\\Directories", ERROR_SUCCESS},
        {"SOFTWARE\\orvane\\rizi3\\DIRECTORIES", ERROR_SUCCESS},
        {"Software\\Orvane\\RIZI3", ERROR_SUCCESS},  // named only as a parent
        {"software", ERROR_SUCCESS},
        {"", ERROR_SUCCESS},  // the root itself
        {"Software\\Orv", ERROR_FILE_NOT_FOUND},  // part of a name is not a key
        {"Software\\Orvane\\RIZI3\\Directories\\Deeper", ERROR_FILE_NOT_FOUND},
        {"Software\\Orvane\\DEDA2\\Directories", ERROR_FILE_NOT_FOUND},
        {"Software\\\\Orvane", ERROR_INVALID_PARAMETER},
        {"\\Software", ERROR_INVALID_PARAMETER},
        {"Software\\", ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        OpenedKey opened(c.path);
        EXPECT_EQ(opened.status, c.status);
        // A handle comes back exactly when the open succeeded, so callers may test either.
        EXPECT_EQ(opened.key != nullptr, c.status == ERROR_SUCCESS);
    }
    // A null path means the same as an empty one: the root.
    OpenedKey root(nullptr);
    EXPECT_EQ(root.status, ERROR_SUCCESS);
}

TEST_F(RegistryKeysTest, ValueNamesIgnoreCase) {
    EXPECT_EQ(ReadString("software\\orvane\\rizi3\\directories", "userbmp"), "D:\\Bitmaps\\");
    EXPECT_EQ(ReadString("Software\\Orvane\\RIZI3\\Directories", "ROOT"), "C:\\Games\\Varnhold\\");
}

TEST_F(RegistryKeysTest, WritesKeepTheSpellingFirstWritten) {
    // The key and value exist already under other capitals, so this has to change the stored
    // entry. Adding a second one in the caller's spelling would leave two entries for the same
    // name.
    ASSERT_EQ(WriteString("software\\ORVANE\\rizi3\\directories", "userbmp", "E:\\New\\"), ERROR_SUCCESS);
    // Here only the last component is new. The existing parents keep the file's spelling and the
    // new part takes the caller's, so SOFTWARE\orvane\Extra is stored as Software\Orvane\Extra.
    ASSERT_EQ(WriteString("SOFTWARE\\orvane\\Extra", "Name", "x"), ERROR_SUCCESS);
    const std::string text = test::ReadFile(file());
    EXPECT_NE(text.find("\"UserBMP\"=\"E:\\\\New\\\\\"\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("userbmp"), std::string::npos) << text;
    EXPECT_EQ(text.find("rizi3"), std::string::npos) << text;
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Orvane\\Extra]\n\"Name\"=\"x\"\n"), std::string::npos) << text;
    EXPECT_EQ(ReadString("Software\\Orvane\\RIZI3\\Directories", "UserBMP"), "E:\\New\\");
}

TEST_F(RegistryKeysTest, KeysOpenRelativeToAnOpenedKey) {
    OpenedKey software("Software");
    ASSERT_EQ(software.status, ERROR_SUCCESS);
    HKEY directories = nullptr;
    // The path continues from the opened key and must not repeat "Software". The starting key has
    // no section of its own in the file, which does not stop it from serving as a base.
    ASSERT_EQ(RegOpenKeyExA(software.key, "orvane\\RIZI3\\Directories", 0, KEY_READ, &directories), ERROR_SUCCESS);
    char text[64] = {};
    DWORD size = sizeof(text);
    EXPECT_EQ(RegQueryValueExA(directories, "root", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, "C:\\Games\\Varnhold\\");
    EXPECT_EQ(RegCloseKey(directories), ERROR_SUCCESS);
}

TEST_F(RegistryKeysTest, QueryReportsTheSizeAndNeedsRoomForTheTerminatingZero) {
    OpenedKey opened("Software\\Orvane\\RIZI3\\Directories");
    ASSERT_EQ(opened.status, ERROR_SUCCESS);
    const std::string root = "C:\\Games\\Varnhold\\";
    // The text has 18 characters, so 19 bytes are needed with the terminating zero. Sizes in these
    // calls count that zero.
    const auto needed = static_cast<DWORD>(root.size() + 1);

    DWORD type = 0;
    DWORD size = 0;
    // With a null buffer the call only reports the type and size and succeeds, even though the
    // size passed in is 0. The same 0 with a real buffer is ERROR_MORE_DATA in the cases below.
    ASSERT_EQ(RegQueryValueExA(opened.key, "root", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(size, needed);

    struct Case {
        DWORD room;
        LONG status;
    };
    // Rooms of 18, 19, 29 and 0 bytes: 18 would hold the text but not its zero, so it is refused.
    // The size comes back as 19 every time, even on failure, so that a caller can allocate that
    // much and ask again.
    for (const Case& c : {Case{needed - 1, ERROR_MORE_DATA}, Case{needed, ERROR_SUCCESS},
                          Case{needed + 10, ERROR_SUCCESS}, Case{0, ERROR_MORE_DATA}}) {
        SCOPED_TRACE(c.room);
        // The buffer is 29 bytes whatever room is claimed, and filled with a marker. A write
        // beyond the text's zero thus stays inside the vector and shows as a lost '#' at index 19.
        std::vector<char> buffer(needed + 10, '#');
        // size is both input and output, so it must be set again before each query; the last call
        // left 19 in it.
        size = c.room;
        EXPECT_EQ(RegQueryValueExA(opened.key, "root", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()), &size),
                  c.status);
        EXPECT_EQ(size, needed);
        if (c.status == ERROR_SUCCESS) {
            EXPECT_EQ(std::string(buffer.data()), root);
            EXPECT_EQ(buffer[needed], '#');  // nothing written past the text's 0
        }
    }
    size = 10;
    EXPECT_EQ(RegQueryValueExA(opened.key, "missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    char buffer[8];
    // A buffer without a size is refused, since the call could not know how much it may write.
    EXPECT_EQ(RegQueryValueExA(opened.key, "root", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryKeysTest, NullAndEmptyValueNamesAreTheDefaultValue) {
    EXPECT_EQ(ReadString("Software\\Orvane\\RIZI3\\Directories", nullptr), "default text");
    EXPECT_EQ(ReadString("Software\\Orvane\\RIZI3\\Directories", ""), "default text");
    // Written under the null name and read under the empty one, which shows that both reach one
    // stored value.
    ASSERT_EQ(WriteString("Software\\Orvane\\RIZI3\\Directories", nullptr, "changed"), ERROR_SUCCESS);
    EXPECT_EQ(ReadString("Software\\Orvane\\RIZI3\\Directories", ""), "changed");
    const std::string text = test::ReadFile(file());
    // The default value keeps its @ form in the file; the line break in front makes sure that @
    // begins the line.
    EXPECT_NE(text.find("\n@=\"changed\"\n"), std::string::npos) << text;
}

TEST_F(RegistryKeysTest, SetStoresTheTextUpToItsFirstZero) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\T", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    struct Case {
        const char* value;
        std::string data;
        DWORD cbData;
        std::string stored;
    };
    // What is stored ends at the byte count or at the first zero, whichever comes first: 3 bytes
    // of "abcdef" give "abc", and 5 bytes of "ab", zero, "cd" give "ab". Strings with a zero
    // inside are built with an explicit length, as the constructor would otherwise stop there. The
    // escapes case has 5 characters, and its count of 6 takes in the terminator.
    const Case cases[] = {
        {"terminated", std::string("abc\0", 4), 4, "abc"},
        {"unterminated", "abcdef", 3, "abc"},
        {"innerZero", std::string("ab\0cd", 5), 5, "ab"},
        {"emptyCount", "ignored", 0, ""},
        {"escapes", "a\\\"b\"", 6, "a\\\"b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_EQ(RegSetValueExA(key, c.value, 0, REG_SZ, reinterpret_cast<const BYTE*>(c.data.data()), c.cbData),
                  ERROR_SUCCESS);
        EXPECT_EQ(ReadString("Software\\T", c.value), c.stored);
    }
    // Null data is accepted only because the count is 0; the next test shows that a null pointer
    // with a count of 4 is refused.
    ASSERT_EQ(RegSetValueExA(key, "nullData", 0, REG_SZ, nullptr, 0), ERROR_SUCCESS);
    EXPECT_EQ(ReadString("Software\\T", "nullData"), "");
    RegCloseKey(key);
}

TEST_F(RegistryKeysTest, SetRefusesWhatTheFileCannotHoldAndLeavesTheFileAlone) {
    OpenedKey opened("Software\\Orvane\\RIZI3\\Directories", KEY_ALL_ACCESS);
    ASSERT_EQ(opened.status, ERROR_SUCCESS);
    const DWORD number = 42;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&number);
    const auto* text = reinterpret_cast<const BYTE*>("line\nbreak");
    // Only REG_SZ can be written. Numbers and binary data are turned down, although a dword line
    // already in the file can be deleted, as a later test shows.
    EXPECT_EQ(RegSetValueExA(opened.key, "n", 0, REG_DWORD, bytes, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(opened.key, "n", 0, REG_BINARY, bytes, 4), ERROR_INVALID_PARAMETER);
    // The 11 bytes are the 10 characters of the text and its zero, so the line break lies inside
    // the counted data. The file keeps one value per line, and a raw break would split the entry.
    EXPECT_EQ(RegSetValueExA(opened.key, "n", 0, REG_SZ, text, 11), ERROR_INVALID_PARAMETER);
    // The single data byte is acceptable here, so the refusal comes from the line break in the
    // value's name. The key path further down is held to the same rule.
    EXPECT_EQ(RegSetValueExA(opened.key, "a\r\nb", 0, REG_SZ, bytes, 1), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(opened.key, "n", 0, REG_SZ, nullptr, 4), ERROR_INVALID_PARAMETER);
    HKEY created = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\two\nlines", 0, nullptr, 0, KEY_WRITE, nullptr, &created,
                              nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(created, nullptr);
    EXPECT_EQ(test::ReadFile(file()), kFile);
}

TEST_F(RegistryKeysTest, HandlesDoOnlyWhatTheirAccessAllows) {
    const auto* text = reinterpret_cast<const BYTE*>("x");
    struct Case {
        REGSAM access;
        LONG query;
        LONG set;
    };
    // Opening succeeds with any of these masks, even 0; the rights are checked when the handle is
    // used. Deleting needs the same right as setting, which is why one column serves both.
    const Case cases[] = {
        {KEY_READ, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
        {KEY_QUERY_VALUE, ERROR_SUCCESS, ERROR_ACCESS_DENIED},
        {KEY_WRITE, ERROR_ACCESS_DENIED, ERROR_SUCCESS},
        {KEY_ALL_ACCESS, ERROR_SUCCESS, ERROR_SUCCESS},
        {0, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.access);
        OpenedKey opened("Software\\Orvane\\RIZI3\\Directories", c.access);
        ASSERT_EQ(opened.status, ERROR_SUCCESS);
        DWORD size = 0;
        EXPECT_EQ(RegQueryValueExA(opened.key, "root", nullptr, nullptr, nullptr, &size), c.query);
        EXPECT_EQ(RegSetValueExA(opened.key, "written", 0, REG_SZ, text, 2), c.set);
        // Must follow the set, which creates the value it deletes; this also clears the file for
        // the next case. Without write access the value does not exist, yet the answer is access
        // denied and not file not found, so rights are checked first.
        EXPECT_EQ(RegDeleteValueA(opened.key, "written"), c.set);
    }
}

TEST_F(RegistryKeysTest, ClosedAndUnknownHandlesAreRefused) {
    HKEY key = nullptr;
    // Opened with full access, so that the refusals below can only come from the handle being
    // closed.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    int notAKey = 0;
    // The address of a local variable was never handed out as a key. Refusing it takes a check
    // against the keys known to be open, because reading through it would only find an unrelated
    // int.
    const HKEY unknown = reinterpret_cast<HKEY>(&notAKey);
    // The cast gives all three elements the type HKEY; a bare nullptr would stop the compiler from
    // deducing the list's type.
    for (HKEY bad : {key, unknown, static_cast<HKEY>(nullptr)}) {
        DWORD size = 0;
        HKEY result = nullptr;
        EXPECT_EQ(RegCloseKey(bad), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegQueryValueExA(bad, "root", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegSetValueExA(bad, "root", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegDeleteValueA(bad, "root"), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegOpenKeyExA(bad, "Orvane", 0, KEY_READ, &result), ERROR_INVALID_HANDLE);
        EXPECT_EQ(RegCreateKeyExA(bad, "Orvane", 0, nullptr, 0, KEY_READ, nullptr, &result, nullptr),
                  ERROR_INVALID_HANDLE);
    }
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);  // the root stays usable
    EXPECT_EQ(ReadString("Software\\Orvane\\RIZI3\\Directories", "root"), "C:\\Games\\Varnhold\\");
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
}

// The classes root is read only and says nothing of its own: with a source that knows no classes, no key
// opens, and nothing reaches the per-user file.
TEST_F(RegistryKeysTest, ClassesRootIsReadOnlyAndSeparateFromTheUsersFile) {
    struct NoClasses : ClassesRootSource {
        std::optional<std::string> DefaultValue(const std::vector<std::string>&) override { return std::nullopt; }
    } noClasses;
    SetClassesRootSource(&noClasses);
    // Starts as a non-null dummy, so the check for null shows that a failed open clears the
    // caller's handle and does not just leave it alone.
    HKEY key = reinterpret_cast<HKEY>(1);
    // The empty path fails here as well, whereas under HKEY_CURRENT_USER it opens the root.
    for (const char* path : {".htm", "htmlfile\\shell\\open\\command", ""}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(key, nullptr);
    }
    EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ".htm", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_ACCESS_DENIED);
    // noClasses is a local object, so it must be uninstalled before the test returns or the
    // registry would be left with a pointer to a dead object. The checks above are EXPECTs, which
    // go on after a failure, so this line is still reached.
    SetClassesRootSource(nullptr);
    EXPECT_EQ(test::ReadFile(file()), kFile);
}

// Until a source is installed, and after it is taken away again, the classes root has no keys at all:
// the registry itself knows no desktop.
TEST_F(RegistryKeysTest, ClassesRootWithoutAnInstalledSourceHasNoKeys) {
    struct EveryClass : ClassesRootSource {
        std::optional<std::string> DefaultValue(const std::vector<std::string>&) override { return "known"; }
    } everyClass;
    HKEY key = nullptr;
    SetClassesRootSource(&everyClass);
    // Shows that an installed source is really asked. Without this success, the failures after its
    // removal would prove nothing.
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ".htm", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    SetClassesRootSource(nullptr);
    for (const char* path : {".htm", "htmlfile\\shell\\open\\command"}) {
        SCOPED_TRACE(path);
        // Set to the dummy again for each path, because the open before it has cleared the handle.
        key = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, path, 0, KEY_QUERY_VALUE, &key), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(key, nullptr);
    }
}

TEST_F(RegistryKeysTest, CreateSaysWhetherTheKeyIsNewAndWritesItAtOnce) {
    struct Case {
        const char* path;
        DWORD disposition;
        bool fileChanges;
    };
    // The order matters, as the cases share one file. Creating DEDA2\Directories brings DEDA2 into
    // being as a parent, so the case after it finds an existing key; swapped, DEDA2 would be
    // reported as new.
    const Case cases[] = {
        {"Software\\Orvane\\RIZI3\\Directories", REG_OPENED_EXISTING_KEY, false},
        {"software\\orvane", REG_OPENED_EXISTING_KEY, false},  // a parent only, but it exists
        {"Software\\Orvane\\DEDA2\\Directories", REG_CREATED_NEW_KEY, true},
        {"Software\\Orvane\\DEDA2", REG_OPENED_EXISTING_KEY, false},
        {"", REG_OPENED_EXISTING_KEY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string before = test::ReadFile(file());
        HKEY key = nullptr;
        DWORD disposition = 0;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, c.path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition),
                  ERROR_SUCCESS);
        EXPECT_EQ(disposition, c.disposition);
        // Read before the handle is closed, which shows that a new key reaches the file at once
        // and without having any values. Opening an existing key must leave the file's text
        // unchanged.
        EXPECT_EQ(test::ReadFile(file()) != before, c.fileChanges);
        RegCloseKey(key);
    }
    EXPECT_NE(test::ReadFile(file()).find("\n[HKEY_CURRENT_USER\\Software\\Orvane\\DEDA2\\Directories]\n"),
              std::string::npos);
    OpenedKey reopened("SOFTWARE\\ORVANE\\DEDA2\\DIRECTORIES");
    EXPECT_EQ(reopened.status, ERROR_SUCCESS);
}

TEST_F(RegistryKeysTest, DeleteRemovesTheValueAndItsRepeats) {
    // Adds a second section for the same key in other capitals, with root repeated as ROOT. If
    // only the first match were deleted, "again" would turn up as the value.
    test::WriteFile(file(), kFile + "\n[HKEY_CURRENT_USER\\software\\orvane\\rizi3\\directories]\n\"ROOT\"=\"again\"\n"
                                    "\"count\"=dword:00000001\n");
    OpenedKey opened("Software\\Orvane\\RIZI3\\Directories", KEY_ALL_ACCESS);
    ASSERT_EQ(opened.status, ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(opened.key, "root"), ERROR_SUCCESS);
    EXPECT_EQ(ReadString("Software\\Orvane\\RIZI3\\Directories", "root"), std::nullopt);
    EXPECT_EQ(RegDeleteValueA(opened.key, "root"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValueA(opened.key, "count"), ERROR_SUCCESS);  // of any type
    EXPECT_EQ(ReadString("Software\\Orvane\\RIZI3\\Directories", "UserBMP"), "D:\\Bitmaps\\");
    // The raw text is searched too, since a leftover line might escape a lookup by name.
    const std::string text = test::ReadFile(file());
    EXPECT_EQ(text.find("again"), std::string::npos) << text;
    EXPECT_EQ(text.find("count"), std::string::npos) << text;
}

TEST_F(RegistryKeysTest, ChangesByAnotherProgramAreSeen) {
    // The handle is opened before the file is replaced and used afterwards, so a key may not hold
    // on to values it saw when it was opened.
    OpenedKey opened("Software\\Orvane\\RIZI3\\Directories");
    ASSERT_EQ(opened.status, ERROR_SUCCESS);
    test::WriteFile(file(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3\\Directories]\n"
                            "\"root\"=\"F:\\\\Elsewhere\\\\\"\n");
    char text[64] = {};
    DWORD size = sizeof(text);
    ASSERT_EQ(RegQueryValueExA(opened.key, "root", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, "F:\\Elsewhere\\");
    EXPECT_EQ(ReadString("Software\\Orvane\\RIZI3\\Directories", "UserBMP"), std::nullopt);
}

}  // namespace
