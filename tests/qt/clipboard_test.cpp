// The window system's clipboard through the framework's calls: a picture another program copied as a
// packed DIB, transparency over black, a file manager's copied files, and text that is neither.
#include "tests/qt/test_dialog.h"

#include <cstring>

#include "platform/base/bitmap_structs.h"
#include "platform/base/global_memory.h"
#include "platform/framework/clipboard.h"
#include "platform/shell/drop_files.h"

namespace {

class ClipboardTest : public DialogTest {
protected:
    // Most tests here leave the clipboard open, also when an ASSERT ends them early, so it is
    // closed for them. Closing comes before clearing, because data already handed out stays for as
    // long as the clipboard is open.
    void TearDown() override {
        CloseClipboard();
        ui_test::ClearClipboard();
        DialogTest::TearDown();
    }
    // The DIB's pixel bytes (blue, green, red, reserved), bottom row first; empty when there is none.
    std::vector<BYTE> DibPixels(BITMAPINFOHEADER& header) {
        // The handle stays the clipboard's: it is locked only while the bytes are copied out, and
        // not freed here.
        HANDLE dib = GetClipboardData(CF_DIB);
        if (dib == nullptr) return {};
        const auto* bytes = static_cast<const BYTE*>(GlobalLock(dib));
        std::memcpy(&header, bytes, sizeof(header));
        // All that follows the header counts as pixels. This holds for 32-bit BI_RGB, which has
        // neither palette nor masks, and needs GlobalSize to be exact: a 3 by 2 picture is 40 + 24
        // bytes.
        std::vector<BYTE> pixels(bytes + sizeof(header), bytes + GlobalSize(dib));
        GlobalUnlock(dib);
        return pixels;
    }
};

TEST_F(ClipboardTest, AThreeByTwoPictureComesBottomUpInBlueGreenRedOrder) {
    ui_test::PutPictureOnClipboard(3, 2, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,    // top: red, green, blue
                                          0xFF123456, 0xFFFFFFFF, 0xFF000000});  // bottom
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_HDROP));
    ASSERT_TRUE(OpenClipboard(dialog.m_hWnd));
    BITMAPINFOHEADER header{};
    const std::vector<BYTE> pixels = DibPixels(header);
    EXPECT_EQ(header.biSize, 40u);
    EXPECT_EQ(header.biWidth, 3);
    EXPECT_EQ(header.biHeight, 2);
    EXPECT_EQ(header.biBitCount, 32);
    EXPECT_EQ(header.biCompression, BI_RGB);
    // 0xFF123456 turns into 56 34 12 00: the colours run from blue to red and the alpha byte
    // becomes zero. A row is 3 * 4 = 12 bytes, a multiple of four already, so no padding lies
    // between rows.
    const std::vector<BYTE> expected{0x56, 0x34, 0x12, 0, 0xFF, 0xFF, 0xFF, 0, 0x00, 0x00, 0x00, 0,
                                     0x00, 0x00, 0xFF, 0, 0x00, 0xFF, 0x00, 0, 0xFF, 0x00, 0x00, 0};
    EXPECT_EQ(pixels, expected);
}

TEST_F(ClipboardTest, TransparencyIsCompositedOverBlack) {
    // The colours are not premultiplied. At alpha 0x80, red is 255 * 128 / 255 = 128 (0x80) and
    // green 128 * 128 / 255 = 64 (0x40); the tolerance of 1 below leaves the rounding open. The
    // first pixel is white with alpha 0, so any of its colour showing through would be noticed.
    ui_test::PutPictureOnClipboard(3, 1, {0x00FFFFFF, 0x80FF8000, 0xFF336699});  // clear, half, opaque
    ASSERT_TRUE(OpenClipboard(dialog.m_hWnd));
    BITMAPINFOHEADER header{};
    const std::vector<BYTE> pixels = DibPixels(header);
    // An ASSERT, because the lines below index into the twelve bytes.
    ASSERT_EQ(pixels.size(), 12u);
    EXPECT_EQ(std::vector<BYTE>(pixels.begin(), pixels.begin() + 4), (std::vector<BYTE>{0, 0, 0, 0})) << "clear: black";
    EXPECT_EQ(pixels[4], 0);               // blue 0
    EXPECT_NEAR(pixels[5], 0x40, 1);       // green 0x80 at half
    EXPECT_NEAR(pixels[6], 0x80, 1);       // red 0xFF at half
    EXPECT_EQ(pixels[7], 0);
    EXPECT_EQ(std::vector<BYTE>(pixels.begin() + 8, pixels.end()), (std::vector<BYTE>{0x99, 0x66, 0x33, 0}));
}

TEST_F(ClipboardTest, CopiedFilesComeThroughCfHdrop) {
    // The second path has a space and a two-byte UTF-8 letter, so its length is 16 bytes but 15
    // characters; the lengths compared below are in bytes, without the terminating zero.
    const std::vector<std::string> paths{"/home/user/one.bmp", "/tmp/zwei \xC3\xBC.bmp"};
    ui_test::PutFilesOnClipboard(paths);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_HDROP));
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
    ASSERT_TRUE(OpenClipboard(dialog.m_hWnd));
    auto drop = static_cast<HDROP>(GetClipboardData(CF_HDROP));
    ASSERT_NE(drop, nullptr);
    ASSERT_EQ(DragQueryFileA(drop, kDragQueryFileCount, nullptr, 0), 2u);
    for (UINT i = 0; i < 2; ++i) {
        char name[256];
        ASSERT_EQ(DragQueryFileA(drop, i, name, sizeof(name)), paths[i].size());
        EXPECT_EQ(std::string(name), paths[i]);
    }
    EXPECT_EQ(GetClipboardData(CF_DIB), nullptr);
}

TEST_F(ClipboardTest, TextOrNothingIsNeitherAPictureNorFiles) {
    // The text is a valid looking path on purpose: text naming a file must not pass for a copied
    // file.
    const std::function<void()> contents[] = {[] { ui_test::PutTextOnClipboard("/tmp/a.bmp"); },
                                              [] { ui_test::ClearClipboard(); }};
    for (const auto& put : contents) {
        put();
        EXPECT_FALSE(IsClipboardFormatAvailable(CF_DIB));
        EXPECT_FALSE(IsClipboardFormatAvailable(CF_HDROP));
        ASSERT_TRUE(OpenClipboard(dialog.m_hWnd));
        EXPECT_EQ(GetClipboardData(CF_DIB), nullptr);
        EXPECT_EQ(GetClipboardData(CF_HDROP), nullptr);
        EXPECT_TRUE(CloseClipboard());
    }
}

TEST_F(ClipboardTest, TheDataIsTheClipboardsUntilItCloses) {
    ui_test::PutPictureOnClipboard(1, 1, {0xFF000080});
    ASSERT_TRUE(OpenClipboard(dialog.m_hWnd));
    HANDLE first = GetClipboardData(CF_DIB);
    ASSERT_NE(first, nullptr);
    // The contents are replaced while the clipboard is open, so the same handle must come back
    // although a newer picture exists.
    ui_test::PutPictureOnClipboard(2, 1, {0xFF800000, 0xFF800000});
    EXPECT_EQ(GetClipboardData(CF_DIB), first) << "what was given stays while open";
    EXPECT_TRUE(CloseClipboard());
    ASSERT_TRUE(OpenClipboard(dialog.m_hWnd));
    BITMAPINFOHEADER header{};
    // Only the header matters here. Without a DIB it would stay zeroed and the width check would
    // fail.
    DibPixels(header);
    EXPECT_EQ(header.biWidth, 2) << "opened again: the new picture";
}

}  // namespace
