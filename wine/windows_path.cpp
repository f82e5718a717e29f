#include "wine/windows_path.h"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "os/error.h"
#include "os/file.h"
#include "wine/wine_text.h"

namespace varnhold::wine {
namespace {

// Components as Win32 normalises them: '/' is '\', "." and ".." resolved (never above the drive), one
// trailing dot dropped from a folder's name and trailing dots and blanks from the last one.
std::vector<std::string> NormalisedComponents(std::string_view rest) {
  std::vector<std::string> components;
  std::string current;
  auto finish = [&](bool last) {
    if (current == "..") {
      if (!components.empty()) components.pop_back();
    } else if (current != "." && !current.empty()) {
      if (last) {
        while (!current.empty() && (current.back() == '.' || current.back() == ' ')) current.pop_back();
      } else if (current.back() == '.') {
        current.pop_back();
      }
      if (!current.empty()) components.push_back(current);
    }
    current.clear();
  };
  for (char c : rest) {
    if (c == '\\' || c == '/') finish(false);
    else current += c;
  }
  finish(true);
  return components;
}

bool HasInvalidCharacter(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 32 || std::strchr("*?<>|\"", c) != nullptr;
  });
}

std::string ReasonOf(const std::error_code& error) {
  if (os::CauseOf(error) == os::Cause::TooManyLinks) return "a symbolic link loop";
  return error.message();
}

}  // namespace

ResolvedPath ResolveWindowsPath(const std::filesystem::path& prefix, std::string_view windowsPath) {
  ResolvedPath result;
  const bool hasDrive = windowsPath.size() >= 2 && windowsPath[1] == ':' &&
                        ((windowsPath[0] >= 'A' && windowsPath[0] <= 'Z') || (windowsPath[0] >= 'a' && windowsPath[0] <= 'z'));
  if (!hasDrive || (windowsPath.size() > 2 && windowsPath[2] != '\\' && windowsPath[2] != '/')) {
    result.error = "\"" + std::string(windowsPath) + "\" is not a path from a drive letter (X:\\...)";
    return result;
  }
  const char letter = static_cast<char>(windowsPath[0] | 0x20);
  const std::string driveName = std::string(1, static_cast<char>(letter & ~0x20)) + ":";
  const std::vector<std::string> components = NormalisedComponents(windowsPath.substr(2));
  for (const std::string& component : components) {
    if (HasInvalidCharacter(component)) {
      result.error = "\"" + component + "\" is not a valid file name";
      return result;
    }
  }

  // Wine looks only for the lower-case link; the kernel follows it (and reports a loop).
  std::filesystem::path current = prefix / "dosdevices" / (std::string(1, letter) + ":");
  os::FileStatus info;
  if (const std::error_code error = os::StatusOf(current.string(), os::Links::Followed, info)) {
    result.error = os::CauseOf(error) == os::Cause::NotFound
                       ? "drive " + driveName + " is not mapped in prefix " + prefix.string()
                       : "drive " + driveName + " of prefix " + prefix.string() + ": " + ReasonOf(error);
    return result;
  }
  if (info.kind != os::FileKind::Folder) {
    result.error = "drive " + driveName + " of prefix " + prefix.string() + " is not a folder";
    return result;
  }
  // Wine names a file on a drive that is / by its own path.
  std::error_code canonicalError;
  if (std::filesystem::canonical(current, canonicalError) == "/" && !canonicalError) current = "/";

  for (size_t index = 0; index < components.size(); ++index) {
    const std::string& name = components[index];
    const bool last = index + 1 == components.size();
    std::filesystem::path exact = current / name;
    if (!os::StatusOf(exact.string(), os::Links::NotFollowed, info)) {
      current = std::move(exact);
    } else {
      std::vector<std::string> names;
      if (const std::error_code error = os::FolderNames(current.string(), names)) {
        result.error = "cannot read " + current.string() + ": " + ReasonOf(error);
        return result;
      }
      const std::u32string wanted = FoldedName(name);
      std::vector<std::string> matches;
      for (const std::string& entry : names) {
        if (FoldedName(entry) == wanted) matches.push_back(entry);
      }
      if (matches.empty()) {
        if (!last) {
          result.error = "path not found: " + (current / name).string() + " does not exist";
          return result;
        }
        result.lastMissing = true;
        current = std::move(exact);
        break;
      }
      // Wine takes whichever entry readdir gives first; taking the lowest in byte order keeps the
      // answer the same from one run to the next.
      std::sort(matches.begin(), matches.end());
      if (matches.size() > 1)
        result.warnings.push_back("several entries of " + current.string() + " match \"" + name + "\"; took \"" +
                                  matches.front() + "\"");
      current /= matches.front();
    }
    // Each folder on the way must be one the kernel can reach (a link loop or a file stops it here).
    if (const std::error_code error = os::StatusOf(current.string(), os::Links::Followed, info)) {
      if (os::CauseOf(error) == os::Cause::NotFound && last) {
        result.lastMissing = true;  // a dangling link: named, not there
        break;
      }
      result.error = current.string() + ": " + ReasonOf(error);
      return result;
    }
    if (!last && info.kind != os::FileKind::Folder) {
      result.error = current.string() + " is not a folder";
      return result;
    }
  }
  result.ok = true;
  result.path = std::move(current);
  return result;
}

ResolvedPath ResolveUserBmpOfRoot(const std::filesystem::path& prefix, std::string_view root) {
  std::string joined(root);
  if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
  return ResolveWindowsPath(prefix, joined + "UserBMP\\");
}

}  // namespace varnhold::wine
