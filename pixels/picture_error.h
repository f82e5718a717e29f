#pragma once
// Why a picture could not be read or written: a code a program can act on and a reason in the user's
// words ("the file ends before its pixels", "the disk is full"), shown on the line after the message
// that names the file.
#include <optional>
#include <string>
#include <system_error>

#include "os/error.h"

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
inline std::optional<PictureError> PathOrAccessError(const std::error_code& error) {
    switch (os::CauseOf(error)) {
    case os::Cause::NotAFolder: return PictureError{PictureErrorCode::NotFound, "a folder on its path is not a folder"};
    case os::Cause::AccessDenied: return PictureError{PictureErrorCode::PermissionDenied, "permission denied"};
    case os::Cause::NameTooLong: return PictureError{PictureErrorCode::NotFound, "the file's name is too long"};
    case os::Cause::TooManyLinks: return PictureError{PictureErrorCode::NotFound, "its path has too many symbolic links"};
    case os::Cause::OutOfMemory: return OutOfMemoryError();
    default: return std::nullopt;
    }
}

// Why opening or reading an existing file failed, from the system's error.
inline PictureError ReadErrorOf(const std::error_code& error) {
    if (std::optional<PictureError> common = PathOrAccessError(error)) return *common;
    switch (os::CauseOf(error)) {
    case os::Cause::NotFound: return {PictureErrorCode::NotFound, "the file does not exist"};
    case os::Cause::DeviceFailed: return {PictureErrorCode::ReadFailed, "the disk could not be read"};
    default: return {PictureErrorCode::ReadFailed, "the file could not be opened (" + error.message() + ")"};
    }
}

// Why creating or writing a file failed, from the system's error.
inline PictureError WriteErrorOf(const std::error_code& error) {
    if (std::optional<PictureError> common = PathOrAccessError(error)) return *common;
    switch (os::CauseOf(error)) {
    case os::Cause::NotFound: return {PictureErrorCode::NotFound, "the folder does not exist"};
    case os::Cause::ReadOnly: return {PictureErrorCode::PermissionDenied, "the disk is read-only"};
    case os::Cause::DiskFull: return {PictureErrorCode::DiskFull, "the disk is full"};
    case os::Cause::QuotaExceeded: return {PictureErrorCode::DiskFull, "the disk quota is used up"};
    case os::Cause::FileTooLarge: return {PictureErrorCode::DiskFull, "the file is larger than the system allows"};
    case os::Cause::IsAFolder: return {PictureErrorCode::NotAFile, "it is a folder, not a file"};
    case os::Cause::DeviceFailed: return {PictureErrorCode::WriteFailed, "the disk could not be written"};
    default: return {PictureErrorCode::WriteFailed, "the file could not be written (" + error.message() + ")"};
    }
}

}  // namespace pixels
