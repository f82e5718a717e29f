/*
 * Recognises a picture file by its leading bytes, brings its contents into memory and has a format
 * decoder fill a 24-bit image. ReadPictureFile returns an object owning either a heap copy or a
 * mapping. DecodeIntoImage builds header and pixels in blocks of its own and installs them
 * together as its last step. The background colour is one value for the whole process, kept
 * without a lock.
 */
#include "image/picture_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <unistd.h>

#include <utility>

#include "platform/base/native_path.h"
#include "platform/gdi/load_image.h"
#include "platform/gdi/picture_limits.h"

namespace {

pixels::Rgb g_background{0, 0, 0};

// Closes the descriptor however the reading ends.
struct OpenFile {
    int fd;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// One read may deliver less than asked, so it repeats until the block is full. End of file before
// that is a failure: a file that shrank since its size was taken is refused. A size of 0 succeeds
// without touching `into`, which may then be null.
bool ReadAll(int fd, BYTE* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, into + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

void SetPictureBackground(pixels::Rgb background) { g_background = background; }
pixels::Rgb PictureBackground() { return g_background; }

formats::Format PictureFileFormat(LPCSTR lpszPathName) {
    // Nothing has checked the path yet, and without O_NONBLOCK opening a FIFO that has no writer
    // would wait here.
    OpenFile file{::open(NativePathOf(lpszPathName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return formats::Format::Unknown;
    BYTE head[64];
    ssize_t got;
    do got = ::read(file.fd, head, sizeof(head));
    while (got < 0 && errno == EINTR);
    if (got <= 0) return formats::Format::Unknown;
    return formats::DetectFormat({head, static_cast<std::size_t>(got)});
}

PictureFileBytes::PictureFileBytes(PictureFileBytes&& other) noexcept
    : m_read(std::move(other.m_read)),
      m_mapped(std::exchange(other.m_mapped, nullptr)),
      m_mappedSize(std::exchange(other.m_mappedSize, 0)) {}

// The old mapping is released before its pointer is overwritten, and the source's pointer is
// nulled so that one object alone unmaps it. Without the self check, a self-move would unmap the
// bytes it keeps.
PictureFileBytes& PictureFileBytes::operator=(PictureFileBytes&& other) noexcept {
    if (this != &other) {
        if (m_mapped != nullptr) ::munmap(const_cast<BYTE*>(m_mapped), m_mappedSize);
        m_read = std::move(other.m_read);
        m_mapped = std::exchange(other.m_mapped, nullptr);
        m_mappedSize = std::exchange(other.m_mappedSize, 0);
    }
    return *this;
}

PictureFileBytes::~PictureFileBytes() {
    if (m_mapped != nullptr) ::munmap(const_cast<BYTE*>(m_mapped), m_mappedSize);
}

std::optional<PictureFileBytes> ReadPictureFile(LPCSTR lpszPathName, PictureError* error, PictureFileAccess access) {
    // This comes before the open below, which has no O_NONBLOCK and could wait on a FIFO.
    const PictureError notAFile = RegularFileProblem(lpszPathName);
    if (notAFile.failed()) {
        if (error != nullptr) *error = notAFile;
        return std::nullopt;
    }
    OpenFile file{::open(NativePathOf(lpszPathName).c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat info {};
    if (file.fd < 0 || ::fstat(file.fd, &info) != 0) {
        if (error != nullptr) *error = ReadErrorFromErrno(errno);
        return std::nullopt;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
    if (size > kMaxPictureFileBytes) {
        if (error != nullptr)
            *error = {PictureErrorCode::TooLarge, "the file is larger than the program reads (at most " +
                                                      std::to_string(kMaxPictureFileBytes) + " bytes)"};
        return std::nullopt;
    }
    // mmap refuses a length of 0, so an empty file takes the reading path, as does one that cannot
    // be mapped. A mapping stays valid after OpenFile closes the descriptor.
    if (access == PictureFileAccess::Map && size > 0) {
        void* mapped = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_PRIVATE, file.fd, 0);
        if (mapped != MAP_FAILED) return PictureFileBytes(static_cast<const BYTE*>(mapped), static_cast<std::size_t>(size));
    }
    HeapBlock bytes = HeapBlock::AllocateUncleared(static_cast<std::size_t>(size));
    if (size > 0 && !bytes) {
        if (error != nullptr) *error = OutOfMemoryError();
        return std::nullopt;
    }
    if (!ReadAll(file.fd, bytes.get(), static_cast<std::size_t>(size))) {
        if (error != nullptr) *error = {PictureErrorCode::ReadFailed, "the file could not be read to its end"};
        return std::nullopt;
    }
    return PictureFileBytes(std::move(bytes));
}

bool DecodeIntoImage(formats::PictureDecoder& decoder, const formats::DecodeRequest& request, CDIB& image,
                     PictureError* error) {
    std::uint32_t width = 0, height = 0;
    decoder.OutputSize(request, &width, &height);
    const std::uint64_t stride = CDIB::StrideFor(width, 24);
    const std::uint64_t bytes = stride * height;
    // The header's sides are signed 32-bit, and a negative height would mean top-down rows. With
    // both sides below 2^31, the byte count stays near 3 * 2^62 at most, which fits 64 bits.
    if (width == 0 || height == 0 || width > static_cast<std::uint32_t>(INT32_MAX) ||
        height > static_cast<std::uint32_t>(INT32_MAX) || bytes > kMaxPixelBytes) {
        if (error != nullptr) *error = {PictureErrorCode::TooLarge, "the picture is larger than the program can hold"};
        return false;
    }
    HeapBlock info = TrueColourHeader(width, height, bytes);
    // The block starts uncleared, so the padding loop below is needed: the decoder is asked for
    // the picture, not for the bytes between rows.
    HeapBlock bits = HeapBlock::AllocateUncleared(static_cast<std::size_t>(bytes));
    if (!info || !bits) {
        if (error != nullptr) *error = OutOfMemoryError();
        return false;
    }
    if (!decoder.DecodeInto(request, {bits.get(), bits.size()}, static_cast<std::size_t>(stride), error)) return false;
    // The padding at the end of each row is part of the file Save As writes: zero, as a BMP's is.
    const std::size_t rowBytes = std::size_t{width} * 3;
    // A row 5 pixels wide has 15 bytes in a stride of 16, so 1 byte is cleared; at 4 pixels, 12
    // bytes fill the stride.
    if (stride > rowBytes)
        for (std::uint32_t y = 0; y < height; ++y) std::fill_n(bits.get() + y * stride + rowBytes, stride - rowBytes, BYTE{0});
    image.Install(std::move(info), std::move(bits));
    return true;
}

HeapBlock TrueColourHeader(std::uint32_t width, std::uint32_t height, std::uint64_t bytes) {
    // A 24-bit picture needs no colour table, so the block is the header alone. Fields not set
    // below keep the block's zeros, among them a colour count of 0.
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
