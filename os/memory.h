#pragma once
// Memory straight from the system's pages, for blocks too large for the heap to reuse well.
#include <cstddef>

namespace os {

// The size of the system's pages of memory.
std::size_t PageSize();

// `length` bytes of zeros starting on an `alignment` boundary (a power of two, a multiple of the page
// size), large pages asked for; null when there is no room. Give it back with ReleaseMemory.
void* MapAlignedMemory(std::size_t length, std::size_t alignment);

// `length` bytes of zeros whose pages the system provides only as they are first touched, nothing
// counted against the process's commitment before; null when there is no room.
void* ReserveMemory(std::size_t length);

void ReleaseMemory(void* memory, std::size_t length);

// Hints, which change nothing the memory holds: large pages for the bytes given; the pages under the
// bytes given provided now, written to, rather than one fault at a time.
void AskForLargePages(void* memory, std::size_t length);
void ProvidePages(void* memory, std::size_t length);

}  // namespace os
