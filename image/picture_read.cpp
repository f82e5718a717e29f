// Reading pictures: BMP files by the loader first and the program's own reader when the loader refuses
// them, the other formats by their libraries, and packed DIBs from memory.
#include "image/picture_read.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "image/picture_file.h"
#include "pixels/picture_limits.h"
#include "pixels/pixel_rows.h"

using pixels::kMaxPicturePixels;
using pixels::kMaxPixelBytes;

namespace {
constexpr std::size_t kFileHeaderSize = sizeof(BITMAPFILEHEADER);
constexpr std::size_t kHeaderSize = Picture::kHeaderSize;
constexpr std::size_t kCoreHeaderSize = sizeof(BITMAPCOREHEADER);
constexpr const char* kOpenFailed = "Failed to open file: %s";
constexpr const char* kLoadFailed = "Failed to load file: %s";
constexpr const char* kNotAPictureReason =
    "not a picture in a format the program reads (BMP, JPEG, PNG, WebP, GIF, TIFF, HEIC, HEIF or AVIF)";

bool IsSupportedBitCount(int bitCount) {
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 || bitCount == 32;
}

PictureError Refusal(PictureErrorCode code, std::string reason) { return PictureError{code, std::move(reason)}; }

// How the program's own reader fared with a file.
enum class OwnReading { Read, Refused, NotOpened };

OwnReading ReadWithOwnReader(const char* path, Picture& picture) {
    const std::unique_ptr<SharedReadFile> file = SharedReadFile::Open(path, nullptr);
    if (!file) return OwnReading::NotOpened;
    const std::optional<std::uint64_t> length = file->Length();
    const auto read = [&file](std::uint64_t offset, void* into, std::size_t size) { return file->ReadAt(offset, into, size); };
    return length && !ReadBmpBytes(*length, read, picture).failed() ? OwnReading::Read : OwnReading::Refused;
}
}  // namespace

// ---- files of any format --------------------------------------------------------------------------

PictureFailure LoadPicture(const char* path, Picture& picture) {
    // Only a regular file is read by either reader: a named pipe or a device would be waited on, or read
    // without end.
    const PictureError notAFile = RegularFileProblem(path);
    if (notAFile.failed()) return PictureFailureOf(kOpenFailed, path, notAFile);
    // A picture in another format goes to its own library; BMP files are read as they always were.
    const formats::Format format = PictureFileFormat(path);
    if (format != formats::Format::Bmp && format != formats::Format::Unknown) return LoadOtherFormatPicture(path, picture);

    // The loader reads every layout the program's own reader does, so its reason is the one the user is
    // told when both refuse.
    PictureError why = ReadBmpPicture(path, picture);
    if (!why.failed()) return {};
    const OwnReading own = ReadWithOwnReader(path, picture);
    if (own == OwnReading::Read) return {};
    if (own == OwnReading::NotOpened) return PictureFailureOf(kOpenFailed, path, std::move(why));
    // Neither "BM" nor any other format's signature: the program reads more than BMP files now.
    if (why.code == PictureErrorCode::NotBmp && format == formats::Format::Unknown) why.reason = kNotAPictureReason;
    return PictureFailureOf(kLoadFailed, path, std::move(why));
}

PictureFailure LoadOtherFormatPicture(const char* path, Picture& picture) {
    PictureError error;
    std::optional<PictureFileBytes> bytes = ReadPictureFile(path, &error);
    std::unique_ptr<formats::PictureDecoder> decoder;
    if (bytes) decoder = formats::PictureDecoder::Open({bytes->get(), bytes->size()}, &error);
    formats::DecodeRequest request;
    request.background = PictureBackground();
    if (decoder && DecodeIntoImage(*decoder, request, picture, &error)) return {};
    return PictureFailureOf(bytes ? kLoadFailed : kOpenFailed, path, std::move(error));
}

// ---- BMP files by the loader ----------------------------------------------------------------------

PictureError InstallDecodedBmp(DecodedBmp decoded, Picture& picture) {
    const BITMAPINFOHEADER& decodedHeader = decoded.header;
    const int depth = decodedHeader.biBitCount;
    const std::size_t n = std::max<std::size_t>(Picture::FullTableSize(depth), Picture::GetColorCount(&decodedHeader));
    HeapBlock info = HeapBlock::Allocate(kHeaderSize + 4 * n);
    if (!info) return OutOfMemoryError();
    std::memcpy(info.get(), &decodedHeader, kHeaderSize);

    // The header and table a read-back of the rows at their own depth gives, which is what pictures
    // were made of while the device's sections were read back: only rows whose geometry the pixel core
    // can walk, all of them there, are taken.
    const std::uint64_t stride = Picture::StrideFor(decodedHeader.biWidth, depth);
    const bool walkable = IsSupportedBitCount(depth) && decodedHeader.biCompression == BI_RGB && decodedHeader.biWidth > 0 &&
                          decodedHeader.biHeight > 0 &&
                          pixels::DescribeRows(decodedHeader.biWidth, decodedHeader.biHeight, depth, decoded.bits.get());
    if (!walkable || decoded.bits.size() / stride < static_cast<std::uint64_t>(decodedHeader.biHeight))
        return Refusal(PictureErrorCode::Unsupported, "the platform gave back a picture the program cannot use");
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.get());
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(stride * static_cast<std::uint64_t>(decodedHeader.biHeight));
    header->biClrUsed = depth <= 8 ? (DWORD{1} << depth) : 0;
    if (depth <= 8) {
        const std::size_t copied = std::min<std::size_t>(decoded.colors.size(), std::size_t{1} << depth);
        std::copy_n(decoded.colors.begin(), copied, reinterpret_cast<RGBQUAD*>(info.get() + kHeaderSize));
        // the rest of the depth's table stays zero
    }
    picture.Install(std::move(info), std::move(decoded.bits));
    return {};
}

PictureError ReadBmpPicture(const char* path, Picture& picture) {
    PictureError error;
    std::optional<DecodedBmp> decoded = ReadBmpFile(path, &error);
    if (!decoded) return error;
    return InstallDecodedBmp(std::move(*decoded), picture);
}

PictureError ReadPictureRows(const char* path, std::int32_t top, std::int32_t count, Picture& picture) {
    PictureError error;
    std::optional<DecodedBmp> decoded = ReadBmpFileRows(path, top, count, &error);
    if (!decoded) return error;
    return InstallDecodedBmp(std::move(*decoded), picture);
}

std::unique_ptr<PictureBands> PictureBands::Open(const char* path, PictureError* error) {
    std::unique_ptr<BmpFileBands> bands = BmpFileBands::Open(path, error);
    if (!bands) return nullptr;
    return std::unique_ptr<PictureBands>(new PictureBands(std::move(bands)));
}

PictureError PictureBands::NextBand(std::int32_t count, Picture& band) {
    PictureError error;
    std::optional<DecodedBmp> decoded = m_bands->NextBand(count, &error);
    if (!decoded) return error;
    return InstallDecodedBmp(std::move(*decoded), band);
}

// ---- the program's own reader ---------------------------------------------------------------------

PictureError ReadBmpBytes(std::uint64_t available, const BmpByteReader& read, Picture& picture) {
    using Code = PictureErrorCode;
    BITMAPFILEHEADER fileHeader{};
    const std::size_t fileHeaderRead = read(0, &fileHeader, kFileHeaderSize);
    if (fileHeaderRead >= 2 && fileHeader.bfType != kBitmapFileType)
        return NotABmpError({reinterpret_cast<const BYTE*>(&fileHeader), fileHeaderRead});
    if (fileHeaderRead < kFileHeaderSize) {
        if (available == 0) return Refusal(Code::Damaged, "the file is empty");
        return Refusal(Code::Damaged, "the file is too short to be a BMP file");
    }

    BITMAPINFOHEADER header{};
    if (read(kFileHeaderSize, &header, kHeaderSize) < kHeaderSize) return Refusal(Code::Damaged, "the file ends inside its header");

    bool coreHeader = false;
    if (header.biSize == kHeaderSize) {
        // a Windows header
    } else if (header.biSize == kCoreHeaderSize) {
        BITMAPCOREHEADER core{};
        if (read(kFileHeaderSize, &core, kCoreHeaderSize) < kCoreHeaderSize)
            return Refusal(Code::Damaged, "the file ends inside its header");
        header = BITMAPINFOHEADER{};
        header.biSize = kHeaderSize;
        header.biWidth = core.bcWidth;
        header.biHeight = core.bcHeight;
        header.biPlanes = core.bcPlanes;
        header.biBitCount = core.bcBitCount;
        coreHeader = true;
    } else {
        return Refusal(Code::Unsupported, "a header of " + std::to_string(header.biSize) + " bytes is not one the program reads");
    }

    // What reaches this reader is what the loader refused. Only plain rows that the later steps can walk
    // are kept: compressed and bit-field data, and sizes that describe no rows, are refused.
    if (header.biCompression != BI_RGB)
        return Refusal(Code::Unsupported, "compression " + std::to_string(header.biCompression) + " is not one the program reads");
    if (!IsSupportedBitCount(header.biBitCount))
        return Refusal(Code::Unsupported, std::to_string(header.biBitCount) + " bits per pixel is not a BMP depth");
    if (header.biWidth > 0 && header.biHeight < 0)
        return Refusal(Code::Unsupported, "rows stored top-down are read only by the platform's loader");
    if (header.biWidth <= 0 || header.biHeight <= 0)
        return Refusal(Code::Damaged,
                       std::to_string(header.biWidth) + " x " + std::to_string(header.biHeight) + " is not a picture size");

    const std::uint64_t n = Picture::GetColorCount(&header);
    const std::uint64_t entrySize = coreHeader ? sizeof(RGBTRIPLE) : sizeof(RGBQUAD);
    const std::uint64_t tableOffset = kFileHeaderSize + (coreHeader ? kCoreHeaderSize : kHeaderSize);
    if (tableOffset + n * entrySize > available) return Refusal(Code::Damaged, "the file ends inside its colour table");
    const std::uint64_t r = std::max<std::uint64_t>(n, Picture::FullTableSize(header.biBitCount));

    HeapBlock info = HeapBlock::Allocate(kHeaderSize + 4 * r);
    if (!info) return OutOfMemoryError();
    std::memcpy(info.get(), &header, kHeaderSize);
    RGBQUAD* colors = reinterpret_cast<RGBQUAD*>(info.get() + kHeaderSize);
    if (!coreHeader) {
        const std::size_t tableBytes = static_cast<std::size_t>(4 * n);
        if (read(tableOffset, colors, tableBytes) < tableBytes) return Refusal(Code::Damaged, "the file ends inside its colour table");
    } else {
        for (std::uint64_t i = 0; i < n; ++i) {
            RGBTRIPLE triple{};
            if (read(tableOffset + i * sizeof(triple), &triple, sizeof(triple)) < sizeof(triple))
                return Refusal(Code::Damaged, "the file ends inside its colour table");
            colors[i] = RGBQUAD{triple.rgbtBlue, triple.rgbtGreen, triple.rgbtRed, 0};
        }
    }

    // The pixel block must hold every row the header describes, lie inside the file, and stay within the
    // limits; all of it is known before the buffer is allocated. bfSize is not read, as the loader does
    // not read it: writers get it wrong too often, and the file's own length says where it ends.
    const std::uint64_t pixels = static_cast<std::uint64_t>(header.biWidth) * static_cast<std::uint64_t>(header.biHeight);
    const std::string size = std::to_string(header.biWidth) + " x " + std::to_string(header.biHeight);
    if (pixels > kMaxPicturePixels)
        return Refusal(Code::TooLarge,
                       size + " is larger than the program can hold (at most " + std::to_string(kMaxPicturePixels) + " pixels)");
    const std::uint64_t rowsSize = Picture::StrideFor(header.biWidth, header.biBitCount) * static_cast<std::uint64_t>(header.biHeight);
    if (rowsSize > kMaxPixelBytes)
        return Refusal(Code::TooLarge, size + " is larger than the program can hold (at most " +
                                           std::to_string(kMaxPixelBytes >> 20) + " MiB of pixels)");
    if (fileHeader.bfOffBits > available || rowsSize > available - fileHeader.bfOffBits)
        return Refusal(Code::Damaged, "the file ends before its pixels");

    // Only the rows are read: bytes the file says follow them are never used, and would cost memory.
    HeapBlock bits = HeapBlock::Allocate(static_cast<std::size_t>(rowsSize));
    if (!bits) return OutOfMemoryError();
    if (read(fileHeader.bfOffBits, bits.get(), static_cast<std::size_t>(rowsSize)) < rowsSize)
        return Refusal(Code::Damaged, "the file ends before its pixels");

    // The image size counts every row, so that re-indexing covers every pixel.
    reinterpret_cast<BITMAPINFOHEADER*>(info.get())->biSizeImage = static_cast<DWORD>(rowsSize);
    picture.Install(std::move(info), std::move(bits));
    return {};
}

// ---- packed DIBs ----------------------------------------------------------------------------------

PictureError ReadPackedDib(const void* data, std::size_t size, Picture& picture) {
    using Code = PictureErrorCode;
    if (data == nullptr || size < sizeof(BITMAPINFOHEADER)) return Refusal(Code::Damaged, "the picture handed over is too short to be one");
    BITMAPINFOHEADER header;
    std::memcpy(&header, data, sizeof header);
    // The pixels follow the header, its colour masks and its colour table, as in a file after its header.
    std::uint64_t pixelsAt = kFileHeaderSize + std::uint64_t{header.biSize} + 4 * std::uint64_t{Picture::GetColorCount(data)};
    if (header.biSize == kHeaderSize && header.biCompression == BI_BITFIELDS) pixelsAt += 12;
    HeapBlock file = HeapBlock::AllocateUncleared(kFileHeaderSize + size);
    if (!file) return OutOfMemoryError();
    BITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = kBitmapFileType;
    fileHeader.bfSize = static_cast<DWORD>(std::min<std::uint64_t>(file.size(), 0xFFFFFFFFu));
    fileHeader.bfOffBits = static_cast<DWORD>(std::min<std::uint64_t>(pixelsAt, 0xFFFFFFFFu));
    std::memcpy(file.get(), &fileHeader, kFileHeaderSize);
    std::memcpy(file.get() + kFileHeaderSize, data, size);

    PictureError why;
    std::optional<DecodedBmp> decoded = DecodeBmp(std::move(file), &why);
    if (!decoded) return why;
    const std::size_t n = std::max<std::size_t>(Picture::FullTableSize(decoded->header.biBitCount), decoded->colors.size());
    HeapBlock info = HeapBlock::Allocate(kHeaderSize + 4 * n);
    if (!info) return OutOfMemoryError();
    std::memcpy(info.get(), &decoded->header, kHeaderSize);
    if (!decoded->colors.empty()) std::memcpy(info.get() + kHeaderSize, decoded->colors.data(), 4 * decoded->colors.size());
    picture.Install(std::move(info), std::move(decoded->bits));
    return {};
}
