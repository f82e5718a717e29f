/*
 * Wraps os::File so that the std::error_code its operations return becomes a CFileException. Open
 * reports a failure through its return value and the optional pError, while the later operations
 * throw through Check and Raise. The opened file moves into m_file only after the mode, folder,
 * lock and truncation steps have succeeded, so a failed Open leaves the object closed.
 * m_strFileName is set before those steps and goes into every exception raised here.
 */
#include "platform/framework/cfile.h"

#include "os/error.h"
#include "platform/base/native_path.h"

IMPLEMENT_DYNAMIC(CFile, CObject)

int CFileException::CauseOf(const std::error_code& error) {
    // Several system causes share one framework cause, for example ReadOnly and IsAFolder both
    // give accessDenied. Open and Raise therefore keep error.value() beside the cause, where the
    // finer reason can still be read.
    switch (os::CauseOf(error)) {
        case os::Cause::None: return none;
        case os::Cause::NotFound: return fileNotFound;
        case os::Cause::NotAFolder: case os::Cause::NameTooLong: case os::Cause::TooManyLinks: return badPath;
        case os::Cause::TooManyOpenFiles: return tooManyOpenFiles;
        case os::Cause::AccessDenied: case os::Cause::ReadOnly: case os::Cause::IsAFolder: return accessDenied;
        case os::Cause::Locked: return sharingViolation;
        case os::Cause::DiskFull: case os::Cause::FileTooLarge: case os::Cause::QuotaExceeded: return diskFull;
        case os::Cause::NotSeekable: case os::Cause::InvalidArgument: return badSeek;
        case os::Cause::DeviceFailed: return hardIO;
        default: return genericException;
    }
}

CString CFile::NativePath(LPCSTR lpszFileName) { return CString(NativePathOf(lpszFileName)); }

// A destructor must not throw, so this uses Abort and a failure while closing goes unnoticed. Call
// Close first where that failure matters.
CFile::~CFile() { Abort(); }

BOOL CFile::Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
    // An object that is already open is refused before its name changes, and pError is left as it
    // was.
    if (m_file.IsOpen()) return FALSE;
    m_strFileName = lpszFileName ? lpszFileName : "";
    const CString path = NativePath(lpszFileName);

    os::OpenMode mode;
    // The low two bits hold the access: modeCreate | modeWrite is 0x1001, which masks to 1 and
    // gives Write. The value 3 names no mode and falls back to reading.
    switch (nOpenFlags & 0x3) {
        case modeWrite: mode.access = os::Access::Write; break;
        case modeReadWrite: mode.access = os::Access::ReadWrite; break;
        default: mode.access = os::Access::Read; break;
    }
    mode.create = (nOpenFlags & modeCreate) != 0;
    const bool truncate = mode.create && !(nOpenFlags & modeNoTruncate);

    // Sharing is kept with advisory locks, which every program that asks for them honours: an exclusive
    // lock for shareExclusive, a shared one for shareDenyWrite, so a writer and readers exclude each other.
    // The lock is taken before an existing file is emptied.
    const UINT share = nOpenFlags & 0x70;

    auto fail = [&](const std::error_code& error) {
        if (pError) *pError = CFileException(CFileException::CauseOf(error), error.value(), m_strFileName);
        return FALSE;
    };
    std::error_code error;
    os::File file = os::OpenFile(path.str(), mode, error);
    if (error) return fail(error);
    os::FileStatus status;
    // The folder test is skipped when the status cannot be had; opening then goes on.
    if (!file.Status(status) && status.kind == os::FileKind::Folder && mode.access != os::Access::Read)
        return fail(std::make_error_code(std::errc::is_a_directory));
    if (share == shareExclusive || share == shareDenyWrite) {
        error = file.Lock(share == shareExclusive ? os::LockKind::Exclusive : os::LockKind::Shared, false);
        if (error) return fail(error);
    }
    if (truncate && (error = file.Truncate(0))) return fail(error);
    m_file = std::move(file);
    return TRUE;
}

void CFile::Raise(const std::error_code& error) const {
    throw CFileException(CFileException::CauseOf(error), error.value(), m_strFileName);
}

void CFile::Check(const std::error_code& error) const {
    if (error) Raise(error);
}

void CFile::CheckOpen() const {
    // Use of a closed object is raised like a system failure, carrying the name last given to
    // Open.
    if (!m_file.IsOpen()) Raise(std::make_error_code(std::errc::bad_file_descriptor));
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
    CheckOpen();
    const os::ReadResult read = m_file.Read({static_cast<std::uint8_t*>(lpBuf), nCount});
    // Check throws before the count is returned, so a caller never sees a partial count from a
    // failed read.
    Check(read.error);
    return static_cast<UINT>(read.bytes);  // fewer at the end of the file: a short read
}

void CFile::Write(const void* lpBuf, UINT nCount) {
    CheckOpen();
    Check(m_file.Write({static_cast<const std::uint8_t*>(lpBuf), nCount}));
}

std::uint64_t CFile::Seek(std::int64_t lOff, UINT nFrom) {
    CheckOpen();
    // Any nFrom other than current or end counts from the start. Seek(-10, end) on a file of 100
    // bytes returns 90.
    const os::SeekFrom from = nFrom == current ? os::SeekFrom::Current : (nFrom == end ? os::SeekFrom::End : os::SeekFrom::Start);
    std::uint64_t position = 0;
    Check(m_file.Seek(lOff, from, position));
    return position;
}

std::uint64_t CFile::GetPosition() const {
    CheckOpen();
    std::uint64_t position = 0;
    Check(m_file.Position(position));
    return position;
}

std::uint64_t CFile::GetLength() const {
    CheckOpen();
    os::FileStatus status;
    Check(m_file.Status(status));
    return status.size;
}

void CFile::Flush() {
    CheckOpen();
    // A file the system cannot sync (a pipe, a device) has nothing to flush.
    const std::error_code error = m_file.Flush();
    if (os::CauseOf(error) != os::Cause::InvalidArgument) Check(error);
}

void CFile::Close() {
    // Closing a file that is not open is no error, unlike the other operations, so Close may be
    // called after Abort.
    if (!m_file.IsOpen()) return;
    Check(m_file.Close());
}

void CFile::Abort() { m_file = os::File(); }
