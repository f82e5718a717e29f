// The desktop's default program for web pages as HKEY_CLASSES_ROOT's ".htm" class: mimeapps.list
// files and desktop entries made by the tests in temporary XDG folders.
#include "app/open_url.h"
#include "platform/shell/desktop_entry.h"
#include "platform/shell/web_page_handler.h"
#include "shell_test_support.h"

namespace {

namespace fs = test::fs;

// Each Exec value is turned into a command line in which a file or URL code becomes a quoted "%1".
// Codes such as %i, %c and %d vanish, and so does a word made up of nothing else, while an
// explicit "" stays as an empty word and --name=%c leaves --name= behind.
TEST(CommandFromExecLineTest, ExecValuesAsCommandLines) {
    struct Case {
        const char* exec;
        // nullopt means that no command line can be made from the value, which is not the same as
        // an empty command.
        std::optional<std::string> command;
    };
    // Backslashes are undone twice, first for the key file's string value and then inside the
    // quotes. In the $HOME row the file holds two backslashes before the dollar sign; the first
    // pass leaves one, the second removes it, and $HOME remains as plain text. The four
    // backslashes between a and b shrink to two and then to one. Words are quoted again in the
    // result when they are empty or hold a space.
    const Case cases[] = {
        {"firefox %u", "firefox \"%1\""},
        {"chromium %U", "chromium \"%1\""},
        {"viewer %f", "viewer \"%1\""},
        {"viewer %F", "viewer \"%1\""},
        {"browser %u --new-window", "browser \"%1\" --new-window"},
        {"browser", "browser"},
        {"browser %u %u", "browser \"%1\" \"%1\""},
        {"\"/opt/Web Browser/browser\" %u", "\"/opt/Web Browser/browser\" \"%1\""},
        {"\"/opt/Web\\sBrowser/browser\" %u", "\"/opt/Web Browser/browser\" \"%1\""},
        {"/opt/Web\\sBrowser/browser %u", "/opt/Web Browser/browser \"%1\""},  // \s separates like a space
        {"browser \"two words\"   %u", "browser \"two words\" \"%1\""},
        {"browser \"\" %u", "browser \"\" \"%1\""},
        {"browser --url=%u", "browser --url=\"%1\""},
        {"browser %i %c %k %u", "browser \"%1\""},
        {"browser --name=%c %u", "browser --name= \"%1\""},
        {"browser 100%% %u", "browser 100% \"%1\""},
        {"browser %d%D%n%N%v%m %u", "browser \"%1\""},
        {"browser \"\\\\$HOME\" \"a\\\\\\\\b\" %u", "browser $HOME a\\b \"%1\""},
        {"browser \"%u\"", "browser \"%1\""},
        {"  browser\t%u  ", "browser \"%1\""},
        {"sh -c \"echo \\\\\"hi\\\\\"\" %u", std::nullopt},  // a double quote inside a word
        {"browser \"unclosed %u", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"%i %c", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        EXPECT_EQ(shell::CommandFromExecLine(c.exec), c.command);
    }
    // The length 11 is given explicitly because a view made from the bare literal would end at the
    // 0 byte and test plain "browser", which is a valid value.
    EXPECT_EQ(shell::CommandFromExecLine(std::string_view("browser\0 %u", 11)), std::nullopt) << "a 0 in the value";
}

// The text mixes both line endings and puts decoys around the wanted line: the same key in an
// earlier group, a localised Exec[de] before it and a second Exec after it. The first exact match
// within the group wins, with the blanks around the key and the value removed.
TEST(KeyFileValueTest, FindsTheKeyInItsGroup) {
    const std::string text =
        "# a comment\r\n"
        "[Other Group]\n"
        "Exec=wrong\n"
        "[Desktop Entry]\r\n"
        "Name=Web\n"
        "Exec[de]=localised\n"
        "  Exec  =  browser %u  \r\n"
        "Exec=second\n"
        "NoEquals\n"
        "[Desktop Action new]\n"
        "Hidden=true\n";
    EXPECT_EQ(shell::KeyFileValue(text, "Desktop Entry", "Exec"), "browser %u");
    EXPECT_EQ(shell::KeyFileValue(text, "Desktop Entry", "Name"), "Web");
    // Hidden stands in a later group, so the search has to end at the next group header.
    EXPECT_EQ(shell::KeyFileValue(text, "Desktop Entry", "Hidden"), std::nullopt);
    // Key names are compared with case, unlike the names under HKEY_CLASSES_ROOT.
    EXPECT_EQ(shell::KeyFileValue(text, "Desktop Entry", "exec"), std::nullopt);
    EXPECT_EQ(shell::KeyFileValue(text, "Other Group", "Exec"), "wrong");
    EXPECT_EQ(shell::KeyFileValue(text, "Missing", "Exec"), std::nullopt);
    EXPECT_EQ(shell::KeyFileValue("[Desktop Entry", "Desktop Entry", "Exec"), std::nullopt);
}

// XDG folders of a desktop made by the test, and HKEY_CLASSES_ROOT from them.
class DesktopFoldersTest : public ::testing::Test {
protected:
    // The members are initialised in the order of their declaration, so m_folder exists before the
    // first call of path(). The "relative" entry between share1 and share2 is there to be skipped,
    // and share2 behind it must still be searched.
    DesktopFoldersTest()
        : m_configHome("XDG_CONFIG_HOME", path("config").c_str()),
          m_configDirs("XDG_CONFIG_DIRS", (path("xdg1").string() + ":" + path("xdg2").string()).c_str()),
          m_dataHome("XDG_DATA_HOME", path("data").c_str()),
          m_dataDirs("XDG_DATA_DIRS", (path("share1").string() + ":relative:" + path("share2").string()).c_str()),
          m_home("HOME", path("home").c_str()) {
        // The desktop's classes, as the window system's start-up installs them.
        SetClassesRootSource(&DesktopClassesRoot());
    }
    // This body runs before the members are destroyed, so the classes are uninstalled while the
    // temporary folders and the environment overrides still exist.
    ~DesktopFoldersTest() override { SetClassesRootSource(nullptr); }

    fs::path path(const std::string& relative) const { return m_folder.path() / relative; }

    // A desktop entry `id` in `folder`/applications ("vendor/web.desktop" for the id vendor-web.desktop).
    void Entry(const std::string& folder, const std::string& file, const std::string& body) const {
        // The header is written first, so the lines of `body` fall into the [Desktop Entry] group.
        test::WriteFile(path(folder) / "applications" / file, "[Desktop Entry]\nType=Application\n" + body);
    }
    // The added.desktop line comes first as a decoy: a reader that took text/html from whichever
    // group has it would pick that one instead of `handlers`, a list separated by semicolons.
    void DefaultsList(const fs::path& file, const std::string& handlers) const {
        test::WriteFile(file, "[Added Associations]\ntext/html=added.desktop;\n"
                              "[Default Applications]\nimage/png=viewer.desktop\ntext/html=" + handlers + "\n");
    }

    // The default value of a key under HKEY_CLASSES_ROOT; nullopt when the key cannot be opened.
    static std::optional<std::string> ClassesRootValue(const std::string& key) {
        char buffer[1024];
        // On input the size tells how many bytes the buffer can take.
        LONG size = sizeof buffer;
        const LONG status = RegQueryValueA(HKEY_CLASSES_ROOT, key.c_str(), buffer, &size);
        // This one status stands for an absent key. Another error fails the test and names the
        // key, so it cannot pass for a missing one.
        if (status == ERROR_FILE_NOT_FOUND) return std::nullopt;
        EXPECT_EQ(status, ERROR_SUCCESS) << key;
        return std::string(buffer);
    }

private:
    // This has to stay the first member: the initialisers of the others build their values from
    // its path, and it is destroyed after them.
    test::TempFolder m_folder;
    test::ScopedEnv m_configHome;
    test::ScopedEnv m_configDirs;
    test::ScopedEnv m_dataHome;
    test::ScopedEnv m_dataDirs;
    test::ScopedEnv m_home;
};

TEST_F(DesktopFoldersTest, HtmIsTheFirstInstalledDefaultAndItsExecTheOpenCommand) {
    // missing.desktop has no entry and is passed over; web.desktop is found despite the blanks
    // around it, and other.desktop is not reached.
    DefaultsList(path("config/mimeapps.list"), "missing.desktop; web.desktop ;other.desktop;");
    Entry("share2", "web.desktop", "Name=Web\nExec=web-browser --new-tab %u\n");
    Entry("share2", "other.desktop", "Exec=other %u\n");

    EXPECT_EQ(ClassesRootValue(".htm"), "web.desktop");
    EXPECT_EQ(ClassesRootValue(".HTM"), "web.desktop");
    EXPECT_EQ(ClassesRootValue("web.desktop\\shell\\open\\command"), "web-browser --new-tab \"%1\"");
    EXPECT_EQ(ClassesRootValue("Web.Desktop\\Shell\\Open\\Command"), "web-browser --new-tab \"%1\"");
    // The command key exists for an installed entry even when it is not the default.
    EXPECT_EQ(ClassesRootValue("other.desktop\\shell\\open\\command"), "other \"%1\"");
    // The steps between an id and its command are not keys of their own, and .html has no class
    // although .htm does.
    for (const char* absent : {"web.desktop", "web.desktop\\shell", "web.desktop\\shell\\open",
                               "web.desktop\\shell\\print\\command", "missing.desktop\\shell\\open\\command",
                               ".html", "text/html"}) {
        EXPECT_EQ(ClassesRootValue(absent), std::nullopt) << absent;
    }
}

TEST_F(DesktopFoldersTest, ListFilesAreReadInTheDesktopsOrder) {
    // One list file per place, each naming its own program; all programs are installed.
    const std::vector<std::pair<std::string, std::string>> places = {
        {"config/mimeapps.list", "config.desktop"},
        {"xdg1/mimeapps.list", "xdg1.desktop"},
        {"xdg2/mimeapps.list", "xdg2.desktop"},
        {"data/applications/mimeapps.list", "datahome.desktop"},
        {"data/applications/defaults.list", "datahome-old.desktop"},
        {"share1/applications/mimeapps.list", "share1.desktop"},
        {"share1/applications/defaults.list", "share1-old.desktop"},
        {"share2/applications/mimeapps.list", "share2.desktop"},
    };
    // With the programs installed in one place, the answer depends on the order of the list files
    // alone.
    for (const auto& [file, id] : places) Entry("share2", id, "Exec=" + id + " %u\n");

    // Each round drops one more list from the front. With first = 2 the lists in config and xdg1
    // are gone, those from xdg2 onwards exist, and the answer must be xdg2.desktop. Within one
    // folder mimeapps.list comes before defaults.list.
    for (std::size_t first = 0; first < places.size(); ++first) {
        for (std::size_t i = 0; i < places.size(); ++i) {
            std::error_code ignored;
            fs::remove(path(places[i].first), ignored);
            if (i >= first) DefaultsList(path(places[i].first), places[i].second);
        }
        EXPECT_EQ(ClassesRootValue(".htm"), places[first].second) << "from " << places[first].first;
    }
}

// The first list names four programs that cannot be used: one without an entry, one hidden, one
// without Exec and one whose Exec has an unclosed quote. The search then goes on to the list in
// share1 instead of giving up.
TEST_F(DesktopFoldersTest, UninstalledDefaultsGiveWayToTheNextList) {
    DefaultsList(path("config/mimeapps.list"), "gone.desktop;hidden.desktop;no-exec.desktop;bad-exec.desktop");
    DefaultsList(path("share1/applications/mimeapps.list"), "web.desktop");
    Entry("data", "hidden.desktop", "Exec=hidden %u\nHidden=true\n");
    Entry("share2", "hidden.desktop", "Exec=hidden %u\n");  // hidden by the user's own entry
    Entry("share2", "no-exec.desktop", "Name=No Exec\n");
    Entry("share2", "bad-exec.desktop", "Exec=\"unclosed %u\n");
    Entry("share2", "web.desktop", "Exec=web %u\n");

    EXPECT_EQ(ClassesRootValue(".htm"), "web.desktop");
    // The first entry found for an id decides, so the usable copy in share2 does not bring the
    // command back.
    EXPECT_EQ(ClassesRootValue("hidden.desktop\\shell\\open\\command"), std::nullopt);
    EXPECT_EQ(ClassesRootValue("no-exec.desktop\\shell\\open\\command"), std::nullopt);
}

TEST_F(DesktopFoldersTest, NoHandlerMeansNoHtmKey) {
    Entry("share2", "web.desktop", "Exec=web %u\n");
    // An installed program is not a default until a list names it.
    EXPECT_EQ(ClassesRootValue(".htm"), std::nullopt);
    DefaultsList(path("config/mimeapps.list"), "gone.desktop");
    EXPECT_EQ(ClassesRootValue(".htm"), std::nullopt);
    // web.desktop is installed here, so the group alone keeps it from becoming the handler.
    test::WriteFile(path("config/mimeapps.list"), "[Added Associations]\ntext/html=web.desktop\n");
    EXPECT_EQ(ClassesRootValue(".htm"), std::nullopt);
}

TEST_F(DesktopFoldersTest, DesktopEntriesAreFoundByTheirIds) {
    Entry("data", "web.desktop", "Exec=home-web %u\n");
    Entry("share1", "web.desktop", "Exec=system-web %u\n");
    Entry("share2", "vendor/sub/browser.desktop", "Exec=vendor-browser %u\n");
    Entry("share2", "Mixed.Case.desktop", "Exec=mixed %u\n");
    Entry("share2", "plain", "Exec=plain %u\n");
    Entry("relative", "relative.desktop", "Exec=relative %u\n");

    struct Case {
        const char* id;
        std::optional<std::string> command;
    };
    const Case cases[] = {
        {"web.desktop", "home-web \"%1\""},  // the user's own entry comes first
        {"vendor-sub-browser.desktop", "vendor-browser \"%1\""},
        {"VENDOR-sub-Browser.desktop", "vendor-browser \"%1\""},
        {"mixed.case.desktop", "mixed \"%1\""},
        {"plain", std::nullopt},             // not a desktop-file id
        {"relative.desktop", std::nullopt},  // a relative folder of XDG_DATA_DIRS is ignored
        {"../../share2/applications/web.desktop", std::nullopt},
        {"vendor/sub/browser.desktop", std::nullopt},
        {"vendor-sub.desktop", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(ClassesRootValue(std::string(c.id) + "\\shell\\open\\command"), c.command);
    }
}

TEST_F(DesktopFoldersTest, UnsetOrRelativeXdgFoldersFallBackToHome) {
    // These overrides replace the fixture's for this test and are destroyed before the fixture. A
    // relative XDG path counts as unset, so both searches go to the folders below HOME.
    test::ScopedEnv configHome("XDG_CONFIG_HOME", nullptr);
    test::ScopedEnv dataHome("XDG_DATA_HOME", "relative/data");
    DefaultsList(path("home/.config/mimeapps.list"), "home.desktop");
    Entry("home/.local/share", "home.desktop", "Exec=home-browser %u\n");

    EXPECT_EQ(ClassesRootValue(".htm"), "home.desktop");
    EXPECT_EQ(ClassesRootValue("home.desktop\\shell\\open\\command"), "home-browser \"%1\"");
}

TEST_F(DesktopFoldersTest, OversizedFilesAreNotRead) {
    // The padding alone reaches the limit, so whatever text stands before it makes the file too
    // large.
    const std::string padding(shell::kMaxKeyFileBytes, '#');
    // The useful lines come before the padding, so reading just the start of the file would find
    // the installed big.desktop and fail the test.
    test::WriteFile(path("config/mimeapps.list"), "[Default Applications]\ntext/html=big.desktop\n" + padding);
    DefaultsList(path("xdg1/mimeapps.list"), "web.desktop");
    Entry("share2", "big.desktop", "Exec=big %u\n");
    Entry("share2", "web.desktop", "Exec=web %u\n" + padding);
    Entry("share2", "small.desktop", "Exec=small %u\n");

    EXPECT_EQ(ClassesRootValue(".htm"), std::nullopt) << "the one list it can read names an entry too large";
    DefaultsList(path("xdg1/mimeapps.list"), "web.desktop;small.desktop");
    EXPECT_EQ(ClassesRootValue(".htm"), "small.desktop");
}

TEST_F(DesktopFoldersTest, OpenUrlStartsTheDesktopsWebBrowser) {
    DefaultsList(path("config/mimeapps.list"), "web.desktop");
    Entry("share1", "web.desktop", "Exec=\"/opt/Web Browser/browser\" %u --new-window\n");
    test::FakeShell shell;  // the shell cannot open it, so the registered program is started

    EXPECT_EQ(OpenURL(kMakerWebSite, SW_SHOWMAXIMIZED), 1);
    // The entry's command has "%1" and --new-window after the program. Both are dropped and the
    // address is put at the end, which leaves two spaces between them.
    const std::string expected = "\"/opt/Web Browser/browser\"  " + std::string(kMakerWebSite);
    EXPECT_EQ(shell.started, std::vector<std::string>{expected});
    // The double space separates two words without making an empty one between them, and the
    // quotes keep the program's path together.
    EXPECT_EQ(SplitCommandLine(expected), (std::vector<std::string>{"/opt/Web Browser/browser", kMakerWebSite}));
}

// Everything real: no xdg-open on PATH, so the desktop entry's program is started with the address.
TEST_F(DesktopFoldersTest, OpenUrlWithoutAnOpenerStartsTheRegisteredProgram) {
    const fs::path bin = path("bin");
    fs::create_directories(bin);
    // The folder is empty, so no opener can be found. The browser still starts because its entry
    // gives a full path.
    test::ScopedEnv searchPath("PATH", bin.c_str());
    const fs::path record = path("args");
    const fs::path done = path("done");
    // The script writes the number of its arguments and then one argument per line. It creates the
    // second file afterwards, so once that exists the record is complete.
    test::WriteScript(path("Web Browser/browser"),
                      "printf '%s\\n' \"$#\" \"$@\" > '" + record.string() + "'\n: > '" + done.string() + "'\n");
    DefaultsList(path("config/mimeapps.list"), "web.desktop");
    Entry("share1", "web.desktop", "Exec=\"" + path("Web Browser/browser").string() + "\" --new-window %u --x\n");

    EXPECT_EQ(OpenURL(kMakerWebSite, SW_SHOWMAXIMIZED), 1);
    // The program runs on its own after OpenURL returns, so the record must not be read before
    // this wait ends.
    ASSERT_TRUE(test::AwaitFile(done)) << "the browser was not started";
    // The count 2 shows that --new-window before the address is kept and --x after it is dropped.
    EXPECT_EQ(test::Lines(test::ReadFile(record)), (std::vector<std::string>{"2", "--new-window", kMakerWebSite}));
}

}  // namespace
