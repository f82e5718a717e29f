#pragma once
// The process's working directory: read it, make a directory, change to it. Paths may use '\' as well as
// '/' as a separator, since the settings hold Windows-style paths.
#include <string>

#include "platform/base/basic_types.h"

// The working directory, whatever its length ("" when it cannot be read).
std::string GetCurrentDirectoryPath();
// Makes one directory level; FALSE when it cannot (it exists already, a parent is missing...).
BOOL CreateDirectoryA(LPCSTR lpPathName, void* lpSecurityAttributes);
// FALSE when the directory cannot be entered; the working directory then stays as it was.
BOOL SetCurrentDirectoryA(LPCSTR lpPathName);
