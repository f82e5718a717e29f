// Message boxes on screen: a QMessageBox with the type's icon and buttons.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/qt/window_system.h"

namespace {

QMessageBox::Icon IconOf(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND: return QMessageBox::Critical;
        case MB_ICONQUESTION: return QMessageBox::Question;
        case MB_ICONEXCLAMATION: return QMessageBox::Warning;
        case MB_ICONASTERISK: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButtons ButtonsOf(UINT type) {
    switch (type & 0x0F) {
        case MB_OKCANCEL: return QMessageBox::Ok | QMessageBox::Cancel;
        case MB_YESNOCANCEL: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        case MB_YESNO: return QMessageBox::Yes | QMessageBox::No;
        default: return QMessageBox::Ok;
    }
}

int ResultOf(QMessageBox::StandardButton button, UINT type) {
    switch (button) {
        case QMessageBox::Ok: return IDOK;
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
        case QMessageBox::Cancel: return IDCANCEL;
        default:
            // Closed without a button: Cancel where there is one, else the only answer there is.
            return (ButtonsOf(type) & QMessageBox::Cancel) ? IDCANCEL : ((type & 0x0F) == MB_YESNO ? IDNO : IDOK);
    }
}

// The box's buttons in the order the type names them (Yes before No, OK before Cancel).
QList<QAbstractButton*> ButtonsInOrder(QMessageBox& box, UINT type) {
    QList<QAbstractButton*> buttons;
    for (QMessageBox::StandardButton each : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
        if ((ButtonsOf(type) & each) != 0)
            if (QAbstractButton* button = box.button(each)) buttons.push_back(button);
    return buttons;
}

class QtMessageBoxPresenter : public MessageBoxPresenter {
public:
    int Show(const CString& text, const CString& caption, UINT type) override {
        if (!HasWindowSystem()) return IDCANCEL;
        QMessageBox box(IconOf(type), QString::fromUtf8(caption.str().c_str()), QString::fromUtf8(text.str().c_str()),
                        ButtonsOf(type), QApplication::activeWindow());
        box.setTextFormat(Qt::PlainText);
        // A name or address in the text can be selected and copied.
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        // Return presses the first button, or the second when the type asks for it.
        const QList<QAbstractButton*> buttons = ButtonsInOrder(box, type);
        const qsizetype defaultIndex = (type & MB_DEFBUTTON2) && buttons.size() >= 2 ? 1 : 0;
        if (!buttons.isEmpty()) box.setDefaultButton(qobject_cast<QPushButton*>(buttons[defaultIndex]));
        const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
        return ResultOf(pressed, type);
    }
};

}  // namespace

MessageBoxPresenter& WindowSystemMessageBoxPresenter() {
    static QtMessageBoxPresenter presenter;
    return presenter;
}
