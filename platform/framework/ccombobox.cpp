/*
 * Turns the combo box calls into CB_ messages to the control's window and casts each reply back to
 * the framework's type. The list and the selection stay in the window, so nothing is cached here
 * and an error reply reaches the caller as the number the window gave. DDX_CBIndex carries the
 * selected index between the control and a dialog's variable.
 */
#include "platform/framework/ccombobox.h"

IMPLEMENT_DYNAMIC(CComboBox, CWnd)

// The members are const where the framework's are; the messages they send change nothing.
LRESULT CComboBox::Send(UINT message, WPARAM wParam, LPARAM lParam) const {
    return const_cast<CComboBox*>(this)->SendMessage(message, wParam, lParam);
}

int CComboBox::AddString(LPCSTR lpszString) {
    return static_cast<int>(Send(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(lpszString)));
}

int CComboBox::InsertString(int nIndex, LPCSTR lpszString) {
    return static_cast<int>(Send(CB_INSERTSTRING, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszString)));
}

int CComboBox::DeleteString(UINT nIndex) { return static_cast<int>(Send(CB_DELETESTRING, nIndex)); }

void CComboBox::ResetContent() { Send(CB_RESETCONTENT); }

int CComboBox::GetCount() const { return static_cast<int>(Send(CB_GETCOUNT)); }

int CComboBox::GetCurSel() const { return static_cast<int>(Send(CB_GETCURSEL)); }

int CComboBox::SetCurSel(int nSelect) { return static_cast<int>(Send(CB_SETCURSEL, static_cast<WPARAM>(nSelect))); }

int CComboBox::GetLBText(int nIndex, LPSTR lpszText) const {
    return static_cast<int>(Send(CB_GETLBTEXT, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(lpszText)));
}

void CComboBox::GetLBText(int nIndex, CString& rString) const {
    const int length = GetLBTextLen(nIndex);
    if (length < 0) {
        rString.Empty();
        return;
    }
    // The buffer form writes a terminating 0 as well, so a text of 3 bytes needs 4 here.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const int copied = GetLBText(nIndex, text.data());
    // The count from the copy sets the final length, which also drops the terminator; a failed
    // copy leaves an empty text.
    text.resize(copied < 0 ? 0 : static_cast<std::size_t>(copied));
    rString = CString(std::move(text));
}

int CComboBox::GetLBTextLen(int nIndex) const { return static_cast<int>(Send(CB_GETLBTEXTLEN, static_cast<WPARAM>(nIndex))); }

void CComboBox::ShowDropDown(BOOL bShowIt) { Send(CB_SHOWDROPDOWN, static_cast<WPARAM>(bShowIt)); }

BOOL CComboBox::GetDroppedState() const { return static_cast<BOOL>(Send(CB_GETDROPPEDSTATE)); }

void DDX_CBIndex(CDataExchange* pDX, int nIDC, int& index) {
    CWnd* item = pDX && pDX->m_pDlgWnd ? pDX->m_pDlgWnd->GetDlgItem(nIDC) : nullptr;
    // A missing control or one of another class leaves index as it was.
    if (item == nullptr || !item->IsKindOf(RUNTIME_CLASS(CComboBox))) return;
    auto* box = static_cast<CComboBox*>(item);
    // Saving stores -1 when nothing is selected, and loading -1 clears the selection, so that
    // state survives a round trip.
    if (pDX->m_bSaveAndValidate)
        index = box->GetCurSel();
    else
        box->SetCurSel(index);
}
