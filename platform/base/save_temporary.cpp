#include "platform/base/save_temporary.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "os/error.h"
#include "os/path.h"
#include "os/system.h"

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

// A finished temporary as noted: its inode, and its size and time of change, which tell it from a
// later file given the same inode.
std::string Identity(const os::FileStatus& status) {
    return std::to_string(status.identity.index) + " " + std::to_string(status.size) + " " +
           std::to_string(status.modified.seconds) + "." + std::to_string(status.modified.nanoseconds);
}

bool IsListName(std::string_view name) {
    return name.size() > 1 && name.substr(1).starts_with(kListPrefix) &&
           name.substr(1 + kListPrefix.size()).starts_with(kSaveTemporaryMarker) && IsSaveTemporaryName(name);
}

enum class ListState { Running, Ended, Unknown };

// A batch's list, when its batch has ended on this boot: the temporaries it names that are still there
// as they were noted (the same name and inode, regular files of this user) are removed, then the list.
// Running: someone holds it. Unknown: it is not one to act on (another boot's, unreadable, no list).
ListState TakeListIfEnded(const os::Folder& folder, const std::string& name, const std::string& boot) {
    std::error_code error;
    os::File file = folder.OpenFile(name, {.access = os::Access::ReadWrite, .waitForOthers = false, .followLink = false}, error);
    if (error) return ListState::Unknown;
    os::FileStatus list;
    if (file.Status(list) || list.kind != os::FileKind::Regular || !list.ownedByUser || list.size > kLongestList)
        return ListState::Unknown;
    if (const std::error_code locked = file.Lock(os::LockKind::Exclusive, false))
        return os::CauseOf(locked) == os::Cause::Locked ? ListState::Running : ListState::Unknown;
    std::string text(static_cast<std::size_t>(list.size), '\0');
    text.resize(file.ReadAt(0, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()}).bytes);
    const std::string head = std::string(kListHead) + boot + "\n";
    if (boot.empty() || !std::string_view(text).starts_with(head))
        return ListState::Unknown;  // another boot's (or machine's), or a list whose first line is not written yet
    for (std::size_t at = head.size(); at < text.size();) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string::npos) break;  // a line cut short by the kill
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        const std::string noted = line.substr(0, space);
        if (os::LastSeparator(noted) != std::string::npos || !IsSaveTemporaryName(noted) || IsListName(noted)) continue;
        os::FileStatus status;
        if (!folder.StatusOf(noted, status) && status.kind == os::FileKind::Regular && status.ownedByUser &&
            line.substr(space + 1) == Identity(status))
            folder.Remove(noted);
    }
    os::FileStatus now;
    if (!folder.StatusOf(name, now) && now.identity == list.identity) folder.Remove(name);
    return ListState::Ended;  // the lock goes with the file, after the list has gone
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

void RemoveStaleSaveTemporaries(const std::string& folderPath) {
    std::error_code error;
    const os::Folder folder = os::OpenFolder(folderPath.empty() ? "." : folderPath, error);
    if (error) return;
    std::vector<std::string> names;
    folder.Names(names);  // a listing cut short by a failure still gives what it read
    const std::time_t staleBefore = std::time(nullptr) - kStaleSaveTemporarySeconds;
    std::string boot;
    bool bootRead = false;
    for (const std::string& name : names) {
        if (!IsSaveTemporaryName(name)) continue;
        if (IsListName(name)) {
            if (!bootRead) boot = os::BootId(), bootRead = true;
            // A running batch's list stays however old; an ended one's has gone with what it names.
            if (TakeListIfEnded(folder, name, boot) != ListState::Unknown) continue;
        }
        os::FileStatus status;
        if (folder.StatusOf(name, status)) continue;
        if (status.kind != os::FileKind::Regular || !status.ownedByUser || status.modified.seconds >= staleBefore) continue;
        folder.Remove(name);
    }
}

os::File CreateSaveTemporary(const std::string& folder, const std::string& prefix, std::string* path,
                             std::error_code& error) {
    RemoveStaleSaveTemporaries(folder);
    return CreateSaveTemporaryOnly(folder, prefix, path, error);
}

os::File CreateSaveTemporaryOnly(const std::string& folder, const std::string& prefix, std::string* path,
                                 std::error_code& error) {
    std::string made;
    os::File file = os::CreateUniqueFile(folder, "." + prefix + std::string(kSaveTemporaryMarker), kSaveTemporaryEnd, made, error);
    if (file.IsOpen() && path != nullptr) *path = std::move(made);
    return file;
}

SaveTemporaryList::SaveTemporaryList(const std::string& folder) {
    const std::string boot = os::BootId();
    if (boot.empty()) return;
    const std::string folderPath = folder.empty() ? "." : folder;
    std::error_code error;
    m_folder = os::OpenFolder(folderPath, error);
    os::FileStatus status;
    if (error || m_folder.Status(status)) return;
    m_folderIdentity = status.identity;
    std::string path;
    os::File list = CreateSaveTemporaryOnly(folderPath, std::string(kListPrefix), &path, error);
    if (error) return;
    // Locked before its first line is written: a list without that line is never taken for an ended
    // batch's, even by one that locks it in between.
    if (list.Lock(os::LockKind::Exclusive, true) || list.Write(std::string(kListHead) + boot + "\n")) {
        os::RemoveFile(path);
        return;
    }
    m_list = std::move(list);
    m_name = std::string(os::NameOf(path));
}

SaveTemporaryList::~SaveTemporaryList() {
    if (m_list.IsOpen()) {
        m_folder.Remove(m_name);  // before the lock goes with the file
        m_list.Close();
    }
}

void SaveTemporaryList::Note(const std::string& temporary) {
    if (!m_list.IsOpen()) return;
    const std::string name(os::NameOf(temporary));
    if (!IsSaveTemporaryName(name) || IsListName(name)) return;
    os::FileStatus in, status;
    if (os::StatusOf(os::FolderOf(temporary), os::Links::Followed, in) || in.identity != m_folderIdentity) return;
    if (m_folder.StatusOf(name, status)) return;
    m_list.Write(name + " " + Identity(status) + "\n");
}
