#pragma once
// Paths as the system spells them, and the folders it keeps for the program and its user. Paths are
// UTF-8 strings.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace os {

// The path with the separators the system wants: the settings hold Windows paths, with '\' between
// folders, which this system may read otherwise.
std::string NativePath(std::string_view path);

// Where the last separator of `path` is, by this system's separators; npos when it has none.
std::size_t LastSeparator(std::string_view path);
// The folder part: "." when there is none, the root itself for a file right in it.
std::string FolderOf(std::string_view path);
// What follows the last separator (the whole path when it has none).
std::string_view NameOf(std::string_view path);

// Where `path` leads with every link on it followed, made absolute; nothing when it leads nowhere.
std::optional<std::string> ResolveLinks(const std::string& path);

// The path of the running program itself; nothing when the system does not say.
std::optional<std::string> ProgramPath();
// The user's home folder; "" when it is not known.
std::string HomeFolder();
// The folder where the user's programs keep their settings; "" when it is not known.
std::string ConfigFolder();

}  // namespace os
