#pragma once
// Where a span of `extent` pixels starts when it is asked to start at `wanted` and held inside the run
// [start, start + length): the far edge is held first, then the near one, so that a span longer than the
// run starts where the run does. A crop frame over a picture, and a cut out of one, are held this way.
#include <algorithm>
#include <cstdint>

namespace pixels {

constexpr std::int64_t HeldInside(std::int64_t wanted, std::int64_t extent, std::int64_t start, std::int64_t length) {
    return std::max(std::min(wanted, start + length - extent), start);
}

}  // namespace pixels
