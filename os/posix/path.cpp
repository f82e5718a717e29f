/*
 * Splits and converts paths as plain text, and asks the system for the ones only it knows. The
 * text functions never touch the disk, so they work for paths that do not exist. ConfigFolder
 * falls back on HomeFolder, which falls back on the user database.
 */
#include "os/path.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace os {

std::string NativePath(std::string_view path) {
    std::string native(path);
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

std::size_t LastSeparator(std::string_view path) { return path.find_last_of('/'); }

std::string FolderOf(std::string_view path) {
    const std::size_t separator = LastSeparator(path);
    if (separator == std::string_view::npos) return ".";
    // For "/a.txt" the separator is at 0 and the root "/" is kept; "/a/b.txt" gives "/a".
    return std::string(separator == 0 ? path.substr(0, 1) : path.substr(0, separator));
}

std::string_view NameOf(std::string_view path) {
    const std::size_t separator = LastSeparator(path);
    // A path that ends in a separator has an empty name.
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::optional<std::string> ResolveLinks(const std::string& path) {
    // Given no buffer, realpath allocates the result with malloc, so it must go back through free.
    const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (resolved == nullptr) return std::nullopt;
    return std::string(resolved.get());
}

std::optional<std::string> ProgramPath() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length <= 0) return std::nullopt;
        // readlink adds no ending zero and cuts a long path silently, so only a length below the
        // buffer's size proves it whole.
        if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(length));
        buffer.resize(buffer.size() * 2);  // it may have been cut to fit
    }
}

std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != 0) return home;
    const passwd* user = ::getpwuid(::getuid());
    return user != nullptr && user->pw_dir != nullptr ? user->pw_dir : "";
}

std::string ConfigFolder() {
    // The XDG rules ignore a relative $XDG_CONFIG_HOME.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') return config;
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

}  // namespace os
