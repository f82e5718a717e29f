#pragma once
// Memory for picture-sized blocks, straight from the system's pages. On this kind of machine the first
// write to a fresh 4 KiB page costs about as much as clearing 30 of them, so large blocks are laid on
// 2 MiB boundaries with large pages asked for: a 3 MB surface then costs two page faults, not 750.
//
// A batch's threads each make and free blocks of the same few lengths for every file; mapping and
// unmapping them each time would have every thread wait on the process's one table of mappings and pay
// for fresh pages again. While a PageMemoryReuse lives on a thread, the blocks it frees are kept (up to
// kMostKeptBytes) for its next ones of the same length; a block of another length is mapped only once as
// much is given back of the kept ones, so the thread never holds more than it held at once before.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "os/memory.h"

namespace platform {

// Blocks from this size on are mapped on their own; smaller ones come from the heap, which reuses them.
constexpr std::size_t kPageMemoryThreshold = std::size_t{512} << 10;
constexpr std::size_t kLargePage = std::size_t{2} << 20;
// The most that a thread keeps of the blocks it freed: a larger picture's blocks go back at once.
constexpr std::size_t kMostKeptBytes = std::size_t{64} << 20;

// The length a mapping of `size` bytes takes: whole large pages.
constexpr std::size_t PageMemoryLength(std::size_t size) { return (size + kLargePage - 1) / kLargePage * kLargePage; }

namespace detail {
// A thread's kept blocks: plain data, so that nothing of it is destroyed before a late free.
struct KeptPageMemory {
    static constexpr std::size_t kMostBlocks = 8;
    struct Block {
        void* data;
        std::size_t length;
    };
    Block blocks[kMostBlocks]{};
    std::size_t count = 0;
    std::size_t bytes = 0;
    unsigned reuseScopes = 0;  // blocks are kept while this is not 0

    void* Take(std::size_t length) {
        for (std::size_t k = 0; k < count; ++k)
            if (blocks[k].length == length) {
                void* data = blocks[k].data;
                bytes -= length;
                blocks[k] = blocks[--count];
                return data;
            }
        return nullptr;
    }
    bool Keep(void* data, std::size_t length) {
        if (reuseScopes == 0 || count == kMostBlocks || length > kMostKeptBytes - bytes) return false;
        blocks[count++] = {data, length};
        bytes += length;
        return true;
    }
    // Kept blocks back to the system until at least `wanted` bytes are (or none is left).
    void Release(std::size_t wanted) {
        for (std::size_t released = 0; count > 0 && released < wanted;) {
            const Block block = blocks[--count];
            os::ReleaseMemory(block.data, block.length);
            bytes -= block.length;
            released += block.length;
        }
    }
};
inline thread_local KeptPageMemory t_keptPageMemory;
}  // namespace detail

// `size` bytes on a large-page boundary, zeros unless `zeroed` is false (then whatever a kept block held),
// or null when the system has no room; free them with UnmapPageMemory and the same size.
inline void* MapPageMemory(std::size_t size, bool zeroed = true) {
    if (size == 0 || size > SIZE_MAX - 2 * kLargePage) return nullptr;
    const std::size_t length = PageMemoryLength(size);
    detail::KeptPageMemory& kept = detail::t_keptPageMemory;
    if (void* reused = kept.Take(length)) {
        if (zeroed) std::memset(reused, 0, size);
        return reused;
    }
    kept.Release(length);  // none fits: the new block takes the place of some, so the thread holds no more
    return os::MapAlignedMemory(length, kLargePage);
}

inline void UnmapPageMemory(void* data, std::size_t size) {
    if (!detail::t_keptPageMemory.Keep(data, PageMemoryLength(size))) os::ReleaseMemory(data, PageMemoryLength(size));
}

// What the calling thread keeps now of the blocks it freed.
inline std::size_t KeptPageMemoryBytes() { return detail::t_keptPageMemory.bytes; }

// While one lives, the large blocks the calling thread frees are kept for its next ones; at the end of
// the last one on the thread, what is kept goes back to the system.
class PageMemoryReuse {
public:
    PageMemoryReuse() { ++detail::t_keptPageMemory.reuseScopes; }
    ~PageMemoryReuse() {
        if (--detail::t_keptPageMemory.reuseScopes == 0) detail::t_keptPageMemory.Release(SIZE_MAX);
    }
    PageMemoryReuse(const PageMemoryReuse&) = delete;
    PageMemoryReuse& operator=(const PageMemoryReuse&) = delete;
};

}  // namespace platform
