/*
 * Builds BMP files of one fixed size in memory, and runs and compares picture jobs on them.
 * Layouts calls Picture for each layout, which fills a BmpLayout and hands it to WriteBmp with
 * either run-length codes or packed rows of hashed values. A test writes the bytes to disk, runs
 * Make on the path for two ways of reading and passes both results to ExpectSamePicture. Pixel
 * data is computed from coordinates, so each run gives the same files.
 */
#pragma once
// Pictures of every layout the loader reads, and the check that two jobs made the same picture, for the
// converter's picture-work tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/frame_job.h"
#include "bmp_file.h"
#include "tests/gdi_loader/bmp_fixture.h"

namespace frame_job_fixture {

using namespace bmp_fixture;

// An odd width leaves rows short of BMP's four-byte boundary: 211 pixels take 633 bytes at 24 bits
// and are padded to 636.
constexpr int kWidth = 211, kHeight = 157;

// Run-length codes for every row: runs, absolute runs, a delta over two rows, and an end of bitmap a
// few rows below the top.
inline std::vector<BYTE> RunLengthCodes(int depth) {
    std::vector<BYTE> codes;
    for (int y = 0; y < kHeight - 6; ++y) {
        if (y == 40) {
            codes.insert(codes.end(), {0, 2, 17, 2});  // right and up, past two rows
            // Rows 40 and 41 get no codes; y must follow the delta so that the next codes are
            // computed for row 42.
            y += 2;
        }
        int x = 0;
        while (x < kWidth - 40) {
            const BYTE count = static_cast<BYTE>(5 + (x * 7 + y) % 30);
            codes.insert(codes.end(), {count, static_cast<BYTE>(x * 3 + y)});
            x += count;
            // An absolute run needs at least 3 pixels, because 0, 1 and 2 after a zero byte mean
            // end of line, end of bitmap and delta; this gives 3 to 11.
            const BYTE absolute = static_cast<BYTE>(3 + (x + y) % 9);
            codes.insert(codes.end(), {0, absolute});
            const std::size_t bytes = depth == 8 ? absolute : (absolute + 1u) / 2;
            // Absolute data is padded to an even number of bytes: 5 pixels at 4 bits fill 3 bytes,
            // so 4 are written.
            for (std::size_t i = 0; i < bytes + bytes % 2; ++i) codes.push_back(static_cast<BYTE>(i * 29 + x + y));
            x += absolute;
        }
        codes.insert(codes.end(), {0, 0});
    }
    codes.insert(codes.end(), {0, 1});
    return codes;
}

inline std::vector<BYTE> Picture(int depth, DWORD compression, Masks masks, bool topDown, std::size_t colours,
                          Header header = Header::Info) {
    BmpLayout layout;
    layout.header = header;
    layout.width = kWidth;
    layout.height = kHeight;
    layout.topDown = topDown;
    layout.bitCount = static_cast<WORD>(depth);
    layout.compression = compression;
    layout.masks = masks;
    layout.colours = DistinctColours(colours);
    if (compression == BI_RLE8 || compression == BI_RLE4) return WriteBmp(layout, RunLengthCodes(depth));
    return WriteBmp(layout, PackRows(kWidth, kHeight, depth, topDown, [depth](int x, int y) {
                        const DWORD v = static_cast<DWORD>(x * 5 + y * 11 + (x * y) % 7) * 2654435761u;
                        // Indexed depths take the top bits of the product, which are the
                        // well-mixed ones; at 4 bits that gives 0 to 15 even when the table has 10
                        // colours.
                        return depth == 32 ? v : (depth <= 8 ? v >> (32 - depth) : v >> 16);
                    }));
}

struct Made {
    bool ok = false;
    CDIB image;
    POINT corner{};
};

inline void Make(Made& made, const std::string& path, FrameJob job, CImagePalette& palette) {
    made.ok = MakeFramePicture(path.c_str(), job, palette, &made.image, &made.corner);
}

// A failed ASSERT leaves just this function, not the calling test, so a test's loop goes on to its
// next case.
inline void ExpectSamePicture(const Made& got, const Made& whole) {
    ASSERT_TRUE(got.ok);
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(got.corner.x, whole.corner.x);
    EXPECT_EQ(got.corner.y, whole.corner.y);
    ASSERT_EQ(got.image.m_pInfo.size(), whole.image.m_pInfo.size());
    EXPECT_EQ(std::memcmp(got.image.m_pInfo.get(), whole.image.m_pInfo.get(), whole.image.m_pInfo.size()), 0);
    // The length comes from the whole picture's header, so both buffers are checked to hold that
    // many bytes before the compare.
    const std::size_t rows = whole.image.Header()->biSizeImage;
    ASSERT_GE(got.image.BitsSize(), rows);
    ASSERT_GE(whole.image.BitsSize(), rows);
    EXPECT_EQ(std::memcmp(got.image.Bits(), whole.image.Bits(), rows), 0);
}

struct Layout {
    const char* what;
    std::vector<BYTE> file;
};

// Every layout the loader reads, at kWidth x kHeight.
inline std::vector<Layout> Layouts() {
    const Masks none{};
    return {
        {"1 bit", Picture(1, BI_RGB, none, false, 2)},
        {"4 bits, 10 colours: values past the table", Picture(4, BI_RGB, none, false, 10)},
        {"8 bits, 200 colours, top-down", Picture(8, BI_RGB, none, true, 200)},
        {"8 bits, core header", Picture(8, BI_RGB, none, false, 256, Header::Core)},
        {"RLE8", Picture(8, BI_RLE8, none, false, 256)},
        {"RLE4, 12 colours", Picture(4, BI_RLE4, none, false, 12)},
        {"16 bits 5-5-5", Picture(16, BI_RGB, none, false, 0)},
        {"16-bit fields 5-6-5, top-down", Picture(16, BI_BITFIELDS, {0xF800, 0x07E0, 0x001F, 0}, true, 0)},
        {"24 bits", Picture(24, BI_RGB, none, false, 0)},
        {"24 bits top-down", Picture(24, BI_RGB, none, true, 0)},
        {"32 bits", Picture(32, BI_RGB, none, false, 0)},
        {"32-bit fields 10-10-10", Picture(32, BI_BITFIELDS, {0x3FF00000, 0x000FFC00, 0x000003FF, 0}, false, 0)},
    };
}

}  // namespace frame_job_fixture
