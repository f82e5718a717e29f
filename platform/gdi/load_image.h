#pragma once
// LoadImageA: a BMP file read into a DIB section (see bmp_decoder.h for what is read and how it comes
// out). Only bitmaps from files, made as DIB sections at their own size, are supported.
#include "platform/gdi/gdi.h"

constexpr UINT IMAGE_BITMAP = 0;
constexpr UINT LR_LOADFROMFILE = 0x10;
constexpr UINT LR_CREATEDIBSECTION = 0x2000;

// hInstance must be null, type IMAGE_BITMAP, cx and cy 0 and fuLoad exactly LR_LOADFROMFILE |
// LR_CREATEDIBSECTION. The name is a path; '\' separators work as well as '/'. The result is a DIB
// section owned by the device (free it with DeleteObject), or null on any failure.
HBITMAP LoadImageA(void* hInstance, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad);

// For a job that needs only a band of a large picture. Files whose rows are decoded where they lie (see
// bmp_decoder.h) can have their rows read alone: DescribeImageRows gives the header LoadImageA's section
// of the whole picture would have, and LoadImageRows the section of rows [top, top + count), counted
// from the top as shown, as a picture of `count` rows, with the same colours and rows LoadImageA gives.
// Both fail for any other file (which LoadImageA may still read whole) and for rows outside the picture.
bool DescribeImageRows(LPCSTR name, BITMAPINFOHEADER* header);
HBITMAP LoadImageRows(LPCSTR name, LONG top, LONG count);

// The rows of a DIB section, handed over to the caller instead of copied: the section keeps its
// description but no rows (reading it back then fails), and is still to be freed with DeleteObject.
// Empty for a null handle or a bitmap that is not a DIB section.
HeapBlock TakeDIBSectionBits(HBITMAP hSection);
