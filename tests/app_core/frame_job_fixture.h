/*
 * Runs a picture job into a result that keeps its success flag, image and corner together, then
 * compares two such results byte by byte. Both jobs must have succeeded before their headers,
 * colour tables and pixels are looked at.
 */
#pragma once
// The pictures of every layout (bmp_fixture.h) and the check that two jobs made the same picture, for the
// converter's picture-work tests.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/frame_job.h"
#include "app/image_steps.h"
#include "image/dib.h"
#include "image/image_palette.h"
#include "bmp_file.h"
#include "tests/gdi_loader/bmp_fixture.h"

namespace frame_job_fixture {

using namespace bmp_fixture;

constexpr int kWidth = kLayoutWidth, kHeight = kLayoutHeight;

struct Made {
    bool ok = false;
    CDIB image;
    POINT corner{};
};

inline void Make(Made& made, const std::string& path, FrameJob job, CImagePalette& palette) {
    made.ok = MakeFramePicture(path.c_str(), job, palette, &made.image, &made.corner);
}

inline void ExpectSamePicture(const Made& got, const Made& whole) {
    ASSERT_TRUE(got.ok);
    ASSERT_TRUE(whole.ok);
    EXPECT_EQ(got.corner.x, whole.corner.x);
    EXPECT_EQ(got.corner.y, whole.corner.y);
    ASSERT_EQ(got.image.m_pInfo.size(), whole.image.m_pInfo.size());
    EXPECT_EQ(std::memcmp(got.image.m_pInfo.get(), whole.image.m_pInfo.get(), whole.image.m_pInfo.size()), 0);
    // The sizes are checked first so that memcmp cannot read past either buffer. Only the bytes
    // the header counts are compared, so a buffer may be longer than its rows.
    const std::size_t rows = whole.image.Header()->biSizeImage;
    ASSERT_GE(got.image.BitsSize(), rows);
    ASSERT_GE(whole.image.BitsSize(), rows);
    EXPECT_EQ(std::memcmp(got.image.Bits(), whole.image.Bits(), rows), 0);
}

}  // namespace frame_job_fixture
