/*
 * Implements the file object over a POSIX descriptor, where m_fd is -1 while no file is open. Open
 * reports failure by its return value and the optional exception object, while the transfer,
 * position and flush calls throw through Raise, also when no file is open. Both routes translate
 * errno with CauseFromErrno and carry the name as the caller gave it, not the native path.
 */
#include "platform/framework/cfile.h"

#include "platform/base/native_path.h"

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
        // This is what a non-blocking flock gives when another open of the file holds a
        // conflicting lock.
        case EWOULDBLOCK: return sharingViolation;
        case ENOSPC: case EFBIG: case EDQUOT: return diskFull;
        case ESPIPE: case EINVAL: return badSeek;
        case EIO: return hardIO;
        default: return genericException;
    }
}

CString CFile::NativePath(LPCSTR lpszFileName) { return CString(NativePathOf(lpszFileName)); }

// Abort rather than Close, because an exception leaving a destructor would end the program.
CFile::~CFile() { Abort(); }

BOOL CFile::Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    // An object that is already open keeps its file, and pError is not filled in this case.
    if (m_fd >= 0) return FALSE;
    m_strFileName = lpszFileName ? lpszFileName : "";
    const CString path = NativePath(lpszFileName);

    int flags = O_CLOEXEC;
    // The low two bits pick the access mode; the unused value 3 falls to read-only like modeRead.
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

    // O_TRUNC is held back until the lock is granted; otherwise an open that is about to be
    // refused would already have emptied a file in use elsewhere.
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
    // LOCK_NB makes a conflict fail at once instead of waiting for the other holder. The lock
    // lasts as long as the opened file, so closing the descriptor releases it.
    if (lockKind != 0 && ::flock(fd, lockKind | LOCK_NB) != 0) {
        // errno is saved first because close may overwrite it.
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
    // A single read may return fewer bytes than asked for before the end of the file, so reading
    // goes on until the count is met or read gives 0.
    while (total < nCount) {
        const ssize_t got = ::read(m_fd, out + total, nCount - total);
        if (got < 0) {
            // A signal interrupted the call before anything was transferred, so the same request
            // is repeated.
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
        // A partial write continues where it stopped: if 6 of 10 bytes were taken, the next call
        // starts at in + 6 and asks for 4.
        const ssize_t put = ::write(m_fd, in + total, nCount - total);
        if (put < 0) {
            if (errno == EINTR) continue;
            Raise(errno);
        }
        // No progress without an error would repeat this loop forever, so it is raised as a full
        // disk.
        if (put == 0) Raise(ENOSPC);
        total += static_cast<UINT>(put);
    }
}

std::uint64_t CFile::Seek(std::int64_t lOff, UINT nFrom) {
    if (m_fd < 0) Raise(EBADF);
    // Any value other than current and end counts from the beginning. A resulting position before
    // the start of the file fails with EINVAL, raised as badSeek.
    const int whence = nFrom == current ? SEEK_CUR : (nFrom == end ? SEEK_END : SEEK_SET);
    const off_t position = ::lseek(m_fd, static_cast<off_t>(lOff), whence);
    if (position < 0) Raise(errno);
    return static_cast<std::uint64_t>(position);
}

std::uint64_t CFile::GetPosition() const {
    if (m_fd < 0) Raise(EBADF);
    // Moving by 0 from the current position reports the offset without changing it.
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
    // EINVAL means that the descriptor's kind does not support syncing, such as a pipe, and is not
    // treated as a failure.
    if (::fsync(m_fd) != 0 && errno != EINVAL) Raise(errno);
}

void CFile::Close() {
    if (m_fd < 0) return;
    const int fd = m_fd;
    // Cleared before the close, so that even when Raise throws the object counts as closed and the
    // destructor does not close the same number again, which may by then belong to another file.
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR) Raise(errno);
}

void CFile::Abort() {
    if (m_fd < 0) return;
    ::close(m_fd);
    m_fd = -1;
}
