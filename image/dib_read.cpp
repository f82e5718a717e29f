// Reading BMP files: the platform's loader first, the program's own reader when the platform refuses.
#include <algorithm>
#include <cstring>
#include <string>

#include "image/dib.h"
#include "platform/cfile.h"
#include "platform/gdi/load_image.h"
#include "platform/message_box.h"

namespace {
constexpr std::size_t kFileHeaderSize = sizeof(BITMAPFILEHEADER);
constexpr std::size_t kCoreHeaderSize = sizeof(BITMAPCOREHEADER);

bool IsSupportedBitCount(int bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}
}  // namespace

namespace {
// The message's first line names the file; the reason, when there is one, follows on the next.
void ReportLoadFailure(LPCSTR format, LPCSTR lpszPathName, const std::string& reason) {
    CString message;
    message.Format(format, lpszPathName);
    if (!reason.empty()) message += CString("\n") + reason.c_str();
    AfxMessageBox(message, MB_OK);
}
}  // namespace

BOOL CDIB::Load(LPCSTR lpszPathName) {
    // Only a regular file is read by either reader: a named pipe or a device would be waited on, or read
    // without end.
    const std::string notAFile = RegularFileProblem(lpszPathName);
    if (!notAFile.empty()) {
        ReportLoadFailure("Failed to open file: %s", lpszPathName, notAFile);
        return 0;
    }
    if (LoadAsDIBSection(lpszPathName)) return 1;
    // The platform's loader reads every layout the program's own reader does, so its reason is the one
    // the user is told when both refuse.
    std::string reason = LastLoadImageFailure();

    CFile file;
    if (!file.Open(lpszPathName, CFile::modeRead | CFile::shareDenyWrite)) {
        ReportLoadFailure("Failed to open file: %s", lpszPathName, reason);
        return 0;
    }
    BOOL read = FALSE;
    try {
        read = ReadChecked(&file, reason.empty() ? &reason : nullptr);
    } catch (const CFileException&) {
        read = FALSE;  // a file-system error while reading is a failed load like any other
    }
    file.Abort();
    if (!read) {
        ReportLoadFailure("Failed to load file: %s", lpszPathName, reason);
        return 0;
    }
    return 1;
}

BOOL CDIB::LoadAsDIBSection(LPCSTR lpszPathName) {
    HBITMAP hSection = LoadImageA(nullptr, lpszPathName, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    return InstallDIBSection(hSection);
}

BOOL CDIB::LoadRowsAsDIBSection(LPCSTR lpszPathName, int nTop, int nCount) {
    return InstallDIBSection(LoadImageRows(lpszPathName, nTop, nCount));
}

BOOL CDIB::LoadNextBand(ImageBands& bands, int nCount) {
    return InstallDIBSection(bands.NextBand(nCount));
}

BOOL CDIB::InstallDIBSection(HBITMAP hSection) {
    if (hSection == nullptr) return FALSE;

    DIBSECTION section{};
    GetObjectA(hSection, sizeof(section), &section);
    const BITMAPINFOHEADER& sectionHeader = section.dsBmih;

    const std::size_t n = std::max<std::size_t>(FullTableSize(sectionHeader.biBitCount), GetColorCount(&sectionHeader));
    HeapBlock info = HeapBlock::Allocate(kHeaderSize + 4 * n);
    if (!info) {
        DeleteObject(hSection);
        return FALSE;
    }
    std::memcpy(info.get(), &sectionHeader, kHeaderSize);
    reinterpret_cast<BITMAPINFOHEADER*>(info.get())->biCompression = BI_RGB;

    // The read-back fills in the header and the colour table; its rows at the section's own depth would
    // be the section's rows byte for byte, so only the first is read back and the section then hands
    // its rows over whole instead of having them copied.
    CDC memoryDC;
    memoryDC.Attach(CreateCompatibleDC(nullptr));
    HeapBlock firstRow = HeapBlock::Allocate(StrideFor(sectionHeader.biWidth, sectionHeader.biBitCount));
    const int lines = firstRow ? GetDIBits(memoryDC.GetSafeHdc(), hSection, 0, 1, firstRow.get(),
                                           reinterpret_cast<BITMAPINFO*>(info.get()), DIB_RGB_COLORS)
                               : 0;
    memoryDC.DeleteDC();
    HeapBlock bits = lines > 0 ? TakeDIBSectionBits(hSection) : HeapBlock();
    DeleteObject(hSection);
    // A read-back that delivered nothing would install an empty picture as a success.
    if (!bits || bits.size() < reinterpret_cast<const BITMAPINFOHEADER*>(info.get())->biSizeImage) return FALSE;

    Install(std::move(info), std::move(bits));
    return TRUE;
}

BOOL CDIB::Read(CFile* pFile) { return ReadChecked(pFile, nullptr); }

BOOL CDIB::ReadChecked(CFile* pFile, std::string* why) {
    if (pFile == nullptr) return FALSE;
    const std::uint64_t start = pFile->GetPosition();
    const std::uint64_t fileLength = pFile->GetLength();
    const std::uint64_t available = fileLength > start ? fileLength - start : 0;

    BITMAPFILEHEADER fileHeader{};
    if (pFile->Read(&fileHeader, kFileHeaderSize) < kFileHeaderSize || fileHeader.bfType != kBitmapFileType)
        return FALSE;

    BITMAPINFOHEADER header{};
    if (pFile->Read(&header, kHeaderSize) < kHeaderSize) return FALSE;

    bool coreHeader = false;
    if (header.biSize == kHeaderSize) {
        // a Windows header; the position is start + 54
    } else if (header.biSize == kCoreHeaderSize) {
        BITMAPCOREHEADER core{};
        pFile->Seek(static_cast<std::int64_t>(start + kFileHeaderSize), CFile::begin);
        if (pFile->Read(&core, kCoreHeaderSize) < kCoreHeaderSize) return FALSE;
        header = BITMAPINFOHEADER{};
        header.biSize = kHeaderSize;
        header.biWidth = core.bcWidth;
        header.biHeight = core.bcHeight;
        header.biPlanes = core.bcPlanes;
        header.biBitCount = core.bcBitCount;
        coreHeader = true;
    } else {
        return FALSE;
    }

    // What reaches this reader is what the platform's loader refused. Only plain rows that the later steps
    // can walk are kept: compressed and bit-field data, and sizes that describe no rows, are refused.
    if (header.biCompression != BI_RGB || !IsSupportedBitCount(header.biBitCount) || header.biWidth <= 0 ||
        header.biHeight <= 0)
        return FALSE;

    const std::uint64_t n = GetColorCount(&header);
    const std::uint64_t entrySize = coreHeader ? sizeof(RGBTRIPLE) : sizeof(RGBQUAD);
    const std::uint64_t tableOffset = kFileHeaderSize + (coreHeader ? kCoreHeaderSize : kHeaderSize);
    if (tableOffset + n * entrySize > available) return FALSE;  // the table cannot be in the file
    const std::uint64_t r = std::max<std::uint64_t>(n, FullTableSize(header.biBitCount));

    HeapBlock info = HeapBlock::Allocate(kHeaderSize + 4 * r);
    if (!info) return FALSE;
    std::memcpy(info.get(), &header, kHeaderSize);
    RGBQUAD* colors = reinterpret_cast<RGBQUAD*>(info.get() + kHeaderSize);
    if (!coreHeader) {
        const std::size_t tableBytes = static_cast<std::size_t>(4 * n);
        if (pFile->Read(colors, static_cast<UINT>(tableBytes)) < tableBytes) return FALSE;
    } else {
        for (std::uint64_t i = 0; i < n; ++i) {
            RGBTRIPLE triple{};
            if (pFile->Read(&triple, sizeof(triple)) < sizeof(triple)) return FALSE;
            colors[i] = RGBQUAD{triple.rgbtBlue, triple.rgbtGreen, triple.rgbtRed, 0};
        }
    }

    // The pixel block must hold every row the header describes, lie inside the file, and stay within the
    // decoding limit; all of it is known before the buffer is allocated.
    // The same pixel limit as the platform's loader and the device: a picture past it could be neither
    // drawn nor converted.
    const std::uint64_t pixels = static_cast<std::uint64_t>(header.biWidth) * static_cast<std::uint64_t>(header.biHeight);
    if (pixels > kMaxBitmapPixels) {
        if (why != nullptr)
            *why = std::to_string(header.biWidth) + " x " + std::to_string(header.biHeight) +
                   " is larger than the program can hold (at most " + std::to_string(kMaxBitmapPixels) + " pixels)";
        return FALSE;
    }
    const std::int64_t size = static_cast<std::int64_t>(static_cast<LONG>(fileHeader.bfSize - fileHeader.bfOffBits));
    const std::uint64_t rowsSize = StrideFor(header.biWidth, header.biBitCount) * static_cast<std::uint64_t>(header.biHeight);
    if (size <= 0 || static_cast<std::uint64_t>(size) < rowsSize || rowsSize > kMaxPixelBytes ||
        std::uint64_t{fileHeader.bfOffBits} + static_cast<std::uint64_t>(size) > available)
        return FALSE;

    // Only the rows are read: bytes the file says follow them are never used, and would cost memory.
    HeapBlock bits = HeapBlock::Allocate(static_cast<std::size_t>(rowsSize));
    if (!bits) return FALSE;
    pFile->Seek(static_cast<std::int64_t>(start + fileHeader.bfOffBits), CFile::begin);
    if (pFile->Read(bits.get(), static_cast<UINT>(rowsSize)) < rowsSize) return FALSE;

    // The image size counts every row, so that re-indexing covers every pixel.
    reinterpret_cast<BITMAPINFOHEADER*>(info.get())->biSizeImage = static_cast<DWORD>(rowsSize);
    Install(std::move(info), std::move(bits));
    return TRUE;
}
