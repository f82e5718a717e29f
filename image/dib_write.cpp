// Writing an image as an uncompressed BMP file.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "image/dib.h"
#include "image/picture_failure.h"
#include "platform/framework/cfile.h"

namespace {
constexpr std::size_t kFileHeaderSize = sizeof(BITMAPFILEHEADER);

BOOL Refuse(PictureError* error, PictureError why) {
    if (error != nullptr) *error = std::move(why);
    return 0;
}

PictureError FileSystemError(const CFileException& exception) {
    if (exception.m_lOsError != 0) return WriteErrorFromErrno(exception.m_lOsError);
    return {PictureErrorCode::WriteFailed, "the file could not be written"};
}

// Where the bytes really go: an existing link is followed, so the file it names is replaced.
std::string ResolvedTarget(const CString& nativePath) {
    char resolved[PATH_MAX];
    if (::realpath(nativePath, resolved) != nullptr) return resolved;
    return nativePath.str();
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The mode the saved file gets: that of the file it replaces, or the usual one for a new file.
mode_t ModeFor(const std::string& target) {
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) return existing.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}
}  // namespace

BOOL CDIB::Write(CFile* pFile) { return WriteChecked(pFile, nullptr); }

BOOL CDIB::WriteChecked(CFile* pFile, PictureError* error) {
    if (pFile == nullptr) return Refuse(error, {PictureErrorCode::WriteFailed, "there is no file to write"});
    if (!m_pInfo) return Refuse(error, {PictureErrorCode::WriteFailed, "there is no picture to write"});

    const std::size_t n = GetColorCount();
    const BITMAPINFOHEADER* header = Header();
    const bool runLengthEncoded = header->biCompression == BI_RLE8 || header->biCompression == BI_RLE4;
    const std::uint64_t pixelBytes =
        runLengthEncoded ? std::uint64_t{header->biSizeImage}
                         : StrideFor(header->biWidth, header->biBitCount) * static_cast<std::uint64_t>(
                               header->biHeight < 0 ? 0 : header->biHeight);
    // Nothing is written for an image whose blocks do not hold what its header counts.
    if (n > ColorCapacity() || pixelBytes > m_pBits.size() || pixelBytes > UINT_MAX)
        return Refuse(error, {PictureErrorCode::WriteFailed, "the picture in memory does not hold what its header says"});

    HeapBlock headerCopy = HeapBlock::Allocate(kHeaderSize + 4 * n);
    if (!headerCopy) return Refuse(error, OutOfMemoryError());
    std::memcpy(headerCopy.get(), m_pInfo.get(), kHeaderSize + 4 * n);
    reinterpret_cast<BITMAPINFOHEADER*>(headerCopy.get())->biSizeImage = static_cast<DWORD>(pixelBytes);

    BITMAPFILEHEADER fileHeader{};
    fileHeader.bfType = kBitmapFileType;
    fileHeader.bfOffBits = static_cast<DWORD>(kFileHeaderSize + kHeaderSize + 4 * n);
    fileHeader.bfSize = static_cast<DWORD>(fileHeader.bfOffBits + pixelBytes);

    pFile->Write(&fileHeader, kFileHeaderSize);
    pFile->Write(headerCopy.get(), static_cast<UINT>(headerCopy.size()));
    pFile->Write(m_pBits.get(), static_cast<UINT>(pixelBytes));
    return 1;
}

namespace {
// The picture written into a new temporary file beside the target (resolved through links), which is
// left in place; `sync` waits for its bytes to reach the disk first (a save of its own; a batch's saves
// leave that, and the removal of old leftovers, to the batch). On failure it is removed and the
// reason said, with the same lines Save has always given.
BOOL WriteSaveTemporary(CDIB& image, LPCSTR lpszPathName, bool sync, std::string* pTemporary, std::string* pTarget) {
    const std::string target = ResolvedTarget(CFile::NativePath(lpszPathName));
    if (::access(target.c_str(), F_OK) == 0 && ::access(target.c_str(), W_OK) != 0) {
        ReportPictureFailure("Failed to create file: %s", lpszPathName, WriteErrorFromErrno(errno));
        return 0;
    }
    std::string temporary;
    const int fd = sync ? CreateSaveTemporary(FolderOf(target), "", &temporary)
                        : CreateSaveTemporaryOnly(FolderOf(target), "", &temporary);
    if (fd < 0) {
        ReportPictureFailure("Failed to create file: %s", lpszPathName, WriteErrorFromErrno(errno));
        return 0;
    }
    ::fchmod(fd, ModeFor(target));
    ::close(fd);

    CFile file;
    CFileException openError;
    if (!file.Open(temporary.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &openError)) {
        ::unlink(temporary.c_str());
        ReportPictureFailure("Failed to create file: %s", lpszPathName, FileSystemError(openError));
        return 0;
    }
    PictureError error;
    BOOL written = 0;
    try {
        written = image.WriteChecked(&file, &error);
        if (written) {
            if (sync) file.Flush();
            file.Close();
        }
    } catch (const CFileException& exception) {
        error = FileSystemError(exception);
        written = 0;
    }
    file.Abort();
    if (!written) {
        ::unlink(temporary.c_str());
        ReportPictureFailure("Failed to write file: %s", lpszPathName, error);
        return 0;
    }
    *pTemporary = std::move(temporary);
    *pTarget = target;
    return 1;
}
}  // namespace

BOOL CDIB::Save(LPCSTR lpszPathName) {
    // The image goes into a new file beside the target, which replaces the target only when every byte
    // is on disk: a failure part-way leaves an earlier file as it was.
    std::string temporary, target;
    if (!WriteSaveTemporary(*this, lpszPathName, true, &temporary, &target)) return 0;
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const PictureError error = WriteErrorFromErrno(errno);
        ::unlink(temporary.c_str());
        ReportPictureFailure("Failed to write file: %s", lpszPathName, error);
        return 0;
    }
    return 1;
}

BOOL CDIB::SaveToTemporary(LPCSTR lpszPathName, std::string* pTemporary, std::string* pTarget) {
    return WriteSaveTemporary(*this, lpszPathName, false, pTemporary, pTarget);
}
