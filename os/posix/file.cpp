/*
 * Does file and folder work through POSIX calls on descriptors. The open functions put the
 * descriptor in a SystemHandle, which a File or Folder then holds and which closes it in the end;
 * a failed open still returns an object, around -1, with the reason in `error`. Status queries
 * share StatusFromCall, buffer reads share ReadFully, and folder listings share ReadNames. A
 * reason taken from errno has to be read right after the call that failed, before a clean-up call
 * can change it.
 */
#include "os/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "os/posix/last_error.h"

namespace os {
namespace {

using posix::ErrorOf;
using posix::LastError;
using posix::Retried;

// Handles are kept as intptr_t while the system's calls take int; -1, the closed value, comes
// through unchanged.
int Descriptor(std::intptr_t handle) { return static_cast<int>(handle); }
int Descriptor(const SystemHandle& handle) { return Descriptor(handle.value()); }

FileKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::Regular;
    if (S_ISDIR(mode)) return FileKind::Folder;
    // Only a status call that looks at the link itself gets here; stat reports what the link leads
    // to.
    if (S_ISLNK(mode)) return FileKind::Link;
    if (S_ISFIFO(mode)) return FileKind::Pipe;
    if (S_ISSOCK(mode)) return FileKind::Socket;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
    return FileKind::Other;
}

FileStatus StatusFrom(const struct stat& info) {
    FileStatus status;
    status.kind = KindOf(info.st_mode);
    status.size = static_cast<std::uint64_t>(info.st_size);
    // st_blocks counts units of 512 bytes whatever the file system's own block size: 8 blocks are
    // 4096 bytes. A file with holes can have fewer allocated bytes than its size.
    status.allocatedBytes = static_cast<std::uint64_t>(info.st_blocks) * 512;
    // An inode number is unique only within its device, so it takes both to tell two files apart.
    status.identity = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    status.modified = {static_cast<std::int64_t>(info.st_mtim.tv_sec), static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
    status.ownedByUser = info.st_uid == ::geteuid();
    return status;
}

// The status from a call that fills a struct stat and returns 0 on success.
template <typename Call>
std::error_code StatusFromCall(Call call, FileStatus& status) {
    struct stat info {};
    // On failure `status` keeps what it held before.
    if (call(info) != 0) return LastError();
    status = StatusFrom(info);
    return {};
}

int FlagsFor(const OpenMode& mode) {
    // Set on every open, so that a program started by this one does not inherit the descriptor.
    int flags = O_CLOEXEC;
    switch (mode.access) {
    case Access::Read: flags |= O_RDONLY; break;
    case Access::Write: flags |= O_WRONLY; break;
    case Access::ReadWrite: flags |= O_RDWR; break;
    }
    if (mode.create) flags |= O_CREAT;
    // Keeps the open itself from blocking, as it would on a pipe that nobody has open for writing.
    if (!mode.waitForOthers) flags |= O_NONBLOCK;
    // Only the last part of the path is meant: a link there fails the open with ELOOP, while links
    // among the folders before it are still followed.
    if (!mode.followLink) flags |= O_NOFOLLOW;
    return flags;
}

// The system takes the user's mask away from this when it makes a file: under a mask of 022, 0666
// becomes 0644.
constexpr mode_t kEveryonesReadWrite = 0666;
constexpr mode_t kUsersReadWrite = 0600;

// The mask the user's new files are made under. Reading it by setting it races with every other thread
// that makes a file meanwhile, so the system's own report of it comes first.
mode_t ReadUserMask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned int mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found) return static_cast<mode_t>(mask);
    }
    // The mask can be read by umask only by setting another, so it is zero for a moment and then
    // put back.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// Read once: the program never changes its mask, and the system's report takes locks that every other
// thread's page faults wait for, which a batch saving hundreds of files on many threads would feel.
mode_t UserMask() {
    // The language runs this initialisation once even when several threads arrive together; the
    // others wait for its result.
    static const mode_t mask = ReadUserMask();
    return mask;
}

// Fills `into` from `offset` on by one read call after another: each moves on by what it gave.
template <typename ReadCall>
ReadResult ReadFully(std::span<std::uint8_t> into, ReadCall read) {
    ReadResult result;
    // One read may give less than was asked for without being at the end, so only a full buffer, a
    // failure or a read of 0 stops the loop. At the end of the file the result is a short count
    // with no error; after a failure the bytes already read still count.
    while (result.bytes < into.size()) {
        const ssize_t got = Retried([&] { return read(into.data() + result.bytes, into.size() - result.bytes, result.bytes); });
        if (got < 0) {
            result.error = LastError();
            break;
        }
        if (got == 0) break;
        result.bytes += static_cast<std::size_t>(got);
    }
    return result;
}

std::error_code SyncPath(const std::string& path, int flags) {
    const int fd = Retried([&] { return ::open(path.c_str(), flags | O_CLOEXEC); });
    if (fd < 0) return LastError();
    // The error is taken before the close, which may set errno itself.
    const std::error_code error = ::fsync(fd) == 0 ? std::error_code() : LastError();
    ::close(fd);
    return error;
}

// Every name but "." and ".." of a folder open as `entries`, which is closed.
std::error_code ReadNames(DIR* entries, std::vector<std::string>& names) {
    names.clear();
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared before each call, since adding a name may have changed it in between.
    errno = 0;
    while (const dirent* entry = ::readdir(entries)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    // Taken before closedir can change errno. After a failure `names` keeps the entries read so
    // far.
    const std::error_code error = errno != 0 ? LastError() : std::error_code();
    ::closedir(entries);
    return error;
}

}  // namespace

// For a link that leads nowhere, following it gives an error, and not following it gives the
// status of the link itself.
std::error_code StatusOf(const std::string& path, Links links, FileStatus& status) {
    return StatusFromCall(
        [&](struct stat& info) { return links == Links::Followed ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info); },
        status);
}

// Links are followed, so one that leads nowhere counts as absent, and so does a path that cannot
// be looked up for another reason, such as a folder that may not be searched.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

SystemHandle::~SystemHandle() {
    if (IsOpen()) ::close(Descriptor(m_value));
}

// The source is left at -1, so exactly one of the two closes the descriptor.
SystemHandle::SystemHandle(SystemHandle&& other) noexcept : m_value(std::exchange(other.m_value, -1)) {}

SystemHandle& SystemHandle::operator=(SystemHandle&& other) noexcept {
    // Without this check, moving a handle onto itself would close the descriptor it is meant to
    // keep.
    if (this != &other) {
        if (IsOpen()) ::close(Descriptor(m_value));
        m_value = std::exchange(other.m_value, -1);
    }
    return *this;
}

// 0 is a valid descriptor, so only negative values mean closed.
bool SystemHandle::IsOpen() const { return m_value >= 0; }

std::error_code SystemHandle::Close() {
    if (!IsOpen()) return {};
    // The value is given up before the close, so neither the destructor nor a second Close touches
    // a number the system may already have handed to another file.
    const int fd = Descriptor(std::exchange(m_value, -1));
    // Interrupted, the descriptor is closed all the same, and nothing written is lost by it.
    if (::close(fd) != 0 && errno != EINTR) return LastError();
    return {};
}


std::error_code File::Status(FileStatus& status) const {
    return StatusFromCall([&](struct stat& info) { return ::fstat(Descriptor(m_handle), &info); }, status);
}

// pread takes its own offset and leaves the file's position alone, so this does not disturb Read
// or Write. With offset 1000 and a first call giving 300 bytes, the next one reads from 1300.
ReadResult File::ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) const {
    return ReadFully(into, [&](std::uint8_t* to, std::size_t size, std::size_t done) {
        return ::pread(Descriptor(m_handle), to, size, static_cast<off_t>(offset + done));
    });
}

ReadResult File::Read(std::span<std::uint8_t> into) {
    // The count done so far is not needed here: each read moves the file's position on by itself.
    return ReadFully(into, [&](std::uint8_t* to, std::size_t size, std::size_t) { return ::read(Descriptor(m_handle), to, size); });
}

// The system may take only part of the bytes: if 4 of 10 are taken, the loop goes on with the
// other 6. After a failure the parts already taken stay written.
std::error_code File::Write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t put = Retried([&] { return ::write(Descriptor(m_handle), bytes.data(), bytes.size()); });
        if (put < 0) return LastError();
        if (put == 0) return ErrorOf(std::errc::no_space_on_device);  // nothing taken and no reason: no room
        bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
    return {};
}

std::error_code File::Write(std::string_view text) {
    return Write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// `position` is counted from the start of the file whatever `from` was, and is left alone on
// failure. A pipe or socket cannot seek and gives ESPIPE.
std::error_code File::Seek(std::int64_t offset, SeekFrom from, std::uint64_t& position) {
    const int whence = from == SeekFrom::Current ? SEEK_CUR : from == SeekFrom::End ? SEEK_END : SEEK_SET;
    const off_t at = ::lseek(Descriptor(m_handle), static_cast<off_t>(offset), whence);
    if (at < 0) return LastError();
    position = static_cast<std::uint64_t>(at);
    return {};
}

std::error_code File::Position(std::uint64_t& position) const {
    // Moving by 0 from the current place changes nothing and returns where that is.
    const off_t at = ::lseek(Descriptor(m_handle), 0, SEEK_CUR);
    if (at < 0) return LastError();
    position = static_cast<std::uint64_t>(at);
    return {};
}

// Growing a file this way fills the new part with zeros; the file's position does not move either
// way.
std::error_code File::Truncate(std::uint64_t size) {
    if (Retried([&] { return ::ftruncate(Descriptor(m_handle), static_cast<off_t>(size)); }) != 0) return LastError();
    return {};
}

std::error_code File::Flush() {
    if (::fsync(Descriptor(m_handle)) != 0) return LastError();
    return {};
}

// The lock belongs to this opening of the file, not to the process: a second open of the same file
// conflicts with it even here. It binds only those who also ask for a lock, and goes when the
// descriptor is closed.
std::error_code File::Lock(LockKind kind, bool wait) {
    const int operation = (kind == LockKind::Exclusive ? LOCK_EX : LOCK_SH) | (wait ? 0 : LOCK_NB);
    if (Retried([&] { return ::flock(Descriptor(m_handle), operation); }) != 0) return LastError();
    return {};
}

// Gives the start and end of the next data at or after `offset`. With a size of 100000, data from
// 4096 and a hole from 8192, offset 0 gives {4096, 8192}; with no more data before the end it
// gives {100000, 100000}.
DataStretch File::DataFrom(std::uint64_t offset, std::uint64_t size) const {
    const int fd = Descriptor(m_handle);
    const off_t data = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
    // ENXIO: a hole to the end; any other failure: no holes known, all of it is data.
    const std::uint64_t start = data >= 0 ? static_cast<std::uint64_t>(data) : errno == ENXIO ? size : offset;
    const off_t hole = start < size ? ::lseek(fd, static_cast<off_t>(start), SEEK_HOLE) : -1;
    // No hole found means data up to `size`. Otherwise the end is held to `size`, and to at least
    // one byte past `start`, so that a caller stepping from stretch to stretch moves on.
    return {start, hole < 0 ? size : std::min(size, std::max(static_cast<std::uint64_t>(hole), start + 1))};
}

std::error_code File::TakePermissionsOf(const std::string& target, NewFileAccess whenNone) {
    struct stat existing {};
    // 07777 keeps the set-user, set-group and sticky bits along with the permissions, and drops
    // the file type. When stat fails for whatever reason, the target counts as not there.
    const mode_t mode = ::stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777
                        : whenNone == NewFileAccess::UserOnly ? kUsersReadWrite
                                                              : kEveryonesReadWrite & ~UserMask();
    // fchmod, unlike open, does not apply the user's mask, which is why it was taken off by hand
    // above.
    if (::fchmod(Descriptor(m_handle), mode) != 0) return LastError();
    return {};
}

File OpenFile(const std::string& path, const OpenMode& mode, std::error_code& error) {
    // The permissions matter only when the mode creates the file; one that exists keeps its own.
    const int fd = Retried([&] { return ::open(path.c_str(), FlagsFor(mode), kEveryonesReadWrite); });
    error = fd < 0 ? LastError() : std::error_code();
    return File(SystemHandle(fd));
}

File OpenForReading(const std::string& path, std::error_code& error) {
    // Not waiting matters when the path turns out to be a pipe: the open returns at once, and the
    // caller can look at the status.
    return OpenFile(path, OpenMode{.access = Access::Read, .waitForOthers = false}, error);
}

File CreateUniqueFile(const std::string& folder, std::string_view stem, std::string_view suffix, std::string& path,
                      std::error_code& error) {
    // mkostemps writes over the six X's in place and needs the suffix length to find them: "/tmp",
    // "a" and ".png" make "/tmp/aXXXXXX.png". The file is new and open to its user alone until
    // TakePermissionsOf widens that.
    std::string name = folder + "/" + std::string(stem) + "XXXXXX" + std::string(suffix);
    const int fd = ::mkostemps(name.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
    error = fd < 0 ? LastError() : std::error_code();
    if (fd >= 0) path = std::move(name);
    return File(SystemHandle(fd));
}

// rename swaps the name in one step, so others see either the old file or the new one. Both paths
// must be on the same file system.
std::error_code ReplaceFile(const std::string& replacement, const std::string& target) {
    if (::rename(replacement.c_str(), target.c_str()) != 0) return LastError();
    return {};
}

std::error_code RemoveFile(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return LastError();
    return {};
}

std::error_code WhyNotWritable(const std::string& path) {
    // A path that is not found gives no error, just like a writable one. Past this line the W_OK
    // check was the last call to fail, so errno holds its reason.
    if (::access(path.c_str(), F_OK) != 0 || ::access(path.c_str(), W_OK) == 0) return {};
    return LastError();
}

std::error_code SyncFile(const std::string& path) { return SyncPath(path, O_RDONLY); }

// A folder's names are stored apart from the files' contents, so a new or renamed file needs this
// sync too for its name to last through a crash.
std::error_code SyncFolder(const std::string& path) { return SyncPath(path, O_RDONLY | O_DIRECTORY); }

MappedFile::~MappedFile() {
    if (m_data != nullptr) ::munmap(const_cast<std::uint8_t*>(m_data), m_size);
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // `old` takes the present mapping and unmaps it at the end of this block.
        MappedFile old(std::move(*this));
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

// An empty file gives an empty MappedFile and no error, so callers must go by `error`, not by the
// data. The mapping stays valid after `file` is closed.
MappedFile MapForReading(const File& file, std::error_code& error) {
    FileStatus status;
    error = file.Status(status);
    if (error) return {};
    // Possible only where size_t is narrower than 64 bits.
    if (status.size > SIZE_MAX) {
        error = ErrorOf(std::errc::file_too_large);
        return {};
    }
    if (status.size == 0) return {};  // the system maps no empty range
    const auto size = static_cast<std::size_t>(status.size);
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, Descriptor(file.handle()), 0);
    if (data == MAP_FAILED) {
        error = LastError();
        return {};
    }
    return MappedFile(static_cast<const std::uint8_t*>(data), size);
}

std::error_code Folder::Status(FileStatus& status) const {
    return StatusFromCall([&](struct stat& info) { return ::fstat(Descriptor(m_handle), &info); }, status);
}

// The name is looked up from the open folder, so it still works if the folder is renamed
// meanwhile. A link is described itself, not followed.
std::error_code Folder::StatusOf(const std::string& name, FileStatus& status) const {
    return StatusFromCall(
        [&](struct stat& info) { return ::fstatat(Descriptor(m_handle), name.c_str(), &info, AT_SYMLINK_NOFOLLOW); }, status);
}

File Folder::OpenFile(const std::string& name, const OpenMode& mode, std::error_code& error) const {
    const int fd = Retried([&] { return ::openat(Descriptor(m_handle), name.c_str(), FlagsFor(mode), kEveryonesReadWrite); });
    error = fd < 0 ? LastError() : std::error_code();
    return File(SystemHandle(fd));
}

std::error_code Folder::Remove(const std::string& name) const {
    // With no flags given, unlinkat refuses to remove a folder.
    if (::unlinkat(Descriptor(m_handle), name.c_str(), 0) != 0) return LastError();
    return {};
}

std::error_code Folder::Names(std::vector<std::string>& names) const {
    // A descriptor of its own, read from the start, for the listing to close.
    const int fd = ::openat(Descriptor(m_handle), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return LastError();
    // On success the listing owns `fd`, and ReadNames closes both; on failure it is still ours to
    // close.
    DIR* entries = ::fdopendir(fd);
    if (entries == nullptr) {
        const std::error_code error = LastError();
        ::close(fd);
        return error;
    }
    return ReadNames(entries, names);
}

std::error_code Folder::Sync() const {
    if (::fsync(Descriptor(m_handle)) != 0) return LastError();
    return {};
}

// Writes out everything pending on the file system that holds this folder, not just the folder's
// own files.
std::error_code Folder::SyncFileSystem() const {
    if (::syncfs(Descriptor(m_handle)) != 0) return LastError();
    return {};
}

Folder OpenFolder(const std::string& path, std::error_code& error) {
    const int fd = Retried([&] { return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    error = fd < 0 ? LastError() : std::error_code();
    return Folder(SystemHandle(fd));
}

std::error_code FolderNames(const std::string& path, std::vector<std::string>& names) {
    DIR* entries = ::opendir(path.c_str());
    if (entries == nullptr) return LastError();
    return ReadNames(entries, names);
}

// The user's mask narrows these permissions as well. Only the last folder of the path is made, and
// one that is already there gives EEXIST.
std::error_code MakeFolder(const std::string& path, NewFolderAccess access) {
    if (::mkdir(path.c_str(), access == NewFolderAccess::UserOnly ? 0700 : 0777) != 0) return LastError();
    return {};
}

std::string CurrentFolder() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means the buffer is too small, so it doubles, from 4096 to 8192 and on; any other
        // failure, such as a folder since removed, gives "".
        if (errno != ERANGE) return "";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// The current folder belongs to the whole process, so this changes what relative paths mean on
// every thread.
std::error_code SetCurrentFolder(const std::string& path) {
    if (::chdir(path.c_str()) != 0) return LastError();
    return {};
}

}  // namespace os
