// varnhold-asset-generator <output folder> [--preview <folder>]
//
// Writes the program's bitmaps, hand cursor and icon into the output folder (res/ is where the
// committed copies live). The output depends on nothing but this source: the same bytes on every run.
// With --preview, BMP files with a file header (which image viewers need) go to a second folder.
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
    std::fprintf(stderr, "usage: varnhold-asset-generator <output folder> [--preview <folder>]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string outputDir;
    std::string previewDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--preview" && i + 1 < argc) {
            previewDir = argv[++i];
        } else if (outputDir.empty() && !arg.empty() && arg[0] != '-') {
            outputDir = arg;
        } else {
            return Usage();
        }
    }
    if (outputDir.empty()) return Usage();

    try {
        const assets::Palette palette = assets::BuildProgramPalette();
        for (const BitmapAsset& asset : BitmapAssets()) {
            const assets::Bytes resource = assets::EncodeBitmapResource(asset.draw(), palette);
            assets::WriteFile(outputDir + "/" + asset.fileName, resource);
            if (!previewDir.empty())
                assets::WriteFile(previewDir + "/" + asset.fileName, assets::EncodeBitmapFile(resource));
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
