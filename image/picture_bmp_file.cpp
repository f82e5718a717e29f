// Reading BMP files: only as much of a file as its headers say decoding needs, read in parts on several
// threads when it is large, and checked to have kept its length meanwhile.
#include "image/picture_bmp_file.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "os/file.h"
#include "pixels/picture_limits.h"
#include "platform/base/native_path.h"
#include "platform/base/parallel_parts.h"

using pixels::kMaxPictureFileBytes;

namespace {
// A file is read by one more thread for every this many bytes, up to one a core.
constexpr std::size_t kBytesPerReadingThread = std::size_t{4} << 20;
constexpr std::size_t kMostReadingThreads = 16;

// Fails with the reason where the caller asked for it.
std::nullopt_t Fail(PictureError* error, PictureError why) {
    if (error != nullptr) *error = std::move(why);
    return std::nullopt;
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
}  // namespace

std::optional<DecodedBmp> ReadBmpFile(const char* name, PictureError* error) {
    if (name == nullptr) return Fail(error, {PictureErrorCode::NotFound, "no file name"});
    const OpenFile file(LocalPath(name));
    if (!file.usable()) return Fail(error, file.Problem());
    const std::optional<std::vector<BYTE>> head = ReadHead(file, file.size());
    if (!head) return Fail(error, ReadFailure());
    PictureError why;
    const std::optional<std::size_t> needed = BmpBytesNeeded(*head, file.size(), &why);
    if (!needed) return Fail(error, why);
    HeapBlock bytes = AllocateFileBlock(std::span<const BYTE>(*head).first(std::min(head->size(), sizeof(BITMAPFILEHEADER))), *needed);
    if (!bytes) return Fail(error, OutOfMemoryError());
    if (!ReadFileAt(file.file(), bytes.get(), *needed) || !file.KeptItsLength()) return Fail(error, ReadFailure());
    std::optional<DecodedBmp> decoded = DecodeBmp(std::move(bytes), &why);
    if (!decoded) return Fail(error, why);
    return decoded;
}

PictureError RegularFileProblem(const char* name) {
    if (name == nullptr || *name == 0) return {PictureErrorCode::NotFound, "no file name"};
    os::FileStatus status;
    if (const std::error_code error = os::StatusOf(LocalPath(name), os::Links::Followed, status)) return ReadErrorOf(error);
    return status.kind == os::FileKind::Regular ? PictureError{} : NotARegularFileError(status.kind);
}

bool DescribeBmpFileRows(const char* name, BITMAPINFOHEADER* header) {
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

std::optional<DecodedBmp> ReadBmpFileRows(const char* name, std::int32_t top, std::int32_t count, PictureError* error) {
    if (name == nullptr || top < 0 || count <= 0)
        return Fail(error, {PictureErrorCode::Damaged, "rows were asked for that the picture does not have"});
    const OpenFile file(LocalPath(name));
    if (!file.usable()) return Fail(error, file.Problem());
    const std::optional<std::vector<BYTE>> head = ReadHead(file);
    if (!head) return Fail(error, ReadFailure());
    auto read = [&file](std::uint64_t offset, std::size_t size, BYTE* into) {
        return offset <= file.size() && size <= file.size() - offset && ReadAt(file.file(), into, size, offset);
    };
    std::optional<DecodedBmp> decoded = DecodeBmpRows(*head, file.size(), read, static_cast<std::uint64_t>(top),
                                                      static_cast<std::uint64_t>(count), error);
    if (decoded && !file.KeptItsLength()) return Fail(error, ReadFailure());
    return decoded;
}

struct BmpFileBands::Parts {
    explicit Parts(const std::string& path) : file(path) {}
    OpenFile file;
    std::optional<BmpBandDecoder> decoder;
};

BmpFileBands::BmpFileBands(std::unique_ptr<Parts> parts) : m_parts(std::move(parts)) {}
BmpFileBands::~BmpFileBands() = default;

std::unique_ptr<BmpFileBands> BmpFileBands::Open(const char* name, PictureError* error) {
    const auto refuse = [error](PictureError why) {
        if (error != nullptr) *error = std::move(why);
        return nullptr;
    };
    if (name == nullptr) return refuse({PictureErrorCode::NotFound, "no file name"});
    auto parts = std::make_unique<Parts>(LocalPath(name));
    const OpenFile& file = parts->file;
    if (!file.usable()) return refuse(file.Problem());
    const std::optional<std::vector<BYTE>> head = ReadHead(file, file.size());
    if (!head) return refuse(ReadFailure());
    auto read = [&file](std::uint64_t offset, std::size_t size, BYTE* into) {
        return offset <= file.size() && size <= file.size() - offset && ReadFileAt(file.file(), into, size, offset);
    };
    PictureError why;
    parts->decoder = BmpBandDecoder::Open(*head, file.size(), read, &why);
    if (!parts->decoder) return refuse(why);
    return std::unique_ptr<BmpFileBands>(new BmpFileBands(std::move(parts)));
}

const BITMAPINFOHEADER& BmpFileBands::Header() const { return m_parts->decoder->Header(); }

std::int32_t BmpFileBands::RowsLeft() const { return static_cast<std::int32_t>(m_parts->decoder->RowsLeft()); }

std::optional<DecodedBmp> BmpFileBands::NextBand(std::int32_t count, PictureError* error) {
    if (count <= 0) return Fail(error, {PictureErrorCode::Damaged, "rows were asked for that the picture does not have"});
    PictureError why;
    std::optional<DecodedBmp> decoded = m_parts->decoder->NextBand(static_cast<std::uint64_t>(count), &why);
    if (!decoded) return Fail(error, why);
    if (!m_parts->file.KeptItsLength()) return Fail(error, ReadFailure());
    return decoded;
}

std::unique_ptr<SharedReadFile> SharedReadFile::Open(const char* name, PictureError* error) {
    std::error_code failure;
    os::File file = os::OpenFile(LocalPath(name), os::OpenMode{}, failure);
    if (!failure) failure = file.Lock(os::LockKind::Shared, false);
    if (failure) {
        if (error != nullptr) *error = ReadErrorOf(failure);
        return nullptr;
    }
    return std::unique_ptr<SharedReadFile>(new SharedReadFile(std::move(file)));
}

std::optional<std::uint64_t> SharedReadFile::Length() const {
    os::FileStatus status;
    if (m_file.Status(status)) return std::nullopt;
    return status.size;
}

std::size_t SharedReadFile::ReadAt(std::uint64_t offset, void* into, std::size_t size) const {
    return m_file.ReadAt(offset, {static_cast<BYTE*>(into), size}).bytes;
}
