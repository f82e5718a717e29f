// Help: CWinApp::WinHelp and the help window behind its seam.
#include "platform/help.h"

#include <QFileInfo>
#include <QPointer>
#include <QScrollBar>
#include <QTextBrowser>

#include <fstream>
#include <string>

#include "platform/cwinapp.h"
#include "platform/message_box.h"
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

QString HelpTitle() {
    CWinApp* app = AfxGetApp();
    const std::string name = app && app->m_pszAppName ? app->m_pszAppName : AfxGetAppName().str();
    return QString::fromUtf8(name.c_str()) + " Help";
}

// One read-only help window, reused for every request.
class QtHelpPresenter : public HelpPresenter {
public:
    bool ShowTopic(const std::string& helpFilePath, DWORD contextId) override {
        if (!HasWindowSystem()) return false;
        const std::optional<std::string> bytes = ReadHelpFile(helpFilePath);
        if (!bytes) return false;
        if (!m_window) {
            m_window = new QTextBrowser;
            m_window->setAttribute(Qt::WA_DeleteOnClose);
            m_window->setReadOnly(true);
            m_window->setOpenExternalLinks(false);
            m_window->resize(kHelpWidth, kHelpHeight);
        }
        m_window->setWindowTitle(HelpTitle());
        m_window->setSearchPaths({QFileInfo(QString::fromStdString(helpFilePath)).absolutePath()});
        m_window->setHtml(QString::fromUtf8(bytes->data(), static_cast<qsizetype>(bytes->size())));
        m_window->show();
        m_window->raise();
        m_window->activateWindow();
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

QtHelpPresenter g_windowSystemHelp;
HelpPresenter* g_help = &g_windowSystemHelp;

}  // namespace

void SetHelpPresenter(HelpPresenter* presenter) { g_help = presenter ? presenter : &g_windowSystemHelp; }

void CWinApp::WinHelp(DWORD_PTR dwData, UINT nCmd) {
    if (nCmd == HELP_QUIT) {
        g_help->Close();
        return;
    }
    const DWORD context = nCmd == HELP_CONTEXT ? static_cast<DWORD>(dwData) : 0;
    if (m_pszHelpFilePath == nullptr || !g_help->ShowTopic(m_pszHelpFilePath, context)) AfxMessageBox("Failed to launch help.");
}
