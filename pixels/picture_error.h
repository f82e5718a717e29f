#pragma once
// Why a picture could not be read or written: a code a program can act on and a reason in the user's
// words ("the file ends before its pixels", "the disk is full"), shown on the line after the message
// that names the file.
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace pixels {

enum class PictureErrorCode {
    None,              // no failure
    NotFound,          // the file, or the folder it is to go in, does not exist
    NotAFile,          // a folder, a pipe, a device
    PermissionDenied,
    NotBmp,            // some other kind of file
    Damaged,           // a BMP file whose sizes or offsets do not fit together or the file
    Unsupported,       // a BMP layout the program does not read
    TooLarge,          // more pixels or bytes than the program holds
    OutOfMemory,
    ReadFailed,        // the system could not read bytes that are there
    DiskFull,
    WriteFailed,       // any other failure to create or write a file
};

struct PictureError {
    PictureErrorCode code = PictureErrorCode::None;
    std::string reason;

    bool failed() const { return code != PictureErrorCode::None; }
};

inline PictureError OutOfMemoryError() {
    return {PictureErrorCode::OutOfMemory, "there is not enough memory for the picture"};
}

// The causes that read the same whether a file was being read or written; nothing for the others.
inline std::optional<PictureError> PathOrAccessError(int error) {
    switch (error) {
    case ENOTDIR: return PictureError{PictureErrorCode::NotFound, "a folder on its path is not a folder"};
    case EACCES:
    case EPERM: return PictureError{PictureErrorCode::PermissionDenied, "permission denied"};
    case ENAMETOOLONG: return PictureError{PictureErrorCode::NotFound, "the file's name is too long"};
    case ELOOP: return PictureError{PictureErrorCode::NotFound, "its path has too many symbolic links"};
    case ENOMEM: return OutOfMemoryError();
    default: return std::nullopt;
    }
}

// Why opening or reading an existing file failed, from errno.
inline PictureError ReadErrorFromErrno(int error) {
    if (std::optional<PictureError> common = PathOrAccessError(error)) return *common;
    switch (error) {
    case ENOENT: return {PictureErrorCode::NotFound, "the file does not exist"};
    case EIO: return {PictureErrorCode::ReadFailed, "the disk could not be read"};
    default: return {PictureErrorCode::ReadFailed, std::string("the file could not be opened (") + std::strerror(error) + ")"};
    }
}

// Why creating or writing a file failed, from errno.
inline PictureError WriteErrorFromErrno(int error) {
    if (std::optional<PictureError> common = PathOrAccessError(error)) return *common;
    switch (error) {
    case ENOENT: return {PictureErrorCode::NotFound, "the folder does not exist"};
    case EROFS: return {PictureErrorCode::PermissionDenied, "the disk is read-only"};
    case ENOSPC: return {PictureErrorCode::DiskFull, "the disk is full"};
    case EDQUOT: return {PictureErrorCode::DiskFull, "the disk quota is used up"};
    case EFBIG: return {PictureErrorCode::DiskFull, "the file is larger than the system allows"};
    case EISDIR: return {PictureErrorCode::NotAFile, "it is a folder, not a file"};
    case EIO: return {PictureErrorCode::WriteFailed, "the disk could not be written"};
    default: return {PictureErrorCode::WriteFailed, std::string("the file could not be written (") + std::strerror(error) + ")"};
    }
}

}  // namespace pixels
