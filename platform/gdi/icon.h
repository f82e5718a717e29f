#pragma once
// Icons and cursors as plain data: decoding .ico and .cur files (an XOR colour bitmap plus an AND mask,
// 1, 4 or 8 bits per pixel), loading the program's icon and cursor resources, the window system's own
// pointer shapes, and drawing an icon into a device context. The window system turns these objects into
// its own icons and pointers (platform/qt/).
#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/base/basic_types.h"
#include "platform/gdi/gdi.h"
#include "platform/resources/resource.h"  // HINSTANCE

// Icons and cursors are the same kind of object (a picture with a mask and a hot spot, or one of the
// window system's own pointer shapes), so the two handle types are one.
struct IconObject;
using HICON = IconObject*;
using HCURSOR = IconObject*;

// The window system's own pointer shapes, for ::LoadCursor(nullptr, IDC_...).
constexpr int IDC_ARROW = 32512;
constexpr int IDC_IBEAM = 32513;
constexpr int IDC_WAIT = 32514;
constexpr int IDC_CROSS = 32515;
constexpr int IDC_SIZENWSE = 32642;
constexpr int IDC_SIZENESW = 32643;
constexpr int IDC_SIZEWE = 32644;
constexpr int IDC_SIZENS = 32645;
constexpr int IDC_SIZEALL = 32646;
constexpr int IDC_NO = 32648;
constexpr int IDC_HAND = 32649;

// One decoded picture (icon or cursor), or one of the window system's standard pointer shapes.
// Objects handed out by the loaders below live as long as the program; handles are never freed.
struct IconObject {
    // Non-zero for a standard pointer shape (IDC_ARROW...): then there are no pixels.
    int standardCursorId = 0;
    // The program resource it was loaded from (0 when decoded from bytes).
    int resourceId = 0;
    bool isCursor = false;
    int width = 0;
    int height = 0;
    int hotspotX = 0;  // cursors: the point that is the pointer's position; icons: the centre
    int hotspotY = 0;
    // width x height pixels, top row first. colour: 0x00RRGGBB (the XOR bitmap); mask: 1 where the
    // screen shows through (the AND mask). Where the mask is 1 and the colour is not black the screen
    // is inverted by that colour.
    std::vector<DWORD> colours;
    std::vector<BYTE> mask;

    // The pixel as 0xAARRGGBB: opaque colour, or fully transparent where the screen shows through.
    // Screen-inverting pixels are shown as opaque black, the nearest a picture with alpha can do.
    DWORD Argb(int x, int y) const;
};

// Limits on what the decoder accepts from a file.
constexpr int kMaxIconSide = 256;
constexpr std::size_t kMaxIconDirectoryEntries = 64;

// Decodes the best image of an .ico (type 1) or .cur (type 2) file: the 32 x 32 one when there is one,
// else the first. Every size and offset is checked against the bytes; on failure gives null and, when
// `error` is given, says why. Hot spot: from the directory entry for a cursor, the centre for an icon.
std::unique_ptr<IconObject> DecodeIconFile(std::span<const unsigned char> bytes, std::string* error = nullptr);

// The program's icon / cursor resource of this id, decoded once; null when there is none or it does not
// decode.
HICON LoadIconResource(int id);
HCURSOR LoadCursorResource(int id);
// One of the standard pointer shapes (IDC_ARROW, IDC_SIZEALL, IDC_SIZENWSE, IDC_SIZEWE, IDC_WAIT, ...);
// null for an unknown id.
HCURSOR LoadStandardCursor(int idc);

// ::LoadCursor / ::LoadIcon. With a null module: the standard shape of an IDC_ id
// when there is one, else the program's resource of that id. LoadIcon: the program's icon resource.
HCURSOR LoadCursor(HINSTANCE hInstance, int idCursor);
HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR lpCursorName);  // MAKEINTRESOURCE form
HICON LoadIcon(HINSTANCE hInstance, int idIcon);
HICON LoadIcon(HINSTANCE hInstance, LPCSTR lpIconName);

// Draws the icon with its top-left at (x, y) of the context: the mask is ANDed with what is there, then
// the colour is XORed, clipped to the context's bitmap (a device bitmap). FALSE for a null context or
// icon, a standard pointer shape or a context not on a drawing surface.
BOOL DrawIcon(HDC hDC, int x, int y, HICON hIcon);
