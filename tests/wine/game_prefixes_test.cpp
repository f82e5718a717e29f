/*
 * Builds Wine prefixes in a temporary home and checks which of them are reported as holding the
 * game, in what order, and where their UserBMP folder lies. The first test searches the whole home
 * folder; the second reads a single prefix whose user.reg it rewrites between calls. Together they
 * separate three outcomes: a game with a folder, a game whose folder cannot be determined, and no
 * game.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "tests/wine/wine_test_support.h"
#include "wine/game_prefixes.h"

namespace varnhold::wine {
namespace {

namespace fs = std::filesystem;
using test::kGameKey;
using test::kHeader;

TEST(WineGamePrefixes, PrefixesWithTheGameAndTheirFolders) {
  test::TemporaryFolder folder;
  const fs::path home = folder.path() / "home";
  // Sets the modification time back by some minutes, because the prefix with the newest user.reg
  // is expected first and files written in quick succession would not give a dependable order.
  const auto age = [](const fs::path& file, int minutes) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutes));
  };
  // The newest: the game named by its root only, with the folders in other case on disk.
  const fs::path wine = home / ".wine";
  // No UserBMP value is given, so the folder is derived from the root.
  test::MakePrefix(wine, std::string(kHeader) + std::string(kGameKey) + "\"root\"=\"C:\\\\Games\\\\Varnhold\\\\\"\n");
  fs::create_directories(wine / "drive_c/games/VARNHOLD/userbmp");
  age(wine / "user.reg", 1);
  // Steam: UserBMP named, on a folder that does not exist yet.
  const fs::path steam = home / ".local/share/Steam/steamapps/compatdata/99/pfx";
  test::MakePrefix(steam, std::string(kHeader) +
                              "[Software\\\\Orvane\\\\DEDA2\\\\Directories]\n\"UserBMP\"=\"C:\\\\Varnhold\\\\Pics\\\\\"\n");
  // Pics itself is not created. The path still resolves, with lastMissing set.
  fs::create_directories(steam / "drive_c/Varnhold");
  age(steam / "user.reg", 2);
  // Neither the game nor a readable registry: one is left out silently, the other with a warning.
  test::MakePrefix(home / ".local/share/wineprefixes/other", kHeader);
  test::MakePrefix(home / ".local/share/wineprefixes/damaged", "WINE REGISTRY Version 2\n#arch=win16\n");

  const GamePrefixSearch search = FindGamePrefixes({home.string(), std::nullopt, std::nullopt});
  ASSERT_EQ(search.prefixes.size(), 2u);
  const GamePrefix& first = search.prefixes[0];
  EXPECT_EQ(first.prefix.path, wine);
  EXPECT_EQ(first.prefix.launcher, "Wine");
  EXPECT_EQ(first.settings.profile, "RIZI3");
  ASSERT_TRUE(first.userBmpFolder.ok) << first.userBmpFolder.error;
  // The path runs through the drive link and takes its names from the disk: C:\Games\Varnhold
  // becomes games/VARNHOLD, followed by userbmp.
  EXPECT_EQ(first.userBmpFolder.path, wine / "dosdevices/c:/games/VARNHOLD/userbmp");
  EXPECT_FALSE(first.userBmpFolder.lastMissing);

  const GamePrefix& second = search.prefixes[1];
  EXPECT_EQ(second.prefix.launcher, "Steam (Proton), app 99");
  EXPECT_EQ(second.settings.profile, "DEDA2");
  ASSERT_TRUE(second.userBmpFolder.ok) << second.userBmpFolder.error;
  EXPECT_TRUE(second.userBmpFolder.lastMissing);
  EXPECT_EQ(second.userBmpFolder.path, steam / "dosdevices/c:/Varnhold/Pics");

  ASSERT_EQ(search.warnings.size(), 1u);
  EXPECT_NE(search.warnings[0].find("damaged"), std::string::npos) << search.warnings[0];
}

TEST(WineGamePrefixes, APrefixWithoutAFolderSaysSo) {
  test::TemporaryFolder folder;
  const fs::path prefix = folder.path() / "pfx";
  // A number is no folder and there is no root to fall back on. The key still holds a value, so
  // the game itself is found and the error belongs to the folder.
  test::MakePrefix(prefix, std::string(kHeader) + std::string(kGameKey) + "\"UserBMP\"=dword:00000001\n");
  GamePrefixOfFolder game = ReadGamePrefix({prefix, "Wine", {}});
  ASSERT_TRUE(game.prefix) << game.error;
  EXPECT_FALSE(game.prefix->userBmpFolder.ok);
  EXPECT_FALSE(game.prefix->userBmpFolder.error.empty());

  // A root on a drive the prefix does not map.
  test::WriteFile(prefix / "user.reg", std::string(kHeader) + std::string(kGameKey) + "\"root\"=\"Q:\\\\Varnhold\"\n");
  game = ReadGamePrefix({prefix, "Wine", {}});
  ASSERT_TRUE(game.prefix) << game.error;
  EXPECT_FALSE(game.prefix->userBmpFolder.ok);
  EXPECT_NE(game.prefix->userBmpFolder.error.find("Q: is not mapped"), std::string::npos)
      << game.prefix->userBmpFolder.error;

  // With the header alone the file is readable but has no game in it, which is reported apart from
  // a refused user.reg.
  test::WriteFile(prefix / "user.reg", kHeader);
  game = ReadGamePrefix({prefix, "Wine", {}});
  EXPECT_FALSE(game.prefix);
  EXPECT_FALSE(game.userRegRefused);
  EXPECT_NE(game.error.find("no settings of the game"), std::string::npos) << game.error;
}

}  // namespace
}  // namespace varnhold::wine
