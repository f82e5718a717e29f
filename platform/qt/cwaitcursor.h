#pragma once
// The framework's wait cursor: while the object lives, the pointer over every window of the program is
// the window system's busy pointer. Objects nest; each one undoes only its own. Without a window system
// it does nothing.
class CWaitCursor {
public:
    CWaitCursor();
    ~CWaitCursor();
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;

    // Shows the busy pointer again after something (a message box) may have changed the pointer.
    void Restore();

private:
    bool m_active = false;
};
