#pragma once
// The operating system's failures as the rest of the program tells them apart. Every function of os/
// gives back the system's own error (a std::error_code), whose message() is the system's words for it;
// CauseOf sorts it into the few causes the program answers differently.
#include <system_error>

namespace os {

enum class Cause {
    None,              // no failure
    NotFound,          // the file, or a folder on its path, does not exist
    NotAFolder,        // a name on the path that should be a folder is not one
    NameTooLong,
    TooManyLinks,      // symbolic links in a loop, or too many of them on the path
    AccessDenied,
    ReadOnly,          // the disk (the file system) takes no writes
    IsAFolder,         // a folder where a file was wanted
    OutOfMemory,
    TooManyOpenFiles,
    Locked,            // another holds a lock on it (or it has nothing to give yet and was not to be waited for)
    DiskFull,
    QuotaExceeded,
    FileTooLarge,      // larger than the file system takes
    NotSeekable,       // a pipe or a socket
    InvalidArgument,   // a request the system does not take for this file (a sync of a special file)
    DeviceFailed,      // the disk could not be read or written
    Exists,
    Other,
};

Cause CauseOf(const std::error_code& error);

}  // namespace os
