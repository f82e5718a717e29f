/*
 * Makes the temporary files that saves write to and clears away old ones. Creation joins a marker,
 * six random characters and an ending; the name test takes the same pieces off again from the
 * back, so the two must change together. The sweep relies on that test, then on the file's type,
 * owner and age, before it deletes a file.
 */
#include "platform/base/save_temporary.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view kSaveTemporaryMarker = "varnhold-bmp-utility-save-";
constexpr std::string_view kSaveTemporaryEnd = ".tmp";
constexpr std::string_view kEarlierSaveTemporary = ".varnhold-save-";
constexpr std::size_t kRandomLetters = 6;  // as mkstemp makes them

bool IsRandomLetters(std::string_view text) {
    if (text.size() != kRandomLetters) return false;
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

bool IsSaveTemporaryName(std::string_view name) {
    if (name.starts_with(kEarlierSaveTemporary))
        return IsRandomLetters(name.substr(kEarlierSaveTemporary.size()));
    if (!name.starts_with('.') || !name.ends_with(kSaveTemporaryEnd)) return false;
    name.remove_suffix(kSaveTemporaryEnd.size());
    // The length is tested first because the subtraction would wrap on a shorter name and substr
    // would throw.
    if (name.size() < kRandomLetters || !IsRandomLetters(name.substr(name.size() - kRandomLetters))) return false;
    name.remove_suffix(kRandomLetters);
    if (!name.ends_with(kSaveTemporaryMarker)) return false;
    name.remove_suffix(kSaveTemporaryMarker.size());
    // For ".registry.reg.varnhold-bmp-utility-save-a1B2c3.tmp" what remains here is
    // ".registry.reg.", which passes.
    return name == "." || (name.size() > 1 && name.ends_with('.'));  // no prefix, or a prefix ending in '.'
}

void RemoveStaleSaveTemporaries(const std::string& folder) {
    const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return;
    DIR* entries = ::fdopendir(folderFd);
    if (entries == nullptr) {
        ::close(folderFd);
        return;
    }
    const std::time_t staleBefore = std::time(nullptr) - kStaleSaveTemporarySeconds;
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsSaveTemporaryName(entry->d_name)) continue;
        struct stat info {};
        // A link is examined as itself, not as its target, so the regular-file test below rejects
        // it.
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || info.st_uid != user || info.st_mtime >= staleBefore) continue;
        ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::closedir(entries);  // closes folderFd too
}

int CreateSaveTemporary(const std::string& folder, const std::string& prefix, std::string* path) {
    RemoveStaleSaveTemporaries(folder);
    return CreateSaveTemporaryOnly(folder, prefix, path);
}

int CreateSaveTemporaryOnly(const std::string& folder, const std::string& prefix, std::string* path) {
    std::string name = folder + "/." + prefix + std::string(kSaveTemporaryMarker) + "XXXXXX" +
                       std::string(kSaveTemporaryEnd);
    // The suffix length, 4 for ".tmp", tells mkostemps where the X's end; it writes the chosen
    // characters into name, so the path is handed out only afterwards.
    const int fd = ::mkostemps(name.data(), static_cast<int>(kSaveTemporaryEnd.size()), O_CLOEXEC);
    if (fd >= 0 && path != nullptr) *path = std::move(name);
    return fd;
}
