#include "platform/gdi/load_image.h"

#include "platform/base/native_path.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/file.h"
#include "platform/gdi/bmp_decoder.h"
#include "platform/gdi/object_table.h"
#include "platform/gdi/picture_limits.h"
#include "platform/base/parallel_parts.h"

namespace {
// A file is read by one more thread for every this many bytes, up to one a core.
constexpr std::size_t kBytesPerReadingThread = std::size_t{4} << 20;
constexpr std::size_t kMostReadingThreads = 16;

thread_local PictureError t_lastFailure;

// Fails with the reason, kept for LastLoadImageFailure.
std::nullptr_t Fail(PictureError error) {
    t_lastFailure = std::move(error);
    return nullptr;
}

PictureError ReadFailure() { return {PictureErrorCode::ReadFailed, "the file could not be read"}; }

std::string LocalPath(LPCSTR name) { return NativePathOf(name); }

PictureError NotARegularFileError(os::FileKind kind) {
    switch (kind) {
    case os::FileKind::Folder: return {PictureErrorCode::NotAFile, "it is a folder, not a file"};
    case os::FileKind::Pipe: return {PictureErrorCode::NotAFile, "it is a named pipe, not a file"};
    case os::FileKind::Socket: return {PictureErrorCode::NotAFile, "it is a socket, not a file"};
    case os::FileKind::Device: return {PictureErrorCode::NotAFile, "it is a device, not a file"};
    default: return {PictureErrorCode::NotAFile, "it is not a regular file"};
    }
}

// Reads exactly `size` bytes at `offset`, or says it could not.
bool ReadAt(const os::File& file, BYTE* into, std::size_t size, std::uint64_t offset) {
    const os::ReadResult read = file.ReadAt(offset, {into, size});
    return !read.error && read.bytes == size;
}

// Reads exactly `size` bytes at `start` (the start of the file unless told) into `into`. A large block is
// read in parts on several threads at once: most of the time goes into the system providing and clearing
// fresh pages and copying into them, and that work spreads over the cores.
bool ReadFileAt(const os::File& file, BYTE* into, std::size_t size, std::uint64_t start = 0) {
    const std::size_t parts = platform::PartsFor(size, kBytesPerReadingThread, kMostReadingThreads);
    if (parts <= 1) return ReadAt(file, into, size, start);
    // 2 MiB boundaries between the parts, so that no large page is shared by two of them.
    constexpr std::size_t kPartAlignment = std::size_t{2} << 20;
    const std::size_t partSize = (size / parts + kPartAlignment - 1) / kPartAlignment * kPartAlignment;
    std::atomic<bool> allRead{true};
    platform::RunInParts((size + partSize - 1) / partSize, [&](std::size_t part) {
        const std::size_t offset = part * partSize;
        if (!ReadAt(file, into + offset, std::min(partSize, size - offset), start + offset)) allRead = false;
    });
    return allRead;
}

// A regular file opened for reading, and its length; closed with the object. When it cannot be used,
// Problem() says why.
class OpenFile {
public:
    // Not waiting: a named pipe is refused below instead of waited on.
    explicit OpenFile(const std::string& path) {
        std::error_code error;
        m_file = os::OpenForReading(path, error);
        os::FileStatus status;
        if (error || (error = m_file.Status(status))) {
            m_problem = ReadErrorOf(error);
            return;
        }
        if (status.kind != os::FileKind::Regular) {
            m_problem = NotARegularFileError(status.kind);
            return;
        }
        if (status.size > kMaxPictureFileBytes) {
            m_problem = {PictureErrorCode::TooLarge,
                         "the file is larger than the program reads (at most " + std::to_string(kMaxPictureFileBytes >> 30) + " GiB)"};
            return;
        }
        m_size = static_cast<std::size_t>(status.size);
        m_usable = true;
    }

    bool usable() const { return m_usable; }
    const PictureError& Problem() const { return m_problem; }
    const os::File& file() const { return m_file; }
    std::size_t size() const { return m_size; }
    // Whether the file is still the length it was when opened: one that grew is not trusted either.
    bool KeptItsLength() const {
        BYTE beyond = 0;
        const os::ReadResult read = m_file.ReadAt(m_size, {&beyond, 1});
        return !read.error && read.bytes == 0;
    }

private:
    os::File m_file;
    std::size_t m_size = 0;
    bool m_usable = false;
    PictureError m_problem;
};

// The first bytes of a file, all of them before its pixels (or the whole file when it is shorter); nothing
// when they cannot be read or the pixels begin so far in that reading rows alone would not pay.
constexpr std::size_t kUsualHead = std::size_t{64} << 10, kLongestRowsHead = std::size_t{1} << 20;
std::optional<std::vector<BYTE>> ReadHead(const OpenFile& file, std::size_t kLongestHead = kLongestRowsHead) {
    std::vector<BYTE> head(std::min(file.size(), kUsualHead));
    if (!ReadAt(file.file(), head.data(), head.size(), 0)) return std::nullopt;
    // Only a BMP file's header says where its pixels begin.
    if (head.size() >= sizeof(BITMAPFILEHEADER) && head[0] == 'B' && head[1] == 'M') {
        const std::size_t pixelOffset = DWORD{head[10]} | (DWORD{head[11]} << 8) | (DWORD{head[12]} << 16) | (DWORD{head[13]} << 24);
        if (pixelOffset > head.size() && pixelOffset <= file.size()) {
            if (pixelOffset > kLongestHead) return std::nullopt;
            const std::size_t had = head.size();
            head.resize(pixelOffset);
            if (!ReadAt(file.file(), head.data() + had, pixelOffset - had, had)) return std::nullopt;
        }
    }
    return head;
}
HBITMAP MakeSection(DecodedBmp decoded) {
    auto section = std::make_unique<BitmapObject>();
    section->width = decoded.header.biWidth;
    section->height = decoded.header.biHeight;
    section->isDibSection = true;
    section->sectionHeader = decoded.header;
    section->sectionColors = std::move(decoded.colors);
    section->sectionBits = std::move(decoded.bits);
    return gdi_detail::Adopt(std::move(section));
}
}  // namespace

HBITMAP LoadImageA(void* hInstance, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad) {
    t_lastFailure = PictureError{};
    if (hInstance != nullptr || name == nullptr || type != IMAGE_BITMAP || cx != 0 || cy != 0 ||
        fuLoad != (LR_LOADFROMFILE | LR_CREATEDIBSECTION))
        return Fail({PictureErrorCode::Unsupported, "the request is not one for a bitmap file"});
    const OpenFile file(LocalPath(name));
    if (!file.usable()) return Fail(file.Problem());
    // The headers are read and checked first; the rest of the file only once they say what it holds
    // fits the limits and the file, and only as far as decoding reads.
    const std::optional<std::vector<BYTE>> head = ReadHead(file, file.size());
    if (!head) return Fail(ReadFailure());
    PictureError why;
    const std::optional<std::size_t> needed = BmpBytesNeeded(*head, file.size(), &why);
    if (!needed) return Fail(why);
    HeapBlock bytes = AllocateFileBlock(std::span<const BYTE>(*head).first(std::min(head->size(), sizeof(BITMAPFILEHEADER))), *needed);
    if (!bytes) return Fail(OutOfMemoryError());
    if (!ReadFileAt(file.file(), bytes.get(), *needed) || !file.KeptItsLength()) return Fail(ReadFailure());
    std::optional<DecodedBmp> decoded = DecodeBmp(std::move(bytes), &why);
    if (!decoded) return Fail(why);
    return MakeSection(std::move(*decoded));
}

const PictureError& LastLoadImageFailure() { return t_lastFailure; }

PictureError RegularFileProblem(LPCSTR name) {
    if (name == nullptr || *name == 0) return {PictureErrorCode::NotFound, "no file name"};
    os::FileStatus status;
    if (const std::error_code error = os::StatusOf(LocalPath(name), os::Links::Followed, status)) return ReadErrorOf(error);
    return status.kind == os::FileKind::Regular ? PictureError{} : NotARegularFileError(status.kind);
}

HeapBlock TakeDIBSectionBits(HBITMAP hSection) {
    if (hSection == nullptr || !hSection->isDibSection) return HeapBlock();
    return std::move(hSection->sectionBits);
}

bool DescribeImageRows(LPCSTR name, BITMAPINFOHEADER* header) {
    if (name == nullptr || header == nullptr) return false;
    const OpenFile file(LocalPath(name));
    if (!file.usable()) return false;
    const std::optional<std::vector<BYTE>> head = ReadHead(file);
    if (!head) return false;
    const std::optional<BmpFileRows> rows = DescribeBmpRows(*head, file.size());
    if (!rows) return false;
    *header = rows->header;
    return true;
}

HBITMAP LoadImageRows(LPCSTR name, LONG top, LONG count) {
    if (name == nullptr || top < 0 || count <= 0) return nullptr;
    const OpenFile file(LocalPath(name));
    if (!file.usable()) return nullptr;
    const std::optional<std::vector<BYTE>> head = ReadHead(file);
    if (!head) return nullptr;
    auto read = [&file](std::uint64_t offset, std::size_t size, BYTE* into) {
        return offset <= file.size() && size <= file.size() - offset && ReadAt(file.file(), into, size, offset);
    };
    std::optional<DecodedBmp> decoded = DecodeBmpRows(*head, file.size(), read, static_cast<std::uint64_t>(top),
                                                      static_cast<std::uint64_t>(count));
    if (!decoded || !file.KeptItsLength()) return nullptr;
    return MakeSection(std::move(*decoded));
}

struct ImageBands::Parts {
    explicit Parts(const std::string& path) : file(path) {}
    OpenFile file;
    std::optional<BmpBandDecoder> decoder;
};

ImageBands::ImageBands(std::unique_ptr<Parts> parts) : m_parts(std::move(parts)) {}
ImageBands::~ImageBands() = default;

std::unique_ptr<ImageBands> ImageBands::Open(LPCSTR name) {
    t_lastFailure = PictureError{};
    if (name == nullptr) return Fail({PictureErrorCode::NotFound, "no file name"});
    auto parts = std::make_unique<Parts>(LocalPath(name));
    const OpenFile& file = parts->file;
    if (!file.usable()) return Fail(file.Problem());
    const std::optional<std::vector<BYTE>> head = ReadHead(file, file.size());
    if (!head) return Fail(ReadFailure());
    auto read = [&file](std::uint64_t offset, std::size_t size, BYTE* into) {
        return offset <= file.size() && size <= file.size() - offset && ReadFileAt(file.file(), into, size, offset);
    };
    PictureError why;
    parts->decoder = BmpBandDecoder::Open(*head, file.size(), read, &why);
    if (!parts->decoder) return Fail(why);
    return std::unique_ptr<ImageBands>(new ImageBands(std::move(parts)));
}

const BITMAPINFOHEADER& ImageBands::Header() const { return m_parts->decoder->Header(); }

LONG ImageBands::RowsLeft() const { return static_cast<LONG>(m_parts->decoder->RowsLeft()); }

HBITMAP ImageBands::NextBand(LONG count) {
    t_lastFailure = PictureError{};
    if (count <= 0) return Fail({PictureErrorCode::Damaged, "rows were asked for that the picture does not have"});
    PictureError why;
    std::optional<DecodedBmp> decoded = m_parts->decoder->NextBand(static_cast<std::uint64_t>(count), &why);
    if (!decoded) return Fail(why);
    if (!m_parts->file.KeptItsLength()) return Fail(ReadFailure());
    return MakeSection(std::move(*decoded));
}
