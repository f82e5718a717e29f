/*
 * Gets memory from the system by anonymous mappings, which start out as zeros, and gives it back
 * by unmapping. The caller keeps the length, since ReleaseMemory needs it. The two hints ignore
 * failure and do nothing where the system's headers lack the advice.
 */
#include "os/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace os {

std::size_t PageSize() {
    static const std::size_t pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return pageSize;
}

void* MapAlignedMemory(std::size_t length, std::size_t alignment) {
    // The second test keeps `length + alignment` from wrapping round to a small size.
    if (length == 0 || length > SIZE_MAX - alignment) return nullptr;
    // Room for the boundary, then the slack before and after the block is given back.
    void* raw = ::mmap(nullptr, length + alignment, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    // Rounds up to the boundary: with an alignment of 0x200000, a start of 0x201000 becomes
    // 0x400000. Then 0x1FF000 bytes go back in front and 0x1000 behind.
    const std::uintptr_t aligned = (start + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
    if (aligned > start) ::munmap(raw, aligned - start);
    const std::uintptr_t end = start + length + alignment;
    if (end > aligned + length) ::munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    AskForLargePages(reinterpret_cast<void*>(aligned), length);
    return reinterpret_cast<void*>(aligned);
}

void* ReserveMemory(std::size_t length) {
    void* memory = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return memory == MAP_FAILED ? nullptr : memory;
}

void ReleaseMemory(void* memory, std::size_t length) {
    if (memory != nullptr) ::munmap(memory, length);
}

void AskForLargePages([[maybe_unused]] void* memory, [[maybe_unused]] std::size_t length) {
#ifdef MADV_HUGEPAGE
    ::madvise(memory, length, MADV_HUGEPAGE);
#endif
}

void ProvidePages([[maybe_unused]] void* memory, [[maybe_unused]] std::size_t length) {
#ifdef MADV_POPULATE_WRITE
    // The advice takes whole pages only.
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(memory) / PageSize() * PageSize();
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(memory) + length;
    // An empty range that begins on a page boundary is skipped here.
    if (start < end) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#endif
}

}  // namespace os
