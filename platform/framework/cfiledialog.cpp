// CFileDialog: the request it makes and the answer it keeps; the dialog itself is the presenter's.
#include "platform/framework/cfiledialog.h"

#include <algorithm>
#include <cstring>

#include "platform/framework/cwinapp.h"

IMPLEMENT_DYNAMIC(CFileDialog, CObject)
IMPLEMENT_DYNAMIC(CFolderPickerDialog, CFileDialog)

namespace {

// Room for the initial name and the chosen path, including the terminating 0.
constexpr std::size_t kFileBufferSize = 4096;

// Pairs of texts ended by an empty description or a missing pattern.
template <class NextText>
std::vector<FileDialogFilter> ReadFilterPairs(NextText nextText) {
    // Both filter forms are read by this loop; they differ only in how nextText cuts the next
    // text. A pair is stored only when both halves are there, so a trailing description without
    // patterns is dropped.
    std::vector<FileDialogFilter> filters;
    for (;;) {
        std::optional<std::string> description = nextText();
        if (!description || description->empty()) break;
        std::optional<std::string> patterns = nextText();
        if (!patterns || patterns->empty()) break;
        filters.push_back(FileDialogFilter{std::move(*description), std::move(*patterns)});
    }
    return filters;
}

// The '\0'-separated form of m_ofn.lpstrFilter (ended by an empty text).
std::vector<FileDialogFilter> ParseNullSeparatedFilter(LPCSTR filter) {
    if (filter == nullptr) return {};
    const char* at = filter;
    // Each call steps over a text and its 0: "Bitmaps" moves on by 8. The list must end with an
    // empty text, because that alone stops the walk; there is no length to check against.
    return ReadFilterPairs([&at]() -> std::optional<std::string> {
        std::string text(at);
        at += text.size() + 1;
        return text;
    });
}

std::string FileNameOf(const std::string& path) {
    // Either separator counts, whichever comes last. A path ending in one gives an empty name.
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}


// Without a window system every file dialog is cancelled.
class NoFileDialogs : public FileDialogPresenter {
public:
    std::optional<std::string> Show(const FileDialogRequest&) override { return std::nullopt; }
};

NoFileDialogs g_noFileDialogs;
// Never null, so FileDialogs can fall back on it without a check. The presenter set in
// g_fileDialogs takes precedence.
FileDialogPresenter* g_windowSystemFileDialogs = &g_noFileDialogs;
FileDialogPresenter* g_fileDialogs = nullptr;  // null: the window system's

FileDialogPresenter& FileDialogs() { return g_fileDialogs ? *g_fileDialogs : *g_windowSystemFileDialogs; }

}  // namespace

std::vector<FileDialogFilter> ParseFileDialogFilter(LPCSTR lpszFilter) {
    if (lpszFilter == nullptr) return {};
    std::string_view rest(lpszFilter);
    // With "A|*.a||" the calls give "A", "*.a" and then an empty text, which ends the list. A last
    // text without a bar is taken whole, and the call after it gives nothing.
    return ReadFilterPairs([&rest]() -> std::optional<std::string> {
        if (rest.empty()) return std::nullopt;
        const std::size_t bar = rest.find('|');
        std::string text(rest.substr(0, bar));
        rest = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
        return text;
    });
}

// Only the pointer is kept, so the presenter must outlive its use here and is not deleted by this
// code.
void SetFileDialogPresenter(FileDialogPresenter* presenter) { g_fileDialogs = presenter; }

void SetWindowSystemFileDialogPresenter(FileDialogPresenter* presenter) {
    g_windowSystemFileDialogs = presenter ? presenter : &g_noFileDialogs;
}

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt, LPCSTR lpszFileName, DWORD dwFlags, LPCSTR lpszFilter,
                         CWnd* pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog), m_pParentWnd(pParentWnd), m_strFilterGiven(lpszFilter),
      m_defaultExtension(lpszDefExt ? lpszDefExt : ""), m_fileBuffer(kFileBufferSize, '\0') {
    // Rewrites the bar-separated pairs in the 0-separated form: "A|*.a||" becomes A, 0, *.a, 0,
    // and then the closing 0.
    for (const FileDialogFilter& filter : ParseFileDialogFilter(lpszFilter)) {
        m_filterBuffer += filter.description;
        m_filterBuffer += '\0';
        m_filterBuffer += filter.patterns;
        m_filterBuffer += '\0';
    }
    m_filterBuffer += '\0';  // c_str() adds the second 0 that ends the list
    // Copies at most 4095 bytes of the name; the buffer was filled with zeros, so the last byte
    // still ends the text when a longer name is cut.
    if (lpszFileName) std::strncpy(m_fileBuffer.data(), lpszFileName, m_fileBuffer.size() - 1);
    m_ofn.hwndOwner = pParentWnd ? pParentWnd->m_hWnd : nullptr;
    // Without filters the buffer holds just the closing 0, size 1, and the pointer stays null. The
    // pointer is taken only now, since appending could have moved the characters.
    m_ofn.lpstrFilter = m_filterBuffer.size() > 1 ? m_filterBuffer.c_str() : nullptr;
    m_ofn.lpstrFile = m_fileBuffer.data();
    m_ofn.nMaxFile = static_cast<DWORD>(m_fileBuffer.size());
    m_ofn.Flags = dwFlags;
    m_ofn.lpstrDefExt = m_defaultExtension.empty() ? nullptr : m_defaultExtension.c_str();
}

// Reads m_ofn rather than the private members, so whatever the program changed there after
// construction takes effect.
FileDialogRequest CFileDialog::MakeRequest() const {
    FileDialogRequest request;
    request.openDialog = m_bOpenFileDialog != FALSE;
    request.filters = ParseNullSeparatedFilter(m_ofn.lpstrFilter);
    // Turns the index counted from 1 into one counted from 0: 3 gives 2, and both 1 and 0 give 0.
    // It is not compared with the number of filters.
    request.initialFilter = m_ofn.nFilterIndex > 0 ? static_cast<int>(m_ofn.nFilterIndex) - 1 : 0;
    request.defaultExtension = m_ofn.lpstrDefExt ? m_ofn.lpstrDefExt : "";
    // nMaxFile bounds the scan, so a buffer without a terminating 0 is not read past its end.
    if (m_ofn.lpstrFile) request.initialFileName = std::string(m_ofn.lpstrFile, strnlen(m_ofn.lpstrFile, m_ofn.nMaxFile));
    request.initialDirectory = m_ofn.lpstrInitialDir ? m_ofn.lpstrInitialDir : "";
    request.title = m_ofn.lpstrTitle ? m_ofn.lpstrTitle : "";
    request.flags = m_ofn.Flags;
    request.owner = m_ofn.hwndOwner ? CWnd::FromHandle(m_ofn.hwndOwner) : AfxGetMainWnd();
    request.pickFolder = m_bPickFolders;
    return request;
}

INT_PTR CFileDialog::DoModal() {
    const std::optional<std::string> chosen = FileDialogs().Show(MakeRequest());
    // Cancelling leaves m_pathName and the file buffer as they were, including a path from an
    // earlier accepted run.
    if (!chosen) return IDCANCEL;
    m_pathName = *chosen;
    if (m_ofn.lpstrFile && m_ofn.nMaxFile > 0) {
        // The caller's buffer gets as much as fits: with nMaxFile 10, a path of 15 bytes is cut to
        // 9 plus the 0. m_pathName keeps the whole path, and GetPathName prefers it.
        const std::size_t copied = std::min<std::size_t>(m_pathName.size(), m_ofn.nMaxFile - 1);
        std::memcpy(m_ofn.lpstrFile, m_pathName.data(), copied);
        m_ofn.lpstrFile[copied] = '\0';
    }
    return IDOK;
}

CString CFileDialog::GetPathName() const {
    if (!m_pathName.empty()) return CString(m_pathName);
    if (m_ofn.lpstrFile == nullptr) return CString();
    return CString(std::string(m_ofn.lpstrFile, strnlen(m_ofn.lpstrFile, m_ofn.nMaxFile)));
}

CString CFileDialog::GetFileName() const { return CString(FileNameOf(GetPathName().str())); }

CString CFileDialog::GetFileExt() const {
    const std::string name = FileNameOf(GetPathName().str());
    // Only the last dot of the name counts: "a.tar.gz" has the extension "gz" and, in
    // GetFileTitle, the title "a.tar". Dots in folder names play no part because the folder is
    // already removed.
    const std::size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? CString() : CString(name.substr(dot + 1));
}

CString CFileDialog::GetFileTitle() const {
    const std::string name = FileNameOf(GetPathName().str());
    const std::size_t dot = name.find_last_of('.');
    return CString(dot == std::string::npos ? name : name.substr(0, dot));
}

CFolderPickerDialog::CFolderPickerDialog(LPCSTR lpszFolder, DWORD dwFlags, CWnd* pParentWnd)
    : CFileDialog(TRUE, nullptr, nullptr, dwFlags, nullptr, pParentWnd), m_initialFolder(lpszFolder ? lpszFolder : "") {
    m_bPickFolders = true;
    // Points into this object's own string, which therefore must not change while m_ofn refers to
    // it.
    m_ofn.lpstrInitialDir = m_initialFolder.empty() ? nullptr : m_initialFolder.c_str();
}
