// The object table, the stock objects, and the calls that work on any object.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/gdi/dib_source.h"
#include "platform/gdi/object_table.h"

namespace gdi_detail {
namespace {
// Shared by every thread; an object or context itself is used by one thread at a time.
struct ObjectTable {
    std::mutex lock;  // also over what the contexts have selected, which any thread's deletion reads
    // The key is the address that serves as the handle, and the unique_ptr is the owner: erasing
    // an entry destroys the object and ends the handle's life.
    std::unordered_map<const GdiObject*, std::unique_ptr<GdiObject>> objects;
    std::unordered_map<HDC, std::unique_ptr<DeviceContext>> contexts;
};

// Never destroyed: framework objects that are themselves static may release handles at exit.
ObjectTable& Table() {
    static ObjectTable* table = new ObjectTable;
    return *table;
}

template <class T>
T* MakeStock(std::unique_ptr<T> object) {
    object->stock = true;
    return Adopt(std::move(object));
}

// Whether a context of the table other than `except` has the object selected; the table's lock held.
bool SelectedElsewhere(const ObjectTable& table, const GdiObject* object, HDC except) {
    for (const auto& [handle, context] : table.contexts) {
        if (handle == except) continue;
        if (context->bitmap == object || context->palette == object || context->brush == object) return true;
    }
    return false;
}
}  // namespace

std::mutex& TableLock() { return Table().lock; }

GdiObject* AdoptObject(std::unique_ptr<GdiObject> object) {
    GdiObject* raw = object.get();
    std::lock_guard<std::mutex> held(TableLock());
    Table().objects.emplace(raw, std::move(object));
    return raw;
}

HDC AdoptContext(std::unique_ptr<DeviceContext> context) {
    HDC raw = context.get();
    std::lock_guard<std::mutex> held(TableLock());
    Table().contexts.emplace(raw, std::move(context));
    return raw;
}

bool ReleaseContext(HDC context) {
    std::lock_guard<std::mutex> held(TableLock());
    return Table().contexts.erase(context) == 1;
}

// Made on first use and then shared by all new contexts, which is why SelectObject exempts it from
// the rule of one context per bitmap.
HBITMAP StockBitmap() {
    static HBITMAP bitmap = MakeStock(MakeSurface(1, 1));
    return bitmap;
}

HBRUSH StockWhiteBrush() {
    static HBRUSH brush = MakeStock(std::make_unique<BrushObject>(RGB(255, 255, 255)));
    return brush;
}

// Returns null for a zero or negative extent, for more than kMaxPicturePixels pixels, and when the
// surface memory cannot be had; callers need to handle that result.
std::unique_ptr<BitmapObject> MakeSurface(long long width, long long height) {
    if (width <= 0 || height <= 0) return nullptr;
    if (static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) > kMaxPicturePixels)
        return nullptr;
    auto bitmap = std::make_unique<BitmapObject>();
    bitmap->width = static_cast<LONG>(width);
    bitmap->height = static_cast<LONG>(height);
    bitmap->pixels = SurfacePixels(static_cast<std::size_t>(width * height));
    // SurfacePixels reports failed allocation by an empty size rather than by throwing, and the
    // size comparison in IsDrawingSurface catches it.
    if (!bitmap->IsDrawingSurface()) return nullptr;  // no memory for the surface: no bitmap
    return bitmap;
}

}  // namespace gdi_detail

using namespace gdi_detail;

namespace {
int DescribeBitmap(const BitmapObject& bitmap, int c, LPVOID pv) {
    BITMAP description{};
    description.bmType = 0;
    description.bmWidth = bitmap.width;
    description.bmHeight = bitmap.height;
    description.bmPlanes = 1;
    if (bitmap.isDibSection) {
        const BITMAPINFOHEADER& header = bitmap.sectionHeader;
        description.bmBitsPixel = header.biBitCount;
        description.bmWidthBytes = static_cast<LONG>(DibStride(header.biWidth, header.biBitCount));
        description.bmBits = bitmap.sectionBits.get();
    } else {
        description.bmBitsPixel = 32;
        description.bmWidthBytes = static_cast<LONG>(DibStride(bitmap.width, 32));
        description.bmBits = nullptr;  // a device bitmap's bits are not handed out
    }
    // A buffer that reaches past the section's info header gets as much of the DIBSECTION as fits, so
    // a caller sized for another layout of the structure still gets dsBmih.
    constexpr std::size_t kThroughInfoHeader = offsetof(DIBSECTION, dsBmih) + sizeof(BITMAPINFOHEADER);
    // A null buffer asks for the size, so a section answers with the full DIBSECTION whatever `c`
    // says. A buffer too short to reach the end of dsBmih falls through to the plain BITMAP below.
    // Comparing as int also keeps a negative `c` out.
    if (bitmap.isDibSection && (pv == nullptr || c >= static_cast<int>(kThroughInfoHeader))) {
        if (pv == nullptr) return sizeof(DIBSECTION);
        DIBSECTION section{};
        section.dsBm = description;
        section.dsBmih = bitmap.sectionHeader;
        // `c` is known to be positive here, so the cast cannot wrap; a larger buffer is filled
        // only up to the structure's size.
        const std::size_t written = std::min(static_cast<std::size_t>(c), sizeof section);
        std::memcpy(pv, &section, written);
        return static_cast<int>(written);
    }
    if (pv == nullptr) return sizeof(BITMAP);
    if (c < static_cast<int>(sizeof(BITMAP))) return 0;
    std::memcpy(pv, &description, sizeof description);
    return sizeof(BITMAP);
}
}  // namespace

int GetObjectA(HGDIOBJ h, int c, LPVOID pv) {
    if (h == nullptr) return 0;
    switch (h->kind()) {
    case GdiObject::Kind::Palette: {
        if (pv == nullptr) return sizeof(WORD);
        if (c < static_cast<int>(sizeof(WORD))) return 0;
        // The cast loses nothing because a PaletteObject holds at most 65535 entries.
        const WORD count = static_cast<WORD>(static_cast<const PaletteObject*>(h)->entries().size());
        std::memcpy(pv, &count, sizeof count);
        return sizeof(WORD);
    }
    case GdiObject::Kind::Bitmap:
        return DescribeBitmap(*static_cast<const BitmapObject*>(h), c, pv);
    case GdiObject::Kind::Brush:
        return 0;
    }
    return 0;
}

BOOL DeleteObject(HGDIOBJ h) {
    if (h == nullptr || h->stock) return FALSE;
    std::unique_ptr<GdiObject> deleted;  // freed once the table is let go: a picture's pixels may be many
    {
        std::lock_guard<std::mutex> held(TableLock());
        auto& objects = Table().objects;
        auto it = objects.find(h);
        if (it == objects.end() || SelectedElsewhere(Table(), h, nullptr)) return FALSE;
        deleted = std::move(it->second);
        objects.erase(it);
    }
    return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
    if (hdc == nullptr || h == nullptr) return nullptr;
    const HBITMAP stock = StockBitmap();  // made, the first time, before the lock is taken: it takes it too
    std::lock_guard<std::mutex> held(TableLock());
    switch (h->kind()) {
    case GdiObject::Kind::Bitmap: {
        auto* bitmap = static_cast<HBITMAP>(h);
        if (bitmap != stock && SelectedElsewhere(Table(), bitmap, hdc)) return nullptr;
        HBITMAP previous = hdc->bitmap;
        hdc->bitmap = bitmap;
        return previous;
    }
    case GdiObject::Kind::Brush: {
        HBRUSH previous = hdc->brush;
        hdc->brush = static_cast<HBRUSH>(h);
        return previous;
    }
    case GdiObject::Kind::Palette:
        return nullptr;
    }
    return nullptr;
}

// The top byte is dropped, so the stored colour has only its red, green and blue bytes.
HBRUSH CreateSolidBrush(COLORREF colour) { return Adopt(std::make_unique<BrushObject>(colour & 0x00FFFFFF)); }
