#pragma once
// An owned block of memory that knows its size, so that every walk over an image's blocks can be bounded
// by what is really there. A block may also be a part of a larger allocation that it keeps alive: the
// pixel rows of a file read whole, used where they lie instead of being copied out.
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>

#include "platform/basic_types.h"

class HeapBlock {
public:
    HeapBlock() = default;
    HeapBlock(HeapBlock&& other) noexcept
        : m_allocation(std::move(other.m_allocation)),
          m_data(std::exchange(other.m_data, nullptr)),
          m_size(std::exchange(other.m_size, 0)) {}
    HeapBlock& operator=(HeapBlock&& other) noexcept {
        if (this != &other) {
            m_allocation = std::move(other.m_allocation);
            m_data = std::exchange(other.m_data, nullptr);
            m_size = std::exchange(other.m_size, 0);
        }
        return *this;
    }

    // A zero-filled block of `size` bytes, or an empty block when the memory cannot be had. calloc gives
    // large blocks as fresh zero pages, so a picture-sized buffer is not cleared byte by byte first.
    static HeapBlock Allocate(std::size_t size) { return Own(std::calloc(size ? size : 1, 1), size); }

    // A block whose bytes are left as the system gives them, for one that is written whole before it is read.
    static HeapBlock AllocateUncleared(std::size_t size) { return Own(std::malloc(size ? size : 1), size); }

    // Bytes [offset, offset + size) of `whole`, which the part keeps alive; an empty block when they do
    // not all lie inside it.
    static HeapBlock Part(HeapBlock whole, std::size_t offset, std::size_t size) {
        if (!whole || offset > whole.m_size || size > whole.m_size - offset) return HeapBlock();
        whole.m_data += offset;
        whole.m_size = size;
        return whole;
    }

    BYTE* get() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::span<BYTE> bytes() const { return {m_data, m_size}; }
    explicit operator bool() const { return m_data != nullptr; }
    void reset() {
        m_allocation.reset();
        m_data = nullptr;
        m_size = 0;
    }

private:
    struct Free {
        void operator()(BYTE* data) const { std::free(data); }
    };

    // Blocks this large come straight from the system's pages; 2 MiB pages let a picture-sized block be
    // written with a few dozen page faults instead of tens of thousands.
    static constexpr std::size_t kLargePageThreshold = std::size_t{32} << 20;
    static constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;

    static HeapBlock Own(void* memory, std::size_t size) {
        HeapBlock block;
        block.m_allocation.reset(static_cast<BYTE*>(memory));
        if (!block.m_allocation) return block;
        block.m_data = block.m_allocation.get();
        block.m_size = size;
        if (size >= kLargePageThreshold) AdviseLargePages(block.m_data, size);
        return block;
    }

    // Only a hint: without it the block is the same, only slower to fill the first time.
    static void AdviseLargePages(BYTE* data, std::size_t size) {
#ifdef MADV_HUGEPAGE
        const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kLargePage - 1) & ~(kLargePage - 1);
        const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kLargePage - 1);
        if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
        (void)data;
        (void)size;
#endif
    }

    std::unique_ptr<BYTE, Free> m_allocation;
    BYTE* m_data = nullptr;
    std::size_t m_size = 0;
};
