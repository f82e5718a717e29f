#pragma once
// A dialog's drop-down list (COMBOBOX CBS_DROPDOWNLIST): a QComboBox without typing that answers the
// CB_ messages and tells its dialog, through a notification callback, what the user did with it.
// Internal to platform/qt/.
#include <QComboBox>

#include <functional>

#include "platform/framework/window_types.h"

namespace qt_window {

class DialogComboBox final : public QComboBox {
public:
    // `sorted`: CBS_SORT, AddString keeps the items in alphabetical order (case ignored). `scrollBar`:
    // WS_VSCROLL, whether the dropped list may show a scroll bar. The list opens below the box.
    DialogComboBox(QWidget* parent, bool sorted, bool scrollBar);
    ~DialogComboBox() override;

    // The list shows as many whole items as fit in this many pixels (at least one) before it scrolls.
    void SetListHeight(int pixels) { m_listHeight = pixels; }
    // Where CBN_ notifications go; an empty function (the dialog going away) stops them.
    void SetNotify(std::function<void(WORD code)> notify) { m_notify = std::move(notify); }

    // A CB_ message; 0 for any other message.
    LRESULT Message(UINT message, WPARAM wParam, LPARAM lParam);

    void showPopup() override;

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs a change made by the program: it sends no CBN_SELCHANGE.
    template <class Change>
    void ProgramChange(Change change);
    void Notify(WORD code);
    int SortedPlace(const QString& text) const;

    bool m_sorted;
    int m_listHeight = 0;
    int m_programChanges = 0;
    bool m_dropped = false;
    std::function<void(WORD)> m_notify;
};

}  // namespace qt_window
