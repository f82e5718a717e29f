#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/wine/wine_test_support.h"
#include "wine/windows_path.h"

namespace varnhold::wine {
namespace {

namespace fs = std::filesystem;

class WineWindowsPath : public ::testing::Test {
 protected:
  void SetUp() override { test::MakePrefix(prefix_, test::kHeader); }

  void MakeFolder(const fs::path& relative) { fs::create_directories(prefix_ / relative); }

  test::TemporaryFolder folder_;
  fs::path prefix_ = folder_.path() / "prefix";
};

TEST_F(WineWindowsPath, ExactNamesAndNormalisedForms) {
  MakeFolder("drive_c/Games/Varnhold/UserBMP");
  MakeFolder("drive_c/Games/Varnhold/Tmp");
  const fs::path expected = prefix_ / "dosdevices/c:/Games/Varnhold/UserBMP";
  // P1 and P3
  for (const char* path : {"C:\\Games\\Varnhold\\UserBMP\\", "c:/Games//Varnhold\\.\\Tmp\\..\\UserBMP.",
                           "C:\\Games.\\Varnhold\\UserBMP  . ", "C:\\..\\..\\Games\\Varnhold\\UserBMP"}) {
    const ResolvedPath resolved = ResolveWindowsPath(prefix_, path);
    ASSERT_TRUE(resolved.ok) << path << ": " << resolved.error;
    EXPECT_EQ(resolved.path, expected) << path;
    EXPECT_FALSE(resolved.lastMissing) << path;
    EXPECT_EQ(fs::canonical(resolved.path), fs::canonical(prefix_ / "drive_c/Games/Varnhold/UserBMP"));
  }
  const ResolvedPath drive = ResolveWindowsPath(prefix_, "C:\\");
  ASSERT_TRUE(drive.ok) << drive.error;
  EXPECT_EQ(drive.path, prefix_ / "dosdevices/c:");
}

TEST_F(WineWindowsPath, NamesInOtherCaseAreFoundAsWineFindsThem) {
  // P2 and P11 (é against É needs more than ASCII).
  MakeFolder("drive_c/games/VARNHOLD/userbmp");
  MakeFolder("drive_c/users/Ren\u00e9");
  ResolvedPath resolved = ResolveWindowsPath(prefix_, "C:\\Games\\Varnhold\\UserBMP\\");
  ASSERT_TRUE(resolved.ok) << resolved.error;
  EXPECT_EQ(resolved.path, prefix_ / "dosdevices/c:/games/VARNHOLD/userbmp");
  EXPECT_TRUE(resolved.warnings.empty());
  resolved = ResolveWindowsPath(prefix_, "C:\\USERS\\REN\u00c9\\");
  ASSERT_TRUE(resolved.ok) << resolved.error;
  EXPECT_EQ(resolved.path, prefix_ / "dosdevices/c:/users/Ren\u00e9");

  // P9: two entries match; the lowest in byte order is taken with a warning, an exact name without one.
  MakeFolder("drive_c/Two/userbmp");
  MakeFolder("drive_c/Two/UserBMP");
  resolved = ResolveWindowsPath(prefix_, "C:\\Two\\USERBMP");
  ASSERT_TRUE(resolved.ok) << resolved.error;
  EXPECT_EQ(resolved.path, prefix_ / "dosdevices/c:/Two/UserBMP");
  EXPECT_EQ(resolved.warnings.size(), 1u);
  resolved = ResolveWindowsPath(prefix_, "C:\\Two\\userbmp");
  ASSERT_TRUE(resolved.ok);
  EXPECT_EQ(resolved.path, prefix_ / "dosdevices/c:/Two/userbmp");
  EXPECT_TRUE(resolved.warnings.empty());
}

TEST_F(WineWindowsPath, DrivesAreTheLowerCaseLinks) {
  // P4: z: is /, so the path is the plain Linux one.
  const fs::path outside = folder_.path() / "Pictures/Varnhold";
  fs::create_directories(outside);
  std::string windows = "Z:" + outside.string() + "\\";
  ResolvedPath resolved = ResolveWindowsPath(prefix_, windows);
  ASSERT_TRUE(resolved.ok) << resolved.error;
  EXPECT_EQ(resolved.path, outside);

  // P6: d: is used, d:: (the raw device) is not.
  const fs::path games = folder_.path() / "mnt-games";
  fs::create_directories(games / "Varnhold");
  test::Link(prefix_ / "dosdevices/d:", games);
  fs::create_symlink("/dev/null", prefix_ / "dosdevices/d::");
  resolved = ResolveWindowsPath(prefix_, "D:\\Varnhold\\");
  ASSERT_TRUE(resolved.ok) << resolved.error;
  EXPECT_EQ(fs::canonical(resolved.path), fs::canonical(games / "Varnhold"));

  // P5 and P7: no e: link, or only an upper-case one, is a drive that is not mapped.
  fs::create_directories(folder_.path() / "e-drive/Games");
  test::Link(prefix_ / "dosdevices/E:", folder_.path() / "e-drive");
  for (const char* path : {"F:\\Varnhold\\UserBMP\\", "E:\\Games\\"}) {
    resolved = ResolveWindowsPath(prefix_, path);
    EXPECT_FALSE(resolved.ok) << path;
    EXPECT_NE(resolved.error.find("not mapped"), std::string::npos) << resolved.error;
    EXPECT_NE(resolved.error.find(std::string(1, path[0]) + ":"), std::string::npos) << resolved.error;
  }
}

TEST_F(WineWindowsPath, MissingFoldersLoopsAndBadNamesAreErrors) {
  // P10: only the last folder may be missing, and it is named as written.
  MakeFolder("drive_c/Games/Varnhold");
  ResolvedPath resolved = ResolveWindowsPath(prefix_, "C:\\Games\\varnhold\\UserBMP\\");
  ASSERT_TRUE(resolved.ok) << resolved.error;
  EXPECT_TRUE(resolved.lastMissing);
  EXPECT_EQ(resolved.path, prefix_ / "dosdevices/c:/Games/Varnhold/UserBMP");
  resolved = ResolveWindowsPath(prefix_, "C:\\Games\\Nowhere\\UserBMP\\");
  EXPECT_FALSE(resolved.ok);
  EXPECT_NE(resolved.error.find("path not found"), std::string::npos) << resolved.error;

  // P8: a drive that links to itself and a folder that does.
  fs::create_symlink("g:", prefix_ / "dosdevices/g:");
  fs::create_symlink("Loop", prefix_ / "drive_c/Games/Loop");
  for (const char* path : {"G:\\x\\", "C:\\Games\\Loop\\", "C:\\Games\\Loop\\Deeper"}) {
    resolved = ResolveWindowsPath(prefix_, path);
    EXPECT_FALSE(resolved.ok) << path;
    EXPECT_NE(resolved.error.find("loop"), std::string::npos) << path << ": " << resolved.error;
  }

  // A file where a folder is wanted.
  test::WriteFile(prefix_ / "drive_c/Games/file", "x");
  resolved = ResolveWindowsPath(prefix_, "C:\\Games\\file\\UserBMP");
  EXPECT_FALSE(resolved.ok);

  // P12, and forms that are not drive paths.
  for (const char* path : {"D:\\My \"Games\"\\", "C:\\a*b\\", "C:\\tab\there", "\\\\server\\share\\", "Games\\x",
                           "C:relative", "", "1:\\x"}) {
    resolved = ResolveWindowsPath(prefix_, path);
    EXPECT_FALSE(resolved.ok) << path;
    EXPECT_FALSE(resolved.error.empty()) << path;
  }
}

// The outcome of resolving `windowsPath` in a child process running as `nobody`, for whom a folder
// without permissions is unreadable even when the tests run as root: 0 when it failed for the reason
// expected, 1 when it resolved, 2 when it failed otherwise, 3 when the child could not drop to nobody.
int ResolveAsNobody(const fs::path& prefix, const std::string& windowsPath) {
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    const ResolvedPath resolved = ResolveWindowsPath(prefix, windowsPath);
    if (resolved.ok) _exit(1);
    _exit(resolved.error.find("Permission denied") != std::string::npos ? 0 : 2);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(WineWindowsPath, UnreadableFoldersAreErrors) {
  // Every folder above the prefix must be open to the child; only the one under test is not.
  for (fs::path open = prefix_; open != open.parent_path() && open != fs::temp_directory_path(); open = open.parent_path())
    fs::permissions(open, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec |
                              fs::perms::group_read | fs::perms::others_read);
  MakeFolder("drive_c/Locked/Inner");
  fs::permissions(prefix_ / "drive_c/Locked", fs::perms::owner_all);
  const int outcome = ResolveAsNobody(prefix_, "C:\\Locked\\inner\\");
  fs::permissions(prefix_ / "drive_c/Locked", fs::perms::owner_all);
  if (outcome == 3) GTEST_SKIP() << "cannot run a child as nobody";
  EXPECT_EQ(outcome, 0) << "0: refused as unreadable, 1: resolved, 2: refused for another reason";
  // The same path resolves for the owner once the folder is found by its case.
  EXPECT_TRUE(ResolveWindowsPath(prefix_, "C:\\Locked\\Inner\\").ok);
}

TEST_F(WineWindowsPath, UserBmpFollowsTheRoot) {
  MakeFolder("drive_c/games/VARNHOLD/userbmp");
  for (const char* root : {"C:\\Games\\Varnhold\\", "C:\\Games\\Varnhold", "C:/Games/Varnhold/"}) {
    const ResolvedPath resolved = ResolveUserBmpOfRoot(prefix_, root);
    ASSERT_TRUE(resolved.ok) << root << ": " << resolved.error;
    EXPECT_EQ(resolved.path, prefix_ / "dosdevices/c:/games/VARNHOLD/userbmp") << root;
  }
}

}  // namespace
}  // namespace varnhold::wine
