#pragma once
// The prefixes that hold the game's settings, with the Linux folder pictures are saved into in each:
// what a player chooses among.
#include <string>
#include <vector>

#include "wine/game_settings.h"
#include "wine/prefix_finder.h"
#include "wine/windows_path.h"

namespace varnhold::wine {

struct GamePrefix {
  FoundPrefix prefix;
  GameSettings settings;
  // UserBMP when the prefix names it, else root with UserBMP\ appended; !ok with the reason when
  // neither resolves (or neither is named).
  ResolvedPath userBmpFolder;
};

struct GamePrefixSearch {
  std::vector<GamePrefix> prefixes;   // newest user.reg first
  std::vector<std::string> warnings;  // prefixes skipped (a damaged user.reg) and the search's own
};

GamePrefixSearch FindGamePrefixes(const PrefixSearchEnvironment& environment);

// The same for one prefix the user named; its error says why it does not hold the game.
struct GamePrefixOfFolder {
  std::optional<GamePrefix> prefix;
  std::string error;
  bool userRegRefused = false;  // damaged, rather than a prefix without the game
};
GamePrefixOfFolder ReadGamePrefix(const FoundPrefix& prefix);

}  // namespace varnhold::wine
