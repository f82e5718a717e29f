/*
 * Works out which folder the game's user pictures go into, from the program's settings or from the
 * Wine prefixes on the system, and stores the player's choice. LookUpGameFolder tries the sources
 * in a fixed order and hands back a GameFolder by value; only the Remember functions write to the
 * settings. Three values of one settings section carry the state between runs: a stored prefix
 * outranks UserBMP, and UserBMP outranks root. Code that stores one of them must therefore also
 * deal with those that outrank it.
 */
#include "app/game_folder.h"

#include <cstdlib>
#include <system_error>

#include "app/settings_profile.h"
#include "platform/base/native_path.h"
#include "platform/registry/registry.h"
#include "wine/wine_text.h"

namespace fs = std::filesystem;

namespace {

// An unset variable gives nothing, while one set to an empty text gives an empty string, so the
// two stay distinguishable.
std::optional<std::string> Variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// What goes between root and "UserBMP\": nothing when root ends in a separator, else the separator
// root itself uses ('/' for a Linux path, '\' for a Windows one).
const char* SeparatorToAppend(const std::string& root) {
    if (root.ends_with('\\') || root.ends_with('/')) return "";
    // A root with both separators, or with neither, counts as a Windows one: "/g/x" gets "/", but
    // "Z:\g/x" and "game" get "\".
    const bool linuxStyle = root.find('/') != std::string::npos && root.find('\\') == std::string::npos;
    return linuxStyle ? "/" : "\\";
}

// The entry of `folder` named `name` but for case, when there is one and the exact name is not there.
std::optional<std::string> EntryDifferingInCase(const fs::path& folder, const std::string& name) {
    // The error_code overloads answer false instead of throwing, so a missing or unreadable folder
    // simply gives nothing.
    std::error_code error;
    if (fs::exists(folder / name, error) || !fs::is_directory(folder, error)) return std::nullopt;
    std::optional<std::string> found;
    // increment(error) stands in for ++, which would throw; a folder that fails midway ends the
    // loop with the best name so far.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string entryName = entry->path().filename().string();
        // The lowest in byte order when several match, so the answer is the same every time.
        if (varnhold::wine::EqualIgnoringCase(entryName, name) && (!found || entryName < *found)) found = entryName;
    }
    // With both "userbmp" and "UserBmp" there, "UserBmp" is returned, as 'U' (85) sorts before 'u'
    // (117).
    return found;
}

// The launcher a remembered prefix belongs to, as the search names it ("Wine" when it does not find it).
varnhold::wine::FoundPrefix FoundPrefixAt(const fs::path& path, const varnhold::wine::PrefixSearchEnvironment& environment) {
    std::error_code error;
    // Links are resolved on both sides of the comparison, so a prefix reached by another spelling
    // still gets its launcher's name.
    const fs::path wanted = fs::weakly_canonical(path, error);
    for (const varnhold::wine::FoundPrefix& found : varnhold::wine::FindPrefixes(environment).prefixes) {
        std::error_code foundError;
        if (found.path == path || fs::weakly_canonical(found.path, foundError) == wanted) return found;
    }
    return varnhold::wine::FoundPrefix{path, "Wine", fs::last_write_time(path / "user.reg", error)};
}

GameFolder FolderOfPrefix(varnhold::wine::GamePrefix prefix) {
    GameFolder game;
    game.source = GameFolderSource::WinePrefix;
    // Worked out before the move below, which leaves `prefix` without its contents.
    game.folder = FolderOfGamePrefix(prefix);
    game.prefix = std::move(prefix);
    return game;
}

}  // namespace

// The trailing separator has to go because the dialog takes parent_path of this: on "/g/UserBMP/"
// that would strip only the separator and not lead to "/g".
std::string GameFolder::NativeFolder() const {
    // One spelling whatever the source: no trailing separator (but for "/" itself).
    std::string native = NativePathOf(folder.c_str());
    while (native.size() > 1 && native.ends_with('/')) native.pop_back();
    return native;
}

std::string GameFolder::Origin() const {
    switch (source) {
        case GameFolderSource::None:
            return "no settings name the game's folder and no Wine prefix holds the game";
        case GameFolderSource::SettingsFile: {
            const std::string file = RegistryFilePath();
            return "the settings file " + (file.empty() ? std::string("of the program") : file);
        }
        case GameFolderSource::WinePrefix: {
            // The prefix is read unchecked: a source of WinePrefix must come with one, as
            // FolderOfPrefix sets both together.
            std::string origin = "Wine prefix " + prefix->prefix.path.string() + " (" + prefix->prefix.launcher + ")";
            if (prefixRemembered) origin += ", as the settings remember it";
            else if (candidates.size() > 1)
                origin += ", the newest of " + std::to_string(candidates.size()) + " prefixes that hold the game";
            return origin;
        }
    }
    return {};
}

varnhold::wine::PrefixSearchEnvironment PrefixSearchEnvironmentOfProcess() {
    // Given by position, so this order must stay the one the type expects.
    return {Variable("HOME"), Variable("WINEPREFIX"), Variable("XDG_DATA_HOME")};
}

std::string FolderOfGamePrefix(const varnhold::wine::GamePrefix& prefix) {
    // Through the drive link to the folder itself: <prefix>/drive_c/..., as a file manager shows it.
    std::error_code error;
    // weakly_canonical resolves the part of the path that exists and appends the rest, so a
    // UserBMP folder not made yet still gets a path.
    const fs::path shown = fs::weakly_canonical(prefix.userBmpFolder.path, error);
    return (error ? prefix.userBmpFolder.path : shown).string();
}

GamePrefixChoices FindGamePrefixChoices(const varnhold::wine::PrefixSearchEnvironment& environment) {
    varnhold::wine::GamePrefixSearch search = varnhold::wine::FindGamePrefixes(environment);
    GamePrefixChoices choices;
    choices.problems = std::move(search.warnings);
    // Each prefix lands in one of the two lists, and `usable` keeps the search's order, on which
    // LookUpGameFolder relies when it takes the front one as the newest.
    for (varnhold::wine::GamePrefix& prefix : search.prefixes) {
        if (prefix.userBmpFolder.ok)
            choices.usable.push_back(std::move(prefix));
        else
            choices.problems.push_back("prefix " + prefix.prefix.path.string() + ": " + prefix.userBmpFolder.error);
    }
    return choices;
}

GameFolder GameFolderOfPrefix(const fs::path& givenPrefix, const varnhold::wine::PrefixSearchEnvironment& environment) {
    std::error_code error;
    const fs::path absolute = fs::absolute(givenPrefix, error);
    // A relative path is tied to the current folder here: "../pfx" given in /home/u/a becomes
    // /home/u/pfx.
    const fs::path prefix = (error ? givenPrefix : absolute).lexically_normal();
    varnhold::wine::GamePrefixOfFolder read = varnhold::wine::ReadGamePrefix(FoundPrefixAt(prefix, environment));
    // Both failures below leave this not Known and with one warning; LookUpGameFolder calls
    // warnings.front() on that without a check.
    GameFolder game;
    if (!read.prefix) {
        game.warnings.push_back(read.error);
    } else if (!read.prefix->userBmpFolder.ok) {
        game.warnings.push_back("prefix " + prefix.string() + ": " + read.prefix->userBmpFolder.error);
    } else {
        game = FolderOfPrefix(std::move(*read.prefix));
    }
    return game;
}

GameFolder LookUpGameFolder(const SettingsProfile& settings, const varnhold::wine::PrefixSearchEnvironment& environment) {
    std::vector<std::string> warnings;
    const std::string remembered = settings.GetString(kDirectoriesSection, kWinePrefixValue);
    if (!remembered.empty()) {
        GameFolder game = GameFolderOfPrefix(remembered, environment);
        if (game.Known()) {
            game.prefixRemembered = true;
            return game;
        }
        // The stored UserBMP was that prefix's: it goes with it.
        warnings.push_back("the remembered Wine prefix is not used (" + game.warnings.front() + "); looking elsewhere");
    } else {
        const std::string userBmp = settings.GetString(kDirectoriesSection, "UserBMP");
        if (!userBmp.empty()) {
            GameFolder game;
            game.source = GameFolderSource::SettingsFile;
            game.folder = userBmp;
            return game;
        }
    }
    // Also reached when a remembered prefix failed; the warning about it then travels with the
    // result.
    const std::string root = settings.GetString(kDirectoriesSection, "root");
    if (!root.empty()) {
        GameFolder game;
        game.source = GameFolderSource::SettingsFile;
        game.folder = UserBitmapDirectoryOfRoot(root);
        game.derivedFromRoot = true;
        game.warnings = std::move(warnings);
        return game;
    }

    GamePrefixChoices choices = FindGamePrefixChoices(environment);
    warnings.insert(warnings.end(), choices.problems.begin(), choices.problems.end());
    GameFolder game;
    // Copied, not moved: the whole list goes to `candidates` next, this prefix included, and
    // Origin reports its size as the number of prefixes to choose from.
    if (!choices.usable.empty()) game = FolderOfPrefix(choices.usable.front());
    game.candidates = std::move(choices.usable);
    game.warnings = std::move(warnings);
    return game;
}

void RememberGameFolder(const SettingsProfile& settings, const GameFolder& game) {
    // With no prefix remembered, the stored UserBMP is found before root from then on, so root is
    // not joined again until RememberChosenRoot removes it.
    if (game.source == GameFolderSource::SettingsFile && game.derivedFromRoot)
        settings.SetString(kDirectoriesSection, "UserBMP", game.folder);
    else if (game.source == GameFolderSource::WinePrefix && game.prefix)
        RememberChosenPrefix(settings, *game.prefix);
}

void RememberChosenPrefix(const SettingsProfile& settings, const varnhold::wine::GamePrefix& prefix) {
    const std::string folder = FolderOfGamePrefix(prefix) + "/";
    // Each value is compared first, so choosing the same prefix again writes nothing.
    if (settings.GetString(kDirectoriesSection, kWinePrefixValue) != prefix.prefix.path.string())
        settings.SetString(kDirectoriesSection, kWinePrefixValue, prefix.prefix.path.string());
    if (settings.GetString(kDirectoriesSection, "UserBMP") != folder)
        settings.SetString(kDirectoriesSection, "UserBMP", folder);
}

void RememberChosenRoot(const SettingsProfile& settings, const std::string& folder) {
    std::string root = folder;
    if (!root.ends_with('/')) root += '/';
    // Both values outrank root in LookUpGameFolder; if either stayed, the folder just chosen could
    // be passed over.
    settings.RemoveString(kDirectoriesSection, kWinePrefixValue);
    settings.RemoveString(kDirectoriesSection, "UserBMP");
    settings.SetString(kDirectoriesSection, "root", root);
}

std::string UserBitmapDirectoryOfRoot(const std::string& root) {
    const std::string joined = root + SeparatorToAppend(root);
    const std::string native = NativePathOf(joined.c_str());
    // Only a path that is absolute on this system is looked up on disk. With root "/g" and an
    // existing "/g/userbmp" the result is "/g/userbmp\"; with an exact "UserBMP", or no such
    // folder, it is "/g/UserBMP\".
    if (native.starts_with('/')) {
        if (const std::optional<std::string> name = EntryDifferingInCase(native, "UserBMP")) return joined + *name + "\\";
    }
    return joined + "UserBMP\\";
}
