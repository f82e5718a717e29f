/*
 * Sorts the errno value inside a std::error_code into one of the causes os/ tells apart. Success
 * is settled first, and a foreign category or an unlisted number falls to Other, so callers never
 * need the raw value.
 */
#include "os/error.h"

#include <cerrno>

namespace os {

Cause CauseOf(const std::error_code& error) {
    if (!error) return Cause::None;
    // Both categories hold errno values here.
    if (error.category() != std::system_category() && error.category() != std::generic_category()) return Cause::Other;
    switch (error.value()) {
    case ENOENT: return Cause::NotFound;
    case ENOTDIR: return Cause::NotAFolder;
    case ENAMETOOLONG: return Cause::NameTooLong;
    case ELOOP: return Cause::TooManyLinks;
    case EACCES:
    case EPERM: return Cause::AccessDenied;
    case EROFS: return Cause::ReadOnly;
    case EISDIR: return Cause::IsAFolder;
    case ENOMEM: return Cause::OutOfMemory;
    case EMFILE:
    case ENFILE: return Cause::TooManyOpenFiles;
    // File::Lock without waiting fails with this value when another open of the file holds a
    // conflicting lock.
    case EWOULDBLOCK: return Cause::Locked;
    case ENOSPC: return Cause::DiskFull;
    case EDQUOT: return Cause::QuotaExceeded;
    case EFBIG: return Cause::FileTooLarge;
    case ESPIPE: return Cause::NotSeekable;
    case EINVAL: return Cause::InvalidArgument;
    case EIO: return Cause::DeviceFailed;
    case EEXIST: return Cause::Exists;
    default: return Cause::Other;
    }
}

}  // namespace os
