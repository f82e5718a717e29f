/*
 * Wraps the POSIX getcwd, mkdir and chdir calls, passing given paths through CFile::NativePath
 * first.
 */
#include "platform/framework/working_directory.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/framework/cfile.h"

std::string GetCurrentDirectoryPath() {
    std::vector<char> buffer(4096);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means the path did not fit, so the buffer doubles (4096, then 8192); another
        // error gives up.
        if (errno != ERANGE) return "";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

BOOL CreateDirectoryA(LPCSTR lpPathName, void*) {
    if (lpPathName == nullptr) return FALSE;
    return ::mkdir(CFile::NativePath(lpPathName), 0777) == 0;
}

BOOL SetCurrentDirectoryA(LPCSTR lpPathName) {
    if (lpPathName == nullptr) return FALSE;
    return ::chdir(CFile::NativePath(lpPathName)) == 0;
}
