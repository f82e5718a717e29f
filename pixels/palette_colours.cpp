/*
 * Answers nearest-colour queries through a cache built on demand, or through the plain search when
 * the cache cannot be allocated. Both routes give the same index, so only the speed differs. The
 * entries stay unchanged after construction and are read without the lock, which guards just the
 * making of the cache.
 */
#include "pixels/palette_colours.h"

#include <new>

#include "pixels/nearest_colour_cache.h"

namespace pixels {

PaletteColours::PaletteColours(std::vector<Rgb> entries) : m_entries(std::move(entries)) {
    if (m_entries.size() > kMostEntries) m_entries.resize(kMostEntries);
}

// Defined here because destroying the unique_ptr needs the complete cache type, which the header
// only declares.
PaletteColours::~PaletteColours() = default;

NearestColourCache* PaletteColours::Cache() const {
    // Pairs with the release store below: a thread that sees the pointer also sees the finished
    // cache.
    if (NearestColourCache* ready = m_ready.load(std::memory_order_acquire)) return ready;
    const std::lock_guard<std::mutex> making(m_making);
    // Another thread may have made it while this one waited for the lock.
    if (!m_cache) {
        try {
            m_cache = std::make_unique<NearestColourCache>(m_entries);
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        m_ready.store(m_cache.get(), std::memory_order_release);
    }
    return m_cache.get();
}

std::optional<std::uint32_t> PaletteColours::Nearest(Rgb colour) const {
    if (m_entries.empty()) return std::nullopt;
    NearestColourCache* cache = Cache();
    if (cache == nullptr) return NearestPlain(colour);
    return cache->Lookup(colour.red, colour.green, colour.blue);
}

std::optional<std::uint32_t> PaletteColours::NearestPlain(Rgb colour) const { return NearestEntryPlain(m_entries, colour); }

bool PaletteColours::NearestIndices(const std::uint32_t* pixels, std::size_t count, std::uint8_t* indices) const {
    if (m_entries.empty() || m_entries.size() > 256) return false;
    if (NearestColourCache* cache = Cache()) {
        cache->LookupPixels(pixels, count, indices);
        return true;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t pixel = pixels[i];  // 0x00RRGGBB
        const Rgb colour{static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                         static_cast<std::uint8_t>(pixel)};
        // The dereference relies on the empty check above, and the cast on indices being at most
        // 255.
        indices[i] = static_cast<std::uint8_t>(*NearestPlain(colour));
    }
    return true;
}

}  // namespace pixels
