// varnhold-asset-generator <output folder>
//
// Writes the program's bitmaps, hand cursor and icon into the output folder (res/ is where the
// committed copies live). The output depends on nothing but this source: the same bytes on every run.
// The bitmaps are whole BMP files, so that any picture viewer opens them; the build embeds them without
// their file header.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "tools/asset_files.h"
#include "tools/asset_palette.h"
#include "tools/asset_pictures.h"

namespace {

struct BitmapAsset {
    const char* fileName;
    assets::Canvas (*draw)();
};

const std::vector<BitmapAsset>& BitmapAssets() {
    static const std::vector<BitmapAsset> list = {
        {"bitmap_129_logo.bmp", assets::DrawLogo},
        {"bitmap_130_equipment.bmp", assets::DrawEquipment},
        {"bitmap_131_portrait.bmp", assets::DrawPortrait},
        {"bitmap_132_monster.bmp", assets::DrawMonster},
    };
    return list;
}

int Usage() {
    std::fprintf(stderr, "usage: varnhold-asset-generator <output folder>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || argv[1][0] == '\0' || argv[1][0] == '-') return Usage();
    const std::string outputDir = argv[1];

    try {
        const assets::Palette palette = assets::BuildProgramPalette();
        for (const BitmapAsset& asset : BitmapAssets()) {
            assets::WriteFile(outputDir + "/" + asset.fileName,
                              assets::EncodeBitmapFile(assets::EncodeBitmapResource(asset.draw(), palette)));
        }
        assets::WriteFile(outputDir + "/cursor_104_hand.cur",
                          assets::EncodeCursor(assets::HandPointerArt(), assets::kHandHotspotX, assets::kHandHotspotY));
        assets::WriteFile(outputDir + "/icon_128_program.ico", assets::EncodeIcon(assets::ProgramIconPixels()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "varnhold-asset-generator: %s\n", error.what());
        return 1;
    }
    return 0;
}
