/*
 * Turns pictures and small text or number grids into the exact bytes of BMP, cursor and icon
 * files, and writes such bytes to disk. Each encoder only appends to a byte vector, so the order
 * of its calls is the file layout, and the sizes named in the headers are worked out before the
 * data they describe. The bitmap path has two steps: the resource (info header, colour table,
 * rows) is built first, then the file header goes in front. Cursors and icons check their art
 * first, then put a directory before a picture that ends in a transparency mask. Bad art and
 * failed file operations end in std::runtime_error.
 */
#include "tools/asset_files.h"

#include <array>
#include <fstream>
#include <stdexcept>

namespace assets {
namespace {

constexpr int kInfoHeaderSize = 40;
constexpr int kFileHeaderSize = 14;
constexpr int kIconSide = 32;

// Low byte first, as these formats need; bits above the lowest sixteen are dropped.
void Put16(Bytes& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

// The low half goes first, so the whole value is little-endian: 0x12345678 becomes 78 56 34 12.
void Put32(Bytes& out, std::uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// A positive height means bottom-up rows, which is why the encoders write their last row first.
// Cursors and icons pass twice the picture's height, because the colour rows and the AND mask are
// counted together.
void PutInfoHeader(Bytes& out, int width, int height, int bitCount, std::uint32_t imageSize) {
    Put32(out, kInfoHeaderSize);
    Put32(out, static_cast<std::uint32_t>(width));
    Put32(out, static_cast<std::uint32_t>(height));
    Put16(out, 1);  // planes
    Put16(out, static_cast<std::uint32_t>(bitCount));
    Put32(out, 0);  // uncompressed
    Put32(out, imageSize);
    Put32(out, 0);  // resolution, x
    Put32(out, 0);  // resolution, y
    Put32(out, 0);  // colours used: the full table of the depth
    Put32(out, 0);  // important colours: all
}

// Table entries are stored blue first with a zero fourth byte, the reverse of the argument order.
void PutColour(Bytes& out, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    out.push_back(blue);
    out.push_back(green);
    out.push_back(red);
    out.push_back(0);
}

// Bytes per row, rounded up to a multiple of 4. A 322-pixel row at 8 bits has 2576 bits: (2576 +
// 31) / 32 = 81 words, so 324 bytes. A 32-pixel row takes 4 bytes at 1 bit and 16 at 4 bits.
int Stride(int width, int bitCount) { return ((width * bitCount + 31) / 32) * 4; }

// The icon-file directory with its one 32 x 32 entry; the image follows at offset 22.
void PutDirectory(Bytes& out, int type, int colourCount, int fieldA, int fieldB, std::uint32_t imageSize) {
    Put16(out, 0);
    Put16(out, static_cast<std::uint32_t>(type));
    Put16(out, 1);
    out.push_back(kIconSide);
    out.push_back(kIconSide);
    out.push_back(static_cast<std::uint8_t>(colourCount));
    out.push_back(0);
    // Icons keep planes and bit count here, cursors the hotspot.
    Put16(out, static_cast<std::uint32_t>(fieldA));
    Put16(out, static_cast<std::uint32_t>(fieldB));
    Put32(out, imageSize);
    // Offset of the image: 6 bytes of directory head plus one 16-byte entry. A second entry would
    // move it.
    Put32(out, 6 + 16);
}

// Rows of a 1-bit AND mask, bottom-up: 1 where the pixel is transparent.
void PutAndMask(Bytes& out, const std::vector<std::vector<bool>>& transparent) {
    const int stride = Stride(kIconSide, 1);
    for (int y = kIconSide - 1; y >= 0; --y) {
        // The leftmost pixel is the top bit of its byte: x = 0 sets 0x80 in byte 0, x = 9 sets
        // 0x40 in byte 1. The 32 bits fill the 4-byte row exactly, so no padding follows.
        Bytes row(stride, 0);
        for (int x = 0; x < kIconSide; ++x)
            if (transparent[y][x]) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
}

}  // namespace

Bytes EncodeBitmapResource(const Canvas& picture, const Palette& palette) {
    const int stride = Stride(picture.Width(), 8);
    const auto imageSize = static_cast<std::uint32_t>(stride * picture.Height());
    Bytes out;
    PutInfoHeader(out, picture.Width(), picture.Height(), 8, imageSize);
    // The header leaves the colour count at 0, which at 8 bits means 256 entries, and
    // EncodeBitmapFile bases its pixel offset on the same number.
    for (const Rgb& colour : palette) PutColour(out, colour.r, colour.g, colour.b);
    for (int y = picture.Height() - 1; y >= 0; --y) {
        for (int x = 0; x < picture.Width(); ++x) out.push_back(picture.At(x, y));
        // A 322-pixel row gets two zero bytes here to reach its stride of 324.
        for (int pad = picture.Width(); pad < stride; ++pad) out.push_back(0);
    }
    return out;
}

Bytes EncodeBitmapFile(const Bytes& bitmapResource) {
    Bytes out;
    Put16(out, 0x4D42);  // "BM"
    Put32(out, static_cast<std::uint32_t>(kFileHeaderSize + bitmapResource.size()));
    Put16(out, 0);
    Put16(out, 0);
    // Where the pixels start: 14 + 40 + 1024 = 1078. This holds only for an 8-bit resource with a
    // full colour table, the kind EncodeBitmapResource builds.
    Put32(out, kFileHeaderSize + kInfoHeaderSize + 256 * 4);
    out.insert(out.end(), bitmapResource.begin(), bitmapResource.end());
    return out;
}

// All the art is checked before the first byte is written. The hotspot goes into the two directory
// fields that an icon uses for planes and bit count.
Bytes EncodeCursor(const MaskedArt& art, int hotspotX, int hotspotY) {
    if (art.size() != kIconSide) throw std::runtime_error("cursor art must have 32 rows");
    std::vector<std::vector<bool>> transparent(kIconSide, std::vector<bool>(kIconSide));
    std::vector<std::vector<bool>> white(kIconSide, std::vector<bool>(kIconSide));
    for (int y = 0; y < kIconSide; ++y) {
        if (art[y].size() != kIconSide) throw std::runtime_error("cursor art row " + std::to_string(y) + " is not 32 wide");
        for (int x = 0; x < kIconSide; ++x) {
            const char c = art[y][x];
            if (c != '.' && c != '#' && c != 'o') throw std::runtime_error("cursor art has an unknown pixel");
            // Two bits describe a pixel. '.' has mask 1 and colour 0, which leaves the screen as
            // it is; '#' has mask 0 and colour 0, black; 'o' has mask 0 and colour 1, white.
            transparent[y][x] = c == '.';
            white[y][x] = c == 'o';
        }
    }
    const int stride = Stride(kIconSide, 1);
    const auto maskBytes = static_cast<std::uint32_t>(stride * kIconSide);
    // Header, two colour entries and two 1-bit pictures of 128 bytes each: 40 + 8 + 256 = 304.
    const std::uint32_t imageSize = kInfoHeaderSize + 2 * 4 + 2 * maskBytes;
    Bytes out;
    PutDirectory(out, 2, 2, hotspotX, hotspotY, imageSize);
    PutInfoHeader(out, kIconSide, 2 * kIconSide, 1, 2 * maskBytes);
    // Black must be entry 0 and white entry 1, since the rows below set a bit for white.
    PutColour(out, 0, 0, 0);
    PutColour(out, 255, 255, 255);
    for (int y = kIconSide - 1; y >= 0; --y) {
        Bytes row(stride, 0);
        for (int x = 0; x < kIconSide; ++x)
            if (white[y][x]) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        out.insert(out.end(), row.begin(), row.end());
    }
    PutAndMask(out, transparent);
    return out;
}

Bytes EncodeIcon(const IconPixels& pixels) {
    // The sixteen colours of the classic VGA set, in the order 4-bit pictures use.
    static constexpr std::array<std::array<std::uint8_t, 3>, 16> kClassic{{
        {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128}, {0, 128, 128},
        {192, 192, 192}, {128, 128, 128}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255},
        {255, 0, 255}, {0, 255, 255}, {255, 255, 255}}};
    // The row count is checked before any row is indexed, and each row's width before its pixels.
    if (pixels.size() != kIconSide) throw std::runtime_error("icon must have 32 rows");
    std::vector<std::vector<bool>> transparent(kIconSide, std::vector<bool>(kIconSide));
    for (int y = 0; y < kIconSide; ++y) {
        if (pixels[y].size() != kIconSide) throw std::runtime_error("icon row is not 32 wide");
        for (int x = 0; x < kIconSide; ++x) {
            if (pixels[y][x] < -1 || pixels[y][x] > 15) throw std::runtime_error("icon colour out of range");
            transparent[y][x] = pixels[y][x] < 0;
        }
    }
    const int colourStride = Stride(kIconSide, 4);
    const int maskStride = Stride(kIconSide, 1);
    // Colour rows of 16 bytes and mask rows of 4, 32 of each: 640 bytes. With the header and 16
    // table entries the image comes to 40 + 64 + 640 = 744.
    const auto pixelBytes = static_cast<std::uint32_t>((colourStride + maskStride) * kIconSide);
    const std::uint32_t imageSize = kInfoHeaderSize + 16 * 4 + pixelBytes;
    Bytes out;
    PutDirectory(out, 1, 16, 1, 4, imageSize);
    PutInfoHeader(out, kIconSide, 2 * kIconSide, 4, pixelBytes);
    for (const auto& c : kClassic) PutColour(out, c[0], c[1], c[2]);
    for (int y = kIconSide - 1; y >= 0; --y) {
        // Two pixels share a byte, the left one in the high half: colours 9 and 4 give 0x94.
        Bytes row(colourStride, 0);
        for (int x = 0; x < kIconSide; ++x) {
            // Transparent pixels are black in the colour image, so the AND mask alone shows through.
            const int colour = pixels[y][x] < 0 ? 0 : pixels[y][x];
            row[x / 2] |= static_cast<std::uint8_t>(x % 2 == 0 ? colour << 4 : colour);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    PutAndMask(out, transparent);
    return out;
}

void WriteFile(const std::string& path, const Bytes& bytes) {
    // Binary mode keeps Windows from expanding each 0x0A byte to two; an existing file is emptied
    // first.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) throw std::runtime_error("cannot create " + path);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace assets
