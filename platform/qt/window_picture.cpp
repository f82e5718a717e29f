#include "platform/qt/window_picture.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QSaveFile>
#include <QString>

#include "platform/qt/qt_window.h"

bool SaveWindowPicture(CWnd* window, const std::string& pngPath) {
    if (window == nullptr) return false;
    qt_window::QtWindow* peer = qt_window::QtWindowOf(window->GetSafeHwnd());
    if (peer == nullptr || peer->Widget() == nullptr) return false;
    // A message posted by the window's start (the picture to open) and the paints it causes run first.
    for (int round = 0; round < 3; ++round) QApplication::processEvents(QEventLoop::AllEvents);
    const QImage picture = peer->Widget()->window()->grab().toImage();
    if (picture.isNull()) return false;
    QSaveFile file(QString::fromStdString(pngPath));
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (!picture.save(&file, "PNG")) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
