// Reading BMP files: the platform's loader first, the program's own reader when the platform refuses.
#include <algorithm>
#include <cstring>
#include <string>

#include "image/dib.h"
#include "image/picture_failure.h"
#include "image/picture_file.h"
#include "platform/framework/cfile.h"
#include "platform/gdi/bmp_decoder.h"
#include "platform/gdi/load_image.h"
#include "platform/gdi/picture_limits.h"

namespace {
constexpr std::size_t kFileHeaderSize = sizeof(BITMAPFILEHEADER);
constexpr const char* kNotAPictureReason =
    "not a picture in a format the program reads (BMP, JPEG, PNG, WebP, GIF, TIFF, HEIC, HEIF or AVIF)";
constexpr std::size_t kCoreHeaderSize = sizeof(BITMAPCOREHEADER);

bool IsSupportedBitCount(int bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}
}  // namespace

namespace {
// Fails with the reason where the caller asked for it.
BOOL Refuse(PictureError* error, PictureErrorCode code, std::string reason) {
    if (error != nullptr) *error = PictureError{code, std::move(reason)};
    return FALSE;
}

PictureError FileSystemError(const CFileException& exception) {
    if (exception.m_lOsError != 0) return ReadErrorFromErrno(exception.m_lOsError);
    return {PictureErrorCode::ReadFailed, "the file could not be read"};
}
}  // namespace

BOOL CDIB::Load(LPCSTR lpszPathName) {
    // Only a regular file is read by either reader: a named pipe or a device would be waited on, or read
    // without end.
    const PictureError notAFile = RegularFileProblem(lpszPathName);
    if (notAFile.failed()) {
        ReportPictureFailure("Failed to open file: %s", lpszPathName, notAFile);
        return 0;
    }
    // A picture in another format goes to its own library; BMP files are read as they always were.
    const formats::Format format = PictureFileFormat(lpszPathName);
    if (format != formats::Format::Bmp && format != formats::Format::Unknown) return LoadOtherFormat(lpszPathName) ? 1 : 0;

    PictureError error;
    HBITMAP hSection = LoadImageA(nullptr, lpszPathName, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    // The platform's loader reads every layout the program's own reader does, so its reason is the one
    // the user is told when both refuse.
    if (hSection == nullptr) error = LastLoadImageFailure();
    if (InstallDIBSection(hSection, hSection != nullptr ? &error : nullptr)) return 1;

    CFile file;
    CFileException openError;
    if (!file.Open(lpszPathName, CFile::modeRead | CFile::shareDenyWrite, &openError)) {
        if (!error.failed()) error = FileSystemError(openError);
        ReportPictureFailure("Failed to open file: %s", lpszPathName, error);
        return 0;
    }
    PictureError ownReaders;
    BOOL read = FALSE;
    try {
        read = ReadChecked(&file, &ownReaders);
    } catch (const CFileException& exception) {
        ownReaders = FileSystemError(exception);  // a file-system error while reading is a failed load like any other
        read = FALSE;
    }
    file.Abort();
    if (!read) {
        PictureError why = error.failed() ? error : ownReaders;
        // Neither "BM" nor any other format's signature: the program reads more than BMP files now.
        if (why.code == PictureErrorCode::NotBmp && format == formats::Format::Unknown) why.reason = kNotAPictureReason;
        ReportPictureFailure("Failed to load file: %s", lpszPathName, why);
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

BOOL CDIB::InstallDIBSection(HBITMAP hSection, PictureError* error) {
    if (hSection == nullptr) return FALSE;

    DIBSECTION section{};
    GetObjectA(hSection, sizeof(section), &section);
    const BITMAPINFOHEADER& sectionHeader = section.dsBmih;

    const std::size_t n = std::max<std::size_t>(FullTableSize(sectionHeader.biBitCount), GetColorCount(&sectionHeader));
    HeapBlock info = HeapBlock::Allocate(kHeaderSize + 4 * n);
    if (!info) {
        DeleteObject(hSection);
        return Refuse(error, PictureErrorCode::OutOfMemory, OutOfMemoryError().reason);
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
    if (!firstRow) return Refuse(error, PictureErrorCode::OutOfMemory, OutOfMemoryError().reason);
    if (!bits || bits.size() < reinterpret_cast<const BITMAPINFOHEADER*>(info.get())->biSizeImage)
        return Refuse(error, PictureErrorCode::Unsupported, "the platform gave back a picture the program cannot use");

    Install(std::move(info), std::move(bits));
    return TRUE;
}

BOOL CDIB::Read(CFile* pFile) { return ReadChecked(pFile, nullptr); }

BOOL CDIB::ReadChecked(CFile* pFile, PictureError* error) {
    using Code = PictureErrorCode;
    if (pFile == nullptr) return Refuse(error, Code::ReadFailed, "there is no file to read");
    const std::uint64_t start = pFile->GetPosition();
    const std::uint64_t fileLength = pFile->GetLength();
    const std::uint64_t available = fileLength > start ? fileLength - start : 0;

    BITMAPFILEHEADER fileHeader{};
    const UINT fileHeaderRead = pFile->Read(&fileHeader, kFileHeaderSize);
    if (fileHeaderRead >= 2 && fileHeader.bfType != kBitmapFileType) {
        const PictureError notBmp = NotABmpError({reinterpret_cast<const BYTE*>(&fileHeader), fileHeaderRead});
        return Refuse(error, notBmp.code, notBmp.reason);
    }
    if (fileHeaderRead < kFileHeaderSize) {
        if (available == 0) return Refuse(error, Code::Damaged, "the file is empty");
        return Refuse(error, Code::Damaged, "the file is too short to be a BMP file");
    }

    BITMAPINFOHEADER header{};
    if (pFile->Read(&header, kHeaderSize) < kHeaderSize) return Refuse(error, Code::Damaged, "the file ends inside its header");

    bool coreHeader = false;
    if (header.biSize == kHeaderSize) {
        // a Windows header; the position is start + 54
    } else if (header.biSize == kCoreHeaderSize) {
        BITMAPCOREHEADER core{};
        pFile->Seek(static_cast<std::int64_t>(start + kFileHeaderSize), CFile::begin);
        if (pFile->Read(&core, kCoreHeaderSize) < kCoreHeaderSize) return Refuse(error, Code::Damaged, "the file ends inside its header");
        header = BITMAPINFOHEADER{};
        header.biSize = kHeaderSize;
        header.biWidth = core.bcWidth;
        header.biHeight = core.bcHeight;
        header.biPlanes = core.bcPlanes;
        header.biBitCount = core.bcBitCount;
        coreHeader = true;
    } else {
        return Refuse(error, Code::Unsupported, "a header of " + std::to_string(header.biSize) + " bytes is not one the program reads");
    }

    // What reaches this reader is what the platform's loader refused. Only plain rows that the later steps
    // can walk are kept: compressed and bit-field data, and sizes that describe no rows, are refused.
    if (header.biCompression != BI_RGB)
        return Refuse(error, Code::Unsupported,
                      "compression " + std::to_string(header.biCompression) + " is not one the program reads");
    if (!IsSupportedBitCount(header.biBitCount))
        return Refuse(error, Code::Unsupported, std::to_string(header.biBitCount) + " bits per pixel is not a BMP depth");
    if (header.biWidth > 0 && header.biHeight < 0)
        return Refuse(error, Code::Unsupported, "rows stored top-down are read only by the platform's loader");
    if (header.biWidth <= 0 || header.biHeight <= 0)
        return Refuse(error, Code::Damaged,
                      std::to_string(header.biWidth) + " x " + std::to_string(header.biHeight) + " is not a picture size");

    const std::uint64_t n = GetColorCount(&header);
    const std::uint64_t entrySize = coreHeader ? sizeof(RGBTRIPLE) : sizeof(RGBQUAD);
    const std::uint64_t tableOffset = kFileHeaderSize + (coreHeader ? kCoreHeaderSize : kHeaderSize);
    if (tableOffset + n * entrySize > available) return Refuse(error, Code::Damaged, "the file ends inside its colour table");
    const std::uint64_t r = std::max<std::uint64_t>(n, FullTableSize(header.biBitCount));

    HeapBlock info = HeapBlock::Allocate(kHeaderSize + 4 * r);
    if (!info) return Refuse(error, Code::OutOfMemory, OutOfMemoryError().reason);
    std::memcpy(info.get(), &header, kHeaderSize);
    RGBQUAD* colors = reinterpret_cast<RGBQUAD*>(info.get() + kHeaderSize);
    if (!coreHeader) {
        const std::size_t tableBytes = static_cast<std::size_t>(4 * n);
        if (pFile->Read(colors, static_cast<UINT>(tableBytes)) < tableBytes)
            return Refuse(error, Code::Damaged, "the file ends inside its colour table");
    } else {
        for (std::uint64_t i = 0; i < n; ++i) {
            RGBTRIPLE triple{};
            if (pFile->Read(&triple, sizeof(triple)) < sizeof(triple))
                return Refuse(error, Code::Damaged, "the file ends inside its colour table");
            colors[i] = RGBQUAD{triple.rgbtBlue, triple.rgbtGreen, triple.rgbtRed, 0};
        }
    }

    // The pixel block must hold every row the header describes, lie inside the file, and stay within the
    // limits; all of it is known before the buffer is allocated. bfSize is not read, as the platform's
    // loader does not read it: writers get it wrong too often, and the file's own length says where it ends.
    const std::uint64_t pixels = static_cast<std::uint64_t>(header.biWidth) * static_cast<std::uint64_t>(header.biHeight);
    const std::string size = std::to_string(header.biWidth) + " x " + std::to_string(header.biHeight);
    if (pixels > kMaxPicturePixels)
        return Refuse(error, Code::TooLarge,
                      size + " is larger than the program can hold (at most " + std::to_string(kMaxPicturePixels) + " pixels)");
    const std::uint64_t rowsSize = StrideFor(header.biWidth, header.biBitCount) * static_cast<std::uint64_t>(header.biHeight);
    if (rowsSize > kMaxPixelBytes)
        return Refuse(error, Code::TooLarge,
                      size + " is larger than the program can hold (at most " + std::to_string(kMaxPixelBytes >> 20) +
                          " MiB of pixels)");
    if (fileHeader.bfOffBits > available || rowsSize > available - fileHeader.bfOffBits)
        return Refuse(error, Code::Damaged, "the file ends before its pixels");

    // Only the rows are read: bytes the file says follow them are never used, and would cost memory.
    HeapBlock bits = HeapBlock::Allocate(static_cast<std::size_t>(rowsSize));
    if (!bits) return Refuse(error, Code::OutOfMemory, OutOfMemoryError().reason);
    pFile->Seek(static_cast<std::int64_t>(start + fileHeader.bfOffBits), CFile::begin);
    if (pFile->Read(bits.get(), static_cast<UINT>(rowsSize)) < rowsSize)
        return Refuse(error, Code::Damaged, "the file ends before its pixels");

    // The image size counts every row, so that re-indexing covers every pixel.
    reinterpret_cast<BITMAPINFOHEADER*>(info.get())->biSizeImage = static_cast<DWORD>(rowsSize);
    Install(std::move(info), std::move(bits));
    return TRUE;
}

BOOL CDIB::LoadPackedDIB(const void* pData, std::size_t nSize, PictureError* error) {
    using Code = PictureErrorCode;
    if (pData == nullptr || nSize < sizeof(BITMAPINFOHEADER))
        return Refuse(error, Code::Damaged, "the picture handed over is too short to be one");
    const auto* header = static_cast<const BITMAPINFOHEADER*>(pData);
    // The pixels follow the header, its colour masks and its colour table, as in a file after its header.
    std::uint64_t pixelsAt = kFileHeaderSize + std::uint64_t{header->biSize} + 4 * std::uint64_t{GetColorCount(pData)};
    if (header->biSize == kHeaderSize && header->biCompression == BI_BITFIELDS) pixelsAt += 12;
    HeapBlock file = HeapBlock::AllocateUncleared(kFileHeaderSize + nSize);
    if (!file) return Refuse(error, Code::OutOfMemory, OutOfMemoryError().reason);
    BITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = kBitmapFileType;
    fileHeader.bfSize = static_cast<DWORD>(std::min<std::uint64_t>(file.size(), 0xFFFFFFFFu));
    fileHeader.bfOffBits = static_cast<DWORD>(std::min<std::uint64_t>(pixelsAt, 0xFFFFFFFFu));
    std::memcpy(file.get(), &fileHeader, kFileHeaderSize);
    std::memcpy(file.get() + kFileHeaderSize, pData, nSize);

    PictureError why;
    std::optional<DecodedBmp> decoded = DecodeBmp(std::move(file), &why);
    if (!decoded) return Refuse(error, why.code, why.reason);
    const std::size_t n = std::max<std::size_t>(FullTableSize(decoded->header.biBitCount), decoded->colors.size());
    HeapBlock info = HeapBlock::Allocate(kHeaderSize + 4 * n);
    if (!info) return Refuse(error, Code::OutOfMemory, OutOfMemoryError().reason);
    std::memcpy(info.get(), &decoded->header, kHeaderSize);
    if (!decoded->colors.empty()) std::memcpy(info.get() + kHeaderSize, decoded->colors.data(), 4 * decoded->colors.size());
    Install(std::move(info), std::move(decoded->bits));
    return TRUE;
}

BOOL CDIB::LoadOtherFormat(LPCSTR lpszPathName) {
    PictureError error;
    std::optional<PictureFileBytes> bytes = ReadPictureFile(lpszPathName, &error);
    std::unique_ptr<formats::PictureDecoder> decoder;
    if (bytes) decoder = formats::PictureDecoder::Open({bytes->get(), bytes->size()}, &error);
    formats::DecodeRequest request;
    request.background = PictureBackground();
    CDIB decoded;
    if (decoder && DecodeIntoImage(*decoder, request, decoded, &error)) {
        Install(std::move(decoded.m_pInfo), std::move(decoded.m_pBits));
        m_pIndexInfo.reset();
        return TRUE;
    }
    ReportPictureFailure(bytes ? "Failed to load file: %s" : "Failed to open file: %s", lpszPathName, error);
    return FALSE;
}
