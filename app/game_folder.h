#pragma once
// Where pictures for the game are saved: the game's user-bitmap folder as the program's own settings
// name it or, for a game run under Wine, Proton, Lutris, Bottles, PlayOnLinux or Heroic, as the game's
// own settings in that prefix name it. Prefixes are only ever read; what the program remembers goes
// into its own settings file.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "wine/game_prefixes.h"

class SettingsProfile;

// The prefix the stored folder comes from, beside UserBMP in the profile's Directories section.
constexpr const char* kWinePrefixValue = "WinePrefix";

enum class GameFolderSource { None, SettingsFile, WinePrefix };

struct GameFolder {
    GameFolderSource source = GameFolderSource::None;
    // The folder as the program opens it: the settings' text (a Windows-style one too), or the Linux
    // folder the prefix's settings lead to. Empty when none is known.
    std::string folder;
    // From the settings' root: UserBMP is to be stored once the folder is used.
    bool derivedFromRoot = false;
    // With a prefix: the prefix and its game settings, and whether the settings name it (the player's
    // choice) or it was found.
    std::optional<varnhold::wine::GamePrefix> prefix;
    bool prefixRemembered = false;
    // Every prefix found that holds the game with a folder that resolves, newest first; filled when the
    // settings named neither a folder nor a prefix.
    std::vector<varnhold::wine::GamePrefix> candidates;
    // What was skipped on the way (a damaged user.reg, a remembered prefix that no longer holds the game).
    std::vector<std::string> warnings;

    bool Known() const { return source != GameFolderSource::None; }
    // The folder as a path of this system ('\' read as '/').
    std::string NativeFolder() const;
    // Where it came from, for the user: "the settings file PATH", "Wine prefix PATH (Steam (Proton),
    // app 123)", with ", the newest of 2 prefixes that hold the game" when there was a choice.
    std::string Origin() const;
};

// $HOME, $WINEPREFIX and $XDG_DATA_HOME of this process.
varnhold::wine::PrefixSearchEnvironment PrefixSearchEnvironmentOfProcess();

// Looks the folder up, writing nothing: a prefix the settings remember, else the settings' UserBMP,
// else their root followed by UserBMP\, else the newest prefix that holds the game.
GameFolder LookUpGameFolder(const SettingsProfile& settings, const varnhold::wine::PrefixSearchEnvironment& environment);

// The folder of one prefix the user named (the converter's --prefix); not Known, with the reason in
// warnings, when it does not hold the game or its folder does not resolve.
GameFolder GameFolderOfPrefix(const std::filesystem::path& prefix, const varnhold::wine::PrefixSearchEnvironment& environment);

// Every prefix that holds the game, newest first, split into those whose folder resolves and the
// reasons of the others (with the search's warnings).
struct GamePrefixChoices {
    std::vector<varnhold::wine::GamePrefix> usable;
    std::vector<std::string> problems;
};
GamePrefixChoices FindGamePrefixChoices(const varnhold::wine::PrefixSearchEnvironment& environment);

// The Linux folder a prefix's settings lead to, through the drive links, as the program shows it.
std::string FolderOfGamePrefix(const varnhold::wine::GamePrefix& prefix);

// What the program stores once a folder is used: UserBMP derived from root, or the prefix with its
// folder. Nothing for a folder the settings name already.
void RememberGameFolder(const SettingsProfile& settings, const GameFolder& game);
// The player chose this prefix: it and its folder are stored, so the choice holds.
void RememberChosenPrefix(const SettingsProfile& settings, const varnhold::wine::GamePrefix& prefix);
// The player chose the game's folder itself: stored as root (ending in the separator the join needs);
// UserBMP and any remembered prefix are let go, so the folder is derived from it.
void RememberChosenRoot(const SettingsProfile& settings, const std::string& folder);

// root followed by UserBMP\ as the settings join them. For a root that is a Linux path, an existing
// folder whose name differs only in case is taken, as Wine (and so the game) would take it.
std::string UserBitmapDirectoryOfRoot(const std::string& root);
