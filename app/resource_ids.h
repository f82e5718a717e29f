#pragma once
// The ids of the program's resources and controls.

// dialogs
constexpr unsigned IDD_ABOUTBOX = 100;
constexpr unsigned IDD_BITMAPUTILITY_DIALOG = 102;
constexpr unsigned IDD_GAME_FOLDER = 103;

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

// the game folder dialog's controls
constexpr int IDC_GAME_FOLDER_STATE = 1100;   // whether a folder is known
constexpr int IDC_GAME_FOLDER_PATH = 1101;    // the folder pictures are saved in
constexpr int IDC_GAME_FOLDER_ORIGIN = 1102;  // where that comes from
constexpr int IDC_GAME_PREFIXES_LABEL = 1103;
constexpr int IDC_GAME_PREFIXES = 1104;       // the prefixes that hold the game
constexpr int IDC_GAME_PREFIX_FOLDER = 1105;  // the chosen prefix's folder
constexpr int IDC_GAME_FOLDER_PROBLEMS = 1106;  // prefixes skipped, and why
constexpr int IDC_CHOOSE_GAME_FOLDER = 1107;  // the game's folder picked with the folder dialog

// the system-menu item that opens the About box
constexpr unsigned IDM_ABOUTBOX = 0x0010;
// the system-menu items of the frame and the pictures (also on the picture's right-click menu)
constexpr unsigned IDM_FIT_FRAME = 0x0020;
constexpr unsigned IDM_UNDO_CONVERT = 0x0030;
constexpr unsigned IDM_PASTE_PICTURE = 0x0040;
// the system-menu item, beside About, that shows and chooses the game folder
constexpr unsigned IDM_GAME_FOLDER = 0x0050;

// the help topic the Help button opens
constexpr unsigned kHelpContext = 101;
