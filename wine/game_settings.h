#pragma once
// The game's own settings as a prefix holds them: the folders under
// HKEY_CURRENT_USER\Software\Orvane\<profile>\Directories.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "wine/user_reg.h"

namespace varnhold::wine {

struct GameSettings {
  std::string profile;               // "RIZI3" or "DEDA2"
  std::optional<std::string> root;   // the game's folder, a Windows path
  std::optional<std::string> userBmp;
};

// Environment variables as the prefix defines them, keyed by their case-folded names.
using PrefixVariables = std::map<std::u32string, std::string>;

// The variables of the prefix: system.reg's Session Manager environment, the user's profile folder
// from its profile list, then user.reg's Environment key, which wins.
PrefixVariables VariablesOfPrefix(const RegistryFile& user, const RegistryFile* system);

// %NAME% replaced by the variable's value; a name the prefix does not define stays as written.
std::string ExpandPrefixVariables(std::string_view text, const PrefixVariables& variables);

// The RIZI3 profile, else DEDA2, counting only a Directories key that holds values; nullopt when
// neither does. String values are taken, str(2): ones expanded; values of other types are absent.
std::optional<GameSettings> FindGameSettings(const RegistryFile& user, const PrefixVariables& variables);

struct PrefixGameSettings {
  std::optional<GameSettings> settings;  // empty when user.reg is refused or has no game profile
  std::string error;                     // why user.reg was refused
};

// Reads <prefix>/user.reg, and <prefix>/system.reg for its variables when it can be read.
PrefixGameSettings ReadGameSettingsOfPrefix(const std::filesystem::path& prefix);

}  // namespace varnhold::wine
