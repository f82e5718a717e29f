#include "platform/base/save_temporary.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

constexpr std::string_view kSaveTemporaryMarker = "varnhold-bmp-utility-save-";
constexpr std::string_view kSaveTemporaryEnd = ".tmp";
constexpr std::string_view kEarlierSaveTemporary = ".varnhold-save-";
constexpr std::size_t kRandomLetters = 6;  // as mkstemp makes them
// A batch's list of its temporaries: its prefix, and the start of its first line (the boot id follows).
constexpr std::string_view kListPrefix = "batch.";
constexpr std::string_view kListHead = "varnhold-bmp-utility batch ";
// A list longer than this (some 300,000 temporaries) is not read: it is left to the hour's rule.
constexpr std::size_t kLongestList = std::size_t{16} << 20;

bool IsRandomLetters(std::string_view text) {
    if (text.size() != kRandomLetters) return false;
    for (const char c : text)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

bool WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t put = ::write(fd, text.data(), text.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// This boot of the system, as the kernel names it; empty when it cannot be told.
std::string BootId() {
    const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char id[64];
    ssize_t got;
    do got = ::read(fd, id, sizeof id);
    while (got < 0 && errno == EINTR);
    ::close(fd);
    std::string text(id, got > 0 ? static_cast<std::size_t>(got) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text.find_first_of(" \n") == std::string::npos ? text : std::string();
}

// A finished temporary as noted: its inode, and its size and time of change, which tell it from a
// later file given the same inode.
std::string Identity(const struct stat& info) {
    return std::to_string(info.st_ino) + " " + std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) +
           "." + std::to_string(info.st_mtim.tv_nsec);
}

bool IsListName(std::string_view name) {
    return name.size() > 1 && name.substr(1).starts_with(kListPrefix) &&
           name.substr(1 + kListPrefix.size()).starts_with(kSaveTemporaryMarker) && IsSaveTemporaryName(name);
}

enum class ListState { Running, Ended, Unknown };

// A batch's list, when its batch has ended on this boot: the temporaries it names that are still there
// as they were noted (the same name and inode, regular files of this user) are removed, then the list.
// Running: someone holds it. Unknown: it is not one to act on (another boot's, unreadable, no list).
ListState TakeListIfEnded(int folderFd, const char* name, const std::string& boot, uid_t user) {
    const int fd = ::openat(folderFd, name, O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return ListState::Unknown;
    struct stat list {};
    if (::fstat(fd, &list) != 0 || !S_ISREG(list.st_mode) || list.st_uid != user ||
        static_cast<std::uint64_t>(list.st_size) > kLongestList) {
        ::close(fd);
        return ListState::Unknown;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? ListState::Running : ListState::Unknown;
    }
    std::string text(static_cast<std::size_t>(list.st_size), '\0');
    std::size_t read = 0;
    while (read < text.size()) {
        const ssize_t got = ::pread(fd, text.data() + read, text.size() - read, static_cast<off_t>(read));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        read += static_cast<std::size_t>(got);
    }
    text.resize(read);
    const std::string head = std::string(kListHead) + boot + "\n";
    if (boot.empty() || !std::string_view(text).starts_with(head)) {
        ::close(fd);  // another boot's (or machine's), or a list whose first line is not written yet
        return ListState::Unknown;
    }
    for (std::size_t at = head.size(); at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // a line cut short by the kill
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string noted = line.substr(0, space);
        if (noted.find('/') != std::string::npos || !IsSaveTemporaryName(noted) || IsListName(noted)) continue;
        struct stat info {};
        if (::fstatat(folderFd, noted.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == user && line.substr(space + 1) == Identity(info))
            ::unlinkat(folderFd, noted.c_str(), 0);
    }
    struct stat now {};
    if (::fstatat(folderFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == list.st_ino && now.st_dev == list.st_dev)
        ::unlinkat(folderFd, name, 0);
    ::close(fd);
    return ListState::Ended;
}

}  // namespace

bool IsSaveTemporaryName(std::string_view name) {
    if (name.starts_with(kEarlierSaveTemporary))
        return IsRandomLetters(name.substr(kEarlierSaveTemporary.size()));
    if (!name.starts_with('.') || !name.ends_with(kSaveTemporaryEnd)) return false;
    name.remove_suffix(kSaveTemporaryEnd.size());
    if (name.size() < kRandomLetters || !IsRandomLetters(name.substr(name.size() - kRandomLetters))) return false;
    name.remove_suffix(kRandomLetters);
    if (!name.ends_with(kSaveTemporaryMarker)) return false;
    name.remove_suffix(kSaveTemporaryMarker.size());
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
    std::string boot;
    bool bootRead = false;
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsSaveTemporaryName(entry->d_name)) continue;
        if (IsListName(entry->d_name)) {
            if (!bootRead) boot = BootId(), bootRead = true;
            // A running batch's list stays however old; an ended one's has gone with what it names.
            if (TakeListIfEnded(folderFd, entry->d_name, boot, user) != ListState::Unknown) continue;
        }
        struct stat info {};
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
    const int fd = ::mkostemps(name.data(), static_cast<int>(kSaveTemporaryEnd.size()), O_CLOEXEC);
    if (fd >= 0 && path != nullptr) *path = std::move(name);
    return fd;
}

SaveTemporaryList::SaveTemporaryList(const std::string& folder) {
    const std::string boot = BootId();
    if (boot.empty()) return;
    m_folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat info {};
    if (m_folderFd < 0 || ::fstat(m_folderFd, &info) != 0) return;
    m_folderDevice = info.st_dev;
    m_folderInode = info.st_ino;
    std::string path;
    const int fd = CreateSaveTemporaryOnly(folder.empty() ? "." : folder, std::string(kListPrefix), &path);
    if (fd < 0) return;
    // Locked before its first line is written: a list without that line is never taken for an ended
    // batch's, even by one that locks it in between.
    if (::flock(fd, LOCK_EX) != 0 || !WriteAll(fd, std::string(kListHead) + boot + "\n")) {
        ::unlink(path.c_str());
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_name = path.substr(path.find_last_of('/') + 1);
}

SaveTemporaryList::~SaveTemporaryList() {
    if (m_fd >= 0) {
        ::unlinkat(m_folderFd, m_name.c_str(), 0);  // before the lock goes with the descriptor
        ::close(m_fd);
    }
    if (m_folderFd >= 0) ::close(m_folderFd);
}

void SaveTemporaryList::Note(const std::string& temporary) {
    if (m_fd < 0) return;
    const std::size_t slash = temporary.find_last_of('/');
    const std::string name = slash == std::string::npos ? temporary : temporary.substr(slash + 1);
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : temporary.substr(0, slash);
    if (!IsSaveTemporaryName(name) || IsListName(name)) return;
    struct stat in {}, info {};
    if (::stat(folder.c_str(), &in) != 0 || in.st_dev != m_folderDevice || in.st_ino != m_folderInode) return;
    if (::fstatat(m_folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return;
    WriteAll(m_fd, name + " " + Identity(info) + "\n");
}
