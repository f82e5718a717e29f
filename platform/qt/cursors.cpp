// Icons and pointers on screen: the program's decoded icons and cursors as Qt pixmaps and pointers,
// the program's current pointer and the window-class pointer.
#include <QImage>
#include <QPixmap>

#include <map>

#include "platform/gdi/icon.h"
#include "platform/qt/qt_window.h"
#include "platform/qt/qt_window_operations.h"

namespace qt_window {

namespace {

// Null is a pointer the program may set, so a separate flag tells it from never having set one;
// until then CurrentCursor gives the standard arrow.
HCURSOR g_currentCursor = nullptr;
bool g_currentCursorSet = false;

struct StandardShape {
    int id;
    Qt::CursorShape shape;
};
// Read in both directions, by id in CursorOf and by shape in PointerIdOf. No id or shape appears
// twice, so a pointer made from an id leads back to the same id.
constexpr StandardShape kStandardShapes[] = {
    {IDC_ARROW, Qt::ArrowCursor},       {IDC_IBEAM, Qt::IBeamCursor},        {IDC_WAIT, Qt::WaitCursor},
    {IDC_CROSS, Qt::CrossCursor},       {IDC_SIZENWSE, Qt::SizeFDiagCursor}, {IDC_SIZENESW, Qt::SizeBDiagCursor},
    {IDC_SIZEWE, Qt::SizeHorCursor},    {IDC_SIZENS, Qt::SizeVerCursor},     {IDC_SIZEALL, Qt::SizeAllCursor},
    {IDC_NO, Qt::ForbiddenCursor},      {IDC_HAND, Qt::PointingHandCursor},
};

// Pixmaps made for pictures, by the picture; and which picture a pixmap was made from.
std::map<const IconObject*, QPixmap>& Pixmaps() {
    // The key is the picture's address, so an entry is good just as long as that picture exists;
    // ReleasePictures empties both maps.
    static std::map<const IconObject*, QPixmap> pixmaps;
    return pixmaps;
}

std::map<qint64, const IconObject*>& PicturesByPixmap() {
    static std::map<qint64, const IconObject*> pictures;
    return pictures;
}

}  // namespace

// A null handle, a standard cursor and a picture without area give a null pixmap, which CursorOf
// turns into the arrow. Others are converted pixel by pixel once and then come from the map.
QPixmap PixmapOf(HICON icon) {
    if (icon == nullptr || icon->standardCursorId != 0 || icon->width <= 0 || icon->height <= 0) return QPixmap();
    auto it = Pixmaps().find(icon);
    if (it != Pixmaps().end()) return it->second;
    QImage image(icon->width, icon->height, QImage::Format_ARGB32);
    for (int y = 0; y < icon->height; ++y)
        for (int x = 0; x < icon->width; ++x) image.setPixel(x, y, icon->Argb(x, y));
    QPixmap pixmap = QPixmap::fromImage(image);
    // Copies of a pixmap share its cache key, so the pixmap inside a QCursor can later be traced
    // back to its picture.
    PicturesByPixmap()[pixmap.cacheKey()] = icon;
    Pixmaps().emplace(icon, pixmap);
    return pixmap;
}

// The two maps go together: the second one also holds picture addresses, and PointerIdOf reads
// through them.
void ReleasePictures() {
    Pixmaps().clear();
    PicturesByPixmap().clear();
}

// Whatever cannot be shown, such as null, an id missing from the table or a picture without
// pixels, becomes the arrow, so callers get a usable pointer in each case.
QCursor CursorOf(HCURSOR cursor) {
    if (cursor == nullptr) return QCursor(Qt::ArrowCursor);
    if (cursor->standardCursorId != 0) {
        for (const StandardShape& standard : kStandardShapes)
            if (standard.id == cursor->standardCursorId) return QCursor(standard.shape);
        return QCursor(Qt::ArrowCursor);
    }
    const QPixmap pixmap = PixmapOf(cursor);
    if (pixmap.isNull()) return QCursor(Qt::ArrowCursor);
    return QCursor(pixmap, cursor->hotspotX, cursor->hotspotY);
}

// The way back from CursorOf: the resource id for a pointer made from a picture, the standard id
// for a table shape, and 0 for anything else.
int PointerIdOf(const QCursor& cursor) {
    const Qt::CursorShape shape = cursor.shape();
    if (shape == Qt::BitmapCursor) {
        const auto it = PicturesByPixmap().find(cursor.pixmap().cacheKey());
        return it == PicturesByPixmap().end() ? 0 : it->second->resourceId;
    }
    for (const StandardShape& standard : kStandardShapes)
        if (standard.shape == shape) return standard.id;
    return 0;
}

HCURSOR CurrentCursor() {
    if (!g_currentCursorSet) return LoadStandardCursor(IDC_ARROW);
    return g_currentCursor;
}

}  // namespace qt_window

using qt_window::DialogWindow;
using qt_window::DialogWindowOf;

// The old pointer is read before the new one is stored; the first call therefore gives the
// standard arrow. Dialogs with a class pointer of their own are passed over.
HCURSOR QtWindowOperations::SetCursor(HCURSOR hCursor) {
    HCURSOR previous = qt_window::CurrentCursor();
    qt_window::g_currentCursorSet = true;
    qt_window::g_currentCursor = hCursor;
    for (DialogWindow* dialog : qt_window::LiveDialogs())
        if (dialog->ClassCursor() == nullptr) dialog->ApplyPointer();
    return previous;
}

HCURSOR QtWindowOperations::Cursor() { return qt_window::CurrentCursor(); }

// The class pointer is the one value supported. A 0 can mean an unknown window, another index, or
// that no class pointer was set before.
ULONG_PTR QtWindowOperations::SetClassLongPtr(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    DialogWindow* dialog = DialogWindowOf(hWnd);
    if (dialog == nullptr || nIndex != GCLP_HCURSOR) return 0;
    const auto previous = reinterpret_cast<ULONG_PTR>(dialog->ClassCursor());
    dialog->SetClassCursor(reinterpret_cast<HCURSOR>(dwNewLong));
    return previous;
}

ULONG_PTR QtWindowOperations::GetClassLongPtr(HWND hWnd, int nIndex) {
    DialogWindow* dialog = DialogWindowOf(hWnd);
    if (dialog == nullptr || nIndex != GCLP_HCURSOR) return 0;
    return reinterpret_cast<ULONG_PTR>(dialog->ClassCursor());
}
