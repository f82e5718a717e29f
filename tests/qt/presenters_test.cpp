// The services behind seams: file dialogs, message boxes and help, each through a test presenter and
// through the window system's own.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/framework/cfiledialog.h"
#include "platform/framework/cwinapp.h"
#include "platform/framework/help.h"
#include "platform/framework/message_box.h"
#include "platform/qt/window_system.h"
#include "tests/qt/test_dialog.h"

namespace {

namespace fs = std::filesystem;

// Drives file dialogs and help through recording presenters that keep the request and give a
// preset answer, and drives these and the message boxes through real windows. A presenter is set
// for the whole process, so a fixture that installs its own takes it out again. Real modal windows
// hold the caller until they close, so the user's steps are queued with RunSoon before DoModal or
// AfxMessageBox is called. What those steps see goes into optionals, which are checked after the
// call returns; an empty one means the step found no window.
constexpr const char* kBitmapFilter = "Bitmap Files (*.bmp)|*.bmp||";

// A temporary folder that is the working directory while it lives.
class WorkingFolder {
public:
    // The old working directory is taken before the body changes it, so the destructor can go back
    // there.
    WorkingFolder() : m_previous(fs::current_path()) {
        // The process id keeps parallel runs apart and the counter keeps folders of one run apart:
        // process 4711 gets varnhold-qt-4711-0, then varnhold-qt-4711-1.
        m_path = fs::temp_directory_path() / ("varnhold-qt-" + std::to_string(::getpid()) + "-" + std::to_string(s_count++));
        fs::create_directories(m_path);
        fs::current_path(m_path);
    }
    ~WorkingFolder() {
        // Leaves the folder before removing it, so the process is not left with a working
        // directory that is gone.
        fs::current_path(m_previous);
        fs::remove_all(m_path);
    }
    const fs::path& path() const { return m_path; }

private:
    static inline int s_count = 0;
    fs::path m_previous;
    fs::path m_path;
};

// ---- file dialogs ------------------------------------------------------------------------------------

class RecordingFileDialogs : public FileDialogPresenter {
public:
    std::optional<std::string> Show(const FileDialogRequest& request) override {
        // Stores a copy, so the request can be examined after DoModal has returned.
        requests.push_back(request);
        return answer;
    }
    std::vector<FileDialogRequest> requests;
    // Empty unless a test sets it, and an empty answer makes DoModal return IDCANCEL.
    std::optional<std::string> answer;
};

class FileDialogSeam : public testing::Test {
protected:
    void SetUp() override { SetFileDialogPresenter(&fake); }
    // The fake is a member of the fixture and dies with it, so the pointer to it has to be cleared
    // first.
    void TearDown() override { SetFileDialogPresenter(nullptr); }
    RecordingFileDialogs fake;
};

TEST(FileDialogFilter, SplitsDescriptionPatternPairs) {
    // Descriptions and patterns alternate between the bars. Several patterns stay together in one
    // string, as in "*.bmp;*.dib"; a missing "||" at the end does no harm, and a description
    // without a pattern gives no pair.
    const struct {
        const char* filter;
        std::vector<std::pair<std::string, std::string>> pairs;
    } cases[] = {
        {kBitmapFilter, {{"Bitmap Files (*.bmp)", "*.bmp"}}},
        {"Bitmaps|*.bmp;*.dib|All Files (*.*)|*.*||", {{"Bitmaps", "*.bmp;*.dib"}, {"All Files (*.*)", "*.*"}}},
        {"No end|*.x", {{"No end", "*.x"}}},
        {"Lonely description||", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const FileDialogFilter& filter : ParseFileDialogFilter(c.filter)) pairs.emplace_back(filter.description, filter.patterns);
        EXPECT_EQ(pairs, c.pairs) << c.filter;
    }
    // A null filter gives an empty list, just as an empty string does.
    EXPECT_TRUE(ParseFileDialogFilter(nullptr).empty());
}

TEST_F(FileDialogSeam, TheRequestCarriesWhatTheDialogWasGiven) {
    CTestDialog owner;
    ASSERT_TRUE(owner.Create(102));
    // FALSE asks for a save dialog, TRUE for an open one.
    CFileDialog dialog(FALSE, "bmp", "Portrait", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kBitmapFilter, &owner);
    // The fake has no answer, so the dialog counts as cancelled, but the request is recorded all
    // the same.
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_EQ(fake.requests.size(), 1u);
    const FileDialogRequest& request = fake.requests[0];
    EXPECT_FALSE(request.openDialog);
    ASSERT_EQ(request.filters.size(), 1u);
    EXPECT_EQ(request.filters[0].description, "Bitmap Files (*.bmp)");
    EXPECT_EQ(request.filters[0].patterns, "*.bmp");
    EXPECT_EQ(request.defaultExtension, "bmp");
    EXPECT_EQ(request.initialFileName, "Portrait");
    EXPECT_EQ(request.initialDirectory, "") << "the working directory";
    EXPECT_EQ(request.flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    EXPECT_EQ(request.owner, &owner);
    // The dialog object shows the same values in its Windows form: the owner is a CWnd pointer in
    // the request and a window handle in m_ofn.
    EXPECT_EQ(dialog.GetFilterString(), kBitmapFilter);
    EXPECT_EQ(dialog.m_ofn.Flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    EXPECT_STREQ(dialog.m_ofn.lpstrDefExt, "bmp");
    EXPECT_EQ(dialog.m_ofn.hwndOwner, owner.m_hWnd);
    owner.DestroyWindow();
}

TEST_F(FileDialogSeam, WithoutAnOwnerTheMainWindowOwnsIt) {
    CTestDialog main;
    ASSERT_TRUE(main.Create(102));
    AfxGetApp()->m_pMainWnd = &main;
    CFileDialog dialog(TRUE);
    dialog.DoModal();
    // Reset before the first assertion, because a fatal failure leaves the test at once and would
    // leave the application pointing at a local dialog.
    AfxGetApp()->m_pMainWnd = nullptr;
    ASSERT_EQ(fake.requests.size(), 1u);
    EXPECT_TRUE(fake.requests[0].openDialog);
    EXPECT_EQ(fake.requests[0].owner, &main);
    EXPECT_TRUE(fake.requests[0].filters.empty());
    main.DestroyWindow();
}

TEST_F(FileDialogSeam, AnAcceptedPathGivesItsNameParts) {
    // The extension is what follows the last dot and the title is the name without it:
    // archive.tar.bmp splits into "archive.tar" and "bmp". Without a dot the extension is empty
    // and the title is the whole name. The last case shows that a backslash separates folders too.
    const struct {
        std::string path;
        const char* name;
        const char* extension;
        const char* title;
    } cases[] = {
        {"/home/player/Pictures/hero.bmp", "hero.bmp", "bmp", "hero"},
        {"/tmp/archive.tar.bmp", "archive.tar.bmp", "bmp", "archive.tar"},
        {"/tmp/no extension", "no extension", "", "no extension"},
        {"C:\\Games\\RIZI3\\UserBMP\\knight.bmp", "knight.bmp", "bmp", "knight"},
    };
    for (const auto& c : cases) {
        fake.answer = c.path;
        CFileDialog dialog(TRUE, "bmp", nullptr, OFN_HIDEREADONLY, kBitmapFilter);
        ASSERT_EQ(dialog.DoModal(), IDOK) << c.path;
        EXPECT_EQ(dialog.GetPathName(), c.path.c_str());
        EXPECT_EQ(dialog.GetFileName(), c.name);
        EXPECT_EQ(dialog.GetFileExt(), c.extension);
        EXPECT_EQ(dialog.GetFileTitle(), c.title);
        // After IDOK the structure's file member holds the full path, not just the name.
        EXPECT_STREQ(dialog.m_ofn.lpstrFile, c.path.c_str());
    }
}

TEST_F(FileDialogSeam, ChangesToTheStructureBeforeDoModalAreUsed) {
    CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, kBitmapFilter);
    dialog.m_ofn.lpstrInitialDir = "/var/games";
    dialog.m_ofn.lpstrTitle = "Pick one";
    dialog.DoModal();
    ASSERT_EQ(fake.requests.size(), 1u);
    EXPECT_EQ(fake.requests[0].initialDirectory, "/var/games");
    EXPECT_EQ(fake.requests[0].title, "Pick one");
    // The extension was given as null and arrives as an empty string.
    EXPECT_EQ(fake.requests[0].defaultExtension, "");
}

// The window system's own file dialog, found among the windows and filled in like a user would.
class RealFileDialog : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(owner.Create(102)); }
    void TearDown() override { owner.DestroyWindow(); }
    CTestDialog owner;
    // Made before SetUp and removed after TearDown, so it is the working directory for the whole
    // test, including the moment the dialog opens.
    WorkingFolder folder;
};

TEST_F(RealFileDialog, SavesATypedNameWithTheDefaultExtensionInTheWorkingDirectory) {
    std::optional<ui_test::FileDialogView> seen;
    bool accepted = false;
    // Queued first, because DoModal does not return while the dialog is open. The lambda writes to
    // locals by reference, which works because it runs inside DoModal, while they are still alive.
    ui_test::RunSoon([&] {
        // Taken before anything is typed, so the view shows the suggested name "Portrait" and not
        // "knight".
        seen = ui_test::OpenFileDialog();
        accepted = ui_test::TypeFileNameAndAccept("knight");
    });
    CFileDialog dialog(FALSE, "bmp", "Portrait", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kBitmapFilter, &owner);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    ASSERT_TRUE(seen);
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(seen->saveDialog);
    // Compared in canonical form, since the temporary folder may be reached through a symbolic
    // link.
    EXPECT_EQ(fs::path(seen->directory), fs::canonical(folder.path()));
    EXPECT_EQ(seen->typedName, "Portrait");
    EXPECT_EQ(seen->defaultSuffix, "bmp");
    // The patterns are added in brackets after the description, which here already ends with them,
    // so they appear twice.
    EXPECT_EQ(seen->nameFilters, std::vector<std::string>{"Bitmap Files (*.bmp) (*.bmp)"});
    EXPECT_TRUE(seen->confirmsOverwrite);
    EXPECT_FALSE(seen->nativeDialog);
    EXPECT_TRUE(seen->modal);
    EXPECT_EQ(seen->parentWindow, &owner);
    // The typed "knight" has no extension, so the default "bmp" is added to it.
    EXPECT_EQ(fs::path(dialog.GetPathName().str()), fs::canonical(folder.path()) / "knight.bmp");
    EXPECT_EQ(dialog.GetFileName(), "knight.bmp");
}

TEST_F(RealFileDialog, AsksBeforeReplacingAFileAndCanBeCancelled) {
    // The file has to exist before the name is accepted, or there is nothing to ask about. The
    // temporary stream closes at the end of this statement.
    std::ofstream(folder.path() / "knight.bmp") << "old";
    std::optional<ui_test::MessageBoxView> question;
    // The question opens only once the name is accepted; wait for it from the event loop.
    std::function<void()> answerTheQuestion;
    // Limits the wait to ten seconds, so a question that does not appear becomes a failed
    // assertion instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Queues itself again until the question is there. The function object is declared beforehand
    // so that the lambda can refer to it, and it stays alive until DoModal has returned.
    answerTheQuestion = [&] {
        question = ui_test::OpenMessageBox();
        if (!question && std::chrono::steady_clock::now() < deadline) {
            ui_test::RunSoon(answerTheQuestion);
            return;
        }
        ui_test::PressMessageBoxButton("No");
        // "No" answers the question but does not end the file dialog, which has to be cancelled
        // for DoModal to return. This also runs when the deadline passes.
        ui_test::CancelFileDialog();
    };
    ui_test::RunSoon([&] {
        // Queued before the name is accepted, because accepting may open the question inside that
        // very call, and then queued work is what can answer it.
        ui_test::RunSoon(answerTheQuestion);
        ui_test::TypeFileNameAndAccept("knight.bmp");
    });
    CFileDialog dialog(FALSE, "bmp", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kBitmapFilter, &owner);
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    ASSERT_TRUE(question) << "the dialog asked";
    EXPECT_NE(question->text.find("knight.bmp"), std::string::npos);
}

TEST_F(RealFileDialog, OpensATypedNameThatDoesNotExist) {
    std::optional<ui_test::FileDialogView> seen;
    ui_test::RunSoon([&] {
        seen = ui_test::OpenFileDialog();
        ui_test::TypeFileNameAndAccept("missing");
    });
    // OFN_FILEMUSTEXIST is not among the flags, so a name without a file is accepted.
    CFileDialog dialog(TRUE, "bmp", "*.bmp", OFN_HIDEREADONLY, kBitmapFilter, &owner);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    ASSERT_TRUE(seen);
    EXPECT_FALSE(seen->saveDialog);
    EXPECT_EQ(seen->typedName, "") << "a pattern is not a name";
    EXPECT_TRUE(seen->acceptsNonExistingFiles);
    EXPECT_EQ(dialog.GetFileName(), "missing.bmp") << "the default extension is added";
}

TEST_F(RealFileDialog, OpenAndSaveShowTheNameSizeTypeAndDateColumnsWhole) {
    // Entries whose sizes, types and dates are about the widest the columns show.
    fs::create_directories(folder.path() / "Portraits of the party");
    // The sizes lie on both sides of the steps between units, from 999 bytes to 5 MB.
    const std::pair<const char*, std::size_t> files[] = {
        {"knight.bmp", 1000}, {"the old wizard in his tower.jpg", 150 * 1024}, {"ogre.tif", 5 * 1024 * 1024},
        {"bard.png", 999}, {"dragon.webp", 77 * 1024}};
    for (const auto& [name, size] : files) {
        // The contents are filler: what the list shows comes from the name, size and date.
        std::ofstream(folder.path() / name, std::ios::binary) << std::string(size, 'x');
        const auto late = std::chrono::file_clock::now() - std::chrono::hours(24 * 30);
        // Set after the writing, which would otherwise leave the present time as the file's date.
        fs::last_write_time(folder.path() / name, late);
    }
    const CRect workArea = ui_test::ScreenWorkArea();
    for (BOOL open : {TRUE, FALSE}) {
        std::optional<ui_test::FileDialogView> seen;
        std::optional<ui_test::FileListView> list;
        ui_test::RunSoon([&] {
            seen = ui_test::OpenFileDialog();
            // Five files and one folder make six entries.
            list = ui_test::FileDialogList(static_cast<int>(std::size(files)) + 1);
            ui_test::CancelFileDialog();
        });
        CFileDialog dialog(open, "bmp", nullptr, OFN_HIDEREADONLY, "Pictures (*.bmp;*.jpg;*.tif;*.png;*.webp)|*.bmp;*.jpg;*.tif;*.png;*.webp||", &owner);
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        // Both views must be there before they are read below; an empty one means that the queued
        // steps found no dialog or no list.
        ASSERT_TRUE(seen && list) << "open: " << open;
        EXPECT_EQ(list->columns, (std::vector<std::string>{"Name", "Size", "Type", "Date Modified"})) << open;
        int total = 0;
        for (std::size_t column = 0; column < list->columns.size(); ++column) {
            // A column narrower than its widest entry would show it cut short.
            EXPECT_GE(list->columnWidths[column], list->widthsNeeded[column]) << list->columns[column] << ", open: " << open;
            total += list->columnWidths[column];
        }
        // If the widths add up to more than the list, the last columns are reached only by
        // scrolling sideways.
        EXPECT_LE(total, list->listWidth) << "every column in sight, open: " << open << " frame " << seen->frame.Width() << "x" << seen->frame.Height();
        EXPECT_TRUE(seen->frame.left >= workArea.left && seen->frame.top >= workArea.top &&
                    seen->frame.right <= workArea.right && seen->frame.bottom <= workArea.bottom)
            << "within the screen's available area, open: " << open;
    }
}

// ---- message boxes -----------------------------------------------------------------------------------

TEST(MessageBoxes, TheWindowSystemShowsTheTextCaptionIconAndButtons) {
    // Set explicitly, because the presenter is shared by the whole process and the test must not
    // depend on what ran before it.
    SetMessageBoxPresenter(&WindowSystemMessageBoxPresenter());
    const struct {
        UINT type;
        // MB_OK names no icon, and the box then shows the warning one.
        ui_test::BoxIcon icon;
        std::vector<std::string> buttons;
        const char* press;
        // What AfxMessageBox returns for the pressed button; 6 is the Windows value for Yes and 7
        // the one for No.
        int result;
    } cases[] = {
        {MB_OK, ui_test::BoxIcon::Warning, {"OK"}, "OK", IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION, ui_test::BoxIcon::Question, {"OK", "Cancel"}, "Cancel", IDCANCEL},
        {MB_YESNO | MB_ICONASTERISK, ui_test::BoxIcon::Information, {"Yes", "No"}, "No", 7},
        {MB_YESNOCANCEL | MB_ICONHAND, ui_test::BoxIcon::Critical, {"Yes", "No", "Cancel"}, "Yes", 6},
    };
    for (const auto& c : cases) {
        std::optional<ui_test::MessageBoxView> seen;
        ui_test::RunSoon([&] {
            seen = ui_test::OpenMessageBox();
            ui_test::PressMessageBoxButton(c.press);
        });
        EXPECT_EQ(AfxMessageBox("Failed to open file: /tmp/x.bmp", c.type), c.result) << c.type;
        ASSERT_TRUE(seen) << c.type;
        EXPECT_EQ(seen->text, "Failed to open file: /tmp/x.bmp");
        // The name given to the application object in the suite's main.
        EXPECT_EQ(seen->caption, "Varnhold Test");
        EXPECT_EQ(seen->icon, c.icon) << c.type;
        // Both lists are sorted, because the order of the buttons may differ between desktop
        // styles; what counts is which buttons there are.
        std::vector<std::string> buttons = seen->buttons;
        std::sort(buttons.begin(), buttons.end());
        std::vector<std::string> expected = c.buttons;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(buttons, expected) << c.type;
    }
    EXPECT_FALSE(ui_test::OpenMessageBox()) << "each box closed";
}

TEST(MessageBoxes, TheDefaultButtonIsTheFirstUnlessTheSecondIsAskedForAndTheTextCanBeSelected) {
    SetMessageBoxPresenter(&WindowSystemMessageBoxPresenter());
    const struct {
        UINT type;
        const char* defaultButton;
        int resultOfReturn;
    } cases[] = {
        {MB_YESNO | MB_ICONQUESTION, "Yes", IDYES},
        {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, "No", IDNO},
        {MB_OKCANCEL | MB_DEFBUTTON2, "Cancel", IDCANCEL},
        {MB_OK | MB_DEFBUTTON2, "OK", IDOK},  // no second button: the only one
    };
    for (const auto& c : cases) {
        std::optional<ui_test::MessageBoxView> seen;
        ui_test::RunSoon([&] {
            seen = ui_test::OpenMessageBox();
            // Enter goes to whatever has the keyboard, with no button named, so the result shows
            // which button really is the default.
            ui_test::PressKeyWhereTheKeyboardIs(ui_test::Key::Enter);
        });
        EXPECT_EQ(AfxMessageBox("https://www.orvane.example/varnhold/", c.type), c.resultOfReturn) << c.type;
        ASSERT_TRUE(seen) << c.type;
        EXPECT_EQ(seen->defaultButton, c.defaultButton) << c.type;
        EXPECT_TRUE(seen->textSelectable) << "an address in it can be copied";
    }
    EXPECT_FALSE(ui_test::OpenMessageBox());
}

// ---- help -------------------------------------------------------------------------------------------

class RecordingMessages : public MessageBoxPresenter {
public:
    int Show(const CString& text, const CString&, UINT) override {
        // Keeps the text and answers OK at once without a window, so a test that provokes an error
        // message is not held up by it.
        texts.push_back(text.str());
        return IDOK;
    }
    std::vector<std::string> texts;
};

class RecordingHelp : public HelpPresenter {
public:
    bool ShowTopic(const std::string& helpFilePath, DWORD contextId) override {
        shown.emplace_back(helpFilePath, contextId);
        // With opens set to false this plays a help viewer that fails.
        return opens;
    }
    void Close() override { ++closes; }
    std::vector<std::pair<std::string, DWORD>> shown;
    bool opens = true;
    int closes = 0;
};

class HelpTest : public testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxPresenter(&messages);
        // Keeps the pointer itself, not a copy of the text, so that TearDown can put it back
        // unchanged.
        m_previousPath = AfxGetApp()->m_pszHelpFilePath;
        // Sets the path without creating a file, so a test finds no help file unless it calls
        // WriteHelpFile.
        AfxGetApp()->m_pszHelpFilePath = AfxAllocString((folder.path() / "VARNHOLD.HLP").c_str());
    }
    void TearDown() override {
        // Closes any help window a test left open, so the next one does not find it.
        ui_test::CloseHelpWindow();
        // The string came from AfxAllocString and is released by its counterpart, before the old
        // pointer overwrites the last reference to it.
        AfxFreeString(AfxGetApp()->m_pszHelpFilePath);
        AfxGetApp()->m_pszHelpFilePath = m_previousPath;
        // A recording presenter is a local of the test body, so the pointer to it must not stay
        // set for the next test.
        SetHelpPresenter(nullptr);
        SetMessageBoxPresenter(&WindowSystemMessageBoxPresenter());
    }
    // Read from the application object, so the file is written exactly where WinHelp will look for
    // it.
    std::string HelpPath() const { return AfxGetApp()->m_pszHelpFilePath; }
    // A help file with a topic at the start and one far below it.
    void WriteHelpFile() {
        std::ofstream file(HelpPath(), std::ios::binary);
        file << "<html><body><a name=\"101\"></a><h1>Using the utility</h1>";
        // These paragraphs put topic 205 far below the first page, so it can be at the top of the
        // window only if the help really went there.
        for (int i = 0; i < 120; ++i) file << "<p>Paragraph " << i << " about portraits, monsters and équipement.</p>";
        file << "<a name=\"205\"></a><h1>Saving pictures</h1><p>Where pictures go.</p>";
        // Text after the last topic lets it scroll up to the top; at the very end of the document
        // it would stop lower down.
        for (int i = 0; i < 40; ++i) file << "<p>More " << i << "</p>";
        file << "</body></html>";
    }

    WorkingFolder folder;
    RecordingMessages messages;

private:
    LPCSTR m_previousPath = nullptr;
};

TEST_F(HelpTest, OpensTheHelpFileAtTheContextThroughTheSeam) {
    RecordingHelp help;
    SetHelpPresenter(&help);
    AfxGetApp()->WinHelp(101);
    AfxGetApp()->WinHelp(0, HELP_FINDER);
    // HELP_QUIT goes to Close and not to ShowTopic, which is why three calls leave two topics and
    // one close.
    AfxGetApp()->WinHelp(0, HELP_QUIT);
    ASSERT_EQ(help.shown.size(), 2u);
    EXPECT_EQ(help.shown[0], std::make_pair(HelpPath(), DWORD{101}));
    EXPECT_EQ(help.shown[1].second, 0u) << "the finder opens at the start";
    EXPECT_EQ(help.closes, 1);
    EXPECT_TRUE(messages.texts.empty());
}

TEST_F(HelpTest, SaysSoWhenTheHelpCannotBeOpened) {
    RecordingHelp help;
    help.opens = false;
    SetHelpPresenter(&help);
    AfxGetApp()->WinHelp(101);
    EXPECT_EQ(messages.texts, std::vector<std::string>{"Failed to launch help."});
}

TEST_F(HelpTest, TheHelpWindowShowsTheTopicOfTheContext) {
    WriteHelpFile();
    AfxGetApp()->WinHelp(205);
    // Lets pending events run, so the view is read after the window has been laid out and
    // scrolled.
    ui_test::ProcessEvents();
    std::optional<ui_test::HelpWindowView> view = ui_test::OpenHelpWindow();
    ASSERT_TRUE(view);
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(view->title, "Varnhold Test Help");
    EXPECT_EQ(view->size, CSize(480, 400));
    EXPECT_TRUE(view->readOnly);
    EXPECT_EQ(view->firstVisibleAnchor, "205");
    EXPECT_NE(view->plainText.find("équipement"), std::string::npos) << "read as UTF-8";

    // Called while the window is still open: it has to move from 205 back up to 101.
    AfxGetApp()->WinHelp(101);
    ui_test::ProcessEvents();
    view = ui_test::OpenHelpWindow();
    ASSERT_TRUE(view);
    EXPECT_EQ(view->firstVisibleAnchor, "101") << "the same window, at the other topic";
}

TEST_F(HelpTest, TheHelpWindowIsTitledAsTheMessageBoxesAreNotAfterTheSettingsName) {
    WriteHelpFile();
    const CString before = AfxGetAppName();
    AfxSetAppName("Varnhold Bitmap Utility");
    AfxGetApp()->WinHelp(101);
    ui_test::ProcessEvents();
    const std::optional<ui_test::HelpWindowView> view = ui_test::OpenHelpWindow();
    // Restored before the first assertion, so a failure cannot leave the changed name to later
    // tests.
    AfxSetAppName(before);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->title, "Varnhold Bitmap Utility Help");
    EXPECT_STREQ(AfxGetApp()->m_pszAppName, "Varnhold Test") << "the application object's own name is left alone";
}

TEST_F(HelpTest, OverARunningModalWindowItIsUsableAndClosesAlone) {
    WriteHelpFile();
    CTestDialog main;
    // Snapshots taken one after another inside the modal loop and compared once it has ended.
    std::optional<ui_test::HelpWindowView> opened, paged, ended, wheeled, afterEscape, reopened, afterCloseButton;
    bool mainStillRunning = false;
    ui_test::RunSoon([&] {
        // Remembered so that later checks can tell whether the same dialog is still the active
        // modal one.
        CWnd* running = ui_test::ActiveModalDialog();
        AfxGetApp()->WinHelp(101);  // what the Help button does
        ui_test::ProcessEvents();
        opened = ui_test::OpenHelpWindow();
        // The keys go where the keyboard is: into the help window, not the main window.
        ui_test::PressKeyWhereTheKeyboardIs(ui_test::Key::PageDown);
        paged = ui_test::OpenHelpWindow();
        ui_test::PressKeyWhereTheKeyboardIs(ui_test::Key::End);
        ended = ui_test::OpenHelpWindow();
        // A negative turn scrolls up. It follows End, where there is text above to go back to.
        ui_test::TurnWheelOverHelpWindow(-3);
        wheeled = ui_test::OpenHelpWindow();
        ui_test::PressKeyWhereTheKeyboardIs(ui_test::Key::Escape);
        afterEscape = ui_test::OpenHelpWindow();
        // Checked straight after Escape: if the key had reached the main window, its cancel count
        // would no longer be 0.
        mainStillRunning = ui_test::ActiveModalDialog() == running && ui_test::IsVisible(running) && main.cancelCalls == 0;

        AfxGetApp()->WinHelp(101);
        reopened = ui_test::OpenHelpWindow();
        ui_test::CloseHelpWindowFromWindowManager();
        afterCloseButton = ui_test::OpenHelpWindow();
        // Combined with the earlier result, so a failure after Escape is not hidden by a good
        // state now.
        mainStillRunning = mainStillRunning && ui_test::ActiveModalDialog() == running && main.cancelCalls == 0;
        // Ends the main dialog; without it DoModal below would not return.
        ui_test::PressKey(running, ui_test::Key::Escape);
    });
    EXPECT_EQ(main.DoModal(), IDCANCEL);
    ASSERT_TRUE(opened && paged && ended && wheeled);
    EXPECT_TRUE(opened->hasKeyboard) << "in front, with the keyboard";
    EXPECT_EQ(opened->owner, &main) << "it belongs to the running window, which therefore does not block it";
    EXPECT_EQ(opened->firstVisibleAnchor, "101");
    EXPECT_GT(paged->scrollPosition, opened->scrollPosition) << "Page Down scrolls";
    EXPECT_GT(ended->scrollPosition, paged->scrollPosition) << "End scrolls towards the end";
    EXPECT_LT(wheeled->scrollPosition, ended->scrollPosition) << "the wheel scrolls back up";
    EXPECT_FALSE(afterEscape) << "Escape closes the help window";
    EXPECT_TRUE(reopened);
    EXPECT_FALSE(afterCloseButton) << "its close button closes it";
    EXPECT_TRUE(mainStillRunning) << "closing the help never touches the main window";
    EXPECT_EQ(main.cancelCalls, 1) << "only the last Escape, pressed in the main window";
}

TEST(HelpPlacement, BesideTheOwnerOnTheScreen) {
    struct Case {
        const char* name;
        RECT owner;
        RECT screen;
        POINT expected;
    };
    const SIZE help{480, 400};
    // Beside the owner means a gap of 8: on the right 650 + 8 = 658, on the left 700 - 8 - 480 =
    // 212. If neither side has room, the window goes to the screen edge on the roomier side and
    // overlaps the owner: 1000 - 480 = 520 on the right, 0 on the left, where 372 is just more
    // than 1280 - 910 = 370.
    const Case cases[] = {
        {"room on the right", {100, 50, 650, 520}, {0, 0, 1280, 1024}, {658, 50}},
        {"room only on the left", {700, 50, 1250, 520}, {0, 0, 1280, 1024}, {212, 50}},
        {"room on neither side, more on the right", {100, 50, 700, 520}, {0, 0, 1000, 800}, {520, 50}},
        {"room on neither side, more on the left", {372, 280, 910, 740}, {0, 0, 1280, 1024}, {0, 280}},
        {"owner low on the screen", {100, 700, 650, 1000}, {0, 0, 1280, 1024}, {658, 624}},
        {"owner above the free area", {100, -40, 650, 400}, {0, 30, 1280, 1024}, {658, 30}},
        {"a second screen", {1400, 100, 1900, 500}, {1280, 0, 2560, 1024}, {1908, 100}},
        {"screen smaller than the window", {0, 0, 300, 200}, {0, 0, 400, 300}, {0, 0}},
    };
    for (const Case& c : cases) {
        // The top follows the owner's but stays on the screen: an owner at 700 gives 1024 - 400 =
        // 624, and one at -40 gives the free area's top, 30. On a screen smaller than the window
        // the top left corner is what stays in view.
        const POINT place = PlaceHelpWindowBeside(c.owner, help, c.screen);
        EXPECT_EQ(place.x, c.expected.x) << c.name;
        EXPECT_EQ(place.y, c.expected.y) << c.name;
    }
}

TEST_F(HelpTest, AMissingHelpFileFailsToLaunch) {
    // WriteHelpFile was not called, so nothing exists at the path yet.
    AfxGetApp()->WinHelp(101);
    EXPECT_EQ(messages.texts, std::vector<std::string>{"Failed to launch help."});
    EXPECT_FALSE(ui_test::OpenHelpWindow());
    fs::create_directory(HelpPath());  // a folder of that name cannot be read either
    AfxGetApp()->WinHelp(101);
    // The messages add up over the test: one for the missing file and one for the folder.
    EXPECT_EQ(messages.texts.size(), 2u);
}

}  // namespace
