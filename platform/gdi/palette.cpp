// Logical palettes: creation, entries, nearest-colour lookup, selection and the stock palette.
#include <algorithm>
#include <new>
#include <optional>

#include "platform/gdi/default_colours.h"
#include "platform/gdi/nearest_colour_cache.h"
#include "platform/gdi/object_table.h"

namespace {
constexpr WORD kLogPaletteVersion = 0x300;
constexpr std::size_t kMaxPaletteEntries = 0xFFFF;  // a palette's count is a WORD

}  // namespace

std::vector<pixels::Rgb> ColoursOfEntries(const std::vector<PALETTEENTRY>& entries) {
    std::vector<pixels::Rgb> colours(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) colours[i] = pixels::Rgb{entries[i].peRed, entries[i].peGreen, entries[i].peBlue};
    return colours;
}

PaletteObject::PaletteObject(std::vector<PALETTEENTRY> entries) : GdiObject(Kind::Palette), m_entries(std::move(entries)) {
    if (m_entries.size() > kMaxPaletteEntries) m_entries.resize(kMaxPaletteEntries);
    m_colours = ColoursOfEntries(m_entries);
}

PaletteObject::~PaletteObject() = default;

pixels::NearestColourCache& PaletteObject::Cache() const {
    if (!m_cache) m_cache = std::make_unique<pixels::NearestColourCache>(m_colours);
    return *m_cache;
}

UINT PaletteObject::NearestIndexPlain(COLORREF colour) const {
    const std::optional<std::uint32_t> nearest =
        pixels::NearestEntryPlain(m_colours, pixels::Rgb{GetRValue(colour), GetGValue(colour), GetBValue(colour)});
    return nearest ? *nearest : CLR_INVALID;
}

// Without memory for the cache, or for a cell of it, the plain search gives the same answers: the cache is
// dropped (a later call tries again) and the search goes on without it, so no lookup ever fails.
UINT PaletteObject::NearestIndex(COLORREF colour) const {
    if (m_entries.empty()) return CLR_INVALID;
    try {
        return Cache().Lookup(GetRValue(colour), GetGValue(colour), GetBValue(colour));
    } catch (const std::bad_alloc&) {
        m_cache.reset();
        return NearestIndexPlain(colour);
    }
}

bool PaletteObject::NearestIndicesOfPixels(const DWORD* pixels, std::size_t count, BYTE* indices) const {
    if (m_entries.empty() || m_entries.size() > 256) return false;
    try {
        Cache().LookupPixels(pixels, count, indices);
    } catch (const std::bad_alloc&) {
        m_cache.reset();
        for (std::size_t i = 0; i < count; ++i) {
            const DWORD pixel = pixels[i];  // 0x00RRGGBB
            indices[i] = static_cast<BYTE>(NearestIndexPlain(RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF)));
        }
    }
    return true;
}

HPALETTE CreatePalette(const LOGPALETTE* plpal) {
    if (plpal == nullptr || plpal->palVersion != kLogPaletteVersion || plpal->palNumEntries == 0) return nullptr;
    // The entries run on past the declared one-element array, as the caller laid them out.
    const PALETTEENTRY* first = plpal->palPalEntry;
    std::vector<PALETTEENTRY> entries(first, first + plpal->palNumEntries);
    return gdi_detail::Adopt(std::make_unique<PaletteObject>(std::move(entries)));
}

HPALETTE GetStockDefaultPalette() {
    static HPALETTE palette = [] {
        auto stock = std::make_unique<PaletteObject>(gdi_detail::StaticColours());
        stock->stock = true;
        return gdi_detail::Adopt(std::move(stock));
    }();
    return palette;
}

UINT GetNearestPaletteIndex(HPALETTE hpal, COLORREF colour) {
    return hpal == nullptr ? CLR_INVALID : hpal->NearestIndex(colour);
}

UINT GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, PALETTEENTRY* pPalEntries) {
    if (hpal == nullptr) return 0;
    const auto& entries = hpal->entries();
    if (pPalEntries == nullptr) return static_cast<UINT>(entries.size());
    if (iStart >= entries.size()) return 0;
    const UINT copied = std::min<UINT>(cEntries, static_cast<UINT>(entries.size() - iStart));
    std::copy_n(entries.begin() + iStart, copied, pPalEntries);
    return copied;
}

HPALETTE SelectPalette(HDC hdc, HPALETTE hpal, BOOL /*bForceBackground: one true-colour display*/) {
    if (hdc == nullptr || hpal == nullptr) return nullptr;
    std::lock_guard<std::mutex> held(gdi_detail::TableLock());
    HPALETTE previous = hdc->palette;
    hdc->palette = hpal;
    return previous;
}

// The display is true colour: no system palette to map into, so no entry ever changes.
UINT RealizePalette(HDC /*hdc*/) { return 0; }
