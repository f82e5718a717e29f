/*
 * Shows where pictures will be saved and lets the player pick a usable Wine prefix or the game's
 * folder itself. OnInitDialog fills the state lines and the list, whose rows stand in the order of
 * the usable prefixes, so a row number is an index into them; ChosenIndex checks it for the other
 * methods. Either choice ends the dialog with IDOK and sets only its own result for the caller to
 * read. Nothing is written to the settings here.
 */
#include "app/game_folder_dlg.h"

#include <cstdlib>
#include <filesystem>

#include "app/resource_ids.h"
#include "platform/framework/ccombobox.h"
#include "platform/framework/cfiledialog.h"

namespace {

constexpr LPCSTR kNoPrefixItem = "No Wine prefix holds the game";
constexpr LPCSTR kFolderPickerTitle = "The Game's Folder (the One That Holds UserBMP)";

// The separator goes in front of a part once there is text before it: "a" and "b" with "; " give
// "a; b", and an empty list gives an empty text.
std::string Joined(const std::vector<std::string>& parts, const char* between) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
    return text;
}

}  // namespace

void CGameFolderDlg::SetItemText(int id, const std::string& text) {
    if (CWnd* item = GetDlgItem(id)) item->SetWindowText(text.c_str());
}

CGameFolderDlg::CGameFolderDlg(const GameFolder& current, GamePrefixChoices choices, Occasion occasion, CWnd* pParent)
    : CDialog(IDD_GAME_FOLDER, pParent), m_current(current), m_choices(std::move(choices)), m_occasion(occasion) {}

CGameFolderDlg::~CGameFolderDlg() = default;

BEGIN_MESSAGE_MAP(CGameFolderDlg, CDialog)
    ON_BN_CLICKED(IDC_CHOOSE_GAME_FOLDER, OnChooseGameFolder)
    ON_CBN_SELCHANGE(IDC_GAME_PREFIXES, OnPrefixChanged)
    ON_WM_HELPINFO()
END_MESSAGE_MAP()

std::vector<std::string> CGameFolderDlg::StateLines(const GameFolder& current, Occasion occasion) {
    const std::string origin = "From " + current.Origin() + ".";
    // Every return gives three lines, blank ones included. OnInitDialog pairs them by index with
    // three controls: a fourth would run past its array, and a missing one would leave a control's
    // text unset.
    switch (occasion) {
        case Occasion::NoFolderKnown:
            return {"No game folder is known yet: choose the Wine prefix the game runs in, or the game's folder.",
                    "Without one, Save As opens in the folder the program was started from.", ""};
        case Occasion::SeveralPrefixes:
            return {"The game's settings are in several Wine prefixes: choose the one to save pictures for.",
                    "The newest now: " + current.NativeFolder(), origin};
        // The game's folder is the one above UserBMP: for "/g/UserBMP" the line names "/g".
        case Occasion::FolderMissing:
            return {"The game's folder does not exist: choose the Wine prefix the game runs in, or the game's folder.",
                    "Not found: " + std::filesystem::path(current.NativeFolder()).parent_path().string(), origin};
        case Occasion::Asked:
            break;
    }
    // Only Asked comes this far; the other occasions returned above.
    if (!current.Known())
        return {"No game folder is known: Save As opens in the folder the program was started from.", "", ""};
    return {"Pictures are saved in:", current.NativeFolder(), origin};
}

BOOL CGameFolderDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    const std::vector<std::string> lines = StateLines(m_current, m_occasion);
    const int lineIds[] = {IDC_GAME_FOLDER_STATE, IDC_GAME_FOLDER_PATH, IDC_GAME_FOLDER_ORIGIN};
    for (std::size_t i = 0; i < lines.size(); ++i) SetItemText(lineIds[i], lines[i]);

    auto* prefixes = static_cast<CComboBox*>(GetDlgItem(IDC_GAME_PREFIXES));
    // The first row, the newest prefix, is preselected unless the current folder's prefix is in
    // the list.
    int shown = 0;
    for (std::size_t i = 0; i < m_choices.usable.size(); ++i) {
        const varnhold::wine::GamePrefix& prefix = m_choices.usable[i];
        prefixes->AddString((prefix.prefix.launcher + ": " + prefix.prefix.path.string()).c_str());
        if (m_current.prefix && m_current.prefix->prefix.path == prefix.prefix.path) shown = static_cast<int>(i);
    }
    // The placeholder takes row 0, but with no usable prefixes ChosenIndex rejects it, since 0 is
    // not below a size of 0.
    if (m_choices.usable.empty()) {
        prefixes->AddString(kNoPrefixItem);
        prefixes->EnableWindow(FALSE);
        GetDlgItem(IDOK)->EnableWindow(FALSE);
    }
    prefixes->SetCurSel(shown);
    // In MFC a selection set from code sends no CBN_SELCHANGE, so the folder line is filled by a
    // direct call.
    OnPrefixChanged();
    if (!m_choices.problems.empty())
        SetItemText(IDC_GAME_FOLDER_PROBLEMS, "Skipped: " + Joined(m_choices.problems, "; "));
    // The keyboard starts in the list when there is a choice to make, else on the folder button.
    GetDlgItem(m_choices.usable.empty() ? IDC_CHOOSE_GAME_FOLDER : IDC_GAME_PREFIXES)->SetFocus();
    // FALSE says that the focus is already set; TRUE would let the framework move it to its
    // default control.
    return FALSE;
}

int CGameFolderDlg::ChosenIndex() const {
    const auto* prefixes = static_cast<const CComboBox*>(GetDlgItem(IDC_GAME_PREFIXES));
    const int index = prefixes ? prefixes->GetCurSel() : -1;
    return index >= 0 && static_cast<std::size_t>(index) < m_choices.usable.size() ? index : -1;
}

void CGameFolderDlg::OnPrefixChanged() {
    const int index = ChosenIndex();
    std::string text;
    if (index >= 0) {
        const varnhold::wine::GamePrefix& prefix = m_choices.usable[static_cast<std::size_t>(index)];
        text = "Saves into " + FolderOfGamePrefix(prefix);
        if (prefix.userBmpFolder.lastMissing) text += " (not made yet)";
    }
    SetItemText(IDC_GAME_PREFIX_FOLDER, text);
}

void CGameFolderDlg::OnOK() {
    const int index = ChosenIndex();
    // Returning without EndDialog keeps the dialog open, so OK cannot close it without a prefix.
    if (index < 0) return;
    m_chosenPrefix = m_choices.usable[static_cast<std::size_t>(index)];
    EndDialog(IDOK);
}

void CGameFolderDlg::OnChooseGameFolder() {
    const char* home = std::getenv("HOME");
    CFolderPickerDialog picker(home, 0, this);
    picker.m_ofn.lpstrTitle = kFolderPickerTitle;
    // Cancelling the picker leads back to this dialog with nothing changed.
    if (picker.DoModal() != IDOK) return;
    // This is the folder that holds UserBMP, not UserBMP itself, which is the form
    // RememberChosenRoot takes.
    m_chosenGameFolder = picker.GetFolderPath().str();
    EndDialog(IDOK);
}

// F1 opens no help here.
BOOL CGameFolderDlg::OnHelpInfo(HELPINFO*) { return TRUE; }
