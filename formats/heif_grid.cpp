/*
 * Parses the box structure of a HEIF file into a Layout and, from the raw bytes alone, works out
 * the sizes that grids, overlays and HEVC or AV1 coded images declare. ReadLayout finds the meta
 * box, splits it with Children and reads item entries before anything that refers to items by
 * identifier. ItemData then gathers an item's bytes, which ReadGrid, ReadOverlay or Av1CodedSize
 * can take as input. Byte fields go through Reader and bit fields through Bits; both remember a
 * failure, so callers may read several fields and test ok() once. The Layout's spans point into
 * the file's bytes, which must outlive it.
 */
#include "formats/heif_grid.h"

#include <algorithm>

namespace formats::heif {

namespace {

// Big-endian fields read from a span; a read past its end fails and every later one too.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool ok() const { return ok_; }
    // Becomes 0 after a failure, so loops and length checks built on it stop by themselves.
    std::size_t left() const { return ok_ ? bytes_.size() - at_ : 0; }
    std::size_t at() const { return at_; }

    std::uint64_t Read(std::size_t count) {
        // Since at_ never exceeds the size, the subtraction cannot wrap, whereas at_ + count could
        // for a huge count.
        if (!ok_ || count > bytes_.size() - at_) {
            ok_ = false;
            return 0;
        }
        std::uint64_t value = 0;
        // Reading two bytes 01 02 gives 0x0102, or 258. A count of 0 gives 0 and moves nothing,
        // which the optional fields of ReadLocations rely on.
        for (std::size_t i = 0; i < count; ++i) value = value << 8 | bytes_[at_ + i];
        at_ += count;
        return value;
    }
    std::uint8_t U8() { return static_cast<std::uint8_t>(Read(1)); }
    std::uint16_t U16() { return static_cast<std::uint16_t>(Read(2)); }
    std::uint32_t U32() { return static_cast<std::uint32_t>(Read(4)); }
    void Skip(std::size_t count) {
        if (!ok_ || count > bytes_.size() - at_)
            ok_ = false;
        else
            at_ += count;
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// One box as views into the bytes it was found in: `whole` starts at its size field, `contents`
// just after its header. Nothing is copied.
struct Box {
    std::uint32_t type = 0;
    std::span<const std::uint8_t> whole, contents;
};

// The boxes that follow one another in `bytes`, each within them. False when one does not fit.
bool Children(std::span<const std::uint8_t> bytes, std::vector<Box>* boxes, std::size_t most = SIZE_MAX) {
    std::size_t at = 0;
    // Stopping at `most` leaves whatever follows the wanted boxes unexamined; reaching the end
    // with fewer boxes still counts as success.
    while (at < bytes.size() && boxes->size() < most) {
        Reader header(bytes.subspan(at));
        std::uint64_t size = header.U32();
        const std::uint32_t type = header.U32();
        // A 32-bit size of 1 means the real size follows the type as 64 bits, making the header 16
        // bytes instead of 8.
        if (size == 1) size = header.Read(8);
        else if (size == 0) size = bytes.size() - at;  // to the end of what holds it
        // A uuid box carries a 16-byte extended type that belongs to its header, so it must not
        // show up in the contents.
        if (type == FourCc("uuid")) header.Skip(16);
        // The size counts the header too, so a smaller one is malformed. Refusing it also
        // guarantees that `at` moves on by at least 8 bytes a turn, without which the loop might
        // never end.
        if (!header.ok() || size < header.at() || size > bytes.size() - at) return false;
        const std::span<const std::uint8_t> whole = bytes.subspan(at, static_cast<std::size_t>(size));
        boxes->push_back({type, whole, whole.subspan(header.at())});
        at += static_cast<std::size_t>(size);
    }
    return true;
}

bool ReadPrimary(std::span<const std::uint8_t> contents, Layout* layout) {
    Reader in(contents);
    const std::uint8_t version = in.U8();
    in.Skip(3);
    // Version 0 stores a 16-bit item identifier, later versions a 32-bit one.
    layout->primary = version == 0 ? in.U16() : in.U32();
    return in.ok();
}

// Fills layout->items and byId together. The location and association readers look items up there,
// so this has to run before them.
bool ReadItemInfo(std::span<const std::uint8_t> contents, Layout* layout) {
    Reader in(contents);
    const std::uint8_t version = in.U8();
    in.Skip(3);
    const std::uint32_t count = version == 0 ? in.U16() : in.U32();
    if (!in.ok()) return false;
    std::vector<Box> entries;
    // The entries are boxes placed right after the count, and that count caps how many are taken.
    if (!Children(contents.subspan(in.at()), &entries, count)) return false;
    for (const Box& entry : entries) {
        if (entry.type != FourCc("infe")) continue;
        Reader e(entry.contents);
        const std::uint8_t entryVersion = e.U8();
        const std::uint32_t flags = static_cast<std::uint32_t>(e.Read(3));
        Item item;
        item.hidden = (flags & 1) != 0;
        // Entries before version 2 carry no four-character type, so the item keeps type 0. Version
        // 2 has a 16-bit identifier, later versions a 32-bit one.
        if (entryVersion >= 2) {
            item.id = entryVersion == 2 ? e.U16() : e.U32();
            e.Skip(2);  // protection index
            item.type = e.U32();
        } else {
            item.id = e.U16();
        }
        if (!e.ok()) return false;
        // The index stored in byId is the size of `items` before the push, which is the place the
        // new item takes. When an identifier repeats, emplace refuses it and the push is skipped
        // too, so the two stay in step and the first entry wins.
        if (layout->byId.emplace(item.id, layout->items.size()).second) layout->items.push_back(std::move(item));
    }
    return true;
}

// Gives each known item its extents as absolute offsets into its source, with the base offset
// already added in.
bool ReadLocations(std::span<const std::uint8_t> contents, Layout* layout) {
    Reader in(contents);
    const std::uint8_t version = in.U8();
    in.Skip(3);
    const std::uint8_t sizes = in.U8(), moreSizes = in.U8();
    // Each nibble is the width in bytes of a later field: `sizes` of 0x48 means 4-byte offsets and
    // 8-byte lengths. The index width exists only from version 1 on.
    const unsigned offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = moreSizes >> 4,
                   indexSize = version >= 1 ? moreSizes & 15 : 0;
    const auto fieldSize = [](unsigned size) { return size == 0 || size == 4 || size == 8; };
    // Widths other than 0, 4 and 8 are refused before any entry is read, because one wrong width
    // would shift every field after it.
    if (version > 2 || !fieldSize(offsetSize) || !fieldSize(lengthSize) || !fieldSize(baseSize) || !fieldSize(indexSize))
        return false;
    const std::uint32_t count = version < 2 ? in.U16() : in.U32();
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
        const std::uint32_t id = version < 2 ? in.U16() : in.U32();
        // Only the low 4 bits hold the construction method. Version 0 has no such field and means
        // offsets into the file.
        const int construction = version >= 1 ? in.U16() & 15 : 0;
        in.Skip(2);  // data reference index
        const std::uint64_t base = in.Read(baseSize);
        const std::uint16_t extents = in.U16();
        std::vector<Extent> located;
        for (std::uint16_t k = 0; k < extents && in.ok(); ++k) {
            in.Skip(indexSize);
            const std::uint64_t offset = in.Read(offsetSize), length = in.Read(lengthSize);
            // Checked before adding, since a wrapped sum would be a small offset that ItemData's
            // range check could accept.
            if (offset > UINT64_MAX - base) return false;
            located.push_back({base + offset, length});
        }
        if (!in.ok()) return false;
        Item* item = layout->Find(id);
        // Locations for an unknown identifier are read past and dropped; for a repeated one the
        // first entry stays.
        if (item != nullptr && !item->located) {
            item->located = true;
            item->construction = construction;
            item->extents = std::move(located);
        }
    }
    return in.ok();
}

// Attaches property indices to items that ReadItemInfo has already stored. The indices are kept as
// read and tested against the property list only in FindProperty, so this box may come before or
// after the container.
bool ReadAssociations(std::span<const std::uint8_t> contents, Layout* layout) {
    Reader in(contents);
    const std::uint8_t version = in.U8();
    const std::uint32_t flags = static_cast<std::uint32_t>(in.Read(3));
    const std::uint32_t count = in.U32();
    // One mark for each place in `items`. A separate mark is needed because a first list may be
    // empty, which looks the same as no list at all.
    std::vector<bool> seen(layout->items.size());
    for (std::uint32_t i = 0; i < count && in.ok(); ++i) {
        const std::uint32_t id = version < 1 ? in.U16() : in.U32();
        const std::uint8_t uses = in.U8();
        std::vector<PropertyUse> listed;
        for (std::uint8_t k = 0; k < uses && in.ok(); ++k) {
            // Bit 0 of the flags selects 16-bit entries. The top bit of an entry is the essential
            // mark and the rest the index: 0x8003 and, in the short form, 0x83 both mean property
            // 3, essential.
            if (flags & 1) {
                const std::uint16_t value = in.U16();
                listed.push_back({static_cast<std::uint16_t>(value & 0x7FFF), (value & 0x8000) != 0});
            } else {
                const std::uint8_t value = in.U8();
                listed.push_back({static_cast<std::uint16_t>(value & 0x7F), (value & 0x80) != 0});
            }
        }
        if (!in.ok()) return false;
        // An item listed twice keeps its first list, as libheif reads it.
        const auto place = layout->byId.find(id);
        if (place == layout->byId.end() || seen[place->second]) continue;
        seen[place->second] = true;
        layout->items[place->second].properties = std::move(listed);
    }
    return in.ok();
}

// Each child box is one reference, and its box type is the reference type. File order is kept both
// among references and within `to`, and ReferencesFrom depends on it to return the first.
bool ReadReferences(std::span<const std::uint8_t> contents, Layout* layout) {
    Reader in(contents);
    const std::uint8_t version = in.U8();
    in.Skip(3);
    if (!in.ok()) return false;
    std::vector<Box> boxes;
    if (!Children(contents.subspan(in.at()), &boxes)) return false;
    for (const Box& box : boxes) {
        Reader r(box.contents);
        Reference reference;
        reference.type = box.type;
        reference.from = version == 0 ? r.U16() : r.U32();
        const std::uint16_t count = r.U16();
        // Testing r.ok() on each turn ends the loop once the box runs out, however large the
        // declared count is.
        for (std::uint16_t k = 0; k < count && r.ok(); ++k) reference.to.push_back(version == 0 ? r.U16() : r.U32());
        if (!r.ok()) return false;
        layout->references.push_back(std::move(reference));
    }
    return true;
}

// Takes the first property container and the first association box, in whichever order they come;
// repeats are ignored.
bool ReadProperties(std::span<const std::uint8_t> contents, Layout* layout) {
    std::vector<Box> boxes;
    bool containerSeen = false, associationsSeen = false;
    if (!Children(contents, &boxes)) return false;
    for (const Box& box : boxes) {
        if (box.type == FourCc("ipco") && !containerSeen) {
            containerSeen = true;
            std::vector<Box> properties;
            if (!Children(box.contents, &properties)) return false;
            // Properties of every type are kept, even ones nobody asks for, because associations
            // refer to them by position. Dropping one would shift all later indices.
            for (const Box& p : properties) layout->properties.push_back({p.type, p.whole, p.contents});
        } else if (box.type == FourCc("ipma") && !associationsSeen) {
            associationsSeen = true;
            if (!ReadAssociations(box.contents, layout)) return false;
        }
    }
    return true;
}

}  // namespace

const Item* Layout::Find(std::uint32_t id) const {
    const auto place = byId.find(id);
    return place == byId.end() ? nullptr : &items[place->second];
}

// The pointer leads into `items` and is invalidated when that vector grows.
Item* Layout::Find(std::uint32_t id) {
    const auto place = byId.find(id);
    return place == byId.end() ? nullptr : &items[place->second];
}

// Indices are 1-based, so index 1 is properties[0]. Index 0 and indices past the list are passed
// over, not treated as errors.
const Property* Layout::FindProperty(const Item& item, std::uint32_t type) const {
    for (const PropertyUse& use : item.properties)
        if (use.index >= 1 && use.index <= properties.size() && properties[use.index - 1].type == type)
            return &properties[use.index - 1];
    return nullptr;
}

const std::vector<std::uint32_t>* Layout::ReferencesFrom(std::uint32_t from, std::uint32_t type) const {
    for (const Reference& reference : references)
        if (reference.from == from && reference.type == type) return &reference.to;
    return nullptr;
}

// Starts from an empty Layout on every call. After a failure the Layout may be partly filled, so
// use it only when this returns true.
bool ReadLayout(std::span<const std::uint8_t> file, Layout* layout, std::string* why) {
    *layout = Layout{};
    const auto fail = [&](const char* what) {
        *why = what;
        return false;
    };
    // The top-level boxes up to the first meta box (what follows may be cut short without harm here).
    std::span<const std::uint8_t> meta;
    std::size_t at = 0;
    // Walks the boxes itself instead of calling Children, because a box that does not fit only
    // ends the search here, while Children would reject everything.
    while (at < file.size()) {
        Reader header(file.subspan(at));
        std::uint64_t size = header.U32();
        const std::uint32_t type = header.U32();
        if (size == 1) size = header.Read(8);
        else if (size == 0) size = file.size() - at;
        if (!header.ok() || size < header.at() || size > file.size() - at) break;
        if (type == FourCc("meta")) {
            meta = file.subspan(at + header.at(), static_cast<std::size_t>(size) - header.at());
            break;
        }
        at += static_cast<std::size_t>(size);
    }
    // Besides a missing meta box this catches one too short for its 4 bytes of version and flags,
    // which the next step cuts off.
    if (meta.size() < 4) return fail("it has no meta box");
    std::vector<Box> boxes;
    if (!Children(meta.subspan(4), &boxes)) return fail("its meta box holds a box that does not fit it");
    // The entries first: the locations and properties are given to items by their identifiers.
    for (const Box& box : boxes)
        if (box.type == FourCc("iinf") && !ReadItemInfo(box.contents, layout)) return fail("its item entries do not fit their box");
    // The second pass takes the remaining boxes in any order, since each one depends on the item
    // entries at most.
    for (const Box& box : boxes) {
        bool read = true;
        if (box.type == FourCc("pitm")) read = ReadPrimary(box.contents, layout);
        else if (box.type == FourCc("iloc")) read = ReadLocations(box.contents, layout);
        else if (box.type == FourCc("iprp")) read = ReadProperties(box.contents, layout);
        else if (box.type == FourCc("iref")) read = ReadReferences(box.contents, layout);
        else if (box.type == FourCc("idat")) layout->idat = box.contents;
        if (!read) return fail("its item locations, properties or references do not fit their boxes");
    }
    return true;
}

// `data` is cleared first, but a failure at a later extent leaves the earlier ones in it, so its
// contents count only when this returns true.
bool ItemData(std::span<const std::uint8_t> file, const Layout& layout, const Item& item, std::size_t limit,
              std::vector<std::uint8_t>* data, std::string* why) {
    data->clear();
    if (!item.located) {
        *why = "its data is not located";
        return false;
    }
    if (item.construction > 1) {
        *why = "its data is placed in a way this program does not read";
        return false;
    }
    // Construction method 1 counts offsets from the start of the idat contents, not from the start
    // of the file.
    const std::span<const std::uint8_t> source = item.construction == 0 ? file : layout.idat;
    for (const Extent& extent : item.extents) {
        // An offset equal to the size passes and leaves no room, so only an empty extent can
        // follow. The test also keeps the subtraction below from wrapping.
        if (extent.offset > source.size()) {
            *why = "its data lies past the end of the file";
            return false;
        }
        const std::uint64_t room = source.size() - extent.offset;
        // A length of 0 stands for everything up to the end: offset 100 in a source of 250 bytes
        // gives 150.
        const std::uint64_t length = extent.length == 0 ? room : extent.length;
        if (length > room) {
            *why = "its data lies past the end of the file";
            return false;
        }
        // Data already gathered never exceeds the limit, so the subtraction cannot wrap. Testing
        // before the insert bounds memory even when many extents name the same bytes.
        if (length > limit - data->size()) {
            *why = "its data is longer than such data can be";
            return false;
        }
        const auto first = source.begin() + static_cast<std::ptrdiff_t>(extent.offset);
        data->insert(data->end(), first, first + static_cast<std::ptrdiff_t>(length));
    }
    return true;
}

bool ReadSpatialExtents(const Property& ispe, std::uint32_t* width, std::uint32_t* height) {
    Reader in(ispe.contents);
    // The property's version and flags come before the two sizes.
    in.Skip(4);
    *width = in.U32();
    *height = in.U32();
    return in.ok();
}

// The outputs are written even when the data is too short, so they are meaningful only when this
// returns true.
bool ReadGrid(std::span<const std::uint8_t> data, Grid* grid) {
    Reader in(data);
    in.Skip(1);  // version
    const std::uint8_t flags = in.U8();
    // The bytes store one less than the count: 0 means one row and 255 means 256, so a grid is
    // never without tiles.
    grid->rows = in.U8() + 1u;
    grid->columns = in.U8() + 1u;
    // Bit 0 of the flags chooses 32-bit canvas sizes over 16-bit ones.
    const std::size_t field = (flags & 1) ? 4 : 2;
    grid->width = static_cast<std::uint32_t>(in.Read(field));
    grid->height = static_cast<std::uint32_t>(in.Read(field));
    return in.ok();
}

// `count` is supplied by the caller, as the data itself does not say how many images it places. On
// success x and y each hold `count` entries, in the order of the data.
bool ReadOverlay(std::span<const std::uint8_t> data, std::size_t count, Overlay* overlay) {
    Reader in(data);
    const std::uint8_t version = in.U8(), flags = in.U8();
    if (version != 0) return false;
    const std::size_t field = (flags & 1) ? 4 : 2;
    in.Skip(8);  // the background colour
    overlay->width = static_cast<std::uint32_t>(in.Read(field));
    overlay->height = static_cast<std::uint32_t>(in.Read(field));
    // Each image needs two fields, so three images with 16-bit fields need 12 bytes. Dividing what
    // is left, rather than multiplying the count, avoids overflow, and the loop below cannot grow
    // the vectors past what the data holds.
    if (!in.ok() || count > in.left() / (2 * field)) return false;
    // Offsets are two's complement in the field's own width, since an image may start left of or
    // above the canvas. With 16 bits, 0xFFFE has the sign bit 0x8000 set and becomes 65534 - 65536
    // = -2.
    const auto Signed = [&](std::uint64_t value) {
        const std::uint64_t sign = std::uint64_t{1} << (8 * field - 1);
        return (value & sign) ? static_cast<std::int64_t>(value) - static_cast<std::int64_t>(sign << 1)
                              : static_cast<std::int64_t>(value);
    };
    overlay->x.clear();
    overlay->y.clear();
    for (std::size_t i = 0; i < count; ++i) {
        overlay->x.push_back(Signed(in.Read(field)));
        overlay->y.push_back(Signed(in.Read(field)));
    }
    return in.ok();
}

}  // namespace formats::heif

namespace formats::heif {

namespace {

// Bits from the most significant of each byte on; a read past the end fails, and every later one too.
class Bits {
public:
    explicit Bits(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    bool ok() const { return ok_; }

    // Counts above 64 are allowed for skipping: the earlier bits are shifted out of the value and
    // only the position matters.
    std::uint64_t Read(unsigned count) {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < count; ++i) {
            if (at_ >= bytes_.size() * 8) {
                ok_ = false;
                return 0;
            }
            // Bit position 10 is in byte 1, shifted right by 5, which picks the third bit from the
            // top.
            value = value << 1 | ((bytes_[at_ / 8] >> (7 - at_ % 8)) & 1u);
            ++at_;
        }
        return value;
    }
    // HEVC's ue(v).
    std::uint64_t Golomb() {
        // Counts zeros up to the first 1, then reads as many bits again: 00101 has two zeros, so
        // it is 4 - 1 + 1 = 4. More than 31 zeros fails, which keeps the result within 32 bits.
        unsigned zeros = 0;
        while (ok_ && Read(1) == 0)
            if (++zeros > 31) ok_ = false;
        return ok_ ? (std::uint64_t{1} << zeros) - 1 + Read(zeros) : 0;
    }
    // AV1's uvlc().
    std::uint64_t Uvlc() {
        unsigned zeros = 0;
        while (ok_ && Read(1) == 0) ++zeros;
        // With 32 or more zeros the code has no value bits after the 1 and stands for the largest
        // 32-bit value; returning here also avoids an oversized shift.
        if (zeros >= 32) return 0xFFFFFFFFu;
        return (std::uint64_t{1} << zeros) - 1 + Read(zeros);
    }

private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// Fields before the size have variable length, so each must be consumed exactly to reach it. The
// result is the coded size; the cropping that may follow it is not applied.
bool HevcSequenceSize(std::span<const std::uint8_t> nal, std::uint32_t* width, std::uint32_t* height) {
    // The payload without its emulation prevention bytes (00 00 03), after the two bytes of NAL header;
    // the size comes within the first hundred or so.
    std::vector<std::uint8_t> rbsp;
    int zeros = 0;
    for (std::size_t i = 2; i < nal.size() && rbsp.size() < 256; ++i) {
        // A 3 after two zeros is dropped and the count restarts, so 00 00 03 01 becomes 00 00 01.
        // Left in, such a byte would shift every later bit.
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[i] == 0 ? zeros + 1 : 0;
        rbsp.push_back(nal[i]);
    }
    Bits in(rbsp);
    in.Read(4);  // the video parameter set's id
    // Three bits give at most 7, so the arrays of 8 below are large enough.
    const unsigned subLayers = static_cast<unsigned>(in.Read(3));
    in.Read(1);
    in.Read(96);  // the general profile, tier and level
    bool profile[8] = {}, level[8] = {};
    for (unsigned i = 0; i < subLayers; ++i) {
        profile[i] = in.Read(1) != 0;
        level[i] = in.Read(1) != 0;
    }
    // When there are sub-layers, the flag pairs are padded to eight, 16 bits in total.
    if (subLayers > 0)
        for (unsigned i = subLayers; i < 8; ++i) in.Read(2);
    // All the flags come before the sub-layer data, hence the two separate loops.
    for (unsigned i = 0; i < subLayers; ++i) {
        if (profile[i]) in.Read(88);
        if (level[i]) in.Read(8);
    }
    in.Golomb();  // the sequence parameter set's id
    if (in.Golomb() == 3) in.Read(1);  // 4:4:4: separate colour planes
    const std::uint64_t w = in.Golomb(), h = in.Golomb();
    if (!in.ok() || w > UINT32_MAX || h > UINT32_MAX) return false;
    *width = static_cast<std::uint32_t>(w);
    *height = static_cast<std::uint32_t>(h);
    return true;
}

// Steps through the sequence header's optional parts to the largest frame size. The outputs are
// written only on success, which lets Av1CodedSize try a second source.
bool Av1SequenceSize(std::span<const std::uint8_t> header, std::uint32_t* width, std::uint32_t* height) {
    Bits in(header);
    in.Read(3);  // the profile
    in.Read(1);  // a still picture
    if (in.Read(1) != 0) {
        in.Read(5);  // reduced to a still picture's header: its level
    } else {
        bool decoderModel = false;
        unsigned delayBits = 0;
        if (in.Read(1) != 0) {  // timing information
            in.Read(32);
            in.Read(32);
            if (in.Read(1) != 0) in.Uvlc();
            decoderModel = in.Read(1) != 0;
            if (decoderModel) {
                // The width of the delay fields is declared here but used only in the operating
                // points below, so it has to be carried along.
                delayBits = static_cast<unsigned>(in.Read(5)) + 1;
                in.Read(32);
                in.Read(5);
                in.Read(5);
            }
        }
        const bool displayDelay = in.Read(1) != 0;
        const unsigned points = static_cast<unsigned>(in.Read(5)) + 1;
        for (unsigned i = 0; i < points && in.ok(); ++i) {
            in.Read(12);
            // The tier bit is present only for level indices above 7.
            if (in.Read(5) > 7) in.Read(1);
            if (decoderModel && in.Read(1) != 0) {
                in.Read(delayBits);
                in.Read(delayBits);
                in.Read(1);
            }
            if (displayDelay && in.Read(1) != 0) in.Read(4);
        }
    }
    // The header first gives the number of bits in each size, then each size less one. A stored 10
    // means 11 bits, and a value of 1919 in them means a width of 1920.
    const unsigned widthBits = static_cast<unsigned>(in.Read(4)) + 1, heightBits = static_cast<unsigned>(in.Read(4)) + 1;
    const std::uint64_t w = in.Read(widthBits) + 1, h = in.Read(heightBits) + 1;
    if (!in.ok()) return false;
    *width = static_cast<std::uint32_t>(w);
    *height = static_cast<std::uint32_t>(h);
    return true;
}

// The first sequence header among the OBUs `bytes` begin with.
bool Av1SequenceSizeIn(std::span<const std::uint8_t> bytes, std::uint32_t* width, std::uint32_t* height) {
    Reader in(bytes);
    for (int obus = 0; obus < 16 && in.left() > 0; ++obus) {
        const std::uint8_t header = in.U8();
        const unsigned type = (header >> 3) & 15;
        if (header & 4) in.Skip(1);  // the extension
        // Without a size field the OBU takes all that is left. This is measured after the
        // extension byte, which is not part of the payload.
        std::uint64_t size = in.left();
        if (header & 2) {
            size = 0;
            for (int i = 0; i < 8; ++i) {
                const std::uint8_t byte = in.U8();
                // The size comes in groups of 7 bits, lowest first, with the top bit marking that
                // more follow: 85 01 is 5 + (1 << 7) = 133.
                size |= std::uint64_t{byte & 0x7Fu} << (7 * i);
                if ((byte & 0x80) == 0) break;
            }
        }
        if (!in.ok() || size > in.left()) return false;
        // Type 1 is a sequence header. The first one decides the result, even when it cannot be
        // read.
        if (type == 1) return Av1SequenceSize(bytes.subspan(in.at(), static_cast<std::size_t>(size)), width, height);
        in.Skip(static_cast<std::size_t>(size));
    }
    return false;
}

}  // namespace

bool HevcCodedSize(const Property& hvcC, std::uint32_t* width, std::uint32_t* height) {
    Reader in(hvcC.contents);
    // The fixed part of the decoder configuration, up to the number of parameter set arrays.
    in.Skip(22);
    const std::uint8_t arrays = in.U8();
    for (std::uint8_t a = 0; a < arrays && in.ok(); ++a) {
        const unsigned type = in.U8() & 0x3F;
        const std::uint16_t count = in.U16();
        for (std::uint16_t n = 0; n < count && in.ok(); ++n) {
            const std::uint16_t length = in.U16();
            if (!in.ok() || length > in.left()) return false;
            // NAL type 33 is a sequence parameter set. Arrays of other types are stepped over by
            // their lengths, and the first set found decides the result.
            if (type == 33) return HevcSequenceSize(hvcC.contents.subspan(in.at(), length), width, height);
            in.Skip(length);
        }
    }
    return false;
}

bool Av1CodedSize(const Property& av1C, std::span<const std::uint8_t> dataStart, std::uint32_t* width,
                  std::uint32_t* height) {
    // The configuration's OBUs follow 4 fixed bytes, and may be absent. If they yield no size, the
    // start of the image data is searched instead.
    if (av1C.contents.size() > 4 && Av1SequenceSizeIn(av1C.contents.subspan(4), width, height)) return true;
    return Av1SequenceSizeIn(dataStart, width, height);
}

}  // namespace formats::heif
