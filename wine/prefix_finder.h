#pragma once
// Finding the Wine prefixes of a user, read only: plain Wine, Steam's Proton, Lutris, Bottles,
// PlayOnLinux and Heroic each keep theirs somewhere else.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace varnhold::wine {

// The environment the search depends on, passed in so that callers and tests choose it.
struct PrefixSearchEnvironment {
  std::optional<std::string> home;
  std::optional<std::string> winePrefix;   // $WINEPREFIX
  std::optional<std::string> xdgDataHome;  // $XDG_DATA_HOME
};

struct FoundPrefix {
  std::filesystem::path path;
  std::string launcher;  // "Wine", "Steam (Proton), app 123", "Lutris: game", ...
  std::filesystem::file_time_type userRegTime;
};

struct PrefixSearch {
  std::vector<FoundPrefix> prefixes;  // newest user.reg first, each folder once
  std::vector<std::string> warnings;  // candidates refused, with their reason
};

// Every candidate folder whose user.reg starts with Wine's header line.
PrefixSearch FindPrefixes(const PrefixSearchEnvironment& environment);

// $WINEPREFIX as Wine takes it: absolute, trailing '/' removed; nullopt for a relative one.
std::optional<std::filesystem::path> WinePrefixOfVariable(const std::string& value);

// The library folders Steam's libraryfolders.vdf lists ("path" entries), in file order.
std::vector<std::filesystem::path> SteamLibrariesOfVdf(const std::string& text);

// The prefix a Lutris game's YAML names under game: prefix:, when it is an absolute (or ~) path.
std::optional<std::filesystem::path> LutrisPrefixOfYaml(const std::string& text, const std::string& home);

}  // namespace varnhold::wine
