// Reading a drop's files: the count, each name's length, copies that fit the buffer or are cut short,
// the point, and the calls on no drop.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/framework/dropped_files.h"
#include "platform/shell/drop_files.h"

namespace {

// The second literal is split because a hex escape takes in as many hex digits as follow, and the
// "e" would become part of \x9F. Both paths are 16 bytes long; the second has just 14 characters,
// as two of them take two bytes each in UTF-8.
DroppedFiles TwoFiles() { return DroppedFiles{{"/home/user/a.bmp", "/tmp/Gr\xC3\xBC\xC3\x9F" "e.bmp"}, POINT{12, 34}}; }

TEST(DragQueryFile, CountsAndMeasuresTheFiles) {
    DroppedFiles files = TwoFiles();
    EXPECT_EQ(DragQueryFileA(&files, kDragQueryFileCount, nullptr, 0), 2u);
    EXPECT_EQ(DragQueryFileA(&files, 0, nullptr, 0), 16u);
    EXPECT_EQ(DragQueryFileA(&files, 1, nullptr, 0), 16u) << "bytes of UTF-8, not characters";
    EXPECT_EQ(DragQueryFileA(&files, 2, nullptr, 0), 0u) << "past the last file";
    DroppedFiles none;
    EXPECT_EQ(DragQueryFileA(&none, kDragQueryFileCount, nullptr, 0), 0u);
}

TEST(DragQueryFile, CopiesAtMostOneLessThanTheBufferAndANul) {
    DroppedFiles files = TwoFiles();
    const struct {
        // The room given includes the NUL and the result does not, so a room of 16 copies 15 bytes
        // and cuts the last letter of the 16-byte name.
        UINT cch;
        UINT copied;
        const char* text;
    } cases[] = {
        {64, 16, "/home/user/a.bmp"},
        {17, 16, "/home/user/a.bmp"},  // exactly room for the name and its NUL
        {16, 15, "/home/user/a.bm"},
        {2, 1, "/"},
        {1, 0, ""},
    };
    for (const auto& c : cases) {
        // The array is larger than the biggest room of 64, so buffer[c.cch] is a valid element in
        // each case.
        char buffer[80];
        std::memset(buffer, 'x', sizeof(buffer));
        EXPECT_EQ(DragQueryFileA(&files, 0, buffer, c.cch), c.copied) << c.cch;
        EXPECT_STREQ(buffer, c.text) << c.cch;
        EXPECT_EQ(buffer[c.cch], 'x') << c.cch << ": nothing written past the buffer";
    }
    char untouched = 'x';
    // A buffer with no room returns 0 and is left alone; the length is the answer for a null
    // buffer.
    EXPECT_EQ(DragQueryFileA(&files, 0, &untouched, 0), 0u);
    EXPECT_EQ(untouched, 'x');
}

TEST(DragQueryFile, ThePointAndANullDrop) {
    DroppedFiles files = TwoFiles();
    POINT point{};
    EXPECT_TRUE(DragQueryPoint(&files, &point));
    EXPECT_EQ(point.x, 12);
    EXPECT_EQ(point.y, 34);
    // The result tells whether the drop fell inside the client area, so the same point now gives
    // false.
    files.insideClientArea = false;
    EXPECT_FALSE(DragQueryPoint(&files, &point));
    EXPECT_FALSE(DragQueryPoint(&files, nullptr));
    EXPECT_FALSE(DragQueryPoint(nullptr, &point));
    char buffer[8] = "left";
    EXPECT_EQ(DragQueryFileA(nullptr, kDragQueryFileCount, nullptr, 0), 0u);
    EXPECT_EQ(DragQueryFileA(nullptr, 0, buffer, sizeof(buffer)), 0u);
    EXPECT_STREQ(buffer, "left");
    DragFinish(nullptr);  // allowed
    // DragFinish takes over the drop, so this one is made with new and not freed here. The drops
    // on the stack in the other tests must not be handed to it.
    DragFinish(new DroppedFiles(TwoFiles()));
}

}  // namespace
