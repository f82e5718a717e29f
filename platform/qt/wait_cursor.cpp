// The wait cursor: the window system's busy pointer over every window while the object lives.
#include "platform/qt/cwaitcursor.h"

#include <QApplication>
#include <QCursor>

#include "platform/qt/window_system.h"

CWaitCursor::CWaitCursor() {
    if (!HasWindowSystem()) return;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    m_active = true;
}

CWaitCursor::~CWaitCursor() {
    if (m_active && HasWindowSystem()) QApplication::restoreOverrideCursor();
}

void CWaitCursor::Restore() {
    if (m_active && HasWindowSystem()) QApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
}
