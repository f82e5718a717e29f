// The commands: Open, Convert, Shrink, Save As and Help, with the file dialogs answered through the seam
// (and once through the window system's real file dialog).
#include <cstring>
#include <filesystem>
#include <optional>

#include "app/frame_region.h"
#include "app/image_steps.h"
#include "dialog_fixture.h"
#include "platform/framework/cfiledialog.h"
#include "platform/framework/help.h"
#include "platform/framework/cwinapp.h"
#include "platform/framework/working_directory.h"

namespace {

using test::kOrigin;
using test::Held;

using test::DialogTest;

using test::FileDialogAnswers;
using test::WritePicture;

using CommandsTest = test::CommandsFixture;

// No answer is queued in dialogs, so the click on Open comes back as a cancel. The request is
// still recorded, which lets the test check both what was asked and that the cancel left things
// alone.
TEST_F(CommandsTest, OpenAskWithTheBitmapFilterAndCancelChangesNothing) {
    // The pointer itself is kept, not a copy. After the cancel the window must still hold this
    // very object, so even an equal picture loaded afresh would not pass.
    CDIB* before = Image();
    ui_test::Click(Item(IDC_OPEN));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const FileDialogRequest& request = dialogs.requests[0];
    EXPECT_TRUE(request.openDialog);
    // Every picture format first, in both cases of each extension, then one filter a format, then all files.
    ASSERT_EQ(request.filters.size(), 9u);
    EXPECT_EQ(request.filters[0].description, "All pictures");
    // A ";" is added to the list and to each name searched for, so that a pattern matches as a
    // whole and the last one in the list can match too. Without it "*.tif" would be found inside
    // "*.tiff".
    for (const char* extension : {"bmp", "BMP", "jpg", "JPEG", "png", "PNG", "webp", "gif", "tiff", "heic", "HEIF", "avif", "AVIF"})
        EXPECT_NE((request.filters[0].patterns + ";").find(std::string("*.") + extension + ";"), std::string::npos) << extension;
    EXPECT_EQ(request.filters[1].description, "Bitmap Files (*.bmp)");
    EXPECT_EQ(request.filters[2].description, "JPEG pictures");
    // Nine filters are the joint one at 0, seven formats at 1 to 7 and this one at 8. A new format
    // moves this index and the expected count, here and in the test with the real file dialog.
    EXPECT_EQ(request.filters[8].description, "All files");
    EXPECT_EQ(request.filters[8].patterns, "*");
    EXPECT_EQ(request.initialFileName, "");
    EXPECT_EQ(request.flags, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT);
    EXPECT_TRUE(request.initialDirectory.empty()) << "the dialog starts in the working directory";
    EXPECT_EQ(request.owner, dialog.get());
    EXPECT_NE(request.defaultExtension.find("bmp"), std::string::npos);
    EXPECT_EQ(Image(), before);
    EXPECT_EQ(Title(), "Portrait");
}

TEST_F(CommandsTest, OpeningAnEightBitFileReindexesItWithoutDepthConversion) {
    const std::string path = WritePicture(pictures, "castle.bmp", 200, 150, 8);
    Open(path);
    ASSERT_NE(Image(), nullptr);
    EXPECT_TRUE(messages.texts.empty());
    EXPECT_EQ(ImageSize().cx, 200);
    EXPECT_EQ(ImageSize().cy, 150);
    EXPECT_EQ(PathName(), path.c_str());
    EXPECT_EQ(Name(), "castle.bmp");
    EXPECT_EQ(Title(), path.c_str());
    EXPECT_EQ(FrameAt(), kOrigin);
    EXPECT_EQ(Image()->Header()->biBitCount, 8);
    EXPECT_EQ(Image()->Header()->biClrUsed, 256u);
    // Each colour of the file went to its nearest program-palette entry.
    test::BmpFile file;
    // The file is built a second time in memory with the size and colour count asked of
    // WritePicture above, so the test can look up a colour the file held before it was reindexed.
    // The two must be kept in step.
    file.width = 200, file.height = 150, file.colors = 256;
    const auto bytes = file.Bytes();
    // 1078 is where the pixels start: 14 bytes of file header, 40 of info header and 256 palette
    // entries of 4 bytes (54 + 1024). This byte is the first stored pixel, the one that Bits()[0]
    // holds after loading.
    const BYTE firstIndex = bytes[1078];
    // Palette entries follow the 54 bytes of headers, four bytes each in the order blue, green,
    // red, reserved. Index 3 would be at 54 + 12 = 66. That order is why RGB below takes colour[2]
    // first.
    const BYTE* colour = bytes.data() + 54 + 4 * firstIndex;
    EXPECT_EQ(Image()->Bits()[0],
              Palette()->GetNearestPaletteIndex(RGB(colour[2], colour[1], colour[0])));
    EXPECT_TRUE(Item(IDC_OPEN)->IsWindowEnabled());
    EXPECT_TRUE(Item(IDOK)->IsWindowEnabled());
    EXPECT_TRUE(Item(IDC_CONVERT)->IsWindowEnabled());
    // Opening alone gives nothing to save. Save As becomes available after a Convert, as
    // ConvertCutsOrShrinksToTheKindsSize checks.
    EXPECT_FALSE(Item(IDC_SAVE_AS)->IsWindowEnabled());
}

TEST_F(CommandsTest, OpeningATrueColourFileBringsItToThePalette) {
    Open(WritePicture(pictures, "sky.bmp", 90, 70, 24));
    ASSERT_NE(Image(), nullptr);
    EXPECT_EQ(Image()->Header()->biBitCount, 8);
    EXPECT_EQ(Image()->GetWidth(), 90);
    CDIB portrait;
    portrait.LoadFromResource(IDB_PORTRAIT);
    // 1024 bytes are the 256 entries of 4 bytes. The built-in portrait serves as the reference for
    // the program palette, so the opened picture must carry the same table, entry for entry.
    EXPECT_EQ(std::memcmp(Image()->Colors(), portrait.Colors(), 1024), 0);
    // Painted one to one at the origin, on the program palette's colours.
    for (auto [x, y] : {std::pair{5, 5}, {60, 30}, {89, 69}}) {
        // Rows are stored bottom up and padded to a multiple of four bytes, so a 90 pixel row
        // takes 92 and the top row is number 69. For (60, 30) the index is (69 - 30) * 92 + 60 =
        // 3648.
        const BYTE index = Image()->Bits()[static_cast<std::size_t>(69 - y) * 92 + x];
        const RGBQUAD c = portrait.Colors()[index];
        EXPECT_EQ(Pixel(kOrigin.x + x, kOrigin.y + y), (DWORD{c.rgbRed} << 16) | (DWORD{c.rgbGreen} << 8) | c.rgbBlue) << x << "," << y;
    }
}

// Everything the user sees and works on, to compare before and after a command that failed.
struct WindowState {
    // Compared as an address: a failed command must leave the same object in place, not a reloaded
    // equal.
    CDIB* image;
    // A copy of the pixels. With the pointer alone, a picture overwritten in place would still
    // compare equal to itself.
    std::vector<BYTE> bits;
    int width, height;
    CString title, pathName, name;
    CPoint frame;
    bool convertEnabled, saveEnabled;
    DWORD pixelInFrame;
    // The defaulted comparison covers each member, so a field added here is checked by the test
    // below without further code. Its type must have an operator== of its own.
    bool operator==(const WindowState&) const = default;
};

// Each case opens a good picture, brings the window to a known state, tries a bad file and
// compares the state before and after. It then converts, to show that the kept picture is still
// usable and not merely still displayed.
TEST_F(CommandsTest, AFailedOpenKeepsThePictureTitleFrameAndButtons) {
    struct Case {
        const char* name;
        bool convertFirst;
        std::vector<BYTE> badFile;  // empty: the file does not exist
    };
    const std::vector<BYTE> notABitmap = {'n', 'o', 't', ' ', 'a', ' ', 'B', 'M', 'P'};
    test::BmpFile truncated;
    truncated.width = 300, truncated.height = 200, truncated.bitCount = 24;
    std::vector<BYTE> cutShort = truncated.Bytes();
    // The headers survive the cut and still promise 300 * 3 * 200 = 180000 bytes of pixels, of
    // which only about half are left. The reader therefore fails late, after it has accepted the
    // format and size.
    cutShort.resize(cutShort.size() / 2);
    for (const Case& c : {Case{"missing file, after Open", false, {}}, Case{"not a BMP, after Open", false, notABitmap},
                          Case{"cut short, after Open", false, cutShort}, Case{"missing file, after Convert", true, {}},
                          Case{"not a BMP, after Convert", true, notABitmap}}) {
        Open(WritePicture(pictures, "good.bmp", 400, 300, 24));
        if (c.convertFirst) {
            ui_test::Click(Item(IDC_CONVERT));
        } else {
            // The place must differ from kOrigin, where a successful Open puts the frame.
            // Otherwise a failed Open that reset the frame would go unnoticed.
            PutFrameAt(CPoint(40, 150));  // the user has dragged the frame
        }
        // A lambda, so that both snapshots are read in exactly the same way. Pixel(60, 170) lies
        // within the frame dragged to (40, 150), which reaches 124 to the right and 125 down, so
        // it also catches a change in what is painted there.
        const auto state = [&] {
            return WindowState{Image(),
                               std::vector<BYTE>(Image()->Bits(), Image()->Bits() + Image()->BitsSize()),
                               ImageSize().cx, ImageSize().cy, Title(), PathName(),
                               Name(), FrameAt(), Item(IDC_CONVERT)->IsWindowEnabled() != FALSE,
                               Item(IDC_SAVE_AS)->IsWindowEnabled() != FALSE, Pixel(60, 170)};
        };
        const WindowState before = state();
        // Emptied here so that the count below is of the failed Open alone.
        messages.texts.clear();

        const std::string bad = pictures.File("bad.bmp");
        // The cases share one file name. The fourth needs the file to be missing, and the third
        // has just left its shortened file there.
        std::filesystem::remove(bad);
        if (!c.badFile.empty()) pictures.Write("bad.bmp", c.badFile);
        Open(bad);
        EXPECT_EQ(messages.texts.size(), 1u) << c.name << ": the reader says why";
        EXPECT_TRUE(state() == before) << c.name;
        EXPECT_EQ(Title(), before.title) << c.name;

        // The kept picture goes on working.
        ui_test::Click(Item(IDC_CONVERT));
        EXPECT_EQ(Image()->GetWidth(), 124) << c.name;
        EXPECT_EQ(Image()->GetHeight(), 125) << c.name;
    }
}

// Shrink is a toggle, and the clicks below depend on that: the first sets it and the second clears
// it. A click added or removed in between turns the later Converts into the other kind.
TEST_F(CommandsTest, ConvertCutsOrShrinksToTheKindsSize) {
    Open(WritePicture(pictures, "wide.bmp", 500, 100, 24));
    // Shrink on odd proportions: exactly the frame size; the frame stays at the origin.
    ui_test::Click(Item(IDC_SHRINK));
    EXPECT_TRUE(ShrinkSet());
    ui_test::Click(Item(IDC_CONVERT));
    EXPECT_EQ(Image()->GetWidth(), 124);
    EXPECT_EQ(Image()->GetHeight(), 125);
    EXPECT_EQ(ImageSize().cx, 124);
    EXPECT_EQ(FrameAt(), kOrigin);
    EXPECT_TRUE(Item(IDC_SAVE_AS)->IsWindowEnabled());

    // A second Convert without Shrink works from the opened picture again: what lies under the frame
    // (on a picture lower than the kind, the largest of its proportions, centred), not the shrunk
    // picture cut once more.
    ui_test::Click(Item(IDC_SHRINK));
    EXPECT_FALSE(ShrinkSet());
    const CRect frame = Held::FrameInPicture(*dialog);
    // The picture is only 100 high, less than the 125 of the kind, so the frame cannot have its
    // full size. At full height the width is 100 * 124 / 125, about 99, which leaves roughly 200
    // pixels free on either side.
    EXPECT_EQ(frame, FillRegion(CSize(500, 100), CSize(124, 125)));
    // Copied before the next Convert, which replaces what Image() shows.
    const std::vector<BYTE> shrunk(Image()->Bits(), Image()->Bits() + Image()->BitsSize());
    ui_test::Click(Item(IDC_CONVERT));
    CDIB cut;
    // The expected result is worked out on a copy, because CutRegionToKind changes the picture it
    // is given and the window's opened picture must stay whole.
    ASSERT_TRUE(cut.CopyFrom(*Held::OpenedImage(*dialog)));
    ASSERT_FALSE(CutRegionToKind(&cut, frame, CSize(124, 125), ColoursOf(*Palette())).failed());
    const std::vector<BYTE> converted(Image()->Bits(), Image()->Bits() + Image()->BitsSize());
    EXPECT_EQ(converted, std::vector<BYTE>(cut.Bits(), cut.Bits() + cut.BitsSize()));
    // Guards the comparison above: had the second Convert merely kept the shrunk picture, the two
    // would be equal.
    EXPECT_NE(converted, shrunk);
    // After a kind button, Convert brings it to the new kind's size, the frame back at the origin.
    ui_test::Click(Item(IDC_MONSTER));
    ui_test::Click(Item(IDC_CONVERT));
    // A Convert after the change of kind starts from the opened picture as well, so 300 x 300 is
    // not made from the 124 x 125 result before it.
    EXPECT_EQ(Image()->GetWidth(), 300);
    EXPECT_EQ(Image()->GetHeight(), 300);
    EXPECT_EQ(FrameAt(), kOrigin);
}

TEST_F(CommandsTest, ConvertCutsWhatLiesUnderTheFrame) {
    const std::string path = WritePicture(pictures, "numbers.bmp", 300, 200, 8);
    Open(path);
    // The same file is loaded and mapped to the palette apart from the window, which gives a whole
    // picture of palette indices to compare the cut with.
    CDIB whole;
    whole.Load(path.c_str());
    whole.MapToPalette(Palette());
    PutFrameAt(kOrigin + CSize(10, 20));
    ui_test::Click(Item(IDC_CONVERT));
    ASSERT_EQ(Image()->GetWidth(), 124);
    // Both pictures are stored bottom up, and 124 and 300 are multiples of four, so the rows have
    // no padding. For x = 11, y = 13 the cut's index is (124 - 13) * 124 + 11 = 13775, and the
    // source's is (199 - 20 - 13) * 300 + 10 + 11 = 49821. The steps of 13 and 11 sample the area
    // without checking each pixel.
    for (int y = 0; y < 125; y += 13)
        for (int x = 0; x < 124; x += 11)
            ASSERT_EQ(Image()->Bits()[(124 - y) * 124 + x], whole.Bits()[(199 - 20 - y) * 300 + 10 + x]) << x << "," << y;
    EXPECT_EQ(FrameAt(), kOrigin);
}

// Ticking Shrink sends the frame to the origin, since the whole picture is then used. Unticking
// must leave the frame where it is, so it is moved away again before the second click.
TEST_F(CommandsTest, ShrinkPutsTheFrameBackOnlyWhenTicked) {
    Open(WritePicture(pictures, "big.bmp", 400, 300, 8));
    PutFrameAt(CPoint(40, 150));
    ui_test::Click(Item(IDC_SHRINK));
    EXPECT_EQ(FrameAt(), kOrigin);
    PutFrameAt(CPoint(40, 150));
    ui_test::Click(Item(IDC_SHRINK));
    EXPECT_FALSE(ShrinkSet());
    EXPECT_EQ(FrameAt(), CPoint(40, 150));
}

TEST_F(CommandsTest, SaveAsGoesIntoTheUserBitmapFolderDerivedFromRoot) {
    Open(WritePicture(pictures, "hero.bmp", 200, 200, 8));
    ui_test::Click(Item(IDC_CONVERT));
    // A Windows-style root with its trailing backslash (written doubled in the file).
    SetProfile("\"root\"=\"" + pictures.path.string() + "/Game\\\\\"\n");
    // The setting is written with a backslash, but the path expected on disk has forward slashes:
    // Save As has to translate it before it uses the folder.
    const std::string userFolder = pictures.path.string() + "/Game/UserBMP";
    // Only the parent is made. UserBMP itself must be missing for the question to be asked.
    std::filesystem::create_directory(pictures.path / "Game");

    // The folder is not there yet: made once the player agrees.
    dialogs.answers.push_back(userFolder + "/hero.bmp");
    messages.answers = {IDYES};
    ui_test::Click(Item(IDC_SAVE_AS));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "The game's user-bitmap folder " + userFolder + " does not exist yet.\n\nCreate it?");
    EXPECT_EQ(messages.types[0], UINT{MB_YESNO | MB_ICONQUESTION});
    // Request 0 is the Open at the start of the test, so Save As is number 1 and the second Save
    // As below is number 2. The entries in directories are counted the same way.
    ASSERT_EQ(dialogs.requests.size(), 2u);
    EXPECT_FALSE(dialogs.requests[1].openDialog);
    EXPECT_EQ(dialogs.requests[1].initialFileName, "hero.bmp") << "the opened file's name, not the kind word";
    EXPECT_EQ(dialogs.directories[1], userFolder) << "the dialog opens in the user-bitmap folder";
    // 54 bytes of headers, 1024 of palette and 124 * 125 = 15500 of pixels make 16578. Rows of 124
    // need no padding.
    EXPECT_EQ(test::ReadAll(userFolder + "/hero.bmp").size(), 16578u);
    EXPECT_EQ(Title(), (userFolder + "/hero.bmp").c_str());
    EXPECT_EQ(GetCurrentDirectoryPath(), startDirectory) << "the earlier working directory is back";
    // The four backslashes in the literal are two in the settings file, where a backslash is
    // written doubled. The stored value thus ends in a single one.
    EXPECT_NE(Profile().find("\"UserBMP\"=\"" + pictures.path.string() + "/Game\\\\UserBMP\\\\\""), std::string::npos)
        << Profile();

    // The next Save As reads the stored value and writes nothing to the settings; cancelling it only
    // puts the working directory back.
    const std::string stored = Profile();
    // The one queued answer has been used, so this dialog is cancelled. The folder exists by now
    // and no further question is expected.
    ui_test::Click(Item(IDC_SAVE_AS));
    EXPECT_EQ(dialogs.directories[2], userFolder);
    EXPECT_EQ(Profile(), stored);
    EXPECT_EQ(GetCurrentDirectoryPath(), startDirectory);
    EXPECT_EQ(Title(), (userFolder + "/hero.bmp").c_str());
}

TEST_F(CommandsTest, RootWithoutItsBackslashAndNoSettingsAtAll) {
    Open(WritePicture(pictures, "hero.bmp", 200, 200, 8));
    ui_test::Click(Item(IDC_CONVERT));
    // root without the trailing separator gets one before UserBMP; the value is stored even though the
    // dialog is cancelled.
    std::filesystem::create_directory(pictures.path / "Games");
    SetProfile("\"root\"=\"" + pictures.path.string() + "/Games\"\n");
    messages.answers = {IDYES};
    ui_test::Click(Item(IDC_SAVE_AS));
    EXPECT_EQ(dialogs.directories.back(), pictures.path.string() + "/Games/UserBMP");
    EXPECT_TRUE(std::filesystem::is_directory(pictures.path / "Games/UserBMP"));
    // This is the name that plain joining without a separator would have produced.
    EXPECT_FALSE(std::filesystem::exists(pictures.path / "GamesUserBMP"));
    EXPECT_NE(Profile().find("/Games/UserBMP\\\\\""), std::string::npos);
    EXPECT_EQ(GetCurrentDirectoryPath(), startDirectory);

    // Neither value: the dialog opens where the program stands and nothing is written.
    SetProfile("");
    // Read back after clearing rather than taken as an empty string, so the comparison below does
    // not depend on how the settings file is laid out.
    const std::string empty = Profile();
    // Moved away from the starting folder, so that the dialog opening here can only come from the
    // current working directory and not from a remembered start.
    SetCurrentDirectoryA(pictures.path.c_str());
    dialogs.answers.push_back(pictures.File("elsewhere.bmp"));
    ui_test::Click(Item(IDC_SAVE_AS));
    EXPECT_EQ(dialogs.directories.back(), pictures.path.string());
    EXPECT_EQ(Profile(), empty);
    EXPECT_EQ(test::ReadAll(pictures.File("elsewhere.bmp")).size(), 16578u);
}

// Declining does not end Save As: the file dialog still opens, only elsewhere. Since nothing is
// stored, the next Save As works the folder out from root again and repeats the question.
TEST_F(CommandsTest, DecliningToMakeTheUserBitmapFolderStoresNothingAndAsksAgain) {
    Open(WritePicture(pictures, "hero.bmp", 200, 200, 8));
    ui_test::Click(Item(IDC_CONVERT));
    std::filesystem::create_directory(pictures.path / "Game");
    SetProfile("\"root\"=\"" + pictures.path.string() + "/Game/\"\n");
    const std::string settingsBefore = Profile();
    messages.answers = {IDNO};
    ui_test::Click(Item(IDC_SAVE_AS));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(dialogs.directories.back(), startDirectory) << "the file dialog opens where the program stands";
    EXPECT_FALSE(std::filesystem::exists(pictures.path / "Game/UserBMP"));
    EXPECT_EQ(Profile(), settingsBefore) << "nothing is remembered of a declined folder";

    // Asked again at the next Save As; a folder that cannot be made is said, and nothing stored.
    std::filesystem::permissions(pictures.path / "Game", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    messages.answers = {IDYES};
    ui_test::Click(Item(IDC_SAVE_AS));
    // Root is not held back by permission bits and gets the folder made after all. The checks of
    // the failure message are then skipped.
    const bool canWriteAnyway = std::filesystem::exists(pictures.path / "Game/UserBMP");  // as root
    // Given back before the ASSERT below, which leaves the test at once when it fails.
    std::filesystem::permissions(pictures.path / "Game", std::filesystem::perms::owner_all);
    if (!canWriteAnyway) {
        // Three messages in all: the question that was declined, the question that was accepted,
        // and the failure.
        ASSERT_EQ(messages.texts.size(), 3u);
        EXPECT_EQ(messages.texts[2], "The folder " + pictures.path.string() + "/Game/UserBMP could not be created: Permission denied.");
        EXPECT_EQ(Profile(), settingsBefore);
    }
    EXPECT_EQ(GetCurrentDirectoryPath(), startDirectory);
}

TEST_F(CommandsTest, AFailedSaveLeavesTheTitle) {
    const std::string opened = WritePicture(pictures, "hero.bmp", 200, 200, 8);
    Open(opened);
    ui_test::Click(Item(IDC_CONVERT));
    const CString title = Title();
    const std::string path = pictures.File("no/such/folder/hero.bmp");
    // One answer for two dialogs: the first gets a path whose folders do not exist, and when the
    // save fails Save As asks again and finds no answer, which counts as a cancel. That ends the
    // retry.
    dialogs.answers.push_back(path);
    ui_test::Click(Item(IDC_SAVE_AS));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_NE(messages.texts[0].find(path), std::string::npos);
    EXPECT_EQ(dialogs.requests.size(), 3u) << "Open, Save As, and Save As again (cancelled)";
    EXPECT_EQ(Title(), title);
    EXPECT_EQ(PathName(), opened.c_str()) << "only a save that happened takes the path";
    EXPECT_EQ(GetCurrentDirectoryPath(), startDirectory);
}

TEST_F(CommandsTest, OpenThroughTheRealFileDialog) {
    // The presenter is shared by the whole program, so it is set back straight after the click,
    // before the first ASSERT can leave the test.
    SetFileDialogPresenter(nullptr);  // the window system's own dialog
    const std::string path = WritePicture(pictures, "real.bmp", 130, 140, 24);
    std::optional<ui_test::FileDialogView> view;
    bool accepted = false;
    // Answered from the event loop once the dialog is open.
    std::function<void()> answer;
    // Limits the polling: if the dialog does not appear within ten seconds, the lambda stops
    // putting itself back in the queue.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The lambda is assigned to a std::function declared beforehand so that it can name itself
    // when it asks to be run again. It captures locals by reference, which holds because the test
    // stays in this scope while the dialog is up.
    answer = [&] {
        view = ui_test::OpenFileDialog();
        if (!view && std::chrono::steady_clock::now() < deadline) {
            ui_test::RunSoon(answer);
            return;
        }
        accepted = ui_test::TypeFileNameAndAccept(path);
    };
    // Queued before the click, because the dialog is modal and the click does not return until it
    // closes. Code placed after the click would come too late to answer it.
    ui_test::RunSoon(answer);
    ui_test::Click(Item(IDC_OPEN));
    SetFileDialogPresenter(&dialogs);
    ASSERT_TRUE(view.has_value());
    EXPECT_FALSE(view->saveDialog);
    // Qt takes the patterns from the last parentheses and, with the details hidden, shows the
    // description as given.
    ASSERT_EQ(view->nameFilters.size(), 9u);
    // rfind with position 0 looks only at the start of the string, so this checks how the filter
    // begins without spelling out the whole list.
    EXPECT_EQ(view->nameFilters[0].rfind("All pictures (*.bmp *.BMP", 0), 0u) << view->nameFilters[0];
    EXPECT_EQ(view->nameFilters[1], "Bitmap Files (*.bmp) (*.bmp *.BMP *.dib *.DIB)");
    EXPECT_EQ(view->defaultSuffix, "bmp");
    EXPECT_EQ(view->typedName, "");
    EXPECT_TRUE(view->modal);
    EXPECT_TRUE(view->ownerIsParent);
    EXPECT_FALSE(view->nativeDialog);
    EXPECT_TRUE(view->acceptsNonExistingFiles);
    EXPECT_EQ(view->directory, startDirectory);
    ASSERT_TRUE(accepted);
    ASSERT_NE(Image(), nullptr);
    EXPECT_EQ(ImageSize().cx, 130);
    EXPECT_EQ(Name(), "real.bmp");
}

// Puts itself in place as the help presenter for as long as it lives and records each request
// instead of opening a window. The destructor sets null rather than the previous presenter, so two
// of these should not overlap.
struct HelpAnswers : HelpPresenter {
    bool succeed = true;
    std::vector<std::pair<std::string, DWORD>> shown;
    HelpAnswers() { SetHelpPresenter(this); }
    ~HelpAnswers() override { SetHelpPresenter(nullptr); }
    bool ShowTopic(const std::string& path, DWORD context) override {
        shown.emplace_back(path, context);
        // What is returned here is what the caller sees as the outcome, so a test sets succeed to
        // false to bring out the failure message.
        return succeed;
    }
};

TEST_F(CommandsTest, HelpOpensTheHelpFileAtItsTopic) {
    HelpAnswers help;
    ui_test::Click(Item(IDC_HELP_BUTTON));
    ASSERT_EQ(help.shown.size(), 1u);
    EXPECT_EQ(help.shown[0].second, 101u);
    const std::string& file = help.shown[0].first;
    EXPECT_EQ(file.substr(file.size() - 4), ".HLP");
    EXPECT_EQ(file, std::string(AfxGetApp()->m_pszHelpFilePath));
    EXPECT_TRUE(messages.texts.empty());

    help.succeed = false;
    ui_test::Click(Item(IDC_HELP_BUTTON));
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "Failed to launch help.");
    EXPECT_EQ(Title(), "Portrait") << "nothing in the dialog changes";
}

TEST_F(CommandsTest, F1OpensTheHelpAsTheHelpButtonDoes) {
    HelpAnswers help;
    // Each control takes the focus in turn, because a key press goes to the focused one first. The
    // buttons matter most: F1 must reach the help without pressing them.
    for (int focused : {IDC_PORTRAIT, IDC_SHRINK, IDOK, IDC_OPEN}) {
        Item(focused)->SetFocus();
        ui_test::PressKey(dialog.get(), ui_test::Key::F1);
    }
    ASSERT_EQ(help.shown.size(), 4u);
    for (const auto& [file, context] : help.shown) {
        EXPECT_EQ(file, std::string(AfxGetApp()->m_pszHelpFilePath));
        EXPECT_EQ(context, 101u) << "the topic of the Help button";
    }
    EXPECT_TRUE(dialogs.requests.empty()) << "F1 on Open does not press it";
    EXPECT_TRUE(ui_test::IsVisible(dialog.get()));
    // The result stays at -1 as long as nothing has ended the dialog, so this shows that F1 on the
    // OK button did not close it.
    EXPECT_EQ(dialog->GetEndDialogResult(), -1);
}

TEST_F(CommandsTest, F1ShowsTheProgramsHelpWhichSaysWhereAboutAndTheKeysAre) {
    // No HelpAnswers here, so F1 opens the program's own help window. The path is swapped for the
    // shipped file and put back before the first ASSERT, so that a failure does not leave it
    // changed for later tests.
    const LPCSTR programHelp = AfxGetApp()->m_pszHelpFilePath;
    AfxGetApp()->m_pszHelpFilePath = VARNHOLD_HELP_FILE;  // the file that ships beside the program
    ui_test::PressKey(dialog.get(), ui_test::Key::F1);
    ui_test::ProcessEvents();
    // What the window shows is taken now, and judged only after it has been closed and the path
    // restored.
    const auto help = ui_test::OpenHelpWindow();
    // Sent to whatever has the keyboard rather than to the dialog. It must be the help window that
    // takes Escape, which the last two checks confirm from both sides.
    ui_test::PressKeyWhereTheKeyboardIs(ui_test::Key::Escape);
    const bool closedByEscape = !ui_test::OpenHelpWindow();
    AfxGetApp()->m_pszHelpFilePath = programHelp;
    ASSERT_TRUE(help);
    EXPECT_TRUE(messages.texts.empty());
    // The anchor has the same number as the topic the Help button asks for, 101, so the window
    // opens at that topic.
    EXPECT_EQ(help->firstVisibleAnchor, "101");
    for (const char* said : {"About Varnhold Bitmap Utility...", "Shift+F10", "Menu key", "F1",
                             "Close without saving the converted picture?", "Return never ends the utility"})
        EXPECT_NE(help->plainText.find(said), std::string::npos) << said;
    EXPECT_EQ(help->plainText.find("Nothing is asked"), std::string::npos) << "the old word on Close is gone";
    EXPECT_TRUE(closedByEscape);
    EXPECT_EQ(dialog->GetEndDialogResult(), -1) << "Escape in the help window leaves the main window";
}

}  // namespace
