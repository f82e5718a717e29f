#pragma once
// A Windows path of a prefix to the Linux path Wine would open: through the prefix's
// dosdevices/<letter>: link, each folder found as Wine finds it.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace varnhold::wine {

struct ResolvedPath {
  bool ok = false;
  std::string error;              // why it could not be resolved (when !ok)
  std::filesystem::path path;     // <prefix>/dosdevices/c:/..., or /... through a z: that is /
  bool lastMissing = false;       // the last folder does not exist yet; it is named as written
  std::vector<std::string> warnings;  // names that several entries matched
};

// Resolves `windowsPath` ("C:\Games\Varnhold\UserBMP\") inside `prefix`.
ResolvedPath ResolveWindowsPath(const std::filesystem::path& prefix, std::string_view windowsPath);

// The folder pictures are saved into when only the game's folder is known: root + "UserBMP\".
ResolvedPath ResolveUserBmpOfRoot(const std::filesystem::path& prefix, std::string_view root);

}  // namespace varnhold::wine
