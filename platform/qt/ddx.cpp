// Data exchange between a dialog's radio groups and check boxes and its members.
#include <QAbstractButton>
#include <QButtonGroup>

#include "platform/qt/dialog_layout.h"
#include "platform/qt/qt_window.h"
#include "platform/qt/qt_window_operations.h"

using qt_window::ControlWindow;
using qt_window::DialogWindow;

namespace {

// Null for a null exchange, one without a window, or a handle that is no live dialog. Both
// exchange functions then return with the value and the buttons untouched.
DialogWindow* DialogOf(CDataExchange* pDX) {
    return pDX && pDX->m_pDlgWnd ? qt_window::DialogWindowOf(pDX->m_pDlgWnd->m_hWnd) : nullptr;
}

QAbstractButton* ButtonOf(const ControlWindow& control) { return qobject_cast<QAbstractButton*>(control.Widget()); }

}  // namespace

void QtWindowOperations::ExchangeRadio(CDataExchange* pDX, int nIDC, int& value) {
    DialogWindow* dialog = DialogOf(pDX);
    if (dialog == nullptr || dialog->ControlById(nIDC) == nullptr) return;
    const std::vector<std::size_t> group = RadioGroupStartingAt(dialog->Template(), nIDC);
    const auto& controls = dialog->Controls();
    if (pDX->m_bSaveAndValidate) {
        // Stays -1 when no button of the group is checked. With three buttons and the second
        // checked the result is 1: the position within the group, not a control id.
        value = -1;
        for (std::size_t i = 0; i < group.size(); ++i) {
            QAbstractButton* button = ButtonOf(*controls[group[i]]);
            if (button && button->isChecked()) {
                value = static_cast<int>(i);
                break;
            }
        }
        return;
    }
    for (std::size_t i = 0; i < group.size(); ++i) {
        ControlWindow& control = *controls[group[i]];
        QAbstractButton* button = ButtonOf(control);
        // The position still advances past such a control, so the later buttons keep their
        // numbers.
        if (button == nullptr) continue;
        QButtonGroup* buttons = dialog->GroupOf(control);
        const bool exclusive = buttons && buttons->exclusive();
        if (exclusive) buttons->setExclusive(false);  // so that every button of the group can be cleared
        // A value outside the group, -1 included, matches no position and clears all its buttons.
        // setChecked emits no clicked signal, so the dialog gets no BN_CLICKED from this.
        button->setChecked(static_cast<int>(i) == value);
        if (exclusive) buttons->setExclusive(true);
    }
}

void QtWindowOperations::ExchangeCheck(CDataExchange* pDX, int nIDC, BOOL& value) {
    DialogWindow* dialog = DialogOf(pDX);
    ControlWindow* control = dialog ? dialog->ControlById(nIDC) : nullptr;
    QAbstractButton* button = control ? ButtonOf(*control) : nullptr;
    // A plain push button is not checkable and leaves the value as it was.
    if (button == nullptr || !button->isCheckable()) return;
    if (pDX->m_bSaveAndValidate)
        value = button->isChecked() ? TRUE : FALSE;
    else
        button->setChecked(value != FALSE);
}
