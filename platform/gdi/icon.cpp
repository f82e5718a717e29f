/*
 * Turns icon and cursor bytes into IconObject pictures and hands out handles to them.
 * DecodeIconFile checks the directory, picks one entry and passes that entry's bytes to
 * DecodeImage, which unpacks palette indexes and mask bits into one colour and one mask value per
 * pixel. The resource loaders run that path through Cached, each with its own static map that owns
 * the objects, so a handle stays valid for later calls. Standard pointer shapes skip decoding and
 * carry only an id and a nominal size. Failures travel back as null, with a reason when the caller
 * gave a string for it.
 */
#include "platform/gdi/icon.h"

#include "pixels/picture_limits.h"

#include <array>
#include <cstdint>
#include <map>

#include "platform/resources/resource.h"

namespace {

constexpr std::size_t kDirectoryHeaderSize = 6;
constexpr std::size_t kDirectoryEntrySize = 16;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr int kPreferredSide = 32;

// LoadStandardCursor accepts only ids in this list, so a new IDC_ constant has no effect until it
// is added here and the array size raised.
constexpr std::array<int, 11> kStandardCursorIds = {IDC_ARROW,    IDC_IBEAM,    IDC_WAIT,   IDC_CROSS,
                                                    IDC_SIZENWSE, IDC_SIZENESW, IDC_SIZEWE, IDC_SIZENS,
                                                    IDC_SIZEALL,  IDC_NO,       IDC_HAND};

// Little-endian and unchecked: the caller must already have made sure that at + 1 lies inside the
// span (at + 3 for Read32).
std::uint32_t Read16(std::span<const unsigned char> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8);
}

std::uint32_t Read32(std::span<const unsigned char> bytes, std::size_t at) {
    return Read16(bytes, at) | (Read16(bytes, at + 2) << 16);
}

std::unique_ptr<IconObject> Fail(std::string* error, const char* why) {
    if (error) *error = why;
    return nullptr;
}

struct DirectoryEntry {
    int width = 0;
    int height = 0;
    // These two words mean planes and bit count in an icon file but the hot spot in a cursor file;
    // only the directory's type tells which, so they are kept raw until DecodeIconFile knows it.
    std::uint32_t planesOrHotspotX = 0;
    std::uint32_t bitCountOrHotspotY = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
};

DirectoryEntry ReadEntry(std::span<const unsigned char> bytes, std::size_t at) {
    DirectoryEntry entry;
    // The side is stored in one byte, so 256 does not fit and is written as 0.
    entry.width = bytes[at] == 0 ? 256 : bytes[at];
    entry.height = bytes[at + 1] == 0 ? 256 : bytes[at + 1];
    entry.planesOrHotspotX = Read16(bytes, at + 4);
    entry.bitCountOrHotspotY = Read16(bytes, at + 6);
    entry.size = Read32(bytes, at + 8);
    entry.offset = Read32(bytes, at + 12);
    return entry;
}

std::uint64_t Stride(std::uint64_t width, std::uint64_t bitCount) { return pixels::RowStride(width, bitCount); }

// The pixel value at column x of a packed row of 1, 4 or 8 bits per pixel.
unsigned PackedValue(const unsigned char* row, int x, int bitCount) {
    const int perByte = 8 / bitCount;
    const unsigned byte = row[x / perByte];
    // The leftmost pixel sits in the highest bits. At 4 bits per pixel, x = 4 is in byte 2 with
    // shift 8 - 4 * 1 = 4 (the high half), and x = 5 is in the same byte with shift 0.
    const int shift = 8 - bitCount * (x % perByte + 1);
    return (byte >> shift) & ((1u << bitCount) - 1);
}

std::unique_ptr<IconObject> DecodeImage(std::span<const unsigned char> image, std::string* error) {
    // Tested before the header length, so that even a very short PNG gets this reason instead of
    // the one for a cut-off header.
    if (image.size() >= 4 && image[0] == 0x89 && image[1] == 'P' && image[2] == 'N' && image[3] == 'G')
        return Fail(error, "PNG images are not read");
    if (image.size() < kInfoHeaderSize) return Fail(error, "image header is cut short");
    const std::uint32_t headerSize = Read32(image, 0);
    // A header longer than 40 bytes is accepted; the colour table is then looked for after its
    // full stated length.
    if (headerSize < kInfoHeaderSize || headerSize > image.size()) return Fail(error, "bad image header size");
    const auto width = static_cast<std::int32_t>(Read32(image, 4));
    const auto doubledHeight = static_cast<std::int32_t>(Read32(image, 8));
    const std::uint32_t planes = Read16(image, 12);
    const std::uint32_t bitCount = Read16(image, 14);
    const std::uint32_t compression = Read32(image, 16);
    const std::uint32_t coloursUsed = Read32(image, 32);
    if (width <= 0 || width > kMaxIconSide) return Fail(error, "bad image width");
    // The stored height covers the colour rows and the mask rows together, so a 32-row image says
    // 64. An odd value cannot be split in two, and a negative one is refused.
    if (doubledHeight <= 0 || doubledHeight % 2 != 0 || doubledHeight / 2 > kMaxIconSide)
        return Fail(error, "bad image height");
    if (planes != 1) return Fail(error, "bad plane count");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8) return Fail(error, "only 1, 4 and 8 bits per pixel are read");
    if (compression != 0) return Fail(error, "compressed images are not read");
    const std::uint64_t tableSize = std::uint64_t{1} << bitCount;
    // Zero means a full table: 16 entries at 4 bits per pixel.
    const std::uint64_t colourCount = coloursUsed == 0 ? tableSize : coloursUsed;
    if (colourCount > tableSize) return Fail(error, "colour table too large");

    const int height = doubledHeight / 2;
    const std::uint64_t colourStride = Stride(static_cast<std::uint64_t>(width), bitCount);
    const std::uint64_t maskStride = Stride(static_cast<std::uint64_t>(width), 1);
    const std::uint64_t tableAt = headerSize;
    // Table entries take 4 bytes each: with a 40-byte header and 16 colours the colour rows start
    // at 40 + 64 = 104, and the mask rows follow them.
    const std::uint64_t colourAt = tableAt + 4 * colourCount;
    const std::uint64_t maskAt = colourAt + colourStride * static_cast<std::uint64_t>(height);
    const std::uint64_t end = maskAt + maskStride * static_cast<std::uint64_t>(height);
    // This one check covers the table, the colour rows and the mask rows; the loops below index
    // without further tests and depend on it.
    if (end > image.size()) return Fail(error, "image data is cut short");

    auto icon = std::make_unique<IconObject>();
    icon->width = width;
    icon->height = height;
    // The centre is the default; DecodeIconFile replaces it when the file is a cursor.
    icon->hotspotX = width / 2;
    icon->hotspotY = height / 2;
    const std::size_t pixelCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    icon->colours.resize(pixelCount);
    icon->mask.resize(pixelCount);
    for (int y = 0; y < height; ++y) {
        const std::size_t sourceRow = static_cast<std::size_t>(height - 1 - y);  // rows are stored bottom-up
        const unsigned char* colourRow = image.data() + colourAt + sourceRow * colourStride;
        const unsigned char* maskRow = image.data() + maskAt + sourceRow * maskStride;
        for (int x = 0; x < width; ++x) {
            const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            const unsigned index = PackedValue(colourRow, x, static_cast<int>(bitCount));
            DWORD colour = 0;  // an index past the table shows black
            // A table may be shorter than the bit depth allows: with 10 colours at 4 bits, index
            // 12 would otherwise take pixel bytes for a colour.
            if (index < colourCount) {
                const std::size_t entry = static_cast<std::size_t>(tableAt) + 4 * index;
                // Entries are stored blue, green, red; the fourth byte is ignored.
                colour = (static_cast<DWORD>(image[entry + 2]) << 16) | (static_cast<DWORD>(image[entry + 1]) << 8) |
                         image[entry];
            }
            icon->colours[at] = colour;
            icon->mask[at] = static_cast<BYTE>(PackedValue(maskRow, x, 1));
        }
    }
    return icon;
}

// A null result from load is stored too, so an id that failed once is not tried again. The map
// owns the object through a pointer, so later insertions do not move it and handles already given
// out stay good.
template <class Loader>
HICON Cached(std::map<int, std::unique_ptr<IconObject>>& cache, int id, Loader load) {
    auto it = cache.find(id);
    if (it == cache.end()) it = cache.emplace(id, load()).first;
    return it->second.get();
}

std::unique_ptr<IconObject> DecodeResource(ResourceType type, int id, bool isCursor) {
    auto icon = DecodeIconFile(FindResourceBytes(type, id));
    if (icon) {
        icon->resourceId = id;
        // The kind of resource asked for overrides the type in the bytes, but the hot spot stays
        // as DecodeIconFile chose it from that type.
        icon->isCursor = isCursor;
    }
    return icon;
}

// A real string name, as opposed to an integer packed into the pointer, becomes id 0, and the
// lookup then goes on with 0.
int ResourceIdOf(LPCSTR name) {
    return IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<std::uintptr_t>(name)) : 0;
}

}  // namespace

DWORD IconObject::Argb(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
    // Standard shapes have a width and height but empty pixel vectors, so they get past the first
    // test and end here as transparent.
    if (at >= colours.size() || at >= mask.size()) return 0;
    if (mask[at] == 0) return 0xFF000000u | colours[at];
    // With the mask at 1, black gives 0 (transparent), while white, 0x00FFFFFF, gives 0xFF000000.
    return colours[at] == 0 ? 0u : 0xFF000000u;
}

std::unique_ptr<IconObject> DecodeIconFile(std::span<const unsigned char> bytes, std::string* error) {
    if (bytes.size() < kDirectoryHeaderSize) return Fail(error, "file is too short for an icon directory");
    const std::uint32_t type = Read16(bytes, 2);
    const std::uint32_t count = Read16(bytes, 4);
    if (Read16(bytes, 0) != 0 || (type != 1 && type != 2)) return Fail(error, "not an icon or cursor file");
    if (count == 0) return Fail(error, "the file holds no image");
    if (count > kMaxIconDirectoryEntries) return Fail(error, "too many images");
    // Has to come before any ReadEntry call, which does no bounds checks. Two images need 6 + 2 *
    // 16 = 38 bytes.
    if (kDirectoryHeaderSize + count * kDirectoryEntrySize > bytes.size()) return Fail(error, "directory is cut short");

    DirectoryEntry chosen = ReadEntry(bytes, kDirectoryHeaderSize);
    for (std::uint32_t i = 0; i < count; ++i) {
        const DirectoryEntry entry = ReadEntry(bytes, kDirectoryHeaderSize + i * kDirectoryEntrySize);
        // The directory's size only guides the choice, and the first match wins; the finished icon
        // takes its dimensions from the image's own header.
        if (entry.width == kPreferredSide && entry.height == kPreferredSide) {
            chosen = entry;
            break;
        }
    }
    // The offset is compared first so that the unsigned subtraction cannot wrap. In a 1000-byte
    // file, offset 900 with size 200 fails because only 100 bytes remain.
    if (chosen.offset > bytes.size() || chosen.size > bytes.size() - chosen.offset)
        return Fail(error, "image lies outside the file");
    auto icon = DecodeImage(bytes.subspan(static_cast<std::size_t>(chosen.offset), static_cast<std::size_t>(chosen.size)), error);
    if (!icon) return nullptr;
    icon->isCursor = type == 2;
    if (icon->isCursor) {
        // Clamped to the picture: a hot spot of 40 in a 32-wide cursor becomes 31. DecodeImage
        // guarantees a width and height of at least 1, so the subtraction cannot go below zero.
        icon->hotspotX = static_cast<int>(std::min<std::uint32_t>(chosen.planesOrHotspotX, static_cast<std::uint32_t>(icon->width - 1)));
        icon->hotspotY = static_cast<int>(std::min<std::uint32_t>(chosen.bitCountOrHotspotY, static_cast<std::uint32_t>(icon->height - 1)));
    }
    return icon;
}

HICON LoadIconResource(int id) {
    static std::map<int, std::unique_ptr<IconObject>> icons;
    return Cached(icons, id, [id] { return DecodeResource(ResourceType::Icon, id, false); });
}

HCURSOR LoadCursorResource(int id) {
    static std::map<int, std::unique_ptr<IconObject>> cursors;
    return Cached(cursors, id, [id] { return DecodeResource(ResourceType::Cursor, id, true); });
}

HCURSOR LoadStandardCursor(int idc) {
    static std::map<int, std::unique_ptr<IconObject>> shapes;
    bool known = false;
    for (int standard : kStandardCursorIds) known = known || standard == idc;
    // Unknown ids leave before Cached, so they add no entries to the map.
    if (!known) return nullptr;
    return Cached(shapes, idc, [idc] {
        auto shape = std::make_unique<IconObject>();
        shape->standardCursorId = idc;
        shape->isCursor = true;
        shape->width = shape->height = 32;
        return shape;
    });
}

HCURSOR LoadCursor(HINSTANCE, int idCursor) {
    // Standard ids win: a program cursor resource numbered 32512 cannot be reached through here,
    // only through LoadCursorResource.
    if (HCURSOR standard = LoadStandardCursor(idCursor)) return standard;
    return LoadCursorResource(idCursor);
}

HCURSOR LoadCursor(HINSTANCE hInstance, LPCSTR lpCursorName) { return LoadCursor(hInstance, ResourceIdOf(lpCursorName)); }

HICON LoadIcon(HINSTANCE, int idIcon) { return LoadIconResource(idIcon); }

HICON LoadIcon(HINSTANCE hInstance, LPCSTR lpIconName) { return LoadIcon(hInstance, ResourceIdOf(lpIconName)); }
