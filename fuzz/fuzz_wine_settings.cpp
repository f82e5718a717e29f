// The game's settings as a Wine prefix holds them, and the launchers' files that say where prefixes are:
// all text another program wrote, read by the game folder search.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "wine/game_settings.h"
#include "wine/prefix_finder.h"
#include "wine/user_reg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const varnhold::wine::RegistryParseResult parsed = varnhold::wine::ParseUserReg(text);
    if (parsed.file) {
        const varnhold::wine::PrefixVariables variables = varnhold::wine::VariablesOfPrefix(*parsed.file, &*parsed.file);
        (void)varnhold::wine::FindGameSettings(*parsed.file, variables);
        (void)varnhold::wine::ExpandPrefixVariables(text, variables);
    }
    (void)varnhold::wine::SteamLibrariesOfVdf(std::string(text));
    (void)varnhold::wine::LutrisPrefixOfYaml(std::string(text), "/home/player");
    return 0;
}
