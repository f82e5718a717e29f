#pragma once
// A drop-down list control of a dialog (COMBOBOX in a template, platform/resources/dialog_template.h):
// GetDlgItem of its id gives this object, so `static_cast<CComboBox*>(GetDlgItem(IDC_...))` is safe
// once the template says the id is a combo box (IsKindOf(RUNTIME_CLASS(CComboBox)) tells for sure).
//
// Every member is a CB_ message to the box (window_types.h), so the same calls work through
// SendMessage. Indices start at 0; CB_ERR (-1) is "no such item" or "nothing selected". A new box has
// no items and no selection; the program's own changes (SetCurSel, AddString...) send no notification,
// the user's choice of another item sends WM_COMMAND(id, CBN_SELCHANGE) to the dialog
// (ON_CBN_SELCHANGE in its message map), and opening and closing the list CBN_DROPDOWN / CBN_CLOSEUP.
// Without a window system every call gives 0 and does nothing.
#include "platform/framework/cwnd.h"

class CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)
public:
    // The item's index: the end of the list, or its alphabetical place (case ignored) with CBS_SORT.
    int AddString(LPCSTR lpszString);
    // At nIndex (-1: at the end), whatever CBS_SORT says; CB_ERR for an index past the end.
    int InsertString(int nIndex, LPCSTR lpszString);
    // The number of items left; CB_ERR for no such item. A selected item that goes leaves no selection.
    int DeleteString(UINT nIndex);
    void ResetContent();
    int GetCount() const;
    // The selected index, CB_ERR when none is.
    int GetCurSel() const;
    // Selects the item (-1 or an index out of range: none, giving CB_ERR); gives the index.
    int SetCurSel(int nSelect);
    // The item's text and its length in bytes; CB_ERR for no such item (the buffer is then left alone,
    // the CString emptied). The buffer must hold GetLBTextLen + 1 bytes.
    int GetLBText(int nIndex, LPSTR lpszText) const;
    void GetLBText(int nIndex, CString& rString) const;
    int GetLBTextLen(int nIndex) const;
    // Opens (TRUE) or closes the list, as the user's click would (CBN_DROPDOWN / CBN_CLOSEUP follow).
    void ShowDropDown(BOOL bShowIt = TRUE);
    BOOL GetDroppedState() const;

private:
    LRESULT Send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
};
