#include "platform/registry/registry_file.h"

#include <cstdint>
#include <cstdlib>
#include <system_error>

#include "os/error.h"
#include "os/file.h"
#include "os/path.h"
#include "platform/base/save_temporary.h"
#include "platform/registry/registry.h"

namespace registry {
namespace {

LONG WriteErrorOf(const std::error_code& error) {
    switch (os::CauseOf(error)) {
    case os::Cause::AccessDenied:
    case os::Cause::ReadOnly:
    case os::Cause::NotAFolder:
    case os::Cause::IsAFolder:
        return ERROR_ACCESS_DENIED;
    case os::Cause::DiskFull:
    case os::Cause::QuotaExceeded:
    case os::Cause::FileTooLarge:
        return ERROR_DISK_FULL;
    default:
        return ERROR_WRITE_FAULT;
    }
}

// mkdir -p, each new folder the user's own as settings are: nothing, or the error of the step that failed.
std::error_code CreateFolders(const std::string& folder) {
    os::FileStatus status;
    const std::error_code missing = os::StatusOf(folder, os::Links::Followed, status);
    if (!missing) return status.kind == os::FileKind::Folder ? std::error_code() : std::make_error_code(std::errc::not_a_directory);
    if (os::CauseOf(missing) != os::Cause::NotFound) return missing;
    const std::string parent = os::FolderOf(folder);
    if (parent != folder) {
        if (const std::error_code error = CreateFolders(parent)) return error;
    }
    const std::error_code error = os::MakeFolder(folder, os::NewFolderAccess::UserOnly);
    return os::CauseOf(error) == os::Cause::Exists ? std::error_code() : error;
}

// A registry file that is a link to one kept elsewhere (a dotfiles folder) stays a link: the new file
// replaces the link's target.
std::string ReplacedFile(const std::string& path) {
    os::FileStatus status;
    if (os::StatusOf(path, os::Links::NotFollowed, status) || status.kind != os::FileKind::Link) return path;
    return os::ResolveLinks(path).value_or(path);
}

// Everything the file holds from its position on, or the reason it could not be read; false when it
// goes past the limit (it grew since its size was looked at).
bool ReadWithinLimit(os::File& file, std::string& bytes, std::error_code& error) {
    std::uint8_t chunk[65536];
    for (;;) {
        const os::ReadResult read = file.Read(chunk);
        if ((error = read.error)) return true;
        if (bytes.size() + read.bytes > kMaxRegistryFileBytes) return false;
        bytes.append(reinterpret_cast<const char*>(chunk), read.bytes);
        if (read.bytes < sizeof chunk) return true;  // the end
    }
}

std::string TooLargeReason() {
    return "it is larger than the limit of " + std::to_string(kMaxRegistryFileBytes / (1024 * 1024)) + " MiB";
}

}  // namespace

LONG ReadRegistryFile(const std::string& path, std::string& bytes, std::string* whyNotRead) {
    bytes.clear();
    auto refuse = [&](LONG status, std::string reason) {
        bytes.clear();
        if (whyNotRead != nullptr) *whyNotRead = std::move(reason);
        return status;
    };
    if (path.empty()) return ERROR_SUCCESS;
    // Not waiting, so that a named pipe in the file's place cannot hang the program.
    std::error_code error;
    os::File file = os::OpenForReading(path, error);
    if (error) {
        const os::Cause cause = os::CauseOf(error);
        if (cause == os::Cause::NotFound || cause == os::Cause::NotAFolder) return ERROR_SUCCESS;
        return refuse(ERROR_ACCESS_DENIED, cause == os::Cause::AccessDenied ? "permission denied" : error.message());
    }
    os::FileStatus status;
    if (const std::error_code failed = file.Status(status)) return refuse(ERROR_ACCESS_DENIED, failed.message());
    if (status.kind == os::FileKind::Folder) return refuse(ERROR_ACCESS_DENIED, "it is a folder");
    if (status.kind != os::FileKind::Regular) return refuse(ERROR_ACCESS_DENIED, "it is not a regular file");
    if (status.size > kMaxRegistryFileBytes) return refuse(ERROR_FILE_TOO_LARGE, TooLargeReason());

    bytes.reserve(static_cast<std::size_t>(status.size));
    if (!ReadWithinLimit(file, bytes, error)) return refuse(ERROR_FILE_TOO_LARGE, TooLargeReason());
    if (error) return refuse(ERROR_ACCESS_DENIED, error.message());
    return ERROR_SUCCESS;
}

LONG WriteRegistryFile(const std::string& path, std::string_view bytes) {
    if (path.empty()) return ERROR_ACCESS_DENIED;
    const std::string target = ReplacedFile(path);
    const std::string folder = os::FolderOf(target);
    if (const std::error_code error = CreateFolders(folder)) return WriteErrorOf(error);

    const std::string name(os::NameOf(target));
    std::string temporary;
    std::error_code error;
    os::File file = CreateSaveTemporary(folder, name + ".", &temporary, error);
    if (error) return WriteErrorOf(error);

    error = file.TakePermissionsOf(target, os::NewFileAccess::UserOnly);
    if (!error) error = file.Write(bytes);
    if (!error) error = file.Flush();
    if (const std::error_code closed = file.Close(); closed && !error) error = closed;
    if (!error) error = os::ReplaceFile(temporary, target);
    if (error) {
        os::RemoveFile(temporary);
        return WriteErrorOf(error);
    }
    os::SyncFolder(folder);  // the rename is done; this only makes it durable sooner
    return ERROR_SUCCESS;
}

}  // namespace registry

std::string RegistryFilePath() {
    const char* explicitPath = std::getenv("VARNHOLD_REGISTRY");
    if (explicitPath && *explicitPath) return explicitPath;
    const std::string configHome = os::ConfigFolder();
    if (configHome.empty()) return {};
    return configHome + "/varnhold-bmp-utility/registry.reg";
}
