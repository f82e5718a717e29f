/*
 * Reads a prefix's registry files and extracts the game's folders from them, with environment
 * variables filled in. ReadGameSettingsOfPrefix drives the rest: it parses user.reg, gathers the
 * variables from both files, then looks the game's key up with them. The variables must be
 * complete before the lookup, because expandable values are expanded as they are read.
 */
#include "wine/game_settings.h"

#include "wine/wine_text.h"

namespace varnhold::wine {
namespace {

// In order of preference: the first profile with a usable key is taken.
constexpr std::string_view kProfiles[] = {"RIZI3", "DEDA2"};
constexpr std::string_view kSystemEnvironmentKey = "System\\CurrentControlSet\\Control\\Session Manager\\Environment";
// Wine's only user in every prefix has this SID.
constexpr std::string_view kUserProfileKey =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\S-1-5-21-0-0-0-1000";

// Stores the text unexpanded and overwrites a variable of the same folded name, so the order of
// the calls sets the precedence. A missing key adds nothing.
void AddVariablesOfKey(const RegistryKey* key, PrefixVariables& variables) {
  if (!key) return;
  for (const RegistryValue& value : key->values)
    if (value.type == RegistryValueType::String || value.type == RegistryValueType::ExpandString)
      variables[FoldedName(value.name)] = value.text;
}

// A plain string keeps its percent signs; only the expandable type has them replaced.
std::optional<std::string> TextOf(const RegistryKey& key, std::string_view name, const PrefixVariables& variables) {
  const RegistryValue* value = key.FindValue(name);
  if (!value) return std::nullopt;
  if (value->type == RegistryValueType::String) return value->text;
  if (value->type == RegistryValueType::ExpandString) return ExpandPrefixVariables(value->text, variables);
  return std::nullopt;
}

}  // namespace

PrefixVariables VariablesOfPrefix(const RegistryFile& user, const RegistryFile* system) {
  PrefixVariables variables;
  if (system) {
    AddVariablesOfKey(system->FindKey(kSystemEnvironmentKey), variables);
    if (const RegistryKey* profile = system->FindKey(kUserProfileKey))
      if (const RegistryValue* folder = profile->FindValue("ProfileImagePath"))
        if (folder->type == RegistryValueType::String || folder->type == RegistryValueType::ExpandString)
          variables[FoldedName("USERPROFILE")] = folder->text;
  }
  AddVariablesOfKey(user.FindKey("Environment"), variables);
  // Variables refer to one another (TEMP=%USERPROFILE%\Temp): one pass over the others, not recursive,
  // so a variable that names itself cannot loop.
  PrefixVariables expanded;
  // Lookups read the unexpanded map. With A=%B%, B=%C% and C=x, B becomes x but A becomes %C%.
  for (const auto& [name, text] : variables) expanded[name] = ExpandPrefixVariables(text, variables);
  return expanded;
}

// Scans for pairs of percent signs. With A=x, "100%%A%" gives "100%x": the empty name between the
// first two signs leaves one '%' in place, and the second sign then opens %A%.
std::string ExpandPrefixVariables(std::string_view text, const PrefixVariables& variables) {
  std::string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('%', pos);
    const size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    const auto found = variables.find(FoldedName(text.substr(open + 1, close - open - 1)));
    if (found != variables.end() && close > open + 1) {
      // The inserted value is not scanned again, so a percent sign inside it stays.
      out += found->second;
      pos = close + 1;
    } else {
      // Not a variable of the prefix: the first '%' stays, and the second may open the next name.
      out += '%';
      pos = open + 1;
    }
  }
  // What is left has no closed pair of signs, so a lone '%' is copied as it is.
  out.append(text.substr(pos));
  return out;
}

std::optional<GameSettings> FindGameSettings(const RegistryFile& user, const PrefixVariables& variables) {
  for (std::string_view profile : kProfiles) {
    const RegistryKey* key = user.FindKey("Software\\Orvane\\" + std::string(profile) + "\\Directories");
    // A key with values settles the choice even when it has neither root nor UserBMP; the next
    // profile is then not consulted.
    if (!key || key->values.empty()) continue;
    GameSettings settings{std::string(profile), TextOf(*key, "root", variables), TextOf(*key, "UserBMP", variables)};
    return settings;
  }
  return std::nullopt;
}

PrefixGameSettings ReadGameSettingsOfPrefix(const std::filesystem::path& prefix) {
  PrefixGameSettings result;
  RegistryParseResult user = ReadUserReg(prefix / "user.reg");
  if (!user.file) {
    // Callers tell a refused file from a prefix without the game by this text: in the second case
    // both settings and error stay empty.
    result.error = user.error;
    return result;
  }
  // An unreadable system.reg only costs its variables; its error is not passed on.
  const RegistryParseResult system = ReadUserReg(prefix / "system.reg");
  const PrefixVariables variables = VariablesOfPrefix(*user.file, system.file ? &*system.file : nullptr);
  result.settings = FindGameSettings(*user.file, variables);
  return result;
}

}  // namespace varnhold::wine
