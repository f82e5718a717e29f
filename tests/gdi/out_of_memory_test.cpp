// Memory that cannot be had: a device call fails and says so by its result, or does its work another way,
// and never throws.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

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

// The nearest-colour cache reserves address space for its answers; where it cannot, every lookup still
// gives the plain search's answer.
TEST(PaletteMemory, LookupsWithoutRoomForTheCacheGiveThePlainAnswers) {
    auto body = [] {
        std::vector<BYTE> storage(sizeof(LOGPALETTE) + 256 * sizeof(PALETTEENTRY));
        auto* logical = reinterpret_cast<LOGPALETTE*>(storage.data());
        logical->palVersion = 0x300;
        logical->palNumEntries = 256;
        for (int i = 0; i < 256; ++i)
            logical->palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(i * 37), static_cast<BYTE>(i * 11), static_cast<BYTE>(255 - i), 0};
        HPALETTE palette = CreatePalette(logical);
        if (palette == nullptr) return 4;
        for (DWORD colour : {RGB(0, 0, 0), RGB(255, 255, 255), RGB(12, 200, 99), RGB(250, 3, 128)}) {
            UINT best = 0;
            int bestDistance = 1 << 30;
            for (UINT i = 0; i < 256; ++i) {
                const PALETTEENTRY& e = logical->palPalEntry[i];
                const int dr = e.peRed - GetRValue(colour), dg = e.peGreen - GetGValue(colour), db = e.peBlue - GetBValue(colour);
                if (dr * dr + dg * dg + db * db < bestDistance) bestDistance = dr * dr + dg * dg + db * db, best = i;
            }
            if (GetNearestPaletteIndex(palette, colour) != best) return 5;
        }
        DeleteObject(palette);
        return 0;
    };
    // Less room than the cache's 16 MiB of answers.
    EXPECT_EXIT(test::RunInLittleMemory(std::uint64_t{4} << 20, body), ::testing::ExitedWithCode(0), "");
}

}  // namespace
