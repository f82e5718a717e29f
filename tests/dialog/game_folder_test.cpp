// The game folder in the window: the entry beside About, its dialog, and Save As finding the game's
// folder in Wine prefixes, offering the choice when it has to.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "dialog_fixture.h"
#include "platform/framework/ccombobox.h"
#include "tests/wine/wine_test_support.h"

namespace {

namespace fs = std::filesystem;
using test::CommandsFixture;
using test::Held;
using varnhold::wine::test::kGameKey;
using varnhold::wine::test::kHeader;

// The whole file is compared as one string, so a check against an earlier read catches a change to
// any byte of a prefix's user.reg.
std::string ReadText(const fs::path& file) {
    const auto bytes = test::ReadAll(file.string());
    return std::string(bytes.begin(), bytes.end());
}

// What the game folder dialog showed, and the player's answer in it.
struct SeenDialog {
    // Stays false until Look has run, which tells a dialog that never came up from one that showed
    // empty texts.
    bool opened = false;
    std::string caption;
    std::string state, folder, origin, prefixFolder, problems;
    std::vector<std::string> prefixes;
    bool useEnabled = false;
};

// Copies everything out as plain values, because the dialog is gone by the time the test checks
// them. It doesn't close the dialog: the action calling it must do that with a button or a key, or
// the modal loop keeps running and the click or key press that opened the dialog doesn't return.
SeenDialog Look(CWnd* dialog) {
    SeenDialog seen;
    seen.opened = true;
    CString text;
    dialog->GetWindowText(text);
    seen.caption = text.str();
    seen.state = ui_test::ShownText(dialog->GetDlgItem(IDC_GAME_FOLDER_STATE));
    seen.folder = ui_test::ShownText(dialog->GetDlgItem(IDC_GAME_FOLDER_PATH));
    seen.origin = ui_test::ShownText(dialog->GetDlgItem(IDC_GAME_FOLDER_ORIGIN));
    seen.prefixFolder = ui_test::ShownText(dialog->GetDlgItem(IDC_GAME_PREFIX_FOLDER));
    seen.problems = ui_test::ShownText(dialog->GetDlgItem(IDC_GAME_FOLDER_PROBLEMS));
    seen.prefixes = ui_test::ComboBoxItems(dialog->GetDlgItem(IDC_GAME_PREFIXES));
    // IDOK is the Use This Prefix button; it is disabled when the list has no prefix to use.
    seen.useEnabled = dialog->GetDlgItem(IDOK)->IsWindowEnabled() != FALSE;
    return seen;
}

// A home folder with prefixes of the tests' own: plain Wine (the newer) and a Steam game's, each naming
// the game; the window looks there while the test runs.
class GameFolderTest : public CommandsFixture {
protected:
    // The base set-up creates the main dialog while HOME still has its earlier value, and the
    // tests make their prefixes later still. They count on the window looking for prefixes when a
    // command runs, not when it is created.
    void SetUp() override {
        CommandsFixture::SetUp();
        const char* home = std::getenv("HOME");
        // Copied into a string because the setenv that follows may invalidate the pointer from
        // getenv; a null pointer must not reach the string either.
        savedHome = home ? home : "";
        ::setenv("HOME", homeFolder.path().c_str(), 1);
    }
    // HOME is put back while homeFolder still exists, since members are destroyed only after
    // TearDown, so the variable doesn't name a deleted folder.
    void TearDown() override {
        ::setenv("HOME", savedHome.c_str(), 1);
        CommandsFixture::TearDown();
    }

    fs::path Home() const { return homeFolder.path(); }
    // ~/.wine, the game at C:\Games\Varnhold\ with its folders on disk in other case.
    fs::path MakeWinePrefix() {
        const fs::path prefix = Home() / ".wine";
        // Two layers of escaping: four backslashes in the source are two in user.reg, which stand
        // for one in the value C:\Games\Varnhold\. Only the root is given, so the picture folder
        // has to be derived from it.
        varnhold::wine::test::MakePrefix(prefix, std::string(kHeader) + std::string(kGameKey) +
                                                     "\"root\"=\"C:\\\\Games\\\\Varnhold\\\\\"\n");
        // The registry says Games\Varnhold but the disk has games/VARNHOLD, so on a case-sensitive
        // file system the folder is found only by a search that ignores case.
        fs::create_directories(prefix / "drive_c/games/VARNHOLD/userbmp");
        return prefix;
    }
    // A Steam library's prefix, older than the Wine one, naming its UserBMP folder.
    fs::path MakeSteamPrefix() {
        const fs::path steam = Home() / ".local/share/Steam";
        // The library list names the Steam folder itself as its one library. The prefix below then
        // lies under that library's compatdata, in a folder named by the app number the dialog
        // shows, 4711.
        varnhold::wine::test::WriteFile(steam / "steamapps/libraryfolders.vdf",
                                        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.string() +
                                            "\"\n\t}\n}\n");
        const fs::path prefix = steam / "steamapps/compatdata/4711/pfx";
        varnhold::wine::test::MakePrefix(prefix, std::string(kHeader) +
                                                     "[Software\\\\Orvane\\\\RIZI3\\\\Directories] 1712345678\n"
                                                     "\"UserBMP\"=\"C:\\\\Varnhold\\\\UserBMP\\\\\"\n");
        fs::create_directories(prefix / "drive_c/Varnhold/UserBMP");
        // Must come after MakePrefix, as writing user.reg would renew its time. An hour back makes
        // the Wine prefix the newest whichever of the two a test makes first, so Wine is item 0 in
        // the list and Steam item 1.
        fs::last_write_time(prefix / "user.reg", fs::file_time_type::clock::now() - std::chrono::hours(1));
        return prefix;
    }
    // Gives Save As a converted picture to save. Open queues its own answer behind those already
    // waiting and takes the first, so call this before queueing an answer for Save As. It also
    // leaves one entry in dialogs.requests.
    void Converted() {
        Open(test::WritePicture(pictures, "hero.bmp", 200, 200, 8));
        ui_test::Click(Item(IDC_CONVERT));
    }

    varnhold::wine::test::TemporaryFolder homeFolder;
    std::string savedHome;
};

TEST_F(GameFolderTest, TheEntryShowsWhereAndTheChoiceOfAPrefixHolds) {
    const fs::path wine = MakeWinePrefix();
    const fs::path steam = MakeSteamPrefix();
    const std::string wineRegistry = ReadText(wine / "user.reg"), steamRegistry = ReadText(steam / "user.reg");
    SetProfile("");

    SeenDialog seen;
    // Queued before the key press, because the press returns only when the modal dialog has
    // closed; the action runs inside that dialog's own loop.
    test::WhenModalOpens(dialog.get(), [&](CWnd* box) {
        seen = Look(box);
        // The Steam prefix, second in the list, then Use This Prefix.
        EXPECT_TRUE(ui_test::ChooseComboBoxItem(box->GetDlgItem(IDC_GAME_PREFIXES), 1));
        // Read again after the choice, since Look saw the line for the prefix selected at first.
        // The other fields keep what the dialog showed on opening.
        seen.prefixFolder = ui_test::ShownText(box->GetDlgItem(IDC_GAME_PREFIX_FOLDER));
        ui_test::Click(box->GetDlgItem(IDOK));
    });
    ui_test::PressKey(dialog.get(), ui_test::Key::LetterG, ui_test::Modifiers::Control);
    ASSERT_TRUE(seen.opened);
    EXPECT_EQ(seen.caption, "Game Folder");
    EXPECT_EQ(seen.state, "Pictures are saved in:");
    EXPECT_EQ(seen.folder, (wine / "drive_c/games/VARNHOLD/userbmp").string()) << "the newest, in its own case";
    EXPECT_EQ(seen.origin, "From Wine prefix " + wine.string() + " (Wine), the newest of 2 prefixes that hold the game.");
    EXPECT_EQ(seen.prefixes, (std::vector<std::string>{"Wine: " + wine.string(), "Steam (Proton), app 4711: " + steam.string()}));
    EXPECT_EQ(seen.prefixFolder, "Saves into " + (steam / "drive_c/Varnhold/UserBMP").string());
    EXPECT_TRUE(seen.useEnabled);
    EXPECT_EQ(ui_test::ActiveModalDialog(), nullptr);

    // Stored in the program's own settings; the prefixes are as they were.
    const std::string profile = Profile();
    EXPECT_NE(profile.find("\"WinePrefix\"=\"" + steam.string() + "\""), std::string::npos) << profile;
    EXPECT_NE(profile.find("\"UserBMP\"=\"" + (steam / "drive_c/Varnhold/UserBMP").string() + "/\""), std::string::npos) << profile;
    EXPECT_EQ(ReadText(wine / "user.reg"), wineRegistry);
    EXPECT_EQ(ReadText(steam / "user.reg"), steamRegistry);

    // Save As goes there without asking, although the Wine prefix is the newer.
    Held::SetGameFolderOffered(*dialog, false);
    Converted();
    const std::string saved = (steam / "drive_c/Varnhold/UserBMP/hero.bmp").string();
    dialogs.answers.push_back(saved);
    ui_test::Click(Item(IDC_SAVE_AS));
    // The fixture records the process's current directory at each request, so this shows that Save
    // As had moved there before the file dialog was asked.
    EXPECT_EQ(dialogs.directories.back(), (steam / "drive_c/Varnhold/UserBMP").string());
    EXPECT_EQ(test::ReadAll(saved).size(), 16578u);
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(ReadText(steam / "user.reg"), steamRegistry);

    // The dialog, from the system menu now, says where that comes from.
    test::WhenModalOpens(dialog.get(), [&](CWnd* box) {
        // Escape leaves without choosing, so this second look shows what the first choice stored.
        seen = Look(box);
        ui_test::PressKey(box, ui_test::Key::Escape);
    });
    ASSERT_TRUE(ui_test::ChooseSystemMenuCommand(dialog.get(), IDM_GAME_FOLDER));
    EXPECT_EQ(seen.origin, "From Wine prefix " + steam.string() + " (Steam (Proton), app 4711), as the settings remember it.");
    EXPECT_EQ(seen.prefixFolder, "Saves into " + (steam / "drive_c/Varnhold/UserBMP").string()) << "the remembered one chosen";
}

TEST_F(GameFolderTest, TheGamesFolderPickedIsStoredAsRoot) {
    MakeWinePrefix();
    const fs::path game = Home() / "Games/Varnhold";
    fs::create_directories(game / "userbmp");
    // Values left from earlier choices. Picking a folder has to remove both, so that the new root
    // alone decides where pictures go.
    SetProfile("\"UserBMP\"=\"/elsewhere/UserBMP/\"\n\"WinePrefix\"=\"/gone\"\n");
    dialogs.answers.push_back(game.string());
    // The click leads to the folder picker, which takes the queued path. The action closes nothing
    // itself: once a folder is picked, the game folder dialog ends on its own.
    test::WhenModalOpens(dialog.get(), [&](CWnd* box) { ui_test::Click(box->GetDlgItem(IDC_CHOOSE_GAME_FOLDER)); });
    ui_test::PressKey(dialog.get(), ui_test::Key::LetterG, ui_test::Modifiers::Control);
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_TRUE(dialogs.requests[0].pickFolder);
    EXPECT_EQ(dialogs.requests[0].initialDirectory, Home().string());
    const std::string profile = Profile();
    EXPECT_NE(profile.find("\"root\"=\"" + game.string() + "/\""), std::string::npos) << profile;
    // The bare names are searched for, so a leftover of either value fails the test whatever its
    // path.
    EXPECT_EQ(profile.find("UserBMP"), std::string::npos) << profile;
    EXPECT_EQ(profile.find("WinePrefix"), std::string::npos) << profile;
    EXPECT_EQ(ui_test::ShownText(Item(IDC_FRAME_LINE)), "Pictures will be saved in " + game.string() + "/userbmp");

    // Save As derives the folder from it, in the case the folder has on disk, as the game under Wine
    // would find it; and stores what it derived.
    Converted();
    // Cancels the file dialog. The folder is worked out and stored before that dialog is asked, so
    // the checks below hold although no picture is saved.
    dialogs.answers.push_back(std::nullopt);
    ui_test::Click(Item(IDC_SAVE_AS));
    EXPECT_EQ(dialogs.directories.back(), (game / "userbmp").string());
    // Shows that no second folder was made beside userbmp in the other spelling.
    EXPECT_FALSE(fs::exists(game / "UserBMP"));
    // The source's four backslashes are two in the settings file, hence one at the end of the
    // stored value: the folder's disk path followed by a single backslash.
    EXPECT_NE(Profile().find("\"UserBMP\"=\"" + game.string() + "/userbmp\\\\\""), std::string::npos) << Profile();
}

TEST_F(GameFolderTest, TheFirstSaveAsWithNoFolderSaysSoAndOffersTheChoiceOnce) {
    SetProfile("");
    Held::SetGameFolderOffered(*dialog, false);
    Converted();
    // Taken after the picture is opened and converted, so the comparison at the end covers only
    // what the two Save As commands do.
    const std::string settingsBefore = Profile();
    SeenDialog seen;
    test::WhenModalOpens(dialog.get(), [&](CWnd* box) {
        seen = Look(box);
        // With no prefix to pick from, the keyboard starts on the button that chooses a folder.
        EXPECT_TRUE(ui_test::HasFocus(box->GetDlgItem(IDC_CHOOSE_GAME_FOLDER)));
        ui_test::Click(box->GetDlgItem(IDCANCEL));
    });
    dialogs.answers.push_back(std::nullopt);
    ui_test::Click(Item(IDC_SAVE_AS));
    ASSERT_TRUE(seen.opened);
    EXPECT_EQ(seen.state, "No game folder is known yet: choose the Wine prefix the game runs in, or the game's folder.");
    EXPECT_EQ(seen.folder, "Without one, Save As opens in the folder the program was started from.");
    EXPECT_EQ(seen.prefixes, std::vector<std::string>{"No Wine prefix holds the game"});
    EXPECT_FALSE(seen.useEnabled);
    // One request came from opening the picture in Converted, the second from Save As after the
    // offer was declined.
    ASSERT_EQ(dialogs.requests.size(), 2u) << "the file dialog follows";
    EXPECT_EQ(dialogs.directories.back(), startDirectory);

    // Not again in this run.
    bool openedAgain = false;
    // Should the offer come up again, this notes it and closes it, so the test fails instead of
    // waiting in a modal loop.
    test::WhenModalOpens(dialog.get(), [&](CWnd* box) {
        openedAgain = true;
        ui_test::Click(box->GetDlgItem(IDCANCEL));
    });
    dialogs.answers.push_back(std::nullopt);
    ui_test::Click(Item(IDC_SAVE_AS));
    EXPECT_FALSE(openedAgain);
    ui_test::ProcessEvents();
    EXPECT_EQ(Profile(), settingsBefore) << "declining stores nothing";
}

TEST_F(GameFolderTest, SaveAsAsksWhichPrefixWhenSeveralHoldTheGame) {
    const fs::path wine = MakeWinePrefix();
    const fs::path steam = MakeSteamPrefix();
    // A third, damaged: skipped, and the dialog says so.
    varnhold::wine::test::MakePrefix(Home() / ".local/share/wineprefixes/broken", "WINE REGISTRY Version 2\n#arch=win16\n");
    SetProfile("");
    Held::SetGameFolderOffered(*dialog, false);
    Converted();
    SeenDialog seen;
    test::WhenModalOpens(dialog.get(), [&](CWnd* box) {
        seen = Look(box);
        // The keyboard is in the list: Return takes the newest, chosen already.
        EXPECT_TRUE(ui_test::HasFocus(box->GetDlgItem(IDC_GAME_PREFIXES)));
        ui_test::PressKey(box, ui_test::Key::Enter);
    });
    dialogs.answers.push_back(std::nullopt);
    ui_test::Click(Item(IDC_SAVE_AS));
    ASSERT_TRUE(seen.opened);
    EXPECT_EQ(seen.state, "The game's settings are in several Wine prefixes: choose the one to save pictures for.");
    // Three prefixes were made, but the damaged one appears only in the problems text, not among
    // the choices.
    EXPECT_EQ(seen.prefixes.size(), 2u);
    EXPECT_NE(seen.problems.find("Skipped: "), std::string::npos) << seen.problems;
    EXPECT_NE(seen.problems.find("broken"), std::string::npos) << seen.problems;
    // Return accepted item 0, the Wine prefix, and the same Save As went on into its folder.
    EXPECT_EQ(dialogs.directories.back(), (wine / "drive_c/games/VARNHOLD/userbmp").string());
    EXPECT_NE(Profile().find("\"WinePrefix\"=\"" + wine.string() + "\""), std::string::npos) << Profile();
}

TEST_F(GameFolderTest, ASinglePrefixIsUsedWithoutAskingAndItsMissingFolderOfferedToBeMade) {
    const fs::path wine = MakeWinePrefix();
    // Removes only the empty last folder; games/VARNHOLD stays, so the game's folder is still
    // found and just the picture folder is missing.
    fs::remove(wine / "drive_c/games/VARNHOLD/userbmp");
    const std::string registry = ReadText(wine / "user.reg");
    SetProfile("");
    Held::SetGameFolderOffered(*dialog, false);
    Converted();
    // Answers the question whether to create the folder. No action waits for a modal dialog here,
    // as a single prefix leaves nothing to choose, even with the offer still open.
    messages.answers = {IDYES};
    dialogs.answers.push_back(std::nullopt);
    ui_test::Click(Item(IDC_SAVE_AS));
    EXPECT_EQ(ui_test::ActiveModalDialog(), nullptr);
    ASSERT_EQ(messages.texts.size(), 1u);
    // Wine would make it as the settings spell it, inside the folder found in other case.
    const fs::path made = wine / "drive_c/games/VARNHOLD/UserBMP";
    EXPECT_EQ(messages.texts[0], "The game's user-bitmap folder " + made.string() + " does not exist yet.\n\nCreate it?");
    // The folder exists although the file dialog was cancelled: it is made on the Yes, before that
    // dialog is asked, which therefore already starts in it.
    EXPECT_TRUE(fs::is_directory(made));
    EXPECT_EQ(dialogs.directories.back(), made.string());
    EXPECT_EQ(ReadText(wine / "user.reg"), registry);
}

}  // namespace
