#pragma once
// Paths as the program is given them may use '\' between folders, as the settings' Windows-style values
// do; the system may want otherwise.
#include <string>

#include "os/path.h"

inline std::string NativePathOf(const char* path) { return os::NativePath(path != nullptr ? path : ""); }
