#pragma once
// Work split into parts that run at the same time, for the few loops over a whole large picture whose
// parts write disjoint memory. The threads live only inside the call, and are never more than the calling
// thread's share of the cores (os/core_share.h): a batch's workers split nothing further.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

#include "os/core_share.h"

namespace platform {

// The threads the calling thread's work may run on: one a core, within its share of them.
inline std::size_t CoresForParts() {
    // Counted once: the system reads a file for the count, and this is asked at every step of every picture.
    static const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    return std::min<std::size_t>(processors, os::CoresForThisThread());
}

// How many parts to split `work` units into at `unitsPerPart` units each: one a core of the calling
// thread's share at most, and at least one.
inline std::size_t PartsFor(std::size_t work, std::size_t unitsPerPart, std::size_t largest = 8) {
    return std::clamp<std::size_t>(work / std::max<std::size_t>(unitsPerPart, 1), 1, std::min(CoresForParts(), largest));
}

// Calls run(k) once for every k in [0, parts), and returns when all have returned; the calling thread
// takes parts too, and no more threads run them than its share of the cores. A thread that cannot be had
// leaves its parts to the others, so the work is always done. `run` must not throw.
template <class Run>
void RunInParts(std::size_t parts, const Run& run) {
    if (parts == 0) return;
    std::atomic<std::size_t> next{0};
    const auto runSome = [&] {
        for (std::size_t k = next++; k < parts; k = next++) run(k);
    };
    const std::size_t helpers = std::min(parts, CoresForParts()) - 1;
    std::vector<std::thread> threads;
    try {
        threads.reserve(helpers);
        for (std::size_t k = 0; k < helpers; ++k) threads.emplace_back(runSome);
    } catch (const std::exception&) {
        // no room or no thread for more helpers: their parts go to whoever asks
    }
    runSome();
    for (std::thread& thread : threads) thread.join();
}

}  // namespace platform
