#pragma once
// An owned heap block that knows its size, so that every walk over an image's blocks can be bounded by
// what is really there.
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "platform/basic_types.h"

class HeapBlock {
public:
    HeapBlock() = default;

    // A zero-filled block of `size` bytes, or an empty block when the memory cannot be had.
    static HeapBlock Allocate(std::size_t size) {
        HeapBlock block;
        block.m_data.reset(new (std::nothrow) BYTE[size ? size : 1]());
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
    std::unique_ptr<BYTE[]> m_data;
    std::size_t m_size = 0;
};
