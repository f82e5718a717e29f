#pragma once
// The framework's file dialog: asks the user for a file name to open or to save.
//
// Where it appears is a seam: by default the window system's file dialog (modal, with the owner window
// as parent so the owner takes no input while it runs; starting in the process's working directory
// unless m_ofn.lpstrInitialDir names one; the same non-native dialog everywhere); tests install a
// FileDialogPresenter.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/framework/cstring.h"
#include "platform/framework/cwnd.h"
#include "platform/framework/object.h"
#include "platform/framework/window_types.h"

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;  // save: ask before replacing an existing file
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;    // open: only an existing file is accepted

// What the dialog is given, in the common dialog's form. The strings point into the CFileDialog that
// owns this structure; a program may point them elsewhere before DoModal (the texts must then live until
// DoModal returns).
struct OPENFILENAME {
    DWORD lStructSize = sizeof(OPENFILENAME);
    HWND hwndOwner = nullptr;          // null: the application's main window
    LPCSTR lpstrFilter = nullptr;      // "description\0pattern\0...\0\0"; patterns joined by ';'
    DWORD nFilterIndex = 1;            // the filter shown first, counted from 1
    LPSTR lpstrFile = nullptr;         // the initial file name; the chosen path after DoModal
    DWORD nMaxFile = 0;
    LPCSTR lpstrInitialDir = nullptr;  // null: the process's working directory
    LPCSTR lpstrTitle = nullptr;       // null: "Open" or "Save As"
    DWORD Flags = 0;
    LPCSTR lpstrDefExt = nullptr;      // added (after a '.') to a typed name without an extension
};
using OPENFILENAMEA = OPENFILENAME;

// One filter: the description shown and its patterns ("*.bmp", "*.bmp;*.dib").
struct FileDialogFilter {
    std::string description;
    std::string patterns;
};

// Splits a filter string of the framework's form, description|pattern pairs ended by "||"
// ("Bitmap Files (*.bmp)|*.bmp||"). A pair without a pattern, or an empty description, ends it.
std::vector<FileDialogFilter> ParseFileDialogFilter(LPCSTR lpszFilter);

// What a file dialog is asked to show.
struct FileDialogRequest {
    bool openDialog = true;              // false: save
    std::vector<FileDialogFilter> filters;
    int initialFilter = 0;               // index into filters
    std::string defaultExtension;        // without the dot; empty: none
    std::string initialFileName;         // a pattern ("*.bmp") lists those files instead of naming one
    std::string initialDirectory;        // empty: the process's working directory
    std::string title;                   // empty: the window system's own
    DWORD flags = 0;                     // OFN_
    CWnd* owner = nullptr;               // disabled while the dialog runs; null: none
    bool pickFolder = false;             // a folder is chosen, not a file (only folders are listed)
};

class FileDialogPresenter {
public:
    virtual ~FileDialogPresenter() = default;
    // The full path of the file the user accepted, or nothing when cancelled.
    virtual std::optional<std::string> Show(const FileDialogRequest& request) = 0;
};

// Installs where file dialogs go; null puts back the window system's file dialog.
void SetFileDialogPresenter(FileDialogPresenter* presenter);
// The window system's file dialog, which SetFileDialogPresenter(nullptr) puts back; the window system
// installs it at start-up. Null, or none installed: every dialog is cancelled.
void SetWindowSystemFileDialogPresenter(FileDialogPresenter* presenter);

class CFileDialog : public CObject {
    DECLARE_DYNAMIC(CFileDialog)
public:
    explicit CFileDialog(BOOL bOpenFileDialog, LPCSTR lpszDefExt = nullptr, LPCSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr);
    ~CFileDialog() override = default;
    CFileDialog(const CFileDialog&) = delete;
    CFileDialog& operator=(const CFileDialog&) = delete;

    // IDOK when the user accepted a name (then GetPathName gives it), IDCANCEL otherwise.
    virtual INT_PTR DoModal();

    // The accepted file's full path; before DoModal, the initial name.
    CString GetPathName() const;
    // Its name with the extension, without the folder.
    CString GetFileName() const;
    // Its extension without the dot ("" when none).
    CString GetFileExt() const;
    // Its name without the folder and the extension.
    CString GetFileTitle() const;

    BOOL IsOpenDialog() const { return m_bOpenFileDialog; }
    // The filter string as given to the constructor ("" when none).
    const CString& GetFilterString() const { return m_strFilterGiven; }
    // The request DoModal would give the presenter now.
    FileDialogRequest MakeRequest() const;

    OPENFILENAME m_ofn;

protected:
    bool m_bPickFolders = false;

private:
    BOOL m_bOpenFileDialog;
    CWnd* m_pParentWnd;
    CString m_strFilterGiven;
    std::string m_filterBuffer;          // m_ofn.lpstrFilter's '\0'-separated form
    std::string m_defaultExtension;
    std::vector<char> m_fileBuffer;      // m_ofn.lpstrFile
    std::string m_pathName;              // set by an accepted DoModal
};

// The same dialog choosing a folder: it opens in lpszFolder (null: the working directory) and lists
// only folders.
class CFolderPickerDialog : public CFileDialog {
    DECLARE_DYNAMIC(CFolderPickerDialog)
public:
    explicit CFolderPickerDialog(LPCSTR lpszFolder = nullptr, DWORD dwFlags = 0, CWnd* pParentWnd = nullptr);
    // The folder chosen, after an accepted DoModal.
    CString GetFolderPath() const { return GetPathName(); }

private:
    std::string m_initialFolder;
};
