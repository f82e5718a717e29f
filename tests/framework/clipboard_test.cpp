// The clipboard's calls over a backend of the test's own: opening, the packed DIB made from the rows
// the backend gives, the size limit, the file list, and no backend at all.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/bitmap_structs.h"
#include "platform/base/global_memory.h"
#include "platform/framework/clipboard.h"
#include "platform/framework/dropped_files.h"

namespace {

// Tests write the public fields directly, and a width of 0 stands for an empty clipboard. The two
// counters show how often the clipboard asked for the picture and how far each read got.
class FakeClipboard : public ClipboardBackend {
public:
    bool HasPicture() override { return width > 0; }
    bool ReadPicture(ClipboardPictureReceiver& receiver) override {
        ++reads;
        // `Begin` learns the size before any row is handed over, and a false from it ends the read
        // with `rowsGiven` unchanged. The attempt still counts in `reads`, which was raised first.
        if (width == 0 || !receiver.Begin(width, height)) return false;
        // Stops at `height` or once a row would start past the end of `pixels`. Only the start of
        // the row is checked, so a test whose rows are read has to fill whole rows.
        for (LONG y = 0; y < height && y * width < static_cast<LONG>(pixels.size()); ++y) {
            ++rowsGiven;
            receiver.Row(y, pixels.data() + static_cast<std::size_t>(y) * width);
        }
        return true;
    }
    std::vector<std::string> Files() override { return files; }

    LONG width = 0;
    LONG height = 0;
    std::vector<DWORD> pixels;  // rows top first
    std::vector<std::string> files;
    int reads = 0;
    int rowsGiven = 0;
};

class ClipboardTest : public testing::Test {
protected:
    // The backend is handed over by address. `TearDown` runs before the fixture's members are
    // destroyed, so the clipboard lets go of it while it still exists.
    void SetUp() override { SetClipboardBackend(&clipboard); }
    void TearDown() override { SetClipboardBackend(nullptr); }
    FakeClipboard clipboard;
};

// A plain `TEST`, without the fixture, so no backend is installed. It relies on the other tests
// having taken theirs away again.
TEST(ClipboardWithoutBackend, NothingOpensAndNothingIsThere) {
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_HDROP));
    EXPECT_EQ(GetClipboardData(CF_DIB), nullptr);
    EXPECT_FALSE(CloseClipboard());
}

TEST_F(ClipboardTest, TheDibIsBottomUpBlueGreenRedWithAFortyByteHeader) {
    // Every colour byte of the six pixels differs and the two rows are unlike each other, so a
    // swapped channel, row or column shows up in the byte comparison.
    clipboard.width = 3;
    clipboard.height = 2;
    clipboard.pixels = {0xFF102030, 0xFF405060, 0x00708090,   // top row (the last has alpha 0, ignored here)
                        0xFFA0B0C0, 0xFFD0E0F0, 0xFF010203};  // bottom row
    // The picture is there, but the clipboard has not been opened. This request must not reach the
    // backend either, or `reads` would be 2 further down.
    EXPECT_EQ(GetClipboardData(CF_DIB), nullptr) << "not open";
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    HANDLE dib = GetClipboardData(CF_DIB);
    ASSERT_NE(dib, nullptr);
    // A repeated request gives the same handle, and `reads` staying at 1 shows that the backend
    // was not asked again.
    EXPECT_EQ(GetClipboardData(CF_DIB), dib) << "the same data until closed";
    EXPECT_EQ(clipboard.reads, 1);
    // 40 bytes of header and 24 of pixels make 64. At four bytes a pixel each row is already a
    // multiple of four, so no padding is added.
    ASSERT_EQ(GlobalSize(dib), 40u + 3 * 2 * 4);
    const auto* bytes = static_cast<const BYTE*>(GlobalLock(dib));
    BITMAPINFOHEADER header;
    std::memcpy(&header, bytes, sizeof(header));
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 3);
    EXPECT_EQ(header.biHeight, 2) << "positive: bottom-up";
    EXPECT_EQ(header.biPlanes, 1);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biCompression, BI_RGB);
    EXPECT_EQ(header.biClrUsed, 0u);
    // Each pixel is stored low byte first with its fourth byte 0: 0xFFA0B0C0 becomes C0 B0 A0 00.
    // An alpha of FF and one of 0 both end up as 0.
    const BYTE expected[] = {0xC0, 0xB0, 0xA0, 0, 0xF0, 0xE0, 0xD0, 0, 0x03, 0x02, 0x01, 0,   // bottom row first
                             0x30, 0x20, 0x10, 0, 0x60, 0x50, 0x40, 0, 0x90, 0x80, 0x70, 0};
    EXPECT_EQ(std::memcmp(bytes + 40, expected, sizeof(expected)), 0);
    GlobalUnlock(dib);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard()) << "already closed";
    EXPECT_EQ(GetClipboardData(CF_DIB), nullptr);
}

TEST_F(ClipboardTest, APictureOfMoreThanTwoToThe28PixelsGivesNoData) {
    // The first case is a single row of 16384 pixels over the limit. In the third the product is
    // close to 2^62, which a 32-bit multiplication could not hold.
    const struct {
        LONG width, height;
        bool given;
    } cases[] = {
        {16384, 16385, false},  // 2^28 + 16384
        {1 << 28, 2, false},
        {0x7FFFFFFF, 0x7FFFFFFF, false},
        {1, 1, true},
    };
    ASSERT_TRUE(OpenClipboard(nullptr));
    for (const auto& c : cases) {
        // Data is kept while the clipboard stays open, so each case closes and opens it again to
        // make the backend answer with the new size. The first pass closes the opening made before
        // the loop.
        CloseClipboard();
        ASSERT_TRUE(OpenClipboard(nullptr));
        clipboard.width = c.width;
        clipboard.height = c.height;
        // One pixel is enough: the refused sizes must never get to a row, and the 1 x 1 picture
        // needs just this one.
        clipboard.pixels.assign(1, 0xFFFFFFFF);
        clipboard.rowsGiven = 0;
        EXPECT_EQ(GetClipboardData(CF_DIB) != nullptr, c.given) << c.width << " x " << c.height;
        if (!c.given) {
            EXPECT_EQ(clipboard.rowsGiven, 0) << "stopped before any row";
        }
    }
    CloseClipboard();
}

TEST_F(ClipboardTest, OneWindowAtATimeHasItOpen) {
    // The addresses of two locals serve as window handles. There is no window behind them; all
    // that matters is that they differ.
    int first = 0;
    int second = 0;
    auto* a = reinterpret_cast<HWND>(&first);
    auto* b = reinterpret_cast<HWND>(&second);
    ASSERT_TRUE(OpenClipboard(a));
    EXPECT_TRUE(OpenClipboard(a)) << "the window that has it open";
    EXPECT_FALSE(OpenClipboard(b));
    // The first window opened it twice, yet one close frees it for the second: openings are not
    // counted.
    EXPECT_TRUE(CloseClipboard());
    EXPECT_TRUE(OpenClipboard(b));
    EXPECT_TRUE(CloseClipboard());
}

TEST_F(ClipboardTest, FilesComeAsADropWithoutAPointAndOtherFormatsAsNothing) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_HDROP));
    // An empty answer must not be remembered: once files are there, the same open clipboard gives
    // them without being reopened.
    EXPECT_EQ(GetClipboardData(CF_HDROP), nullptr);
    clipboard.files = {"/tmp/a.bmp", "/tmp/b.bmp"};
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_HDROP));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    auto* files = static_cast<HDROP>(GetClipboardData(CF_HDROP));
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->paths, clipboard.files);
    EXPECT_FALSE(files->insideClientArea);
    EXPECT_EQ(GetClipboardData(CF_HDROP), files);
    EXPECT_EQ(GetClipboardData(CF_DIB), nullptr) << "no picture there";
    EXPECT_EQ(GetClipboardData(1), nullptr) << "text is not offered";
    EXPECT_FALSE(IsClipboardFormatAvailable(1));
    CloseClipboard();
}

TEST_F(ClipboardTest, RemovingTheBackendClosesTheClipboard) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Taking the backend away also ends the open state, so the close that follows has nothing to
    // close. `TearDown` then removes the backend a second time.
    SetClipboardBackend(nullptr);
    EXPECT_FALSE(CloseClipboard());
    EXPECT_FALSE(OpenClipboard(nullptr));
}

}  // namespace
