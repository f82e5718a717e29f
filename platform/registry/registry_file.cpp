/*
 * Loads the settings file whole into memory, swaps in a new version whole, and works out its path
 * from the environment. Reading opens the file first and checks the opened descriptor, so the
 * checks and the bytes concern the same file. Writing keeps a fixed order: resolve a link, make
 * the folders, fill a temporary, flush, close, rename; the first errno is kept and turned into a
 * LONG status. An empty path, which RegistryFilePath returns when it finds no home, reads as an
 * empty registry and refuses writes.
 */
#include "platform/registry/registry_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/save_temporary.h"
#include "platform/registry/registry.h"

namespace registry {
namespace {

constexpr mode_t kNewFolderMode = 0700;  // settings are the user's own
constexpr mode_t kNewFileMode = 0600;

// Unlisted errors, EIO for one, become ERROR_WRITE_FAULT; a read-only file system counts as access
// denied.
LONG WriteErrorFromErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOTDIR:
    case EISDIR:
        return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        return ERROR_DISK_FULL;
    default:
        return ERROR_WRITE_FAULT;
    }
}

// Owns one descriptor and closes it on scope exit. Copying is deleted because two owners would
// close the same number twice, and the second close could hit a file opened in between.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }
    // Closes now, so that a failure to close (a late write error) can be seen.
    int Close() {
        const int result = ::close(m_fd);
        // Cleared even when close failed, so that the destructor cannot close the number again;
        // errno is left for the caller to read.
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

// "a/b.reg" gives "a", "b.reg" gives "." and "/b.reg" gives "/". Both "." and "/" are their own
// parents, which ends the recursion in CreateFolders.
std::string ParentFolder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// mkdir -p: 0 or the errno of the step that failed.
int CreateFolders(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT) return errno;
    const std::string parent = ParentFolder(folder);
    if (parent != folder) {
        if (const int error = CreateFolders(parent)) return error;
    }
    // EEXIST is no failure: another process may have made the folder since the stat above.
    if (::mkdir(folder.c_str(), kNewFolderMode) != 0 && errno != EEXIST) return errno;
    return 0;
}

// A registry file that is a link to one kept elsewhere (a dotfiles folder) stays a link: the new file
// replaces the link's target.
std::string ReplacedFile(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    char resolved[PATH_MAX];
    // A link whose target cannot be resolved yields the link's own path, so the rename then
    // replaces the link itself.
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

void SyncFolder(const std::string& folder) {
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0) ::fsync(fd.get());  // the rename is done; this only makes it durable sooner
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
    // Non-blocking, so that a named pipe in the file's place cannot hang the program.
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        const int error = errno;
        // ENOTDIR means that part of the path is not a folder, so the file cannot exist either: an
        // empty registry, with whyNotRead left alone.
        if (error == ENOENT || error == ENOTDIR) return ERROR_SUCCESS;
        return refuse(ERROR_ACCESS_DENIED, error == EACCES || error == EPERM ? "permission denied" : std::strerror(error));
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return refuse(ERROR_ACCESS_DENIED, std::strerror(errno));
    if (S_ISDIR(info.st_mode)) return refuse(ERROR_ACCESS_DENIED, "it is a folder");
    if (!S_ISREG(info.st_mode)) return refuse(ERROR_ACCESS_DENIED, "it is not a regular file");
    // Checked before the reserve below, so a huge file costs no memory; exactly 16777216 bytes
    // still pass.
    if (static_cast<std::uint64_t>(info.st_size) > kMaxRegistryFileBytes)
        return refuse(ERROR_FILE_TOO_LARGE, TooLargeReason());

    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    while (true) {
        const ssize_t count = ::read(fd.get(), chunk, sizeof(chunk));
        if (count < 0) {
            if (errno == EINTR) continue;
            return refuse(ERROR_ACCESS_DENIED, std::strerror(errno));
        }
        if (count == 0) return ERROR_SUCCESS;
        if (bytes.size() + static_cast<std::size_t>(count) > kMaxRegistryFileBytes)
            return refuse(ERROR_FILE_TOO_LARGE, TooLargeReason());  // it grew while being read
        bytes.append(chunk, static_cast<std::size_t>(count));
    }
}

LONG WriteRegistryFile(const std::string& path, std::string_view bytes) {
    if (path.empty()) return ERROR_ACCESS_DENIED;
    const std::string target = ReplacedFile(path);
    const std::string folder = ParentFolder(target);
    if (const int error = CreateFolders(folder)) return WriteErrorFromErrno(error);

    const std::size_t slash = target.find_last_of('/');
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string temporary;
    // Made in the target's own folder because rename cannot cross file systems.
    FileDescriptor fd(CreateSaveTemporary(folder, name + ".", &temporary));
    if (fd.get() < 0) return WriteErrorFromErrno(errno);

    struct stat old {};
    // The rename brings the temporary's permissions with it, so the old file's bits are copied
    // over first; a new file is for its owner alone.
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : kNewFileMode;
    int error = ::fchmod(fd.get(), mode) != 0 ? errno : 0;
    if (error == 0) error = WriteAll(fd.get(), bytes);
    // Flushed before the rename: otherwise a crash could leave the file's name on data that never
    // reached the disk.
    if (error == 0 && ::fsync(fd.get()) != 0) error = errno;
    // The close runs even after an earlier error, whose code it must not overwrite.
    if (fd.Close() != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return WriteErrorFromErrno(error);
    }
    SyncFolder(folder);
    return ERROR_SUCCESS;
}

}  // namespace registry

std::string RegistryFilePath() {
    const char* explicitPath = std::getenv("VARNHOLD_REGISTRY");
    if (explicitPath && *explicitPath) return explicitPath;

    std::string configHome;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        configHome = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            // With HOME unset or empty, the home folder comes from the user's password entry,
            // which may be missing too.
            const passwd* user = ::getpwuid(::getuid());
            home = user ? user->pw_dir : nullptr;
        }
        if (!home || !*home) return {};
        configHome = std::string(home) + "/.config";
    }
    return configHome + "/varnhold-bmp-utility/registry.reg";
}
