#pragma once
// The two passes of a scaled drawing, shared by drawings of a whole picture and by drawings whose source
// rows arrive a band at a time: each axis maps destination pixels to weighted source pixels on its own;
// a source row is filtered across to the destination's columns, then destination rows sum filtered rows.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pixels {

constexpr int kWeightBits = 14;
constexpr std::int64_t kWeightOne = std::int64_t{1} << kWeightBits;
constexpr int kRowFractionBits = 8;  // extra precision kept between the horizontal and vertical pass
constexpr int kHorizontalShift = kWeightBits - kRowFractionBits;
constexpr int kVerticalShift = kWeightBits + kRowFractionBits;

enum class AxisFilter { Copy, Nearest, Area, Linear };

// Which source pixels (counted from the source rectangle's start) each visible destination pixel
// takes, with weights summing to kWeightOne.
struct AxisMap {
    std::vector<int> first;
    std::vector<int> taps;
    std::vector<std::size_t> weightStart;
    std::vector<std::uint16_t> weights;
    bool singleTaps = true;
    int lowestSource = 0;
    int highestSource = 0;
};

// A copy at 1:1; when smoothing, area averaging when shrinking and linear interpolation when enlarging;
// otherwise the nearest source pixel.
AxisFilter ChooseFilter(std::int64_t source, std::int64_t dest, bool smoothing);

// Destination pixels visibleBegin .. visibleEnd - 1 of an extent of `dest` pixels over `source` pixels.
AxisMap MapAxis(AxisFilter filter, std::int64_t source, std::int64_t dest, std::int64_t visibleBegin,
                std::int64_t visibleEnd);

// One source row (0x00RRGGBB pixels from the columns' lowest source on) filtered to the columns: three
// channels a column, each with kRowFractionBits of fraction.
void FilterRow(const AxisMap& columns, const std::uint32_t* pixels, std::uint16_t* out);
// The same for columns [begin, end) alone, from source pixels decoded from source `decodedFrom` on; `out`
// is the whole row's, of which only those columns' values are written.
void FilterColumns(const AxisMap& columns, std::size_t begin, std::size_t end, const std::uint32_t* decoded, int decodedFrom,
                   std::uint16_t* out);

// A destination row from its sums of weighted filtered rows (three a pixel), rounded and clamped.
void FinishRow(const std::uint32_t* sums, std::size_t width, std::uint32_t* target);

}  // namespace pixels
