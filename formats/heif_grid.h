#pragma once
// What a HEIF file says about its images before any of them is decoded, read from its boxes by this
// program itself (internal to formats/): the items, their properties and data, the references between
// them, and the grid and overlay descriptions that derived images carry as their data. libheif decodes
// a grid or an overlay at the size its own data declares, whatever the image's size property says, so
// every size decoding will use is read here and checked against the limits before libheif is asked.
// Every count and offset is bounded by the bytes that are there.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace formats::heif {

constexpr std::uint32_t FourCc(const char (&code)[5]) {
    return std::uint32_t(std::uint8_t(code[0])) << 24 | std::uint32_t(std::uint8_t(code[1])) << 16 |
           std::uint32_t(std::uint8_t(code[2])) << 8 | std::uint32_t(std::uint8_t(code[3]));
}

// A property box of the file's property container, whole (header included) and its contents after the
// header.
struct Property {
    std::uint32_t type = 0;
    std::span<const std::uint8_t> box, contents;
};

struct PropertyUse {
    std::uint16_t index = 0;  // 1-based into Layout::properties; 0 names no property
    bool essential = false;
};

struct Extent {
    std::uint64_t offset = 0, length = 0;  // length 0: to the end of the file (or of idat)
};

struct Item {
    std::uint32_t id = 0;
    std::uint32_t type = 0;  // 0 for an item entry of a version that has no type
    bool hidden = false;
    std::vector<PropertyUse> properties;  // in the order the association lists them
    bool located = false;
    int construction = 0;  // 0: offsets into the file, 1: into the meta box's idat
    std::vector<Extent> extents;
};

struct Reference {
    std::uint32_t type = 0, from = 0;
    std::vector<std::uint32_t> to;
};

struct Layout {
    std::uint32_t primary = 0;
    std::vector<Property> properties;
    std::vector<Item> items;
    std::vector<Reference> references;
    std::span<const std::uint8_t> idat;
    std::unordered_map<std::uint32_t, std::size_t> byId;  // an item's place in `items` (the first of an id)

    const Item* Find(std::uint32_t id) const;
    Item* Find(std::uint32_t id);
    // The first property of `type` associated with `item`; null when there is none.
    const Property* FindProperty(const Item& item, std::uint32_t type) const;
    // The items the first reference of `type` from `from` names (libheif reads only the first), or none.
    const std::vector<std::uint32_t>* ReferencesFrom(std::uint32_t from, std::uint32_t type) const;
};

// Reads the top-level meta box of an ISO base media file. False with the reason when the boxes do not
// fit the file or one another.
bool ReadLayout(std::span<const std::uint8_t> file, Layout* layout, std::string* why);

// The data of `item` (its extents one after another), at most `limit` bytes; false with the reason when
// an extent lies outside the file or the data is longer than the limit.
bool ItemData(std::span<const std::uint8_t> file, const Layout& layout, const Item& item, std::size_t limit,
              std::vector<std::uint8_t>* data, std::string* why);

// The width and height of an image spatial extents property ("ispe"); false when it is too short.
bool ReadSpatialExtents(const Property& ispe, std::uint32_t* width, std::uint32_t* height);

// A grid derived image's data: its tiles in rows x columns, the canvas they are cut to.
struct Grid {
    std::uint32_t rows = 0, columns = 0, width = 0, height = 0;
};
bool ReadGrid(std::span<const std::uint8_t> data, Grid* grid);

// An overlay derived image's data: the canvas, and where each of `count` images lies on it.
struct Overlay {
    std::uint32_t width = 0, height = 0;
    std::vector<std::int64_t> x, y;
};
bool ReadOverlay(std::span<const std::uint8_t> data, std::size_t count, Overlay* overlay);

}  // namespace formats::heif

namespace formats::heif {

// The picture size a coded image's own decoder configuration declares, which is what its decoder will
// allocate: HEVC's sequence parameter set (in the hvcC property), AV1's sequence header (its largest
// frame, in the av1C property or at the start of the image's data, `dataStart`). False when there is
// none or it cannot be read.
bool HevcCodedSize(const Property& hvcC, std::uint32_t* width, std::uint32_t* height);
bool Av1CodedSize(const Property& av1C, std::span<const std::uint8_t> dataStart, std::uint32_t* width,
                  std::uint32_t* height);

}  // namespace formats::heif
