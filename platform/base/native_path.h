#pragma once
// Paths as the program is given them may use '\' between folders, as the settings' Windows-style values
// do; the system wants '/'.
#include <algorithm>
#include <string>

inline std::string NativePathOf(const char* path) {
    std::string native = path != nullptr ? path : "";
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}
