// Reading BMP files: the program's own reader, its checks in order, and Load's two routes and messages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tuple>

#include "bmp_file.h"
#include "image/dib.h"
#include "platform/framework/cfile.h"
#include "tests/gdi/little_memory.h"

namespace {

// Reads `bytes` with the program's own reader, starting `offset` bytes into the file.
struct ReadResult {
    BOOL ok;
    std::unique_ptr<CDIB> dib;
};
ReadResult ReadBytes(const std::vector<BYTE>& bytes, std::size_t offset = 0, PictureError* error = nullptr) {
    test::TempFolder folder;
    std::vector<BYTE> file(offset, 0xAB);
    file.insert(file.end(), bytes.begin(), bytes.end());
    const std::string path = folder.Write("image.bmp", file);
    CFile cfile;
    EXPECT_TRUE(cfile.Open(path.c_str(), CFile::modeRead | CFile::shareDenyWrite));
    cfile.Seek(static_cast<std::int64_t>(offset), CFile::begin);
    auto dib = std::make_unique<CDIB>();
    const BOOL ok = error != nullptr ? dib->ReadChecked(&cfile, error) : dib->Read(&cfile);
    return {ok, std::move(dib)};
}

bool IsUntouchedBlank(CDIB& dib) {
    return dib.GetWidth() == 16 && dib.GetHeight() == 16 && dib.Header()->biBitCount == 8 && dib.BitsSize() == 256;
}

TEST(DibRead, WindowsFileKeepsHeaderTableAndPixelBlock) {
    test::BmpFile file;
    file.width = 5;  // stride 8
    file.height = 3;
    file.colors = 20;
    file.clrUsed = 20;
    const auto bytes = file.Bytes();
    auto [ok, dib] = ReadBytes(bytes);
    ASSERT_TRUE(ok);
    EXPECT_EQ(dib->GetWidth(), 5);
    EXPECT_EQ(dib->GetHeight(), 3);
    EXPECT_EQ(dib->GetColorCount(), 20u);
    EXPECT_EQ(dib->ColorCapacity(), 256u);  // room for the full table of the depth
    EXPECT_EQ(std::memcmp(dib->Colors(), bytes.data() + 54, 80), 0);
    ASSERT_EQ(dib->BitsSize(), 24u);
    EXPECT_EQ(std::memcmp(dib->Bits(), bytes.data() + 54 + 80, 24), 0);
    EXPECT_EQ(dib->Header()->biSizeImage, 24u);  // set from the rows, though the file has 0
    EXPECT_FALSE(dib->IndexInfo());
}

TEST(DibRead, StreamThatStartsAHundredBytesIn) {
    test::BmpFile file;
    file.gap = 12;
    const auto bytes = file.Bytes();
    auto [ok, dib] = ReadBytes(bytes, 100);
    ASSERT_TRUE(ok);
    ASSERT_EQ(dib->BitsSize(), 8u);
    EXPECT_EQ(std::memcmp(dib->Bits(), bytes.data() + 54 + 1024 + 12, 8), 0);
    EXPECT_EQ(std::memcmp(dib->Colors(), bytes.data() + 54, 1024), 0);
}

TEST(DibRead, TrueColourFileHasNoTableAndPixelsComeFromTheOffset) {
    test::BmpFile file;
    file.bitCount = 24;
    file.colors = 0;
    file.gap = 6;
    const auto bytes = file.Bytes();
    auto [ok, dib] = ReadBytes(bytes);
    ASSERT_TRUE(ok);
    EXPECT_EQ(dib->GetColorCount(), 0u);
    EXPECT_EQ(dib->ColorCapacity(), 0u);
    ASSERT_EQ(dib->BitsSize(), 24u);
    EXPECT_EQ(std::memcmp(dib->Bits(), bytes.data() + 60, 24), 0);
}

TEST(DibRead, CoreHeaderBecomesAWindowsHeader) {
    // 256 triplets from offset 26, each stored with reserved byte 0; a width of 0xFFFF stays positive.
    const auto bytes = test::CoreFile(0xFFFF, 1, 8, 256, 65536);
    auto [ok, dib] = ReadBytes(bytes);
    ASSERT_TRUE(ok);
    EXPECT_EQ(dib->Header()->biSize, 40u);
    EXPECT_EQ(dib->GetWidth(), 65535);
    EXPECT_EQ(dib->GetHeight(), 1);
    EXPECT_EQ(dib->Header()->biClrUsed, 0u);
    EXPECT_EQ(dib->Header()->biSizeImage, 65536u);
    for (int i = 0; i < 256; ++i) {
        const RGBQUAD c = dib->Colors()[i];
        ASSERT_EQ(c.rgbBlue, i);
        ASSERT_EQ(c.rgbGreen, 255 - i);
        ASSERT_EQ(c.rgbRed, i / 2);
        ASSERT_EQ(c.rgbReserved, 0);
    }
}

// Every refusal says why, in the user's words, and leaves the image as it was.
TEST(DibRead, RefusedFilesSayWhyAndLeaveTheImageAsItWas) {
    using Code = PictureErrorCode;
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
        Code code;
        std::string reason;
    };
    auto with = [](auto change) {
        test::BmpFile file;
        change(file);
        return file.Bytes();
    };
    auto patched = [](std::vector<BYTE> bytes, std::size_t offset, DWORD value) {
        test::Put<DWORD>(bytes, offset, value);
        return bytes;
    };
    const auto good = test::BmpFile{}.Bytes();
    std::vector<BYTE> notBm = good;
    notBm[0] = 'B', notBm[1] = 'A';
    std::vector<BYTE> png = good;
    png[0] = 0x89, png[1] = 'P', png[2] = 'N', png[3] = 'G';
    const std::string limit = std::to_string(std::uint64_t{1} << 28);
    const Case cases[] = {
        {"empty", {}, Code::Damaged, "the file is empty"},
        {"shorter than the file header", std::vector<BYTE>(good.begin(), good.begin() + 13), Code::Damaged,
         "the file is too short to be a BMP file"},
        {"not BM", notBm, Code::NotBmp, "not a BMP file"},
        {"a PNG", png, Code::NotBmp, "not a BMP file: it looks like a PNG"},
        {"a PNG's first bytes only", std::vector<BYTE>(png.begin(), png.begin() + 4), Code::NotBmp,
         "not a BMP file: it looks like a PNG"},
        {"info header cut short", std::vector<BYTE>(good.begin(), good.begin() + 50), Code::Damaged,
         "the file ends inside its header"},
        {"1-bit 1 x 1 core file of 36 bytes", test::CoreFile(1, 1, 1, 2, 4), Code::Damaged, "the file ends inside its header"},
        {"header size 64", patched(good, 14, 64), Code::Unsupported, "a header of 64 bytes is not one the program reads"},
        {"header size 108", patched(good, 14, 108), Code::Unsupported, "a header of 108 bytes is not one the program reads"},
        {"header size 124", patched(good, 14, 124), Code::Unsupported, "a header of 124 bytes is not one the program reads"},
        {"colour table cut short", std::vector<BYTE>(good.begin(), good.begin() + 54 + 500), Code::Damaged,
         "the file ends inside its colour table"},
        {"used colours the file cannot hold", with([](auto& f) { f.clrUsed = 0x12341234; }), Code::Damaged,
         "the file ends inside its colour table"},
        {"pixel offset past the end", patched(good, 10, 0x7FFFFFFF), Code::Damaged, "the file ends before its pixels"},
        {"last row one byte short", std::vector<BYTE>(good.begin(), good.end() - 1), Code::Damaged,
         "the file ends before its pixels"},
        {"rows that cannot be in the file", with([](auto& f) { f.height = 40000; f.width = 40000; f.bitCount = 32; f.colors = 0; f.pixels = {1, 2, 3}; f.sizeAdjust = 1 << 30; }),
         Code::TooLarge, "40000 x 40000 is larger than the program can hold (at most " + limit + " pixels)"},
        {"one row past the pixel limit", with([](auto& f) { f.width = 16384; f.height = 16385; f.bitCount = 1; f.colors = 2; f.pixels = {0}; }),
         Code::TooLarge, "16384 x 16385 is larger than the program can hold (at most " + limit + " pixels)"},
        {"rows claimed far beyond the file", with([](auto& f) { f.width = 3000; f.height = 2000; f.bitCount = 24; f.colors = 0; f.pixels = {0}; }),
         Code::Damaged, "the file ends before its pixels"},
        {"run-length encoded", with([](auto& f) { f.compression = BI_RLE8; }), Code::Unsupported,
         "compression 1 is not one the program reads"},
        {"bit fields", with([](auto& f) { f.compression = BI_BITFIELDS; f.bitCount = 16; f.colors = 3; }), Code::Unsupported,
         "compression 3 is not one the program reads"},
        {"compression 5", with([](auto& f) { f.compression = 5; }), Code::Unsupported, "compression 5 is not one the program reads"},
        {"2 bits per pixel", with([](auto& f) { f.bitCount = 2; f.colors = 4; }), Code::Unsupported,
         "2 bits per pixel is not a BMP depth"},
        {"width 0", with([](auto& f) { f.width = 0; f.pixels = {0, 0, 0, 0}; }), Code::Damaged, "0 x 2 is not a picture size"},
        {"width -3", with([](auto& f) { f.width = -3; f.pixels = {0, 0, 0, 0}; }), Code::Damaged, "-3 x 2 is not a picture size"},
        {"top-down rows", with([](auto& f) { f.height = -2; }), Code::Unsupported,
         "rows stored top-down are read only by the platform's loader"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureError error;
        auto [ok, dib] = ReadBytes(c.bytes, 0, &error);
        EXPECT_FALSE(ok);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.reason, c.reason);
        EXPECT_TRUE(IsUntouchedBlank(*dib));
        // Read, without a place for the reason, refuses the same files.
        EXPECT_FALSE(ReadBytes(c.bytes).ok);
    }
}

// bfSize is not read, as the platform's loader does not read it: the rows are wherever the pixel offset
// and the file's own length say, whatever the file header claims for its length.
TEST(DibRead, TheFileHeadersLengthIsNotRead) {
    struct Case {
        const char* name;
        long sizeAdjust;
    };
    const Case cases[] = {
        {"bfSize smaller than bfOffBits", -2000},
        {"bfSize at the pixel offset", -8},
        {"bfSize one byte short of the rows", -1},
        {"bfSize past the end of the file", 1000},
        {"bfSize as large as it goes", 0x7FFFFFFF},
    };
    test::BmpFile file;
    file.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    const std::vector<BYTE> rows = file.Bytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        file.sizeAdjust = c.sizeAdjust;
        auto [ok, dib] = ReadBytes(file.Bytes());
        ASSERT_TRUE(ok);
        ASSERT_EQ(dib->BitsSize(), 8u);
        EXPECT_EQ(std::memcmp(dib->Bits(), rows.data() + rows.size() - 8, 8), 0);
    }
}

// A file of `bitCount` bits whose header says width x height, laid out as far as the rows' end with
// the rows left as a hole, so that a picture of any size costs nothing on disk.
std::string WriteSparsePicture(const test::TempFolder& folder, const std::string& name, LONG width, LONG height,
                               WORD bitCount) {
    test::BmpFile file;
    file.width = width;
    file.height = height;
    file.bitCount = bitCount;
    file.colors = std::size_t{1} << bitCount;
    file.pixels = {0, 0, 0, 0};
    std::vector<BYTE> bytes = file.Bytes();
    const std::uint64_t stride = (static_cast<std::uint64_t>(width) * bitCount + 31) / 32 * 4;
    const std::uint64_t pixelOffset = 14 + 40 + 4 * file.colors;
    test::Put<DWORD>(bytes, 2, static_cast<DWORD>(pixelOffset + stride * static_cast<std::uint64_t>(height)));
    const std::string path = folder.Write(name, bytes);
    std::filesystem::resize_file(path, pixelOffset + stride * static_cast<std::uint64_t>(height));
    return path;
}

// Every failure names the path on its first line, as the message always has, and says why on the next.
TEST(DibLoad, MessagesNameThePathAndSayWhyAndTheImageStaysBlank) {
    test::TempFolder folder;
    test::BmpFile unknownHeader;
    unknownHeader.headerSize = 66;
    const std::string pipe = folder.File("pipe.bmp");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string limit = std::to_string(std::size_t{1} << 28);
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {folder.File("missing.bmp"), "Failed to open file: " + folder.File("missing.bmp") + "\nthe file does not exist"},
        {folder.Write("short.bmp", {'B', 'M', 1, 2}),
         "Failed to load file: " + folder.File("short.bmp") + "\nthe file is too short to be a BMP file"},
        {folder.Write("text.bmp", std::vector<BYTE>(100, 'x')),
         "Failed to load file: " + folder.File("text.bmp") +
             "\nnot a picture in a format the program reads (BMP, JPEG, PNG, WebP, GIF, TIFF, HEIC, HEIF or AVIF)"},
        // Told by its content, whatever its name: a PNG, and this one ends after its signature.
        {folder.Write("photo.bmp", {0x89, 'P', 'N', 'G', 13, 10, 26, 10, 0, 0}),
         "Failed to load file: " + folder.File("photo.bmp") + "\nthe PNG data ends early"},
        {folder.Write("header66.bmp", unknownHeader.Bytes()),
         "Failed to load file: " + folder.File("header66.bmp") + "\na header of 66 bytes is not one BMP files use"},
        // Neither reader opens what is not a regular file: a pipe would be waited on for ever.
        {folder.path.string(), "Failed to open file: " + folder.path.string() + "\nit is a folder, not a file"},
        {pipe, "Failed to open file: " + pipe + "\nit is a named pipe, not a file"},
        {"/dev/zero", "Failed to open file: /dev/zero\nit is a device, not a file"},
        // Past the pixel limit, however few bytes a pixel takes: neither reader takes it.
        {WriteSparsePicture(folder, "wide.bmp", 20000, 15000, 1),
         "Failed to load file: " + folder.File("wide.bmp") + "\n20000 x 15000 is larger than the program can hold (at most " +
             limit + " pixels)"},
        {WriteSparsePicture(folder, "tall.bmp", 16384, 16385, 1),
         "Failed to load file: " + folder.File("tall.bmp") + "\n16384 x 16385 is larger than the program can hold (at most " +
             limit + " pixels)"},
    };
    for (const Case& c : cases) {
        test::CapturedMessages messages;
        CDIB dib;
        EXPECT_EQ(dib.Load(c.path.c_str()), 0) << c.path;
        ASSERT_EQ(messages.texts.size(), 1u) << c.path;
        EXPECT_EQ(messages.texts[0], c.message);
        EXPECT_EQ(messages.captions[0], AfxGetAppName().str());
        EXPECT_EQ(messages.types[0] & MB_ICONMASK, MB_ICONEXCLAMATION);
        EXPECT_TRUE(IsUntouchedBlank(dib)) << c.path;
    }
}

// A file far larger than its picture: its header is checked first, and only the bytes of its rows are
// read, so a 2 GiB file (a hole on disk) whose header claims 100000 x 100000 is refused at once, and
// one of 16 x 16 pixels followed by gigabytes loads as those pixels.
TEST(DibLoad, ALongFileIsJudgedByItsHeaderAndOnlyItsRowsAreRead) {
    test::TempFolder folder;
    const std::string huge = WriteSparsePicture(folder, "huge.bmp", 100000, 100000, 1);
    std::filesystem::resize_file(huge, (std::uintmax_t{2} << 30) - 1);
    {
        test::CapturedMessages messages;
        CDIB dib;
        EXPECT_EQ(dib.Load(huge.c_str()), 0);
        ASSERT_EQ(messages.texts.size(), 1u);
        EXPECT_NE(messages.texts[0].find("100000 x 100000 is larger than the program can hold"), std::string::npos)
            << messages.texts[0];
    }
    test::BmpFile small;
    small.width = 16;
    small.height = 16;
    const std::string padded = folder.Write("padded.bmp", small.Bytes());
    std::filesystem::resize_file(padded, (std::uintmax_t{3} << 29));
    CDIB dib;
    ASSERT_EQ(dib.Load(padded.c_str()), 1);
    EXPECT_EQ(dib.GetWidth(), 16);
    EXPECT_EQ(dib.BitsSize(), 16u * 16u);
    const std::vector<BYTE> rows = small.Bytes();
    EXPECT_EQ(std::memcmp(dib.Bits(), rows.data() + 14 + 40 + 1024, 256), 0);
}

TEST(DibLoad, PlatformRouteGivesUncompressedRowsAndAFullTable) {
    test::TempFolder folder;
    struct Case {
        WORD bitCount;
        std::size_t colors;
        DWORD compression;
        std::vector<BYTE> pixels;
    };
    // An RLE8 file: only the platform's loader reads it, and the result is plain rows.
    const std::vector<BYTE> rle = {4, 9, 0, 0, 2, 5, 2, 6, 0, 1};
    const Case cases[] = {{8, 12, BI_RGB, {}}, {4, 16, BI_RGB, {}}, {1, 2, BI_RGB, {}}, {24, 0, BI_RGB, {}},
                          {8, 256, BI_RLE8, rle}};
    for (const Case& c : cases) {
        test::BmpFile file;
        file.bitCount = c.bitCount;
        file.colors = c.colors;
        file.clrUsed = c.colors == 256 || c.colors == 0 ? 0 : static_cast<DWORD>(c.colors);
        file.compression = c.compression;
        file.pixels = c.pixels;
        const std::string path = folder.Write("image.bmp", file.Bytes());
        test::CapturedMessages messages;
        CDIB dib;
        ASSERT_EQ(dib.Load(path.c_str()), 1) << c.bitCount;
        EXPECT_TRUE(messages.texts.empty());
        EXPECT_EQ(dib.Header()->biCompression, BI_RGB);
        EXPECT_EQ(dib.Header()->biBitCount, c.bitCount);
        EXPECT_EQ(dib.ColorCapacity(), c.bitCount <= 8 ? (1u << c.bitCount) : 0u);
        EXPECT_GE(dib.BitsSize(), static_cast<std::size_t>(dib.GetBytesPerLine()) * 2) << c.bitCount;
        if (c.compression == BI_RLE8) {
            const BYTE expected[8] = {9, 9, 9, 9, 5, 5, 6, 6};  // bottom row, then the top row
            EXPECT_EQ(std::memcmp(dib.Bits(), expected, 8), 0);
        }
    }
}


// Rows read alone give the image that a whole load cut to those rows gives; where they cannot be read
// alone the image stays as it was and nothing is shown.
TEST(DibLoad, RowsAloneAreTheWholeLoadCutToThem) {
    test::TempFolder folder;
    for (WORD bitCount : {WORD{24}, WORD{32}, WORD{8}}) {
        SCOPED_TRACE(bitCount);
        test::BmpFile file;
        file.width = 9;
        file.height = 7;
        file.bitCount = bitCount;
        file.colors = bitCount == 8 ? 256 : 0;
        const std::string path = folder.Write("image.bmp", file.Bytes());
        CDIB whole;
        ASSERT_EQ(whole.Load(path.c_str()), 1);
        ASSERT_FALSE(whole.Crop(9, 3, 0, 2).failed());  // rows 2, 3 and 4 from the top
        test::CapturedMessages messages;
        CDIB band;
        ASSERT_EQ(band.LoadRowsAsDIBSection(path.c_str(), 2, 3), 1);
        EXPECT_TRUE(messages.texts.empty());
        ASSERT_EQ(band.BitsSize(), whole.BitsSize());
        EXPECT_EQ(std::memcmp(band.Bits(), whole.Bits(), whole.BitsSize()), 0);
        EXPECT_EQ(std::memcmp(band.Header(), whole.Header(), 40 + 4 * band.ColorCapacity()), 0);
    }
    // Run-length rows too: the band is decoded on its own.
    test::BmpFile runs;
    runs.width = 4;
    runs.height = 3;
    runs.compression = BI_RLE8;
    runs.pixels = {4, 9, 0, 0, 4, 5, 0, 0, 2, 7, 0, 1};
    const std::string runsPath = folder.Write("runs.bmp", runs.Bytes());
    {
        CDIB whole;
        ASSERT_EQ(whole.Load(runsPath.c_str()), 1);
        ASSERT_FALSE(whole.Crop(4, 2, 0, 0).failed());  // the top two rows: 7 7 0 0, then 5 5 5 5
        CDIB band;
        ASSERT_EQ(band.LoadRowsAsDIBSection(runsPath.c_str(), 0, 2), 1);
        ASSERT_EQ(band.BitsSize(), whole.BitsSize());
        EXPECT_EQ(std::memcmp(band.Bits(), whole.Bits(), whole.BitsSize()), 0);
        const BYTE expected[8] = {5, 5, 5, 5, 7, 7, 0, 0};
        EXPECT_EQ(std::memcmp(band.Bits(), expected, 8), 0);
    }
    // Rows outside the picture, and files that cannot be read.
    const std::string plainPath = folder.Write("plain.bmp", test::BmpFile{}.Bytes());
    for (const auto& [path, top, count] : {std::tuple{plainPath, 1, 2}, std::tuple{plainPath, -1, 1},
                                          std::tuple{plainPath, 0, 0}, std::tuple{runsPath, 2, 2},
                                          std::tuple{folder.File("missing.bmp"), 0, 1}}) {
        SCOPED_TRACE(path + " " + std::to_string(top) + "+" + std::to_string(count));
        test::CapturedMessages messages;
        CDIB dib;
        EXPECT_EQ(dib.LoadRowsAsDIBSection(path.c_str(), top, count), 0);
        EXPECT_TRUE(messages.texts.empty());
        EXPECT_TRUE(IsUntouchedBlank(dib));
    }
}

}  // namespace

namespace {
// Loads `path` where memory runs out; 0 when the load fails with exactly `message` and leaves the image
// blank, 1 otherwise (saying what happened instead).
int LoadFailsWith(const std::string& path, const std::string& message) {
    test::CapturedMessages messages;
    CDIB dib;
    const BOOL loaded = dib.Load(path.c_str());
    const bool asExpected = !loaded && messages.texts.size() == 1 && messages.texts[0] == message && IsUntouchedBlank(dib);
    if (!asExpected) std::fprintf(stderr, "loaded %d, said: %s\n", loaded, messages.texts.empty() ? "" : messages.texts[0].c_str());
    return asExpected ? 0 : 1;
}
}  // namespace

// Too little memory for a picture is a failed load like any other: the message says so, nothing is
// thrown, and the image is as it was.
TEST(DibLoad, TooLittleMemoryIsAFailureWithItsReason) {
    test::TempFolder folder;
    test::BmpFile file;
    file.width = 4000;
    file.height = 3000;
    file.bitCount = 24;
    file.colors = 0;
    const std::string path = folder.Write("photo.bmp", file.Bytes());
    const std::string message = "Failed to load file: " + path + "\nthere is not enough memory for the picture";
    EXPECT_EXIT(test::RunInLittleMemory(std::uint64_t{16} << 20, [&] { return LoadFailsWith(path, message); }),
                ::testing::ExitedWithCode(0), "");
}

// A picture handed over in memory (the clipboard's packed DIB): read as the same bytes in a file are,
// and refused with a reason, the image left as it was, when the bytes do not hold what the header says.
TEST(DibPackedDIB, ReadsWhatAFileOfTheSameBytesHoldsAndRefusesShortOnes) {
    test::BmpFile good;
    good.width = 5;
    good.height = 3;
    good.bitCount = 8;
    const std::vector<BYTE> file = good.Bytes();
    const std::vector<BYTE> packed(file.begin() + 14, file.end());
    CDIB fromMemory;
    PictureError error;
    ASSERT_TRUE(fromMemory.LoadPackedDIB(packed.data(), packed.size(), &error)) << error.reason;
    EXPECT_EQ(fromMemory.GetWidth(), 5);
    EXPECT_EQ(fromMemory.GetHeight(), 3);
    EXPECT_EQ(fromMemory.Header()->biBitCount, 8);
    test::TempFolder folder;
    CDIB fromFile;
    ASSERT_TRUE(fromFile.Load(folder.Write("good.bmp", file).c_str()));
    ASSERT_EQ(fromMemory.BitsSize(), fromFile.BitsSize());
    EXPECT_EQ(std::memcmp(fromMemory.Bits(), fromFile.Bits(), fromFile.BitsSize()), 0);
    EXPECT_EQ(std::memcmp(fromMemory.Colors(), fromFile.Colors(), 1024), 0);

    test::BmpFile big;
    big.width = 4000;
    big.height = 3000;
    big.bitCount = 32;
    big.colors = 0;
    big.pixels = std::vector<BYTE>(16, 0x80);  // far fewer than 4000 x 3000 pixels
    std::vector<BYTE> bigFile = big.Bytes();
    const std::vector<BYTE> truncated(bigFile.begin() + 14, bigFile.end());
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
    };
    for (const Case& c : {Case{"nothing", {}}, Case{"half a header", std::vector<BYTE>(packed.begin(), packed.begin() + 20)},
                          Case{"a header without its table", std::vector<BYTE>(packed.begin(), packed.begin() + 40)},
                          Case{"a large picture with a few pixels", truncated}}) {
        CDIB kept;
        ASSERT_TRUE(kept.CopyFrom(fromMemory));
        PictureError why;
        EXPECT_FALSE(kept.LoadPackedDIB(c.bytes.data(), c.bytes.size(), &why)) << c.name;
        EXPECT_FALSE(why.reason.empty()) << c.name;
        EXPECT_EQ(kept.GetWidth(), 5) << c.name << ": the image is as it was";
    }
}
