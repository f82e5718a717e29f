#pragma once
// HEIF files laid out box by box by the tests: grids, overlays and their tiles as a file can declare
// them (libheif 1.15 writes no grid), with tiles coded by libheif's own encoders (x265, aom) or with
// bytes that are never decoded. For the formats tests and the converter's.
#include <libheif/heif.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "formats/heif_grid.h"

namespace heif_files {

using Bytes = std::vector<std::uint8_t>;

// `value` big-endian in `bytes` bytes (zeros before it past eight).
inline void Put(Bytes* b, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b->push_back(i < 8 ? static_cast<std::uint8_t>(value >> (8 * i)) : 0);
}

inline Bytes Box(const char* type, const Bytes& contents) {
    Bytes box;
    Put(&box, 8 + contents.size(), 4);
    box.insert(box.end(), type, type + 4);
    box.insert(box.end(), contents.begin(), contents.end());
    return box;
}

inline Bytes FullBox(const char* type, int version, std::uint32_t flags, const Bytes& contents) {
    Bytes body;
    Put(&body, static_cast<std::uint32_t>(version) << 24 | flags, 4);
    body.insert(body.end(), contents.begin(), contents.end());
    return Box(type, body);
}

inline Bytes Ispe(std::uint32_t width, std::uint32_t height) {
    Bytes b;
    Put(&b, width, 4);
    Put(&b, height, 4);
    return FullBox("ispe", 0, 0, b);
}
// A quarter turn counter-clockwise `turns` times.
inline Bytes Irot(int turns) { return Box("irot", {static_cast<std::uint8_t>(turns & 3)}); }
// Mirrored about a vertical axis (0) or a horizontal one (1).
inline Bytes Imir(int axis) { return Box("imir", {static_cast<std::uint8_t>(axis & 1)}); }
// The colour as nclx: primaries, transfer, matrix, full range.
inline Bytes ColrNclx(int primaries, int transfer, int matrix, bool fullRange) {
    Bytes b = {'n', 'c', 'l', 'x'};
    Put(&b, primaries, 2);
    Put(&b, transfer, 2);
    Put(&b, matrix, 2);
    b.push_back(fullRange ? 0x80 : 0);
    return Box("colr", b);
}
inline Bytes AlphaAuxC() {
    const char urn[] = "urn:mpeg:hevc:2015:auxid:1";
    return FullBox("auxC", 0, 0, Bytes(urn, urn + sizeof urn));
}
// A grid's description: 16-bit sizes when they fit, else 32-bit.
inline Bytes GridData(std::uint32_t rows, std::uint32_t columns, std::uint32_t width, std::uint32_t height) {
    const bool wide = width > 0xFFFF || height > 0xFFFF;
    Bytes b = {0, static_cast<std::uint8_t>(wide ? 1 : 0), static_cast<std::uint8_t>(rows - 1),
               static_cast<std::uint8_t>(columns - 1)};
    Put(&b, width, wide ? 4 : 2);
    Put(&b, height, wide ? 4 : 2);
    return b;
}
// An overlay's description: the canvas and each image's place, 32-bit fields.
inline Bytes OverlayData(std::uint32_t width, std::uint32_t height, const std::vector<std::pair<std::int32_t, std::int32_t>>& at) {
    Bytes b = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    Put(&b, width, 4);
    Put(&b, height, 4);
    for (const auto& [x, y] : at) {
        Put(&b, static_cast<std::uint32_t>(x), 4);
        Put(&b, static_cast<std::uint32_t>(y), 4);
    }
    return b;
}

struct Item {
    std::uint32_t id = 0;
    std::string type;
    bool hidden = false;
    std::vector<int> properties;  // 1-based into File::properties; negative: essential
    Bytes data;
    bool inIdat = false;
};

struct Reference {
    std::string type;
    std::uint32_t from = 0;
    std::vector<std::uint32_t> to;
};

struct File {
    std::string brand = "heic";
    std::uint32_t primary = 1;
    std::vector<Bytes> properties;
    std::vector<Item> items;
    std::vector<Reference> references;

    int AddProperty(const Bytes& box) {
        for (std::size_t i = 0; i < properties.size(); ++i)
            if (properties[i] == box) return static_cast<int>(i + 1);
        properties.push_back(box);
        return static_cast<int>(properties.size());
    }
};

// The file: ftyp, meta (hdlr, pitm, iinf, iloc, iprp, iref, idat), then mdat. Items whose data are the
// same bytes share them in mdat.
inline Bytes Write(const File& f) {
    std::map<Bytes, std::uint64_t> placed;
    Bytes mdat, idat;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> where;  // offset within mdat or idat, length
    for (const Item& item : f.items) {
        Bytes& into = item.inIdat ? idat : mdat;
        std::uint64_t at = 0;
        if (!item.inIdat && placed.count(item.data)) {
            at = placed[item.data];
        } else {
            at = into.size();
            into.insert(into.end(), item.data.begin(), item.data.end());
            if (!item.inIdat) placed[item.data] = at;
        }
        where.emplace_back(at, item.data.size());
    }
    const auto meta = [&](std::uint64_t mdatAt) {
        Bytes hdlr;
        Put(&hdlr, 0, 4);
        hdlr.insert(hdlr.end(), {'p', 'i', 'c', 't'});
        Put(&hdlr, 0, 12);
        hdlr.push_back(0);
        Bytes pitm;
        Put(&pitm, f.primary, 2);
        Bytes iinf;
        Put(&iinf, f.items.size(), 2);
        for (const Item& item : f.items) {
            Bytes e;
            Put(&e, item.id, 2);
            Put(&e, 0, 2);
            e.insert(e.end(), item.type.begin(), item.type.end());
            e.push_back(0);
            const Bytes infe = FullBox("infe", 2, item.hidden ? 1 : 0, e);
            iinf.insert(iinf.end(), infe.begin(), infe.end());
        }
        Bytes iloc = {0x44, 0x00};
        Put(&iloc, f.items.size(), 2);
        for (std::size_t i = 0; i < f.items.size(); ++i) {
            Put(&iloc, f.items[i].id, 2);
            Put(&iloc, f.items[i].inIdat ? 1 : 0, 2);
            Put(&iloc, 0, 2);
            Put(&iloc, 1, 2);
            Put(&iloc, where[i].first + (f.items[i].inIdat ? 0 : mdatAt), 4);
            Put(&iloc, where[i].second, 4);
        }
        Bytes ipco;
        for (const Bytes& p : f.properties) ipco.insert(ipco.end(), p.begin(), p.end());
        const bool wide = f.properties.size() > 127;
        Bytes ipma;
        Put(&ipma, f.items.size(), 4);
        for (const Item& item : f.items) {
            Put(&ipma, item.id, 2);
            ipma.push_back(static_cast<std::uint8_t>(item.properties.size()));
            for (int p : item.properties) {
                const std::uint32_t index = static_cast<std::uint32_t>(p < 0 ? -p : p);
                Put(&ipma, (p < 0 ? (wide ? 0x8000u : 0x80u) : 0u) | index, wide ? 2 : 1);
            }
        }
        Bytes iprp = Box("ipco", ipco);
        const Bytes ipmaBox = FullBox("ipma", 0, wide ? 1 : 0, ipma);
        iprp.insert(iprp.end(), ipmaBox.begin(), ipmaBox.end());
        Bytes iref;
        for (const Reference& r : f.references) {
            Bytes b;
            Put(&b, r.from, 2);
            Put(&b, r.to.size(), 2);
            for (std::uint32_t to : r.to) Put(&b, to, 2);
            const Bytes box = Box(r.type.c_str(), b);
            iref.insert(iref.end(), box.begin(), box.end());
        }
        Bytes body;
        for (const Bytes& box : {FullBox("hdlr", 0, 0, hdlr), FullBox("pitm", 0, 0, pitm), FullBox("iinf", 0, 0, iinf),
                                 FullBox("iloc", 1, 0, iloc), Box("iprp", iprp)})
            body.insert(body.end(), box.begin(), box.end());
        if (!f.references.empty()) {
            const Bytes box = FullBox("iref", 0, 0, iref);
            body.insert(body.end(), box.begin(), box.end());
        }
        if (!idat.empty()) {
            const Bytes box = Box("idat", idat);
            body.insert(body.end(), box.begin(), box.end());
        }
        return FullBox("meta", 0, 0, body);
    };
    Bytes ftypBody(f.brand.begin(), f.brand.end());
    Put(&ftypBody, 0, 4);
    ftypBody.insert(ftypBody.end(), {'m', 'i', 'f', '1'});
    ftypBody.insert(ftypBody.end(), f.brand.begin(), f.brand.end());
    Bytes file = Box("ftyp", ftypBody);
    const std::uint64_t metaSize = meta(0).size();
    const Bytes metaBox = meta(file.size() + metaSize + 8);
    file.insert(file.end(), metaBox.begin(), metaBox.end());
    const Bytes mdatBox = Box("mdat", mdat);
    file.insert(file.end(), mdatBox.begin(), mdatBox.end());
    return file;
}

// A coded image as libheif's encoder writes it: its item type, its properties (the decoder
// configuration, the colour; not its size, nor any rotation) and its data.
struct Coded {
    std::string type;
    std::vector<Bytes> properties;
    Bytes data;
    std::uint32_t width = 0, height = 0;
};

inline heif_error AppendTo(heif_context*, const void* data, size_t size, void* userdata) {
    Bytes& file = *static_cast<Bytes*>(userdata);
    file.insert(file.end(), static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size);
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

// The properties and data of a coded image item, as Coded gives them.
inline bool Extract(const Bytes& file, const formats::heif::Layout& layout, const formats::heif::Item& item, Coded* coded) {
    std::string why;
    if (!formats::heif::ItemData(file, layout, item, file.size(), &coded->data, &why)) return false;
    const formats::heif::Property* size = layout.FindProperty(item, formats::heif::FourCc("ispe"));
    if (size == nullptr || !formats::heif::ReadSpatialExtents(*size, &coded->width, &coded->height)) return false;
    for (const formats::heif::PropertyUse& use : item.properties) {
        const formats::heif::Property& p = layout.properties[use.index - 1];
        if (p.type == formats::heif::FourCc("ispe") || p.type == formats::heif::FourCc("irot") ||
            p.type == formats::heif::FourCc("imir") || p.type == formats::heif::FourCc("auxC"))
            continue;
        coded->properties.emplace_back(p.box.begin(), p.box.end());
    }
    coded->type = item.type == formats::heif::FourCc("av01") ? "av01" : "hvc1";
    return true;
}

// `pixels` (width x height, 3 bytes a pixel, or 4 with `alpha`) encoded by libheif; an empty type when
// the codec is missing. Its width and height are those of the coded image (a padded one is larger than
// the picture). With `alpha`, the transparency's coded image too.
inline Coded Encode(const Bytes& pixels, std::uint32_t width, std::uint32_t height, heif_compression_format codec,
                    Coded* alpha = nullptr) {
    Coded coded;
    if (!heif_have_encoder_for_format(codec)) return coded;
    const int channels = alpha != nullptr ? 4 : 3;
    heif_image* image = nullptr;
    heif_image_create(static_cast<int>(width), static_cast<int>(height), heif_colorspace_RGB,
                      alpha != nullptr ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &image);
    heif_image_add_plane(image, heif_channel_interleaved, static_cast<int>(width), static_cast<int>(height), 8);
    int stride = 0;
    std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(plane + std::size_t(y) * stride, pixels.data() + std::size_t(y) * width * channels, width * channels);
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    heif_context_get_encoder_for_format(context, codec, &encoder);
    heif_encoder_set_lossy_quality(encoder, 80);
    const bool encoded = heif_context_encode_image(context, image, encoder, nullptr, nullptr).code == heif_error_Ok;
    heif_encoder_release(encoder);
    Bytes file;
    heif_writer writer{1, AppendTo};
    if (encoded) heif_context_write(context, &writer, &file);
    heif_context_free(context);
    heif_image_release(image);
    formats::heif::Layout layout;
    std::string why;
    if (!encoded || !formats::heif::ReadLayout(file, &layout, &why)) return coded;
    const formats::heif::Item* item = layout.Find(layout.primary);
    // libheif 1.15 writes a picture its encoder pads (to whole blocks) as a grid of that one padded image.
    if (item != nullptr && item->type == formats::heif::FourCc("grid")) {
        const std::vector<std::uint32_t>* tile = layout.ReferencesFrom(item->id, formats::heif::FourCc("dimg"));
        item = tile != nullptr && tile->size() == 1 ? layout.Find(tile->front()) : nullptr;
    }
    if (item == nullptr) return coded;
    if (alpha != nullptr) {
        for (const formats::heif::Reference& r : layout.references)
            if (r.type == formats::heif::FourCc("auxl") && !r.to.empty() && r.to.front() == item->id)
                if (const formats::heif::Item* plane = layout.Find(r.from); plane == nullptr || !Extract(file, layout, *plane, alpha))
                    return coded;
        if (alpha->type.empty()) return coded;
    }
    Coded own;
    if (Extract(file, layout, *item, &own)) coded = own;
    return coded;
}

// A grid as a file declares it: its canvas and size property (which a hostile file lets disagree), its
// rows and columns, its tiles (one coded image for all, or one each, row by row), what else the grid
// item has (rotation, mirroring, colour). Tile sizes are the coded images' unless `tileWidth` is set.
struct GridShape {
    std::uint32_t canvasWidth = 0, canvasHeight = 0;
    std::uint32_t ispeWidth = 0, ispeHeight = 0;  // 0: the canvas
    std::uint32_t rows = 1, columns = 1;
    std::vector<Coded> tiles;                     // one for all, or rows x columns
    std::uint32_t tileWidth = 0, tileHeight = 0;  // the tiles' size property; 0: the coded size
    std::uint32_t namedTiles = 0;                 // the tiles the grid refers to; 0: rows x columns
    std::vector<Bytes> gridProperties;            // after its size
    std::vector<Bytes> tileColour;                // taken from the tiles' properties when not empty: the tiles' own colour
    bool dropTileColour = false;
    std::vector<Coded> alphaTiles;                // a transparency grid of these, laid out as the picture's
};

// A grid of `rows` x `columns` tiles on a canvas, its size property `ispeWidth` x `ispeHeight` (0 x 0:
// the canvas's), nothing else set.
inline GridShape Shape(std::uint32_t canvasWidth, std::uint32_t canvasHeight, std::uint32_t ispeWidth, std::uint32_t ispeHeight,
                     std::uint32_t rows, std::uint32_t columns, std::vector<Coded> tiles) {
    GridShape g;
    g.canvasWidth = canvasWidth;
    g.canvasHeight = canvasHeight;
    g.ispeWidth = ispeWidth;
    g.ispeHeight = ispeHeight;
    g.rows = rows;
    g.columns = columns;
    g.tiles = std::move(tiles);
    return g;
}

inline File GridLayout(const GridShape& g) {
    File f;
    f.brand = !g.tiles.empty() && g.tiles.front().type == "av01" ? "avif" : "heic";
    f.primary = 1;
    Item grid{1, "grid", false, {}, GridData(g.rows, g.columns, g.canvasWidth, g.canvasHeight), true};
    grid.properties.push_back(f.AddProperty(Ispe(g.ispeWidth ? g.ispeWidth : g.canvasWidth, g.ispeHeight ? g.ispeHeight : g.canvasHeight)));
    for (const Bytes& p : g.gridProperties) grid.properties.push_back(f.AddProperty(p));
    f.items.push_back(grid);
    Reference dimg{"dimg", 1, {}};
    const std::uint32_t count = g.namedTiles ? g.namedTiles : g.rows * g.columns;
    for (std::uint32_t i = 0; i < count; ++i) {
        const Coded& c = g.tiles[g.tiles.size() == 1 ? 0 : i % g.tiles.size()];
        Item tile{2 + i, c.type.empty() ? "hvc1" : c.type, true, {}, c.data, false};
        for (const Bytes& p : c.properties) {
            const bool colour = p.size() > 8 && std::memcmp(p.data() + 4, "colr", 4) == 0;
            if (colour && (g.dropTileColour || !g.tileColour.empty())) continue;
            const bool config = p.size() > 8 && (std::memcmp(p.data() + 4, "hvcC", 4) == 0 || std::memcmp(p.data() + 4, "av1C", 4) == 0);
            tile.properties.push_back(config ? -f.AddProperty(p) : f.AddProperty(p));
        }
        for (const Bytes& p : g.tileColour) tile.properties.push_back(f.AddProperty(p));
        tile.properties.push_back(f.AddProperty(Ispe(g.tileWidth ? g.tileWidth : c.width, g.tileHeight ? g.tileHeight : c.height)));
        f.items.push_back(tile);
        dimg.to.push_back(2 + i);
    }
    f.references.push_back(dimg);
    if (!g.alphaTiles.empty()) {
        const std::uint32_t planeId = 2 + count;
        Item plane{planeId, "grid", true, {}, GridData(g.rows, g.columns, g.canvasWidth, g.canvasHeight), true};
        plane.properties = {f.AddProperty(Ispe(g.canvasWidth, g.canvasHeight)), f.AddProperty(AlphaAuxC())};
        f.items.push_back(plane);
        Reference planeTiles{"dimg", planeId, {}};
        for (std::uint32_t i = 0; i < count; ++i) {
            const Coded& c = g.alphaTiles[g.alphaTiles.size() == 1 ? 0 : i % g.alphaTiles.size()];
            Item tile{planeId + 1 + i, c.type, true, {}, c.data, false};
            for (const Bytes& p : c.properties) tile.properties.push_back(f.AddProperty(p));
            tile.properties.push_back(f.AddProperty(Ispe(c.width, c.height)));
            f.items.push_back(tile);
            planeTiles.to.push_back(planeId + 1 + i);
        }
        f.references.push_back(planeTiles);
        f.references.push_back({"auxl", planeId, {1}});
    }
    return f;
}

inline Bytes GridFile(const GridShape& g) { return Write(GridLayout(g)); }

// Tile bytes that are never decoded (the file is refused before): a decoder configuration box of the
// right type and a few bytes of data.
inline Coded UndecodedTile(std::uint32_t width, std::uint32_t height) {
    Coded c;
    c.type = "hvc1";
    Bytes config(23, 0);
    config[0] = 1;
    c.properties.push_back(Box("hvcC", config));
    c.data = {0, 0, 0, 4, 0x26, 0x01, 0xAF, 0x00};
    c.width = width;
    c.height = height;
    return c;
}

}  // namespace heif_files
