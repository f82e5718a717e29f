/*
 * Wraps a POSIX file descriptor in CFile and, at the end, makes and sweeps the temporary files of
 * saves. A negative m_fd means no open file: Open sets it only once its steps have succeeded,
 * reading, writing, seeking, flushing and the queries raise EBADF without it, and Close and Abort
 * then do nothing. Open reports failure by returning FALSE and filling the caller's exception
 * object, while the other operations throw; both take the cause from the same errno table.
 */
#include "platform/cfile.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

IMPLEMENT_DYNAMIC(CFile, CObject)

int CFileException::CauseFromErrno(int error) {
    switch (error) {
        case 0: return none;
        case ENOENT: return fileNotFound;
        case ENOTDIR: case ENAMETOOLONG: case ELOOP: return badPath;
        case EMFILE: case ENFILE: return tooManyOpenFiles;
        case EACCES: case EPERM: case EROFS: case EISDIR: return accessDenied;
        case EWOULDBLOCK: return sharingViolation;
        case ENOSPC: case EFBIG: case EDQUOT: return diskFull;
        case ESPIPE: case EINVAL: return badSeek;
        case EIO: return hardIO;
        // Codes not listed end here, among them the EBADF that operations raise when no file is
        // open.
        default: return genericException;
    }
}

CString CFile::NativePath(LPCSTR lpszFileName) {
    std::string path = lpszFileName ? lpszFileName : "";
    for (char& c : path)
        if (c == '\\') c = '/';
    return CString(path);
}

// Abort, not Close: Close can throw, and an exception leaving a destructor ends the program.
CFile::~CFile() { Abort(); }

BOOL CFile::Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    if (m_fd >= 0) return FALSE;
    // Error reports carry the name as the caller spelled it; only the converted path goes to the
    // system.
    m_strFileName = lpszFileName ? lpszFileName : "";
    const CString path = NativePath(lpszFileName);

    int flags = O_CLOEXEC;
    switch (nOpenFlags & 0x3) {
        case modeWrite: flags |= O_WRONLY; break;
        case modeReadWrite: flags |= O_RDWR; break;
        default: flags |= O_RDONLY; break;
    }
    if (nOpenFlags & modeCreate) flags |= O_CREAT | ((nOpenFlags & modeNoTruncate) ? 0 : O_TRUNC);

    // Sharing is kept with advisory locks, which every program that asks for them honours: an exclusive
    // lock for shareExclusive, a shared one for shareDenyWrite, so a writer and readers exclude each other.
    // The lock is taken before an existing file is emptied.
    const UINT share = nOpenFlags & 0x70;
    const int lockKind = share == shareExclusive ? LOCK_EX : (share == shareDenyWrite ? LOCK_SH : 0);

    // O_TRUNC is left out of this call but stays in flags, where it tells the ftruncate step below
    // that emptying is still due.
    const int fd = ::open(path, flags & ~O_TRUNC, 0666);
    auto fail = [&](int error) {
        if (pError) *pError = CFileException(CFileException::CauseFromErrno(error), error, m_strFileName);
        return FALSE;
    };
    if (fd < 0) return fail(errno);
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && (flags & (O_WRONLY | O_RDWR))) {
        ::close(fd);
        return fail(EISDIR);
    }
    // LOCK_NB fails at once instead of waiting: while one open file holds the shared lock, a
    // shareExclusive open ends in EWOULDBLOCK, reported as sharingViolation, but a second
    // shareDenyWrite open succeeds.
    if (lockKind != 0 && ::flock(fd, lockKind | LOCK_NB) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return fail(error == EWOULDBLOCK ? EWOULDBLOCK : error);
    }
    if ((flags & O_TRUNC) && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(error);
    }
    m_fd = fd;
    return TRUE;
}

void CFile::Raise(int osError) const {
    throw CFileException(CFileException::CauseFromErrno(osError), osError, m_strFileName);
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
    if (m_fd < 0) Raise(EBADF);
    UINT total = 0;
    auto* out = static_cast<char*>(lpBuf);
    // A single read may deliver less than asked, so it repeats until the count is met or the file
    // ends: asking for 100 bytes with 60 left returns 60, and the next call returns 0.
    while (total < nCount) {
        const ssize_t got = ::read(m_fd, out + total, nCount - total);
        if (got < 0) {
            if (errno == EINTR) continue;
            Raise(errno);
        }
        if (got == 0) break;  // end of file: a short read
        total += static_cast<UINT>(got);
    }
    return total;
}

void CFile::Write(const void* lpBuf, UINT nCount) {
    if (m_fd < 0) Raise(EBADF);
    UINT total = 0;
    const auto* in = static_cast<const char*>(lpBuf);
    while (total < nCount) {
        const ssize_t put = ::write(m_fd, in + total, nCount - total);
        if (put < 0) {
            if (errno == EINTR) continue;
            Raise(errno);
        }
        // Without this, a write that accepts nothing would be retried forever; it is reported as a
        // full disk.
        if (put == 0) Raise(ENOSPC);
        total += static_cast<UINT>(put);
    }
}

std::uint64_t CFile::Seek(std::int64_t lOff, UINT nFrom) {
    if (m_fd < 0) Raise(EBADF);
    // An origin other than current or end counts from the start. A resulting position before the
    // start makes lseek fail with EINVAL, which becomes badSeek.
    const int whence = nFrom == current ? SEEK_CUR : (nFrom == end ? SEEK_END : SEEK_SET);
    const off_t position = ::lseek(m_fd, static_cast<off_t>(lOff), whence);
    if (position < 0) Raise(errno);
    return static_cast<std::uint64_t>(position);
}

std::uint64_t CFile::GetPosition() const {
    if (m_fd < 0) Raise(EBADF);
    const off_t position = ::lseek(m_fd, 0, SEEK_CUR);
    if (position < 0) Raise(errno);
    return static_cast<std::uint64_t>(position);
}

std::uint64_t CFile::GetLength() const {
    if (m_fd < 0) Raise(EBADF);
    struct stat info {};
    if (::fstat(m_fd, &info) != 0) Raise(errno);
    return static_cast<std::uint64_t>(info.st_size);
}

void CFile::Flush() {
    if (m_fd < 0) Raise(EBADF);
    // EINVAL means the descriptor is of a kind that cannot be synced, such as a pipe, so it is not
    // treated as a failure.
    if (::fsync(m_fd) != 0 && errno != EINVAL) Raise(errno);
}

void CFile::Close() {
    if (m_fd < 0) return;
    const int fd = m_fd;
    // Cleared before closing, so that if Raise throws, the object already counts as closed and the
    // destructor does not close the same number again, which another file may hold by then.
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR) Raise(errno);
}

void CFile::Abort() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}

namespace {

constexpr std::string_view kSaveTemporaryMarker = "varnhold-bmp-utility-save-";
constexpr std::string_view kSaveTemporaryEnd = ".tmp";
constexpr std::string_view kEarlierSaveTemporary = ".varnhold-save-";
constexpr std::size_t kRandomLetters = 6;  // as mkstemp makes them

bool IsRandomLetters(std::string_view text) {
    if (text.size() != kRandomLetters) return false;
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

bool IsSaveTemporaryName(std::string_view name) {
    if (name.starts_with(kEarlierSaveTemporary))
        return IsRandomLetters(name.substr(kEarlierSaveTemporary.size()));
    if (!name.starts_with('.') || !name.ends_with(kSaveTemporaryEnd)) return false;
    name.remove_suffix(kSaveTemporaryEnd.size());
    if (name.size() < kRandomLetters || !IsRandomLetters(name.substr(name.size() - kRandomLetters))) return false;
    name.remove_suffix(kRandomLetters);
    if (!name.ends_with(kSaveTemporaryMarker)) return false;
    name.remove_suffix(kSaveTemporaryMarker.size());
    // With the ending, random characters and marker gone, "." and ".settings." pass while
    // ".settings" fails, as a prefix must bring its own final dot.
    return name == "." || (name.size() > 1 && name.ends_with('.'));  // no prefix, or a prefix ending in '.'
}

void RemoveStaleSaveTemporaries(const std::string& folder) {
    const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return;
    DIR* entries = ::fdopendir(folderFd);
    if (entries == nullptr) {
        ::close(folderFd);
        return;
    }
    // The test below keeps times equal to this limit, so a file changed exactly 3600 seconds ago
    // stays and one changed 3601 seconds ago goes.
    const std::time_t staleBefore = std::time(nullptr) - kStaleSaveTemporarySeconds;
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsSaveTemporaryName(entry->d_name)) continue;
        struct stat info {};
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != user || info.st_mtime >= staleBefore) continue;
        ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(entries);  // closes folderFd too
}

int CreateSaveTemporary(const std::string& folder, const std::string& prefix, std::string* path) {
    RemoveStaleSaveTemporaries(folder);
    std::string name = folder + "/." + prefix + std::string(kSaveTemporaryMarker) + "XXXXXX" +
                       std::string(kSaveTemporaryEnd);
    // The six X's are replaced inside name itself, so it holds the real path only after success.
    const int fd = ::mkostemps(name.data(), static_cast<int>(kSaveTemporaryEnd.size()), O_CLOEXEC);
    if (fd >= 0 && path != nullptr) *path = std::move(name);
    return fd;
}
