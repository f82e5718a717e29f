// HKEY_CLASSES_ROOT over a source of default values, read-only, and RegQueryValueA on both hives.
#include <cstring>

#include "shell_test_support.h"

namespace {

// Fixture with both hives filled: HKEY_CLASSES_ROOT is answered by the fake, HKEY_CURRENT_USER by
// a registry file in a temporary folder, which the environment variable names. A test can add or
// replace class values through `classes` while it runs.
class ClassesRootTest : public ::testing::Test {
protected:
    ClassesRootTest() : m_file(m_folder.path() / "registry.reg"), m_registry("VARNHOLD_REGISTRY", m_file.c_str()) {
        test::WriteFile(m_file,
                        "REGEDIT4\n\n"
                        "[HKEY_CURRENT_USER\\Software\\Test]\n"
                        "@=\"user default\"\n"
                        "[HKEY_CURRENT_USER\\Software\\Test\\NoDefault]\n"
                        "\"named\"=\"x\"\n"
                        "[HKEY_CURRENT_USER\\Software\\Test\\Number]\n"
                        "@=dword:00000007\n");
        classes.Add(".htm", "htmlfile");
        classes.Add("htmlfile", "Web page");
        classes.Add("htmlfile\\shell\\open\\command", "browser \"%1\"");
    }

    test::FakeClassesRoot classes;

private:
    // These three members are initialised in the order of declaration, and each uses the one
    // before it: the file path needs the folder, and the variable needs the path. Reordering them
    // would read a member before it is constructed.
    test::TempFolder m_folder;
    test::fs::path m_file;
    test::ScopedEnv m_registry;
};

// The default value of an opened key through RegQueryValueExA; nullopt when it cannot be read.
std::optional<std::string> DefaultValueOf(HKEY key) {
    DWORD type = 0;
    DWORD size = 0;
    // The first call passes no buffer and learns the type and the size. The null name here and the
    // empty name in the second call both mean the default value.
    if (RegQueryValueExA(key, nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    // The size includes the terminating zero, so "htmlfile" gives 9 bytes. The zero is checked for
    // and then taken off, which leaves the 8 characters.
    std::string text(size, '\0');
    if (RegQueryValueExA(key, "", nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS)
        return std::nullopt;
    if (text.empty() || text.back() != '\0') return std::nullopt;
    text.pop_back();
    return text;
}

TEST_F(ClassesRootTest, KeyExistsExactlyWhenItHasADefaultValue) {
    struct Case {
        const char* path;
        std::optional<std::string> value;
    };
    // Paths are compared without regard to case. A null value stands for a key that must not open,
    // so "htmlfile\\shell" is missing although a key with a value lies below it.
    const Case cases[] = {
        {".htm", "htmlfile"},
        {".HTM", "htmlfile"},
        {"HtmlFile\\SHELL\\open\\Command", "browser \"%1\""},
        {"htmlfile\\shell", std::nullopt},  // only a parent of a key with a value
        {".html", std::nullopt},
        {"", std::nullopt},  // the root holds no value
        {nullptr, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(null)");
        // The handle starts as a non-null value, so the null check below proves that a failed open
        // clears it.
        HKEY key = reinterpret_cast<HKEY>(1);
        const LONG status = RegOpenKeyExA(HKEY_CLASSES_ROOT, c.path, 0, KEY_QUERY_VALUE, &key);
        if (!c.value) {
            EXPECT_EQ(status, ERROR_FILE_NOT_FOUND);
            EXPECT_EQ(key, nullptr);
            continue;
        }
        ASSERT_EQ(status, ERROR_SUCCESS);
        EXPECT_EQ(DefaultValueOf(key), c.value);
        DWORD size = 0;
        // A class key has its default value and nothing else, so asking for a named value reports
        // that it is not found, though the key itself is open.
        EXPECT_EQ(RegQueryValueExA(key, "named", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
}

TEST_F(ClassesRootTest, SubkeysOfAnOpenedKeyAndValuesReadAfresh) {
    HKEY htmlfile = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "htmlfile", 0, KEY_READ, &htmlfile), ERROR_SUCCESS);
    HKEY command = nullptr;
    ASSERT_EQ(RegOpenKeyExA(htmlfile, "shell\\open\\command", 0, KEY_QUERY_VALUE, &command), ERROR_SUCCESS);
    EXPECT_EQ(DefaultValueOf(command), "browser \"%1\"");
    // The value is replaced while the key is open. The second read has to give the new text, so an
    // open handle must not keep a copy of the value it had when it was opened.
    classes.Add("htmlfile\\shell\\open\\command", "other %1");
    EXPECT_EQ(DefaultValueOf(command), "other %1");
    RegCloseKey(command);
    RegCloseKey(htmlfile);
}

TEST_F(ClassesRootTest, NothingCanBeChanged) {
    // Each of these masks holds at least one right to change something. Opening and creating are
    // both refused for them, even though ".htm" exists and would open for reading.
    for (const REGSAM access : {KEY_SET_VALUE, KEY_CREATE_SUB_KEY, KEY_WRITE, KEY_ALL_ACCESS}) {
        SCOPED_TRACE(access);
        HKEY key = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ".htm", 0, access, &key), ERROR_ACCESS_DENIED);
        EXPECT_EQ(key, nullptr);
        EXPECT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, ".htm", 0, nullptr, 0, access, nullptr, &key, nullptr),
                  ERROR_ACCESS_DENIED);
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, ".htm", 0, KEY_READ, &key), ERROR_SUCCESS);
    // A handle opened for reading gets the same refusal for writing and deleting, and the value
    // read afterwards is still the old one.
    EXPECT_EQ(RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(key, nullptr), ERROR_ACCESS_DENIED);
    EXPECT_EQ(DefaultValueOf(key), "htmlfile");
    RegCloseKey(key);
}

// One call of RegQueryValueA: what goes in, and what the status, the size and the buffer must be
// afterwards. The name becomes part of the test's name, so it has to be unique and made of
// characters GoogleTest accepts there.
struct QueryCase {
    const char* name;
    HKEY root;
    const char* subKey;
    LONG room;  // -1: no data buffer, only the size asked for
    LONG status;
    LONG size;  // *cbData afterwards
    const char* text;  // what the buffer holds afterwards (null: untouched)
};

class RegQueryValueTest : public ClassesRootTest, public ::testing::WithParamInterface<QueryCase> {};

TEST_P(RegQueryValueTest, ReadsTheDefaultValueAsText) {
    const QueryCase& c = GetParam();
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    // The size goes in as the room and comes out as the bytes needed, the zero included. When the
    // value is missing, is no string or the handle is bad, it keeps the 64 it came in with.
    LONG size = c.room;
    EXPECT_EQ(RegQueryValueA(c.root, c.subKey, c.room < 0 ? nullptr : buffer, &size), c.status);
    EXPECT_EQ(size, c.size);
    if (c.text) {
        EXPECT_STREQ(buffer, c.text);
    } else {
        // The whole buffer is compared, so a partial copy is noticed too. That matters for the
        // room that is one byte short, where nothing may be copied.
        EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
    }
}

const char* const kCommand = "htmlfile\\shell\\open\\command";

// The sizes follow from the texts: "htmlfile" is 8 characters and a zero, so 9; the browser
// command is 12 and a zero, so 13. A room of 8 then gives ERROR_MORE_DATA but still reports 9. An
// existing key without a default value succeeds with an empty text of size 1, and so does the root
// of the classes, while a missing key fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegQueryValueTest,
    ::testing::Values(
        QueryCase{"ClassesRootValue", HKEY_CLASSES_ROOT, ".htm", 64, ERROR_SUCCESS, 9, "htmlfile"},
        QueryCase{"ExactRoom", HKEY_CLASSES_ROOT, ".htm", 9, ERROR_SUCCESS, 9, "htmlfile"},
        QueryCase{"OneByteShort", HKEY_CLASSES_ROOT, ".htm", 8, ERROR_MORE_DATA, 9, nullptr},
        QueryCase{"SizeOnly", HKEY_CLASSES_ROOT, kCommand, -1, ERROR_SUCCESS, 13, nullptr},
        QueryCase{"MissingKey", HKEY_CLASSES_ROOT, ".html", 64, ERROR_FILE_NOT_FOUND, 64, nullptr},
        QueryCase{"ClassesRootItself", HKEY_CLASSES_ROOT, nullptr, 64, ERROR_SUCCESS, 1, ""},
        QueryCase{"UserValue", HKEY_CURRENT_USER, "Software\\Test", 64, ERROR_SUCCESS, 13, "user default"},
        QueryCase{"UserKeyWithoutDefault", HKEY_CURRENT_USER, "software\\test\\nodefault", 64, ERROR_SUCCESS, 1, ""},
        QueryCase{"NotAString", HKEY_CURRENT_USER, "Software\\Test\\Number", 64, ERROR_INVALID_DATA, 64, nullptr},
        QueryCase{"UserMissingKey", HKEY_CURRENT_USER, "Software\\Gone", 64, ERROR_FILE_NOT_FOUND, 64, nullptr},
        QueryCase{"BadHandle", reinterpret_cast<HKEY>(8), nullptr, 64, ERROR_INVALID_HANDLE, 64, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClassesRootTest, RegQueryValueOnAnOpenedKey) {
    HKEY writeOnly = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_SET_VALUE, &writeOnly), ERROR_SUCCESS);
    char buffer[32] = {};
    // Both reads below share this size. The refused one must leave it large enough, since "user
    // default" needs 13 bytes with its zero.
    LONG size = sizeof buffer;
    EXPECT_EQ(RegQueryValueA(writeOnly, nullptr, buffer, &size), ERROR_ACCESS_DENIED);
    // A subkey is opened anew for reading, whatever the access of the key it is below.
    EXPECT_EQ(RegQueryValueA(writeOnly, "Test", buffer, &size), ERROR_SUCCESS);
    EXPECT_STREQ(buffer, "user default");
    EXPECT_EQ(RegQueryValueA(writeOnly, "Test", buffer, nullptr), ERROR_INVALID_PARAMETER);
    RegCloseKey(writeOnly);
}

}  // namespace
