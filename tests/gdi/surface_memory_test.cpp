// A surface the memory cannot hold: the device call fails and says so by its result, never by throwing.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/gdi/gdi.h"
#include "tests/gdi/little_memory.h"

namespace {

TEST(SurfaceMemory, PixelsThatCannotBeHadMakeAnEmptySurface) {
    // More than the address space: no system gives it.
    const SurfacePixels impossible(std::size_t{1} << 60);
    EXPECT_TRUE(impossible.empty());
    EXPECT_EQ(impossible.data(), nullptr);
    const SurfacePixels overflowing(SIZE_MAX / 2, 0x00FF00FF);  // the byte count itself would overflow
    EXPECT_TRUE(overflowing.empty());
    const SurfacePixels small(6, 0x00123456);
    ASSERT_EQ(small.size(), 6u);
    EXPECT_EQ(small[5], 0x00123456u);
}

TEST(SurfaceMemory, ABitmapTheMemoryCannotHoldIsNotMadeAndNothingIsThrown) {
    auto body = [] {
        HDC dc = CreateCompatibleDC(nullptr);
        if (dc == nullptr) return 4;
        // 16384 x 16384 is within the device's pixel limit, but its 1 GiB of surface is not to be had.
        HBITMAP big = CreateCompatibleBitmap(dc, 16384, 16384);
        if (big != nullptr) return 5;
        // A small one still is: the failure left nothing behind.
        HBITMAP small = CreateCompatibleBitmap(dc, 64, 64);
        if (small == nullptr) return 6;
        DeleteObject(small);
        DeleteDC(dc);
        return 0;
    };
    EXPECT_EXIT(test::RunInLittleMemory(std::uint64_t{256} << 20, body), ::testing::ExitedWithCode(0), "");
}

}  // namespace
