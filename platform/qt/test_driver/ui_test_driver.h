#pragma once
// Driving the program's windows from tests, with the window system's real input events (key presses,
// mouse presses and moves, tooltip and menu events) and event processing. No window-system types here;
// implemented in platform/qt/. Every call processes the events its input caused before it returns.
//
// Positions are client coordinates of the dialog unless said otherwise. Calls on a null window, or on a
// window without a window-system side, do nothing and give an empty / false / 0 result.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/framework/cwnd.h"
#include "platform/gdi/gdi.h"
#include "platform/framework/geometry.h"
#include "platform/framework/window_types.h"

namespace ui_test {

// ---- events ------------------------------------------------------------------------------------

// Runs the events waiting now (and those they post), without waiting for new ones.
void ProcessEvents();
// Runs `action` from the event loop once the current call returns to it: the way a test acts while
// DoModal (or a message box, a file dialog) runs its own loop.
void RunSoon(std::function<void()> action);

// ---- keyboard and mouse -------------------------------------------------------------------------

enum class Key {
    Escape, Enter, F1, AltSpace, ShiftF10, Menu, Tab, BackTab, Space, Up, Down, Left, Right, PageDown, End,
    LetterA, LetterF, LetterG, LetterZ, LetterV,
    Plus,         // the main keyboard's '+' (Shift with the '=' key)
    Equals,       // the same key without Shift
    Minus,        // the main keyboard's '-'
    KeypadPlus, KeypadMinus,
};

// Keys held while a key is pressed or the wheel turns.
enum class Modifiers { None, Shift, Control, ShiftControl };

// The key pressed and released in the window (to its focused control, or the window itself), with the
// modifiers held (on top of those the key itself has, such as Shift+F10's).
void PressKey(CWnd* window, Key key, Modifiers modifiers = Modifiers::None);
// The key pressed and released in whichever window has the keyboard now (its focused widget), without
// making any window active first: where the user's typing goes. Nothing when no window has it.
void PressKeyWhereTheKeyboardIs(Key key);
// Alt with a letter (the mnemonic of a caption), to the window's focused control.
void PressAltLetter(CWnd* window, char letter);
// A left-button click in the middle of a control.
void Click(CWnd* control);
// Pointer moves to (x, y) of the dialog's client area, with the left button held or not. The event goes
// where the window system sends it: the control under the point if there is one, else the dialog.
void MouseMove(CWnd* dialog, int x, int y, bool leftButtonHeld = false);
void MousePress(CWnd* dialog, int x, int y);
void MouseRelease(CWnd* dialog, int x, int y);
void RightClick(CWnd* dialog, int x, int y);
// The mouse wheel turned by whole notches at (x, y) of the dialog's client area (positive: away from the
// user), to whatever window the window system gives it to there.
void TurnWheel(CWnd* dialog, int x, int y, int notches, Modifiers modifiers = Modifiers::None);
// One wheel event of a touchpad: `pixels` of scrolling, which Qt reports as `angleDelta` eighths of a
// degree (less than a notch).
void ScrollTouchpad(CWnd* dialog, int x, int y, int pixels, int angleDelta);

// Makes the window the active one, as a click on its title bar does: the window that was active loses
// the keyboard, this one gets it back where it was.
void ActivateWindow(CWnd* window);

// ---- window size and screens ---------------------------------------------------------------------

// The window's border dragged by the user until the client area has this size, as far as the window's
// minimum and maximum sizes let it (a window manager keeps to them).
void ResizeWindow(CWnd* dialog, int clientWidth, int clientHeight);
// The window manager's maximise and restore (a double click on the title bar), whatever buttons the
// window shows.
void MaximiseWindow(CWnd* dialog);
void RestoreWindow(CWnd* dialog);
// The smallest client area the user can give the window by dragging its border.
CSize MinimumClientSize(CWnd* dialog);
// The largest one (a very large size when there is no limit).
CSize MaximumClientSize(CWnd* dialog);
// The primary screen's available geometry (without panels and docks), in desktop coordinates.
CRect ScreenWorkArea();
// The primary screen's whole rectangle.
CRect ScreenRect();

// ---- dropping files, the clipboard ---------------------------------------------------------------

// Drags local files from a file manager over (x, y) of the dialog's client area and drops them; true
// when the window accepted the drop. Processes the events it posted (the WM_DROPFILES).
bool DropFiles(CWnd* dialog, int x, int y, const std::vector<std::string>& paths);
// The same with addresses that need not be local files ("https://...", "file:///...").
bool DropAddresses(CWnd* dialog, int x, int y, const std::vector<std::string>& addresses);
// Dragged text (no files at all).
bool DropText(CWnd* dialog, int x, int y, const std::string& text);
// Puts a picture on the clipboard, as another program copies one: width x height pixels 0xAARRGGBB,
// rows top first.
void PutPictureOnClipboard(int width, int height, const std::vector<DWORD>& argbPixels);
// Local files as a file manager's "Copy" puts them there.
void PutFilesOnClipboard(const std::vector<std::string>& paths);
void PutTextOnClipboard(const std::string& text);
void ClearClipboard();

// ---- what the user sees --------------------------------------------------------------------------

bool IsVisible(CWnd* window);
// A radio button or check box.
bool IsChecked(CWnd* control);
// Whether the control has the keyboard focus in its window now; for a dialog, whether its own client
// area has it (no control does).
bool HasFocus(CWnd* control);
// The control with the keyboard focus in the dialog; null when none.
CWnd* FocusedControl(CWnd* dialog);
// The text shown, with mnemonics as the window system shows them (a caption's '&' markers); a combo
// box's chosen item ("" when none is).
std::string ShownText(CWnd* window);
// What a text control draws of it: the whole text, or for one with SS_ENDELLIPSIS the part of its
// one line that fits, ending in "…" when the rest is left out.
std::string DrawnText(CWnd* text);
// The height a text control's lines take at its width (one line's for SS_ENDELLIPSIS), in pixels.
int TextHeightNeeded(CWnd* text);

// Where a group box draws its title and where its border leaves room inside it, in the dialog's client
// coordinates (empty rectangles for a window that is no group box).
struct GroupBoxView {
    CRect title;
    CRect inside;
};
GroupBoxView GroupBoxOf(CWnd* groupBox);

// The dialog's controls in template order (those without an id too).
std::vector<CWnd*> Controls(CWnd* dialog);
// Whether the control shows a picture (an ICON control with its icon).
bool ShowsPicture(CWnd* control);

enum class ControlKind { None, RadioButton, CheckBox, PushButton, DefaultPushButton, GroupBox, Icon, Text, ComboBox };
ControlKind KindOf(CWnd* control);
// The control's rectangle in the dialog's client coordinates.
CRect ControlRect(CWnd* control);
// The ids of the dialog's controls that Tab visits, in order, starting from the first.
std::vector<int> TabOrder(CWnd* dialog);
// The ids of the radio buttons in the same exclusive group as this one (itself included), in order.
std::vector<int> ExclusiveGroupOf(CWnd* radioButton);
// The control ids from the bottom of the stacking order to the top.
std::vector<int> StackingOrder(CWnd* dialog);
// Whether the control lets the mouse through to the dialog.
bool IsTransparentForMouse(CWnd* control);
// The font size in points.
double FontPointSize(CWnd* window);

struct WindowTraits {
    bool resizable = false;      // a sizing border
    bool minimiseButton = false;
    bool maximiseButton = false;
    bool closeButton = false;
    bool ownTaskbarEntry = false;  // a top-level window with no parent
    bool modal = false;            // blocks the program's other windows now
};
WindowTraits TraitsOf(CWnd* window);
// The size of the client area in pixels.
CSize ClientSize(CWnd* window);
// The icon the window manager shows for the window (as set with SetIcon), or null.
HICON WindowIcon(CWnd* window);

// The dialog running the innermost DoModal now; null when none.
CWnd* ActiveModalDialog();
// Asks the window to close the way the window manager's close button does.
void CloseFromWindowManager(CWnd* window);

// ---- combo boxes -------------------------------------------------------------------------------------

// The items of the combo box's list, in order.
std::vector<std::string> ComboBoxItems(CWnd* combo);
// The index of the chosen item, -1 when none is.
int ComboBoxSelection(CWnd* combo);
// Opens the list with a click on the box and clicks the item of this index in it (the wheel turned
// over the list first until the item is in sight, as the user would). false when the control is no combo box, it takes no click
// (disabled, hidden), the index is out of range or the list did not open.
bool ChooseComboBoxItem(CWnd* combo, int index);
// Whether the combo box's list is open now.
bool IsComboBoxListOpen(CWnd* combo);
// How many items the open list shows at once (without scrolling); 0 when it is not open.
int ComboBoxListRowsShown(CWnd* combo);

// ---- painting ---------------------------------------------------------------------------------------

// Runs any pending paint and gives the dialog's client surface (32-bit, 0x00RRGGBB).
const BitmapObject* PaintedSurface(CWnd* dialog);
// One pixel of it, after any pending paint; 0xFFFFFFFF outside the client area.
DWORD PaintedPixel(CWnd* dialog, int x, int y);
// The pixel the window shows on screen at (x, y) of its client area, controls included (0x00RRGGBB).
DWORD ShownPixel(CWnd* dialog, int x, int y);
// What the window shows on screen in this rectangle of its client area, controls included: rows top
// first, 0x00RRGGBB. Empty when the rectangle is empty or not inside the client area.
std::vector<DWORD> ShownPixels(CWnd* dialog, const CRect& area);
// The colour erased areas are filled with (0x00RRGGBB).
DWORD BackgroundColour(CWnd* dialog);
// How many times WM_PAINT has run for the window.
int PaintCount(CWnd* dialog);

// ---- pointer ------------------------------------------------------------------------------------

// A pointer shape: a standard one by its IDC_ number, or a program cursor by its resource id (104).
// 0 when there is none (the window system's default).
// The pointer shown over the dialog's own client area.
int PointerShape(CWnd* dialog);
// The pointer shown at (x, y): the control's there, else the dialog's.
int PointerShapeAt(CWnd* dialog, int x, int y);
// The busy pointer of CWaitCursor over every window (IDC_WAIT), or 0.
int OverridePointerShape();

// ---- tooltips ------------------------------------------------------------------------------------

// Asks the window system for the tooltip at (x, y), as when the pointer rests there, and gives the text
// that is then shown ("" for none), as one text whatever lines the tip breaks it into.
std::string TooltipAt(CWnd* dialog, int x, int y);
// The tooltip shown now: its size on the screen and its lines; empty when none is shown.
struct TooltipView {
    CSize size;
    std::vector<std::string> lines;
};
TooltipView ShownTooltip();

// ---- system menu --------------------------------------------------------------------------------

// Opens the window's system menu with Alt+Space and gives the texts of its items as shown ("" for a
// separator; "&" marks the mnemonic, "\t" the shortcut text). Empty when none opened.
std::vector<std::string> OpenSystemMenu(CWnd* window);
// Opens it with a right click at (x, y) of the client area; the same result.
std::vector<std::string> OpenSystemMenuAt(CWnd* window, int x, int y);
// The items of the popup menu open now (empty when none), and whether each can be chosen.
std::vector<std::string> OpenMenuItems();
std::vector<bool> OpenMenuItemsEnabled();
// Clicks the item at this index (separators count) of the open popup menu. false when there is none.
bool ChooseOpenMenuItem(int index);
// Opens the window's system menu (Alt+Space) and clicks the item with this command id.
bool ChooseSystemMenuCommand(CWnd* window, UINT id);
// Closes an open popup menu with Escape.
void CloseOpenMenu();

// ---- message boxes --------------------------------------------------------------------------------

enum class BoxIcon { None, Information, Warning, Critical, Question };

struct MessageBoxView {
    std::string text;
    std::string caption;
    BoxIcon icon = BoxIcon::None;
    std::vector<std::string> buttons;  // texts as shown
    std::string defaultButton;         // the button Return presses ("" when none)
    bool textSelectable = false;       // the text can be selected with the mouse (to copy it)
};
// The message box open now, if any.
std::optional<MessageBoxView> OpenMessageBox();
// Clicks the open message box's button with this text ("OK", "Cancel", "Yes", "No"). false when none.
bool PressMessageBoxButton(const std::string& buttonText);

// ---- file dialogs ---------------------------------------------------------------------------------

struct FileDialogView {
    bool saveDialog = false;
    std::string title;
    std::string directory;               // where it shows files
    std::vector<std::string> nameFilters;  // as the window system takes them: the description, then the
                                           // patterns in parentheses ("Bitmap Files (*.bmp) (*.bmp)")
    std::string defaultSuffix;
    std::string typedName;               // what the name field holds
    bool confirmsOverwrite = false;
    bool nativeDialog = false;
    bool ownerIsParent = false;          // its parent is a window of the program (parentWindow)
    CWnd* parentWindow = nullptr;        // the program's window it was opened over, or null
    bool modal = false;
    bool acceptsNonExistingFiles = false;
    CRect frame;                         // its outer rectangle on the screen
};
// The window system's file dialog open now, if any.
std::optional<FileDialogView> OpenFileDialog();
// The open file dialog's list in its detail view, once it lists at least `entries` entries (it reads
// the folder in the background; empty when it does not get so far, or no file dialog is open).
struct FileListView {
    std::vector<std::string> columns;  // the column titles, left to right
    std::vector<int> columnWidths;     // ... and their widths
    int listWidth = 0;                 // the width the columns are seen through
    std::vector<int> widthsNeeded;     // the width each column needs to show its listed entries whole
};
std::optional<FileListView> FileDialogList(int entries);
// Types the name into the open file dialog's name field and presses its accept button. false when none
// is open. When the dialog then asks a question (replace an existing file?), this returns only once the
// question is answered: arrange the answer with RunSoon first.
bool TypeFileNameAndAccept(const std::string& name);
bool CancelFileDialog();

// ---- help -------------------------------------------------------------------------------------------

struct HelpWindowView {
    std::string title;
    CSize size;
    bool readOnly = false;
    std::string firstVisibleAnchor;  // the topic anchor at the top of the view ("" when none)
    std::string plainText;           // the whole document as plain text
    bool hasKeyboard = false;        // it is the active window and has the keyboard focus
    int scrollPosition = 0;          // the vertical scroll bar's value
    int scrollMaximum = 0;
    CRect frame;                     // its outer rectangle on the screen
    CWnd* owner = nullptr;           // the program's window it belongs to, or null
};
// The help window, if it is open.
std::optional<HelpWindowView> OpenHelpWindow();
void CloseHelpWindow();
// Asks the help window to close the way the window manager's close button does.
void CloseHelpWindowFromWindowManager();
// The mouse wheel turned over the middle of the help window by this many notches (positive: towards
// the user, scrolling down), through its window as the window system delivers it.
void TurnWheelOverHelpWindow(int notchesDown);
// The outer rectangle of a dialog on the screen (the window manager's frame included, once known).
CRect WindowFrame(CWnd* window);

}  // namespace ui_test
