// The main dialog: its state at start, painting, the image kinds, tooltips, the system menu, the About
// box and fitting the window to the image.
#include <cstring>

#include "dialog_fixture.h"
#include "platform/framework/cmenu.h"
#include "platform/gdi/window_dc.h"
#include "platform/gdi/icon.h"

namespace {

using test::kOrigin;
using test::Held;

using test::DialogTest;
using test::kBlue;

// SetUp has already put the Colours list at choice 0 and run the pending events before this body
// starts, so the painted pixels can be compared one for one with the colours stored in the
// built-in bitmaps.
TEST_F(DialogTest, AtStartThePortraitTemplateIsInItsFrame) {
    EXPECT_EQ(Title(), "Portrait");
    EXPECT_EQ(Name(), "Portrait");
    EXPECT_TRUE(PathName().IsEmpty());
    // The probes below follow from this size: a picture 124 wide and 125 high has its last column
    // at 123 and its last row at 124, counted from kOrigin.
    EXPECT_EQ(ImageSize().cx, 124);
    EXPECT_EQ(ImageSize().cy, 125);
    EXPECT_TRUE(ui_test::IsVisible(dialog.get()));

    // The blue frame lies exactly on the template's outline.
    for (auto [x, y] : {std::pair{0, 0}, {123, 0}, {0, 124}, {123, 124}, {58, 0}, {0, 65}})
        EXPECT_EQ(Pixel(kOrigin.x + x, kOrigin.y + y), kBlue) << x << "," << y;
    // These points are one pixel beyond each side. Only "not blue" is asked here, because the
    // light outline is drawn there; its exact colour has a test of its own.
    for (auto [x, y] : {std::pair{124, 0}, {0, 125}, {-1, 0}, {0, -1}})
        EXPECT_NE(Pixel(kOrigin.x + x, kOrigin.y + y), kBlue) << x << "," << y;
    // Inside it, the template's own pixels; the logo at the top left.
    for (auto [x, y] : {std::pair{60, 60}, {1, 1}, {122, 123}, {30, 90}})
        EXPECT_EQ(Pixel(kOrigin.x + x, kOrigin.y + y), test::BitmapPixel(IDB_PORTRAIT, x, y)) << x << "," << y;
    // The logo starts at client point (0, 0), so the same x and y serve for the window and for the
    // bitmap. BitmapPixel counts rows from the top and does the bottom-up flip itself.
    for (auto [x, y] : {std::pair{0, 0}, {100, 40}, {321, 76}})
        EXPECT_EQ(Pixel(x, y), test::BitmapPixel(IDB_LOGO, x, y)) << x << "," << y;

    EXPECT_TRUE(ui_test::IsChecked(Item(IDC_PORTRAIT)));
    EXPECT_FALSE(ui_test::IsChecked(Item(IDC_MONSTER)));
    EXPECT_FALSE(ui_test::IsChecked(Item(IDC_SHRINK)));
    EXPECT_FALSE(Item(IDC_CONVERT)->IsWindowEnabled());
    EXPECT_FALSE(Item(IDC_SAVE_AS)->IsWindowEnabled());
    for (int id : {IDC_OPEN, IDOK, IDC_HELP_BUTTON, IDC_PORTRAIT, IDC_MONSTER, IDC_EQUIPMENT, IDC_SHRINK})
        EXPECT_TRUE(Item(id)->IsWindowEnabled()) << id;
    EXPECT_TRUE(ui_test::HasFocus(Item(IDC_PORTRAIT)));
    EXPECT_TRUE(Image()->IndexInfo()) << "only the first template draws by palette index";
    EXPECT_EQ(Palette()->GetPaletteSize(), 256);
}

TEST_F(DialogTest, ControlsSitAtTheirFixedRectangles) {
    struct Place {
        int id;
        RECT rect;
        const char* caption;
    };
    // Rectangles are left, top, right, bottom in client pixels: Open spans 12 to 87, so it is 75
    // wide, and Convert begins at 87 with no gap. For the Colours list the text is the chosen
    // entry, "Nearest", which holds because SetUp selected choice 0.
    const Place places[] = {
        {IDC_OPEN, {12, 85, 87, 107}, "&Open..."},         {IDC_CONVERT, {87, 85, 162, 107}, "&Convert"},
        {IDC_SAVE_AS, {162, 85, 237, 107}, "&Save As..."}, {IDOK, {237, 85, 312, 107}, "Close"},
        {IDC_SHRINK, {432, 39, 518, 55}, "Sh&rink"},       {IDC_HELP_BUTTON, {393, 85, 468, 107}, "&Help"},
        {IDC_PORTRAIT, {342, 21, 428, 37}, "&Portrait"},   {IDC_MONSTER, {432, 21, 518, 37}, "&Monster"},
        {IDC_EQUIPMENT, {342, 39, 428, 55}, "&Equipment"}, {IDC_OPTIONS_GROUP, {333, 1, 525, 83}, "Image Conversion Options"},
        {IDC_COLOURS_LABEL, {342, 61, 392, 75}, "Co&lours:"}, {IDC_COLOURS, {396, 57, 519, 79}, "Nearest"},
    };
    for (const Place& place : places) {
        CWnd* control = Item(place.id);
        // A missing control has to stop the test here, since the lines below use the pointer.
        ASSERT_NE(control, nullptr) << place.id;
        EXPECT_EQ(ui_test::ControlRect(control), CRect(place.rect)) << place.id;
        CString caption;
        control->GetWindowText(caption);
        EXPECT_EQ(caption, place.caption) << place.id;
    }
    // The group box's title is whole inside it, and its border clears the options it holds.
    const ui_test::GroupBoxView box = ui_test::GroupBoxOf(Item(IDC_OPTIONS_GROUP));
    const CRect boxRect = ui_test::ControlRect(Item(IDC_OPTIONS_GROUP));
    // Shared edges count as within, so a control may touch the border's inner side but not cross
    // it.
    const auto within = [](const CRect& inner, const CRect& outer) {
        return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right && inner.bottom <= outer.bottom;
    };
    EXPECT_FALSE(box.title.IsRectEmpty());
    EXPECT_TRUE(within(box.title, boxRect) && box.title.top >= 0);
    // With the title ending no lower than the inside begins, the options checked next against the
    // inside cannot run under the title either.
    EXPECT_LE(box.title.bottom, box.inside.top);
    for (int id : {IDC_PORTRAIT, IDC_MONSTER, IDC_EQUIPMENT, IDC_SHRINK, IDC_COLOURS_LABEL, IDC_COLOURS})
        EXPECT_TRUE(within(ui_test::ControlRect(Item(id)), box.inside)) << id << " inside the border";
    // The three kind buttons take a single Tab stop, the checked one. Portrait is checked at
    // start, so Monster and Equipment are absent from this list and are covered by the exclusive
    // group below.
    EXPECT_EQ(ui_test::TabOrder(dialog.get()),
              (std::vector<int>{IDC_PORTRAIT, IDC_SHRINK, IDC_COLOURS, IDC_OPEN, IDC_CONVERT, IDC_SAVE_AS, IDOK,
                                IDC_HELP_BUTTON}));
    EXPECT_EQ(ui_test::ExclusiveGroupOf(Item(IDC_MONSTER)), (std::vector<int>{IDC_PORTRAIT, IDC_MONSTER, IDC_EQUIPMENT}));
    EXPECT_EQ(ui_test::KindOf(Item(IDOK)), ui_test::ControlKind::PushButton) << "Close is not the default button";
    const auto traits = ui_test::TraitsOf(dialog.get());
    EXPECT_TRUE(traits.resizable);
    EXPECT_TRUE(traits.minimiseButton);
    EXPECT_FALSE(traits.maximiseButton);
    EXPECT_TRUE(traits.ownTaskbarEntry);
    EXPECT_EQ(ui_test::ClientSize(dialog.get()), CSize(536, 452));
    EXPECT_EQ(ui_test::WindowIcon(dialog.get()), Held::Icon(*dialog));
    EXPECT_NE(Held::Icon(*dialog), nullptr);
}

TEST_F(DialogTest, KindButtonsShowTemplatesWhileNoUserImageIsLoaded) {
    // Taken before any click, so that the comparison after the loop covers both size changes
    // together.
    CRect before;
    dialog->GetWindowRect(&before);
    struct Case {
        int button;
        const char* word;
        int size;  // the frame and template are square here, except the portrait
        UINT bitmap;
    };
    // The far corner is at size - 1, so 299 for Monster and 63 for Equipment, and the pixel at
    // size is already outside. The template is sampled at (size / 2, size / 3), which is (150,
    // 100) and (32, 21) after integer division, well clear of the blue frame.
    for (const Case c : {Case{IDC_MONSTER, "Monster", 300, IDB_MONSTER}, Case{IDC_EQUIPMENT, "Equipment", 64, IDB_EQUIPMENT}}) {
        ui_test::Click(Item(c.button));
        EXPECT_EQ(Title(), c.word);
        EXPECT_EQ(FrameSize(), CSize(c.size, c.size));
        EXPECT_EQ(FrameAt(), kOrigin);
        EXPECT_EQ(ImageSize().cx, c.size);
        EXPECT_EQ(Pixel(kOrigin.x, kOrigin.y), kBlue);
        EXPECT_EQ(Pixel(kOrigin.x + c.size - 1, kOrigin.y + c.size - 1), kBlue);
        EXPECT_NE(Pixel(kOrigin.x + c.size, kOrigin.y), kBlue);
        EXPECT_EQ(Pixel(kOrigin.x + c.size / 2, kOrigin.y + c.size / 3), test::BitmapPixel(c.bitmap, c.size / 2, c.size / 3)) << c.word;
        EXPECT_FALSE(Image()->IndexInfo()) << "later templates use their own colours";
    }
    CRect after;
    dialog->GetWindowRect(&after);
    EXPECT_EQ(after, before) << "the kind buttons never resize the window";
    // Equipment was the last button clicked, yet the exchanged member still holds its starting 0.
    // Code that needs the current kind after a click cannot take it from that member.
    EXPECT_EQ(Held::KindExchanged(*dialog), 0) << "the kind buttons run no data exchange";
    // After the Monster template a smaller kind leaves the old template's pixels to the erase.
    ui_test::Click(Item(IDC_PORTRAIT));
    // Point (200, 200) is inside the 300-pixel Monster picture but beyond Equipment's 64 and
    // Portrait's 124 by 125, so any Monster pixels left unerased would show up here.
    EXPECT_EQ(Pixel(kOrigin.x + 200, kOrigin.y + 200), ui_test::BackgroundColour(dialog.get()));
}

TEST_F(DialogTest, WithAUserImageTheKindButtonsOnlyMoveTheFrame) {
    ShowUserImage(400, 300, "castle.bmp");
    // The frame is moved away from the origin first; otherwise its return to kOrigin after the
    // click would prove nothing.
    PutFrameAt(CPoint(50, 150));
    // The pointer is kept to compare identity: the click must leave the same image object in
    // place, not build an equal one.
    CDIB* image = Image();
    ui_test::Click(Item(IDC_EQUIPMENT));
    EXPECT_EQ(Image(), image);
    EXPECT_EQ(FrameSize(), CSize(64, 64));
    EXPECT_EQ(FrameAt(), kOrigin);
    EXPECT_EQ(Title(), "/pictures/castle.bmp");
    // The frame is 64 wide, so column 63 is its last blue one, 64 is the outline and 65 is the
    // picture again.
    EXPECT_EQ(Pixel(kOrigin.x + 63, kOrigin.y), kBlue);
    EXPECT_EQ(Pixel(kOrigin.x + 64, kOrigin.y), test::kFrameOutline) << "the light outline just outside the frame";
    EXPECT_EQ(Pixel(kOrigin.x + 65, kOrigin.y), 0x000000u) << "the user's (black) image shows past the outline";
}

TEST_F(DialogTest, TheBlueFrameHasALightOutlineThatShowsOnADarkPicture) {
    ShowUserImage(400, 300, "night.bmp");  // all black
    PutFrameAt(CPoint(50, 150));
    dialog->Invalidate(TRUE);
    struct Case {
        const char* where;
        int x, y;
        DWORD colour;
    };
    // The frame has the Portrait size, 124 by 125, so from (50, 150) its last pixel is (50 + 123,
    // 150 + 124) = (173, 274). The outline lies one pixel further out on each side, from (49, 149)
    // to (174, 275), which makes column 175 and row 148 plain picture.
    for (const Case c : {Case{"frame, top-left", 50, 150, kBlue}, Case{"frame, bottom-right", 173, 274, kBlue},
                         Case{"outline, top-left", 49, 149, test::kFrameOutline},
                         Case{"outline, top edge", 100, 149, test::kFrameOutline},
                         Case{"outline, right edge", 174, 200, test::kFrameOutline},
                         Case{"outline, bottom-right", 174, 275, test::kFrameOutline},
                         Case{"inside the frame", 51, 151, 0x000000u}, Case{"past the outline", 175, 200, 0x000000u},
                         Case{"above the outline", 100, 148, 0x000000u}})
        EXPECT_EQ(Pixel(c.x, c.y), c.colour) << c.where;
}

TEST_F(DialogTest, AFileNamedExactlyLikeAKindWordCountsAsATemplate) {
    struct Case {
        const char* name;
        bool replaced;
    };
    // Letter case and extension both matter: "monster" and "Monster.bmp" remain user images, while
    // the bare word "Monster" gives way to a template.
    for (const Case c : {Case{"Monster", true}, Case{"Equipment", true}, Case{"monster", false}, Case{"PORTRAIT", false},
                         Case{"Monster.bmp", false}}) {
        // Each round starts from a new 200 by 200 picture, so a template loaded in the round
        // before cannot affect the result.
        ShowUserImage(200, 200, c.name);
        EXPECT_EQ(dialog->IsTemplateShown(), c.replaced) << c.name;
        // Portrait is already the checked kind in each round, so the click has to take effect even
        // though the selection does not change.
        ui_test::Click(Item(IDC_PORTRAIT));
        // Widths 200 and 124 tell the two outcomes apart, and comparing with the flag checks both:
        // replaced pictures must be 124 wide, kept ones must not be.
        EXPECT_EQ(ImageSize().cx == 124, c.replaced) << c.name;
        if (c.replaced) {
            EXPECT_EQ(Title(), "Portrait") << c.name;
            EXPECT_EQ(ImageSize().cx, 124);
            EXPECT_TRUE(PathName().IsEmpty());
        } else {
            EXPECT_EQ(Name(), c.name);
        }
    }
}

TEST_F(DialogTest, WithoutWorkingImageOnlyTheLogoAndFrameAreDrawn) {
    // The name must not be a kind word. A picture named like one counts as a template, and the
    // Monster click below would then be free to put a template in the empty place.
    Held::ShowNoImage(*dialog, "broken.bmp");
    const DWORD background = ui_test::BackgroundColour(dialog.get());
    EXPECT_EQ(Pixel(kOrigin.x, kOrigin.y), kBlue);
    // This point is inside the frame, where a picture would otherwise be painted, so the
    // background colour shows that nothing was drawn there.
    EXPECT_EQ(Pixel(60, 160), background);
    EXPECT_EQ(Pixel(10, 10), test::BitmapPixel(IDB_LOGO, 10, 10));
    ui_test::Click(Item(IDC_MONSTER));
    // The click must cope with a null image: it still gives the frame its new size, but loads
    // nothing.
    EXPECT_EQ(Image(), nullptr);
    EXPECT_EQ(FrameSize(), CSize(300, 300));
}

TEST_F(DialogTest, TooltipsComeFromTheStringTable) {
    struct Case {
        int id;
        const char* tip;
    };
    const Case cases[] = {
        {IDOK, "Exit the bitmap utility."},
        {IDC_OPEN, "Open the bitmap file to be converted."},
        {IDC_SAVE_AS, "Save the converted image to the Varnhold user bitmap directory."},
        {IDC_CONVERT, "Convert the loaded bitmap to be compatible with the Varnhold."},
        {IDC_PORTRAIT, "Make a bitmap the proper size for character portraits."},
        {IDC_MONSTER, "Make a bitmap the proper size for monsters."},
        {IDC_EQUIPMENT, "Make a bitmap the proper size for Equipment."},
        {IDC_SHRINK, "Shrink the image to the new size rather than cutting a section of the image."},
        {IDC_HELP_BUTTON, "Open the help file."},
        {IDC_COLOURS, "How Convert brings colours to the game's palette: Nearest (the closest palette colour), "
                      "Perceptual (the one closest to the eye) or Dithered (a fine mix of palette colours)."},
        // The texts have theirs too (the line while it is not cut short).
        {IDC_FRAME_LINE, "Where the frame is, in the picture's own pixels, and the size it is converted to."},
        {IDC_VIEW_SCALE, "The scale the picture is shown at to fit the window; the frame's figures are in the picture's pixels."},
    };
    for (const Case& c : cases) {
        // The tip is asked for three pixels in from the control's top-left corner, so the point
        // belongs to the control itself and not to a neighbour sharing its edge, as Open and
        // Convert do at 87.
        const CRect rect = ui_test::ControlRect(Item(c.id));
        EXPECT_EQ(ui_test::TooltipAt(dialog.get(), rect.left + 3, rect.top + 3), c.tip) << c.id;
    }
    // The group box outside its buttons, and the dialog's own client area, show none.
    EXPECT_EQ(ui_test::TooltipAt(dialog.get(), 336, 66), "");
    // The first point lies between the group box's left edge at 333 and its leftmost options at
    // 342. This one is far to the right of the 124-pixel-wide template.
    EXPECT_EQ(ui_test::TooltipAt(dialog.get(), 400, 300), "");
}

TEST_F(DialogTest, SystemMenuEndsWithTheAboutItem) {
    const auto items = ui_test::OpenSystemMenu(dialog.get());
    // The captions are already copied into items, so the menu can be closed now and the list
    // compared again later with the one from the right click.
    ui_test::CloseOpenMenu();
    // The indexes below are unsigned: with fewer than four items, size() - 4 would wrap round to a
    // huge number and read outside the vector.
    ASSERT_GE(items.size(), 5u);
    EXPECT_EQ(items[items.size() - 2], "");
    EXPECT_EQ(items.back(), "&About Varnhold Bitmap Utility...");
    // The game folder's item just before, in a group of its own.
    EXPECT_EQ(items[items.size() - 3], "&Game folder...\tCtrl+G");
    // A separator reads as an empty caption. From the end the order is About, separator, Game
    // folder, separator.
    EXPECT_EQ(items[items.size() - 4], "");
    // FALSE asks for the window's own copy of the system menu, the one that carries the added
    // items, rather than resetting it to the default.
    CMenu* menu = dialog->GetSystemMenu(FALSE);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetMenuItemID(menu->GetMenuItemCount() - 1), IDM_ABOUTBOX);
    EXPECT_EQ(menu->GetMenuItemID(menu->GetMenuItemCount() - 3), IDM_GAME_FOLDER);
    // The right click on the client area outside the controls opens the same menu.
    EXPECT_EQ(ui_test::OpenSystemMenuAt(dialog.get(), 400, 300), items);
    ui_test::CloseOpenMenu();
}

TEST_F(DialogTest, AboutBoxFromTheSystemMenu) {
    std::string text;
    // Both flags start at the failing value, so the test also fails if the box does not open and
    // the action below is not run.
    bool helpOpened = true;
    bool closedByEscape = false;
    // The wait is queued before the command is sent, because a modal box holds up its caller until
    // it closes; nothing placed after that call could press a key in it.
    test::WhenModalOpens(dialog.get(), [&](CWnd* about) {
        CString caption;
        about->GetWindowText(caption);
        text = caption.str();
        ui_test::PressKey(about, ui_test::Key::F1);
        helpOpened = ui_test::OpenHelpWindow().has_value();
        // Escape also lets the test go on: until the box ends, the menu command below does not
        // return.
        ui_test::PressKey(about, ui_test::Key::Escape);
        closedByEscape = static_cast<CDialog*>(about)->GetEndDialogResult() == IDCANCEL;
    });
    ASSERT_TRUE(ui_test::ChooseSystemMenuCommand(dialog.get(), IDM_ABOUTBOX));
    EXPECT_EQ(text, "About Varnhold Bitmap Utility");
    EXPECT_FALSE(helpOpened) << "F1 does nothing in the About box";
    EXPECT_TRUE(closedByEscape);
    EXPECT_TRUE(ui_test::IsVisible(dialog.get()));
    // Any id whose high bits are the About command opens it too; OK ends it.
    bool opened = false;
    test::WhenModalOpens(dialog.get(), [&](CWnd* about) {
        opened = true;
        EXPECT_EQ(ui_test::KindOf(about->GetDlgItem(IDOK)), ui_test::ControlKind::DefaultPushButton);
        ui_test::Click(about->GetDlgItem(IDOK));
    });
    // Windows uses the low four bits of a WM_SYSCOMMAND id for itself, so the handler has to
    // compare without them. Setting all four here checks that. The call returns once the box is
    // closed, by which time the flag is settled.
    dialog->SendMessage(WM_SYSCOMMAND, IDM_ABOUTBOX | 0x000F, 0);
    EXPECT_TRUE(opened);
    EXPECT_EQ(ui_test::ActiveModalDialog(), nullptr);
}

TEST_F(DialogTest, TheAboutBoxOpensFromTheKeyboard) {
    // Alt+Space belongs to the window manager on most desktops: Shift+F10 and the context-menu key open
    // the same menu, and the About item's mnemonic chooses it.
    for (ui_test::Key key : {ui_test::Key::ShiftF10, ui_test::Key::Menu}) {
        ui_test::PressKey(dialog.get(), key);
        const auto items = ui_test::OpenMenuItems();
        // Calling back() on an empty vector is undefined, so a key that opens no menu must stop
        // the test here.
        ASSERT_FALSE(items.empty()) << static_cast<int>(key);
        EXPECT_EQ(items.back(), "&About Varnhold Bitmap Utility...");
        std::string caption;
        // Queued while the menu is still open. WhenModalOpens keeps asking until a modal dialog
        // other than the main one is there, so the menu's own loop does not use up the wait.
        test::WhenModalOpens(dialog.get(), [&](CWnd* about) {
            CString text;
            about->GetWindowText(text);
            caption = text.str();
            ui_test::PressKey(about, ui_test::Key::Escape);
        });
        // The key goes to whatever holds the keyboard, which is the open menu. Sent to the dialog,
        // it would not reach the About item's mnemonic.
        ui_test::PressKeyWhereTheKeyboardIs(ui_test::Key::LetterA);
        ui_test::ProcessEvents();
        EXPECT_EQ(caption, "About Varnhold Bitmap Utility") << static_cast<int>(key);
        EXPECT_TRUE(ui_test::IsVisible(dialog.get()));
        // The result is -1 as long as the main dialog has not been ended, so this shows that
        // Escape went to the About box alone.
        EXPECT_EQ(dialog->GetEndDialogResult(), -1) << "closing the About box leaves the main window";
    }
}

TEST_F(DialogTest, OtherSystemCommandsWorkAsUsual) {
    dialog->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ui_test::ProcessEvents();
    EXPECT_TRUE(dialog->IsIconic());
    dialog->SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    ui_test::ProcessEvents();
    EXPECT_FALSE(dialog->IsIconic());
    // This comes last because it ends the dialog, which the minimise and restore steps still need
    // running.
    dialog->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(dialog->GetEndDialogResult(), IDCANCEL) << "Close from the system menu ends the dialog like Escape";
}

TEST_F(DialogTest, MinimisedOnlyTheIconIsPaintedInTheMiddle) {
    dialog->ShowWindow(SW_MINIMIZE);
    ui_test::ProcessEvents();
    ASSERT_TRUE(dialog->IsIconic());
    dialog->Invalidate(TRUE);
    const auto* surface = ui_test::PaintedSurface(dialog.get());
    ASSERT_NE(surface, nullptr);
    CRect client;
    dialog->GetClientRect(&client);
    // The added 1 rounds an odd remainder up: a client width of 101 gives (101 - 32 + 1) / 2 = 35,
    // where plain halving of 69 would give 34. The painting must round the same way, or each
    // compared pixel is off by one.
    const int x0 = (client.Width() - 32 + 1) / 2, y0 = (client.Height() - 32 + 1) / 2;
    const IconObject* icon = Held::Icon(*dialog);
    const DWORD background = ui_test::BackgroundColour(dialog.get());
    int iconPixels = 0;
    // A mask entry of 0 marks a pixel the icon covers. The others are transparent and are skipped,
    // as they show the background and not the icon's colours.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (icon->mask[y * 32 + x] == 0) {
                ASSERT_EQ(surface->pixel(x0 + x, y0 + y), icon->colours[y * 32 + x]) << x << "," << y;
                ++iconPixels;
            }
    // Without this count, an icon whose mask covers nothing would pass the loop without a single
    // comparison.
    EXPECT_GT(iconPixels, 100);
    EXPECT_EQ(surface->pixel(kOrigin.x, kOrigin.y), background) << "no frame, no image";
    EXPECT_EQ(surface->pixel(5, 5), background) << "no logo";
}

TEST_F(DialogTest, PaletteMessagesCauseNoRepaintOnATrueColourDisplay) {
    // Paints still pending from the start are let through first, so that the count taken next
    // changes only if the palette messages cause one.
    ui_test::ProcessEvents();
    const int paints = ui_test::PaintCount(dialog.get());
    // FALSE tells the sender that no palette was realised.
    EXPECT_EQ(dialog->SendMessage(WM_QUERYNEWPALETTE), FALSE);
    // The WPARAM names the window that changed the palette. The dialog's own handle and then a
    // foreign one are sent, as a handler commonly treats the two differently.
    dialog->SendMessage(WM_PALETTECHANGED, reinterpret_cast<WPARAM>(dialog->GetSafeHwnd()));
    dialog->SendMessage(WM_PALETTECHANGED, reinterpret_cast<WPARAM>(GetDesktopWindow()));
    ui_test::ProcessEvents();
    EXPECT_EQ(ui_test::PaintCount(dialog.get()), paints);
    EXPECT_EQ(dialog->SendMessage(WM_QUERYDRAGICON), reinterpret_cast<LRESULT>(Held::Icon(*dialog)));
}

TEST_F(DialogTest, FitWindowToImageGrowsAndRestores) {
    CRect first;
    dialog->GetWindowRect(&first);
    ASSERT_EQ(CRect(Held::InitialWindow(*dialog)), first) << "recorded when the window was shown";
    ASSERT_GE(first.Width(), 536);

    struct Case {
        int width, height;
        int expectedWidth, expectedHeight;
    };
    // The picture's right edge plus 20 and its bottom edge plus 40, for pictures the screen has room for.
    for (const Case c : {Case{64, 64, first.Width(), first.Height()}, Case{600, 350, 632, 525},
                         Case{700, 100, 732, first.Height()}, Case{124, 125, first.Width(), first.Height()}}) {
        // For 600 by 350 the picture's right edge is at 612 and its bottom at 485, giving 632 and
        // 525. For 700 by 100 the width grows to 732, but the height needed is below the first
        // one, which acts as the minimum. The last case follows a larger picture and so checks
        // shrinking too.
        ShowUserImage(c.width, c.height, "picture.bmp");
        // ShowUserImage has already fitted the window, so this second call also checks that
        // fitting a fitted window changes nothing.
        dialog->FitWindowToImage();
        ui_test::ProcessEvents();
        CRect now;
        dialog->GetWindowRect(&now);
        EXPECT_EQ(now.Width(), c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(now.Height(), c.expectedHeight) << c.width << "x" << c.height;
        // Growing moves only the right and bottom edges while the screen has room.
        EXPECT_EQ(now.TopLeft(), first.TopLeft());
    }
    // A picture larger than the screen: the window fills the screen's available area and no more.
    const CRect work = ui_test::ScreenWorkArea();
    // The picture exceeds the work area both ways, the height by just 10 pixels, so each dimension
    // has to be limited separately.
    ShowUserImage(work.Width() * 2, work.Height() + 10, "huge.bmp");
    dialog->FitWindowToImage();
    ui_test::ProcessEvents();
    CRect huge;
    dialog->GetWindowRect(&huge);
    EXPECT_EQ(huge.Size(), work.Size());
    EXPECT_TRUE(CRect(work).PtInRect(huge.TopLeft()));
    // A small image brings it back to the first size, until the player gives it a size of their own.
    ShowUserImage(64, 64, "small.bmp");
    dialog->FitWindowToImage();
    ui_test::ProcessEvents();
    CRect now;
    dialog->GetWindowRect(&now);
    EXPECT_EQ(now.Size(), first.Size());
    // From here on the size counts as the player's own. At 700 by 500 the next pictures would each
    // call for a different size: 600 by 350 needs a height of 525, 64 by 64 would shrink the
    // window, and the last would fill the screen.
    ui_test::ResizeWindow(dialog.get(), 700, 500);
    CRect sized;
    dialog->GetWindowRect(&sized);
    for (const CSize picture : {CSize(600, 350), CSize(64, 64), CSize(work.Width() * 2, work.Height())}) {
        ShowUserImage(picture.cx, picture.cy, "next.bmp");
        dialog->FitWindowToImage();
        ui_test::ProcessEvents();
        dialog->GetWindowRect(&now);
        // The whole rectangle is compared, so the window must keep its position as well as its
        // size.
        EXPECT_EQ(now, sized) << picture.cx << " x " << picture.cy;
    }
}

}  // namespace
