/*
 * Builds home folders on disk as Wine and several launchers leave them, then checks which prefixes
 * FindPrefixes reports, in what order and under which labels. The fixture gives each test its own
 * temporary home, and AddPrefix dates user.reg, because the search sorts by that file's time.
 * Home, WINEPREFIX and XDG_DATA_HOME are passed in as arguments, so the results don't hang on the
 * environment of whoever runs the tests. The last test needs no folders: it gives text straight to
 * the helpers that take paths out of a variable, a VDF file and a YAML file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "tests/wine/wine_test_support.h"
#include "wine/prefix_finder.h"

namespace varnhold::wine {
namespace {

namespace fs = std::filesystem;

class WinePrefixes : public ::testing::Test {
 protected:
  // A prefix whose user.reg was last written `age` minutes ago, so the order is known.
  fs::path AddPrefix(const fs::path& relative, int age) {
    const fs::path prefix = home_ / relative;
    test::MakePrefix(prefix, test::kHeader);
    // The time must be set after MakePrefix, which has just written user.reg and so stamped it
    // with the present.
    fs::last_write_time(prefix / "user.reg", fs::file_time_type::clock::now() - std::chrono::minutes(age));
    return prefix;
  }

  PrefixSearch Search() const { return FindPrefixes({home_.string(), std::nullopt, std::nullopt}); }

  static std::vector<std::string> LaunchersOf(const PrefixSearch& search) {
    std::vector<std::string> launchers;
    for (const FoundPrefix& prefix : search.prefixes) launchers.push_back(prefix.launcher);
    return launchers;
  }

  // Must stay declared before home_, whose initializer calls folder_.path(); members are
  // initialised in the order of their declaration.
  test::TemporaryFolder folder_;
  fs::path home_ = folder_.path() / "home";
};

TEST_F(WinePrefixes, EveryLauncherIsSearchedNewestFirst) {
  const fs::path library = folder_.path() / "mnt/SteamLibrary";
  test::WriteFile(home_ / ".local/share/Steam/steamapps/libraryfolders.vdf",
                  "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + (home_ / ".local/share/Steam").string() +
                      "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + library.string() + "\"\n\t\t\"apps\"\n\t\t{\n\t\t}\n\t}\n}\n");
  // ~/.steam/steam is the usual link to the same Steam folder: its prefixes count once.
  test::Link(home_ / ".steam/steam", home_ / ".local/share/Steam");
  // This library lies outside home_, so AddPrefix can't make it. Its age of 5 minutes puts it
  // between the Lutris prefix (4) and the Bottles one (6).
  test::MakePrefix(library / "steamapps/compatdata/480/pfx", test::kHeader);
  fs::last_write_time(library / "steamapps/compatdata/480/pfx/user.reg",
                      fs::file_time_type::clock::now() - std::chrono::minutes(5));
  AddPrefix(".wine", 1);
  AddPrefix(".local/share/Steam/steamapps/compatdata/1234/pfx", 2);
  AddPrefix(".local/share/wineprefixes/shared", 3);
  AddPrefix("Games/varnhold", 4);  // Lutris
  // The trailing slash must be gone from the reported path, and the prefix under wine: must not be
  // taken for the one under game:.
  test::WriteFile(home_ / ".config/lutris/games/varnhold-1700000000.yml",
                  "game:\n  exe: /x/game.exe\n  prefix: \"" + (home_ / "Games/varnhold").string() +
                      "/\"\nsystem: {}\nwine:\n  prefix: /elsewhere\n");
  AddPrefix(".local/share/bottles/bottles/Varnhold", 6);
  AddPrefix(".PlayOnLinux/wineprefix/Varnhold", 7);
  AddPrefix("Games/Heroic/Prefixes/Varnhold/pfx", 8);  // Heroic with Proton
  AddPrefix("Games/Heroic/Prefixes/default/Other", 9);

  const PrefixSearch search = Search();
  EXPECT_EQ(LaunchersOf(search), (std::vector<std::string>{
                                     "Wine", "Steam (Proton), app 1234", "Wine: shared", "Lutris: varnhold-1700000000",
                                     "Steam (Proton), app 480", "Bottles: Varnhold", "PlayOnLinux: Varnhold",
                                     "Heroic: Varnhold", "Heroic: Other"}));
  // Asserted rather than expected, since the fixed indexes below would run past the end of a
  // shorter list.
  ASSERT_EQ(search.prefixes.size(), 9u);
  EXPECT_EQ(search.prefixes[0].path, home_ / ".wine");
  EXPECT_EQ(search.prefixes[3].path, home_ / "Games/varnhold");
  EXPECT_EQ(search.prefixes[7].path, home_ / "Games/Heroic/Prefixes/Varnhold/pfx");
  for (size_t i = 1; i < search.prefixes.size(); ++i)
    EXPECT_GE(search.prefixes[i - 1].userRegTime, search.prefixes[i].userRegTime);
}

TEST_F(WinePrefixes, OnlyFoldersWithWinesRegistryCount) {
  AddPrefix(".wine", 1);
  // A user.reg with another header earns a warning, while the folder without any user.reg is
  // passed over silently; hence exactly one warning below.
  test::WriteFile(home_ / ".local/share/wineprefixes/notwine/user.reg", "REGEDIT4\n");
  fs::create_directories(home_ / ".local/share/wineprefixes/empty");
  const PrefixSearch search = Search();
  ASSERT_EQ(search.prefixes.size(), 1u);
  EXPECT_EQ(search.prefixes[0].path, home_ / ".wine");
  ASSERT_EQ(search.warnings.size(), 1u);
  EXPECT_NE(search.warnings[0].find("notwine"), std::string::npos) << search.warnings[0];
}

TEST_F(WinePrefixes, TheEnvironmentIsTheCallers) {
  // An age of 0 makes this prefix newer than .wine, so it is expected first.
  const fs::path own = AddPrefix("own-prefix", 0);
  AddPrefix(".wine", 1);
  // WINEPREFIX (trailing '/' removed) is searched too, once, however it is written.
  PrefixSearch search = FindPrefixes({home_.string(), own.string() + "///", std::nullopt});
  EXPECT_EQ(LaunchersOf(search), (std::vector<std::string>{"Wine (WINEPREFIX)", "Wine"}));
  EXPECT_EQ(search.prefixes[0].path, own);
  // P13: a relative WINEPREFIX is refused with a reason.
  search = FindPrefixes({home_.string(), std::string("relative/pfx"), std::nullopt});
  EXPECT_EQ(LaunchersOf(search), (std::vector<std::string>{"Wine"}));
  EXPECT_FALSE(search.warnings.empty());
  // XDG_DATA_HOME moves Bottles and the newer Lutris games.
  const fs::path data = folder_.path() / "data";
  test::MakePrefix(data / "bottles/bottles/Moved", test::kHeader);
  // The moved prefix has no set age, so the check looks for its label anywhere in the list and not
  // at a fixed place.
  search = FindPrefixes({home_.string(), std::nullopt, data.string()});
  const std::vector<std::string> launchers = LaunchersOf(search);
  EXPECT_NE(std::find(launchers.begin(), launchers.end(), "Bottles: Moved"), launchers.end());
  // Without HOME only WINEPREFIX is left.
  search = FindPrefixes({std::nullopt, own.string(), std::nullopt});
  EXPECT_EQ(LaunchersOf(search), (std::vector<std::string>{"Wine (WINEPREFIX)"}));
}

TEST(WinePrefixFiles, LauncherFilesAreReadForTheirPaths) {
  EXPECT_EQ(WinePrefixOfVariable("/home/u/pfx///"), fs::path("/home/u/pfx"));
  // Removing trailing slashes must stop at the root, or "/" would become an empty path.
  EXPECT_EQ(WinePrefixOfVariable("/"), fs::path("/"));
  EXPECT_FALSE(WinePrefixOfVariable("relative/pfx"));
  EXPECT_FALSE(WinePrefixOfVariable(""));

  EXPECT_EQ(SteamLibrariesOfVdf("\"libraryfolders\"\n{\n \"1\" {\n  \"path\" \"/mnt/a b\"\n  \"label\" \"path\"\n"
                                "  \"path\" \"relative\"\n \"path\" \"/mnt/q\\\\\\\"x\"\n }\n}\n"),
            (std::vector<fs::path>{"/mnt/a b", "/mnt/q\\\"x"}));
  // A key with no value and a value cut off before its closing quote both give no library.
  EXPECT_TRUE(SteamLibrariesOfVdf("garbage\n\"path\"\n\"path\" \"").empty());

  // The ~ is replaced by the home passed as the second argument, and the carriage return doesn't
  // end up in the path.
  EXPECT_EQ(LutrisPrefixOfYaml("game:\r\n  prefix: ~/Games/x\r\n", "/home/u"), fs::path("/home/u/Games/x"));
  EXPECT_EQ(LutrisPrefixOfYaml("# c\nwine:\n  prefix: /no\ngame:\n  exe: a\n  prefix: '/yes'\n", "/h"), fs::path("/yes"));
  EXPECT_FALSE(LutrisPrefixOfYaml("game:\n  prefix: $GAMEDIR\n", "/h"));
  // A line of blanks inside the section (editors leave them) is passed over, not a crash.
  EXPECT_EQ(LutrisPrefixOfYaml("game:\n  exe: a\n  \t\n  prefix: /after/blank\n", "/h"), fs::path("/after/blank"));
  // An unindented line ends the game: section, so this prefix belongs to no game.
  EXPECT_FALSE(LutrisPrefixOfYaml("game:\n  exe: a\nprefix: /top\n", "/h"));
}

}  // namespace
}  // namespace varnhold::wine
