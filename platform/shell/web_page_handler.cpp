/*
 * Answers registry-style class lookups from the desktop's own configuration files. A request for
 * ".htm" goes through the default-application lists until one names an entry with a usable
 * command; a request for an id's open command finds that entry's file and converts its Exec value.
 * The first path uses the second as its test, so an id it returns had a command at that moment.
 * Nothing is kept between calls, so a later lookup of the command can still come back empty if the
 * files have changed.
 */
#include "platform/shell/web_page_handler.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "os/path.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_text.h"
#include "platform/shell/desktop_entry.h"

namespace shell {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWebPageType = "text/html";
constexpr std::string_view kDesktopSuffix = ".desktop";
constexpr std::string_view kDesktopEntryGroup = "Desktop Entry";
constexpr std::string_view kDefaultsGroup = "Default Applications";
// How deep "a-b-c.desktop" may reach into folders ("a/b/c.desktop").
constexpr int kMaxEntryFolderDepth = 8;

using registry::NamesEqual;

// $variable when it is an absolute path (the XDG rules ignore a relative one), else ~/fallback.
std::vector<std::string> HomeBase(const char* variable, const char* fallbackBelowHome) {
    // A relative or empty value falls through to the home folder. The result holds one folder or
    // none, so callers can loop over it without a separate check for a missing home.
    if (const char* value = std::getenv(variable); value && value[0] == '/') return {value};
    const std::string home = os::HomeFolder();
    if (home.empty()) return {};
    return {home + "/" + fallbackBelowHome};
}

// The absolute folders of a colon-separated $variable; `fallback` when it is unset or empty.
std::vector<std::string> FolderList(const char* variable, std::string_view fallback) {
    // The fallback replaces only an unset or empty variable. One that holds nothing but relative
    // folders gives an empty list. "/a::b:/c" gives "/a" and "/c".
    const char* value = std::getenv(variable);
    std::string_view list = value && *value ? std::string_view(value) : fallback;
    std::vector<std::string> folders;
    while (!list.empty()) {
        const auto colon = list.find(':');
        const std::string_view folder = list.substr(0, colon);
        if (!folder.empty() && folder.front() == '/') folders.emplace_back(folder);
        list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
    }
    return folders;
}

// $XDG_DATA_HOME, then $XDG_DATA_DIRS.
std::vector<std::string> DataFolders() {
    std::vector<std::string> folders = HomeBase("XDG_DATA_HOME", ".local/share");
    for (std::string& folder : FolderList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"))
        folders.push_back(std::move(folder));
    return folders;
}

// The order is the precedence: DefaultApplication stops at the first file that yields a usable id.
std::vector<std::string> DefaultsListFiles() {
    std::vector<std::string> files;
    for (const std::string& folder : HomeBase("XDG_CONFIG_HOME", ".config")) files.push_back(folder + "/mimeapps.list");
    for (const std::string& folder : FolderList("XDG_CONFIG_DIRS", "/etc/xdg")) files.push_back(folder + "/mimeapps.list");
    for (const std::string& folder : DataFolders()) {
        files.push_back(folder + "/applications/mimeapps.list");
        files.push_back(folder + "/applications/defaults.list");
    }
    return files;
}

// A desktop-file id names a file inside the applications/ folders and nothing outside them.
bool IsDesktopFileId(std::string_view id) {
    // The strict size test refuses a bare ".desktop" and keeps the subtraction below from
    // wrapping. Refusing '/' keeps an id like "../x.desktop" from climbing out of the folder it is
    // joined to.
    return id.size() > kDesktopSuffix.size() && id.find('/') == std::string_view::npos &&
           NamesEqual(id.substr(id.size() - kDesktopSuffix.size()), kDesktopSuffix);
}

// Tries the exact name first, then scans the folder for a name differing only in case or for a
// subfolder matching the id up to a hyphen. Each descent drops that prefix from the id and uses up
// one level of depth. At depth 0 only the exact name is tried.
std::optional<fs::path> FindEntryIn(const fs::path& folder, std::string_view id, int depth) {
    std::error_code error;
    const fs::path exact = folder / std::string(id);
    if (fs::is_regular_file(exact, error)) return exact;
    if (depth == 0) return std::nullopt;

    fs::directory_iterator entry(folder, fs::directory_options::skip_permission_denied, error);
    // A missing folder sets the error at construction and skips the loop. Each increment
    // overwrites the error, so a failed status query on one entry passes over that entry without
    // ending the scan.
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (entry->is_regular_file(error) && NamesEqual(name, id)) return entry->path();
        // The size test keeps the index in range and leaves at least one character after the
        // hyphen. For "vendor-web.desktop" and a folder "vendor", id[6] is the hyphen and
        // "web.desktop" is sought inside.
        const bool prefixFolder = id.size() > name.size() + 1 && id[name.size()] == '-' &&
                                  NamesEqual(id.substr(0, name.size()), name);
        if (prefixFolder && entry->is_directory(error)) {
            // A miss here does not end the scan, since several folders can fit: "a-b-c.desktop"
            // may be in "a" as "b-c.desktop" or in "a-b" as "c.desktop".
            if (auto found = FindEntryIn(entry->path(), id.substr(name.size() + 1), depth - 1)) return found;
        }
    }
    return std::nullopt;
}

// The ids of a list value "a.desktop;b.desktop;", in order.
std::vector<std::string> ListItems(std::string_view list) {
    // Blank items are dropped, so "a.desktop; ;b.desktop;" gives two ids and the closing semicolon
    // adds none.
    std::vector<std::string> items;
    while (!list.empty()) {
        const auto semicolon = list.find(';');
        std::string_view item = list.substr(0, semicolon);
        const auto first = item.find_first_not_of(" \t");
        if (first != std::string_view::npos) {
            item = item.substr(first, item.find_last_not_of(" \t") - first + 1);
            items.emplace_back(item);
        }
        list = semicolon == std::string_view::npos ? std::string_view{} : list.substr(semicolon + 1);
    }
    return items;
}

bool IsOpenCommandPath(const std::vector<std::string>& keyPath) {
    // The size is tested first so that the indexes exist. The first part, the id, is left for
    // DesktopEntryCommand to judge.
    return keyPath.size() == 4 && NamesEqual(keyPath[1], "shell") && NamesEqual(keyPath[2], "open") &&
           NamesEqual(keyPath[3], "command");
}

class WebPageHandlerSource final : public ClassesRootSource {
public:
    std::optional<std::string> DefaultValue(const std::vector<std::string>& keyPath) override {
        if (keyPath.size() == 1 && NamesEqual(keyPath[0], ".htm")) return DefaultApplication(kWebPageType);
        if (IsOpenCommandPath(keyPath)) return DesktopEntryCommand(keyPath[0]);
        return std::nullopt;
    }
};

}  // namespace

std::optional<std::string> FindDesktopEntry(std::string_view id) {
    if (!IsDesktopFileId(id)) return std::nullopt;
    for (const std::string& folder : DataFolders()) {
        // Folders are tried in precedence order, so an entry in the user's data folder hides one
        // with the same id in the system folders.
        if (auto found = FindEntryIn(fs::path(folder) / "applications", id, kMaxEntryFolderDepth))
            return found->string();
    }
    return std::nullopt;
}

std::optional<std::string> DesktopEntryCommand(std::string_view id) {
    // Only the first entry found counts. If it is unreadable or has no Exec value, later folders
    // are not tried.
    const auto path = FindDesktopEntry(id);
    if (!path) return std::nullopt;
    const auto text = ReadKeyFile(*path);
    if (!text) return std::nullopt;
    // A hidden entry is one the user removed: it hides any other of that id as well.
    if (KeyFileValue(*text, kDesktopEntryGroup, "Hidden") == "true") return std::nullopt;
    const auto exec = KeyFileValue(*text, kDesktopEntryGroup, "Exec");
    if (!exec) return std::nullopt;
    // The value still has its escapes here; CommandFromExecLine resolves them before splitting
    // words.
    return CommandFromExecLine(*exec);
}

std::optional<std::string> DefaultApplication(std::string_view mimeType) {
    for (const std::string& file : DefaultsListFiles()) {
        const auto text = ReadKeyFile(file);
        if (!text) continue;
        const auto list = KeyFileValue(*text, kDefaultsGroup, mimeType);
        if (!list) continue;
        // The command is built only to see that there is one, then dropped. With
        // "gone.desktop;web.desktop;" and the first not installed, the answer is "web.desktop"; if
        // no id in the list works, the next file is read.
        for (const std::string& id : ListItems(*list))
            if (DesktopEntryCommand(id)) return id;
    }
    return std::nullopt;
}

}  // namespace shell

ClassesRootSource& DesktopClassesRoot() {
    // Built on the first call and kept until the program exits, so the registry may hold on to the
    // reference.
    static shell::WebPageHandlerSource source;
    return source;
}
