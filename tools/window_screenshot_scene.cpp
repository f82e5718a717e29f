/*
 * Paints a small landscape by formula, stores it as an uncompressed 24-bit BMP and opens it in the
 * program's main window for a screenshot. LandscapeAt gives the colour of one pixel in fractions
 * of the picture's size, and WriteScreenshotPicture turns those colours into bytes behind a
 * hand-built header. The path it returns is what ShowScreenshotScene expects, so the picture has
 * to be written first. No randomness or clock enters the painting, so repeated runs give the same
 * pixels.
 */
#include "tools/window_screenshot_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

#include "app/resource_ids.h"

namespace {

constexpr int kPictureWidth = 360;
constexpr int kPictureHeight = 270;

struct Rgb {
    double r, g, b;
};

// Linear blend: t = 0 gives a, t = 1 gives b. t is not clamped, so the near hill runs somewhat
// past its second colour at the bottom edge; the writer clamps the channels afterwards.
Rgb Mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// An evening sky over hills, a lake and a tower: soft gradients and hard edges, the two things the
// program's colour choices treat differently.
Rgb LandscapeAt(int x, int y) {
    // Shapes are painted back to front, a later one replacing the colour so far, so reordering
    // these steps changes what hides what.
    const double fx = x / double(kPictureWidth), fy = y / double(kPictureHeight);
    const double horizon = 0.62;
    Rgb colour = Mix({0.16, 0.20, 0.48}, {0.98, 0.62, 0.30}, std::clamp(fy / horizon, 0.0, 1.0));
    // 0.75 is 270/360: it brings the vertical distance to the horizontal scale, so the sun comes
    // out round, with a radius of 0.08 * 360 = 28.8 pixels.
    const double sunDistance = std::hypot(fx - 0.70, (fy - 0.42) * 0.75);
    if (sunDistance < 0.08) colour = Mix({1.0, 0.95, 0.70}, {1.0, 0.80, 0.35}, sunDistance / 0.08);
    const double farHill = horizon - 0.10 - 0.07 * std::sin(fx * 7.0 + 1.0);
    if (fy > farHill) colour = Mix({0.36, 0.30, 0.46}, {0.28, 0.24, 0.38}, (fy - farHill) * 4.0);
    const bool inTower = fx > 0.22 && fx < 0.28 && fy > 0.30 && fy < horizon;
    const bool inRoof = fy > 0.22 && fy <= 0.30 && std::abs(fx - 0.25) < (fy - 0.22) * 0.55;
    if (inTower || inRoof) colour = {0.20, 0.14, 0.16};
    // Between 0.30 and 0.62 the remainder falls below 0.03 from 0.32, 0.40, 0.48 and 0.56 on,
    // which lights four windows.
    if (inTower && std::fmod(fy, 0.08) < 0.03 && std::abs(fx - 0.25) < 0.01) colour = {1.0, 0.85, 0.40};
    if (fy > horizon) {
        const double depth = (fy - horizon) / (1.0 - horizon);
        colour = Mix({0.70, 0.45, 0.40}, {0.10, 0.18, 0.34}, depth);
        // fy * 60 is y / 4.5, so the reflection repeats every 9 rows, lit for about half of them,
        // and narrows to nothing towards the bottom.
        if (std::abs(fx - 0.70) < 0.05 * (1.0 - depth) && std::fmod(fy * 60.0, 2.0) < 1.0)
            colour = Mix(colour, {1.0, 0.85, 0.55}, 0.7);
    }
    const double nearHill = 0.80 + 0.08 * std::sin(fx * 4.0 + 2.5);
    if (fy > nearHill && fx < 0.45) colour = Mix({0.16, 0.30, 0.18}, {0.08, 0.16, 0.10}, (fy - nearHill) * 5.0);
    return colour;
}

// Low byte first, the order BMP headers use whatever the machine's own order is.
void Put16(std::vector<unsigned char>& out, std::uint32_t value) {
    out.push_back(static_cast<unsigned char>(value));
    out.push_back(static_cast<unsigned char>(value >> 8));
}
void Put32(std::vector<unsigned char>& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

}  // namespace

std::string WriteScreenshotPicture(const std::filesystem::path& folder) {
    // BMP rows are padded to a multiple of four bytes. At 360 pixels, 1080 already is one and no
    // padding is added; a width of 361 would give 1083 and a stride of 1084.
    const std::uint32_t stride = (kPictureWidth * 3 + 3) & ~3u;
    const std::uint32_t bitsSize = stride * kPictureHeight;
    std::vector<unsigned char> file;
    file.reserve(54 + bitsSize);
    file.push_back('B');
    file.push_back('M');
    Put32(file, 54 + bitsSize);
    Put32(file, 0);
    Put32(file, 54);
    Put32(file, 40);
    Put32(file, kPictureWidth);
    // A positive height declares the rows bottom-up, so it has to agree with the loop below.
    Put32(file, kPictureHeight);
    Put16(file, 1);
    Put16(file, 24);
    Put32(file, 0);
    Put32(file, bitsSize);
    Put32(file, 2835);
    Put32(file, 2835);
    Put32(file, 0);
    Put32(file, 0);
    for (int y = kPictureHeight - 1; y >= 0; --y) {  // bottom row first
        for (int x = 0; x < kPictureWidth; ++x) {
            const Rgb colour = LandscapeAt(x, y);
            // BMP stores a pixel as blue, green, red.
            for (double channel : {colour.b, colour.g, colour.r})
                file.push_back(static_cast<unsigned char>(std::lround(std::clamp(channel, 0.0, 1.0) * 255.0)));
        }
        file.resize(file.size() + (stride - kPictureWidth * 3), 0);
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path path = folder / "evening.bmp";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // A failed open, write or flush leaves the stream false, so this one test also covers a folder
    // that could not be created.
    return out.flush() ? path.string() : std::string();
}

// Hands over the path before the window exists. On false nothing has been shown; destroying a
// created window is left to the caller.
bool ShowScreenshotScene(CBitmapUtilityDlg& dialog, const std::string& picturePath) {
    dialog.OpenAtStart(picturePath.c_str());
    if (!dialog.Create(IDD_BITMAPUTILITY_DIALOG)) return false;
    dialog.ShowWindow(SW_SHOW);
    return true;
}
