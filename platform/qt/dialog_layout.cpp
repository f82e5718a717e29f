/*
 * Computes the layout and caption facts of a dialog template without touching a window. The
 * conversions share one rounding rule, so controls that meet in dialog units also meet in pixels.
 * The group functions scan the controls in template order and return indices into that list, not
 * ids. The caption functions read '&' as a mnemonic mark, except the last, which doubles it so
 * that it shows as itself.
 */
#include "platform/qt/dialog_layout.h"

#include <cctype>

#include "platform/resources/window_styles.h"

namespace {

// Rounds numerator / denominator to the nearest integer, halves up, for any sign.
int RoundHalfUp(long long numerator, long long denominator) {
    const long long doubled = 2 * numerator + denominator;  // floor((2n + d) / 2d) = floor(n/d + 1/2)
    const long long divisor = 2 * denominator;
    long long quotient = doubled / divisor;
    // Division truncates toward zero, so an inexact negative quotient is one too high. For y = -1
    // the doubled value is -18 and the divisor 16: -1 becomes -2, the nearest to -1.625.
    if (doubled % divisor != 0 && doubled < 0) --quotient;
    return static_cast<int>(quotient);
}

bool StartsGroup(const ControlTemplate& control) { return (control.style & WS_GROUP) != 0; }

}  // namespace

int DialogUnitsToPixelsX(int x) { return RoundHalfUp(static_cast<long long>(x) * kDialogBaseUnitX, 4); }

int DialogUnitsToPixelsY(int y) { return RoundHalfUp(static_cast<long long>(y) * kDialogBaseUnitY, 8); }

RECT ControlPixelRect(const ControlTemplate& control) {
    // With x = 1 and cx = 1 the edges are 2 and 3, one pixel wide, though a width of 1 converted
    // alone would give 2.
    return RECT{DialogUnitsToPixelsX(control.x), DialogUnitsToPixelsY(control.y), DialogUnitsToPixelsX(control.x + control.cx),
                DialogUnitsToPixelsY(control.y + control.cy)};
}

SIZE DialogClientPixelSize(const DialogTemplate& dialog) {
    return SIZE{DialogUnitsToPixelsX(dialog.cx), DialogUnitsToPixelsY(dialog.cy)};
}

std::vector<std::vector<std::size_t>> RadioButtonGroups(const DialogTemplate& dialog) {
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> run;
    for (std::size_t i = 0; i < dialog.controls.size(); ++i) {
        const ControlTemplate& control = dialog.controls[i];
        if (StartsGroup(control) && !run.empty()) {
            groups.push_back(std::move(run));
            // A moved-from vector has no guaranteed content, so it is emptied before it is used
            // again.
            run.clear();
        }
        if (control.kind == ControlKind::AutoRadioButton) run.push_back(i);
    }
    if (!run.empty()) groups.push_back(std::move(run));
    return groups;
}

std::vector<std::size_t> RadioGroupStartingAt(const DialogTemplate& dialog, int firstId) {
    std::vector<std::size_t> group;
    std::size_t start = 0;
    while (start < dialog.controls.size() && dialog.controls[start].id != firstId) ++start;
    for (std::size_t i = start; i < dialog.controls.size(); ++i) {
        // The first control may carry WS_GROUP itself, so only later ones end the run.
        if (i > start && StartsGroup(dialog.controls[i])) break;
        if (dialog.controls[i].kind == ControlKind::AutoRadioButton) group.push_back(i);
    }
    return group;
}

std::optional<std::size_t> DefaultButtonIndex(const DialogTemplate& dialog) {
    for (std::size_t i = 0; i < dialog.controls.size(); ++i)
        if (dialog.controls[i].kind == ControlKind::DefPushButton) return i;
    return std::nullopt;
}

char CaptionMnemonic(const std::string& caption) {
    for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&') continue;
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        return static_cast<char>(std::tolower(static_cast<unsigned char>(caption[i + 1])));
    }
    return 0;
}

std::string CaptionWithoutMnemonics(const std::string& caption) {
    std::string shown;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&') shown += '&';
            // Steps onto the character after the '&', so "Save && &Close" becomes "Save & Close".
            ++i;
            if (i < caption.size() && caption[i] != '&') shown += caption[i];
            continue;
        }
        shown += caption[i];
    }
    return shown;
}

std::string CaptionWithLiteralAmpersands(const std::string& caption) {
    std::string doubled;
    for (char c : caption) {
        doubled += c;
        if (c == '&') doubled += '&';
    }
    return doubled;
}
