// The clipboard's picture and files from the window system's clipboard (platform/framework/clipboard.h).
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "platform/qt/qt_window.h"
#include "platform/qt/window_system.h"

namespace {

// The clipboard owns the data it returns and may replace it when its contents change, so the
// pointer is fetched for each question and not kept.
const QMimeData* ClipboardContents() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->mimeData() : nullptr;
}

class QtClipboardBackend final : public ClipboardBackend {
public:
    bool HasPicture() override {
        const QMimeData* contents = ClipboardContents();
        return contents != nullptr && contents->hasImage();
    }

    // The receiver learns the size through Begin and can refuse it; after that the rows come from
    // the top down, each with as many DWORDs as the image is wide. In the premultiplied form,
    // white at alpha 128 arrives as 0x80808080.
    bool ReadPicture(ClipboardPictureReceiver& receiver) override {
        if (!HasPicture()) return false;
        const QImage image = QGuiApplication::clipboard()->image();
        if (image.isNull() || !receiver.Begin(image.width(), image.height())) return false;
        // Premultiplied colour is the colour composited over black.
        const QImage pixels = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (pixels.isNull()) return false;
        for (int y = 0; y < pixels.height(); ++y) receiver.Row(y, reinterpret_cast<const DWORD*>(pixels.constScanLine(y)));
        return true;
    }

    std::vector<std::string> Files() override { return qt_window::LocalFilePaths(ClipboardContents()); }
};

}  // namespace

// One backend serves the whole program; it is made at the first call, and the reference stays
// valid until exit.
ClipboardBackend& WindowSystemClipboardBackend() {
    static QtClipboardBackend backend;
    return backend;
}
