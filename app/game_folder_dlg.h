#pragma once
// The game folder dialog: where pictures will be saved and where that came from, and the player's
// choice of one of the Wine prefixes that hold the game, or of the game's folder itself.
#include <optional>
#include <string>
#include <vector>

#include "app/game_folder.h"
#include "platform/qt/cdialog.h"

class CGameFolderDlg : public CDialog {
public:
    // Why the dialog is shown: asked for from the menu, or by Save As when it knows no folder, the
    // game's settings are in several prefixes, or the game's folder they lead to is gone.
    enum class Occasion { Asked, NoFolderKnown, SeveralPrefixes, FolderMissing };

    CGameFolderDlg(const GameFolder& current, GamePrefixChoices choices, Occasion occasion, CWnd* pParent = nullptr);
    ~CGameFolderDlg() override;

    // After IDOK, one of the two: the prefix chosen, or the game's folder picked.
    const std::optional<varnhold::wine::GamePrefix>& ChosenPrefix() const { return m_chosenPrefix; }
    const std::optional<std::string>& ChosenGameFolder() const { return m_chosenGameFolder; }

    // What the dialog says of where pictures are saved (the first three lines).
    static std::vector<std::string> StateLines(const GameFolder& current, Occasion occasion);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    afx_msg void OnChooseGameFolder();
    afx_msg void OnPrefixChanged();
    afx_msg BOOL OnHelpInfo(HELPINFO* pHelpInfo);
    DECLARE_MESSAGE_MAP()

private:
    int ChosenIndex() const;
    void SetItemText(int id, const std::string& text);

    GameFolder m_current;
    GamePrefixChoices m_choices;
    Occasion m_occasion;
    std::optional<varnhold::wine::GamePrefix> m_chosenPrefix;
    std::optional<std::string> m_chosenGameFolder;
};
