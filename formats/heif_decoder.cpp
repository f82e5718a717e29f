// HEIC, HEIF and AVIF pictures through libheif, read from memory: the primary image, decoded to 8-bit
// RGB or RGBA with the rotation, mirroring and cropping the file asks for (libheif applies them), an ICC
// profile converted to sRGB, alpha composited over the background.
//
// Before libheif decodes anything, every size decoding will use is read from the file's own boxes
// (formats/heif_grid.h) and checked: libheif 1.15 decodes a grid or an overlay at the canvas its data
// declares, whatever the image's size property says, and its only limit of its own is a side of 32768.
// A grid (what phones write: 512 x 512 tiles) is then decoded a tile at a time, each tile alone, where
// libheif gives the same pixels that way (PlanTiles), so that a cut reads only the tiles under it and
// bands hold a row of tiles, never the whole canvas; any other image is libheif's to decode whole.
#include <libheif/heif.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "formats/checked_decoder.h"
#include "formats/colour_profile.h"
#include "formats/decoders.h"
#include "formats/heif_grid.h"
#include "formats/output_rows.h"
#include "pixels/picture_limits.h"

namespace formats {

namespace {

using heif::FourCc;

// No side longer than this is read (libheif's own default), whatever the pixel count: the program's
// limits hold that separately.
constexpr int kMaxHeifSide = 32768;
// The most tiles a grid may have: twice the 1,024 tiles of 512 x 512 (what phones write; a 48-megapixel
// photo has 96, a 200-megapixel one 768) that make the largest picture the program reads, 16384 x 16384.
// Each tile is a decode of its own, so their count bounds the work whatever their size.
constexpr std::uint32_t kMaxHeifTiles = 2048;
// The most items a file may have: a grid and its transparency of that many tiles each, and room for
// thumbnails, metadata and the like. libheif 1.15 takes time in the square of the items to read a file's
// boxes (15 s for 20,000), so they are counted before it reads them.
constexpr std::size_t kMaxHeifItems = 2 * kMaxHeifTiles + 256;
// Together the tiles of a grid may hold at most twice the most pixels a picture may have: they overhang
// the canvas by less than a tile, and a valid grid at the limit overhangs it by a few percent.
constexpr std::uint64_t kMaxTilePixels = 2 * pixels::kMaxPicturePixels;
// A grid's description is 8 or 12 bytes, an overlay's 12 to 20 and 8 for each image it places.
constexpr std::size_t kMaxDerivedDataBytes = std::size_t{1} << 20;
// Derived images are decoded through the ones they are made of: no more steps down than an identity
// over a grid of coded tiles.
constexpr int kMaxDerivationDepth = 3;
// All that decoding the primary image decodes (its tiles, an overlay's images, the alpha planes) at
// most: a picture at the limit with a transparency of its size, both in tiles that overhang it.
constexpr std::uint64_t kMaxDecodedPixels = 4 * pixels::kMaxPicturePixels;
constexpr int kMaxImagesVisited = 2 * static_cast<int>(kMaxHeifTiles);
// A coded image's own configuration may declare a picture larger than its size property by the
// padding of its coding blocks (HEVC's are at most 64 pixels a side), no more.
constexpr std::uint32_t kCodedSlack = 64;
// Tiles are decoded several at once, each alone: at most this many, holding at most this much.
constexpr std::uint64_t kMaxTileThreads = 8;
constexpr std::uint64_t kTilesBudget = std::uint64_t{64} << 20;

pixels::PictureError HeifError(const heif_error& failure) {
    std::string said = failure.message != nullptr ? failure.message : "";
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    // libheif files a limit it refuses to pass under memory allocation: the subcode tells them apart.
    if (failure.subcode == heif_suberror_Security_limit_exceeded)
        return {pixels::PictureErrorCode::TooLarge, "the HEIF picture is larger than the program reads (" + said + ")"};
    if (failure.code == heif_error_Memory_allocation_error) return pixels::OutOfMemoryError();
    if (failure.subcode == heif_suberror_End_of_data)
        return {pixels::PictureErrorCode::Damaged, "the HEIF data ends early"};
    if (failure.code == heif_error_Unsupported_feature || failure.code == heif_error_Unsupported_filetype)
        return {pixels::PictureErrorCode::Unsupported,
                "it uses a HEIF feature this system's libheif does not read (" + said + ")"};
    return {pixels::PictureErrorCode::Damaged, "the HEIF data is damaged (" + said + ")"};
}

pixels::PictureError Damaged(const std::string& why) { return {pixels::PictureErrorCode::Damaged, why}; }

std::string Size(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// Whether a top-level box reaches past the end of the file: libheif calls such a file damaged in many
// ways (a box it looks for is missing), where the cause is that it was cut short.
bool CutShort(std::span<const std::uint8_t> file) {
    std::uint64_t at = 0;
    while (file.size() - at >= 8) {
        std::uint64_t size = 0;
        for (int i = 0; i < 4; ++i) size = size << 8 | file[at + i];
        if (size == 1) {
            if (file.size() - at < 16) return true;
            size = 0;
            for (int i = 8; i < 16; ++i) size = size << 8 | file[at + i];
        } else if (size == 0) {
            return false;  // the last box, to the end of the file
        }
        // Not a box at all (a box's type is four printable characters): damaged, not short.
        if (size < 8 || !std::all_of(file.begin() + at + 4, file.begin() + at + 8, [](std::uint8_t c) { return c >= 0x20 && c < 0x7F; }))
            return false;
        if (size > file.size() - at) return true;
        at += size;
    }
    return at != file.size();
}

bool IsDerived(std::uint32_t type) {
    return type == FourCc("grid") || type == FourCc("iovl") || type == FourCc("iden");
}

bool IsTransformation(std::uint32_t type) {
    return type == FourCc("irot") || type == FourCc("imir") || type == FourCc("clap");
}

// Whether `item` is an alpha plane (an auxiliary image whose type names alpha).
bool IsAlpha(const heif::Layout& layout, const heif::Item& item) {
    const heif::Property* aux = layout.FindProperty(item, FourCc("auxC"));
    if (aux == nullptr || aux->contents.size() < 4) return false;
    const std::string type(reinterpret_cast<const char*>(aux->contents.data()) + 4,
                           strnlen(reinterpret_cast<const char*>(aux->contents.data()) + 4, aux->contents.size() - 4));
    return type == "urn:mpeg:avc:2015:auxid:1" || type == "urn:mpeg:hevc:2015:auxid:1" ||
           type == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
}

// The alpha planes the file gives `id` (libheif decodes them with it).
std::vector<const heif::Item*> AlphaOf(const heif::Layout& layout, std::uint32_t id) {
    std::vector<const heif::Item*> alpha;
    for (const heif::Reference& reference : layout.references)
        if (reference.type == FourCc("auxl") && std::find(reference.to.begin(), reference.to.end(), id) != reference.to.end())
            if (const heif::Item* item = layout.Find(reference.from); item != nullptr && IsAlpha(layout, *item))
                alpha.push_back(item);
    return alpha;
}

// A grid that can be decoded a tile at a time: its tiles and how a tile alone is given to libheif.
struct TilePlan {
    heif::Grid grid;
    std::uint32_t tileWidth = 0, tileHeight = 0;
    std::vector<std::uint32_t> tiles;  // row by row
    int orientation = 1;               // the grid's rotation and mirroring, as an EXIF orientation
    std::uint32_t tileType = 0;
    std::vector<std::uint32_t> alphaTiles;         // the transparency's tiles, as `tiles`; none without one
    const heif::Property* alphaType = nullptr;     // the transparency's auxiliary type, which each tile's takes
};

// What the checks learned of the primary image.
struct Checked {
    std::uint32_t width = 0, height = 0;  // before any rotation or cropping
    bool isGrid = false;
    heif::Grid grid;
    std::vector<std::uint32_t> tiles;
    std::uint32_t tileWidth = 0, tileHeight = 0;
};

class SizeChecks {
public:
    SizeChecks(std::span<const std::uint8_t> file, const heif::Layout& layout) : file_(file), layout_(layout) {}

    // Every size decoding `id` will use, against the limits and one another: its size property, a
    // grid's or overlay's canvas, their tiles or images, their count, recursively; and its alpha planes.
    bool Image(std::uint32_t id, int depth, Checked* out, pixels::PictureError* error) {
        const heif::Item* item = layout_.Find(id);
        if (item == nullptr) return Fail(Damaged("the HEIF file refers to an image it does not hold"), error);
        if (++visited_ > kMaxImagesVisited)
            return Fail({pixels::PictureErrorCode::TooLarge,
                         "the HEIF picture is made of more than the " + std::to_string(kMaxImagesVisited) +
                             " images the program reads"},
                        error);
        if (depth > kMaxDerivationDepth)
            return Fail(Damaged("the HEIF picture's derived images are made of one another too deeply"), error);
        std::uint32_t width = 0, height = 0;
        const bool sized = SizeProperty(*item, &width, &height, error);
        if (error->failed()) return false;
        if (item->type == FourCc("grid")) {
            if (!Grid(*item, sized, width, height, out, error)) return false;
            width = out->grid.width;
            height = out->grid.height;
        } else if (item->type == FourCc("iovl")) {
            if (!Overlay(*item, sized, width, height, depth, &width, &height, error)) return false;
        } else if (item->type == FourCc("iden")) {
            const std::vector<std::uint32_t>* source = layout_.ReferencesFrom(item->id, FourCc("dimg"));
            if (source == nullptr || source->size() != 1)
                return Fail(Damaged("the HEIF picture's identity image does not name the one image it shows"), error);
            Checked inner;
            if (!Image(source->front(), depth + 1, &inner, error)) return false;
        } else if (!sized) {
            return true;  // libheif gives such an image no size: the caller refuses it
        } else if (!Coded(*item, width, height, error) || !Decodes(std::uint64_t{width} * height, error)) {
            return false;
        }
        out->width = width;
        out->height = height;
        for (const heif::Item* alpha : AlphaOf(layout_, id)) {
            Checked plane;
            if (!Image(alpha->id, depth + 1, &plane, error)) return false;
            if (plane.width != 0 && (plane.width != width || plane.height != height))
                return Fail(Damaged("the HEIF picture's transparency is " + Size(plane.width, plane.height) +
                                    " where the picture is " + Size(width, height)),
                            error);
        }
        return true;
    }

private:
    static bool Fail(pixels::PictureError why, pixels::PictureError* error) {
        *error = std::move(why);
        return false;
    }

    // Counts `pixels` more of what decoding will decode; false past the bound.
    bool Decodes(std::uint64_t pixels, pixels::PictureError* error) {
        decoded_ += pixels;
        if (decoded_ <= kMaxDecodedPixels) return true;
        return Fail({pixels::PictureErrorCode::TooLarge,
                     "the HEIF picture's images together are larger than the program can hold (at most " +
                         std::to_string(kMaxDecodedPixels) + " pixels decoded)"},
                    error);
    }

    // The image's size property, checked against the limits; false when it has none.
    bool SizeProperty(const heif::Item& item, std::uint32_t* width, std::uint32_t* height, pixels::PictureError* error) {
        const heif::Property* ispe = layout_.FindProperty(item, FourCc("ispe"));
        if (ispe == nullptr) return false;
        if (!heif::ReadSpatialExtents(*ispe, width, height))
            return Fail(Damaged("the HEIF picture's size property is cut short"), error);
        return Within(*width, *height, error);
    }

    // The program's limits, then libheif's on a side (which it refuses from 32768 on).
    static bool Within(std::uint32_t width, std::uint32_t height, pixels::PictureError* error) {
        if (!WithinPictureLimits(width, height, error)) return false;
        if (width < static_cast<std::uint32_t>(kMaxHeifSide) && height < static_cast<std::uint32_t>(kMaxHeifSide)) return true;
        return Fail({pixels::PictureErrorCode::TooLarge, "the HEIF picture is larger than the program reads (" + Size(width, height) +
                                                             ": a side of " + std::to_string(kMaxHeifSide) + " or more)"},
                    error);
    }

    // Whether a derived image's canvas is the size its size property gives: the same, or turned when the
    // image is turned a quarter (libheif 1.15 writes a turned picture's size so).
    bool Agrees(const heif::Item& item, std::uint32_t canvasWidth, std::uint32_t canvasHeight, std::uint32_t width,
                std::uint32_t height) const {
        if (canvasWidth == width && canvasHeight == height) return true;
        const heif::Property* irot = layout_.FindProperty(item, FourCc("irot"));
        return irot != nullptr && !irot->contents.empty() && (irot->contents[0] & 1) != 0 && canvasWidth == height &&
               canvasHeight == width;
    }

    // A coded image's decoder configuration against its size property: the decoder allocates the picture
    // the configuration declares, whatever the property says. An image whose configuration cannot be
    // read here is left to its decoder, and to the check of what it decodes.
    bool Coded(const heif::Item& item, std::uint32_t width, std::uint32_t height, pixels::PictureError* error) {
        std::uint32_t codedWidth = 0, codedHeight = 0;
        bool known = false;
        if (item.type == FourCc("hvc1")) {
            const heif::Property* config = layout_.FindProperty(item, FourCc("hvcC"));
            known = config != nullptr && heif::HevcCodedSize(*config, &codedWidth, &codedHeight);
        } else if (item.type == FourCc("av01")) {
            const heif::Property* config = layout_.FindProperty(item, FourCc("av1C"));
            known = config != nullptr && heif::Av1CodedSize(*config, DataStart(item), &codedWidth, &codedHeight);
        }
        if (!known) return true;
        if (!Within(codedWidth, codedHeight, error)) return false;
        if (codedWidth <= std::uint64_t{width} + kCodedSlack && codedHeight <= std::uint64_t{height} + kCodedSlack) return true;
        return Fail(Damaged("a HEIF image is coded as " + Size(codedWidth, codedHeight) + " where its size property says " +
                            Size(width, height)),
                    error);
    }

    // The first bytes of an image's data that are there (where AV1 may carry its sequence header).
    std::span<const std::uint8_t> DataStart(const heif::Item& item) const {
        if (!item.located || item.extents.empty() || item.construction > 1) return {};
        const std::span<const std::uint8_t> source = item.construction == 0 ? file_ : layout_.idat;
        const heif::Extent& first = item.extents.front();
        if (first.offset >= source.size()) return {};
        const std::uint64_t room = source.size() - first.offset;
        const std::uint64_t length = std::min<std::uint64_t>({first.length == 0 ? room : first.length, room, 1024});
        return source.subspan(static_cast<std::size_t>(first.offset), static_cast<std::size_t>(length));
    }

    bool Data(const heif::Item& item, const char* what, std::vector<std::uint8_t>* data, pixels::PictureError* error) {
        std::string why;
        if (heif::ItemData(file_, layout_, item, kMaxDerivedDataBytes, data, &why)) return true;
        return Fail(Damaged(std::string("the HEIF ") + what + "'s description cannot be read: " + why), error);
    }

    bool Grid(const heif::Item& item, bool sized, std::uint32_t width, std::uint32_t height, Checked* out,
              pixels::PictureError* error) {
        std::vector<std::uint8_t> data;
        if (!Data(item, "grid", &data, error)) return false;
        heif::Grid& grid = out->grid;
        if (!heif::ReadGrid(data, &grid)) return Fail(Damaged("the HEIF grid's description is cut short"), error);
        if (!Within(grid.width, grid.height, error)) return false;
        if (sized && !Agrees(item, grid.width, grid.height, width, height))
            return Fail(Damaged("the HEIF grid declares a canvas of " + Size(grid.width, grid.height) +
                                " where its image is " + Size(width, height)),
                        error);
        const std::uint32_t count = grid.rows * grid.columns;
        if (count > kMaxHeifTiles)
            return Fail({pixels::PictureErrorCode::TooLarge,
                         "the HEIF grid has " + std::to_string(count) + " tiles (" + Size(grid.columns, grid.rows) +
                             "), more than the " + std::to_string(kMaxHeifTiles) + " the program reads"},
                        error);
        const std::vector<std::uint32_t>* tiles = layout_.ReferencesFrom(item.id, FourCc("dimg"));
        if (tiles == nullptr || tiles->size() != count)
            return Fail(Damaged("the HEIF grid has " + std::to_string(count) + " tiles (" + Size(grid.columns, grid.rows) +
                                ") but names " + std::to_string(tiles == nullptr ? 0 : tiles->size())),
                        error);
        std::uint32_t tileWidth = 0, tileHeight = 0;
        for (std::size_t i = 0; i < tiles->size(); ++i) {
            const heif::Item* tile = layout_.Find((*tiles)[i]);
            if (tile == nullptr) return Fail(Damaged("the HEIF grid names a tile the file does not hold"), error);
            if (IsDerived(tile->type)) return Fail(Damaged("a tile of the HEIF grid is itself a derived image"), error);
            std::uint32_t w = 0, h = 0;
            if (!SizeProperty(*tile, &w, &h, error)) {
                if (!error->failed()) *error = Damaged("a tile of the HEIF grid has no size");
                return false;
            }
            if (!Coded(*tile, w, h, error)) return false;
            if (i == 0) {
                tileWidth = w;
                tileHeight = h;
            } else if (w != tileWidth || h != tileHeight) {
                return Fail(Damaged("the HEIF grid's tiles differ in size (" + Size(tileWidth, tileHeight) + " and " +
                                    Size(w, h) + ")"),
                            error);
            }
        }
        const std::uint64_t across = std::uint64_t{grid.columns} * tileWidth, down = std::uint64_t{grid.rows} * tileHeight;
        const std::string layoutText = Size(grid.columns, grid.rows) + " tiles of " + Size(tileWidth, tileHeight);
        if (across < grid.width || down < grid.height)
            return Fail(Damaged("the HEIF grid's " + layoutText + " cannot cover its canvas of " +
                                Size(grid.width, grid.height)),
                        error);
        if (across - tileWidth >= grid.width || down - tileHeight >= grid.height)
            return Fail(Damaged("the HEIF grid's " + layoutText + " reach a whole tile past its canvas of " +
                                Size(grid.width, grid.height)),
                        error);
        if (std::uint64_t{count} * tileWidth * tileHeight > kMaxTilePixels)
            return Fail({pixels::PictureErrorCode::TooLarge,
                         "the HEIF grid's " + layoutText + " are larger than the program can hold (at most " +
                             std::to_string(kMaxTilePixels) + " pixels of tiles)"},
                        error);
        if (!Decodes(std::uint64_t{count} * tileWidth * tileHeight, error)) return false;
        out->isGrid = true;
        out->tiles = *tiles;
        out->tileWidth = tileWidth;
        out->tileHeight = tileHeight;
        return true;
    }

    bool Overlay(const heif::Item& item, bool sized, std::uint32_t width, std::uint32_t height, int depth,
                 std::uint32_t* canvasWidth, std::uint32_t* canvasHeight, pixels::PictureError* error) {
        const std::vector<std::uint32_t>* images = layout_.ReferencesFrom(item.id, FourCc("dimg"));
        const std::size_t count = images == nullptr ? 0 : images->size();
        if (count > kMaxHeifTiles)
            return Fail({pixels::PictureErrorCode::TooLarge, "the HEIF overlay places " + std::to_string(count) +
                                                                 " images, more than the " + std::to_string(kMaxHeifTiles) +
                                                                 " the program reads"},
                        error);
        std::vector<std::uint8_t> data;
        if (!Data(item, "overlay", &data, error)) return false;
        heif::Overlay overlay;
        if (!heif::ReadOverlay(data, count, &overlay))
            return Fail(Damaged("the HEIF overlay's description is cut short"), error);
        if (!Within(overlay.width, overlay.height, error)) return false;
        if (sized && !Agrees(item, overlay.width, overlay.height, width, height))
            return Fail(Damaged("the HEIF overlay declares a canvas of " + Size(overlay.width, overlay.height) +
                                " where its image is " + Size(width, height)),
                        error);
        std::uint64_t pixels = 0;
        for (std::size_t i = 0; i < count; ++i) {
            Checked inner;
            if (!Image((*images)[i], depth + 1, &inner, error)) return false;
            if (inner.width == 0) return Fail(Damaged("an image of the HEIF overlay has no size"), error);
            pixels += std::uint64_t{inner.width} * inner.height;
            if (pixels > kMaxTilePixels)
                return Fail({pixels::PictureErrorCode::TooLarge,
                             "the HEIF overlay's images are larger than the program can hold (at most " +
                                 std::to_string(kMaxTilePixels) + " pixels of images)"},
                            error);
        }
        *canvasWidth = overlay.width;
        *canvasHeight = overlay.height;
        return true;
    }

    std::span<const std::uint8_t> file_;
    const heif::Layout& layout_;
    int visited_ = 0;
    std::uint64_t decoded_ = 0;
};

// The EXIF orientation that shows what libheif's rotations (counter-clockwise, a quarter turn each) and
// mirrorings give, applied in the order listed; 0 when something else transforms the image (a crop).
// libheif 1.15 mirrors top to bottom for axis 0 and left to right for axis 1: what it does is what the
// tests hold this to, against its own decode.
int OrientationOf(const heif::Layout& layout, const heif::Item& item) {
    // A 2 x 3 picture's pixels, numbered, through the operations; then the orientation that shows the same.
    std::uint32_t w = 2, h = 3;
    std::vector<int> shown{0, 1, 2, 3, 4, 5};
    for (const heif::PropertyUse& use : item.properties) {
        if (use.index == 0 || use.index > layout.properties.size()) continue;
        const heif::Property& p = layout.properties[use.index - 1];
        if (p.type == FourCc("clap")) return 0;
        if (p.type != FourCc("irot") && p.type != FourCc("imir")) continue;
        if (p.contents.empty()) return 0;
        std::vector<int> next(shown.size());
        if (p.type == FourCc("irot")) {
            for (int turns = p.contents[0] & 3; turns > 0; --turns) {
                // A quarter turn counter-clockwise: the new (x, y) shows the old (w - 1 - y, x).
                for (std::uint32_t y = 0; y < w; ++y)
                    for (std::uint32_t x = 0; x < h; ++x) next[y * h + x] = shown[x * w + (w - 1 - y)];
                std::swap(w, h);
                shown = next;
            }
        } else {
            const bool leftRight = (p.contents[0] & 1) != 0;
            for (std::uint32_t y = 0; y < h; ++y)
                for (std::uint32_t x = 0; x < w; ++x)
                    next[y * w + x] = leftRight ? shown[y * w + (w - 1 - x)] : shown[(h - 1 - y) * w + x];
            shown = next;
        }
    }
    for (int orientation = 1; orientation <= 8; ++orientation) {
        std::uint32_t uw = 0, uh = 0;
        UprightSize(2, 3, orientation, &uw, &uh);
        if (uw != w || uh != h) continue;
        bool same = true;
        for (std::uint32_t v = 0; v < uh && same; ++v)
            for (std::uint32_t u = 0; u < uw && same; ++u) {
                std::uint32_t x = u, y = v;
                switch (orientation) {
                    case 2: x = 1 - u; break;
                    case 3: x = 1 - u; y = 2 - v; break;
                    case 4: y = 2 - v; break;
                    case 5: x = v; y = u; break;
                    case 6: x = v; y = 2 - u; break;
                    case 7: x = 1 - v; y = 2 - u; break;
                    case 8: x = 1 - v; y = u; break;
                    default: break;
                }
                same = shown[v * uw + u] == static_cast<int>(y * 2 + x);
            }
        if (same) return orientation;
    }
    return 0;
}

// Whether the tiles `ids` are coded alike, so that each decoded alone gives what libheif's decode of the
// whole grid gives: all HEVC or all AV1, located, the same kinds of property in the same order, none a
// transformation (libheif would turn each tile), the same colour description byte for byte (libheif
// converts the whole canvas with one).
bool TilesAlike(const heif::Layout& layout, const std::vector<std::uint32_t>& ids) {
    using Colour = std::vector<std::span<const std::uint8_t>>;
    const auto kinds = [&](const heif::Item& tile, std::vector<std::uint32_t>* types, Colour* colour) {
        if ((tile.type != FourCc("hvc1") && tile.type != FourCc("av01")) || !tile.located || tile.construction > 1 ||
            tile.properties.size() > 255)
            return false;
        for (const heif::PropertyUse& use : tile.properties) {
            if (use.index == 0 || use.index > layout.properties.size()) return false;
            const heif::Property& p = layout.properties[use.index - 1];
            if (IsTransformation(p.type)) return false;
            types->push_back(p.type);
            if (p.type == FourCc("colr")) colour->push_back(p.box);
        }
        return true;
    };
    const auto same = [](std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    };
    const heif::Item* first = layout.Find(ids.front());
    std::vector<std::uint32_t> firstKinds;
    Colour firstColour;
    if (first == nullptr || !kinds(*first, &firstKinds, &firstColour)) return false;
    for (const std::uint32_t id : ids) {
        const heif::Item* tile = layout.Find(id);
        std::vector<std::uint32_t> types;
        Colour colour;
        if (tile == nullptr || tile->type != first->type || !kinds(*tile, &types, &colour) || types != firstKinds ||
            !std::equal(colour.begin(), colour.end(), firstColour.begin(), firstColour.end(), same))
            return false;
    }
    return true;
}

// The plan for decoding the primary grid a tile at a time, when libheif would give the same pixels that
// way: tiles coded alike of even sizes (so that subsampled colour splits at their edges), only rotation
// and mirroring on the grid, and a transparency that is none or a grid laid out as the picture's on a
// picture not turned (each tile then decoded with its own). Otherwise the grid is left to libheif whole.
std::optional<TilePlan> PlanTiles(std::span<const std::uint8_t> file, const heif::Layout& layout, const heif::Item& primary,
                                  const Checked& checked, std::uint32_t shownWidth, std::uint32_t shownHeight) {
    if (!checked.isGrid || checked.tileWidth % 2 != 0 || checked.tileHeight % 2 != 0) return std::nullopt;
    TilePlan plan;
    plan.grid = checked.grid;
    plan.tileWidth = checked.tileWidth;
    plan.tileHeight = checked.tileHeight;
    plan.tiles = checked.tiles;
    plan.orientation = OrientationOf(layout, primary);
    if (plan.orientation == 0) return std::nullopt;
    std::uint32_t w = 0, h = 0;
    UprightSize(plan.grid.width, plan.grid.height, plan.orientation, &w, &h);
    if (w != shownWidth || h != shownHeight || !TilesAlike(layout, plan.tiles)) return std::nullopt;
    plan.tileType = layout.Find(plan.tiles.front())->type;

    const std::vector<const heif::Item*> alpha = AlphaOf(layout, primary.id);
    if (alpha.empty()) return plan;
    // One transparency, a grid of the same tiles, nothing turning it, its alpha not premultiplied into
    // the colours (libheif would give such pixels as they are stored); and nothing turning the picture
    // (libheif 1.15 turns and mirrors the colours before it adds the transparency, which it leaves as
    // stored).
    if (alpha.size() > 1 || alpha.front()->type != FourCc("grid") || plan.orientation != 1 ||
        layout.ReferencesFrom(primary.id, FourCc("prem")) != nullptr)
        return std::nullopt;
    const heif::Item& plane = *alpha.front();
    for (const heif::PropertyUse& use : plane.properties)
        if (use.index == 0 || use.index > layout.properties.size() || IsTransformation(layout.properties[use.index - 1].type))
            return std::nullopt;
    std::vector<std::uint8_t> data;
    std::string why;
    heif::Grid grid;
    const std::vector<std::uint32_t>* tiles = layout.ReferencesFrom(plane.id, FourCc("dimg"));
    if (!heif::ItemData(file, layout, plane, 64, &data, &why) || !heif::ReadGrid(data, &grid) || grid.rows != plan.grid.rows ||
        grid.columns != plan.grid.columns || grid.width != plan.grid.width || grid.height != plan.grid.height ||
        tiles == nullptr || tiles->size() != plan.tiles.size() || !TilesAlike(layout, *tiles))
        return std::nullopt;
    for (const std::uint32_t id : *tiles) {
        const heif::Property* ispe = layout.FindProperty(*layout.Find(id), FourCc("ispe"));
        std::uint32_t tw = 0, th = 0;
        if (ispe == nullptr || !heif::ReadSpatialExtents(*ispe, &tw, &th) || tw != plan.tileWidth || th != plan.tileHeight)
            return std::nullopt;
    }
    plan.alphaType = layout.FindProperty(plane, FourCc("auxC"));
    if (plan.alphaType == nullptr || layout.Find(tiles->front())->properties.size() > 254) return std::nullopt;
    plan.alphaTiles = *tiles;
    return plan;
}

// Appends a box: its header, then what `fill` writes.
class BoxWriter {
public:
    std::vector<std::uint8_t> bytes;

    void U8(std::uint32_t v) { bytes.push_back(static_cast<std::uint8_t>(v)); }
    void U16(std::uint32_t v) { U8(v >> 8); U8(v); }
    void U32(std::uint32_t v) { U16(v >> 16); U16(v); }
    void Type(const char (&code)[5]) { bytes.insert(bytes.end(), code, code + 4); }
    void Append(std::span<const std::uint8_t> more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

    template <typename Fill> void Box(const char (&type)[5], Fill fill) {
        const std::size_t start = bytes.size();
        U32(0);
        Type(type);
        fill();
        const std::uint32_t size = static_cast<std::uint32_t>(bytes.size() - start);
        for (int i = 0; i < 4; ++i) bytes[start + i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    }
};

// One tile as a HEIF file of its own: its coded data and its properties, as the primary image, with its
// transparency's tile (and the transparency's auxiliary type) when there is one. libheif gives a hidden
// tile no handle of its own; a file of one image it decodes as it decodes each tile of the grid.
struct TileParts {
    const heif::Item* item = nullptr;
    std::vector<std::uint8_t> data;
};

std::vector<std::uint8_t> TileFile(const heif::Layout& layout, const TileParts& colour, const TileParts* alpha,
                                   const heif::Property* alphaType) {
    BoxWriter w;
    const bool av1 = colour.item->type == FourCc("av01");
    const std::vector<const TileParts*> parts = alpha != nullptr ? std::vector<const TileParts*>{&colour, alpha}
                                                                 : std::vector<const TileParts*>{&colour};
    w.Box("ftyp", [&] {
        w.Type(av1 ? "avif" : "heic");
        w.U32(0);
        w.Type("mif1");
        w.Type(av1 ? "avif" : "heic");
    });
    std::vector<std::size_t> offsetAt;
    w.Box("meta", [&] {
        w.U32(0);
        w.Box("hdlr", [&] {
            w.U32(0);
            w.U32(0);
            w.Type("pict");
            w.U32(0); w.U32(0); w.U32(0);
            w.U8(0);
        });
        w.Box("pitm", [&] { w.U32(0); w.U16(1); });
        w.Box("iinf", [&] {
            w.U32(0);
            w.U16(static_cast<std::uint32_t>(parts.size()));
            for (std::size_t i = 0; i < parts.size(); ++i)
                w.Box("infe", [&] {
                    w.U32(0x02000000);
                    w.U16(static_cast<std::uint32_t>(i + 1));
                    w.U16(0);
                    w.U32(parts[i]->item->type);
                    w.U8(0);
                });
        });
        w.Box("iloc", [&] {
            w.U32(0);
            w.U8(0x44);
            w.U8(0);
            w.U16(static_cast<std::uint32_t>(parts.size()));
            for (std::size_t i = 0; i < parts.size(); ++i) {
                w.U16(static_cast<std::uint32_t>(i + 1));
                w.U16(0);
                w.U16(1);
                offsetAt.push_back(w.bytes.size());
                w.U32(0);
                w.U32(static_cast<std::uint32_t>(parts[i]->data.size()));
            }
        });
        w.Box("iprp", [&] {
            w.Box("ipco", [&] {
                for (const TileParts* part : parts)
                    for (const heif::PropertyUse& use : part->item->properties) w.Append(layout.properties[use.index - 1].box);
                if (alpha != nullptr) w.Append(alphaType->box);
            });
            // Each item's properties by 16-bit indices, in the order they were written.
            w.Box("ipma", [&] {
                w.U32(1);
                w.U32(static_cast<std::uint32_t>(parts.size()));
                std::uint32_t index = 1;
                for (std::size_t i = 0; i < parts.size(); ++i) {
                    const std::vector<heif::PropertyUse>& uses = parts[i]->item->properties;
                    w.U16(static_cast<std::uint32_t>(i + 1));
                    w.U8(static_cast<std::uint32_t>(uses.size() + (i == 1 ? 1 : 0)));
                    for (const heif::PropertyUse& use : uses) w.U16((use.essential ? 0x8000u : 0u) | index++);
                    if (i == 1) w.U16(index++);
                }
            });
        });
        if (alpha != nullptr)
            w.Box("iref", [&] {
                w.U32(0);
                w.Box("auxl", [&] {
                    w.U16(2);
                    w.U16(1);
                    w.U16(1);
                });
            });
    });
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::uint32_t dataAt = static_cast<std::uint32_t>(w.bytes.size() + 8);
        for (std::size_t k = 0; k < i; ++k) dataAt += static_cast<std::uint32_t>(parts[k]->data.size());
        for (int b = 0; b < 4; ++b) w.bytes[offsetAt[i] + b] = static_cast<std::uint8_t>(dataAt >> (24 - 8 * b));
    }
    w.Box("mdat", [&] {
        for (const TileParts* part : parts) w.Append(part->data);
    });
    return w.bytes;
}

struct HeifDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
    void operator()(heif_image* image) const { heif_image_release(image); }
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
template <typename T> using HeifPointer = std::unique_ptr<T, HeifDeleter>;

// A rectangle of stored or upright pixels.
struct Rect {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    bool Empty() const { return width == 0 || height == 0; }
};

Rect Intersect(const Rect& a, const Rect& b) {
    const std::uint32_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const std::uint64_t x1 = std::min<std::uint64_t>(std::uint64_t{a.x} + a.width, std::uint64_t{b.x} + b.width),
                        y1 = std::min<std::uint64_t>(std::uint64_t{a.y} + a.height, std::uint64_t{b.y} + b.height);
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0)};
}

// The stored pixel under upright pixel (u, v) of a stored width x height picture, as WriteBmpRows maps it.
void StoredPoint(int orientation, std::uint32_t width, std::uint32_t height, std::uint32_t u, std::uint32_t v,
                 std::uint32_t* x, std::uint32_t* y) {
    const std::uint32_t lastX = width - 1, lastY = height - 1;
    *x = u;
    *y = v;
    switch (orientation) {
        case 2: *x = lastX - u; break;
        case 3: *x = lastX - u; *y = lastY - v; break;
        case 4: *y = lastY - v; break;
        case 5: *x = v; *y = u; break;
        case 6: *x = v; *y = lastY - u; break;
        case 7: *x = lastX - v; *y = lastY - u; break;
        case 8: *x = lastX - v; *y = u; break;
        default: break;
    }
}

// The inverse: the upright pixel a stored one shows as.
void UprightPoint(int orientation, std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y,
                  std::uint32_t* u, std::uint32_t* v) {
    const std::uint32_t lastX = width - 1, lastY = height - 1;
    *u = x;
    *v = y;
    switch (orientation) {
        case 2: *u = lastX - x; break;
        case 3: *u = lastX - x; *v = lastY - y; break;
        case 4: *v = lastY - y; break;
        case 5: *u = y; *v = x; break;
        case 6: *u = lastY - y; *v = x; break;
        case 7: *u = lastY - y; *v = lastX - x; break;
        case 8: *u = y; *v = lastX - x; break;
        default: break;
    }
}

// A rectangle's image under a point map (its two far corners, then their span).
template <typename Map> Rect MapRect(const Rect& r, Map map) {
    std::uint32_t ax = 0, ay = 0, bx = 0, by = 0;
    map(r.x, r.y, &ax, &ay);
    map(r.x + r.width - 1, r.y + r.height - 1, &bx, &by);
    return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx) - std::min(ax, bx) + 1, std::max(ay, by) - std::min(ay, by) + 1};
}

class HeifDecoder final : public CheckedDecoder {
public:
    // The context reads `bytes` in place, so both are kept (the context goes first).
    HeifDecoder(std::vector<std::uint8_t> bytes, HeifPointer<heif_context> context, HeifPointer<heif_image_handle> primary,
                const PictureInfo& info, std::vector<std::uint8_t> profile, heif::Layout layout,
                std::optional<TilePlan> plan)
        : CheckedDecoder(info), bytes_(std::move(bytes)), context_(std::move(context)), primary_(std::move(primary)),
          profile_(std::move(profile)), layout_(std::move(layout)), plan_(std::move(plan)) {
        if (!profile_.empty()) transform_ = ColourTransform::FromProfile(profile_, info_.hasAlpha ? 4 : 3);
    }

    bool DecodeBands(const DecodeRequest& request, std::uint32_t bandRows, const BandSink& sink,
                     pixels::PictureError* error) override {
        if (!plan_) return PictureDecoder::DecodeBands(request, bandRows, sink, error);
        try {
            return TiledBands(request, bandRows, sink, error);
        } catch (const std::bad_alloc&) {
            if (error != nullptr) *error = pixels::OutOfMemoryError();
            return false;
        }
    }

private:
    bool Decode(const DecodeRequest& request, std::span<std::uint8_t> out, std::size_t stride,
                pixels::PictureError* error) override {
        if (plan_) {
            const Region& r = request.region;
            const Rect wanted = r.Empty() ? Rect{0, 0, info_.width, info_.height} : Rect{r.x, r.y, r.width, r.height};
            return TiledRegion(wanted, request.background, out, stride, error);
        }
        return Whole(request, out, stride, error);
    }

    // libheif's decode of the whole image, then the region wanted.
    bool Whole(const DecodeRequest& request, std::span<std::uint8_t> out, std::size_t stride, pixels::PictureError* error) {
        auto fail = [&](pixels::PictureError why) {
            if (error != nullptr) *error = std::move(why);
            return false;
        };
        HeifPointer<heif_decoding_options> options(heif_decoding_options_alloc());
        if (options == nullptr) return fail(pixels::OutOfMemoryError());
        options->convert_hdr_to_8bit = 1;
        const int channels = info_.hasAlpha ? 4 : 3;
        heif_image* decoded = nullptr;
        const heif_error failure =
            heif_decode_image(primary_.get(), &decoded, heif_colorspace_RGB,
                              info_.hasAlpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
        HeifPointer<heif_image> image(decoded);
        if (failure.code != heif_error_Ok) return fail(HeifError(failure));
        int rowBytes = 0;
        std::uint8_t* pixels = heif_image_get_plane(image.get(), heif_channel_interleaved, &rowBytes);
        // The decoded image must be the size its handle promised: the output was sized from that.
        if (pixels == nullptr || rowBytes <= 0 ||
            heif_image_get_width(image.get(), heif_channel_interleaved) != static_cast<int>(info_.width) ||
            heif_image_get_height(image.get(), heif_channel_interleaved) != static_cast<int>(info_.height) ||
            heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8)
            return fail(Damaged("the HEIF picture decodes to another size than it declares"));
        if (transform_ != nullptr)
            for (std::uint32_t y = 0; y < info_.height; ++y) {
                std::uint8_t* row = pixels + std::size_t{y} * static_cast<std::size_t>(rowBytes);
                transform_->Apply(row, row, info_.width);
            }
        const DecodedRows rows{pixels, static_cast<std::size_t>(rowBytes), info_.width, info_.height, channels};
        WriteBmpRows(rows, 1, request.region, request.background, out, stride);
        return true;
    }

    // One tile decoded alone, to 8-bit RGB (RGBA with its transparency), its size checked against the grid's.
    HeifPointer<heif_image> DecodeTile(std::uint32_t index, pixels::PictureError* error) {
        const bool alpha = !plan_->alphaTiles.empty();
        TileParts colour{layout_.Find(plan_->tiles[index]), {}}, plane{alpha ? layout_.Find(plan_->alphaTiles[index]) : nullptr, {}};
        std::string why;
        for (TileParts* part : {&colour, &plane})
            if (part->item != nullptr && !heif::ItemData(bytes_, layout_, *part->item, bytes_.size(), &part->data, &why)) {
                *error = Damaged("a tile of the HEIF grid cannot be read: " + why);
                return nullptr;
            }
        const std::vector<std::uint8_t> file = TileFile(layout_, colour, alpha ? &plane : nullptr, plan_->alphaType);
        colour.data = {};
        plane.data = {};
        HeifPointer<heif_context> context(heif_context_alloc());
        if (context == nullptr) {
            *error = pixels::OutOfMemoryError();
            return nullptr;
        }
        heif_context_set_maximum_image_size_limit(context.get(), kMaxHeifSide);
        heif_error failure = heif_context_read_from_memory_without_copy(context.get(), file.data(), file.size(), nullptr);
        heif_image_handle* found = nullptr;
        if (failure.code == heif_error_Ok) failure = heif_context_get_primary_image_handle(context.get(), &found);
        HeifPointer<heif_image_handle> handle(found);
        HeifPointer<heif_decoding_options> options(heif_decoding_options_alloc());
        if (failure.code == heif_error_Ok && options == nullptr) {
            *error = pixels::OutOfMemoryError();
            return nullptr;
        }
        heif_image* decoded = nullptr;
        if (failure.code == heif_error_Ok) {
            options->convert_hdr_to_8bit = 1;
            if (alpha != (heif_image_handle_has_alpha_channel(handle.get()) != 0)) {
                *error = Damaged("a tile of the HEIF grid and its transparency do not go together");
                return nullptr;
            }
            failure = heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB,
                                        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
        }
        HeifPointer<heif_image> image(decoded);
        if (failure.code != heif_error_Ok) {
            *error = HeifError(failure);
            return nullptr;
        }
        if (heif_image_get_width(image.get(), heif_channel_interleaved) != static_cast<int>(plan_->tileWidth) ||
            heif_image_get_height(image.get(), heif_channel_interleaved) != static_cast<int>(plan_->tileHeight) ||
            heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8) {
            *error = Damaged("a tile of the HEIF grid decodes to another size than the grid's tiles (" +
                             Size(plan_->tileWidth, plan_->tileHeight) + ")");
            return nullptr;
        }
        return image;
    }

    // Upright `wanted` as BMP rows into `out`: only the tiles under it are decoded, each alone and written
    // straight to its place, several at once (each to rows and columns of its own).
    bool TiledRegion(const Rect& wanted, pixels::Rgb background, std::span<std::uint8_t> out, std::size_t stride,
                     pixels::PictureError* error) {
        const TilePlan& plan = *plan_;
        const std::uint32_t W = plan.grid.width, H = plan.grid.height;
        const int o = plan.orientation, channels = plan.alphaTiles.empty() ? 3 : 4;
        const Rect stored = MapRect(wanted, [&](std::uint32_t u, std::uint32_t v, std::uint32_t* x, std::uint32_t* y) {
            StoredPoint(o, W, H, u, v, x, y);
        });
        struct Job {
            std::uint32_t index;
            Rect tile, part;
        };
        std::vector<Job> jobs;
        for (std::uint32_t row = stored.y / plan.tileHeight; row <= (stored.y + stored.height - 1) / plan.tileHeight; ++row)
            for (std::uint32_t column = stored.x / plan.tileWidth; column <= (stored.x + stored.width - 1) / plan.tileWidth; ++column) {
                const Rect tile{column * plan.tileWidth, row * plan.tileHeight, std::min(plan.tileWidth, W - column * plan.tileWidth),
                                std::min(plan.tileHeight, H - row * plan.tileHeight)};
                const Rect part = Intersect(tile, stored);
                if (!part.Empty()) jobs.push_back({row * plan.grid.columns + column, tile, part});
            }
        const auto one = [&](const Job& job, pixels::PictureError* failed) {
            HeifPointer<heif_image> image = DecodeTile(job.index, failed);
            if (image == nullptr) return false;
            int rowBytes = 0;
            std::uint8_t* pixels = heif_image_get_plane(image.get(), heif_channel_interleaved, &rowBytes);
            if (pixels == nullptr || rowBytes <= 0) {
                *failed = Damaged("a tile of the HEIF grid decodes to no pixels");
                return false;
            }
            std::uint8_t* first = pixels + std::size_t{job.part.y - job.tile.y} * static_cast<std::size_t>(rowBytes) +
                                  std::size_t{job.part.x - job.tile.x} * channels;
            if (transform_ != nullptr)
                for (std::uint32_t y = 0; y < job.part.height; ++y) {
                    std::uint8_t* line = first + std::size_t{y} * static_cast<std::size_t>(rowBytes);
                    transform_->Apply(line, line, job.part.width);
                }
            const Rect shown = MapRect(job.part, [&](std::uint32_t x, std::uint32_t y, std::uint32_t* u, std::uint32_t* v) {
                UprightPoint(o, W, H, x, y, u, v);
            });
            // Its rows among the region's BMP rows (the bottom row first), from its own bottom row.
            const std::size_t top = shown.y - wanted.y, left = shown.x - wanted.x;
            const std::size_t at = (wanted.height - top - shown.height) * stride + left * 3;
            const DecodedRows rows{first, static_cast<std::size_t>(rowBytes), job.part.width, job.part.height, channels};
            WriteBmpRows(rows, o, {}, background, out.subspan(at), stride);
            return true;
        };

        // As many tiles at once as there are cores, up to kMaxTileThreads and within kTilesBudget: a tile
        // being decoded holds its planes and its RGB, about 5 bytes a pixel (7 with transparency), and its
        // decoder's own state
        // (dav1d's for AV1 some 16 MiB, measured).
        const std::uint64_t tileBytes = std::uint64_t{plan.tileWidth} * plan.tileHeight * (channels == 4 ? 7 : 5) +
                                        (plan.tileType == FourCc("av01") ? std::uint64_t{16} << 20 : std::uint64_t{1} << 20);
        const std::size_t workers = std::min<std::uint64_t>(
            {jobs.size(), std::max(1u, std::thread::hardware_concurrency()), kMaxTileThreads, std::max<std::uint64_t>(1, kTilesBudget / tileBytes)});
        std::atomic<std::size_t> next{0};
        std::atomic<bool> stop{false};
        std::mutex firstFailure;
        pixels::PictureError failure;
        const auto work = [&] {
            for (std::size_t i; !stop && (i = next++) < jobs.size();) {
                pixels::PictureError failed;
                bool done = false;
                try {
                    done = one(jobs[i], &failed);
                } catch (const std::bad_alloc&) {
                    failed = pixels::OutOfMemoryError();
                }
                if (!done) {
                    const std::lock_guard<std::mutex> lock(firstFailure);
                    if (!stop.exchange(true)) failure = std::move(failed);
                }
            }
        };
        std::vector<std::thread> helpers;
        try {
            for (std::size_t k = 1; k < workers; ++k) helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // Fewer helpers than asked for: the tiles are shared among those there are.
        }
        work();
        for (std::thread& helper : helpers) helper.join();
        if (stop) {
            if (error != nullptr) *error = std::move(failure);
            return false;
        }
        return true;
    }

    // The upright rows a row (or, turned, a column) of tiles shows: the band of rows that holds `v`.
    void ChunkOf(std::uint32_t v, std::uint32_t* start, std::uint32_t* end) const {
        const TilePlan& plan = *plan_;
        const bool turned = plan.orientation >= 5;
        const std::uint32_t side = turned ? plan.grid.width : plan.grid.height;
        const std::uint32_t tile = turned ? plan.tileWidth : plan.tileHeight;
        // Upright rows go along the stored rows (columns, turned) for orientations 1, 2, 5 and 6, against
        // them for the others.
        const bool down = plan.orientation == 3 || plan.orientation == 4 || plan.orientation == 7 || plan.orientation == 8;
        const std::uint32_t s = down ? side - 1 - v : v;
        const std::uint32_t s0 = s / tile * tile, s1 = std::min(side, s0 + tile);
        *start = down ? side - s1 : s0;
        *end = down ? side - s0 : s1;
    }

    // The bands of the upright region from the top: a row of tiles at a time is decoded into rows of its
    // own, and the bands are taken from it.
    bool TiledBands(const DecodeRequest& request, std::uint32_t bandRows, const BandSink& sink, pixels::PictureError* error) {
        const Region& r = request.region;
        if (!r.Empty() && (std::uint64_t{r.x} + r.width > info_.width || std::uint64_t{r.y} + r.height > info_.height)) {
            if (error != nullptr) *error = {pixels::PictureErrorCode::Unsupported, "the part asked for lies outside the picture"};
            return false;
        }
        const Rect wanted = r.Empty() ? Rect{0, 0, info_.width, info_.height} : Rect{r.x, r.y, r.width, r.height};
        const std::size_t stride = (std::size_t{wanted.width} * 3 + 3) & ~std::size_t{3};
        bandRows = std::clamp<std::uint32_t>(bandRows, 1, wanted.height);
        std::vector<std::uint8_t> band(stride * bandRows), chunk;
        std::uint32_t chunkStart = 0, chunkEnd = 0;  // the region's rows the chunk holds
        for (std::uint32_t top = 0; top < wanted.height; top += bandRows) {
            const std::uint32_t rows = std::min(bandRows, wanted.height - top);
            for (std::uint32_t i = 0; i < rows; ++i) {
                const std::uint32_t v = wanted.y + top + i;
                if (v < chunkStart || v >= chunkEnd) {
                    ChunkOf(v, &chunkStart, &chunkEnd);
                    chunkStart = std::max(chunkStart, wanted.y);
                    chunkEnd = std::min(chunkEnd, wanted.y + wanted.height);
                    chunk.assign(stride * (chunkEnd - chunkStart), 0);
                    if (!TiledRegion({wanted.x, chunkStart, wanted.width, chunkEnd - chunkStart}, request.background, chunk,
                                     stride, error))
                        return false;
                }
                const std::uint8_t* from = chunk.data() + std::size_t{chunkEnd - 1 - v} * stride;
                std::memcpy(band.data() + std::size_t{rows - 1 - i} * stride, from, stride);
            }
            if (!sink(top, rows, band.data(), stride)) {
                if (error != nullptr && !error->failed()) *error = {pixels::PictureErrorCode::ReadFailed, "the decoding was stopped"};
                return false;
            }
        }
        return true;
    }

    std::vector<std::uint8_t> bytes_;
    HeifPointer<heif_context> context_;
    HeifPointer<heif_image_handle> primary_;
    std::vector<std::uint8_t> profile_;
    std::unique_ptr<ColourTransform> transform_;
    heif::Layout layout_;  // its spans point into bytes_
    std::optional<TilePlan> plan_;
};

// The ICC profile the primary image carries ("prof" or "rICC"), or none (an nclx colour description
// alone is left to libheif's conversion to RGB).
std::vector<std::uint8_t> IccProfile(const heif_image_handle* handle) {
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    std::vector<std::uint8_t> profile;
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return profile;
    profile.resize(heif_image_handle_get_raw_color_profile_size(handle));
    if (profile.empty() || heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok)
        profile.clear();
    return profile;
}

}  // namespace

std::unique_ptr<PictureDecoder> OpenHeif(std::span<const std::uint8_t> file, pixels::PictureError* error) {
    auto fail = [&](pixels::PictureError why) -> std::unique_ptr<PictureDecoder> {
        if (error != nullptr) *error = std::move(why);
        return nullptr;
    };
    try {
        std::vector<std::uint8_t> bytes(file.begin(), file.end());
        // The file's own account of its images first: what is refused here is refused before libheif reads
        // or decodes anything. Boxes this cannot read are left for libheif to name what is wrong.
        heif::Layout layout;
        std::string why;
        const bool laidOut = heif::ReadLayout(bytes, &layout, &why);
        const heif::Item* item = laidOut ? layout.Find(layout.primary) : nullptr;
        Checked checked;
        if (laidOut && layout.items.size() > kMaxHeifItems)
            return fail({pixels::PictureErrorCode::TooLarge, "the HEIF file has " + std::to_string(layout.items.size()) +
                                                                 " items, more than the " + std::to_string(kMaxHeifItems) +
                                                                 " the program reads"});
        if (item != nullptr) {
            pixels::PictureError refused;
            if (!SizeChecks(bytes, layout).Image(item->id, 0, &checked, &refused)) return fail(refused);
        }

        HeifPointer<heif_context> context(heif_context_alloc());
        if (context == nullptr) return fail(pixels::OutOfMemoryError());
        // libheif 1.15's one limit of its own: a side. The pixel count, and the sizes it does not check
        // (a grid's canvas, its tiles), are checked above.
        heif_context_set_maximum_image_size_limit(context.get(), kMaxHeifSide);
        heif_error failure = heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr);
        if (failure.code != heif_error_Ok)
            return fail(CutShort(file) ? Damaged("the HEIF data ends early") : HeifError(failure));
        heif_image_handle* primary = nullptr;
        failure = heif_context_get_primary_image_handle(context.get(), &primary);
        HeifPointer<heif_image_handle> handle(primary);
        if (failure.code != heif_error_Ok) return fail(HeifError(failure));
        if (!laidOut) return fail(Damaged("the HEIF data is damaged (" + why + ")"));
        if (item == nullptr) return fail(Damaged("the HEIF data is damaged (its primary image has no entry)"));

        // The size once libheif has applied the file's rotation and cropping.
        const int width = heif_image_handle_get_width(handle.get()), height = heif_image_handle_get_height(handle.get());
        pixels::PictureError tooLarge;
        if (width < 0 || height < 0 || !WithinPictureLimits(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height), &tooLarge))
            return fail(width < 0 || height < 0 ? Damaged("the HEIF picture has no size") : tooLarge);
        PictureInfo info;
        info.format = Format::Heif;
        info.width = static_cast<std::uint32_t>(width);
        info.height = static_cast<std::uint32_t>(height);
        info.hasAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
        std::vector<std::uint8_t> profile = IccProfile(handle.get());
        info.hasColourProfile = !profile.empty();
        std::optional<TilePlan> plan = PlanTiles(bytes, layout, *item, checked, info.width, info.height);
        if (plan && info.hasAlpha != !plan->alphaTiles.empty()) plan.reset();
        return std::make_unique<HeifDecoder>(std::move(bytes), std::move(context), std::move(handle), info,
                                             std::move(profile), std::move(layout), std::move(plan));
    } catch (const std::bad_alloc&) {
        return fail(pixels::OutOfMemoryError());
    }
}

}  // namespace formats
