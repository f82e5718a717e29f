/*
 * Finds built-in resources by type and integer id with a linear search of kProgramResources, and
 * offers the same bytes through the Win32-style calls that find, load, lock and size a resource.
 */
#include "platform/resources/resource.h"

std::span<const unsigned char> FindResourceBytes(ResourceType type, int id) {
    for (std::size_t i = 0; i < kProgramResourceCount; ++i) {
        const ResourceEntry& entry = kProgramResources[i];
        if (entry.type == type && entry.id == id) return {entry.data, entry.size};
    }
    return {};
}

HRSRC FindResourceA(HMODULE, LPCSTR lpName, LPCSTR lpType) {
    // Only integer names and types are used by the program.
    const auto id = static_cast<int>(reinterpret_cast<std::uintptr_t>(lpName));
    const auto type = static_cast<int>(reinterpret_cast<std::uintptr_t>(lpType));
    for (std::size_t i = 0; i < kProgramResourceCount; ++i) {
        const ResourceEntry& entry = kProgramResources[i];
        if (static_cast<int>(entry.type) == type && entry.id == id) return &entry;
    }
    return nullptr;
}

HGLOBAL LoadResource(HMODULE, HRSRC hResInfo) {
    // No copy is made: the handle is the address of the embedded bytes. The table holds them as
    // const, so they must not be written through this pointer.
    return hResInfo ? const_cast<unsigned char*>(hResInfo->data) : nullptr;
}

LPVOID LockResource(HGLOBAL hResData) { return hResData; }

DWORD SizeofResource(HMODULE, HRSRC hResInfo) { return hResInfo ? static_cast<DWORD>(hResInfo->size) : 0; }
