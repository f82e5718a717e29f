/*
 * Looks through the folders where Wine launchers keep their prefixes and returns those whose
 * user.reg has Wine's header. FindPrefixes asks one function per launcher to offer candidate
 * folders to a shared PrefixCollector, which checks them, drops repeats and finally sorts them by
 * age. Steam and Lutris need their configuration files read first, and small line readers do that.
 * Filesystem errors are taken as error codes, so a missing or unreadable folder just yields no
 * candidates.
 */
#include "wine/prefix_finder.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include "wine/user_reg.h"

namespace varnhold::wine {
namespace fs = std::filesystem;
namespace {

// Launcher configuration files are small; a larger one is not one of theirs.
constexpr std::uintmax_t kMaxConfigFileBytes = 4u * 1024 * 1024;

// The size is checked before anything is read, so an oversized file costs no memory. Missing,
// unreadable and too large all give nullopt.
std::optional<std::string> ReadSmallFile(const fs::path& path) {
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (error || size > kMaxConfigFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The folders in `parent`, sorted so that the order does not depend on the filesystem.
std::vector<fs::path> SubfoldersOf(const fs::path& parent) {
  std::vector<fs::path> folders;
  std::error_code error;
  // A missing parent makes the iterator equal to the end at once. An error midway ends the walk
  // and keeps the folders already found. Links to folders count as folders.
  for (fs::directory_iterator it(parent, error), end; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    if (it->is_directory(typeError)) folders.push_back(it->path());
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

// Trims blanks first, then one matching pair of quotes: ' "/games/my game" ' becomes /games/my
// game. A quote on one side only is kept.
std::string Unquoted(std::string value) {
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) value.pop_back();
  size_t start = value.find_first_not_of(" \t");
  value = start == std::string::npos ? "" : value.substr(start);
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return value;
}

// Gathers candidates for one search. A folder offered twice keeps the path and launcher name of
// its first offer, so the order of the offers decides the label.
class PrefixCollector {
 public:
  void Offer(const fs::path& folder, const std::string& launcher) {
    const fs::path userReg = folder / "user.reg";
    std::error_code error;
    // Most guesses have no user.reg, so this is no cause for a warning.
    if (!fs::is_regular_file(userReg, error)) return;
    if (!HasRegistryHeader(userReg)) {
      search_.warnings.push_back(userReg.string() + " does not start with Wine's registry header");
      return;
    }
    // ~/.steam/steam is often a link to ~/.local/share/Steam: one prefix, reached twice.
    const fs::path identity = fs::canonical(folder, error);
    // Compares real paths, but the path as offered is what gets stored. When it cannot be
    // resolved, the offered path itself serves as the identity.
    if (!seen_.insert(error ? folder : identity).second) return;
    // A file whose time cannot be read gets the smallest time and so sorts last.
    const fs::file_time_type time = fs::last_write_time(userReg, error);
    search_.prefixes.push_back(FoundPrefix{folder, launcher, error ? fs::file_time_type::min() : time});
  }

  void Warn(std::string warning) { search_.warnings.push_back(std::move(warning)); }

  // Moves the result out, so it has to be the last call. The stable sort leaves prefixes with
  // equal times in the order they were offered.
  PrefixSearch Finish() {
    std::stable_sort(search_.prefixes.begin(), search_.prefixes.end(),
                     [](const FoundPrefix& a, const FoundPrefix& b) { return a.userRegTime > b.userRegTime; });
    return std::move(search_);
  }

 private:
  PrefixSearch search_;
  std::set<fs::path> seen_;
};

// Covers the usual, Flatpak and Snap places of Steam. Games may sit in libraries on other disks,
// so each root's library list is read before any prefix is offered.
void OfferSteam(const fs::path& home, PrefixCollector& collector) {
  const fs::path steamRoots[] = {home / ".steam/steam", home / ".local/share/Steam",
                                 home / ".var/app/com.valvesoftware.Steam/.local/share/Steam",
                                 home / "snap/steam/common/.local/share/Steam"};
  std::vector<fs::path> libraries;
  for (const fs::path& root : steamRoots) {
    std::error_code error;
    if (!fs::is_directory(root, error)) continue;
    libraries.push_back(root);
    if (std::optional<std::string> vdf = ReadSmallFile(root / "steamapps/libraryfolders.vdf"))
      for (const fs::path& library : SteamLibrariesOfVdf(*vdf)) libraries.push_back(library);
  }
  std::set<fs::path> visited;
  for (const fs::path& library : libraries) {
    std::error_code error;
    const fs::path canonical = fs::canonical(library, error);
    // A library on a disk that is not mounted does not resolve and is skipped. The set is needed
    // because a root can be reached through a link or be named in its own library list.
    if (error || !visited.insert(canonical).second) continue;
    // Each game has a folder named by its app number, with the prefix itself in pfx below it.
    for (const fs::path& app : SubfoldersOf(library / "steamapps/compatdata"))
      collector.Offer(app / "pfx", "Steam (Proton), app " + app.filename().string());
  }
}

// Lutris keeps one YAML file per game, and the prefix may be anywhere, so the files are read
// rather than the folders guessed. Sorting them makes the offers, and so the label of a prefix
// shared by two games, independent of the filesystem's order.
void OfferLutris(const fs::path& home, const fs::path& dataHome, PrefixCollector& collector) {
  for (const fs::path& games : {home / ".config/lutris/games", dataHome / "lutris/games"}) {
    std::error_code error;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(games, error), end; !error && it != end; it.increment(error))
      if (it->path().extension() == ".yml") files.push_back(it->path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const std::optional<std::string> text = ReadSmallFile(file);
      if (!text) continue;
      if (std::optional<fs::path> prefix = LutrisPrefixOfYaml(*text, home.string()))
        collector.Offer(*prefix, "Lutris: " + file.stem().string());
    }
  }
}

// For launchers that keep their prefixes side by side in one folder; the subfolder's name
// completes the label.
void OfferEachSubfolder(const fs::path& parent, const std::string& launcher, PrefixCollector& collector) {
  for (const fs::path& folder : SubfoldersOf(parent)) collector.Offer(folder, launcher + ": " + folder.filename().string());
}

void OfferHeroic(const fs::path& home, PrefixCollector& collector) {
  // The first folder is the parent of the second, so "default" is itself offered as a prefix;
  // without a user.reg of its own the collector ignores it.
  for (const fs::path& prefixes : {home / "Games/Heroic/Prefixes", home / "Games/Heroic/Prefixes/default"}) {
    for (const fs::path& folder : SubfoldersOf(prefixes)) {
      const std::string launcher = "Heroic: " + folder.filename().string();
      // With Proton the folder is Steam's compatibility-data folder and the prefix is its pfx.
      std::error_code error;
      collector.Offer(fs::exists(folder / "pfx/user.reg", error) ? folder / "pfx" : folder, launcher);
    }
  }
}

}  // namespace

// "/home/me/wine//" becomes /home/me/wine, while "/" alone is kept, since the loop stops at one
// character.
std::optional<fs::path> WinePrefixOfVariable(const std::string& value) {
  if (value.empty() || value.front() != '/') return std::nullopt;
  std::string path = value;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return fs::path(path);
}

std::vector<fs::path> SteamLibrariesOfVdf(const std::string& text) {
  // Entries are lines of two quoted strings: "path"  "/mnt/games/SteamLibrary". Backslash escapes.
  std::vector<fs::path> libraries;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> strings;
    // Collects at most two quoted strings from the line. The inner loop stops on the closing quote
    // and the outer ++pos steps over it, so that quote is not taken for the next opening one.
    for (size_t pos = 0; pos < line.size() && strings.size() < 2; ++pos) {
      if (line[pos] != '"') continue;
      std::string value;
      for (++pos; pos < line.size() && line[pos] != '"'; ++pos) {
        if (line[pos] == '\\' && pos + 1 < line.size()) ++pos;
        value += line[pos];
      }
      strings.push_back(value);
    }
    // Section names and braces give fewer than two strings and other entries another first one.
    // Paths that do not start with '/' are passed over.
    if (strings.size() == 2 && strings[0] == "path" && !strings[1].empty() && strings[1].front() == '/')
      libraries.emplace_back(strings[1]);
  }
  return libraries;
}

// Reads just enough YAML line by line: an unindented line opens or closes the game section, and
// the first indented "prefix:" inside it decides, at whatever depth.
std::optional<fs::path> LutrisPrefixOfYaml(const std::string& text, const std::string& home) {
  std::istringstream lines(text);
  std::string line;
  bool inGame = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line.front() == '#') continue;
    const bool topLevel = line.front() != ' ' && line.front() != '\t';
    if (topLevel) {
      inGame = line.rfind("game:", 0) == 0;
      continue;
    }
    if (!inGame) continue;
    const size_t start = line.find_first_not_of(" \t");
    // A line of blanks alone says nothing (and has no place to compare from).
    if (start == std::string::npos || line.compare(start, 7, "prefix:") != 0) continue;
    std::string value = Unquoted(line.substr(start + 7));
    // With home /home/me, "~/Games/x" becomes /home/me/Games/x; substr(1) keeps the slash.
    if (value.rfind("~/", 0) == 0) value = home + value.substr(1);
    // A prefix that is empty or relative ends the search rather than letting a later line answer.
    if (value.empty() || value.front() != '/') return std::nullopt;
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    return fs::path(value);
  }
  return std::nullopt;
}

// WINEPREFIX is offered first, so when it points at a folder a launcher also uses, it is listed
// under the variable's name.
PrefixSearch FindPrefixes(const PrefixSearchEnvironment& environment) {
  PrefixCollector collector;
  if (environment.winePrefix && !environment.winePrefix->empty()) {
    if (std::optional<fs::path> prefix = WinePrefixOfVariable(*environment.winePrefix))
      collector.Offer(*prefix, "Wine (WINEPREFIX)");
    else
      collector.Warn("WINEPREFIX \"" + *environment.winePrefix + "\" is not an absolute path");
  }
  // The other places are all reached from the home folder, so without one the variable's prefix is
  // the whole result.
  if (!environment.home || environment.home->empty()) return collector.Finish();
  const fs::path home = *environment.home;
  // A relative XDG_DATA_HOME is ignored in favour of the default, as the XDG specification asks.
  const fs::path dataHome = environment.xdgDataHome && !environment.xdgDataHome->empty() &&
                                    environment.xdgDataHome->front() == '/'
                                ? fs::path(*environment.xdgDataHome)
                                : home / ".local/share";
  collector.Offer(home / ".wine", "Wine");
  OfferEachSubfolder(home / ".local/share/wineprefixes", "Wine", collector);
  OfferSteam(home, collector);
  OfferLutris(home, dataHome, collector);
  OfferEachSubfolder(dataHome / "bottles/bottles", "Bottles", collector);
  OfferEachSubfolder(home / ".var/app/com.usebottles.bottles/data/bottles/bottles", "Bottles", collector);
  OfferEachSubfolder(home / ".Bottles", "Bottles", collector);
  OfferEachSubfolder(home / ".PlayOnLinux/wineprefix", "PlayOnLinux", collector);
  OfferHeroic(home, collector);
  return collector.Finish();
}

}  // namespace varnhold::wine
