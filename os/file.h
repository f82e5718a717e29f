#pragma once
// Files and folders of the system's: opened for reading in binary, read at an offset, mapped read-only,
// written, flushed to the disk, locked; new files under names nothing else has, put in another's place;
// folders held open, listed and synced; the status of a path. Paths are UTF-8; every failure is the
// system's error (os/error.h sorts it into causes).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace os {

enum class FileKind { Regular, Folder, Link, Pipe, Socket, Device, Other };

// What tells a file from every other while it exists: the device it is on and its number there.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

struct FileTime {
    std::int64_t seconds = 0;  // since 1970
    std::int64_t nanoseconds = 0;
};

struct FileStatus {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;
    std::uint64_t allocatedBytes = 0;  // what it takes on the disk: less than its size where it has holes
    FileIdentity identity;
    FileTime modified;
    bool ownedByUser = false;  // by the user the program runs as
};

enum class Links { Followed, NotFollowed };

// The status of what `path` names; with links not followed, of a link itself.
std::error_code StatusOf(const std::string& path, Links links, FileStatus& status);
// Whether `path` names something, a link followed to what it names.
bool Exists(const std::string& path);

enum class Access { Read, Write, ReadWrite };

struct OpenMode {
    Access access = Access::Read;
    bool create = false;      // a new empty file when there is none (never emptying one that is there)
    bool waitForOthers = true;  // false: a named pipe or a device opens at once instead of waiting on its other end
    bool followLink = true;   // false: a link in the last step fails to open
};

// The permissions a file that is to take another's place gets when there is no other: the usual ones
// for the user's new files, or the user's alone (settings).
enum class NewFileAccess { Usual, UserOnly };

enum class SeekFrom { Start, Current, End };
enum class LockKind { Shared, Exclusive };

// How far a read went: `bytes` is less than asked only at the end of the file or when `error` says why.
struct ReadResult {
    std::size_t bytes = 0;
    std::error_code error;
};

// A stretch of a file that holds data; a file with holes (blocks that take no room on the disk, read as
// zeros) has stretches between them.
struct DataStretch {
    std::uint64_t start = 0;  // the file's size when no data lies at or after the offset asked about
    std::uint64_t end = 0;    // where the next hole (or the file) begins
};

// The system's handle of an open file or folder, closed with the object.
class SystemHandle {
public:
    SystemHandle() = default;
    explicit SystemHandle(std::intptr_t value) : m_value(value) {}
    ~SystemHandle();
    SystemHandle(SystemHandle&& other) noexcept;
    SystemHandle& operator=(SystemHandle&& other) noexcept;
    SystemHandle(const SystemHandle&) = delete;
    SystemHandle& operator=(const SystemHandle&) = delete;

    bool IsOpen() const;
    std::intptr_t value() const { return m_value; }
    // Closes now, to hear of a failure the system reports only then; nothing is open afterwards.
    std::error_code Close();

private:
    std::intptr_t m_value = -1;
};

// An open file. Reads and writes go on whatever the system interrupts them with.
class File {
public:
    File() = default;
    // Takes over the system's handle of an open file (os/ itself makes them).
    explicit File(SystemHandle handle) : m_handle(std::move(handle)) {}

    bool IsOpen() const { return m_handle.IsOpen(); }

    std::error_code Status(FileStatus& status) const;
    // Fills `into` from `offset` on, without moving the position the other reads and writes go from.
    ReadResult ReadAt(std::uint64_t offset, std::span<std::uint8_t> into) const;
    // Fills `into` from the position on, moving it past what was read.
    ReadResult Read(std::span<std::uint8_t> into);
    // Every byte at the position, or the reason why not.
    std::error_code Write(std::span<const std::uint8_t> bytes);
    std::error_code Write(std::string_view text);
    std::error_code Seek(std::int64_t offset, SeekFrom from, std::uint64_t& position);
    std::error_code Position(std::uint64_t& position) const;
    std::error_code Truncate(std::uint64_t size);
    // Returns once the bytes written and the file's size are on the disk.
    std::error_code Flush();
    // A lock every program that asks for one honours; without waiting, one another holds fails with
    // Cause::Locked. It goes with the file.
    std::error_code Lock(LockKind kind, bool wait);
    // The first stretch of data at or after `offset` in the file's first `size` bytes (its size as the
    // caller took it); where holes cannot be told, all of it is data.
    DataStretch DataFrom(std::uint64_t offset, std::uint64_t size) const;
    // This file (new, to take the place of `target`) gets the target's permissions, or `whenNone` when
    // there is no target yet.
    std::error_code TakePermissionsOf(const std::string& target, NewFileAccess whenNone);
    // Closes now, to hear of a failure the system reports only then; nothing is open afterwards.
    std::error_code Close() { return m_handle.Close(); }
    const SystemHandle& handle() const { return m_handle; }

private:
    SystemHandle m_handle;
};

File OpenFile(const std::string& path, const OpenMode& mode, std::error_code& error);
// In binary, not waiting on a named pipe or a device: one is told from a file by its status.
File OpenForReading(const std::string& path, std::error_code& error);

// A new file `folder`/`stem`XXXXXX`suffix` (the X's six letters or digits that no file there has),
// readable and writable by the user alone, open for writing; `path` is its path.
File CreateUniqueFile(const std::string& folder, std::string_view stem, std::string_view suffix, std::string& path,
                      std::error_code& error);

// The file `replacement` takes the place of `target` at once: whoever opens the target sees the old file
// or the new one whole. A link at `target` is replaced itself: resolve it first to replace what it names.
std::error_code ReplaceFile(const std::string& replacement, const std::string& target);
std::error_code RemoveFile(const std::string& path);
// Why the file at `path` could not be written: nothing when it can, or when there is none.
std::error_code WhyNotWritable(const std::string& path);
// A file's bytes, or a folder's names, on the disk (by its path) before this returns.
std::error_code SyncFile(const std::string& path);
std::error_code SyncFolder(const std::string& path);

// A file's bytes, mapped into memory read-only. A file another program cuts short meanwhile faults on
// its first page past the new end: only for files that cannot change under the program.
class MappedFile {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::span<const std::uint8_t> bytes() const { return {m_data, m_size}; }

    // Takes over a mapping os/ made.
    MappedFile(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

private:
    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};

// The whole file as it is now; an empty file maps to no bytes.
MappedFile MapForReading(const File& file, std::error_code& error);

// A folder held open: what is done by name inside it is done in this folder even if its path comes to
// name another meanwhile.
class Folder {
public:
    Folder() = default;
    explicit Folder(SystemHandle handle) : m_handle(std::move(handle)) {}

    bool IsOpen() const { return m_handle.IsOpen(); }

    std::error_code Status(FileStatus& status) const;
    // Of the entry `name` itself, a link not followed.
    std::error_code StatusOf(const std::string& name, FileStatus& status) const;
    File OpenFile(const std::string& name, const OpenMode& mode, std::error_code& error) const;
    std::error_code Remove(const std::string& name) const;
    // Every entry's name but "." and "..", in the order the system lists them (on a failure, those
    // listed before it).
    std::error_code Names(std::vector<std::string>& names) const;
    // The folder's names on the disk before this returns.
    std::error_code Sync() const;
    // Everything written to the file system the folder is on, by any program, on the disk before this
    // returns; a failure to write back any of it since the folder was opened is reported here.
    std::error_code SyncFileSystem() const;

private:
    SystemHandle m_handle;
};

Folder OpenFolder(const std::string& path, std::error_code& error);

// The names of the folder at `path` but "." and ".." (on a failure, those listed before it).
std::error_code FolderNames(const std::string& path, std::vector<std::string>& names);

enum class NewFolderAccess { Usual, UserOnly };
// One folder level; Cause::Exists when something has that name already.
std::error_code MakeFolder(const std::string& path, NewFolderAccess access);
std::string CurrentFolder();  // "" when it cannot be told
std::error_code SetCurrentFolder(const std::string& path);

}  // namespace os
