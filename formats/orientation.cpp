/*
 * Reads the orientation number out of an EXIF block and maps stored pixels to their upright places
 * for such a number. Absent or unusable data gives 1, which the mapping treats as no change.
 */
#include "formats/orientation.h"

#include <libexif/exif-data.h>

#include <vector>

namespace formats {

int ExifOrientation(std::span<const std::uint8_t> exif) {
    // libexif finds the block by its "Exif\0\0" header, which the callers have already stripped.
    static constexpr std::uint8_t kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    // A TIFF header alone takes eight bytes, so a shorter block cannot hold a tag.
    if (exif.size() < 8) return 1;
    std::vector<std::uint8_t> block(kHeader, kHeader + sizeof kHeader);
    block.insert(block.end(), exif.begin(), exif.end());

    ExifData* data = exif_data_new();
    if (data == nullptr) return 1;
    // Read only: no repairing of the block to the standard, no dropping of tags it does not know.
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_unset_option(data, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_load_data(data, block.data(), static_cast<unsigned int>(block.size()));
    int orientation = 1;
    if (ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
        entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->data != nullptr &&
        entry->size >= 2) {
        // The value follows the block's own byte order: bytes 00 06 are 6 in a big-endian block
        // but 1536 in a little-endian one, which the range check turns down.
        const int value = exif_get_short(entry->data, exif_data_get_byte_order(data));
        if (value >= 1 && value <= 8) orientation = value;
    }
    exif_data_unref(data);
    return orientation;
}

// Needs x < width and y < height, as the subtractions are unsigned. With orientation 6, pixel (0,
// 0) of a 4 x 3 picture lands at (2, 0), the top right corner.
void UprightPoint(int orientation, std::uint32_t width, std::uint32_t height, std::uint32_t x, std::uint32_t y,
                  std::uint32_t* uprightX, std::uint32_t* uprightY) {
    std::uint32_t ux = x, uy = y;
    switch (orientation) {
        case 2: ux = width - 1 - x; break;
        case 3: ux = width - 1 - x; uy = height - 1 - y; break;
        case 4: uy = height - 1 - y; break;
        case 5: ux = y; uy = x; break;
        case 6: ux = height - 1 - y; uy = x; break;
        case 7: ux = height - 1 - y; uy = width - 1 - x; break;
        case 8: ux = y; uy = width - 1 - x; break;
        default: break;
    }
    *uprightX = ux;
    *uprightY = uy;
}

}  // namespace formats
