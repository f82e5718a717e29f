// ShellExecute and WinExec: what reaches the backend, and the desktop's own backend with a stand-in
// xdg-open and stand-in programs written by the tests.
#include <cerrno>
#include <sys/wait.h>

#include "shell_test_support.h"

namespace {

using test::FakeShell;
namespace fs = test::fs;

// The result is a number in the shape of a handle, so it is turned back into an integer to compare
// it with the error codes.
INT_PTR AsInteger(HINSTANCE result) { return reinterpret_cast<INT_PTR>(result); }

TEST(ShellExecuteTest, OnlyAnOpenOfANamedFileReachesTheDesktop) {
    struct Case {
        const char* operation;
        const char* file;
        INT_PTR expected;
        bool reachesDesktop;
    };
    // The operation is compared without regard to case, and null means "open". Other operations
    // end in SE_ERR_NOASSOC and an empty or null file in SE_ERR_FNF, both before the backend is
    // asked. The 77 is the fake's own answer and shows that it comes back unchanged.
    const Case cases[] = {
        {"open", "https://example.test/", 77, true},
        {"OPEN", "https://example.test/", 77, true},
        {nullptr, "/tmp/page.htm", 77, true},
        {"print", "/tmp/page.htm", SE_ERR_NOASSOC, false},
        {"explore", "/tmp", SE_ERR_NOASSOC, false},
        {"open", "", SE_ERR_FNF, false},
        {"open", nullptr, SE_ERR_FNF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation ? c.operation : "(null)") + " " + (c.file ? c.file : "(null)"));
        FakeShell shell;
        shell.openAnswer = 77;
        EXPECT_EQ(AsInteger(ShellExecute(nullptr, c.operation, c.file, nullptr, nullptr, SW_SHOWNORMAL)), c.expected);
        if (c.reachesDesktop) {
            EXPECT_EQ(shell.opened, std::vector<std::string>{c.file});
            EXPECT_EQ(shell.openShowCommands, std::vector<int>{SW_SHOWNORMAL});
        } else {
            EXPECT_TRUE(shell.opened.empty());
        }
    }
}

TEST(WinExecTest, PassesTheLineAndTheAnswer) {
    FakeShell shell;
    // The values lie on both sides of the limit of success, and WinExec must return them as they
    // are. The fake keeps the last one, 33, which the call with a null line then gets.
    for (const UINT answer : {0u, 2u, 31u, 32u, 33u}) {
        shell.startAnswer = answer;
        EXPECT_EQ(WinExec("program  \"two words\"", SW_SHOWMAXIMIZED), answer);
    }
    EXPECT_EQ(WinExec(nullptr, SW_SHOW), 33u);
    // The line arrives with its double space and quotes intact; splitting it into words is not
    // done before the backend.
    std::vector<std::string> expected(5, "program  \"two words\"");
    expected.push_back("");  // no line is an empty one
    EXPECT_EQ(shell.started, expected);
    EXPECT_EQ(shell.startShowCommands.back(), SW_SHOW);
}

TEST(SplitCommandLineTest, WordsAndQuotes) {
    using Words = std::vector<std::string>;
    struct Case {
        const char* line;
        Words words;
    };
    // Spaces and tabs part the words, and quotes can open in the middle of one, so a"b c"d is the
    // single word ab cd. An empty pair of quotes gives an empty word, and an unclosed quote runs
    // to the end of the line. A backslash is an ordinary character and does not shield a quote:
    // \"x is a backslash, an opening quote and x, so the word is \x. Shell signs such as $ and |
    // have no meaning here.
    const Case cases[] = {
        {"", {}},
        {" \t  ", {}},
        {"program", {"program"}},
        {"  program   one\ttwo  ", {"program", "one", "two"}},
        {"\"/opt/Web Browser/browser\"  https://example.test/", {"/opt/Web Browser/browser", "https://example.test/"}},
        {"a\"b c\"d e", {"ab cd", "e"}},
        {"program \"\" last", {"program", "", "last"}},
        {"program \"\"", {"program", ""}},
        {"\"unclosed quote  runs on", {"unclosed quote  runs on"}},
        {"C:\\Program\\browser.exe \\\"x", {"C:\\Program\\browser.exe", "\\x"}},
        {"echo $HOME *.txt a|b c;d >out `x`", {"echo", "$HOME", "*.txt", "a|b", "c;d", ">out", "`x`"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SplitCommandLine(c.line), c.words);
    }
}

// A folder of stand-in programs, and PATH set to it alone.
class DesktopProgramsTest : public ::testing::Test {
protected:
    // PATH names the bin folder alone, so no program installed on the machine can be found by
    // name. m_bin is declared before m_path because the variable is set from it.
    DesktopProgramsTest() : m_bin(m_folder.path() / "bin"), m_path("PATH", m_bin.c_str()) {
        fs::create_directories(m_bin);
    }
    const fs::path& bin() const { return m_bin; }
    const fs::path& folder() const { return m_folder.path(); }

private:
    test::TempFolder m_folder;
    fs::path m_bin;
    test::ScopedEnv m_path;
};

// The stand-in records its arguments, one a line, and ends as `ending` says.
std::string RecordingOpener(const fs::path& record, const std::string& ending) {
    // The count goes first, then one argument a line, so an argument split in two would show as a
    // higher count. The record is written before the ending runs, so it is there even when the
    // script fails or kills itself. printf and kill are built into the shell, which the script
    // relies on, as PATH leads to no other programs.
    return "printf '%s\\n' \"$#\" \"$@\" > '" + record.string() + "'\n" + ending + "\n";
}

TEST_F(DesktopProgramsTest, XdgOpenDecidesTheAnswer) {
    const fs::path record = folder() / "args";
    const std::string address = "https://example.test/a b?x=$HOME&y=*;z|w";
    struct Case {
        const char* name;
        std::optional<std::string> ending;  // nullopt: no xdg-open at all
        bool executable;
        bool opened;
        INT_PTR failure;  // when not opened
    };
    // Exit code 2 is the one failure that becomes SE_ERR_FNF; the other codes, an end by signal,
    // and an xdg-open that is missing or cannot be run all become SE_ERR_NOASSOC.
    const Case cases[] = {
        {"Succeeds", "exit 0", true, true, 0},
        {"FileNotFound", "exit 2", true, false, SE_ERR_FNF},
        {"ActionFailed", "exit 4", true, false, SE_ERR_NOASSOC},
        {"ToolMissing", "exit 3", true, false, SE_ERR_NOASSOC},
        {"Killed", "kill -9 $$", true, false, SE_ERR_NOASSOC},
        {"NotExecutable", "exit 0", false, false, SE_ERR_NOASSOC},
        {"Missing", std::nullopt, true, false, SE_ERR_NOASSOC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // The cases share one folder, so the record and the script of the case before are removed
        // first; otherwise "Missing" would find the previous xdg-open. The error code keeps remove
        // from throwing.
        fs::remove(record, ignored);
        fs::remove(bin() / "xdg-open", ignored);
        if (c.ending) {
            test::WriteScript(bin() / "xdg-open", RecordingOpener(record, *c.ending));
            // The permissions are replaced, not added to, which takes away the right to execute.
            if (!c.executable) fs::permissions(bin() / "xdg-open", fs::perms::owner_read | fs::perms::owner_write);
        }

        const INT_PTR result = AsInteger(ShellExecute(nullptr, "open", address.c_str(), nullptr, nullptr, 3));
        if (c.opened) {
            EXPECT_GT(result, 32);
        } else {
            EXPECT_EQ(result, c.failure);
        }
        // The record can be read at once: the answer depends on the exit code, so ShellExecute has
        // waited for xdg-open to end. Cases where the script cannot run have no record.
        if (c.ending && c.executable) {
            EXPECT_EQ(test::Lines(test::ReadFile(record)), (std::vector<std::string>{"1", address}))
                << "the address reaches xdg-open as one word, untouched by any shell";
        }
    }
}

class WinExecProgramsTest : public DesktopProgramsTest {
protected:
    // A stand-in program that records its arguments and then leaves a marker that it is done.
    fs::path WriteRecordingProgram(const fs::path& path) {
        // The arguments and the marker are separate files, written in this order. WinExec does not
        // wait for the program, so a test that looked at the arguments right away could find them
        // half written; once the marker exists they are complete.
        test::WriteScript(path, "printf '%s\\n' \"$#\" \"$@\" > '" + record().string() + "'\n: > '" +
                                    done().string() + "'\n");
        return path;
    }
    fs::path record() const { return folder() / "args"; }
    fs::path done() const { return folder() / "done"; }

    std::optional<std::vector<std::string>> RecordedArguments() const {
        // If the marker does not appear, the result is nullopt, which equals no list of words, so
        // the comparison in the test fails.
        if (!test::AwaitFile(done())) return std::nullopt;
        return test::Lines(test::ReadFile(record()));
    }
};

TEST_F(WinExecProgramsTest, StartsTheProgramWithTheWordsOfTheLine) {
    // The folder's name has a space in it, so the program is found only if the quotes round its
    // path keep it as one word.
    const fs::path program = WriteRecordingProgram(folder() / "Web Browser" / "browser");
    const std::string line = "\"" + program.string() + "\"  https://example.test/?a=1&b=2 \"two words\" $HOME * a|b \"\"";

    EXPECT_EQ(WinExec(line.c_str(), SW_SHOWMAXIMIZED), kWinExecStarted);
    // The middle child is gone and the program is not ours: nothing is left to wait for.
    int status = 0;
    // With WNOHANG a child still running would give 0 and a finished one its process id; -1 with
    // ECHILD means there is no child at all. errno is checked right after, before another call can
    // change it.
    EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);

    // The 6 is the count of words after the program's own path, the empty last one included. $HOME
    // and * arrive as written, since no shell handles the line.
    EXPECT_EQ(RecordedArguments(), (std::vector<std::string>{"6", "https://example.test/?a=1&b=2", "two words",
                                                             "$HOME", "*", "a|b", ""}));
}

TEST_F(WinExecProgramsTest, FindsTheProgramInPath) {
    // The program lies in the folder PATH names and is started by its bare name.
    WriteRecordingProgram(bin() / "browser");
    EXPECT_EQ(WinExec("browser  https://example.test/", SW_SHOWMAXIMIZED), kWinExecStarted);
    EXPECT_EQ(RecordedArguments(), (std::vector<std::string>{"1", "https://example.test/"}));
}

TEST_F(WinExecProgramsTest, ProgramsThatCannotStart) {
    test::WriteFile(bin() / "plain-file", "not a program\n");
    fs::create_directories(bin() / "a-folder");
    struct Case {
        std::string line;
        UINT expected;
    };
    // A line without words gives 0, but a pair of quotes is a word, so an empty program name gives
    // ERROR_FILE_NOT_FOUND. The same answer covers things that exist and cannot be run: a plain
    // file, by path or by name, and a folder.
    const Case cases[] = {
        {"", 0},
        {" \t ", 0},
        {"\"\" https://example.test/", ERROR_FILE_NOT_FOUND},
        {"no-such-program https://example.test/", ERROR_FILE_NOT_FOUND},
        {(folder() / "missing" / "browser").string() + " x", ERROR_FILE_NOT_FOUND},
        {(bin() / "plain-file").string() + " x", ERROR_FILE_NOT_FOUND},
        {"plain-file x", ERROR_FILE_NOT_FOUND},
        {(bin() / "a-folder").string(), ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(WinExec(c.line.c_str(), SW_SHOWMAXIMIZED), c.expected);
        int status = 0;
        // Checked for each failure, so a child that was made before the start failed must have
        // been collected by the time WinExec returns.
        EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "no child is left behind";
    }
}

}  // namespace
