#pragma once
// An owned block of memory that knows its size, so that every walk over an image's blocks can be bounded
// by what is really there. A block may also be a part of a larger allocation that it keeps alive: the
// pixel rows of a file read whole, used where they lie instead of being copied out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>

#include "platform/base/basic_types.h"
#include "platform/base/page_memory.h"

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

    // A zero-filled block of `size` bytes, or an empty block when the memory cannot be had.
    static HeapBlock Allocate(std::size_t size) { return Own(size, true); }

    // A block whose bytes are left as the system gives them, for one that is written whole before it is read.
    static HeapBlock AllocateUncleared(std::size_t size) { return Own(size, false); }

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
    // How an allocation is given back: to the heap, or as the pages of a large block.
    struct Free {
        Free() noexcept : pagesOf(0) {}
        explicit Free(std::size_t pageMemorySize) noexcept : pagesOf(pageMemorySize) {}
        std::size_t pagesOf;  // the size of a block of page memory; 0 for the heap
        void operator()(BYTE* data) const {
            if (pagesOf != 0)
                platform::UnmapPageMemory(data, pagesOf);
            else
                std::free(data);
        }
    };

    // Large blocks are page memory (a thread's freed one again, see page_memory.h); small ones come from
    // the heap.
    static HeapBlock Own(std::size_t size, bool zeroed) {
        HeapBlock block;
        if (size >= platform::kPageMemoryThreshold) {
            block.m_allocation =
                std::unique_ptr<BYTE, Free>(static_cast<BYTE*>(platform::MapPageMemory(size, zeroed)), Free{size});
        } else {
            void* memory = zeroed ? std::calloc(size ? size : 1, 1) : std::malloc(size ? size : 1);
            block.m_allocation = std::unique_ptr<BYTE, Free>(static_cast<BYTE*>(memory), Free{});
        }
        if (!block.m_allocation) return HeapBlock();
        block.m_data = block.m_allocation.get();
        block.m_size = size;
        return block;
    }

    std::unique_ptr<BYTE, Free> m_allocation;
    BYTE* m_data = nullptr;
    std::size_t m_size = 0;
};
