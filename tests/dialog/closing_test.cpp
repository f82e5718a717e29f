// Ending the program: Escape, Close, the window's close button and the system menu's Close, with and
// without a converted picture that is not saved yet; and Return, which never ends it. Real message
// boxes, answered with real input events.
#include <filesystem>
#include <memory>
#include <optional>

#include "dialog_fixture.h"
#include "platform/qt/window_system.h"

namespace {

using test::DialogTest;

// Takes the main dialog through pairs of a work state and a way of closing, and checks whether the
// question about the unsaved picture appears and what result the dialog ends with. BringTo reaches
// the state by clicks in a window made by Restart; DoAnswering then performs the closing act while
// LookForTheBox polls from the event loop for a box to answer. The polling has to be queued before
// the act, because a modal box holds the act up until it is answered.
constexpr const char* kQuestion = "Close without saving the converted picture?";

// How far the work has come before the program is asked to end.
enum class Work { Template, Opened, ConvertedUnsaved, ConvertedSaved, ConvertedAgainAfterSaving };

// A save removes the risk and a later Convert brings it back, so the two states whose last step is
// a conversion count.
bool SomethingToLose(Work work) { return work == Work::ConvertedUnsaved || work == Work::ConvertedAgainAfterSaving; }

struct CloseWay {
    const char* name;
    std::function<void(CWnd*)> act;
    int result;  // the dialog's result when it ends
};

// The Close button ends the dialog with IDOK; the other three ways give IDCANCEL. The tests
// compare these results, so a new way needs the right one.
const CloseWay kCloseWays[] = {
    {"Escape", [](CWnd* d) { ui_test::PressKey(d, ui_test::Key::Escape); }, IDCANCEL},
    {"the Close button", [](CWnd* d) { ui_test::Click(d->GetDlgItem(IDOK)); }, IDOK},
    {"the window's close button", [](CWnd* d) { ui_test::CloseFromWindowManager(d); }, IDCANCEL},
    {"the system menu's Close", [](CWnd* d) { ui_test::ChooseSystemMenuCommand(d, SC_CLOSE); }, IDCANCEL},
};

class ClosingTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        // Comes after the base SetUp so that this presenter is the one left in force.
        SetMessageBoxPresenter(&WindowSystemMessageBoxPresenter());  // the real boxes, not a recorder
    }

    // A fresh main window, as at the program's start.
    void Restart() {
        // Each round needs a new window: once a way of closing has ended the dialog, its stored
        // result and hidden window would spoil the next round's checks.
        dialog->DestroyWindow();
        dialog = std::make_unique<CBitmapUtilityDlg>();
        ASSERT_TRUE(dialog->Create(IDD_BITMAPUTILITY_DIALOG));
        ui_test::ProcessEvents();
    }

    // The states build on each other and the early returns stop at the wanted one: Opened loads a
    // picture, ConvertedUnsaved also converts it, ConvertedSaved also saves it, and
    // ConvertedAgainAfterSaving converts once more. A failing ASSERT in here leaves only this
    // helper, so the calling test goes on.
    void BringTo(Work work) {
        if (work == Work::Template) return;
        // Queued before the click, because Open asks for its file while the click is being
        // handled.
        dialogs.answers.push_back(test::WritePicture(pictures, "photo.bmp", 300, 200, 24));
        ui_test::Click(Item(IDC_OPEN));
        ASSERT_EQ(ImageSize().cx, 300);
        if (work == Work::Opened) return;
        ui_test::Click(Item(IDC_CONVERT));
        if (work == Work::ConvertedUnsaved) return;
        const std::string saved = pictures.File("saved.bmp");
        // The pictures folder lasts for the whole test, so a file saved in an earlier round would
        // let the exists check below pass without a save.
        std::filesystem::remove(saved);
        dialogs.answers.push_back(saved);
        test::Held::SetGameFolderOffered(*dialog, true);  // no game folder to offer here
        ui_test::Click(Item(IDC_SAVE_AS));
        ASSERT_TRUE(std::filesystem::exists(saved));
        if (work == Work::ConvertedAgainAfterSaving) ui_test::Click(Item(IDC_CONVERT));
    }

    // Does `act`; a message box that opens meanwhile is recorded and answered with `answer` (a key
    // pressed in it, or a button clicked).
    std::optional<ui_test::MessageBoxView> DoAnswering(const std::function<void()>& act,
                                                       std::function<void()> answer) {
        // Shared ownership, because a look still waiting in the event queue may outlast this call.
        auto seen = std::make_shared<std::optional<ui_test::MessageBoxView>>();
        auto done = std::make_shared<bool>(false);
        // The first look is queued ahead of the act, as only the event loop running under an open
        // modal box can reach the answer. Looking stops after five seconds.
        LookForTheBox(seen, done, std::move(answer), std::chrono::steady_clock::now() + std::chrono::seconds(5));
        act();
        ui_test::ProcessEvents();  // a command chosen from a menu runs once the menu has closed
        *done = true;
        // With done already set, this run lets a look that is still queued finish without queueing
        // another, so it cannot answer a box of the next act.
        ui_test::ProcessEvents();
        return *seen;
    }

    // Queues one look; a look that finds no box queues the next, until a box is found, done is set
    // or the deadline passes. The captures are copies because the call that queued the look has
    // returned by the time it runs.
    static void LookForTheBox(std::shared_ptr<std::optional<ui_test::MessageBoxView>> seen, std::shared_ptr<bool> done,
                              std::function<void()> answer, std::chrono::steady_clock::time_point deadline) {
        ui_test::RunSoon([=] {
            if (*done) return;
            if (auto box = ui_test::OpenMessageBox()) {
                *seen = box;
                // The box is recorded first, since answering closes it.
                answer();
            } else if (std::chrono::steady_clock::now() < deadline) {
                LookForTheBox(seen, done, answer, deadline);
            }
        });
    }

    // The result stays -1 until the dialog is ended; IDOK is 1 and IDCANCEL is 2, so neither can
    // be mistaken for it.
    bool Ended() { return dialog->GetEndDialogResult() != -1; }

    test::FileDialogAnswers dialogs;
    test::TempFolder pictures;
};

TEST_F(ClosingTest, WithNothingToLoseEveryWayEndsAtOnce) {
    for (Work work : {Work::Template, Work::Opened, Work::ConvertedSaved}) {
        for (const CloseWay& way : kCloseWays) {
            Restart();
            BringTo(work);
            // The No is there in case a box does appear: it gets closed and the check below
            // reports it, instead of the run hanging on an open box.
            const auto box = DoAnswering([&] { way.act(dialog.get()); }, [] { ui_test::PressMessageBoxButton("No"); });
            // The message may read box->text because gtest evaluates it only when the check fails,
            // and then there is a box.
            EXPECT_FALSE(box.has_value()) << way.name << " " << static_cast<int>(work) << ": " << box->text;
            EXPECT_EQ(dialog->GetEndDialogResult(), way.result) << way.name << " " << static_cast<int>(work);
            EXPECT_FALSE(ui_test::IsVisible(dialog.get())) << way.name;
        }
    }
}

// One window goes through three attempts for each way: Return in the box, Escape in the box, then
// Yes. The first two must leave everything as it was, so that the third still has an unsaved
// picture to be asked about.
TEST_F(ClosingTest, AnUnsavedConversionIsAskedAboutAndNoKeepsTheWindow) {
    for (Work work : {Work::ConvertedUnsaved, Work::ConvertedAgainAfterSaving}) {
        for (const CloseWay& way : kCloseWays) {
            Restart();
            BringTo(work);
            ASSERT_TRUE(SomethingToLose(work));
            // Compared by address later: after No the very same picture object has to be there,
            // not one made again.
            CDIB* picture = Image();
            const CString title = Title();

            // Return in the box presses its default button: No.
            auto box = DoAnswering([&] { way.act(dialog.get()); },
                                   [] { ui_test::PressKeyWhereTheKeyboardIs(ui_test::Key::Enter); });
            ASSERT_TRUE(box.has_value()) << way.name;
            EXPECT_EQ(box->text, kQuestion);
            EXPECT_EQ(box->buttons, (std::vector<std::string>{"Yes", "No"})) << way.name;
            EXPECT_EQ(box->defaultButton, "No") << way.name;
            EXPECT_FALSE(Ended()) << way.name << ": No keeps the program running";
            EXPECT_TRUE(ui_test::IsVisible(dialog.get())) << way.name;
            EXPECT_EQ(Image(), picture) << way.name;
            EXPECT_EQ(Title(), title) << way.name;

            // Escape in the box is No too.
            box = DoAnswering([&] { way.act(dialog.get()); },
                              [] { ui_test::PressKeyWhereTheKeyboardIs(ui_test::Key::Escape); });
            ASSERT_TRUE(box.has_value()) << way.name;
            EXPECT_FALSE(Ended()) << way.name;

            // Yes ends it as that way always did.
            box = DoAnswering([&] { way.act(dialog.get()); }, [] { ui_test::PressMessageBoxButton("Yes"); });
            ASSERT_TRUE(box.has_value()) << way.name;
            EXPECT_EQ(dialog->GetEndDialogResult(), way.result) << way.name;
            EXPECT_FALSE(ui_test::IsVisible(dialog.get())) << way.name;
        }
    }
}

TEST_F(ClosingTest, ReturnNeverEndsTheProgram) {
    struct Focus {
        const char* name;
        std::function<void(CWnd*)> put;
    };
    // The Close button is the hardest place, since Return would ordinarily press a focused button.
    // The last entry clicks Convert instead of just focusing it, so in the Opened rounds there is
    // an unsaved conversion by the time Return is pressed.
    const Focus places[] = {
        {"just after clicking a kind", [](CWnd* d) { ui_test::Click(d->GetDlgItem(IDC_MONSTER)); }},
        {"on Shrink", [](CWnd* d) { d->GetDlgItem(IDC_SHRINK)->SetFocus(); }},
        {"on the Close button", [](CWnd* d) { d->GetDlgItem(IDOK)->SetFocus(); }},
        {"on Convert", [](CWnd* d) { ui_test::Click(d->GetDlgItem(IDC_CONVERT)); }},
    };
    for (Work work : {Work::Template, Work::Opened, Work::ConvertedUnsaved}) {
        for (const Focus& focus : places) {
            Restart();
            BringTo(work);
            focus.put(dialog.get());
            // Yes is the answer that would end the program, so a question raised by Return would
            // fail the Ended check as well as the box check.
            const auto box = DoAnswering([&] { ui_test::PressKey(dialog.get(), ui_test::Key::Enter); },
                                         [] { ui_test::PressMessageBoxButton("Yes"); });
            EXPECT_FALSE(box.has_value()) << focus.name;
            EXPECT_FALSE(Ended()) << focus.name << " " << static_cast<int>(work);
            EXPECT_TRUE(ui_test::IsVisible(dialog.get())) << focus.name;
        }
    }
}

TEST_F(ClosingTest, ReturnStillPressesAFocusedCommandButton) {
    // No answer is queued, so the file dialog counts as cancelled; the recorded request alone
    // shows that Return pressed the button.
    Item(IDC_OPEN)->SetFocus();
    ui_test::PressKey(dialog.get(), ui_test::Key::Enter);
    EXPECT_EQ(dialogs.requests.size(), 1u) << "Open asked for a file";
    EXPECT_FALSE(Ended());
}

}  // namespace
