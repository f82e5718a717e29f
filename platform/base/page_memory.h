#pragma once
// Memory for picture-sized blocks, straight from the system's pages. On this kind of machine the first
// write to a fresh 4 KiB page costs about as much as clearing 30 of them, so large blocks are laid on
// 2 MiB boundaries with large pages asked for: a 3 MB surface then costs two page faults, not 750.
#include <cstddef>
#include <cstdint>

#include "os/memory.h"

namespace platform {

// Blocks from this size on are mapped on their own; smaller ones come from the heap, which reuses them.
constexpr std::size_t kPageMemoryThreshold = std::size_t{512} << 10;
constexpr std::size_t kLargePage = std::size_t{2} << 20;

// The length a mapping of `size` bytes takes: whole large pages.
constexpr std::size_t PageMemoryLength(std::size_t size) { return (size + kLargePage - 1) / kLargePage * kLargePage; }

// `size` bytes of zeros on a large-page boundary, or null when the system has no room; free them with
// UnmapPageMemory and the same size.
inline void* MapPageMemory(std::size_t size) {
    if (size == 0 || size > SIZE_MAX - 2 * kLargePage) return nullptr;
    return os::MapAlignedMemory(PageMemoryLength(size), kLargePage);
}

inline void UnmapPageMemory(void* data, std::size_t size) { os::ReleaseMemory(data, PageMemoryLength(size)); }

}  // namespace platform
