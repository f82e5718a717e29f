/*
 * Answers list-box style CB_ messages on top of a Qt combo box and reports the user's actions as
 * CBN_ codes through a callback. Message does the program's changes inside ProgramChange, which
 * raises a counter that keeps the index-changed signal from being reported as a user's choice.
 * Opening goes through showPopup, which sizes the list and arms m_dropped; the event filter on the
 * list's window then reports the closing once. Texts cross the message interface as UTF-8, and
 * indices are checked against the current count before use.
 */
#include "platform/qt/combo_box.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QWheelEvent>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace qt_window {

namespace {

// The message carries the address of a zero-terminated UTF-8 string; callers must have ruled out
// 0.
QString TextOf(LPARAM lParam) { return QString::fromUtf8(reinterpret_cast<const char*>(lParam)); }

// Message indices travel in the unsigned wParam; -1 comes as its all-ones form.
std::intptr_t IndexOf(WPARAM wParam) { return static_cast<std::intptr_t>(wParam); }

// The window system's style, except that the list drops below the box as a list of its own (some
// styles open it over the box, as a menu, and show every item whatever the template says).
class DroppedBelowStyle final : public QProxyStyle {
public:
    // A fresh style is created by name because a proxy style takes ownership of its base; handing
    // it the application's own style object would tie that one's life to this box.
    DroppedBelowStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* data) const override {
        if (hint == SH_ComboBox_Popup) return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

}  // namespace

DialogComboBox::DialogComboBox(QWidget* parent, bool sorted, bool scrollBar) : QComboBox(parent), m_sorted(sorted) {
    auto* style = new DroppedBelowStyle;
    // setStyle does not take ownership, so the box is made the style's parent and deletes it.
    style->setParent(this);
    setStyle(style);
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    view()->setVerticalScrollBarPolicy(scrollBar ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    // The list's own window: its hiding is the list closing, however it closes (a choice, Escape, a
    // click elsewhere).
    view()->window()->installEventFilter(this);
    // The signal fires for every change of index, whoever made it; a count of zero means that no
    // change by the program is under way.
    QObject::connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (m_programChanges == 0) Notify(CBN_SELCHANGE);
    });
}

DialogComboBox::~DialogComboBox() { m_notify = nullptr; }

void DialogComboBox::Notify(WORD code) {
    if (m_notify) m_notify(code);
}

// Qt emits the signal while the change runs, so the count is still raised when the handler looks
// at it. A counter, unlike a flag, stays right if such changes nest.
template <class Change>
void DialogComboBox::ProgramChange(Change change) {
    ++m_programChanges;
    change();
    --m_programChanges;
}

// Relies on the items already being in order. Equal texts are passed over, so a new one goes
// behind them: adding "APPLE" to "Apple", "banana" gives place 1.
int DialogComboBox::SortedPlace(const QString& text) const {
    int place = 0;
    while (place < count() && QString::compare(itemText(place), text, Qt::CaseInsensitive) <= 0) ++place;
    return place;
}

void DialogComboBox::showPopup() {
    if (!isEnabled()) return;
    const int rowHeight = count() > 0 ? view()->sizeHintForRow(0) : 0;
    // Rounded down to whole rows: a list height of 100 with rows of 18 shows 5. An empty box has
    // no row to measure and gets 1.
    setMaxVisibleItems(rowHeight > 0 ? std::max(m_listHeight / rowHeight, 1) : 1);
    // Sent before the list opens, so the dialog can still react to the opening.
    Notify(CBN_DROPDOWN);
    QComboBox::showPopup();
    // Asked of the list's window because Qt opens nothing for an empty box; without a list on
    // screen there is no closing to report later.
    m_dropped = view()->window()->isVisible();
}

// An event that is ignored goes on to the parent widget, so the wheel is not lost when this box
// declines it.
void DialogComboBox::wheelEvent(QWheelEvent* event) {
    // The wheel turns the choice of the box being worked in only, not of one the pointer passes over.
    if (!hasFocus()) return event->ignore();
    QComboBox::wheelEvent(event);
}

// Clearing m_dropped first limits each opening to one CBN_CLOSEUP. The event is then passed on as
// usual, since this filter just watches.
bool DialogComboBox::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && watched == view()->window() && m_dropped) {
        m_dropped = false;
        Notify(CBN_CLOSEUP);
    }
    return QComboBox::eventFilter(watched, event);
}

LRESULT DialogComboBox::Message(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case CB_ADDSTRING:
        case CB_INSERTSTRING: {
            if (lParam == 0) return CB_ERR;
            const QString text = TextOf(lParam);
            // The end of the list is the default place. CB_ADDSTRING on a sorted box looks up its
            // place; CB_INSERTSTRING takes the index as given, sorted or not, with -1 meaning the
            // end. An index equal to the count is still valid and appends.
            std::intptr_t place = count();
            if (message == CB_ADDSTRING && m_sorted) place = SortedPlace(text);
            if (message == CB_INSERTSTRING && IndexOf(wParam) != -1) place = IndexOf(wParam);
            if (place < 0 || place > count()) return CB_ERR;
            ProgramChange([&] {
                const bool hadSelection = currentIndex() >= 0;
                insertItem(static_cast<int>(place), text);
                if (!hadSelection) setCurrentIndex(-1);  // Qt selects the first item of an empty box
            });
            return static_cast<LRESULT>(place);
        }
        case CB_DELETESTRING: {
            const std::intptr_t index = IndexOf(wParam);
            if (index < 0 || index >= count()) return CB_ERR;
            ProgramChange([&] {
                // Noted before the removal, which shifts the indices. If the chosen item goes, Qt
                // would move the choice to a neighbour, so it is cleared instead. If another goes,
                // the choice stays with its item: with B chosen in A, B, C, deleting A leaves B
                // chosen at index 0.
                const bool selected = index == currentIndex();
                removeItem(static_cast<int>(index));
                if (selected) setCurrentIndex(-1);
            });
            return count();
        }
        case CB_RESETCONTENT:
            ProgramChange([&] { clear(); });
            return CB_OKAY;
        case CB_GETCOUNT:
            return count();
        case CB_GETCURSEL:
            return currentIndex() < 0 ? CB_ERR : currentIndex();
        // An index out of range, -1 included, clears the choice and gives CB_ERR, so that result
        // also comes back when clearing was what the caller wanted.
        case CB_SETCURSEL: {
            const std::intptr_t index = IndexOf(wParam);
            const bool valid = index >= 0 && index < count();
            ProgramChange([&] { setCurrentIndex(valid ? static_cast<int>(index) : -1); });
            return valid ? static_cast<LRESULT>(index) : CB_ERR;
        }
        case CB_GETLBTEXTLEN:
        case CB_GETLBTEXT: {
            const std::intptr_t index = IndexOf(wParam);
            if (index < 0 || index >= count()) return CB_ERR;
            // Lengths are in UTF-8 bytes without the final zero, so the caller's buffer needs one
            // byte more than CB_GETLBTEXTLEN gives: a lone "é" counts 2 and needs 3.
            const QByteArray text = itemText(static_cast<int>(index)).toUtf8();
            if (message == CB_GETLBTEXT) {
                if (lParam == 0) return CB_ERR;
                char* buffer = reinterpret_cast<char*>(lParam);
                std::memcpy(buffer, text.constData(), static_cast<std::size_t>(text.size()));
                buffer[text.size()] = '\0';
            }
            return static_cast<LRESULT>(text.size());
        }
        // Both ways send the same notifications as the user's own opening and closing: showPopup
        // sends CBN_DROPDOWN, and the hiding of the list triggers CBN_CLOSEUP in the event filter.
        case CB_SHOWDROPDOWN:
            if (wParam != 0)
                showPopup();
            else
                hidePopup();
            return TRUE;
        case CB_GETDROPPEDSTATE:
            return view()->window()->isVisible() ? TRUE : FALSE;
        default:
            return 0;
    }
}

}  // namespace qt_window
