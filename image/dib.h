#pragma once
// CDIB: the window's image type, a Picture (the header and colour table, the pixel rows) that can also be
// drawn on the graphics device, and an optional palette-index table for drawing with a palette.
#include <string>

#include "image/picture.h"
#include "platform/framework/cdc.h"
#include "platform/framework/cpalette.h"
#include "platform/framework/cstring.h"
#include "platform/framework/cwnd.h"
#include "platform/framework/object.h"
#include "platform/gdi/gdi.h"

class CFile;
class ImageBands;

class CDIB : public CObject, public Picture {
    DECLARE_DYNCREATE(CDIB)
public:
    CDIB();
    ~CDIB() override;
    CDIB(const CDIB&) = delete;
    CDIB& operator=(const CDIB&) = delete;

    // ---- virtual operations: what an image type derived from CDIB may replace ----
    virtual int GetWidth();
    virtual int GetHeight();
    virtual int GetBytesPerLine();
    virtual BOOL Read(CFile* pFile);
    // Read, saying why (in `error`, when given) for every file it refuses.
    BOOL ReadChecked(CFile* pFile, PictureError* error);
    // LoadPicture (image/picture_read.h), its failure told through ReportPictureFailure.
    virtual BOOL Load(LPCSTR lpszPathName);
    virtual int Draw(HDC hDC, int x, int y, int cx, int cy);
    virtual int Draw(CDC* pDC, int x, int y, int cx, int cy);
    virtual int Draw(HDC hDC, int x, int y);
    virtual int Draw(CDC* pDC, int x, int y);
    virtual BOOL MapToPalette(CPalette* pPalette);
    // Only the pixels `part` (from the top-left, inside the image) of the image drawn unscaled at
    // (x, y), where they lie in the whole drawing: a repaint of part of a window.
    int DrawPart(CDC* pDC, int x, int y, const RECT& part);

    // ---- geometry ----
    int GetBytesPerPixel(int nDepth = 0) const { return BytesPerPixel(nDepth); }
    // Depth 0 is the working depth, which the device's read-back still takes its depth from.
    static DWORD GetImageSize(int nWidth, int nHeight, int nDepth = 0);

    // ---- filling ----
    BOOL CreateBlank(int nWidth, int nHeight);
    BOOL LoadFromResource(UINT nID);
    // A picture in one of the other formats (JPEG, PNG, WebP, GIF, TIFF, HEIF), decoded whole into a 24-bit
    // image; Load comes here for every file whose content is one of them. Says why when it cannot.
    BOOL LoadOtherFormat(LPCSTR lpszPathName);
    // A copy of another image's header, colours and pixels (not its palette index table); 0 with this
    // image unchanged when there is no memory for it.
    BOOL CopyFrom(const CDIB& source);
    // A picture handed over in memory as a packed DIB (header, colours, pixels: the clipboard's form),
    // read as a BMP file of those bytes is read; 0 with the image unchanged, and the reason in `error`,
    // when it is not one.
    BOOL LoadPackedDIB(const void* pData, std::size_t nSize, PictureError* error);

    // ---- BMP files ----
    BOOL LoadAsDIBSection(LPCSTR lpszPathName);
    // Rows [nTop, nTop + nCount) of the picture, counted from the top, as an image of nCount rows: the
    // same pixels and colours as LoadAsDIBSection then Crop to those rows, for files whose rows can be
    // read alone; 0 with the image unchanged otherwise. Shows no messages.
    BOOL LoadRowsAsDIBSection(LPCSTR lpszPathName, int nTop, int nCount);
    // The next nCount rows up of a picture read band by band, as an image of nCount rows; 0 with the
    // image unchanged when they cannot be read. Shows no messages.
    BOOL LoadNextBand(ImageBands& bands, int nCount);
    BOOL Write(CFile* pFile);
    // Write, saying why (in `error`, when given) when nothing is written; a file-system failure while
    // writing is raised as a CFileException, as Write raises it.
    BOOL WriteChecked(CFile* pFile, PictureError* error);
    // SavePicture (image/picture_write.h), its failure told through ReportPictureFailure.
    BOOL Save(LPCSTR lpszPathName);
    // Save's first half, for a batch that makes all its files durable at once: the picture is written
    // into a new temporary file beside the target (followed through links) and closed, but not waited
    // for on disk, and the target is left as it is. The caller syncs the temporary (*pTemporary) and
    // renames it to *pTarget, or removes it, and removes old leftovers of saves from the folder
    // (RemoveStaleSaveTemporaries) itself. Says why, as Save does, when it fails; nothing is left then.
    BOOL SaveToTemporary(LPCSTR lpszPathName, std::string* pTemporary, std::string* pTarget);

    // ---- size and depth transforms ----
    void Crop(int nWidth, int nHeight, int nXOffset, int nYOffset);
    void Resample(int nWidth, int nHeight, CWnd* pWnd, CPalette* pPalette);
    void ConvertDepth(int nDepth, CWnd* pWnd, CPalette* pPalette);
    // The same into `pTarget` (which may be this image), leaving this one as it is: no copy of the
    // source is needed. The target is unchanged when there is no memory for the result.
    void ResampleInto(CDIB* pTarget, int nWidth, int nHeight, CWnd* pWnd, CPalette* pPalette);
    void ConvertDepthInto(CDIB* pTarget, int nDepth, CWnd* pWnd, CPalette* pPalette);
    int ReadBack(HBITMAP hBitmap, HDC hDC);

    // ---- palette-index table ----
    int BuildPaletteIndexTable();

    // ---- access for the other image operations and for tests ----
    const HeapBlock& IndexInfo() const { return m_pIndexInfo; }
    // The plain transforms beside the window's ones above.
    using Picture::ConvertDepth;
    using Picture::ConvertDepthInto;
    using Picture::MapToPalette;
    using Picture::Resample;
    using Picture::ResampleInto;

    // The depth of CreateBlank and of the device's read-back; to go once the transforms no longer draw
    // through the device.
    static int s_nWorkingDepth;

    HeapBlock m_pIndexInfo;  // info header with 0 used colours, then 16-bit palette indices; or empty

private:
    int DrawOn(HDC hDC, int x, int y, int cx, int cy);
    // The source rectangle `source` (from the top-left) into cx x cy at (x, y).
    int DrawOn(HDC hDC, int x, int y, int cx, int cy, const RECT& source);
    void CropPacked(int nWidth, int nHeight, int nXOffset, int nYOffset);
    void AdoptCroppedBits(HeapBlock bits, int nWidth, int nHeight, std::size_t newStride);
    void TransformThroughDevice(CDIB* pTarget, int nWidth, int nHeight, int nDepth, bool scaled, CWnd* pWnd,
                                CPalette* pPalette);
    // A depth conversion's read-back, the picture drawn a band of rows at a time onto `hBand`.
    void ReadBackInBands(CDIB* pTarget, HBITMAP hBand, HDC hDC, int bandRows);
};
