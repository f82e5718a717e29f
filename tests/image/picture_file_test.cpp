// A picture file read whole: what another program does to the file between the size being taken and
// the bytes being read (cut short, grown) fails that file with the reason, and the process goes on.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "bmp_file.h"
#include "image/dib.h"
#include "image/picture_file.h"

namespace {

// What the seam does to the open file: its new length (or one byte more, for a file that grows).
constexpr std::int64_t kGrowByOne = -1;
std::int64_t g_newLength = 0;
std::uint64_t g_sizeSeen = 0;

// The seam that changes the file by its path, as another program would.
std::string g_path;
void ChangeTheFileByPath(int, std::uint64_t size) {
    g_sizeSeen = size;
    const std::uint64_t length = g_newLength == kGrowByOne ? size + 1 : static_cast<std::uint64_t>(g_newLength);
    ASSERT_EQ(::truncate(g_path.c_str(), static_cast<off_t>(length)), 0);
}

struct SeamInstalled {
    explicit SeamInstalled(PictureFileReadSeam seam) { SetPictureFileReadSeam(seam); }
    ~SeamInstalled() { SetPictureFileReadSeam(nullptr); }
};

std::vector<BYTE> Pattern(std::size_t size) {
    std::vector<BYTE> bytes(size);
    for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<BYTE>(k * 131 + (k >> 12));
    const BYTE jpeg[] = {0xFF, 0xD8, 0xFF};  // a JPEG's first bytes, for Load's route
    std::copy_n(jpeg, std::min(size, sizeof jpeg), bytes.begin());
    return bytes;
}

TEST(PictureFile, AFileChangedBeforeItsBytesAreReadFailsWithTheReason) {
    constexpr std::size_t kSmall = 100 << 10, kLarge = 13 << 20;  // the large one is read in parts on threads
    const std::string cut = "the file was cut short while it was read", grew = "the file grew while it was read";
    struct Case {
        std::size_t size;
        std::int64_t newLength;
        std::string reason;
    };
    const Case cases[] = {
        {kSmall, 0, cut},
        {kSmall, 1, cut},
        {kSmall, kSmall / 2, cut},
        {kSmall, kSmall - 1, cut},
        {kSmall, kGrowByOne, grew},
        {kLarge, 100, cut},
        {kLarge, 9 << 20, cut},  // inside a later part: the earlier parts are whole
        {kLarge, kLarge - 1, cut},
        {kLarge, kGrowByOne, grew},
    };
    test::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, to " + std::to_string(c.newLength));
        g_path = folder.Write("picture.jpg", Pattern(c.size));
        g_newLength = c.newLength;
        g_sizeSeen = 0;
        SeamInstalled seam(&ChangeTheFileByPath);
        PictureError error;
        const std::optional<PictureFileBytes> bytes = ReadPictureFile(g_path.c_str(), &error);
        EXPECT_EQ(g_sizeSeen, c.size) << "the size was taken before the change";
        EXPECT_FALSE(bytes.has_value());
        EXPECT_EQ(error.code, PictureErrorCode::ReadFailed);
        EXPECT_EQ(error.reason, c.reason);
    }
}

TEST(PictureFile, AFileLeftAloneIsReadWhole) {
    test::TempFolder folder;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{100} << 10, std::size_t{13} << 20}) {
        SCOPED_TRACE(size);
        const std::vector<BYTE> want = Pattern(size);
        const std::string path = folder.Write("picture.jpg", want);
        PictureError error;
        const std::optional<PictureFileBytes> bytes = ReadPictureFile(path.c_str(), &error);
        ASSERT_TRUE(bytes.has_value()) << error.reason;
        ASSERT_EQ(bytes->size(), size);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes->get()));
    }
}

// The window's Open goes the same way: the message names the file and gives the reason.
TEST(PictureFile, TheWindowsLoadSaysTheFileWasCutShort) {
    test::TempFolder folder;
    g_path = folder.Write("photo.jpg", Pattern(64 << 10));
    g_newLength = 1000;
    SeamInstalled seam(&ChangeTheFileByPath);
    test::CapturedMessages messages;
    CDIB dib;
    EXPECT_EQ(dib.Load(g_path.c_str()), 0);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "Failed to open file: " + g_path + "\nthe file was cut short while it was read");
}

}  // namespace
