#include "platform/gdi/load_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/gdi/bmp_decoder.h"
#include "platform/gdi/object_table.h"
#include "platform/parallel_parts.h"

namespace {
// No file longer than this is read: even run-length data at two bytes a pixel fills the largest
// decoded buffer with half of it.
constexpr std::uintmax_t kMaxFileBytes = 2 * kMaxDecodedBytes;
// A file is read by one more thread for every this many bytes, up to one a core.
constexpr std::size_t kBytesPerReadingThread = std::size_t{4} << 20;
constexpr std::size_t kMostReadingThreads = 16;

std::string LocalPath(LPCSTR name) {
    std::string path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Reads exactly `size` bytes at `offset`, or says it could not.
bool ReadAt(int fd, BYTE* into, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t got = ::pread(fd, into, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

// Reads exactly `size` bytes from the start of the file into `into`. A large file is read in parts on
// several threads at once: most of the time goes into the system providing and clearing fresh pages
// and copying into them, and that work spreads over the cores.
bool ReadFileAt(int fd, BYTE* into, std::size_t size) {
    const std::size_t parts = platform::PartsFor(size, kBytesPerReadingThread, kMostReadingThreads);
    if (parts <= 1) return ReadAt(fd, into, size, 0);
    // 2 MiB boundaries between the parts, so that no large page is shared by two of them.
    constexpr std::size_t kPartAlignment = std::size_t{2} << 20;
    const std::size_t partSize = (size / parts + kPartAlignment - 1) / kPartAlignment * kPartAlignment;
    std::atomic<bool> allRead{true};
    platform::RunInParts((size + partSize - 1) / partSize, [&](std::size_t part) {
        const std::size_t offset = part * partSize;
        if (!ReadAt(fd, into + offset, std::min(partSize, size - offset), static_cast<off_t>(offset))) allRead = false;
    });
    return allRead;
}

// The whole of a regular file, in a block placed for decoding (see AllocateFileBlock), or nothing when
// it cannot be read, is too long, or changes length while it is read.
std::optional<HeapBlock> ReadWholeFile(const std::string& path) {
    // Not blocking: a named pipe is refused below instead of waited on.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        static_cast<std::uintmax_t>(status.st_size) > kMaxFileBytes)
        return std::nullopt;
    const std::size_t size = static_cast<std::size_t>(status.st_size);
    BYTE start[sizeof(BITMAPFILEHEADER)]{};
    const std::size_t startSize = std::min(size, sizeof start);
    if (!ReadAt(fd, start, startSize, 0)) return std::nullopt;
    HeapBlock file = AllocateFileBlock(std::span<const BYTE>(start, startSize), size);
    if (!file || !ReadFileAt(fd, file.get(), size)) return std::nullopt;
    // A file that grew since it was measured is not trusted either.
    BYTE beyond = 0;
    if (::pread(fd, &beyond, 1, static_cast<off_t>(size)) != 0) return std::nullopt;
    return file;
}
}  // namespace

HBITMAP LoadImageA(void* hInstance, LPCSTR name, UINT type, int cx, int cy, UINT fuLoad) {
    if (hInstance != nullptr || name == nullptr || type != IMAGE_BITMAP || cx != 0 || cy != 0 ||
        fuLoad != (LR_LOADFROMFILE | LR_CREATEDIBSECTION))
        return nullptr;
    std::optional<HeapBlock> file = ReadWholeFile(LocalPath(name));
    if (!file) return nullptr;
    std::optional<DecodedBmp> decoded = DecodeBmp(std::move(*file));
    if (!decoded) return nullptr;

    auto section = std::make_unique<BitmapObject>();
    section->width = decoded->header.biWidth;
    section->height = decoded->header.biHeight;
    section->isDibSection = true;
    section->sectionHeader = decoded->header;
    section->sectionColors = std::move(decoded->colors);
    section->sectionBits = std::move(decoded->bits);
    return gdi_detail::Adopt(std::move(section));
}

HeapBlock TakeDIBSectionBits(HBITMAP hSection) {
    if (hSection == nullptr || !hSection->isDibSection) return HeapBlock();
    return std::move(hSection->sectionBits);
}
