#pragma once
// Work split into parts that run at the same time, for the few loops over a whole large picture whose
// parts write disjoint memory. The threads live only inside the call.
#include <algorithm>
#include <cstddef>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

// How many parts to split `work` units into at `unitsPerPart` units each: one a core at most, and at
// least one.
inline std::size_t PartsFor(std::size_t work, std::size_t unitsPerPart, std::size_t largest = 8) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(work / std::max<std::size_t>(unitsPerPart, 1), 1, std::min(cores, largest));
}

// Calls run(k) once for every k in [0, parts), the last part on the calling thread, and returns when all
// have returned. A part whose thread cannot be had runs on the calling thread instead, so the work is
// always done. `run` must not throw.
template <class Run>
void RunInParts(std::size_t parts, const Run& run) {
    if (parts == 0) return;
    std::vector<std::thread> threads;
    try {
        threads.reserve(parts - 1);
    } catch (const std::bad_alloc&) {
        for (std::size_t k = 0; k < parts; ++k) run(k);
        return;
    }
    for (std::size_t k = 0; k + 1 < parts; ++k) {
        try {
            threads.emplace_back([&run, k] { run(k); });
        } catch (const std::system_error&) {
            run(k);
        }
    }
    run(parts - 1);
    for (std::thread& thread : threads) thread.join();
}

}  // namespace platform
