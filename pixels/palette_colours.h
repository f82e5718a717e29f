#pragma once
// A palette as the pixel operations take it: its entries and, for any colour, the nearest entry by the
// smallest squared distance with ties to the lowest index. The nearest-colour cache behind the lookups
// is made on first use and then shared: one PaletteColours may be used from any number of threads at
// once, as a batch's files all use the program palette's.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "pixels/colour.h"

namespace pixels {

class NearestColourCache;

class PaletteColours {
public:
    static constexpr std::size_t kMostEntries = 0xFFFF;  // a palette's count is a 16-bit word

    // Keeps at most kMostEntries entries.
    explicit PaletteColours(std::vector<Rgb> entries);
    ~PaletteColours();
    PaletteColours(const PaletteColours&) = delete;
    PaletteColours& operator=(const PaletteColours&) = delete;

    const std::vector<Rgb>& Entries() const { return m_entries; }
    std::size_t Size() const { return m_entries.size(); }

    // The nearest entry; nothing for a palette without entries. An exact colour is its own lowest entry.
    std::optional<std::uint32_t> Nearest(Rgb colour) const;
    // The same by the plain search over every entry, the reference the fast lookup is tested against.
    std::optional<std::uint32_t> NearestPlain(Rgb colour) const;
    // The nearest entry of each of `count` 0x00RRGGBB pixels, as bytes: only for palettes of 1 to 256
    // entries (otherwise nothing is written and the result is false). `indices` must not overlap `pixels`.
    bool NearestIndices(const std::uint32_t* pixels, std::size_t count, std::uint8_t* indices) const;

private:
    // The cache, made by the first caller; null while there is no memory for it (a later call tries
    // again), and the plain search answers meanwhile.
    NearestColourCache* Cache() const;

    std::vector<Rgb> m_entries;
    mutable std::mutex m_making;
    mutable std::unique_ptr<NearestColourCache> m_cache;  // written once, under m_making
    mutable std::atomic<NearestColourCache*> m_ready{nullptr};
};

}  // namespace pixels
