#pragma once
// An owned heap block that knows its size, so that every walk over an image's blocks can be bounded by
// what is really there.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "platform/basic_types.h"

class HeapBlock {
public:
    HeapBlock() = default;

    // A zero-filled block of `size` bytes, or an empty block when the memory cannot be had. calloc gives
    // large blocks as fresh zero pages, so a picture-sized buffer is not cleared byte by byte first.
    static HeapBlock Allocate(std::size_t size) {
        HeapBlock block;
        block.m_data.reset(static_cast<BYTE*>(std::calloc(size ? size : 1, 1)));
        if (block.m_data) block.m_size = size;
        return block;
    }

    BYTE* get() const { return m_data.get(); }
    std::size_t size() const { return m_size; }
    explicit operator bool() const { return m_data != nullptr; }
    void reset() {
        m_data.reset();
        m_size = 0;
    }

private:
    struct Free {
        void operator()(BYTE* data) const { std::free(data); }
    };
    std::unique_ptr<BYTE, Free> m_data;
    std::size_t m_size = 0;
};
