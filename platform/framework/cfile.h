#pragma once
// The framework's file object: a file opened with the framework's modes, whose read, write and seek
// failures are raised as a CFileException (a short read is not a failure: Read returns the count).
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "os/file.h"

#include "platform/base/save_temporary.h"  // saves of whole files go through a temporary
#include "platform/framework/cstring.h"
#include "platform/framework/object.h"

class CFileException {
public:
    enum Cause { none = 0, genericException, fileNotFound, badPath, tooManyOpenFiles, accessDenied,
                 invalidFile, removeCurrentDir, directoryFull, badSeek, hardIO, sharingViolation,
                 lockViolation, diskFull, endOfFile };

    CFileException() = default;
    CFileException(int cause, int osError, const CString& fileName)
        : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}

    // The failure the system reported, by the framework's causes.
    static int CauseOf(const std::error_code& error);

    int m_cause = none;
    int m_lOsError = 0;  // the system's own code
    CString m_strFileName;
};

class CFile : public CObject {
    DECLARE_DYNAMIC(CFile)
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,  // nobody else may open the file while it is open
        shareDenyWrite = 0x0020,  // others may read it, not write it
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeCreate = 0x1000,      // create, or empty an existing file
        modeNoTruncate = 0x2000,  // with modeCreate: keep an existing file's contents
    };
    enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

    CFile() = default;
    ~CFile() override;
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    // FALSE when the file cannot be opened in these modes; pError, when given, says why.
    virtual BOOL Open(LPCSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
    virtual UINT Read(void* lpBuf, UINT nCount);
    virtual void Write(const void* lpBuf, UINT nCount);
    virtual std::uint64_t Seek(std::int64_t lOff, UINT nFrom);
    virtual std::uint64_t GetPosition() const;
    virtual std::uint64_t GetLength() const;
    virtual void Flush();  // the written bytes reach the disk before this returns
    virtual void Close();
    // Closes without raising anything, for clean-up after a failure.
    virtual void Abort();

    const CString& GetFilePath() const { return m_strFileName; }
    BOOL IsOpen() const { return m_file.IsOpen(); }

    // Paths from the settings use '\' as a separator as well as '/'.
    static CString NativePath(LPCSTR lpszFileName);

private:
    [[noreturn]] void Raise(const std::error_code& error) const;
    // Raises the failure when there is one.
    void Check(const std::error_code& error) const;
    void CheckOpen() const;

    os::File m_file;
    CString m_strFileName;
};
