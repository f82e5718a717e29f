#pragma once
// How a dialog template becomes a window, as plain data: dialog units to pixels, the client size, the
// radio groups, the default button and caption mnemonics. No window-system types.
#include <optional>
#include <string>
#include <vector>

#include "platform/base/basic_types.h"
#include "platform/resources/dialog_template.h"

// Dialog base units: a dialog unit is a quarter of the base width and an eighth of the base height.
constexpr int kDialogBaseUnitX = 6;
constexpr int kDialogBaseUnitY = 13;

// x * 6 / 4 and y * 13 / 8 pixels, rounded to the nearest integer, halves up.
int DialogUnitsToPixelsX(int x);
int DialogUnitsToPixelsY(int y);

// A control's template rectangle in client pixels: each edge converted (so the size is the difference of
// the converted edges).
RECT ControlPixelRect(const ControlTemplate& control);
// The client area's size in pixels.
SIZE DialogClientPixelSize(const DialogTemplate& dialog);

// Radio-button runs: the indices (into dialog.controls) of the radio buttons of each WS_GROUP run, in
// template order. A run starts at a control with WS_GROUP (or at the first control) and ends before the
// next control with WS_GROUP; runs without radio buttons are left out.
std::vector<std::vector<std::size_t>> RadioButtonGroups(const DialogTemplate& dialog);
// The radio buttons of the run that starts at the control with id `firstId`: the radio buttons from it up
// to the next control with WS_GROUP, in template order, other controls passed over. Empty when there is
// no such control.
std::vector<std::size_t> RadioGroupStartingAt(const DialogTemplate& dialog, int firstId);

// The index of the default push button (the first DEFPUSHBUTTON), if any.
std::optional<std::size_t> DefaultButtonIndex(const DialogTemplate& dialog);

// The mnemonic letter of a caption in lower case ('&' before it; "&&" is a plain '&'), or 0 for none.
char CaptionMnemonic(const std::string& caption);
// The caption as shown without mnemonics: "&&" becomes '&' and a single '&' goes.
std::string CaptionWithoutMnemonics(const std::string& caption);
// The caption in the window system's form where '&' shows as itself: every '&' doubled.
std::string CaptionWithLiteralAmpersands(const std::string& caption);
