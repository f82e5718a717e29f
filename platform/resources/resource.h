#pragma once
// The program's built-in resources, embedded at build time from res/ (see res/CMakeLists.txt), and the
// lookup calls that find them by type and integer id.
#include <cstdint>
#include <span>

#include "platform/base/basic_types.h"

// Resource types. Bitmaps are BMP files without their 14-byte file header; cursors and icons are whole
// .cur and .ico files; dialogs and the string table are text (see res/).
enum class ResourceType : int { Cursor = 1, Bitmap = 2, Icon = 3, Dialog = 5, StringTable = 6 };

struct ResourceEntry {
    ResourceType type;
    int id;
    const unsigned char* data;
    std::size_t size;
};

// The table generated from res/resources.list.
extern const ResourceEntry kProgramResources[];
extern const std::size_t kProgramResourceCount;

// The bytes of resource (type, id), or an empty span when the program has none.
std::span<const unsigned char> FindResourceBytes(ResourceType type, int id);

// ---- the lookup calls in the form the image code uses ------------------------------------------

struct ModuleTag;
using HMODULE = ModuleTag*;        // null: the program's own module
using HINSTANCE = HMODULE;
using HRSRC = const ResourceEntry*;
using HGLOBAL = void*;

inline LPCSTR MAKEINTRESOURCEA(int id) { return reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(id)); }
// Whether a resource name is a number made by MAKEINTRESOURCE rather than a real text pointer.
inline bool IS_INTRESOURCE(LPCSTR name) { return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0; }
inline LPCSTR RT_BITMAP_NAME() { return MAKEINTRESOURCEA(static_cast<int>(ResourceType::Bitmap)); }
#define RT_BITMAP RT_BITMAP_NAME()

HRSRC FindResourceA(HMODULE hModule, LPCSTR lpName, LPCSTR lpType);
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);
