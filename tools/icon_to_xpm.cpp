// icon_to_xpm OUTPUT: writes the program icon (icon resource 128) as an XPM picture, the form the
// desktop's icon themes take for the installed program.
#include <cstdio>
#include <map>
#include <string>

#include "platform/gdi/icon.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.xpm\n", argv[0]);
        return 2;
    }
    const IconObject* icon = LoadIconResource(128);
    if (icon == nullptr) {
        std::fprintf(stderr, "%s: the program icon does not decode\n", argv[0]);
        return 1;
    }
    // One letter for each colour; a space where the desktop shows through.
    std::map<DWORD, char> letters;
    for (DWORD colour : icon->colours)
        if (!letters.count(colour)) letters.emplace(colour, static_cast<char>('a' + letters.size()));
    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fprintf(out, "/* XPM */\nstatic char *varnhold_bmp_utility[] = {\n\"%d %d %zu 1\",\n\"  c None\",\n", icon->width,
                 icon->height, letters.size() + 1);
    for (const auto& [colour, letter] : letters) std::fprintf(out, "\"%c c #%06X\",\n", letter, colour);
    for (int y = 0; y < icon->height; ++y) {
        std::string row;
        for (int x = 0; x < icon->width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * icon->width + x;
            row += icon->mask[i] ? ' ' : letters[icon->colours[i]];
        }
        std::fprintf(out, "\"%s\"%s\n", row.c_str(), y + 1 < icon->height ? "," : "};");
    }
    return std::fclose(out) == 0 ? 0 : 1;
}
