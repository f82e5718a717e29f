// Writing a picture as an uncompressed BMP file, and saving it through a temporary beside the target.
#include "image/picture_write.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/native_path.h"
#include "platform/base/save_temporary.h"

namespace {
constexpr std::size_t kFileHeaderSize = sizeof(BITMAPFILEHEADER);
constexpr const char* kCreateFailed = "Failed to create file: %s";
constexpr const char* kWriteFailed = "Failed to write file: %s";

std::nullopt_t Refuse(PictureError* error, PictureError why) {
    if (error != nullptr) *error = std::move(why);
    return std::nullopt;
}

// Where the bytes really go: an existing link is followed, so the file it names is replaced.
std::string ResolvedTarget(const std::string& nativePath) {
    char resolved[PATH_MAX];
    if (::realpath(nativePath.c_str(), resolved) != nullptr) return resolved;
    return nativePath;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The mode the saved file gets: that of the file it replaces, or the usual one for a new file.
mode_t ModeFor(const std::string& target) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) return existing.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Every byte of `bytes` written to `fd`; the system's error otherwise.
int WriteAll(int fd, std::span<const BYTE> bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        if (put == 0) return ENOSPC;
        bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
    return 0;
}

// The file written to the open temporary `fd` (which is closed, whatever happens), waited for on disk
// when `sync`; the system's error otherwise.
int WriteAndClose(int fd, const BmpFileBytes& file, bool sync) {
    int error = WriteAll(fd, file.head.bytes());
    if (error == 0) error = WriteAll(fd, file.rows);
    if (error == 0 && sync && ::fsync(fd) != 0 && errno != EINVAL) error = errno;
    if (::close(fd) != 0 && error == 0 && errno != EINTR) error = errno;
    return error;
}

// The picture written into a new temporary file beside the target (resolved through links), which is
// left in place; `sync` waits for its bytes to reach the disk first (a save of its own; a batch's saves
// leave that, and the removal of old leftovers, to the batch). On failure it is removed.
PictureFailure WriteSaveTemporary(const Picture& picture, const char* path, bool sync, std::string* pTemporary,
                                  std::string* pTarget) {
    const std::string target = ResolvedTarget(NativePathOf(path));
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0)
        return PictureFailureOf(kCreateFailed, path, WriteErrorFromErrno(errno));
    PictureError notWritable;
    const std::optional<BmpFileBytes> file = BmpFileOf(picture, &notWritable);
    std::string temporary;
    const int fd = sync ? CreateSaveTemporary(FolderOf(target), "", &temporary)
                        : CreateSaveTemporaryOnly(FolderOf(target), "", &temporary);
    if (fd < 0) return PictureFailureOf(kCreateFailed, path, WriteErrorFromErrno(errno));
    ::fchmod(fd, ModeFor(target));
    if (!file) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return PictureFailureOf(kWriteFailed, path, std::move(notWritable));
    }
    if (const int error = WriteAndClose(fd, *file, sync); error != 0) {
        ::unlink(temporary.c_str());
        return PictureFailureOf(kWriteFailed, path, WriteErrorFromErrno(error));
    }
    *pTemporary = std::move(temporary);
    *pTarget = target;
    return {};
}
}  // namespace

std::optional<BmpFileBytes> BmpFileOf(const Picture& picture, PictureError* error) {
    if (!picture.m_pInfo) return Refuse(error, {PictureErrorCode::WriteFailed, "there is no picture to write"});

    const std::size_t n = picture.GetColorCount();
    const BITMAPINFOHEADER* header = picture.Header();
    const bool runLengthEncoded = header->biCompression == BI_RLE8 || header->biCompression == BI_RLE4;
    const std::uint64_t pixelBytes =
        runLengthEncoded ? std::uint64_t{header->biSizeImage}
                         : Picture::StrideFor(header->biWidth, header->biBitCount) *
                               static_cast<std::uint64_t>(header->biHeight < 0 ? 0 : header->biHeight);
    // Nothing is written for a picture whose blocks do not hold what its header counts.
    if (n > picture.ColorCapacity() || pixelBytes > picture.BitsSize() || pixelBytes > UINT_MAX)
        return Refuse(error, {PictureErrorCode::WriteFailed, "the picture in memory does not hold what its header says"});

    const std::size_t infoBytes = Picture::kHeaderSize + 4 * n;
    HeapBlock head = HeapBlock::Allocate(kFileHeaderSize + infoBytes);
    if (!head) return Refuse(error, OutOfMemoryError());
    BITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = kBitmapFileType;
    fileHeader.bfOffBits = static_cast<DWORD>(kFileHeaderSize + infoBytes);
    fileHeader.bfSize = static_cast<DWORD>(fileHeader.bfOffBits + pixelBytes);
    std::memcpy(head.get(), &fileHeader, kFileHeaderSize);
    std::memcpy(head.get() + kFileHeaderSize, picture.m_pInfo.get(), infoBytes);
    const DWORD imageSize = static_cast<DWORD>(pixelBytes);
    std::memcpy(head.get() + kFileHeaderSize + offsetof(BITMAPINFOHEADER, biSizeImage), &imageSize, sizeof imageSize);
    return BmpFileBytes{std::move(head), std::span<const BYTE>(picture.Bits(), static_cast<std::size_t>(pixelBytes))};
}

PictureFailure SavePicture(const Picture& picture, const char* path) {
    std::string temporary, target;
    PictureFailure failure = WriteSaveTemporary(picture, path, true, &temporary, &target);
    if (failure.failed()) return failure;
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        PictureError error = WriteErrorFromErrno(errno);
        ::unlink(temporary.c_str());
        return PictureFailureOf(kWriteFailed, path, std::move(error));
    }
    return {};
}

PictureFailure SavePictureToTemporary(const Picture& picture, const char* path, std::string* temporary,
                                      std::string* target) {
    return WriteSaveTemporary(picture, path, false, temporary, target);
}
