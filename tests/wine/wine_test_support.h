#pragma once
// Prefixes the tests build: a temporary folder removed afterwards, files and links written into it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace varnhold::wine::test {

// Wine's header, comment, architecture and the blank lines it writes before the first key.
constexpr std::string_view kHeader =
    "WINE REGISTRY Version 2\n;; All keys relative to \\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win32\n\n";
// The game's key as Wine writes it, with its modification time.
constexpr std::string_view kGameKey = "[Software\\\\Orvane\\\\RIZI3\\\\Directories] 1712345678\n#time=1da87904bf15b00\n";

class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "varnhold-wine-XXXXXX").string();
    if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot make a temporary folder";
    path_ = pattern;
  }
  ~TemporaryFolder() {
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void WriteFile(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline void Link(const std::filesystem::path& link, const std::filesystem::path& target) {
  std::filesystem::create_directories(link.parent_path());
  std::filesystem::create_directory_symlink(target, link);
}

// A prefix as wineboot makes it: dosdevices/c: -> ../drive_c and z: -> /.
inline void MakePrefix(const std::filesystem::path& prefix, std::string_view userReg) {
  std::filesystem::create_directories(prefix / "drive_c");
  Link(prefix / "dosdevices/c:", "../drive_c");
  Link(prefix / "dosdevices/z:", "/");
  WriteFile(prefix / "user.reg", userReg);
}

}  // namespace varnhold::wine::test
