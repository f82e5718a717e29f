// CDIB's reading and writing: the plain picture reading and writing (picture_read.h, picture_write.h),
// with the failures shown as the window shows them and the framework's files read and written alike.
#include <string>

#include "image/dib.h"
#include "image/picture_read.h"
#include "image/picture_write.h"
#include "platform/framework/cfile.h"
#include "platform/gdi/load_image.h"

namespace {
// Fails with the reason where the caller asked for it.
BOOL Refuse(PictureError* error, PictureError why) {
    if (error != nullptr) *error = std::move(why);
    return FALSE;
}

// Success, or a failure told through the reporter.
BOOL Reported(const PictureFailure& failure) {
    if (!failure.failed()) return TRUE;
    ReportPictureFailure(failure);
    return FALSE;
}
}  // namespace

// ---- reading ----------------------------------------------------------------------------------

BOOL CDIB::Load(LPCSTR lpszPathName) {
    if (!Reported(LoadPicture(lpszPathName, *this))) return FALSE;
    m_pIndexInfo.reset();  // it was made for the picture this one replaces
    return TRUE;
}

BOOL CDIB::LoadOtherFormat(LPCSTR lpszPathName) {
    if (!Reported(LoadOtherFormatPicture(lpszPathName, *this))) return FALSE;
    m_pIndexInfo.reset();
    return TRUE;
}

BOOL CDIB::LoadAsDIBSection(LPCSTR lpszPathName) { return !ReadBmpPicture(lpszPathName, *this).failed(); }

BOOL CDIB::LoadRowsAsDIBSection(LPCSTR lpszPathName, int nTop, int nCount) {
    return !ReadPictureRows(lpszPathName, nTop, nCount, *this).failed();
}

BOOL CDIB::LoadNextBand(ImageBands& bands, int nCount) {
    std::optional<DecodedBmp> band = TakeDIBSection(bands.NextBand(nCount));
    return band && !InstallDecodedBmp(std::move(*band), *this).failed();
}

BOOL CDIB::LoadPackedDIB(const void* pData, std::size_t nSize, PictureError* error) {
    const PictureError why = ReadPackedDib(pData, nSize, *this);
    return why.failed() ? Refuse(error, why) : TRUE;
}

BOOL CDIB::Read(CFile* pFile) { return ReadChecked(pFile, nullptr); }

BOOL CDIB::ReadChecked(CFile* pFile, PictureError* error) {
    if (pFile == nullptr) return Refuse(error, {PictureErrorCode::ReadFailed, "there is no file to read"});
    // The file is read from where it stands; a failure of the file system is raised, as CFile raises it.
    const std::uint64_t start = pFile->GetPosition();
    const std::uint64_t length = pFile->GetLength();
    const auto read = [pFile, start](std::uint64_t offset, void* into, std::size_t size) -> std::size_t {
        pFile->Seek(static_cast<std::int64_t>(start + offset), CFile::begin);
        return pFile->Read(into, static_cast<UINT>(size));
    };
    const PictureError why = ReadBmpBytes(length > start ? length - start : 0, read, *this);
    return why.failed() ? Refuse(error, why) : TRUE;
}

// ---- writing ----------------------------------------------------------------------------------

BOOL CDIB::Write(CFile* pFile) { return WriteChecked(pFile, nullptr); }

BOOL CDIB::WriteChecked(CFile* pFile, PictureError* error) {
    if (pFile == nullptr) return Refuse(error, {PictureErrorCode::WriteFailed, "there is no file to write"});
    PictureError why;
    const std::optional<BmpFileBytes> file = BmpFileOf(*this, &why);
    if (!file) return Refuse(error, why);
    pFile->Write(file->head.get(), static_cast<UINT>(file->head.size()));
    pFile->Write(file->rows.data(), static_cast<UINT>(file->rows.size()));
    return TRUE;
}

BOOL CDIB::Save(LPCSTR lpszPathName) { return Reported(SavePicture(*this, lpszPathName)); }

BOOL CDIB::SaveToTemporary(LPCSTR lpszPathName, std::string* pTemporary, std::string* pTarget) {
    return Reported(SavePictureToTemporary(*this, lpszPathName, pTemporary, pTarget));
}
