// The converter's --where and --prefix, and where it writes without -o or -d, run as a user runs it:
// in an empty environment but for PATH and a home of the test's own holding Wine prefixes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "bmp_file.h"
#include "tests/wine/wine_test_support.h"

namespace {

namespace fs = std::filesystem;
using varnhold::wine::test::kGameKey;
using varnhold::wine::test::kHeader;
using varnhold::wine::test::MakePrefix;

// The size is 54 bytes of headers, 1024 of palette (256 entries of 4 bytes) and 124 * 125 = 15500
// of pixels: 16578 in all. A width of 124 is a multiple of 4, so the rows carry no padding. The
// tests take this size as the sign that a whole portrait was written.
constexpr std::size_t kPortraitFileBytes = 16578;  // 124 x 125 at 8 bits with its palette

// The two streams are kept apart so that a test can require a silent standard error while it
// compares standard output word for word.
struct ConverterRun {
    int status;  // -1 when the converter did not exit (a signal)
    std::string out, err;
};

// What a folder holds, entry by entry, without following links (z: leads to /).
struct Entry {
    fs::file_type type;
    std::uintmax_t size;
    fs::file_time_type time;
    // Lets two snapshots be compared as whole maps: a file that is added, removed, resized or
    // rewritten at another time makes them differ.
    bool operator==(const Entry&) const = default;
};
// The keys are paths that begin with `folder` as it was passed, so a caller who erases an entry
// has to spell it from the same root. The map sorts them, which makes a comparison independent of
// the order in which the disk lists a folder.
std::map<std::string, Entry> Snapshot(const fs::path& folder) {
    std::map<std::string, Entry> entries;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // symlink_status describes the link itself; status() would describe its target, and a link
        // to / would be recorded as a folder.
        const fs::file_status status = entry.symlink_status();
        const bool regular = status.type() == fs::file_type::regular;
        // Folders and links get size 0 and a default time, so they are compared by path and type
        // alone. Asking a link for its size or time would follow it, and would throw if its target
        // is missing.
        entries[entry.path().string()] = {status.type(), regular ? entry.file_size() : 0,
                                          regular ? entry.last_write_time() : fs::file_time_type{}};
    }
    return entries;
}

// Ends each line with a newline, the last one too: {"a", "b"} gives "a\nb\n". A comparison with it
// therefore also demands the final newline and rejects any further line.
std::string Lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// GoogleTest builds a new fixture for each test, so tests do not see each other's home or work
// folder. Within a test the runs share both, and a picture written by one run is still there for
// the next.
class ConverterWhere : public ::testing::Test {
protected:
    // The source picture is 130 x 130, larger than a portrait both ways, so a result of 124 x 125
    // shows that it was cut. It lies in `in`, not in `work` itself, so that work/hero.bmp can only
    // be something the converter wrote.
    void SetUp() override {
        fs::create_directories(home);
        fs::create_directories(work / "in");
        test::BmpFile picture;
        picture.width = 130;
        picture.height = 130;
        const std::vector<BYTE> bytes = picture.Bytes();
        varnhold::wine::test::WriteFile(work / "in/hero.bmp", std::string(bytes.begin(), bytes.end()));
    }

    // The converter in `work`, with only PATH, HOME and `variables` ("NAME=value") set.
    ConverterRun Convert(const std::string& arguments, const std::vector<std::string>& variables = {}) {
        // `env -i` drops the caller's environment, so a WINEPREFIX or VARNHOLD_REGISTRY set on the
        // developer's machine cannot reach the converter. "$PATH" is expanded by the shell before
        // env clears anything. The paths stand in single quotes, so none of them may contain one.
        std::string command = "cd '" + work.string() + "' && env -i PATH=\"$PATH\" HOME='" + home.string() + "'";
        // env reads NAME=value words as variables until the first word that is not one, so these
        // must come before the converter's path.
        for (const std::string& variable : variables) command += " '" + variable + "'";
        // `arguments` goes in unquoted for the shell to split, so callers quote the paths inside
        // it themselves. The two output files lie in the base folder, outside `home` and `work`,
        // where they cannot show up in a snapshot of a prefix or among the pictures.
        command += " '" VARNHOLD_CONVERTER "' " + arguments + " > '" + (base.path() / "out").string() + "' 2> '" +
                   (base.path() / "err").string() + "'";
        // std::system returns a wait status, not the exit code: on Linux an exit with 1 arrives as
        // 256 and has to be unpacked.
        const int raw = std::system(command.c_str());
        ConverterRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(base.path() / "out"), ReadText(base.path() / "err")};
        fs::remove(base.path() / "out");
        fs::remove(base.path() / "err");
        return run;
    }

    // Reads bytes and converts nothing, so comparing two such texts compares the files exactly,
    // line ends included.
    static std::string ReadText(const fs::path& path) {
        const std::vector<BYTE> bytes = test::ReadAll(path.string());
        return std::string(bytes.begin(), bytes.end());
    }

    // A Steam library at ~/.local/share/Steam listing itself, with Proton's prefix of app `app`.
    fs::path MakeSteamPrefix(const std::string& app, const std::string& userReg) {
        const fs::path steam = home / ".local/share/Steam";
        // The library list names the Steam folder itself as library "0", so the prefix made below
        // lies in a library that the list mentions.
        varnhold::wine::test::WriteFile(steam / "steamapps/libraryfolders.vdf",
                                        "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.string() +
                                            "\"\n\t}\n}\n");
        // The app number is the name of the folder above pfx; --where repeats it, as in "app
        // 4242".
        const fs::path prefix = steam / "steamapps/compatdata" / app / "pfx";
        MakePrefix(prefix, userReg);
        return prefix;
    }

    // Builds the text of a user.reg that names the game's root. Backslashes are doubled in such a
    // file and once more in a C++ literal, so callers write four for each one in the path:
    // "C:\\\\Varnhold" stands for C:\Varnhold.
    static std::string GameRoot(const std::string& root) {
        return std::string(kHeader) + std::string(kGameKey) + "\"root\"=\"" + root + "\"\n";
    }

    // Sets a file's time back from now. The tests use it on user.reg to decide which prefix counts
    // as the newest, with gaps of many minutes so that the order does not hang on how fast the
    // files were written.
    static void Age(const fs::path& file, int minutes) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutes));
    }

    // Must stay the first member: members are initialised in the order of their declaration, and
    // the paths below are built from it.
    varnhold::wine::test::TemporaryFolder base;
    const fs::path home = base.path() / "home";
    const fs::path work = base.path() / "work";
    // Where the converter looks for its settings when VARNHOLD_REGISTRY is not set. A test that
    // wants settings writes this file itself; the others check that no run has made it.
    const fs::path settingsFile = home / ".config/varnhold-bmp-utility/registry.reg";
};

// A Steam prefix naming the game at C:\Games\Varnhold\, on a disk where the folders differ in case,
// beside a plain Wine prefix without it; the program has no settings yet.
TEST_F(ConverterWhere, TheSteamPrefixOfTheGameIsFoundAndOnlyRead) {
    MakePrefix(home / ".wine", kHeader);
    const fs::path steam = MakeSteamPrefix("4242", GameRoot("C:\\\\Games\\\\Varnhold\\\\"));
    fs::create_directories(steam / "drive_c/games/VARNHOLD/userbmp");
    // canonical throws on a path that does not exist, so the folder is made first. The expected
    // texts use this resolved form, while the prefix is expected as the test spelled it.
    const fs::path folder = fs::canonical(steam / "drive_c/games/VARNHOLD/userbmp");
    const fs::path prefixes[] = {home / ".wine", steam};
    std::vector<std::map<std::string, Entry>> before;
    std::vector<std::string> userRegs;
    for (const fs::path& prefix : prefixes) {
        Age(prefix / "user.reg", 30);  // so that a rewrite within the same tick would show too
        before.push_back(Snapshot(prefix));
        // A snapshot holds sizes and times but no contents, so the text is kept as well to catch a
        // change of equal length.
        userRegs.push_back(ReadText(prefix / "user.reg"));
    }

    ConverterRun run = Convert("--where");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Lines({folder.string(), "Wine prefix " + steam.string() + " (Steam (Proton), app 4242)"}));
    EXPECT_EQ(run.err, "");

    // With neither -o nor -d the picture goes to the folder that --where has just named. One
    // prefix holds the game, so there is no choice to report and standard error stays empty.
    run = Convert("in/hero.bmp");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "in/hero.bmp -> " + (folder / "hero.bmp").string() + " (124 x 125)\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(test::ReadAll((folder / "hero.bmp").string()).size(), kPortraitFileBytes);

    for (std::size_t i = 0; i < std::size(prefixes); ++i) {
        EXPECT_EQ(ReadText(prefixes[i] / "user.reg"), userRegs[i]) << prefixes[i];
        std::map<std::string, Entry> after = Snapshot(prefixes[i]);
        // Erased by the path the snapshot used, not by `folder`, whose resolved spelling may
        // differ. For the plain prefix these erasures find nothing, so it has to be wholly
        // unchanged.
        after.erase((steam / "drive_c/games/VARNHOLD/userbmp/hero.bmp").string());
        // The picture's folder changes its time; nothing else may change.
        after.erase((steam / "drive_c/games/VARNHOLD/userbmp").string());
        before[i].erase((steam / "drive_c/games/VARNHOLD/userbmp").string());
        EXPECT_EQ(after, before[i]) << prefixes[i] << ": only the picture is new";
    }
    EXPECT_FALSE(fs::exists(settingsFile)) << "a folder found in a prefix is found again, not stored";
    EXPECT_FALSE(fs::exists(work / "hero.bmp"));
}

TEST_F(ConverterWhere, OfTwoPrefixesTheNewestIsTakenAndPrefixChoosesTheOther) {
    const fs::path wine = home / ".wine";
    MakePrefix(wine, std::string(kHeader) + std::string(kGameKey) + "\"UserBMP\"=\"C:\\\\Pics\\\\\"\n");
    fs::create_directories(wine / "drive_c/Pics");
    Age(wine / "user.reg", 60);
    const fs::path steam = MakeSteamPrefix("7", GameRoot("C:\\\\Varnhold"));
    fs::create_directories(steam / "drive_c/Varnhold/UserBMP");
    Age(steam / "user.reg", 1);
    const fs::path wineFolder = fs::canonical(wine / "drive_c/Pics");
    const fs::path steamFolder = fs::canonical(steam / "drive_c/Varnhold/UserBMP");

    ConverterRun run = Convert("--where");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Lines({steamFolder.string(), "Wine prefix " + steam.string() +
                                                        " (Steam (Proton), app 7), the newest of 2 prefixes that hold "
                                                        "the game"}));

    run = Convert("in/hero.bmp");
    EXPECT_EQ(run.status, 0) << run.err;
    // A conversion that had to choose still succeeds, but says on standard error where it writes,
    // that it chose, and which option chooses otherwise. Fragments are searched for, so the rest
    // of the wording may change.
    EXPECT_NE(run.err.find("writing into " + steamFolder.string()), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("the newest of 2"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--prefix"), std::string::npos) << run.err;
    EXPECT_EQ(test::ReadAll((steamFolder / "hero.bmp").string()).size(), kPortraitFileBytes);

    // The other one, named: alone, so nothing is said of a choice. A relative name is read from the
    // current folder.
    fs::create_directory_symlink(wine, work / "mine");
    // Both names lead to the same prefix, and the folder is reported resolved, so one expected
    // path serves for both. Just the first line is compared, since the second describes the prefix
    // and may differ with the name given.
    for (const std::string& named : {wine.string(), std::string("mine")}) {
        run = Convert("--where --prefix '" + named + "'");
        EXPECT_EQ(run.status, 0) << named << ": " << run.err;
        ASSERT_FALSE(run.out.empty()) << named;
        EXPECT_EQ(run.out.substr(0, run.out.find('\n')), wineFolder.string()) << named;
        EXPECT_EQ(run.err, "") << named;
    }
    run = Convert("--prefix '" + wine.string() + "' in/hero.bmp");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(test::ReadAll((wineFolder / "hero.bmp").string()).size(), kPortraitFileBytes);
    EXPECT_FALSE(fs::exists(settingsFile));

    // A folder that does not hold the game: the reason, and nothing written anywhere.
    const fs::path withoutGame = home / ".local/share/wineprefixes/plain";
    MakePrefix(withoutGame, kHeader);
    fs::remove(wineFolder / "hero.bmp");
    fs::remove(steamFolder / "hero.bmp");
    // One folder is a prefix without the game, the other does not exist. Two prefixes with the
    // game are still there, so status 1 shows that a named prefix is not quietly replaced by one
    // the search would find. The earlier pictures were removed above, so that the checks after the
    // loop would notice a new one.
    for (const fs::path& named : {withoutGame, base.path() / "nothing"}) {
        run = Convert("--prefix '" + named.string() + "' in/hero.bmp");
        EXPECT_EQ(run.status, 1) << named;
        EXPECT_EQ(run.out, "") << named;
        EXPECT_TRUE(run.err.starts_with("varnhold-bmp-convert: --prefix " + named.string() + ": ")) << run.err;
        EXPECT_NE(run.err.find(named.string() + (named == withoutGame ? " holds no settings of the game" : "")),
                  std::string::npos)
            << run.err;
        // The same failure under --where begins with the general message and gives the reason
        // after it, where a conversion begins with the option.
        run = Convert("--where --prefix '" + named.string() + "'");
        EXPECT_EQ(run.status, 1) << named;
        EXPECT_EQ(run.out, "") << named;
        EXPECT_TRUE(run.err.starts_with("varnhold-bmp-convert: no user-bitmap folder is known: ")) << run.err;
        EXPECT_NE(run.err.find(named.string()), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(wineFolder / "hero.bmp"));
    EXPECT_FALSE(fs::exists(steamFolder / "hero.bmp"));
    EXPECT_FALSE(fs::exists(work / "hero.bmp"));
    EXPECT_TRUE(fs::is_empty(withoutGame / "drive_c"));
}

// Not knowing a folder is an error for --where, whose answer it would be, but just a warning for a
// conversion, which falls back to the current folder and exits with 0.
TEST_F(ConverterWhere, NoFolderKnownSaysSoAndWritesIntoTheCurrentFolder) {
    MakePrefix(home / ".wine", kHeader);
    ConverterRun run = Convert("--where");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "varnhold-bmp-convert: no user-bitmap folder is known: no settings name the game's folder and no Wine "
              "prefix holds the game\n");

    run = Convert("in/hero.bmp");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("no user-bitmap folder is known"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("writing into the current folder"), std::string::npos) << run.err;
    EXPECT_EQ(test::ReadAll((work / "hero.bmp").string()).size(), kPortraitFileBytes);
    EXPECT_FALSE(fs::exists(settingsFile));
}

// Both sources are usable here: the settings name a root outside any prefix, and a Steam prefix
// holds the game. The settings win, although their file is 30 minutes old and the prefix was made
// just now.
TEST_F(ConverterWhere, TheSettingsRootComesBeforeAnyPrefixAndWhereWritesNothing) {
    const fs::path steam = MakeSteamPrefix("7", GameRoot("C:\\\\Varnhold\\\\"));
    fs::create_directories(steam / "drive_c/Varnhold/UserBMP");
    const fs::path root = base.path() / "game";
    fs::create_directories(root / "userbmp");
    const std::string settings =
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3\\Directories]\n\"root\"=\"" + root.string() + "\"\n";
    varnhold::wine::test::WriteFile(settingsFile, settings);
    // Set back before the time is read, so that even a rewrite with the same text would show as a
    // newer time.
    Age(settingsFile, 30);
    const fs::file_time_type written = fs::last_write_time(settingsFile);

    ConverterRun run = Convert("--where");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Lines({(root / "userbmp").string(), "the settings file " + settingsFile.string()}));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(ReadText(settingsFile), settings);
    EXPECT_EQ(fs::last_write_time(settingsFile), written);

    // A settings file named by VARNHOLD_REGISTRY that is not there yet is not made by --where.
    const fs::path named = base.path() / "elsewhere/registry.reg";
    // The variable replaces the usual settings file, so the root stored there no longer counts and
    // the search reaches the Steam prefix.
    run = Convert("--where", {"VARNHOLD_REGISTRY=" + named.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')), fs::canonical(steam / "drive_c/Varnhold/UserBMP").string());
    EXPECT_FALSE(fs::exists(named));
    EXPECT_FALSE(fs::exists(named.parent_path()));
}

// A prefix the settings remember is taken before a newer one; once it is gone that is said, and its
// UserBMP (which was the prefix's) is not used.
TEST_F(ConverterWhere, ARememberedPrefixComesFirstAndIsPassedOverOnceGone) {
    const fs::path wine = home / ".wine";
    MakePrefix(wine, GameRoot("C:\\\\Varnhold\\\\"));
    fs::create_directories(wine / "drive_c/Varnhold/UserBMP");
    Age(wine / "user.reg", 1);
    const fs::path remembered = home / ".local/share/wineprefixes/old";
    MakePrefix(remembered, GameRoot("C:\\\\Old\\\\"));
    fs::create_directories(remembered / "drive_c/Old/UserBMP");
    Age(remembered / "user.reg", 60);
    const std::string rememberedFolder = fs::canonical(remembered / "drive_c/Old/UserBMP").string();
    // The stored UserBMP ends in a slash, yet --where is expected to print the folder without it.
    // The remembered prefix is 60 minutes old and ~/.wine 1 minute, so going by age alone would
    // give the wrong folder.
    const std::string settings = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3\\Directories]\n\"WinePrefix\"=\"" +
                                 remembered.string() + "\"\n\"UserBMP\"=\"" + rememberedFolder + "/\"\n";
    varnhold::wine::test::WriteFile(settingsFile, settings);

    ConverterRun run = Convert("--where");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, Lines({rememberedFolder, "Wine prefix " + remembered.string() + " (Wine: old), as the settings "
                                                                                       "remember it"}));
    EXPECT_EQ(run.err, "");

    fs::remove_all(remembered);
    run = Convert("in/hero.bmp");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.err.starts_with("varnhold-bmp-convert: the remembered Wine prefix is not used (" + remembered.string())) << run.err;
    const fs::path found = fs::canonical(wine / "drive_c/Varnhold/UserBMP");
    EXPECT_EQ(test::ReadAll((found / "hero.bmp").string()).size(), kPortraitFileBytes);
    // The stored UserBMP still names this path; had it been used, the folder would have been made
    // again for the picture.
    EXPECT_FALSE(fs::exists(rememberedFolder));
    EXPECT_EQ(ReadText(settingsFile), settings) << "a folder found in a prefix is not stored";
}

TEST_F(ConverterWhere, AWinePrefixVariableOfAnyKindDoesNotStopTheSearch) {
    const fs::path wine = home / ".wine";
    MakePrefix(wine, GameRoot("C:\\\\Varnhold\\\\"));
    fs::create_directories(wine / "drive_c/Varnhold/UserBMP");
    const std::string folder = fs::canonical(wine / "drive_c/Varnhold/UserBMP").string();
    // A prefix with the game in the current folder: Wine refuses a relative WINEPREFIX, and so does
    // the search.
    MakePrefix(work / "pfx", GameRoot("C:\\\\Other\\\\"));
    // Makes the relative prefix fully usable, so that accepting "pfx" would show as another folder
    // in the output.
    fs::create_directories(work / "pfx/drive_c/Other/UserBMP");
    struct Case {
        std::string value;
        std::string origin;   // line 2
        std::string warning;  // on standard error; empty: nothing
    };
    // Relative values bring a warning. An absolute path without a prefix, be it missing or /, is
    // passed over silently. The last value is ~/.wine with extra slashes: it is recognised as that
    // prefix, and the origin then mentions the variable.
    const Case cases[] = {
        {"pfx", "Wine prefix " + wine.string() + " (Wine)",
         "varnhold-bmp-convert: WINEPREFIX \"pfx\" is not an absolute path\n"},
        {"./pfx/", "Wine prefix " + wine.string() + " (Wine)",
         "varnhold-bmp-convert: WINEPREFIX \"./pfx/\" is not an absolute path\n"},
        {(base.path() / "missing").string(), "Wine prefix " + wine.string() + " (Wine)", ""},
        {"/", "Wine prefix " + wine.string() + " (Wine)", ""},
        {wine.string() + "///", "Wine prefix " + wine.string() + " (Wine (WINEPREFIX))", ""},
    };
    for (const Case& c : cases) {
        const ConverterRun run = Convert("--where", {"WINEPREFIX=" + c.value});
        EXPECT_EQ(run.status, 0) << c.value << ": " << run.err;
        EXPECT_EQ(run.out, Lines({folder, c.origin})) << c.value;
        EXPECT_EQ(run.err, c.warning) << c.value;
    }
    // With nothing else to find, a missing prefix leaves no folder known, and says so.
    fs::remove(wine / "user.reg");
    // Without its user.reg ~/.wine no longer names the game. work/pfx still does, but the search
    // does not look into the current folder, so nothing is found.
    const ConverterRun run = Convert("--where", {"WINEPREFIX=" + (base.path() / "missing").string()});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("no user-bitmap folder is known"), std::string::npos) << run.err;
}

}  // namespace
