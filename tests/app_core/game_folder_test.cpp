// Where the game's user-bitmap folder is looked up (the program's own settings, then the Wine prefixes
// of a home of the test's own) and what is stored once one is used.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/game_folder.h"
#include "app/settings_profile.h"
#include "tests/wine/wine_test_support.h"

namespace {

namespace fs = std::filesystem;
using varnhold::wine::PrefixSearchEnvironment;
using varnhold::wine::test::kGameKey;
using varnhold::wine::test::kHeader;
using varnhold::wine::test::MakePrefix;

// Reads in binary mode, so that a before-and-after comparison sees every byte. A file that cannot
// be opened gives an empty string.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Backdates the file by the given minutes, so a smaller number means a newer prefix. Setting the
// time outright spares the tests any waiting and keeps the order certain when files are written
// within moments of each other.
void AgeFile(const fs::path& file, int minutes) {
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutes));
}

// A REGEDIT4 value line: backslashes and quotes escaped as the settings file holds them.
std::string ValueLine(const std::string& name, const std::string& value) {
    std::string escaped;
    for (const char c : value) {
        if (c == '\\' || c == '"') escaped += '\\';
        escaped += c;
    }
    return "\"" + name + "\"=\"" + escaped + "\"\n";
}

// A home with two prefixes that hold the game, the settings file of the test beside it.
class GameFolderLookUp : public ::testing::Test {
protected:
    // Leaves .wine as the newest prefix, at 5 minutes against 10 for the shared one. No settings
    // file is written here, so a test that skips WriteSettings looks up with prefixes alone.
    void SetUp() override {
        ::setenv("VARNHOLD_REGISTRY", settingsFile.c_str(), 1);
        // ~/.wine names only root; the disk has the folders in other case, as Wine finds them.
        MakePrefix(wine, std::string(kHeader) + std::string(kGameKey) + "\"root\"=\"C:\\\\Games\\\\Varnhold\\\\\"\n");
        fs::create_directories(wine / "drive_c/games/VARNHOLD/userbmp");
        // Must follow MakePrefix, because writing user.reg would set its time to now and undo the
        // ageing.
        AgeFile(wine / "user.reg", 5);
        // A BottleSpec prefix that names UserBMP itself, older.
        MakePrefix(shared, std::string(kHeader) + std::string(kGameKey) + "\"UserBMP\"=\"C:\\\\Pics\\\\\"\n");
        fs::create_directories(shared / "drive_c/Pics");
        AgeFile(shared / "user.reg", 10);
    }
    // The variable belongs to the whole process, so a later test would otherwise be pointed at
    // this test's settings file.
    void TearDown() override { ::unsetenv("VARNHOLD_REGISTRY"); }

    // Puts the values under the one section the look-up reads. An empty string gives a valid file
    // with no values, which is how the tests clear what an earlier step stored.
    void WriteSettings(const std::string& values) {
        varnhold::wine::test::WriteFile(
            settingsFile, "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3\\Directories]\n" + values);
    }

    // The profile chosen afresh on the settings as they are now, as a program starting chooses it.
    const SettingsProfile& ChooseSettings() {
        // A message reported while choosing the profile fails the running test, so a settings
        // problem cannot pass unnoticed as an ordinary look-up result.
        settings = ProgramSettings("varnhold-bmp-utility", [](const std::string& message) { ADD_FAILURE() << message; });
        return settings;
    }

    // Chooses the profile again on each call, so edits made to the file since the last look-up
    // count. It also replaces the settings member, which Stored and the Remember calls then work
    // on.
    GameFolder LookUp() { return LookUpGameFolder(ChooseSettings(), environment); }

    // Asks the profile chosen last. The default "(none)" lets a test tell a value that is absent
    // from one that is stored empty.
    std::string Stored(const char* name) { return settings.GetString(kDirectoriesSection, name, "(none)"); }

    // The weak form is needed because the expected folders are worked out while the fixture is
    // constructed, before SetUp creates them; plain canonical would throw on a missing path. Links
    // in the part that does exist are still resolved.
    static std::string Canonical(const fs::path& path) { return fs::weakly_canonical(path).string(); }

    // Members are initialised in the order declared, and the paths below build on this folder and
    // then on home, wine and shared. Moving one above what it uses would read an unconstructed
    // object.
    varnhold::wine::test::TemporaryFolder folder;
    const fs::path home = folder.path() / "home";
    const fs::path wine = home / ".wine";
    const fs::path shared = home / ".local/share/wineprefixes/shared";
    const fs::path settingsFile = folder.path() / "registry.reg";
    const PrefixSearchEnvironment environment{home.string(), std::nullopt, std::nullopt};
    const std::string wineFolder = Canonical(wine / "drive_c/games/VARNHOLD/userbmp");
    const std::string sharedFolder = Canonical(shared / "drive_c/Pics");
    SettingsProfile settings;
};

// Each case writes its settings, looks up once and checks the source, folder and warning together.
// The prefixes stay as they are throughout, so the settings alone decide the outcome.
TEST_F(GameFolderLookUp, TheSettingsComeFirstThenTheNewestPrefix) {
    const fs::path gone = folder.path() / "gone";
    const fs::path empty = home / ".local/share/wineprefixes/empty";
    // This prefix has a registry but no game key. Its user.reg is fresher than both others, yet
    // the case with no settings still expects .wine: a prefix without the game does not compete
    // for newest.
    MakePrefix(empty, kHeader);
    struct Case {
        const char* name;
        std::string values;
        GameFolderSource source;
        std::string folder;  // as NativeFolder gives it
        bool remembered;
        std::string passedOver;  // the remembered prefix warned of; empty: no warning
    };
    // The first case picks the shared prefix although .wine is newer, so being remembered
    // outweighs age. In the two cases whose remembered prefix fails, "/stale/" is skipped too,
    // because a UserBMP stored beside WinePrefix belongs to that prefix; root, which does not,
    // still counts.
    const Case cases[] = {
        {"a remembered prefix before UserBMP and root",
         ValueLine("WinePrefix", shared.string()) + ValueLine("UserBMP", "/stale/") + ValueLine("root", "/srv/game"),
         GameFolderSource::WinePrefix, sharedFolder, true, ""},
        {"UserBMP before root", ValueLine("UserBMP", "D:\\Pictures\\") + ValueLine("root", "/srv/game"),
         GameFolderSource::SettingsFile, "D:/Pictures", false, ""},
        {"root before any prefix", ValueLine("root", "/srv/game"), GameFolderSource::SettingsFile,
         "/srv/game/UserBMP", false, ""},
        {"nothing: the newest prefix", "", GameFolderSource::WinePrefix, wineFolder, false, ""},
        {"a remembered prefix that is gone: root, not its UserBMP",
         ValueLine("WinePrefix", gone.string()) + ValueLine("UserBMP", "/stale/") + ValueLine("root", "/srv/game"),
         GameFolderSource::SettingsFile, "/srv/game/UserBMP", false, gone.string()},
        {"a remembered prefix without the game: the newest prefix, not its UserBMP",
         ValueLine("WinePrefix", empty.string()) + ValueLine("UserBMP", "/stale/"), GameFolderSource::WinePrefix,
         wineFolder, false, empty.string()},
    };
    for (const Case& c : cases) {
        WriteSettings(c.values);
        // Taken before the look-up so that the last check can prove the file unchanged, even where
        // a remembered prefix was rejected.
        const std::string before = ReadText(settingsFile);
        const GameFolder game = LookUp();
        EXPECT_EQ(game.source, c.source) << c.name;
        EXPECT_EQ(game.NativeFolder(), c.folder) << c.name;
        EXPECT_EQ(game.prefixRemembered, c.remembered) << c.name;
        if (!c.passedOver.empty()) {
            ASSERT_EQ(game.warnings.size(), 1u) << c.name;
            // Only the start with the path and the ending are pinned. The reason between them
            // differs between a missing prefix and one without the game.
            EXPECT_TRUE(game.warnings[0].starts_with("the remembered Wine prefix is not used (" + c.passedOver)) << game.warnings[0];
            EXPECT_TRUE(game.warnings[0].ends_with("; looking elsewhere")) << game.warnings[0];
        } else {
            EXPECT_TRUE(game.warnings.empty()) << c.name << ": " << (game.warnings.empty() ? "" : game.warnings[0]);
        }
        EXPECT_EQ(ReadText(settingsFile), before) << c.name << ": a look-up writes nothing";
    }
}

// Works through two, one and no usable prefixes by ageing and removing user.reg files, so each
// step depends on the state the step before it left.
TEST_F(GameFolderLookUp, TwoPrefixesNewestFirstAndTheOriginSaysSo) {
    GameFolder game = LookUp();
    ASSERT_EQ(game.candidates.size(), 2u);
    EXPECT_EQ(game.candidates[0].prefix.path, wine);
    EXPECT_EQ(game.candidates[1].prefix.path, shared);
    EXPECT_EQ(game.NativeFolder(), wineFolder);
    EXPECT_EQ(game.Origin(), "Wine prefix " + wine.string() + " (Wine), the newest of 2 prefixes that hold the game");

    // The other one written last: it is taken.
    AgeFile(shared / "user.reg", 1);
    // Now 1 minute old against 5 for .wine, so the order of the candidates turns round.
    game = LookUp();
    ASSERT_EQ(game.candidates.size(), 2u);
    EXPECT_EQ(game.candidates[0].prefix.path, shared);
    EXPECT_EQ(game.NativeFolder(), sharedFolder);

    // One alone: no choice to mention.
    fs::remove(wine / "user.reg");
    // Removing user.reg is enough to drop the prefix, though its drive_c folders are still there.
    game = LookUp();
    ASSERT_EQ(game.candidates.size(), 1u);
    EXPECT_EQ(game.Origin(), "Wine prefix " + shared.string() + " (Wine: shared)");

    fs::remove(shared / "user.reg");
    // With nothing found, the result is still a usable object: not known, an empty folder, and an
    // origin that says why.
    game = LookUp();
    EXPECT_FALSE(game.Known());
    EXPECT_TRUE(game.NativeFolder().empty());
    EXPECT_EQ(game.Origin(), "no settings name the game's folder and no Wine prefix holds the game");
}

TEST_F(GameFolderLookUp, TheSettingsOriginNamesTheFile) {
    WriteSettings(ValueLine("root", "/srv/game/"));
    const GameFolder game = LookUp();
    // Set because the folder was built from root and not read from a UserBMP value; once UserBMP
    // has been stored, the flag is false.
    EXPECT_TRUE(game.derivedFromRoot);
    EXPECT_EQ(game.Origin(), "the settings file " + settingsFile.string());
}

TEST_F(GameFolderLookUp, WhatIsRememberedOnceAFolderIsUsed) {
    // From root: UserBMP is stored, and the next look-up reads it.
    WriteSettings(ValueLine("root", "/srv/game"));
    GameFolder game = LookUp();
    // Writes through the profile the look-up has just chosen, so LookUp must come first.
    RememberGameFolder(settings, game);
    // The stored value ends in a separator, here a backslash, while NativeFolder gives the path
    // without it. Comparing the two directly would fail.
    EXPECT_EQ(Stored("UserBMP"), "/srv/game/UserBMP\\");
    EXPECT_EQ(Stored("WinePrefix"), "(none)");
    game = LookUp();
    EXPECT_FALSE(game.derivedFromRoot);
    EXPECT_EQ(game.NativeFolder(), "/srv/game/UserBMP");

    // From the newest prefix: the prefix and its folder, and the choice holds after the other prefix
    // becomes the newer one.
    WriteSettings("");
    game = LookUp();
    ASSERT_EQ(game.source, GameFolderSource::WinePrefix);
    RememberGameFolder(settings, game);
    EXPECT_EQ(Stored("WinePrefix"), wine.string());
    EXPECT_EQ(Stored("UserBMP"), wineFolder + "/");
    // The shared prefix is now 1 minute old and would win an open search, so getting .wine again
    // shows that the remembered choice was used.
    AgeFile(shared / "user.reg", 1);
    game = LookUp();
    EXPECT_TRUE(game.prefixRemembered);
    EXPECT_EQ(game.NativeFolder(), wineFolder);
    EXPECT_EQ(game.Origin(), "Wine prefix " + wine.string() + " (Wine), as the settings remember it");

    // Choosing the same prefix again leaves the file alone.
    const auto written = fs::last_write_time(settingsFile) - std::chrono::hours(1);
    // The file is set an hour back so that even an immediate rewrite with the same contents would
    // show as a changed time.
    fs::last_write_time(settingsFile, written);
    RememberChosenPrefix(settings, *game.prefix);
    EXPECT_EQ(fs::last_write_time(settingsFile), written);

    // A folder the settings name already stores nothing.
    WriteSettings(ValueLine("UserBMP", "/mine/"));
    // UserBMP is already named by the settings, so the contents must stay identical after
    // remembering.
    const std::string before = ReadText(settingsFile);
    RememberGameFolder(settings, LookUp());
    EXPECT_EQ(ReadText(settingsFile), before);
}

TEST_F(GameFolderLookUp, AChosenRootLetsTheRestGo) {
    struct Case {
        const char* chosen;
        const char* stored;
    };
    // Both spellings are stored with one closing slash: it is added when missing and not doubled
    // when present.
    const Case cases[] = {{"/srv/game", "/srv/game/"}, {"/srv/game/", "/srv/game/"}};
    for (const Case& c : cases) {
        WriteSettings(ValueLine("WinePrefix", shared.string()) + ValueLine("UserBMP", "/old/") +
                      ValueLine("root", "/older/"));
        // The profile has to be chosen after the file is written; otherwise the call below would
        // work on the settings of the previous case.
        ChooseSettings();
        RememberChosenRoot(settings, c.chosen);
        EXPECT_EQ(Stored("root"), c.stored) << c.chosen;
        // UserBMP and WinePrefix both come before root in a look-up, so if either stayed, the
        // newly chosen root would have no effect.
        EXPECT_EQ(Stored("UserBMP"), "(none)") << c.chosen;
        EXPECT_EQ(Stored("WinePrefix"), "(none)") << c.chosen;
        const GameFolder game = LookUp();
        EXPECT_EQ(game.source, GameFolderSource::SettingsFile) << c.chosen;
        EXPECT_EQ(game.NativeFolder(), "/srv/game/UserBMP") << c.chosen;
    }
}

TEST_F(GameFolderLookUp, ALinuxRootTakesItsUserBitmapFolderInAnyCase) {
    const fs::path root = folder.path() / "game";
    struct Case {
        const char* name;
        std::vector<std::string> folders;  // made under root
        std::string root;
        std::string expected;
    };
    const std::string r = root.string();
    // The expected values show the order of choice: the exact name UserBMP, then the first match
    // in byte order (USERBMP before userbmp, as capitals sort lower), then UserBMP as the name for
    // a folder not there yet. The cases with two spellings need a file system that tells case
    // apart.
    const Case cases[] = {
        {"other case", {"userbmp"}, r + "/", r + "/userbmp\\"},
        {"other case, root without its slash", {"userbmp"}, r, r + "/userbmp\\"},
        {"the exact name beside another case", {"UserBMP", "userbmp"}, r + "/", r + "/UserBMP\\"},
        {"two other cases: the first in byte order", {"userbmp", "USERBMP"}, r + "/", r + "/USERBMP\\"},
        {"none yet", {}, r + "/", r + "/UserBMP\\"},
        {"a root that is not there", {}, r + "/missing/", r + "/missing/UserBMP\\"},
        {"a Windows root is left as written", {"userbmp"}, "C:\\Games\\", "C:\\Games\\UserBMP\\"},
    };
    for (const Case& c : cases) {
        // Starts each case with an empty root. A UserBMP folder left by an earlier case would win
        // as the exact name and hide the choice being tested.
        fs::remove_all(root);
        fs::create_directories(root);
        for (const std::string& name : c.folders) fs::create_directories(root / name);
        EXPECT_EQ(UserBitmapDirectoryOfRoot(c.root), c.expected) << c.name;
    }
    // And through the look-up, from the settings' root.
    fs::remove_all(root);
    // A spelling none of the cases above uses, with a root that lacks its slash, so the look-up
    // must both find the folder and join the path correctly.
    fs::create_directories(root / "userBmp");
    WriteSettings(ValueLine("root", r));
    EXPECT_EQ(LookUp().NativeFolder(), r + "/userBmp");
}

TEST_F(GameFolderLookUp, ADamagedUserRegIsAWarning) {
    struct Case {
        const char* name;
        std::string userReg;
        bool searchWarns;  // a file that does not even look like a prefix's is passed over silently
    };
    // The string with binary bytes is given its length, 8, because it starts with a zero byte and
    // would otherwise end there as empty.
    const Case cases[] = {
        {"an unknown architecture", "WINE REGISTRY Version 2\n#arch=win16\n" + std::string(kGameKey), true},
        {"not a registry file", "REGEDIT4\n\n[x]\n", true},
        {"cut short in the game's value",
         std::string(kHeader) + std::string(kGameKey) + "\"root\"=\"C:\\\\Games\\\\Var", false},
        {"binary bytes after the header", std::string(kHeader) + std::string("\0\xff\xfe[\\\"\0\n", 8), false},
        {"empty", "", true},
    };
    for (const Case& c : cases) {
        varnhold::wine::test::WriteFile(wine / "user.reg", c.userReg);
        // Makes the damaged prefix the newest, 1 minute against 10 for the shared one, so it would
        // be picked if it were accepted. Getting the shared folder shows that it was passed over.
        AgeFile(wine / "user.reg", 1);
        // Clears the WinePrefix that the previous case stored, so this first look-up is an open
        // search.
        WriteSettings("");
        GameFolder game = LookUp();
        EXPECT_EQ(game.NativeFolder(), sharedFolder) << c.name;
        // Where the flag is false, the warnings of the open search are left unchecked; the
        // remembered look-up below must warn in every case.
        if (c.searchWarns) {
            ASSERT_FALSE(game.warnings.empty()) << c.name;
            EXPECT_NE(game.warnings[0].find(wine.string()), std::string::npos) << game.warnings[0];
        }
        // Remembered, it is passed over with a warning that names it.
        WriteSettings(ValueLine("WinePrefix", wine.string()));
        game = LookUp();
        EXPECT_FALSE(game.prefixRemembered) << c.name;
        EXPECT_EQ(game.NativeFolder(), sharedFolder) << c.name;
        ASSERT_FALSE(game.warnings.empty()) << c.name;
        // The warning about the remembered prefix has to come first, ahead of any that the search
        // following it adds.
        EXPECT_TRUE(game.warnings[0].starts_with("the remembered ")) << game.warnings[0];
        EXPECT_NE(game.warnings[0].find(wine.string()), std::string::npos) << game.warnings[0];
    }
}

TEST_F(GameFolderLookUp, ANamedPrefixAloneIsRead) {
    // Takes no settings and does not weigh prefixes against each other: the shared one is read
    // although .wine is newer, and the origin mentions no choice.
    GameFolder game = GameFolderOfPrefix(shared, environment);
    ASSERT_TRUE(game.Known());
    EXPECT_EQ(game.NativeFolder(), sharedFolder);
    EXPECT_EQ(game.Origin(), "Wine prefix " + shared.string() + " (Wine: shared)");
    EXPECT_TRUE(game.warnings.empty());

    // Its folder on a drive the prefix does not map; no game at all; no prefix.
    varnhold::wine::test::WriteFile(shared / "user.reg",
                                    std::string(kHeader) + std::string(kGameKey) + "\"UserBMP\"=\"Q:\\\\Pics\\\\\"\n");
    // The first path is a prefix whose UserBMP lies on drive Q:, the second does not exist, and
    // the third is a real folder that merely contains prefixes. Each gives an unknown folder and
    // exactly one warning with its path, without falling back to .wine.
    for (const fs::path& named : {shared, folder.path() / "nothing", home}) {
        game = GameFolderOfPrefix(named, environment);
        EXPECT_FALSE(game.Known()) << named;
        ASSERT_EQ(game.warnings.size(), 1u) << named;
        EXPECT_NE(game.warnings[0].find(named.string()), std::string::npos) << game.warnings[0];
    }
}

}  // namespace
