/*
 * Joins the prefix search with the game's registry settings and works out the picture folder of
 * each prefix that has them. FindGamePrefixes runs ReadGamePrefix on every prefix found and keeps
 * the search's order.
 */
#include "wine/game_prefixes.h"

namespace varnhold::wine {

GamePrefixOfFolder ReadGamePrefix(const FoundPrefix& prefix) {
  GamePrefixOfFolder result;
  PrefixGameSettings read = ReadGameSettingsOfPrefix(prefix.path);
  if (!read.settings) {
    result.userRegRefused = !read.error.empty();
    result.error = read.error.empty() ? prefix.path.string() + " holds no settings of the game"
                                      : prefix.path.string() + ": " + read.error;
    return result;
  }
  // A named UserBMP that does not resolve is not replaced by root: the prefix is still returned,
  // with the reason in userBmpFolder.
  GamePrefix game{prefix, std::move(*read.settings), {}};
  if (game.settings.userBmp && !game.settings.userBmp->empty())
    game.userBmpFolder = ResolveWindowsPath(prefix.path, *game.settings.userBmp);
  else if (game.settings.root && !game.settings.root->empty())
    game.userBmpFolder = ResolveUserBmpOfRoot(prefix.path, *game.settings.root);
  else
    game.userBmpFolder.error = "the game's settings in " + prefix.path.string() + " name no folder";
  result.prefix = std::move(game);
  return result;
}

GamePrefixSearch FindGamePrefixes(const PrefixSearchEnvironment& environment) {
  PrefixSearch found = FindPrefixes(environment);
  GamePrefixSearch search;
  search.warnings = std::move(found.warnings);
  for (const FoundPrefix& prefix : found.prefixes) {
    GamePrefixOfFolder game = ReadGamePrefix(prefix);
    // A prefix without the game is ordinary and dropped silently; only a refused user.reg is worth
    // a warning.
    if (game.prefix) search.prefixes.push_back(std::move(*game.prefix));
    else if (game.userRegRefused) search.warnings.push_back(game.error);
  }
  return search;
}

}  // namespace varnhold::wine
