#pragma once
// Reading and atomically replacing the registry file.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/basic_types.h"

namespace registry {

// The file is small; anything much larger is not one this program wrote, and is left alone.
constexpr std::size_t kMaxRegistryFileBytes = 16 * 1024 * 1024;

// ERROR_SUCCESS with the file's bytes, none when the file does not exist (an empty registry);
// ERROR_ACCESS_DENIED when it exists but cannot be read, ERROR_FILE_TOO_LARGE above the limit. On a
// failure `whyNotRead`, when given, gets the reason in the user's words ("it is a folder").
LONG ReadRegistryFile(const std::string& path, std::string& bytes, std::string* whyNotRead = nullptr);

// Writes the bytes to a new file beside `path` (creating the folders on the way), flushes it to the
// disk and renames it over `path`. On failure the old file is as it was and no new file is left.
LONG WriteRegistryFile(const std::string& path, std::string_view bytes);

}  // namespace registry
