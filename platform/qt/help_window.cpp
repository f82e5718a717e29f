// The window system's help window, behind the framework's help seam.
#include "platform/framework/help.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QPointer>
#include <QScrollBar>
#include <QTextBrowser>

#include <algorithm>
#include <fstream>
#include <string>

#include "platform/framework/message_box.h"
#include "platform/qt/window_system.h"

namespace {

constexpr int kHelpWidth = 480;
constexpr int kHelpHeight = 400;

// The file's bytes, or nothing when it cannot be read or is too large.
std::optional<std::string> ReadHelpFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0 || static_cast<std::uintmax_t>(size) > kMaxHelpFileBytes) return std::nullopt;
    file.seekg(0, std::ios::beg);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (!file.read(bytes.data(), size)) return std::nullopt;
    return bytes;
}

// Named as the message boxes are: the application object's name is also the settings profile's and
// may be no name to show.
QString HelpTitle() { return QString::fromUtf8(AfxGetAppName().str().c_str()) + " Help"; }

// The help window: read-only, scrolled with the wheel and the keys, closed with its close button or
// with Escape. Escape closes only this window.
class HelpBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            close();
            return;
        }
        QTextBrowser::keyPressEvent(event);
    }
};

// The window the user works in now: the running modal dialog, else the active window.
QWidget* WorkingWindow() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

QPoint PlaceBeside(const QWidget* owner, QSize size) {
    const QRect frame = owner->frameGeometry();
    const QScreen* screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : frame.united(QRect(frame.topLeft(), size));
    const auto toRect = [](const QRect& r) { return RECT{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; };
    const POINT place = PlaceHelpWindowBeside(toRect(frame), SIZE{size.width(), size.height()}, toRect(available));
    return QPoint(place.x, place.y);
}

// One help window, reused for every request. It belongs to the window the user works in, so that
// window's modality does not block it and it stays in front of it.
class QtHelpPresenter : public HelpPresenter {
public:
    bool ShowTopic(const std::string& helpFilePath, DWORD contextId) override {
        if (!HasWindowSystem()) return false;
        const std::optional<std::string> bytes = ReadHelpFile(helpFilePath);
        if (!bytes) return false;
        QWidget* owner = WorkingWindow();
        if (m_window && owner == m_window) owner = m_window->parentWidget();  // asked from the help window itself
        const bool placeIt = !m_window || m_window->parentWidget() != owner || !m_window->isVisible();
        if (!m_window) {
            m_window = new HelpBrowser(owner);
            m_window->setWindowFlags(Qt::Window);
            m_window->setAttribute(Qt::WA_DeleteOnClose);
            m_window->setReadOnly(true);
            m_window->setOpenExternalLinks(false);
            m_window->setFocusPolicy(Qt::StrongFocus);
            m_window->resize(kHelpWidth, kHelpHeight);
        } else if (m_window->parentWidget() != owner) {
            m_window->setParent(owner, Qt::Window);
        }
        m_window->setWindowTitle(HelpTitle());
        m_window->setSearchPaths({QFileInfo(QString::fromStdString(helpFilePath)).absolutePath()});
        m_window->setHtml(QString::fromUtf8(bytes->data(), static_cast<qsizetype>(bytes->size())));
        if (placeIt && owner != nullptr) m_window->move(PlaceBeside(owner, m_window->size()));
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
        m_window->setFocus(Qt::ActiveWindowFocusReason);
        if (contextId != 0)
            m_window->scrollToAnchor(QString::number(contextId));
        else
            m_window->verticalScrollBar()->setValue(0);
        return true;
    }
    void Close() override {
        if (m_window) m_window->close();
    }

private:
    QPointer<QTextBrowser> m_window;
};

}  // namespace

HelpPresenter& WindowSystemHelpPresenter() {
    static QtHelpPresenter presenter;
    return presenter;
}
