#include "image/picture_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "platform/base/native_path.h"
#include "platform/base/parallel_parts.h"
#include "platform/gdi/load_image.h"
#include "platform/gdi/picture_limits.h"

namespace {

pixels::Rgb g_background{0, 0, 0};
std::atomic<PictureFileReadSeam> g_readSeam{nullptr};

// A file is read by one more thread for every this many bytes (most of the time of a large read goes
// into the system providing fresh pages and copying into them, which spreads over the cores).
constexpr std::size_t kBytesPerReadingThread = std::size_t{4} << 20;
constexpr std::size_t kMostReadingThreads = 16;

// Closes the descriptor however the reading ends.
struct OpenFile {
    int fd;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// How reading a stretch of the file ended: every byte read, the file ending first, or an error.
struct ReadEnd {
    bool cutShort = false;
    int error = 0;
    bool whole() const { return !cutShort && error == 0; }
};

ReadEnd ReadAt(int fd, BYTE* into, std::size_t size, off_t offset) {
    while (size > 0) {
        const ssize_t got = ::pread(fd, into, size, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return {false, errno};
        if (got == 0) return {true, 0};
        into += got;
        size -= static_cast<std::size_t>(got);
        offset += got;
    }
    return {};
}

// All `size` bytes from the start of the file, a large file in parts on several threads at once.
ReadEnd ReadWhole(int fd, BYTE* into, std::size_t size) {
    const std::size_t parts = platform::PartsFor(size, kBytesPerReadingThread, kMostReadingThreads);
    if (parts <= 1) return ReadAt(fd, into, size, 0);
    // 2 MiB boundaries between the parts, so that no large page is shared by two of them.
    constexpr std::size_t kPartAlignment = std::size_t{2} << 20;
    const std::size_t partSize = (size / parts + kPartAlignment - 1) / kPartAlignment * kPartAlignment;
    std::vector<ReadEnd> ends((size + partSize - 1) / partSize);
    platform::RunInParts(ends.size(), [&](std::size_t part) {
        const std::size_t offset = part * partSize;
        ends[part] = ReadAt(fd, into + offset, std::min(partSize, size - offset), static_cast<off_t>(offset));
    });
    for (const ReadEnd& end : ends)
        if (end.error != 0) return end;
    for (const ReadEnd& end : ends)
        if (end.cutShort) return end;
    return {};
}

PictureError CutShortError() {
    return {PictureErrorCode::ReadFailed, "the file was cut short while it was read"};
}

}  // namespace

void SetPictureBackground(pixels::Rgb background) { g_background = background; }
pixels::Rgb PictureBackground() { return g_background; }

void SetPictureFileReadSeam(PictureFileReadSeam seam) { g_readSeam = seam; }

formats::Format PictureFileFormat(LPCSTR lpszPathName) {
    OpenFile file{::open(NativePathOf(lpszPathName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return formats::Format::Unknown;
    BYTE head[64];
    ssize_t got;
    do got = ::read(file.fd, head, sizeof(head));
    while (got < 0 && errno == EINTR);
    if (got <= 0) return formats::Format::Unknown;
    return formats::DetectFormat({head, static_cast<std::size_t>(got)});
}

std::optional<PictureFileBytes> ReadPictureFile(LPCSTR lpszPathName, PictureError* error) {
    const auto fail = [error](PictureError why) -> std::optional<PictureFileBytes> {
        if (error != nullptr) *error = std::move(why);
        return std::nullopt;
    };
    const PictureError notAFile = RegularFileProblem(lpszPathName);
    if (notAFile.failed()) return fail(notAFile);
    // Not blocking: a named pipe put in the file's place since is refused below instead of waited on.
    OpenFile file{::open(NativePathOf(lpszPathName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0) return fail(ReadErrorFromErrno(errno));
    if (!S_ISREG(info.st_mode)) return fail({PictureErrorCode::NotAFile, "it is not a regular file"});
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    if (size > kMaxPictureFileBytes)
        return fail({PictureErrorCode::TooLarge,
                     "the file is larger than the program reads (at most " + std::to_string(kMaxPictureFileBytes) + " bytes)"});
    if (const PictureFileReadSeam seam = g_readSeam) seam(file.fd, size);
    HeapBlock bytes = HeapBlock::AllocateUncleared(static_cast<std::size_t>(size));
    if (size > 0 && !bytes) return fail(OutOfMemoryError());
    const ReadEnd end = ReadWhole(file.fd, bytes.get(), static_cast<std::size_t>(size));
    if (end.error != 0) return fail(ReadErrorFromErrno(end.error));
    if (end.cutShort) return fail(CutShortError());
    // A byte past the size it had: it is being written meanwhile, and what was read may be half of it.
    BYTE beyond = 0;
    ssize_t more;
    do more = ::pread(file.fd, &beyond, 1, static_cast<off_t>(size));
    while (more < 0 && errno == EINTR);
    if (more > 0) return fail({PictureErrorCode::ReadFailed, "the file grew while it was read"});
    return bytes;
}

bool DecodeIntoImage(formats::PictureDecoder& decoder, const formats::DecodeRequest& request, CDIB& image,
                     PictureError* error) {
    std::uint32_t width = 0, height = 0;
    decoder.OutputSize(request, &width, &height);
    const std::uint64_t stride = CDIB::StrideFor(width, 24);
    const std::uint64_t bytes = stride * height;
    if (width == 0 || height == 0 || width > static_cast<std::uint32_t>(INT32_MAX) ||
        height > static_cast<std::uint32_t>(INT32_MAX) || bytes > kMaxPixelBytes) {
        if (error != nullptr) *error = {PictureErrorCode::TooLarge, "the picture is larger than the program can hold"};
        return false;
    }
    HeapBlock info = TrueColourHeader(width, height, bytes);
    HeapBlock bits = HeapBlock::AllocateUncleared(static_cast<std::size_t>(bytes));
    if (!info || !bits) {
        if (error != nullptr) *error = OutOfMemoryError();
        return false;
    }
    if (!decoder.DecodeInto(request, {bits.get(), bits.size()}, static_cast<std::size_t>(stride), error)) return false;
    // The padding at the end of each row is part of the file Save As writes: zero, as a BMP's is.
    const std::size_t rowBytes = std::size_t{width} * 3;
    if (stride > rowBytes)
        for (std::uint32_t y = 0; y < height; ++y) std::fill_n(bits.get() + y * stride + rowBytes, stride - rowBytes, BYTE{0});
    image.Install(std::move(info), std::move(bits));
    return true;
}

HeapBlock TrueColourHeader(std::uint32_t width, std::uint32_t height, std::uint64_t bytes) {
    HeapBlock info = HeapBlock::Allocate(CDIB::kHeaderSize);
    if (!info) return info;
    auto* header = reinterpret_cast<BITMAPINFOHEADER*>(info.get());
    header->biSize = CDIB::kHeaderSize;
    header->biWidth = static_cast<LONG>(width);
    header->biHeight = static_cast<LONG>(height);
    header->biPlanes = 1;
    header->biBitCount = 24;
    header->biCompression = BI_RGB;
    header->biSizeImage = static_cast<DWORD>(bytes);
    return info;
}
