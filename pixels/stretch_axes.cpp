/*
 * Works out which source pixels each visible destination pixel takes along one axis, and with what
 * weights, and applies such maps to pixels. MapAxis calculates in integers and hands each position
 * to the builder: first its starting source pixel, then its weights in source order. FilterColumns
 * uses a map across a row, giving 16-bit values that still hold a fraction; the caller sums such
 * rows by their row weights, and FinishRow rounds the sums into pixels.
 */
#include "pixels/stretch_axes.h"

#include <algorithm>
#include <cstdint>

namespace pixels {
namespace {

// Collects a map position by position. The weights of all positions lie in one array, and each
// position records where its own begin and how many it has. Begin must come before the first Tap
// of a position.
class AxisBuilder {
public:
    explicit AxisBuilder(std::size_t positions) {
        m_map.first.reserve(positions);
        m_map.taps.reserve(positions);
        m_map.weightStart.reserve(positions);
        // Higher than any source position, so the first Begin replaces it; a map of no positions
        // keeps it.
        m_map.lowestSource = INT32_MAX;
        m_map.highestSource = 0;
    }
    void Begin(std::int64_t source) {
        m_map.first.push_back(static_cast<int>(source));
        m_map.taps.push_back(0);
        m_map.weightStart.push_back(m_map.weights.size());
        m_map.lowestSource = std::min(m_map.lowestSource, static_cast<int>(source));
    }
    void Tap(std::int64_t weight) {
        // The source pixel is implied by the count so far, so the taps of a position must be
        // consecutive source pixels.
        const int source = m_map.first.back() + m_map.taps.back();
        m_map.weights.push_back(static_cast<std::uint16_t>(weight));
        m_map.highestSource = std::max(m_map.highestSource, source);
        if (++m_map.taps.back() > 1) m_map.singleTaps = false;
    }
    // Moves the map out, so the builder is not to be used afterwards.
    AxisMap Finish() { return std::move(m_map); }

private:
    AxisMap m_map;
};

}  // namespace

AxisFilter ChooseFilter(std::int64_t source, std::int64_t dest, bool smoothing) {
    // Tested first, so that a 1:1 axis is copied even when smoothing.
    if (source == dest) return AxisFilter::Copy;
    if (!smoothing) return AxisFilter::Nearest;
    return dest < source ? AxisFilter::Area : AxisFilter::Linear;
}

// Positions in the map count from visibleBegin, but the sources are calculated from the full
// destination position, so clipping does not shift the picture. `dest` must not be zero.
AxisMap MapAxis(AxisFilter filter, std::int64_t source, std::int64_t dest, std::int64_t visibleBegin,
                std::int64_t visibleEnd) {
    AxisBuilder builder(static_cast<std::size_t>(visibleEnd - visibleBegin));
    for (std::int64_t i = visibleBegin; i < visibleEnd; ++i) {
        switch (filter) {
        case AxisFilter::Copy:
            builder.Begin(i);
            builder.Tap(kWeightOne);
            break;
        case AxisFilter::Nearest:
            // The source pixel under the destination pixel's centre, doubled to keep the half in
            // integers: 10 pixels drawn onto 4 pick 1, 3, 6 and 8.
            builder.Begin((2 * i + 1) * source / (2 * dest));
            builder.Tap(kWeightOne);
            break;
        case AxisFilter::Area: {
            // In units of 1/dest source pixels, destination pixel i covers [i * source, (i + 1) * source).
            const std::int64_t low = i * source, high = (i + 1) * source;
            // The end is exclusive, hence high - 1: with 4 pixels onto 2, pixel 0 covers [0, 4)
            // and takes sources 0 and 1, not a third one of no weight.
            const std::int64_t firstSource = low / dest, lastSource = (high - 1) / dest;
            builder.Begin(firstSource);
            std::int64_t covered = 0, assigned = 0;
            for (std::int64_t s = firstSource; s <= lastSource; ++s) {
                // The overlap of source pixel s with the covered range: with 5 pixels onto 2,
                // destination pixel 0 covers 5 units and takes 2, 2 and 1 of them.
                covered += std::min((s + 1) * dest, high) - std::max(s * dest, low);
                // Weights from rounded running totals, so that they sum to exactly kWeightOne.
                const std::int64_t total = (covered * kWeightOne + source / 2) / source;
                builder.Tap(total - assigned);
                assigned = total;
            }
            break;
        }
        case AxisFilter::Linear: {
            // The centre of destination pixel i sits at ((2i + 1) * source - dest) / (2 * dest) in source
            // pixels; outside the first and last source centre the edge pixel is repeated.
            const std::int64_t numerator = (2 * i + 1) * source - dest, denominator = 2 * dest;
            std::int64_t left = 0, fraction = 0;
            // Up to the first source centre both stay 0. With 2 pixels onto 4 the numerators are
            // -2, 2, 6 and 10 over 8: the first pixel is source 0 alone, the next two mix in a
            // quarter and three quarters of source 1, and the last is source 1 alone.
            if (numerator > 0) {
                left = numerator / denominator;
                fraction = ((numerator % denominator) * kWeightOne + denominator / 2) / denominator;
            }
            // Keeps left + 1, the second tap, from passing the end of the source.
            if (left >= source - 1) {
                left = source - 1;
                fraction = 0;
            }
            builder.Begin(left);
            builder.Tap(kWeightOne - fraction);
            // Leaving out a zero weight lets a position on a source centre count as a single tap.
            if (fraction > 0) builder.Tap(fraction);
            break;
        }
        }
    }
    return builder.Finish();
}

void FilterRow(const AxisMap& columns, const std::uint32_t* decoded, std::uint16_t* out) {
    FilterColumns(columns, 0, columns.first.size(), decoded, columns.lowestSource, out);
}

// decoded[0] is source pixel decodedFrom, which must not lie after the first source of any column
// in the range. The output is indexed by the column itself, not from `begin`, so separate ranges
// can fill one row.
void FilterColumns(const AxisMap& columns, std::size_t begin, std::size_t end, const std::uint32_t* decoded, int decodedFrom,
                   std::uint16_t* out) {
    for (std::size_t i = begin; i < end; ++i) {
        const std::uint32_t* pixels = decoded + (columns.first[i] - decodedFrom);
        const std::uint16_t* weights = columns.weights.data() + columns.weightStart[i];
        std::uint32_t red = 0, green = 0, blue = 0;
        for (int t = 0; t < columns.taps[i]; ++t) {
            red += weights[t] * ((pixels[t] >> 16) & 0xFF);
            green += weights[t] * ((pixels[t] >> 8) & 0xFF);
            blue += weights[t] * (pixels[t] & 0xFF);
        }
        // Half of the last kept unit, added so that the shift rounds to nearest instead of down.
        constexpr std::uint32_t half = 1u << (kHorizontalShift - 1);
        out[3 * i] = static_cast<std::uint16_t>((red + half) >> kHorizontalShift);
        out[3 * i + 1] = static_cast<std::uint16_t>((green + half) >> kHorizontalShift);
        out[3 * i + 2] = static_cast<std::uint16_t>((blue + half) >> kHorizontalShift);
    }
}

void FinishRow(const std::uint32_t* sums, std::size_t width, std::uint32_t* target) {
    constexpr std::uint32_t half = 1u << (kVerticalShift - 1);
    for (std::size_t i = 0; i < width; ++i) {
        // Both passes round, so a sum may end slightly high; the cap keeps it from running into
        // the next channel.
        const std::uint32_t red = std::min<std::uint32_t>((sums[3 * i] + half) >> kVerticalShift, 255);
        const std::uint32_t green = std::min<std::uint32_t>((sums[3 * i + 1] + half) >> kVerticalShift, 255);
        const std::uint32_t blue = std::min<std::uint32_t>((sums[3 * i + 2] + half) >> kVerticalShift, 255);
        target[i] = (red << 16) | (green << 8) | blue;
    }
}

}  // namespace pixels
