// The program's command line: the file it names, the options it passes over, "--", and what the
// application object keeps of the arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/framework/cwinapp.h"

namespace {

// `what` only labels a failure; `command` and `fileName` are what the parsed info should hold.
struct CommandLineCase {
    const char* what;
    std::vector<std::string> arguments;
    CCommandLineInfo::ShellCommand command;
    const char* fileName;
};

TEST(ParseCommandLine, TheFirstArgumentThatIsNoOptionIsTheFileToOpen) {
    // A lone "-" counts as an option. The first "--" ends the options, so a later "-dash.bmp" or
    // even a second "--" is taken as a file. An empty argument is a file too: it gives `FileOpen`
    // with an empty name and "x.bmp" does not replace it, so the command, not the name, tells
    // whether a file was given.
    const CommandLineCase cases[] = {
        {"none", {}, CCommandLineInfo::FileNew, ""},
        {"one file", {"picture.bmp"}, CCommandLineInfo::FileOpen, "picture.bmp"},
        {"a path with spaces", {"/home/user/My Pictures/a b.bmp"}, CCommandLineInfo::FileOpen, "/home/user/My Pictures/a b.bmp"},
        {"options before it", {"-v", "--verbose", "-", "shot.bmp"}, CCommandLineInfo::FileOpen, "shot.bmp"},
        {"only options", {"-x", "--yes"}, CCommandLineInfo::FileNew, ""},
        {"after --", {"--", "-dash.bmp", "other.bmp"}, CCommandLineInfo::FileOpen, "-dash.bmp"},
        {"-- only once", {"-q", "--", "--"}, CCommandLineInfo::FileOpen, "--"},
        {"several files", {"first.bmp", "second.bmp", "third.bmp"}, CCommandLineInfo::FileOpen, "first.bmp"},
        {"an option after the file", {"first.bmp", "-z"}, CCommandLineInfo::FileOpen, "first.bmp"},
        {"an empty argument", {"", "x.bmp"}, CCommandLineInfo::FileOpen, ""},
    };
    // One application object serves all the cases, so each `SetCommandLineArguments` has to
    // replace the list before it.
    CWinApp app("Command Line Test");
    for (const CommandLineCase& c : cases) {
        app.SetCommandLineArguments(c.arguments);
        // A new info for each case, because the first file name found stays and would hide the
        // next case's.
        CCommandLineInfo info;
        app.ParseCommandLine(info);
        EXPECT_EQ(info.m_nShellCommand, c.command) << c.what;
        EXPECT_EQ(std::string(info.m_strFileName), c.fileName) << c.what;
        EXPECT_EQ(app.CommandLineArguments(), c.arguments) << c.what << ": every argument kept";
    }
}

// Records what ParseParam is handed.
class RecordingInfo : public CCommandLineInfo {
public:
    void ParseParam(LPCSTR pszParam, BOOL bFlag, BOOL bLast) override {
        calls.push_back(std::string(bFlag ? "flag " : "param ") + pszParam + (bLast ? " (last)" : ""));
        // The base class still does its work after the recording, so the file name can be checked
        // as well.
        CCommandLineInfo::ParseParam(pszParam, bFlag, bLast);
    }
    std::vector<std::string> calls;
};

TEST(ParseCommandLine, OptionsReachParseParamAsFlagsWithoutTheirDash) {
    CWinApp app("Command Line Test");
    app.SetCommandLineArguments({"-a", "--long", "x.bmp", "--", "-y"});
    RecordingInfo info;
    app.ParseCommandLine(info);
    // Only one dash is taken off, so "--long" arrives as "-long". The "--" itself is not handed
    // on, and "-y" behind it keeps its dash and comes as a parameter, marked as the last.
    EXPECT_EQ(info.calls, (std::vector<std::string>{"flag a", "flag -long", "param x.bmp", "param -y (last)"}));
    EXPECT_EQ(std::string(info.m_strFileName), "x.bmp");
}

}  // namespace
