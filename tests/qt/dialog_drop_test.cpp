// Files dropped on a dialog from a file manager: only local files, only on a dialog that accepts them,
// and WM_DROPFILES posted with every name and the point.
#include "tests/qt/test_dialog.h"

#include "platform/shell/drop_files.h"

namespace {

const std::vector<std::string> kTwoFiles{"/home/user/pictures/first.bmp", "/tmp/Gr\xC3\xBC\xC3\x9F" "e und Leer zeichen.bmp"};

TEST_F(DialogTest, TwoDroppedFilesArriveWithBothNamesAndThePoint) {
    dialog.DragAcceptFiles();
    ASSERT_TRUE(ui_test::DropFiles(&dialog, 40, 300, kTwoFiles));
    ASSERT_EQ(dialog.drops.size(), 1u);
    EXPECT_EQ(dialog.drops[0].countAsked, 2u);
    EXPECT_EQ(dialog.drops[0].files, kTwoFiles);
    EXPECT_EQ(dialog.drops[0].point, CPoint(40, 300));
    // Over a control the dialog takes them too, at the point in its own client coordinates.
    const CPoint open = CentreOf(kOpen);
    ASSERT_TRUE(ui_test::DropFiles(&dialog, open.x, open.y, {"/srv/one.bmp"}));
    ASSERT_EQ(dialog.drops.size(), 2u);
    EXPECT_EQ(dialog.drops[1].files, std::vector<std::string>{"/srv/one.bmp"});
    EXPECT_EQ(dialog.drops[1].point, open);
    EXPECT_TRUE(dialog.clicks.empty());
}

TEST_F(DialogTest, DropsThatAreNotLocalFilesAreRefused) {
    dialog.DragAcceptFiles(TRUE);
    const struct {
        const char* what;
        std::function<bool()> drop;
    } cases[] = {
        {"a web address", [&] { return ui_test::DropAddresses(&dialog, 40, 300, {"https://example.test/a.bmp"}); }},
        {"a file with a web address",
         [&] { return ui_test::DropAddresses(&dialog, 40, 300, {"file:///tmp/a.bmp", "https://example.test/b.bmp"}); }},
        {"text", [&] { return ui_test::DropText(&dialog, 40, 300, "/tmp/a.bmp"); }},
        {"nothing", [&] { return ui_test::DropFiles(&dialog, 40, 300, {}); }},
    };
    for (const auto& c : cases) EXPECT_FALSE(c.drop()) << c.what;
    EXPECT_TRUE(dialog.drops.empty());
    EXPECT_TRUE(ui_test::DropAddresses(&dialog, 40, 300, {"file:///tmp/a.bmp"})) << "a file address is a local file";
    ASSERT_EQ(dialog.drops.size(), 1u);
    EXPECT_EQ(dialog.drops[0].files, std::vector<std::string>{"/tmp/a.bmp"});
}

TEST_F(DialogTest, OnlyADialogThatAcceptsFilesTakesThem) {
    EXPECT_FALSE(ui_test::DropFiles(&dialog, 40, 300, kTwoFiles)) << "not asked for";
    ::DragAcceptFiles(dialog.m_hWnd, TRUE);
    EXPECT_TRUE(ui_test::DropFiles(&dialog, 40, 300, kTwoFiles));
    dialog.DragAcceptFiles(FALSE);
    EXPECT_FALSE(ui_test::DropFiles(&dialog, 40, 300, kTwoFiles));
    EXPECT_EQ(dialog.drops.size(), 1u);
}

TEST(DialogDrop, ADialogWithoutAHandlerTakesTheDropAndFreesIt) {
    CDialog plain(102);  // no map entry: the default processing frees the drop (a leak check sees it)
    ASSERT_TRUE(plain.Create(102));
    plain.DragAcceptFiles();
    EXPECT_TRUE(ui_test::DropFiles(&plain, 40, 300, kTwoFiles));
    plain.DestroyWindow();
    ui_test::ProcessEvents();
}

}  // namespace
