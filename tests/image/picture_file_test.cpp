// A picture file read whole: what another program does to the file between the size being taken and
// the bytes being read (cut short, grown) fails that file with the reason, and the process goes on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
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
void ChangeTheFileByPath(std::uint64_t size) {
    g_sizeSeen = size;
    const std::uint64_t length = g_newLength == kGrowByOne ? size + 1 : static_cast<std::uint64_t>(g_newLength);
    ASSERT_EQ(::truncate(g_path.c_str(), static_cast<off_t>(length)), 0);
}

struct SeamInstalled {
    explicit SeamInstalled(PictureFileReadSeam seam) { SetPictureFileReadSeam(seam); }
    ~SeamInstalled() { SetPictureFileReadSeam(nullptr); }
};

// Bytes of no format: read to the end of the file.
std::vector<BYTE> Pattern(std::size_t size) {
    std::vector<BYTE> bytes(size);
    for (std::size_t k = 0; k < size; ++k) bytes[k] = static_cast<BYTE>(k * 131 + (k >> 12) + 1);
    return bytes;
}

std::vector<BYTE> Joined(std::initializer_list<std::vector<BYTE>> parts) {
    std::vector<BYTE> joined;
    for (const auto& part : parts) joined.insert(joined.end(), part.begin(), part.end());
    return joined;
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

// Holes in a file (blocks that take no room on the disk) read as the zeros they are, wherever they lie.
TEST(PictureFile, AFileWithHolesIsReadAsItsBytes) {
    test::TempFolder folder;
    const std::string path = folder.File("holes.bin");
    constexpr std::size_t kSize = 40 << 20;
    std::vector<BYTE> want(kSize, 0);
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kSize), 0);
        // Data at the start, across a part's end, alone in the middle and at the very end.
        for (const std::size_t at : {std::size_t{0}, (std::size_t{4} << 20) - 100, std::size_t{21} << 20, kSize - 5000}) {
            const std::vector<BYTE> data = Pattern(5000);
            ASSERT_EQ(::pwrite(fd, data.data(), data.size(), static_cast<off_t>(at)), 5000);
            std::copy(data.begin(), data.end(), want.begin() + static_cast<std::ptrdiff_t>(at));
        }
        ::close(fd);
    }
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    if (static_cast<std::uint64_t>(info.st_blocks) * 512 >= kSize) GTEST_SKIP() << "the file system made no holes";
    PictureError error;
    const std::optional<PictureFileBytes> bytes = ReadPictureFile(path.c_str(), &error);
    ASSERT_TRUE(bytes.has_value()) << error.reason;
    ASSERT_EQ(bytes->size(), kSize);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes->get()));
}

// What a JPEG, PNG or WebP file holds after its picture's data is not read: the bytes end there (a head
// the formats' detection looks at is always kept); a file whose structure leads to no end is read whole.
TEST(PictureFile, WhatFollowsAPicturesDataIsNotRead) {
    const auto bytes = [](std::initializer_list<int> values) {
        std::vector<BYTE> out;
        for (const int v : values) out.push_back(static_cast<BYTE>(v));
        return out;
    };
    const auto text = [](const std::string& t) { return std::vector<BYTE>(t.begin(), t.end()); };
    const std::vector<BYTE> junk = Joined({bytes({0xFF, 0xD9, 0xFF, 0xD8}), text("IEND"), Pattern(5000)});
    const std::vector<BYTE> soi = bytes({0xFF, 0xD8});
    // An APP1 segment whose content holds an EOI (a thumbnail's): skipped by its length.
    const std::vector<BYTE> app1 = Joined({bytes({0xFF, 0xE1, 0x00, 0x0A}), bytes({1, 2, 0xFF, 0xD9, 0xFF, 0xD8, 7, 8})});
    const std::vector<BYTE> sos = bytes({0xFF, 0xDA, 0x00, 0x08, 1, 1, 0, 0, 63, 0});
    // A scan's data (every 0xFF in it stuffed): a stuffed 0xFF, restart markers, fill bytes before a
    // stuffed 0xFF.
    std::vector<BYTE> coded = Pattern(200);
    for (BYTE& b : coded) b = b == 0xFF ? 0xFE : b;
    const std::vector<BYTE> scan =
        Joined({coded, bytes({0xFF, 0x00, 5, 0xFF, 0xD0, 6, 0xFF, 0xFF, 0x00, 7, 0xFF, 0xD7}), coded});
    // Garbage between segments and fill bytes before a marker, as libjpeg skips them.
    const std::vector<BYTE> eoi = bytes({0x12, 0x34, 0xFF, 0x00, 0xFF, 0xFF, 0xD9});
    const std::vector<BYTE> jpeg = Joined({soi, app1, sos, scan, bytes({0xFF, 0xC4, 0x00, 0x04, 9, 9}), sos, scan, eoi});
    const auto chunk = [&](const std::string& type, std::size_t length) {
        return Joined({bytes({0, 0, static_cast<int>(length >> 8), static_cast<int>(length & 0xFF)}), text(type),
                       std::vector<BYTE>(length, 0x49), bytes({1, 2, 3, 4})});
    };
    const std::vector<BYTE> png = Joined({bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), chunk("IHDR", 13),
                                          chunk("IDAT", 300), chunk("tEXt", 40), chunk("IDAT", 2), chunk("IEND", 0)});
    const auto riff = [&](std::size_t payload) {
        return Joined({text("RIFF"), bytes({static_cast<int>(payload & 0xFF), static_cast<int>(payload >> 8), 0, 0}),
                       text("WEBPVP8 "), Pattern(payload - 8)});
    };
    // A chunk type that is no word after IHDR; a RIFF that says more than the file holds.
    const std::vector<BYTE> pngBadType =
        Joined({std::vector<BYTE>(png.begin(), png.begin() + 33), bytes({0, 0, 0, 4, 'I', 'D', '4', 'T'}), junk});
    std::vector<BYTE> riffPastTheEnd = riff(4000);
    riffPastTheEnd.resize(3000);
    struct Case {
        const char* what;
        std::vector<BYTE> file;
        std::size_t length;  // what is read; 0: all of it
    };
    const Case cases[] = {
        {"a JPEG and junk", Joined({jpeg, junk}), jpeg.size()},
        {"a JPEG alone", jpeg, jpeg.size()},
        {"a JPEG without its EOI", Joined({soi, app1, sos, scan, coded}), 0},
        {"a JPEG cut in its APP1", Joined({soi, bytes({0xFF, 0xE1, 0x40, 0x00, 0xFF, 0xD9}), Pattern(300)}), 0},
        {"a JPEG with a segment length of 1", Joined({soi, bytes({0xFF, 0xE0, 0x00, 0x01}), eoi, Pattern(300)}), 0},
        {"a tiny JPEG and junk", Joined({soi, eoi, junk}), 64},
        {"a PNG and junk", Joined({png, junk}), png.size()},
        {"a PNG whose chunk type is no word", pngBadType, 0},
        {"a WebP and junk", Joined({riff(4000), junk}), 4008},
        {"a WebP whose RIFF runs past the file", riffPastTheEnd, 0},
        {"no format", Joined({Pattern(3000), jpeg, png}), 0},
    };
    test::TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<BYTE>& file = c.file;
        const std::size_t length = c.length == 0 ? file.size() : c.length;
        const std::string path = folder.Write("picture", file);
        PictureError error;
        const std::optional<PictureFileBytes> read = ReadPictureFile(path.c_str(), &error);
        ASSERT_TRUE(read.has_value()) << error.reason;
        ASSERT_EQ(read->size(), length);
        EXPECT_TRUE(std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length), read->get()));
    }
}

// The window's Open goes the same way: the message names the file and gives the reason.
TEST(PictureFile, TheWindowsLoadSaysTheFileWasCutShort) {
    test::TempFolder folder;
    std::vector<BYTE> jpeg = Pattern(64 << 10);
    jpeg[0] = 0xFF, jpeg[1] = 0xD8, jpeg[2] = 0xFF;  // a JPEG's first bytes, for Load's route
    g_path = folder.Write("photo.jpg", jpeg);
    g_newLength = 1000;
    SeamInstalled seam(&ChangeTheFileByPath);
    test::CapturedMessages messages;
    CDIB dib;
    EXPECT_EQ(dib.Load(g_path.c_str()), 0);
    ASSERT_EQ(messages.texts.size(), 1u);
    EXPECT_EQ(messages.texts[0], "Failed to open file: " + g_path + "\nthe file was cut short while it was read");
}

}  // namespace
