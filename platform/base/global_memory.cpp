/*
 * Hands out heap memory behind opaque handles: a handle is the address of a small record holding
 * the size, a lock count and the data pointer. Locking returns the data's address, which stays the
 * same until the block is freed.
 */
#include "platform/base/global_memory.h"

#include <cstring>
#include <new>

namespace {
struct GlobalBlock {
    std::size_t size;
    int locks;
    BYTE* data;
};
}  // namespace

HGLOBAL_BLOCK GlobalAlloc(UINT uFlags, std::size_t dwBytes) {
    auto* block = new (std::nothrow) GlobalBlock{dwBytes, 0, nullptr};
    if (!block) return nullptr;
    // A request for 0 bytes still gets one byte of storage, while the recorded size stays 0.
    block->data = new (std::nothrow) BYTE[dwBytes ? dwBytes : 1];
    if (!block->data) {
        delete block;
        return nullptr;
    }
    if (uFlags & GMEM_ZEROINIT) std::memset(block->data, 0, dwBytes);
    return block;
}

LPVOID GlobalLock(HGLOBAL_BLOCK hMem) {
    if (!hMem) return nullptr;
    auto* block = static_cast<GlobalBlock*>(hMem);
    ++block->locks;
    return block->data;
}

BOOL GlobalUnlock(HGLOBAL_BLOCK hMem) {
    if (!hMem) return FALSE;
    auto* block = static_cast<GlobalBlock*>(hMem);
    if (block->locks > 0) --block->locks;
    // TRUE while locks remain: after two locks, two unlocks return TRUE, then FALSE.
    return block->locks > 0;
}

HGLOBAL_BLOCK GlobalFree(HGLOBAL_BLOCK hMem) {
    if (!hMem) return nullptr;
    auto* block = static_cast<GlobalBlock*>(hMem);
    delete[] block->data;
    delete block;
    return nullptr;
}

std::size_t GlobalSize(HGLOBAL_BLOCK hMem) { return hMem ? static_cast<GlobalBlock*>(hMem)->size : 0; }
