#pragma once
// Ownership of what the device hands out: every object and memory context made by a Create call lives
// in one table until it is deleted, so a handle can be checked before it is used or freed. The table is
// shared by every thread of the program.
#include <memory>
#include <mutex>

#include "platform/gdi/gdi.h"

namespace gdi_detail {

GdiObject* AdoptObject(std::unique_ptr<GdiObject> object);

template <class T>
T* Adopt(std::unique_ptr<T> object) {
    return static_cast<T*>(AdoptObject(std::move(object)));
}

HDC AdoptContext(std::unique_ptr<DeviceContext> context);
// Frees a memory context made by CreateCompatibleDC; false for any other context.
bool ReleaseContext(HDC context);
// Held while the table changes and while a context's selection does: another thread's DeleteObject or
// SelectObject reads what every context has selected.
std::mutex& TableLock();

HBITMAP StockBitmap();
HBRUSH StockWhiteBrush();

// A device bitmap of the given size filled with 0, or null when the size is not positive or too big.
std::unique_ptr<BitmapObject> MakeSurface(long long width, long long height);

}  // namespace gdi_detail
