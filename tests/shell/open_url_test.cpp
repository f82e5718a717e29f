// The web link: the shell first, then the open command registered for ".htm", cut at its placeholder,
// with the address at the end; the shell and HKEY_CLASSES_ROOT are fakes.
#include <cstring>

#include "app/open_url.h"
#include "shell_test_support.h"

namespace {

using test::FakeClassesRoot;
using test::FakeShell;

constexpr const char* kAddress = kMakerWebSite;
const std::string kClass = "htmlfile";
// Built from kClass at start-up. Both strings are in this file, so they are initialised from top
// to bottom and kClass has to stay above this line.
const std::string kCommandKey = kClass + "\\shell\\open\\command";

// One click on the link: the first answers and the registry contents are set up in the fakes, and
// the last two members say what must come of it. A started line can go with an expected 0, because
// the line is recorded even when the start fails.
struct OpenUrlCase {
    const char* name;
    INT_PTR shellAnswer;
    std::optional<std::string> webPageClass;  // the default value of ".htm"; nullopt: no such key
    std::optional<std::string> openCommand;   // the class's open command; nullopt: no such key
    UINT startAnswer;
    int expected;
    std::optional<std::string> started;  // the command line started; nullopt: none
};

std::string WithAddress(const std::string& command) { return command + " " + kAddress; }

std::vector<OpenUrlCase> OpenUrlCases() {
    const std::string registered = "browser \"%1\"";
    // The command is cut where the placeholder begins, then a space and the address are added. For
    // browser "%1" the cut leaves "browser " with its own space, so two spaces stand before the
    // address; without a placeholder there is one. A quoted placeholder is looked for before a
    // bare one, so program -x%1 "%1" -y keeps its -x%1. The limits differ: the shell has opened
    // the link from 33 upwards, while a start counts as done from 32 upwards.
    return {
        {"ShellOpensIt", 33, kClass, registered, kWinExecStarted, 1, std::nullopt},
        {"ShellAnswers32", 32, kClass, registered, kWinExecStarted, 1, "browser  " + std::string(kAddress)},
        {"ShellAnswersNegative", -1, kClass, registered, kWinExecStarted, 1, "browser  " + std::string(kAddress)},
        {"HtmNotRegistered", SE_ERR_NOASSOC, std::nullopt, registered, kWinExecStarted, 0, std::nullopt},
        {"ClassHasNoOpenCommand", SE_ERR_NOASSOC, kClass, std::nullopt, kWinExecStarted, 0, std::nullopt},
        {"QuotedPlaceholder", SE_ERR_NOASSOC, kClass, "program \"%1\"", kWinExecStarted, 1,
         "program  " + std::string(kAddress)},
        {"ArgumentsAfterThePlaceholderAreDropped", SE_ERR_NOASSOC, kClass,
         "\"/opt/Web Browser/browser\" \"%1\" --new-window -P default", kWinExecStarted, 1,
         "\"/opt/Web Browser/browser\"  " + std::string(kAddress)},
        {"BarePlaceholderBeforeQuotedStays", SE_ERR_NOASSOC, kClass, "program -x%1 \"%1\" -y", kWinExecStarted, 1,
         "program -x%1  " + std::string(kAddress)},
        {"BarePlaceholder", SE_ERR_NOASSOC, kClass, "program %1 -y", kWinExecStarted, 1,
         "program  " + std::string(kAddress)},
        {"NoPlaceholder", SE_ERR_NOASSOC, kClass, "program -url", kWinExecStarted, 1, WithAddress("program -url")},
        {"EmptyCommand", SE_ERR_NOASSOC, kClass, "", kWinExecStarted, 1, WithAddress("")},
        {"ClassNameComparedWithoutCase", SE_ERR_NOASSOC, "HTMLFile", registered, kWinExecStarted, 1,
         "browser  " + std::string(kAddress)},
        {"StartAnswers31", SE_ERR_NOASSOC, kClass, registered, 31, 0, "browser  " + std::string(kAddress)},
        {"StartAnswers32", SE_ERR_NOASSOC, kClass, registered, 32, 1, "browser  " + std::string(kAddress)},
        {"StartAnswersFileNotFound", SE_ERR_NOASSOC, kClass, registered, ERROR_FILE_NOT_FOUND, 0,
         "browser  " + std::string(kAddress)},
        {"StartAnswers0", SE_ERR_NOASSOC, kClass, registered, 0, 0, "browser  " + std::string(kAddress)},
    };
}

class OpenUrlTest : public ::testing::TestWithParam<OpenUrlCase> {};

TEST_P(OpenUrlTest, StartsWhatTheRegistrySays) {
    const OpenUrlCase& c = GetParam();
    // OpenURL is not handed the fakes, so both have to exist and be filled before it is called.
    FakeShell shell;
    shell.openAnswer = c.shellAnswer;
    shell.startAnswer = c.startAnswer;
    FakeClassesRoot classes;
    // A missing optional leaves the key out altogether. That is not the same as an empty text:
    // without an open command nothing is started, but with an empty one the address alone is.
    if (c.webPageClass) classes.Add(".htm", *c.webPageClass);
    if (c.openCommand) classes.Add(kCommandKey, *c.openCommand);

    EXPECT_EQ(OpenURL(kAddress, SW_SHOWMAXIMIZED), c.expected);

    // The shell is asked exactly once in each case, with the address and show command unchanged,
    // whatever happens afterwards.
    ASSERT_EQ(shell.opened, std::vector<std::string>{kAddress});
    EXPECT_EQ(shell.openShowCommands, std::vector<int>{SW_SHOWMAXIMIZED});
    if (c.shellAnswer > 32) {
        EXPECT_EQ(classes.reads, 0) << "the registry is not read when the shell opened it";
    }
    if (c.started) {
        // The show command is passed on to the started program as well, and one attempt is made; a
        // failed start is not tried again.
        EXPECT_EQ(shell.started, std::vector<std::string>{*c.started});
        EXPECT_EQ(shell.startShowCommands, std::vector<int>{SW_SHOWMAXIMIZED});
    } else {
        EXPECT_TRUE(shell.started.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OpenUrlTest, ::testing::ValuesIn(OpenUrlCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The command buffer holds a command of up to 259 characters, a space and an address of up to 259.
TEST(OpenUrlBufferTest, LongestCommandAndAddressFitAndOneMoreIsNotStarted) {
    const std::string command(259, 'c');
    const std::string address(259, 'a');
    // The class name is as long as a value can be. With the 19 characters of
    // "\\shell\\open\\command" the key path has 278, so the buffer for the path must be larger
    // than the one for a value.
    const std::string longClass(259, 'k');
    FakeShell shell;
    FakeClassesRoot classes;
    classes.Add(".htm", longClass);
    classes.Add(longClass + "\\shell\\open\\command", command);

    EXPECT_EQ(OpenURL(address.c_str(), SW_SHOWMAXIMIZED), 1);
    ASSERT_EQ(shell.started.size(), 1u);
    EXPECT_EQ(shell.started[0], command + " " + address);
    // 259 + 1 + 259 = 519 characters, or 520 bytes with the terminating zero. One more character
    // in the address makes the line too long.
    EXPECT_EQ(shell.started[0].size(), 519u);

    const std::string tooLong = address + "a";
    EXPECT_EQ(OpenURL(tooLong.c_str(), SW_SHOWMAXIMIZED), 0);
    // The count is still the 1 of the first call, so the long line was neither started nor cut
    // short and started.
    EXPECT_EQ(shell.started.size(), 1u) << "a command line that does not fit is not started";
}

// A value longer than the 260-byte value buffer cannot be read and counts as the empty text.
TEST(OpenUrlBufferTest, CommandLongerThanTheValueBufferReadsAsEmpty) {
    FakeShell shell;
    FakeClassesRoot classes;
    classes.Add(".htm", kClass);
    // 259 characters and the zero fill the 260 bytes exactly; the 260 characters added next would
    // need 261.
    classes.Add(kCommandKey, std::string(259, 'c'));
    EXPECT_EQ(OpenURL(kAddress, SW_SHOWMAXIMIZED), 1);
    classes.Add(kCommandKey, std::string(260, 'c'));
    EXPECT_EQ(OpenURL(kAddress, SW_SHOWMAXIMIZED), 1);
    ASSERT_EQ(shell.started.size(), 2u);
    EXPECT_EQ(shell.started[0], WithAddress(std::string(259, 'c')));
    // The failed read does not stop the call: it still returns 1, and the line started is a space
    // and the address.
    EXPECT_EQ(shell.started[1], WithAddress(""));
}

// Fixture for reading one default value from either hive, with the fake classes and a registry
// file for the user's hive. NoDefault has a named value alone, so its key opens although there is
// no default to copy.
class ReadKeyDefaultValueTest : public ::testing::Test {
protected:
    ReadKeyDefaultValueTest()
        : m_file(m_folder.path() / "registry.reg"), m_registry("VARNHOLD_REGISTRY", m_file.c_str()) {
        test::WriteFile(m_file,
                        "REGEDIT4\n\n"
                        "[HKEY_CURRENT_USER\\Software\\Test]\n"
                        "@=\"the default\"\n"
                        "[HKEY_CURRENT_USER\\Software\\Test\\NoDefault]\n"
                        "\"named\"=\"only a named value\"\n");
        m_classes.Add(".htm", kClass);
        m_classes.Add(kCommandKey, "browser \"%1\"");
    }

    test::FakeClassesRoot m_classes;

private:
    // The order of these members matters: the path is made from the folder, and the variable is
    // set from the path.
    test::TempFolder m_folder;
    test::fs::path m_file;
    test::ScopedEnv m_registry;
};

TEST_F(ReadKeyDefaultValueTest, CopiesTheDefaultValue) {
    struct Case {
        HKEY root;
        const char* subKey;
        const char* expected;
    };
    // A key without a default value is a success with an empty text, so callers cannot tell it
    // from a key whose default is empty.
    const Case cases[] = {
        {HKEY_CLASSES_ROOT, ".htm", "htmlfile"},
        {HKEY_CLASSES_ROOT, "HTMLFILE\\Shell\\Open\\Command", "browser \"%1\""},
        {HKEY_CURRENT_USER, "Software\\Test", "the default"},
        {HKEY_CURRENT_USER, "Software\\Test\\NoDefault", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subKey);
        char destination[260];
        std::memset(destination, 'x', sizeof destination);
        EXPECT_EQ(ReadKeyDefaultValue(c.root, c.subKey, destination), ERROR_SUCCESS);
        EXPECT_STREQ(destination, c.expected);
    }
}

TEST_F(ReadKeyDefaultValueTest, PathAndDestinationMayBeTheSameBuffer) {
    // The same memory holds the path going in and the value coming out, so the path has to be used
    // up before the first byte of the value is written.
    char buffer[520] = "htmlfile\\shell\\open\\command";
    EXPECT_EQ(ReadKeyDefaultValue(HKEY_CLASSES_ROOT, buffer, buffer), ERROR_SUCCESS);
    EXPECT_STREQ(buffer, "browser \"%1\"");
}

TEST_F(ReadKeyDefaultValueTest, FailedOpenReturnsItsStatusAndLeavesTheDestination) {
    struct Case {
        HKEY root;
        const char* subKey;
        LONG status;
    };
    // Two backslashes in a row leave an empty key name between them, which is an invalid parameter
    // and not a missing key. The handle 8 is no open key and no root, so it fails whatever the
    // path is.
    const Case cases[] = {
        {HKEY_CLASSES_ROOT, ".html", ERROR_FILE_NOT_FOUND},
        {HKEY_CLASSES_ROOT, "htmlfile\\shell", ERROR_FILE_NOT_FOUND},
        {HKEY_CURRENT_USER, "Software\\Missing", ERROR_FILE_NOT_FOUND},
        {HKEY_CURRENT_USER, "Software\\\\Test", ERROR_INVALID_PARAMETER},
        {reinterpret_cast<HKEY>(8), "Software", ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subKey);
        char destination[260];
        std::memset(destination, 'x', sizeof destination);
        EXPECT_EQ(ReadKeyDefaultValue(c.root, c.subKey, destination), c.status);
        // All 260 bytes are compared: a failed open must not even write an empty text.
        EXPECT_EQ(std::string(destination, sizeof destination), std::string(sizeof destination, 'x'));
    }
}

}  // namespace
