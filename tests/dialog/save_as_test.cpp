// Save As: the name it proposes, a typed name the game would not read, a game folder that has gone, and a
// save that fails. The pictures the tests open are BMP files under whatever name the case needs: the
// content decides the format, and Save As works from the name alone.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "platform/framework/working_directory.h"
#include "platform/qt/window_system.h"

namespace {

namespace fs = std::filesystem;
using test::Held;
using test::WritePicture;

// A conversion of the default kind as Save As writes it: 124 x 125 pixels on 256 colours.
constexpr std::size_t kSavedPortraitSize = 14 + 40 + 1024 + 124 * 125;

// Eight bytes, so a file still holding them can't be taken for a saved portrait, which is 14 + 40
// + 1024 + 15500 = 16578 bytes long.
const std::vector<BYTE> kOtherBytes = {'n', 'o', 't', ' ', 'o', 'u', 'r', 's'};

class SaveAsTest : public test::CommandsFixture {
protected:
    // The base class sets up first. HOME then points at an empty folder, and the emptied profile
    // leaves the program with no game folder to start from, so Save As falls back on the working
    // directory.
    void SetUp() override {
        CommandsFixture::SetUp();
        // The game folder dialog lists no prefix of the machine's own.
        const char* home = std::getenv("HOME");
        // getenv gives null when HOME is not set, and a std::string must not be built from null.
        // The value is copied because the setenv that follows may invalidate the pointer.
        savedHome = home ? home : "";
        ::setenv("HOME", homeFolder.path.c_str(), 1);
        SetProfile("");
    }
    // HOME belongs to the whole process, so it is put back here for whatever test runs next.
    void TearDown() override {
        ::setenv("HOME", savedHome.c_str(), 1);
        CommandsFixture::TearDown();
    }

    // `name` written in `folder`, opened and converted.
    std::string OpenConverted(const test::TempFolder& folder, const std::string& name) {
        const std::string path = WritePicture(folder, name, 200, 200, 8);
        Open(path);
        ui_test::Click(Item(IDC_CONVERT));
        return path;
    }
    // Save As with `folder` as the working directory (no game folder is known), the file dialogs
    // answered in turn and then cancelled; what it asked starts afresh.
    void SaveAsFrom(const fs::path& folder, std::vector<std::optional<std::string>> answers) {
        // The working directory stays changed after the call. Tests that compare it afterwards
        // expect this folder again, since Save As has to leave it as it found it.
        SetCurrentDirectoryA(folder.c_str());
        dialogs.answers = std::move(answers);
        // Cleared so that requests[0] and directories[0] belong to this Save As. The message boxes
        // are not cleared here: a test that counts messages per call clears them itself.
        dialogs.requests.clear();
        dialogs.directories.clear();
        // The click returns once Save As and every dialog it opened are done, so the results can
        // be checked straight after it.
        ui_test::Click(Item(IDC_SAVE_AS));
    }
    bool Unsaved() { return Held::UnsavedConversion(*dialog); }
    std::string LineText() { return ui_test::ShownText(Item(IDC_FRAME_LINE)); }

    test::TempFolder homeFolder;
    std::string savedHome;
};

// The stem of the opened picture gets .bmp. Only when that name is the opened file itself is the
// kind added, then a number from 2 upwards until a name is free.
TEST_F(SaveAsTest, TheProposalIsThePicturesNameWithBmpAndNeverTheOpenedFile) {
    struct Case {
        const char* what;
        const char* opened;
        bool openedInSaveFolder;
        std::vector<std::string> alreadyThere;  // in the save folder
        bool linkToOpenedThere;                 // the save folder holds a link, under the same name, to it
        int kindButton;
        const char* proposed;
    };
    // With hero.bmp opened in the save folder and hero-portrait.bmp present, the proposal is
    // hero-portrait-2.bmp. With hero.bmp opened elsewhere, a different hero.bmp in the save folder
    // changes nothing: the plain name is still proposed, as it is not the opened file.
    const std::vector<Case> cases = {
        {"a JPEG", "kleiber6000.jpg", true, {}, false, IDC_PORTRAIT, "kleiber6000.bmp"},
        {"a PNG", "shot.png", true, {}, false, IDC_PORTRAIT, "shot.bmp"},
        {"a name of two dots", "my.photo.webp", true, {}, false, IDC_PORTRAIT, "my.photo.bmp"},
        {"a name without an extension", "scan", true, {}, false, IDC_PORTRAIT, "scan.bmp"},
        {"a BMP in the save folder", "hero.bmp", true, {}, false, IDC_PORTRAIT, "hero-portrait.bmp"},
        {"a BMP in the save folder, its kind's name taken", "hero.bmp", true, {"hero-portrait.bmp"}, false,
         IDC_PORTRAIT, "hero-portrait-2.bmp"},
        {"a BMP in the save folder, two names taken", "hero.bmp", true, {"hero-portrait.bmp", "hero-portrait-2.bmp"},
         false, IDC_PORTRAIT, "hero-portrait-3.bmp"},
        {"a monster's BMP in the save folder", "beast.bmp", true, {}, false, IDC_MONSTER, "beast-monster.bmp"},
        {"a BMP elsewhere", "hero.bmp", false, {}, false, IDC_PORTRAIT, "hero.bmp"},
        {"a BMP elsewhere, another of its name in the save folder", "hero.bmp", false, {"hero.bmp"}, false,
         IDC_PORTRAIT, "hero.bmp"},
        {"a BMP elsewhere, linked to from the save folder", "linked.bmp", false, {}, true, IDC_PORTRAIT,
         "linked-portrait.bmp"},
    };
    for (const Case& c : cases) {
        // New folders for each case, so that names taken in one case don't push the numbers up in
        // the next.
        test::TempFolder saveFolder, otherFolder;
        for (const std::string& name : c.alreadyThere) saveFolder.Write(name, kOtherBytes);
        const std::string opened = WritePicture(c.openedInSaveFolder ? saveFolder : otherFolder, c.opened, 200, 200, 8);
        // The link's path differs from the opened path though both lead to one file, so comparing
        // path text would miss it and propose linked.bmp.
        if (c.linkToOpenedThere) fs::create_symlink(opened, saveFolder.path / c.opened);
        const auto openedBytes = test::ReadAll(opened);
        Open(opened);
        // The kind is chosen before converting, as it supplies the suffix: hero-portrait.bmp, but
        // beast-monster.bmp.
        ui_test::Click(Item(c.kindButton));
        ui_test::Click(Item(IDC_CONVERT));

        // With no answers the file dialog is cancelled at once, so this case looks only at the
        // proposal and nothing may be written.
        SaveAsFrom(saveFolder.path, {});
        // An ASSERT, because the lines below index the first request. It ends the whole test, so
        // the remaining cases are not run after a failure here.
        ASSERT_EQ(dialogs.requests.size(), 1u) << c.what;
        EXPECT_FALSE(dialogs.requests[0].openDialog) << c.what;
        EXPECT_EQ(dialogs.requests[0].initialFileName, c.proposed) << c.what;
        // The request itself names no directory. Where the dialog would really open is therefore
        // checked through the directory recorded beside the request.
        EXPECT_EQ(dialogs.requests[0].initialDirectory, "") << c.what << ": the working directory";
        EXPECT_EQ(dialogs.directories[0], saveFolder.path.string()) << c.what;
        EXPECT_EQ(test::ReadAll(opened), openedBytes) << c.what;
        for (const std::string& name : c.alreadyThere)
            EXPECT_EQ(test::ReadAll(saveFolder.File(name)), kOtherBytes) << c.what << ": " << name;
        EXPECT_TRUE(messages.texts.empty()) << c.what;
        // The conversion let go, so that the next picture opens without a question.
        ui_test::PressKey(dialog.get(), ui_test::Key::LetterZ, ui_test::Modifiers::Control);
    }
}

// If the paste left hero.bmp as the opened file, Save As in the same folder would propose
// hero-portrait.bmp.
TEST_F(SaveAsTest, APastedPictureIsNamedSo) {
    // Pasted after a BMP of the save folder was opened: that file is no longer what is worked on.
    OpenConverted(pictures, "hero.bmp");
    ui_test::PutPictureOnClipboard(2, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    messages.answers = {IDYES};  // over the unsaved conversion
    ui_test::PressKey(dialog.get(), ui_test::Key::LetterV, ui_test::Modifiers::Control);
    // The clipboard is shared beyond this test, so the picture is taken off it as soon as the
    // paste is done.
    ui_test::ClearClipboard();
    ASSERT_EQ(Name(), "Pasted picture");
    ui_test::Click(Item(IDC_CONVERT));
    SaveAsFrom(pictures.path, {});
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].initialFileName, "Pasted picture.bmp");
    // The texts are never cleared in this test, so this also shows that Save As added no message
    // of its own.
    EXPECT_EQ(messages.texts, (std::vector<std::string>{"Paste a picture without saving the converted picture?"}));
}

// The opened file and the window's path part ways after a save. Proposals keep coming from the
// opened file, or a second one would be built on hero-portrait.
TEST_F(SaveAsTest, AfterAFirstSaveTheProposalStillAvoidsTheOpenedFile) {
    const std::string opened = OpenConverted(pictures, "hero.bmp");
    const auto openedBytes = test::ReadAll(opened);
    const std::string first = pictures.File("hero-portrait.bmp");
    SaveAsFrom(pictures.path, {first});
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].initialFileName, "hero-portrait.bmp");
    EXPECT_EQ(test::ReadAll(first).size(), kSavedPortraitSize);
    EXPECT_EQ(Title(), first.c_str());
    EXPECT_EQ(PathName(), first.c_str());

    // The window's path is the saved file's now; the opened one is still avoided, and the saved one too.
    ui_test::Click(Item(IDC_CONVERT));
    // hero.bmp is the opened file and hero-portrait.bmp now exists from the first save, so the
    // next free name is number 2.
    SaveAsFrom(pictures.path, {});
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].initialFileName, "hero-portrait-2.bmp");

    // Where the opened file is not, its stem.
    test::TempFolder elsewhere;
    // No second Convert is needed: the Save As before this one was cancelled and the conversion is
    // still held.
    SaveAsFrom(elsewhere.path, {});
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].initialFileName, "hero.bmp");
    EXPECT_EQ(test::ReadAll(opened), openedBytes);
    EXPECT_TRUE(messages.texts.empty());
}

// Each typed name has the stem art, so the offered name is art.bmp throughout. Yes takes it, No
// keeps what was typed, and Cancel reopens the file dialog.
TEST_F(SaveAsTest, ANameThatDoesNotEndInBmpIsWarnedOfWithTheBmpNameOffered) {
    struct Case {
        const char* what;
        const char* typed;
        std::vector<std::string> alreadyThere;  // in the save folder, with bytes not of the program's
        std::vector<int> answers;               // to the message boxes, in turn
        std::vector<std::string> savedAsBmp;    // the files the conversion is in afterwards
        const char* askedAgainWith;             // the file dialog's name when it opens again; null: it does not
    };
    const std::vector<Case> cases = {
        {"Yes saves the .bmp name", "art.jpg", {}, {IDYES}, {"art.bmp"}, nullptr},
        {"a name without an extension, Yes", "art", {}, {IDYES}, {"art.bmp"}, nullptr},
        {"No keeps the typed name", "art.png", {}, {IDNO}, {"art.png"}, nullptr},
        {"Cancel goes back to the typed name", "art.webp", {}, {IDCANCEL}, {}, "art.webp"},
        {"Yes onto an existing .bmp asks before replacing it", "art.gif", {"art.bmp"}, {IDYES, IDYES}, {"art.bmp"},
         nullptr},
        {"not replacing it goes back to the .bmp name", "art.tif", {"art.bmp"}, {IDYES, IDNO}, {}, "art.bmp"},
    };
    OpenConverted(pictures, "hero.bmp");
    for (const Case& c : cases) {
        test::TempFolder saveFolder;
        for (const std::string& name : c.alreadyThere) saveFolder.Write(name, kOtherBytes);
        // Converted anew each time, since a case that saved leaves nothing unsaved and the check
        // of Unsaved() below would then mean nothing.
        ui_test::Click(Item(IDC_CONVERT));
        messages.texts.clear();
        messages.types.clear();
        messages.answers = c.answers;
        // Only one answer is given, so when the file dialog opens a second time it is cancelled
        // and the case ends with the conversion unsaved.
        SaveAsFrom(saveFolder.path, {saveFolder.File(c.typed)});

        ASSERT_GE(messages.texts.size(), 1u) << c.what;
        EXPECT_EQ(messages.texts[0], std::string(c.typed) + " does not end in .bmp. The game reads only .bmp files, and "
                                     "the picture is saved as a BMP whatever its name.\n\nSave it as art.bmp instead?\n"
                                     "(No keeps the name " + c.typed + "; Cancel goes back.)") << c.what;
        EXPECT_EQ(messages.types[0], UINT{MB_YESNOCANCEL | MB_ICONEXCLAMATION}) << c.what;
        // The offered name is not the one chosen in the file dialog, so the program has to ask
        // about replacing it in a second box, after the first is answered.
        if (!c.alreadyThere.empty()) {
            ASSERT_EQ(messages.texts.size(), 2u) << c.what;
            EXPECT_EQ(messages.texts[1], "art.bmp already exists.\nDo you want to replace it?") << c.what;
        } else {
            EXPECT_EQ(messages.texts.size(), 1u) << c.what;
        }
        for (const std::string& name : c.savedAsBmp)
            EXPECT_EQ(test::ReadAll(saveFolder.File(name)).size(), kSavedPortraitSize) << c.what;
        // The folder should hold the saved files and those already there, each once. For art.gif
        // with Yes and Yes both lists hold art.bmp, giving two equal entries that become one. The
        // sort comes first because std::unique drops only neighbouring duplicates.
        std::vector<std::string> expected = c.savedAsBmp;
        expected.insert(expected.end(), c.alreadyThere.begin(), c.alreadyThere.end());
        std::sort(expected.begin(), expected.end());
        expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
        std::vector<std::string> there = saveFolder.Names();
        std::sort(there.begin(), there.end());
        EXPECT_EQ(there, expected) << c.what << ": nothing else is written";
        // A refused replacement must leave the old file's bytes alone, which the list of names
        // can't show.
        if (c.savedAsBmp.empty()) {
            for (const std::string& name : c.alreadyThere)
                EXPECT_EQ(test::ReadAll(saveFolder.File(name)), kOtherBytes) << c.what;
        }
        EXPECT_EQ(Unsaved(), c.savedAsBmp.empty()) << c.what;
        // Going back reopens the dialog in the folder of the typed path, now given explicitly,
        // with the name the player was last dealing with: art.webp after Cancel, but art.bmp after
        // refusing to replace it.
        if (c.askedAgainWith) {
            ASSERT_EQ(dialogs.requests.size(), 2u) << c.what;
            EXPECT_EQ(dialogs.requests[1].initialFileName, c.askedAgainWith) << c.what;
            EXPECT_EQ(dialogs.requests[1].initialDirectory, saveFolder.path.string()) << c.what;
        } else {
            EXPECT_EQ(dialogs.requests.size(), 1u) << c.what;
            // front() needs at least one entry, so a case with a null askedAgainWith must list a
            // saved file.
            EXPECT_EQ(Title(), saveFolder.File(c.savedAsBmp.front()).c_str()) << c.what;
        }
    }

    // .bmp in any case is the game's.
    test::TempFolder saveFolder;
    // There is no Convert here: the last case above refused the replacement, so its conversion is
    // still waiting to be saved.
    messages.texts.clear();
    SaveAsFrom(saveFolder.path, {saveFolder.File("ART.BMP")});
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(test::ReadAll(saveFolder.File("ART.BMP")).size(), kSavedPortraitSize);
}

// Unlike other names without .bmp, the opened picture's own name can't be kept: the box has no
// such choice, and each answer but Yes reopens the file dialog. A link to the picture counts as
// the picture.
TEST_F(SaveAsTest, TheOpenedPictureIsNeverWrittenOverUnderItsOwnName) {
    const std::string opened = OpenConverted(pictures, "photo.jpg");
    const auto openedBytes = test::ReadAll(opened);
    fs::create_symlink(opened, pictures.path / "alias.jpg");
    struct Case {
        const char* what;
        const char* typed;
        int answer;
        bool savedAsBmp;  // photo.bmp or alias.bmp
    };
    for (const Case& c : {Case{"Yes", "photo.jpg", IDYES, true}, Case{"No goes back", "photo.jpg", IDNO, false},
                          Case{"a box closed otherwise goes back", "photo.jpg", IDCANCEL, false},
                          Case{"through a link, No", "alias.jpg", IDNO, false},
                          Case{"through a link, Yes", "alias.jpg", IDYES, true}}) {
        ui_test::Click(Item(IDC_CONVERT));
        messages.texts.clear();
        messages.types.clear();
        messages.answers = {c.answer};
        const std::string typed = pictures.File(c.typed);
        // Drops four characters, so photo.jpg becomes photo.bmp. This holds only for typed names
        // whose extension has three letters.
        const std::string bmp = typed.substr(0, typed.size() - 4) + ".bmp";
        SaveAsFrom(pictures.path, {typed});
        // Exactly one box: the general warning about names without .bmp must not appear as well.
        ASSERT_EQ(messages.texts.size(), 1u) << c.what;
        const std::string bmpName = fs::path(bmp).filename().string();
        EXPECT_EQ(messages.texts[0], std::string(c.typed) + " is the picture you opened: it is not replaced by a BMP under "
                                     "its own name, as the game reads only .bmp files.\n\nSave it as " + bmpName +
                                     " instead?\n(No goes back.)") << c.what;
        EXPECT_EQ(messages.types[0], UINT{MB_YESNO | MB_ICONEXCLAMATION}) << c.what;
        EXPECT_EQ(test::ReadAll(opened), openedBytes) << c.what;
        // The link must stay a link. Replacing it by a regular file would leave the opened bytes
        // intact and pass the check above.
        EXPECT_TRUE(fs::is_symlink(pictures.path / "alias.jpg")) << c.what;
        EXPECT_EQ(fs::exists(bmp), c.savedAsBmp) << c.what;
        if (c.savedAsBmp) {
            EXPECT_EQ(test::ReadAll(bmp).size(), kSavedPortraitSize) << c.what;
            // Removed so that the next case starts without it. Otherwise the existence check would
            // be wrong for a No, and a Yes would meet a file to replace.
            fs::remove(bmp);
        } else {
            ASSERT_EQ(dialogs.requests.size(), 2u) << c.what;
            EXPECT_EQ(dialogs.requests[1].initialFileName, c.typed) << c.what;
            EXPECT_EQ(dialogs.requests[1].initialDirectory, pictures.path.string()) << c.what;
        }
        EXPECT_EQ(Unsaved(), !c.savedAsBmp) << c.what;
    }
}

// Each case runs Save As twice with the same settings: once refusing the game folder dialog, once
// going through it to a folder that exists.
TEST_F(SaveAsTest, AGameFolderThatIsGoneIsSaidAndTheGameFolderDialogOffered) {
    struct Case {
        const char* what;
        std::string settings;
        fs::path gone;  // the game's folder the message names
    };
    const fs::path games = pictures.path / "Games";
    // The message names the game's folder without a closing separator, whichever setting it came
    // from. A stored UserBMP of Games/Moved/UserBMP/ is therefore reported as its parent,
    // Games/Moved. Games itself is never created, so any sign of it later means the program made
    // it.
    const std::vector<Case> cases = {
        {"root", "\"root\"=\"" + (games / "Varnhold").string() + "\\\\\"\n", games / "Varnhold"},
        {"a stored UserBMP", "\"UserBMP\"=\"" + (games / "Moved/UserBMP").string() + "/\"\n", games / "Moved"},
    };
    for (const Case& c : cases) {
        OpenConverted(pictures, "hero.bmp");
        SetProfile(c.settings);
        // Taken after the settings are written, so the comparison below shows whether declining
        // stored anything.
        const std::string settingsBefore = Profile();
        const std::string said = "The game's folder " + c.gone.string() +
                                 " does not exist.\n\nChoose the game's folder or its Wine prefix now? Otherwise Save As "
                                 "opens in the folder the program was started from.";

        // Declined: the dialog opens where the program stands, and nothing is made or stored.
        messages.texts.clear();
        messages.types.clear();
        messages.answers = {IDNO};
        SaveAsFrom(startDirectory, {});
        ASSERT_EQ(messages.texts.size(), 1u) << c.what;
        EXPECT_EQ(messages.texts[0], said) << c.what;
        EXPECT_EQ(messages.types[0], UINT{MB_YESNO | MB_ICONEXCLAMATION}) << c.what;
        ASSERT_EQ(dialogs.requests.size(), 1u) << c.what;
        EXPECT_EQ(dialogs.directories[0], startDirectory) << c.what;
        EXPECT_FALSE(fs::exists(games)) << c.what;
        EXPECT_EQ(Profile(), settingsBefore) << c.what;

        // Taken: the game folder dialog says why it is open; the folder picked there exists without
        // UserBMP, which is offered to be made as before.
        const fs::path found = pictures.path / (std::string("Found ") + c.what);
        // The case's name is part of the folder's, because the first case leaves a UserBMP in its
        // folder. In a shared one the second case would not be asked to create it.
        fs::create_directory(found);
        std::string state, folderLine;
        bool opened = false;
        // Set up before the click, since the click doesn't return while the modal dialog is open.
        // The callback runs inside that dialog and fills the locals it holds by reference; its own
        // click opens the folder picker.
        test::WhenModalOpens(dialog.get(), [&](CWnd* box) {
            opened = true;
            state = ui_test::ShownText(box->GetDlgItem(IDC_GAME_FOLDER_STATE));
            folderLine = ui_test::ShownText(box->GetDlgItem(IDC_GAME_FOLDER_PATH));
            ui_test::Click(box->GetDlgItem(IDC_CHOOSE_GAME_FOLDER));
        });
        messages.texts.clear();
        // The first Yes opens the game folder dialog, the second creates UserBMP.
        messages.answers = {IDYES, IDYES};
        // The one answer goes to the folder picker. The Save As dialog that follows finds none
        // left and is cancelled, which is enough to see where it opened.
        SaveAsFrom(startDirectory, {found.string()});
        ASSERT_TRUE(opened) << c.what;
        EXPECT_EQ(state, "The game's folder does not exist: choose the Wine prefix the game runs in, or the game's folder.")
            << c.what;
        EXPECT_EQ(folderLine, "Not found: " + c.gone.string()) << c.what;
        ASSERT_EQ(messages.texts.size(), 2u) << c.what;
        EXPECT_EQ(messages.texts[0], said) << c.what;
        EXPECT_EQ(messages.texts[1], "The game's user-bitmap folder " + (found / "UserBMP").string() +
                                         " does not exist yet.\n\nCreate it?") << c.what;
        ASSERT_EQ(dialogs.requests.size(), 2u) << c.what << ": the folder picker, then Save As";
        EXPECT_TRUE(dialogs.requests[0].pickFolder) << c.what;
        EXPECT_EQ(dialogs.directories[1], (found / "UserBMP").string()) << c.what;
        // The picked folder is stored as root with a closing slash, replacing the one that has
        // gone.
        EXPECT_NE(Profile().find("\"root\"=\"" + found.string() + "/\""), std::string::npos) << Profile();
        EXPECT_FALSE(fs::exists(games)) << c.what << ": the folder that has gone is not made";
        // The dialog opened in UserBMP, yet the working directory has to be back where the program
        // started.
        EXPECT_EQ(GetCurrentDirectoryPath(), startDirectory) << c.what;
    }
}

// After a failed save the typed path is split at the deepest folder that exists: that folder
// becomes the dialog's directory and the rest its file name. For no/such/folder/hero.bmp under
// pictures, that is pictures and the whole remainder.
TEST_F(SaveAsTest, AFailedSaveSaysWhyAndAsksAgainWhereItWas) {
    struct Case {
        const char* what;
        std::string typed;
        std::string askedAgainIn, askedAgainWith;
        std::optional<std::string> then;  // the answer to the dialog asked again; none: cancelled
    };
    // A folder with a .bmp name passes the check on the extension, so the save itself is what
    // fails.
    fs::create_directory(pictures.path / "taken.bmp");
    const std::vector<Case> cases = {
        {"a folder that does not exist", pictures.File("no/such/folder/hero.bmp"), pictures.path.string(),
         "no/such/folder/hero.bmp", std::nullopt},
        // No one can make a file there, root included.
        {"a folder that cannot be written", "/proc/hero.bmp", "/proc", "hero.bmp", pictures.File("hero.bmp")},
        {"a name that is a folder's", pictures.File("taken.bmp"), pictures.path.string(), "taken.bmp", std::nullopt},
    };
    OpenConverted(pictures, "photo.png");
    for (const Case& c : cases) {
        // The second case saves hero.bmp, so it is cleared away before each case; removing a file
        // that isn't there is no error.
        fs::remove(pictures.path / "hero.bmp");
        ui_test::Click(Item(IDC_CONVERT));
        // Read in every round, because the case that succeeds changes both and the next one has to
        // be compared with the new values.
        const CString title = Title(), pathName = PathName();
        messages.texts.clear();
        // An empty second answer cancels the repeated dialog, while a path lets the second try
        // succeed.
        SaveAsFrom(pictures.path, {c.typed, c.then});
        ASSERT_EQ(messages.texts.size(), 1u) << c.what << ": the save's own message, once";
        EXPECT_NE(messages.texts[0].find(c.typed), std::string::npos) << messages.texts[0];
        ASSERT_EQ(dialogs.requests.size(), 2u) << c.what;
        const FileDialogRequest& again = dialogs.requests[1];
        EXPECT_FALSE(again.openDialog) << c.what;
        EXPECT_EQ(again.initialDirectory, c.askedAgainIn) << c.what;
        EXPECT_EQ(again.initialFileName, c.askedAgainWith) << c.what;
        // The repeated request differs from the first only in folder and name; the file types and
        // flags are carried over.
        EXPECT_EQ(again.filters.size(), dialogs.requests[0].filters.size()) << c.what;
        EXPECT_EQ(again.flags, dialogs.requests[0].flags) << c.what;
        if (c.then) {
            EXPECT_EQ(test::ReadAll(*c.then).size(), kSavedPortraitSize) << c.what;
            EXPECT_FALSE(Unsaved()) << c.what;
            EXPECT_EQ(Title(), c.then->c_str()) << c.what;
            EXPECT_EQ(LineText(), "Saved hero.bmp in " + pictures.path.string()) << c.what;
        } else {
            EXPECT_TRUE(Unsaved()) << c.what;
            EXPECT_EQ(Title(), title) << c.what;
            EXPECT_EQ(PathName(), pathName) << c.what << ": only a save that happened takes the path";
        }
        // A failed save must not create the missing folders on its way.
        EXPECT_FALSE(fs::exists(pictures.path / "no")) << c.what;
        EXPECT_TRUE(fs::is_directory(pictures.path / "taken.bmp")) << c.what;
        EXPECT_EQ(GetCurrentDirectoryPath(), pictures.path.string()) << c.what << ": where it was before Save As";
    }
}

// The window system's dialog asked again: in the nearest folder that exists, the rest of what was typed
// in its name field, where the player can put it right.
TEST_F(SaveAsTest, TheWindowSystemsDialogAskedAgainShowsWhereItWas) {
    // The first request gets a fixed path that can't be saved to. Later ones go to the real
    // dialog, so the test sees what the window system makes of the repeated request.
    struct FirstAnsweredThenReal : FileDialogPresenter {
        std::string first;
        int asked = 0;
        std::optional<std::string> Show(const FileDialogRequest& request) override {
            if (asked++ == 0) return first;
            return WindowSystemFileDialogPresenter().Show(request);
        }
    } presenter;
    presenter.first = pictures.File("no/such/hero.bmp");
    OpenConverted(pictures, "photo.png");
    SetFileDialogPresenter(&presenter);
    std::optional<ui_test::FileDialogView> view;
    // Limits the polling below, so a dialog that never appears makes the test fail rather than
    // look for ever.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A std::function, as the lambda has to name itself to be queued again. It holds itself and
    // the other locals by reference, so they must outlive the last queued call.
    std::function<void()> look = [&] {
        view = ui_test::OpenFileDialog();
        if (!view && std::chrono::steady_clock::now() < deadline) {
            ui_test::RunSoon(look);
            return;
        }
        // Also reached when the time is up; view is then empty and the check after the click
        // reports it.
        ui_test::CancelFileDialog();
    };
    // Queued before the click, which doesn't return until the real dialog has been closed by this
    // very function.
    ui_test::RunSoon(look);
    SetCurrentDirectoryA(pictures.path.c_str());
    ui_test::Click(Item(IDC_SAVE_AS));
    // The fixture's presenter goes back before the checks: presenter is a local, and a failing
    // ASSERT would return with the program still pointing at it.
    SetFileDialogPresenter(&dialogs);
    // Once for the fixed answer and once for the real dialog; cancelling that one ends Save As
    // without a third.
    EXPECT_EQ(presenter.asked, 2);
    ASSERT_TRUE(view.has_value());
    EXPECT_TRUE(view->saveDialog);
    EXPECT_EQ(view->directory, pictures.path.string());
    EXPECT_EQ(view->typedName, "no/such/hero.bmp");
    EXPECT_EQ(messages.texts.size(), 1u);
    EXPECT_TRUE(Unsaved());
}

}  // namespace
