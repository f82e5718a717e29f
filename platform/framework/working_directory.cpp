/*
 * Carries Win32-style directory calls over to the os layer, turning given paths into native form
 * first; a null path yields FALSE.
 */
#include "platform/framework/working_directory.h"

#include "os/file.h"
#include "platform/framework/cfile.h"

std::string GetCurrentDirectoryPath() { return os::CurrentFolder(); }

BOOL CreateDirectoryA(LPCSTR lpPathName, void*) {
    if (lpPathName == nullptr) return FALSE;
    // The os result tests true on failure, so it is negated.
    return !os::MakeFolder(CFile::NativePath(lpPathName).str(), os::NewFolderAccess::Usual);
}

BOOL SetCurrentDirectoryA(LPCSTR lpPathName) {
    if (lpPathName == nullptr) return FALSE;
    return !os::SetCurrentFolder(CFile::NativePath(lpPathName).str());
}
