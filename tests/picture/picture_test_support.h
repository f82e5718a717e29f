#pragma once
// Files and comparisons for the plain picture suite.
#include <string>
#include <vector>

#include "image/picture.h"
#include "tests/common/temp_folder.h"

namespace picture_test {

inline std::string Written(const test::TempFolder& folder, const std::string& name, const std::vector<BYTE>& bytes) {
    const std::string path = (folder.path() / name).string();
    test::WriteFile(path, std::string(bytes.begin(), bytes.end()));
    return path;
}

// A picture's two blocks as plain bytes, for comparing pictures.
struct Blocks {
    std::vector<BYTE> info;
    std::vector<BYTE> bits;
    bool operator==(const Blocks&) const = default;
};

inline Blocks BlocksOf(const Picture& picture) {
    return {{picture.m_pInfo.get(), picture.m_pInfo.get() + picture.m_pInfo.size()},
            {picture.Bits(), picture.Bits() + picture.BitsSize()}};
}

// Rows [top, top + count) of a bottom-up picture, counted from the top, as they lie in its block.
inline std::vector<BYTE> RowsFromTop(const Picture& picture, int top, int count) {
    const std::size_t stride = static_cast<std::size_t>(picture.BytesPerLine());
    const BYTE* first = picture.Bits() + stride * static_cast<std::size_t>(picture.Height() - top - count);
    return {first, first + stride * static_cast<std::size_t>(count)};
}

// Whether the first `count` entries of two colour tables have the same colours (their fourth bytes,
// which readers set to 0, aside).
inline bool SameColours(const RGBQUAD* table, const BYTE* other, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const BYTE* entry = other + 4 * i;
        if (table[i].rgbBlue != entry[0] || table[i].rgbGreen != entry[1] || table[i].rgbRed != entry[2]) return false;
    }
    return true;
}

}  // namespace picture_test
