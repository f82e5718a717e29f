#pragma once
// Movable memory blocks of the kind the resource loader copies into.
#include "platform/base/basic_types.h"

using HGLOBAL_BLOCK = void*;

constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

HGLOBAL_BLOCK GlobalAlloc(UINT uFlags, std::size_t dwBytes);
LPVOID GlobalLock(HGLOBAL_BLOCK hMem);
BOOL GlobalUnlock(HGLOBAL_BLOCK hMem);
HGLOBAL_BLOCK GlobalFree(HGLOBAL_BLOCK hMem);
std::size_t GlobalSize(HGLOBAL_BLOCK hMem);
