// Writing a picture as an uncompressed BMP file, and saving it through a temporary beside the target.
#include "image/picture_write.h"

#include <climits>
#include <cstring>
#include <string>

#include "os/file.h"
#include "os/path.h"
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

// The file written to the open temporary (which is closed, whatever happens), waited for on disk when
// `sync`; the system's error otherwise. A file the system cannot sync has nothing to wait for.
std::error_code WriteAndClose(os::File& temporary, const BmpFileBytes& file, bool sync) {
    std::error_code error = temporary.Write(file.head.bytes());
    if (!error) error = temporary.Write(file.rows);
    if (!error && sync) {
        error = temporary.Flush();
        if (os::CauseOf(error) == os::Cause::InvalidArgument) error.clear();
    }
    const std::error_code closing = temporary.Close();
    return error ? error : closing;
}

// The picture written into a new temporary file beside the target (an existing link followed, so that
// the file it names is replaced), which is left in place; `sync` waits for its bytes to reach the disk
// first (a save of its own; a batch's saves leave that, and the removal of old leftovers, to the batch).
// On failure it is removed.
PictureFailure WriteSaveTemporary(const Picture& picture, const char* path, bool sync, std::string* pTemporary,
                                  std::string* pTarget) {
    const std::string native = NativePathOf(path);
    const std::string target = os::ResolveLinks(native).value_or(native);
    if (const std::error_code error = os::WhyNotWritable(target)) return PictureFailureOf(kCreateFailed, path, WriteErrorOf(error));
    PictureError notWritable;
    const std::optional<BmpFileBytes> file = BmpFileOf(picture, &notWritable);
    std::string temporaryPath;
    std::error_code error;
    os::File temporary = sync ? CreateSaveTemporary(os::FolderOf(target), "", &temporaryPath, error)
                              : CreateSaveTemporaryOnly(os::FolderOf(target), "", &temporaryPath, error);
    if (error) return PictureFailureOf(kCreateFailed, path, WriteErrorOf(error));
    // The saved file gets the mode of the one it replaces, or the usual one for a new file.
    (void)temporary.TakePermissionsOf(target, os::NewFileAccess::Usual);
    if (!file) {
        (void)temporary.Close();
        (void)os::RemoveFile(temporaryPath);
        return PictureFailureOf(kWriteFailed, path, std::move(notWritable));
    }
    if (const std::error_code writing = WriteAndClose(temporary, *file, sync)) {
        (void)os::RemoveFile(temporaryPath);
        return PictureFailureOf(kWriteFailed, path, WriteErrorOf(writing));
    }
    *pTemporary = std::move(temporaryPath);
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
    if (const std::error_code error = os::ReplaceFile(temporary, target)) {
        (void)os::RemoveFile(temporary);
        return PictureFailureOf(kWriteFailed, path, WriteErrorOf(error));
    }
    return {};
}

PictureFailure SavePictureToTemporary(const Picture& picture, const char* path, std::string* temporary,
                                      std::string* target) {
    return WriteSaveTemporary(picture, path, false, temporary, target);
}
