#pragma once
// Dialog templates: the layout of a dialog and its controls, read from the program's DIALOG resources.
//
// The resources are text in an RC-like form (see res/dialog_*.txt):
//
//     DIALOG <id> <x>, <y>, <cx>, <cy>
//     STYLE <style>            EXSTYLE <style>
//     CAPTION "<text>"         FONT <points>, "<face>"
//     BEGIN
//         <KIND> "<caption>", <id>, <x>, <y>, <cx>, <cy>[, <style>]
//
//         COMBOBOX <id>, <x>, <y>, <cx>, <cy>, CBS_DROPDOWNLIST[ | <style>]
//     END
//
// <style> is one or more names from platform/resources/window_styles.h or numbers, joined by '|'. KIND is one
// of AUTORADIOBUTTON, AUTOCHECKBOX, PUSHBUTTON, DEFPUSHBUTTON, GROUPBOX, ICON (caption = the icon's
// resource id) or LTEXT. A COMBOBOX has no caption; it must be a drop-down list (CBS_DROPDOWNLIST, which
// may add CBS_SORT, WS_VSCROLL, WS_TABSTOP, WS_DISABLED...), and its <cy> is its height with the list
// dropped, the closed box being as high as its font needs. A quote inside a text is written twice ("").
// Lines starting with '#' are comments. Positions and sizes are in dialog units.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/basic_types.h"

enum class ControlKind { AutoRadioButton, AutoCheckBox, PushButton, DefPushButton, GroupBox, Icon, LText, ComboBox };

struct ControlTemplate {
    int id = -1;  // -1: the control has no id
    ControlKind kind = ControlKind::LText;
    std::string caption;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    // The whole window style: WS_CHILD | WS_VISIBLE, the kind's own BS_/SS_ bits, and the bits the
    // template adds (WS_GROUP, WS_TABSTOP, SS_NOPREFIX, CBS_...).
    DWORD style = 0;
};

struct DialogTemplate {
    int id = 0;
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
    std::string caption;
    std::string fontName;
    int fontPoints = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::vector<ControlTemplate> controls;  // in template order, which is also the tab order
};

// Reads a template from its text. On malformed text gives nothing and, when `error` is given, says
// which line is wrong and why.
std::optional<DialogTemplate> ParseDialogTemplate(std::string_view text, std::string* error = nullptr);

// The program's DIALOG resource of this id, parsed; nothing when there is none, it does not parse or
// its DIALOG line names another id.
std::optional<DialogTemplate> LoadDialogTemplate(int id);
