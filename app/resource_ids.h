#pragma once
// The ids of the program's resources and controls.

// dialogs
constexpr unsigned IDD_ABOUTBOX = 100;
constexpr unsigned IDD_BITMAPUTILITY_DIALOG = 102;

// bitmaps, cursor, icon
constexpr unsigned IDB_LOGO = 129;
constexpr unsigned IDB_EQUIPMENT = 130;
constexpr unsigned IDB_PORTRAIT = 131;
constexpr unsigned IDB_MONSTER = 132;
constexpr unsigned IDC_HAND_POINTER = 104;
constexpr unsigned IDR_MAINFRAME = 128;

// strings
constexpr unsigned IDS_ABOUTBOX = 101;

// the main dialog's controls
constexpr int IDC_OPEN = 1000;
constexpr int IDC_SAVE_AS = 1001;
constexpr int IDC_CONVERT = 1002;
constexpr int IDC_PORTRAIT = 1003;
constexpr int IDC_MONSTER = 1004;
constexpr int IDC_EQUIPMENT = 1005;
constexpr int IDC_SHRINK = 1006;
constexpr int IDC_HELP_BUTTON = 1007;
constexpr int IDC_OPTIONS_GROUP = 1008;
constexpr int IDC_FRAME_LINE = 1009;  // the line under the buttons: where the frame is, what was saved
constexpr int IDC_VIEW_SCALE = 1010;  // the scale the picture is shown at
constexpr int IDC_COLOURS_LABEL = 1011;
constexpr int IDC_COLOURS = 1012;  // how a conversion brings colours to the palette

// the system-menu item that opens the About box
constexpr unsigned IDM_ABOUTBOX = 0x0010;
// the system-menu items of the frame and the pictures (also on the picture's right-click menu)
constexpr unsigned IDM_FIT_FRAME = 0x0020;
constexpr unsigned IDM_UNDO_CONVERT = 0x0030;
constexpr unsigned IDM_PASTE_PICTURE = 0x0040;

// the help topic the Help button opens
constexpr unsigned kHelpContext = 101;
