// Logical palettes: creation, entries, nearest-colour lookup, selection and the stock palette.
#include <algorithm>
#include <new>
#include <optional>

#include "pixels/standard_colours.h"
#include "platform/gdi/nearest_colour_cache.h"
#include "platform/gdi/object_table.h"

namespace {
// Keeps a logical palette in two parallel forms: the entries a caller reads back and the colours
// that nearest-colour searches run on. Entries are cut to the pixel core's limit before the
// colours are made from them, so an index found by a search is also an index into the entries. New
// palettes pass through gdi_detail::Adopt, which gives the handle; the lookup and selection calls
// then work on the object behind that handle.
constexpr WORD kLogPaletteVersion = 0x300;

std::vector<PALETTEENTRY> Truncated(std::vector<PALETTEENTRY> entries) {
    if (entries.size() > pixels::PaletteColours::kMostEntries) entries.resize(pixels::PaletteColours::kMostEntries);
    return entries;
}

std::vector<PALETTEENTRY> EntriesOfColours(const std::vector<pixels::Rgb>& colours) {
    std::vector<PALETTEENTRY> entries(colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i) entries[i] = PALETTEENTRY{colours[i].red, colours[i].green, colours[i].blue, 0};
    return entries;
}

pixels::Rgb ColourOf(COLORREF colour) { return pixels::Rgb{GetRValue(colour), GetGValue(colour), GetBValue(colour)}; }
}  // namespace

std::vector<pixels::Rgb> ColoursOfEntries(const std::vector<PALETTEENTRY>& entries) {
    std::vector<pixels::Rgb> colours(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) colours[i] = pixels::Rgb{entries[i].peRed, entries[i].peGreen, entries[i].peBlue};
    return colours;
}

// m_colours is built from the already truncated m_entries, not from the argument, which has been
// moved from. This needs m_entries to be declared before m_colours, since members are initialised
// in declaration order.
PaletteObject::PaletteObject(std::vector<PALETTEENTRY> entries)
    : GdiObject(Kind::Palette), m_entries(Truncated(std::move(entries))), m_colours(ColoursOfEntries(m_entries)) {}

PaletteObject::~PaletteObject() = default;

// The search gives an empty optional when it has no index to offer, which becomes CLR_INVALID.
UINT PaletteObject::NearestIndexPlain(COLORREF colour) const {
    return m_colours.NearestPlain(ColourOf(colour)).value_or(CLR_INVALID);
}

UINT PaletteObject::NearestIndex(COLORREF colour) const { return m_colours.Nearest(ColourOf(colour)).value_or(CLR_INVALID); }

bool PaletteObject::NearestIndicesOfPixels(const DWORD* pixels, std::size_t count, BYTE* indices) const {
    return m_colours.NearestIndices(pixels, count, indices);
}

HPALETTE CreatePalette(const LOGPALETTE* plpal) {
    if (plpal == nullptr || plpal->palVersion != kLogPaletteVersion || plpal->palNumEntries == 0) return nullptr;
    // The entries run on past the declared one-element array, as the caller laid them out.
    const PALETTEENTRY* first = plpal->palPalEntry;
    // The entries are copied, so the palette does not depend on the caller's LOGPALETTE
    // afterwards. That structure must really hold palNumEntries entries, as the count is all that
    // bounds this read.
    std::vector<PALETTEENTRY> entries(first, first + plpal->palNumEntries);
    return gdi_detail::Adopt(std::make_unique<PaletteObject>(std::move(entries)));
}

HPALETTE GetStockDefaultPalette() {
    // Made on the first call and shared by later ones; a static local is initialised once even
    // when threads arrive together.
    static HPALETTE palette = [] {
        auto stock = std::make_unique<PaletteObject>(EntriesOfColours(pixels::StaticColours()));
        // Marked before Adopt takes the object, because `stock` is null after the move.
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
    // Without a buffer the answer is the total number of entries, whatever iStart and cEntries
    // are.
    if (pPalEntries == nullptr) return static_cast<UINT>(entries.size());
    // Must come before the subtraction below, which would wrap round for a start past the end.
    if (iStart >= entries.size()) return 0;
    // With 20 entries, iStart 16 and cEntries 10, only the 4 entries left are copied and 4 is
    // returned.
    const UINT copied = std::min<UINT>(cEntries, static_cast<UINT>(entries.size() - iStart));
    std::copy_n(entries.begin() + iStart, copied, pPalEntries);
    return copied;
}

HPALETTE SelectPalette(HDC hdc, HPALETTE hpal, BOOL /*bForceBackground: one true-colour display*/) {
    if (hdc == nullptr || hpal == nullptr) return nullptr;
    // Held over both the read and the write, so another holder of the table lock cannot change the
    // selection between them.
    std::lock_guard<std::mutex> held(gdi_detail::TableLock());
    HPALETTE previous = hdc->palette;
    hdc->palette = hpal;
    return previous;
}

// The display is true colour: no system palette to map into, so no entry ever changes.
UINT RealizePalette(HDC /*hdc*/) { return 0; }
