// icon_to_png OUTPUT_FOLDER: writes the program icon (icon resource 128) as PNG pictures for the
// desktop's icon theme, OUTPUT_FOLDER/<N>x<N>/apps/varnhold-bmp-utility.png for N = 32, 48, 64 and 128:
// the icon's own 32 x 32 pixels, pixel-doubled at 64 and 128 so they stay as crisp as the original, and
// at 48 each pixel spread over one and a half (see ScaleByThreeHalves).
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/icon.h"

namespace {

// A picture as straight (not premultiplied) RGBA bytes, top row first.
struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> bytes;

    unsigned char* At(int x, int y) { return &bytes[(static_cast<std::size_t>(y) * width + x) * 4]; }
    const unsigned char* At(int x, int y) const { return &bytes[(static_cast<std::size_t>(y) * width + x) * 4]; }
};

RgbaPicture IconPicture(const IconObject& icon) {
    RgbaPicture picture{icon.width, icon.height, std::vector<unsigned char>(std::size_t(icon.width) * icon.height * 4)};
    for (int y = 0; y < icon.height; ++y)
        for (int x = 0; x < icon.width; ++x) {
            const DWORD argb = icon.Argb(x, y);
            unsigned char* pixel = picture.At(x, y);
            pixel[0] = static_cast<unsigned char>(argb >> 16);
            pixel[1] = static_cast<unsigned char>(argb >> 8);
            pixel[2] = static_cast<unsigned char>(argb);
            pixel[3] = static_cast<unsigned char>(argb >> 24);
        }
    return picture;
}

// Every pixel repeated `factor` times across and down.
RgbaPicture ScaleByWholeFactor(const RgbaPicture& source, int factor) {
    RgbaPicture scaled{source.width * factor, source.height * factor,
                       std::vector<unsigned char>(source.bytes.size() * factor * factor)};
    for (int y = 0; y < scaled.height; ++y)
        for (int x = 0; x < scaled.width; ++x) {
            const unsigned char* from = source.At(x / factor, y / factor);
            std::copy(from, from + 4, scaled.At(x, y));
        }
    return scaled;
}

// One and a half times the size: the picture tripled, then each 2 x 2 block averaged (by area, the colours
// weighted by their opacity so that a transparent neighbour adds no black fringe). Two of every three
// output rows and columns are exactly one source pixel; only the third is a half-and-half blend of two, so
// a small pixel-art icon keeps its hard edges and its one-pixel lines stay even, where plain nearest-pixel
// scaling would make every other line one pixel wider than the rest.
RgbaPicture ScaleByThreeHalves(const RgbaPicture& source) {
    const RgbaPicture tripled = ScaleByWholeFactor(source, 3);
    RgbaPicture scaled{tripled.width / 2, tripled.height / 2,
                       std::vector<unsigned char>(std::size_t(tripled.width / 2) * (tripled.height / 2) * 4)};
    for (int y = 0; y < scaled.height; ++y)
        for (int x = 0; x < scaled.width; ++x) {
            unsigned weightedColour[3] = {0, 0, 0};
            unsigned alphaSum = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    const unsigned char* from = tripled.At(2 * x + dx, 2 * y + dy);
                    for (int c = 0; c < 3; ++c) weightedColour[c] += unsigned{from[c]} * from[3];
                    alphaSum += from[3];
                }
            unsigned char* pixel = scaled.At(x, y);
            for (int c = 0; c < 3; ++c)
                pixel[c] = alphaSum == 0 ? 0 : static_cast<unsigned char>((weightedColour[c] + alphaSum / 2) / alphaSum);
            pixel[3] = static_cast<unsigned char>((alphaSum + 2) / 4);
        }
    return scaled;
}

// Writes the picture as an 8-bit RGBA PNG; the file appears only once it is complete.
bool WritePng(const RgbaPicture& picture, const std::filesystem::path& path, std::string& error) {
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    if (context == nullptr) {
        error = "out of memory";
        return false;
    }
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = static_cast<std::uint32_t>(picture.width);
    header.height = static_cast<std::uint32_t>(picture.height);
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    int result = spng_set_ihdr(context, &header);
    if (result == 0)
        result = spng_encode_image(context, picture.bytes.data(), picture.bytes.size(), SPNG_FMT_PNG,
                                   SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    void* png = result == 0 ? spng_get_png_buffer(context, &size, &result) : nullptr;
    spng_ctx_free(context);
    if (png == nullptr) {
        error = spng_strerror(result);
        return false;
    }
    const std::filesystem::path partial = path.string() + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(png), static_cast<std::streamsize>(size));
        std::free(png);
        if (!out.flush()) {
            error = "cannot write " + partial.string();
            return false;
        }
    }
    std::error_code renameError;
    std::filesystem::rename(partial, path, renameError);
    if (renameError) {
        error = renameError.message();
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const IconObject* icon = LoadIconResource(128);
    if (icon == nullptr || icon->width != 32 || icon->height != 32) {
        std::fprintf(stderr, "%s: the program icon does not decode as a 32 x 32 picture\n", argv[0]);
        return 1;
    }
    const RgbaPicture original = IconPicture(*icon);
    const struct {
        int side;
        RgbaPicture picture;
    } sizes[] = {{32, original},
                 {48, ScaleByThreeHalves(original)},
                 {64, ScaleByWholeFactor(original, 2)},
                 {128, ScaleByWholeFactor(original, 4)}};
    for (const auto& [side, picture] : sizes) {
        const std::string name = std::to_string(side) + "x" + std::to_string(side);
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / name / "apps";
        std::error_code folderError;
        std::filesystem::create_directories(folder, folderError);
        std::string error;
        if (folderError || !WritePng(picture, folder / "varnhold-bmp-utility.png", error)) {
            std::fprintf(stderr, "%s: %s: %s\n", argv[0], folder.c_str(),
                         folderError ? folderError.message().c_str() : error.c_str());
            return 1;
        }
    }
    return 0;
}
