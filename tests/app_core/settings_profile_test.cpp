// The program's plain settings and the application object's profile calls: the same values, the same
// file, and a settings file that cannot be read said once, by whichever of the two meets it first.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/settings_profile.h"
#include "platform/framework/cwinapp.h"
#include "tests/common/collected_message_boxes.h"
#include "tests/registry/registry_test_support.h"

namespace {

namespace fs = std::filesystem;

// Compares two ways into one settings store: SettingsProfile, made by ProgramSettings, and
// CWinApp's profile calls. Both find their file through the VARNHOLD_REGISTRY environment
// variable, which a test must set before it reads or writes. One test replays the same writes
// through each and compares the files byte for byte, another checks that an incomplete profile
// touches nothing, and the last counts who reports an unreadable file. This program name is part
// of the key in kStartingFile, so the two must agree.
constexpr const char* kProgram = "varnhold-bmp-utility";
// What both files start from: a value that is not a string, and one with the escapes the file uses.
constexpr const char* kStartingFile =
    "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\varnhold-bmp-utility\\Directories]\n"
    "\"Number\"=dword:00000001\n\"Quoted\"=\"a \\\"b\\\" \\\\c\"\n";

// An empty text is not the same as none: "" stores an empty string, while nullopt removes the
// entry.
struct Step {
    const char* section;
    const char* entry;
    std::optional<std::string> text;  // nullopt removes the entry
};

// The application object of the window, on the profile named after the program.
class Application {
public:
    // The registry key is set during construction, so even a temporary Application() can store a
    // value at once.
    Application() : m_app(kProgram) { m_app.SetRegistryKey(kRegistryRoot); }
    CWinApp& operator*() { return m_app; }
    CWinApp* operator->() { return &m_app; }

private:
    CWinApp m_app;
};

// The variable belongs to the whole process, so TearDown clears it to keep it from the next test.
// TearDown runs before the folder member is destroyed, so the variable does not outlive the file
// it names.
class SettingsProfileTest : public ::testing::Test {
protected:
    // Points the registry at `file`, which starts as kStartingFile.
    void UseFile(const fs::path& file) {
        test::WriteFile(file, kStartingFile);
        ::setenv("VARNHOLD_REGISTRY", file.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("VARNHOLD_REGISTRY"); }

    test::TempFolder folder;
};

TEST_F(SettingsProfileTest, TheApplicationObjectAndThePlainSettingsWriteTheSameFile) {
    // The order matters: root is written twice so that the second value must replace the first,
    // and UserBMP is stored before it is removed. Quoted replaces a value already in
    // kStartingFile, which makes both writers escape quotes and backslashes again.
    const Step steps[] = {
        {"Directories", "root", "C:\\Games\\Varnhold\\"},
        {"Directories", "UserBMP", "/srv/game/UserBMP\\"},
        {"Directories", "root", "/srv/other/"},
        {"Directories", "UserBMP", std::nullopt},
        {"Directories", "WinePrefix", std::nullopt},  // not there: gone already
        {"Elsewhere", "gone", std::nullopt},          // no such section: none is made
        {"Colours", "Colours", "Perceptual"},
        {"Directories", "Empty", ""},
        {"Directories", "Quoted", "say \"it\" \\ here"},
    };
    const fs::path byApplication = folder.path() / "application.reg";
    const fs::path bySettings = folder.path() / "settings.reg";

    std::vector<bool> applicationHeld;
    UseFile(byApplication);
    Application app;
    // A null text pointer is how WriteProfileString is asked to remove an entry. The results are
    // kept to be compared with those of the plain settings, step by step.
    for (const Step& step : steps)
        applicationHeld.push_back(app->WriteProfileString(step.section, step.entry, step.text ? step.text->c_str() : nullptr) == TRUE);

    // The variable moves to the second file only after the application object has finished
    // writing, so each file holds the work of one writer.
    UseFile(bySettings);
    const SettingsProfile settings = ProgramSettings(kProgram, [](const std::string& message) { ADD_FAILURE() << message; });
    ASSERT_EQ(settings.Profile(), kProgram);
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        const bool held = step.text ? settings.SetString(step.section, step.entry, *step.text)
                                    : settings.RemoveString(step.section, step.entry);
        // Removing an entry or section that is not there must also count as success, as the
        // WinePrefix and Elsewhere steps show.
        EXPECT_TRUE(held) << step.entry;
        EXPECT_EQ(held, applicationHeld[i]) << step.entry;
    }
    // Comparing bytes also covers the order of sections and entries, the escapes and the untouched
    // Number value, which reading the values back would not show.
    EXPECT_EQ(test::ReadFile(bySettings), test::ReadFile(byApplication));

    // And each reads what the other wrote, a value that is not a string as the default.
    const Step reads[] = {{"Directories", "root", "/srv/other/"},  {"Directories", "UserBMP", std::nullopt},
                          {"Directories", "Number", std::nullopt}, {"Directories", "Empty", ""},
                          {"Colours", "Colours", "Perceptual"},     {"Elsewhere", "gone", std::nullopt},
                          {"Directories", "Quoted", "say \"it\" \\ here"}};
    for (const Step& read : reads) {
        // The default differs from every stored text, so an entry that is missing can be told from
        // Empty, which must come back as "".
        const std::string expected = read.text.value_or("(none)");
        EXPECT_EQ(settings.GetString(read.section, read.entry, "(none)"), expected) << read.entry;
        EXPECT_EQ(app->GetProfileString(read.section, read.entry, "(none)").str(), expected) << read.entry;
    }
}

TEST_F(SettingsProfileTest, WithoutAProfileNothingIsReadOrStored) {
    const fs::path file = folder.path() / "registry.reg";
    UseFile(file);
    // A real value is stored first; otherwise getting the default back below would prove nothing.
    ASSERT_TRUE(Application()->WriteProfileString("Directories", "root", "/srv/game/"));
    const std::string before = test::ReadFile(file);
    const auto noMessage = [](const std::string& message) { ADD_FAILURE() << message; };
    // Three ways to lack a profile: nothing given, no registry root, and no program name. Either
    // missing half must be enough to switch off reading and storing.
    const SettingsProfile none[] = {SettingsProfile(), SettingsProfile("", kProgram, noMessage),
                                    SettingsProfile(kRegistryRoot, "", noMessage)};
    for (const SettingsProfile& settings : none) {
        EXPECT_EQ(settings.GetString("Directories", "root", "default"), "default");
        EXPECT_FALSE(settings.SetString("Directories", "root", "/elsewhere/"));
        EXPECT_FALSE(settings.RemoveString("Directories", "root"));
    }
    EXPECT_EQ(test::ReadFile(file), before);
    // The profile itself holds the value.
    EXPECT_EQ(SettingsProfile(kRegistryRoot, kProgram, noMessage).GetString("Directories", "root"), "/srv/game/");
}

// Each case runs in a child: the problem is said once for the process.
TEST_F(SettingsProfileTest, AnUnreadableFileIsSaidOnceByWhicheverMeetsItFirst) {
    // Names who touches the file first. A settings object without a reporter does read first in
    // its case, but must not use up the one report.
    enum class First { Settings, Application, SettingsWithoutReporter };
    struct Case {
        const char* name;
        First first;
        std::size_t saidBySettings;
        std::size_t messageBoxes;
    };
    const Case cases[] = {
        {"the plain settings first", First::Settings, 1, 0},
        {"the application object first", First::Application, 0, 1},
        {"plain settings without a reporter leave it to the application object", First::SettingsWithoutReporter, 0, 1},
    };
    const fs::path file = folder.path() / "registry.reg";
    // A folder in the file's place cannot be read as a file whatever the user's rights, whereas
    // removed permissions would not stop root. UseFile is not called because it would write a file
    // here.
    fs::create_directory(file);
    ::setenv("VARNHOLD_REGISTRY", file.c_str(), 1);
    const std::string expected = "settings file " + file.string() + " skipped: it is a folder";
    for (const Case& c : cases) {
        // Expectations that fail in a child process are not recorded in the parent, so the body
        // answers with a code: 0 for a pass, and 10 to 12 for the failures listed at the check
        // below.
        const int result = test::RunInChild(test::Privileges::Kept, [&] {
            test::CollectedMessageBoxes boxes;
            std::vector<std::string> said;
            const SettingsProfile settings =
                c.first == First::SettingsWithoutReporter
                    ? ProgramSettings(kProgram, {})
                    : ProgramSettings(kProgram, [&](const std::string& message) { said.push_back(message); });
            Application app;
            // The second round repeats the reads and writes, so a problem reported on each access
            // would raise the counts above one.
            for (int round = 0; round < 2; ++round) {
                if (c.first == First::Application) app->GetProfileString("Directories", "root");
                if (settings.GetString("Directories", "root", "fallback") != "fallback") return 10;
                settings.SetString("Directories", "UserBMP", "/x/");
                app->WriteProfileString("Directories", "UserBMP", "/x/");
            }
            // Both counts are checked, so a report by the wrong side fails as well as a repeated
            // one. Once this passes, exactly one of the two lists holds a text, which makes the
            // front() below valid.
            if (said.size() != c.saidBySettings || boxes.texts.size() != c.messageBoxes) return 11;
            const std::string& text = said.empty() ? boxes.texts.front() : said.front();
            return text == expected ? 0 : 12;
        });
        EXPECT_EQ(result, 0) << c.name << " (10: a value read, 11: not said once by the right one, 12: wrong text)";
    }
}

}  // namespace
