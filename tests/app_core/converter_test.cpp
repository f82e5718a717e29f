// The command-line converter, run as a user runs it, on small generated files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>

#include "app/frame_region.h"
#include "app/image_steps.h"
#include "bmp_file.h"
#include "image/dib.h"
#include "image/image_palette.h"
#include "platform/resources/resource.h"

namespace {

// What one run leaves to check. The tests expect status 0 when the inputs were converted, even if
// a corner was moved or a name warned about. They expect 1 when an input failed while the others
// went on, and 2 when the command line was refused. Several tests compare err whole, so one extra
// line on standard error makes them fail.
struct ConverterRun {
    int status;
    std::string out, err;
};

// Runs the converter in `folder` with the registry file inside it, and the folder as the home folder
// (so no Wine prefix of the machine's user is looked in).
ConverterRun Convert(const test::TempFolder& folder, const std::string& arguments) {
    // The cd comes first, so relative names in the arguments and both redirections resolve inside
    // the folder. The paths are put in single quotes and must not contain one themselves. The
    // arguments are pasted unquoted, so the shell splits them at spaces: "--at 10,20" arrives as
    // two words and "--at=900,900" as one.
    const std::string command = "cd '" + folder.path.string() + "' && HOME='" + folder.path.string() +
                                "' env -u WINEPREFIX -u XDG_DATA_HOME VARNHOLD_REGISTRY='" +
                                folder.File("registry.reg") + "' '" VARNHOLD_CONVERTER "' " + arguments +
                                " > .stdout 2> .stderr";
    // std::system returns a wait status, not an exit code, so exit code 2 has to be unpacked with
    // WEXITSTATUS. If the shell did not exit normally the status becomes -1, which matches none of
    // the expected values 0, 1 and 2.
    const int raw = std::system(command.c_str());
    ConverterRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, {}, {}};
    const auto out = test::ReadAll(folder.File(".stdout")), err = test::ReadAll(folder.File(".stderr"));
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    // Both capture files are removed once read, so a second run in the same folder starts without
    // them and the folder holds just the test's own files and the converter's.
    std::filesystem::remove(folder.File(".stdout"));
    std::filesystem::remove(folder.File(".stderr"));
    return run;
}

// An 8-bit picture on the program palette whose pixel at (x, y from the top) is (x + 2y) mod 256.
std::vector<BYTE> NumberedPicture(int width, int height) {
    test::BmpFile file;
    file.width = width;
    file.height = height;
    // BMP rows are padded to a multiple of four bytes: a width of 130 gives (130 + 3) & ~3 = 132.
    // The padding stays zero from the assign below.
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    file.pixels.assign(stride * height, 0);
    // Rows are stored bottom-up, so y = 0, the top row, goes into the last stride of the buffer.
    // One column to the right changes the number by 1 and one row down by 2, which lets a test
    // read the position of a cut from its pixels.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            file.pixels[(height - 1 - y) * stride + x] = static_cast<BYTE>((x + 2 * y) % 256);
    auto bytes = file.Bytes();
    // The bitmap resource has no 14-byte file header, so its colour table starts right after the
    // 40-byte info header, while in a file it starts at 14 + 40 = 54. The copy is 256 entries of 4
    // bytes. With the same table in the picture, a pixel's number is also its index in the program
    // palette.
    const auto portrait = FindResourceBytes(ResourceType::Bitmap, 131);
    std::memcpy(bytes.data() + 54, portrait.data() + 40, 1024);  // the program palette's colours
    return bytes;
}

// The same numbers as true colours: each pixel is the program palette's colour of its number, which
// it keeps, at 24 or 32 bits, rows bottom-up or top-down.
std::vector<BYTE> NumberedTrueColourPicture(int width, int height, int bitCount, bool topDown) {
    const auto portrait = FindResourceBytes(ResourceType::Bitmap, 131);
    test::BmpFile file;
    file.width = width;
    // A negative height in the header marks rows stored from the top down. The buffer below is
    // still sized with the positive parameter.
    file.height = topDown ? -height : height;
    file.bitCount = static_cast<WORD>(bitCount);
    // At 24 and 32 bits no colour table is written, so the pixels follow the headers directly.
    file.colors = 0;
    const std::size_t bytesPerPixel = static_cast<std::size_t>(bitCount / 8);
    // The padding is worked out on bytes, not pixels: 150 pixels at 24 bits are 450 bytes, padded
    // to 452, while rows at 32 bits are already a multiple of four.
    const std::size_t stride = (static_cast<std::size_t>(width) * bytesPerPixel + 3) & ~std::size_t{3};
    file.pixels.assign(stride * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const BYTE* colour = portrait.data() + 40 + 4 * ((x + 2 * y) % 256);  // blue, green, red
            // Three bytes are copied at either depth. A palette entry and a 24- or 32-bit pixel
            // share the order blue, green, red, and at 32 bits the fourth byte keeps the zero from
            // the assign. The row is picked to agree with the sign of the height set above; if the
            // two disagreed, the picture would be upside down.
            std::memcpy(file.pixels.data() + (topDown ? y : height - 1 - y) * stride + x * bytesPerPixel, colour, 3);
        }
    return file.Bytes();
}

// A 24-bit photo-like picture.
std::vector<BYTE> TrueColourPicture(int width, int height) {
    // No pixels are set here, so what the picture shows comes from BmpFile. The tests that use it
    // look at sizes, messages and whole-file equality, not at single pixel values.
    test::BmpFile file;
    file.width = width;
    file.height = height;
    file.bitCount = 24;
    file.colors = 0;
    return file.Bytes();
}

// A 1- or 4-bit picture whose table runs from black to white, so that its values match distinct
// palette colours; the pixels are BmpFile's pattern.
std::vector<BYTE> PackedPicture(int width, int height, WORD bitCount) {
    test::BmpFile file;
    file.width = width;
    file.height = height;
    file.bitCount = bitCount;
    // One table entry for each value a pixel can hold: 2 at 1 bit, 16 at 4 bits.
    file.colors = std::size_t{1} << bitCount;
    auto bytes = file.Bytes();
    for (std::size_t i = 0; i < file.colors; ++i) {
        // Spreads the entries evenly over 0 to 255. At 4 bits the step is 255 / 15 = 17, so entry
        // 3 is 51; at 1 bit the entries are 0 and 255. Multiplying by 0x010101 repeats the grey in
        // the blue, green and red bytes and leaves the fourth byte zero.
        const DWORD grey = static_cast<DWORD>(i * 255 / (file.colors - 1));
        test::Put<DWORD>(bytes, 54 + 4 * i, grey * 0x010101u);
    }
    return bytes;
}

// The file the window saves for a region: the whole picture opened (brought to the program palette),
// the region converted to the kind, saved.
std::vector<BYTE> WindowsFileOfRegion(const test::TempFolder& folder, const std::string& input, const CRect& region,
                                      SIZE kind) {
    // Every failure in this helper returns an empty vector. A converted file is never empty, so
    // the caller's comparison then fails instead of passing by accident.
    CImagePalette palette;
    CDIB image;
    if (!CreateProgramPalette(&palette) || !image.Load(folder.File(input).c_str())) return {};
    // The order matters for a byte-for-byte match: the whole picture is matched to the palette
    // first and the region is cut and scaled from the matched picture. Scaling the original
    // colours first could give other pixels.
    if (BringToProgramPalette(&image, ColoursOf(palette)).failed() || CutRegionToKind(&image, region, kind, ColoursOf(palette)).failed())
        return {};
    if (!image.Save(folder.File("window.bmp").c_str())) return {};
    return test::ReadAll(folder.File("window.bmp"));
}

// Writes a rectangle the way --region takes it, as corner and size, not as two corners: CRect(5,
// 6, 45, 36) becomes "5,6,40,30".
std::string RegionText(const CRect& region) {
    return std::to_string(region.left) + "," + std::to_string(region.top) + "," + std::to_string(region.Width()) +
           "," + std::to_string(region.Height());
}

// Reads a palette index from an 8-bit bottom-up file, with y counted from the top. In a 124 x 125
// file the pixel 0,0 lies at 1078 + 124 * 124 = 16454, the start of the last stored row. There is
// no bounds check, so x and y must lie inside the picture and the file must be complete.
BYTE PixelAt(const std::vector<BYTE>& file, int x, int y) {
    const int width = test::Get<LONG>(file, 18), height = test::Get<LONG>(file, 22);
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    return file[test::Get<DWORD>(file, 10) + (height - 1 - y) * stride + x];
}

// Checks the form shared by the converter's outputs: an uncompressed 8-bit bottom-up BMP with the
// program palette, whose pixels start at 14 + 40 + 1024 = 1078. The picture's content is left to
// the callers.
void ExpectGameFile(const std::vector<BYTE>& file, int width, int height, const char* what) {
    const std::size_t stride = (static_cast<std::size_t>(width) + 3) & ~std::size_t{3};
    // The size is asserted first because the reads below index into the file. A failed ASSERT
    // returns from this helper alone; the calling test records the failure and carries on.
    ASSERT_EQ(file.size(), 1078 + stride * height) << what;
    // The letters "BM" read as one little-endian word. The offsets that follow are those of the
    // BMP headers: 10 the start of the pixels, 18 and 22 the width and height, 28 the bits per
    // pixel, 30 the compression, where 0 means none.
    EXPECT_EQ(test::Get<WORD>(file, 0), 0x4D42) << what;
    EXPECT_EQ(test::Get<DWORD>(file, 10), 1078u) << what;
    EXPECT_EQ(test::Get<LONG>(file, 18), width) << what;
    EXPECT_EQ(test::Get<LONG>(file, 22), height) << what;
    EXPECT_EQ(test::Get<WORD>(file, 28), 8) << what;
    EXPECT_EQ(test::Get<DWORD>(file, 30), 0u) << what;
    const auto portrait = FindResourceBytes(ResourceType::Bitmap, 131);
    EXPECT_EQ(std::memcmp(file.data() + 54, portrait.data() + 40, 1024), 0) << what << ": the program palette";
}

TEST(Converter, EachKindGivesTheGamesFile) {
    struct Case {
        const char* kind;
        int width, height;
        // The whole file's size, written out as a literal so that it does not depend on the
        // arithmetic in ExpectGameFile: 1078 + 124 * 125 = 16578, 1078 + 300 * 300 = 91078 and
        // 1078 + 64 * 64 = 5174. All three widths are multiples of four, so there is no row
        // padding.
        std::size_t size;
    };
    // The last case repeats the monster with a capital letter: the kind's name is accepted in that
    // spelling too and gives the same size.
    for (const Case c : {Case{"portrait", 124, 125, 16578}, Case{"monster", 300, 300, 91078},
                         Case{"equipment", 64, 64, 5174}, Case{"Monster", 300, 300, 91078}}) {
        test::TempFolder folder;
        folder.Write("photo.bmp", TrueColourPicture(640, 480));
        const ConverterRun run = Convert(folder, std::string("--kind ") + c.kind + " --output out.bmp photo.bmp");
        ASSERT_EQ(run.status, 0) << run.err;
        const auto out = test::ReadAll(folder.File("out.bmp"));
        EXPECT_EQ(out.size(), c.size);
        ExpectGameFile(out, c.width, c.height, c.kind);
    }
}

TEST(Converter, FrameCornerAndShrink) {
    // 8-bit pictures are cut after matching, true-colour ones before (from the frame's rows alone).
    struct Picture {
        const char* name;
        std::vector<BYTE> bytes;
    } pictures[] = {
        {"8 bits", NumberedPicture(200, 180)},
        {"24 bits", NumberedTrueColourPicture(200, 180, 24, false)},
        {"24 bits top-down", NumberedTrueColourPicture(200, 180, 24, true)},
        {"32 bits", NumberedTrueColourPicture(200, 180, 32, false)},
    };
    struct Case {
        const char* args;
        // The corner the cut is expected at, which differs from the one asked for when that one
        // lies outside.
        int cornerX, cornerY;
    };
    for (const Picture& picture : pictures) {
        SCOPED_TRACE(picture.name);
        test::TempFolder folder;
        folder.Write("numbers.bmp", picture.bytes);
        // The pictures are 200 x 180 and the frame 124 x 125, so the last corner that fits is 200
        // - 124 = 76, 180 - 125 = 55. Asking for 900,900 ends there, and -5,-9 ends at 0,0. The
        // latter also shows that a word starting with a minus sign is taken as the option's value.
        for (const Case c : {Case{"", 0, 0}, Case{"--at 10,20", 10, 20}, Case{"-a=3,4", 0, 0} /*bad form*/,
                             Case{"--at=900,900", 76, 55}, Case{"-a -5,-9", 0, 0}, Case{"--at 76,55", 76, 55}}) {
            // The cases share out.bmp, so -f is needed from the second run on; without it the
            // converter would refuse the existing file.
            const ConverterRun run = Convert(folder, std::string("-f -o out.bmp ") + c.args + " numbers.bmp");
            if (std::string(c.args) == "-a=3,4") {
                EXPECT_EQ(run.status, 2) << "short options take their value as the next word";
                continue;
            }
            ASSERT_EQ(run.status, 0) << c.args << run.err;
            const auto out = test::ReadAll(folder.File("out.bmp"));
            ExpectGameFile(out, 124, 125, c.args);
            // For --at 10,20 the output pixel 17,31 must be 10 + 17 + 2 * (20 + 31) = 129. The
            // steps visit rows 0, 31, 62, 93 and 124 and columns 0 to 119.
            for (int y = 0; y < 125; y += 31)
                for (int x = 0; x < 124; x += 17)
                    ASSERT_EQ(PixelAt(out, x, y), (c.cornerX + x + 2 * (c.cornerY + y)) % 256) << c.args << " " << x << "," << y;
            // The loop stops at column 119, so the far corner is checked by itself. For corner
            // 76,55 it is 76 + 123 + 2 * (55 + 124) = 557, which is 45 modulo 256.
            ASSERT_EQ(PixelAt(out, 123, 124), (c.cornerX + 123 + 2 * (c.cornerY + 124)) % 256) << c.args << " last pixel";
        }
        // Shrinking blends or drops pixels, so the numbers no longer tell positions and just the
        // form of the file is checked.
        const ConverterRun shrunk = Convert(folder, "--shrink -k equipment -o small.bmp numbers.bmp");
        ASSERT_EQ(shrunk.status, 0) << shrunk.err;
        ExpectGameFile(test::ReadAll(folder.File("small.bmp")), 64, 64, "shrunk");
    }
}

TEST(Converter, WhereTheFilesGo) {
    {
        // The settings' root gives the user-bitmap folder, which is made and stored.
        test::TempFolder folder;
        folder.Write("hero.bmp", NumberedPicture(130, 130));
        const std::string root = folder.path.string() + "/game/";
        std::filesystem::create_directory(root);
        // The root is stored with its closing slash, as the test later appends "UserBMP/" to it
        // directly. The test makes the root but not the UserBMP folder in it, so finding the
        // output there shows that the converter made it.
        const std::string registry = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3\\Directories]\n\"root\"=\"" +
                                     root + "\"\n";
        folder.Write("registry.reg", std::vector<BYTE>(registry.begin(), registry.end()));
        const ConverterRun run = Convert(folder, "hero.bmp");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(test::ReadAll(root + "UserBMP/hero.bmp").size(), 16578u);
        const auto stored = test::ReadAll(folder.File("registry.reg"));
        // In the registry file's text a backslash inside a string is doubled. The four backslashes
        // of this literal are two in the file, which stand for the single one that ends the stored
        // folder.
        EXPECT_NE(std::string(stored.begin(), stored.end()).find("\"UserBMP\"=\"" + root + "UserBMP\\\\\""),
                  std::string::npos);
    }
    {
        // Without settings: the current folder, named after the input.
        test::TempFolder folder;
        std::filesystem::create_directory(folder.path / "in");
        // Two dots in the name: just the last extension is dropped before .bmp is added, and the
        // input's folder is not carried over to the output.
        folder.Write("in/Dragon.Picture.bmp", NumberedPicture(130, 130));
        const ConverterRun run = Convert(folder, "-k equipment in/Dragon.Picture.bmp");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(test::ReadAll(folder.File("Dragon.Picture.bmp")).size(), 5174u);
    }
    {
        test::TempFolder folder;
        std::filesystem::create_directory(folder.path / "out");
        folder.Write("a.bmp", NumberedPicture(130, 130));
        // This input is 70 x 70, smaller than the 124 x 125 frame, and still gives a full-sized
        // file. Its extension .BMP becomes .bmp in the output's name.
        folder.Write("b.BMP", TrueColourPicture(70, 70));
        const ConverterRun run = Convert(folder, "--output-dir out a.bmp b.BMP");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(test::ReadAll(folder.File("out/a.bmp")).size(), 16578u);
        EXPECT_EQ(test::ReadAll(folder.File("out/b.bmp")).size(), 16578u);
    }
}

TEST(Converter, ExistingFilesAndFailuresAndExitStatus) {
    test::TempFolder folder;
    folder.Write("good.bmp", NumberedPicture(130, 130));
    folder.Write("bad.bmp", {'B', 'M', 0, 0});
    folder.Write("taken.bmp", {1, 2, 3});

    // The first run must leave the three bytes as they were, and the second, with --force,
    // replaces them. The order matters: after the forced run the file would no longer show whether
    // a refusal kept its content.
    ConverterRun run = Convert(folder, "-o taken.bmp good.bmp");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("--force"), std::string::npos) << run.err;
    EXPECT_EQ(test::ReadAll(folder.File("taken.bmp")), (std::vector<BYTE>{1, 2, 3}));
    run = Convert(folder, "--force -o taken.bmp good.bmp");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::ReadAll(folder.File("taken.bmp")).size(), 16578u);

    std::filesystem::create_directory(folder.path / "out");
    // The input that can be converted comes last, so its output shows that the two failures before
    // it did not end the run. The message for bad.bmp rests on its four bytes, fewer than the 14
    // of a BMP file header.
    run = Convert(folder, "-d out missing.bmp bad.bmp good.bmp");
    EXPECT_EQ(run.status, 1);
    // A failure is one line: the file and why.
    EXPECT_EQ(run.err,
              "varnhold-bmp-convert: missing.bmp: the file does not exist\n"
              "varnhold-bmp-convert: bad.bmp: the file is too short to be a BMP file\n");
    EXPECT_EQ(test::ReadAll(folder.File("out/good.bmp")).size(), 16578u) << "the others are still converted";
    EXPECT_FALSE(std::filesystem::exists(folder.File("out/bad.bmp")));

    // A save that fails names the output and says why, on one line too.
    run = Convert(folder, "-o no/such/folder/x.bmp good.bmp");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "varnhold-bmp-convert: no/such/folder/x.bmp: the folder does not exist\n");
}

TEST(Converter, UsageErrorsHelpAndVersion) {
    test::TempFolder folder;
    folder.Write("a.bmp", NumberedPicture(10, 10));
    // In turn: no input, an unknown kind, a corner with one number, an unknown option, one output
    // for two inputs, -o together with -d, an option without its value, and a switch given a
    // value. The file a.bmp exists, so a missing input cannot be the cause of a refusal.
    for (const char* args : {"", "--kind dragon a.bmp", "--at 1 a.bmp", "--bogus a.bmp", "-o x.bmp a.bmp a.bmp",
                             "-o x.bmp -d . a.bmp", "--kind", "--shrink=yes a.bmp"}) {
        const ConverterRun run = Convert(folder, args);
        EXPECT_EQ(run.status, 2) << args;
        EXPECT_NE(run.err.find("--help"), std::string::npos) << args;
    }
    ConverterRun run = Convert(folder, "--help");
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("Usage: varnhold-bmp-convert"), std::string::npos);
    run = Convert(folder, "-h");
    EXPECT_EQ(run.status, 0);
    run = Convert(folder, "--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "varnhold-bmp-convert 2.00\n");
}

// Counts how often part occurs, so a test can ask for a message exactly once. The search resumes
// one character after each find, so overlapping finds count too: "aa" occurs twice in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// Two inputs of the same name going into one folder: the second never replaces what the first wrote,
// with or without --force, and every other input is still converted.
TEST(Converter, AFileThisRunWroteIsNeverReplacedByIt) {
    struct Case {
        const char* args;
        const char* refused;  // the input refused, and the one its file was written from
        // Its picture must be the one left in the output folder.
        const char* writtenFrom;
        // The output as the message spells it. It keeps the folder as typed on the command line:
        // "./out/../out/" is not shortened, and its closing slash is not doubled.
        const char* output;
    };
    const Case cases[] = {
        {"--force --output-dir out a/pic.bmp b/pic.bmp", "b/pic.bmp", "a/pic.bmp", "out/pic.bmp"},
        {"--output-dir out a/pic.bmp b/pic.bmp", "b/pic.bmp", "a/pic.bmp", "out/pic.bmp"},
        {"-f -d out a/pic.bmp b/pic.BMP", "b/pic.BMP", "a/pic.bmp", "out/pic.bmp"},
        {"-f -d out a/pic.bmp other.bmp a/pic.bmp", "a/pic.bmp", "a/pic.bmp", "out/pic.bmp"},
        {"-f -d ./out/../out/ a/pic.bmp b/pic.bmp", "b/pic.bmp", "a/pic.bmp", "./out/../out/pic.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        test::TempFolder folder;
        for (const char* dir : {"a", "b", "out"}) std::filesystem::create_directory(folder.path / dir);
        folder.Write("a/pic.bmp", NumberedPicture(130, 130));
        // Pictures unlike the one in a/pic.bmp, so the final comparison would notice if the second
        // input had replaced the first one's file.
        folder.Write("b/pic.bmp", TrueColourPicture(130, 130));
        folder.Write("b/pic.BMP", TrueColourPicture(130, 130));
        folder.Write("other.bmp", TrueColourPicture(70, 70));
        // Searching for "-f" also finds the long form, since "--force" contains it after its first
        // dash. The one case without either must start with no out/pic.bmp, or the first input
        // would already be refused as writing over an existing file.
        const bool forced = std::string(c.args).find("-f") != std::string::npos;
        if (forced) folder.Write("out/pic.bmp", {1, 2, 3});  // from an earlier run: --force replaces it once
        // Converts the first input alone, with the same default kind and corner, to have the bytes
        // that must still be in the output folder after the run under test.
        ASSERT_EQ(Convert(folder, "-o first.bmp a/pic.bmp").status, 0);

        const ConverterRun run = Convert(folder, c.args);
        EXPECT_EQ(run.status, 1) << run.err;
        // The count must be exactly 1, so the refusal may be neither missing nor repeated. When
        // the same input is named twice both pictures are equal, and the message is what shows
        // that the second write was refused.
        EXPECT_EQ(Occurrences(run.err, std::string("varnhold-bmp-convert: ") + c.refused + ": " + c.output +
                                           " was written from " + c.writtenFrom + " in this run; not replaced\n"),
                  1u)
            << run.err;
        EXPECT_EQ(test::ReadAll(folder.File("out/pic.bmp")), test::ReadAll(folder.File("first.bmp")))
            << "the first input's picture stays";
        if (std::string(c.args).find("other.bmp") != std::string::npos) {
            EXPECT_EQ(test::ReadAll(folder.File("out/other.bmp")).size(), 16578u) << "the others are still converted";
        }
    }
}

TEST(Converter, OptionsThatCannotBothHoldAndCornersMoved) {
    test::TempFolder folder;
    folder.Write("photo.bmp", TrueColourPicture(640, 480));
    folder.Write("small.bmp", NumberedPicture(100, 100));
    folder.Write("photo8.bmp", NumberedPicture(640, 480));  // loaded whole, not a band of rows
    for (const char* args : {"--at 1,1 --shrink photo.bmp", "--shrink -a 0,0 photo.bmp", "-s --at=5,5 -o x.bmp photo.bmp"}) {
        SCOPED_TRACE(args);
        const ConverterRun run = Convert(folder, args);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("--at and --shrink exclude each other"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder.File("x.bmp")));
    }

    // A corner outside the picture is held inside it, as dragging holds the frame, and said.
    struct Case {
        const char* args;
        const char* said;  // null: nothing on standard error
    };
    // In the 640 x 480 pictures the last corner of the portrait frame is 640 - 124 = 516, 480 -
    // 125 = 355, and of the monster frame 340,180. Each coordinate is held by itself: 99999,3
    // moves to 516,3 and keeps its 3. In the 100 x 100 picture the frame does not fit at all, so
    // 0,0 is the one corner accepted without a remark. The 24-bit and 8-bit photos must agree,
    // though they are loaded differently.
    const Case cases[] = {
        {"--at 99999,3 photo.bmp", "photo.bmp: the 124 x 125 frame at 99999,3 does not fit inside the picture; cut at 516,3"},
        {"--at -5,-9 photo.bmp", "photo.bmp: the 124 x 125 frame at -5,-9 does not fit inside the picture; cut at 0,0"},
        {"-k monster --at 400,200 photo.bmp", "the 300 x 300 frame at 400,200 does not fit inside the picture; cut at 340,180"},
        {"--at 99999,400 photo8.bmp", "photo8.bmp: the 124 x 125 frame at 99999,400 does not fit inside the picture; cut at 516,355"},
        {"--at 516,355 photo.bmp", nullptr},  // the last corner that fits
        {"--at 516,355 photo8.bmp", nullptr},
        {"--at 10,20 photo.bmp", nullptr},
        {"photo.bmp", nullptr},
        {"--shrink photo.bmp", nullptr},
        {"small.bmp", nullptr},  // a picture smaller than the frame: cut at 0,0 as asked
        {"--at 3,0 small.bmp", "small.bmp: the 124 x 125 frame at 3,0 does not fit inside the picture; cut at 0,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const ConverterRun run = Convert(folder, std::string("-f -o out.bmp ") + c.args);
        EXPECT_EQ(run.status, 0) << run.err;
        if (c.said == nullptr) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(Occurrences(run.err, c.said), 1u) << run.err;
            // Exactly one newline: the remark about the corner is the only line on standard error,
            // and it ends properly.
            EXPECT_EQ(Occurrences(run.err, "\n"), 1u) << run.err;
        }
    }

    // A name the game would not look for is written as asked, with a warning.
    struct Named {
        const char* output;
        bool warned;
    };
    // The file's own name decides: sub.bmp/out is warned about although its folder ends in .bmp.
    // The case of the letters does not matter, as OUT.BMP and out.Bmp show. There is no --force
    // here, so each name must be new; the out.bmp left by the cases above counts as another file
    // where names are case-sensitive.
    for (const Named n : {Named{"out.png", true}, Named{"out.bmp.txt", true}, Named{"noextension", true},
                          Named{"sub.bmp/out", true}, Named{"OUT.BMP", false}, Named{"out.Bmp", false}}) {
        SCOPED_TRACE(n.output);
        // This runs on each pass; create_directory returns false without throwing when the folder
        // is already there.
        std::filesystem::create_directory(folder.path / "sub.bmp");
        const ConverterRun run = Convert(folder, std::string("-o ") + n.output + " photo.bmp");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(test::ReadAll(folder.File(n.output)).size(), 16578u);
        const std::string warning =
            std::string("varnhold-bmp-convert: warning: ") + n.output + " does not end in .bmp; it is written as a BMP file all the same\n";
        EXPECT_EQ(run.err, n.warned ? warning : "");
    }
}

// --region and --fill write what the window's Convert of that region saves, byte for byte; a region of
// the kind's size is the cut --at makes, the whole picture is --shrink, and --fill is --region of the
// largest region of the kind's proportions (for a picture of those proportions, the shrink).
TEST(Converter, RegionAndFillWriteTheWindowsConvertOfTheRegion) {
    struct Picture {
        const char* name;
        std::vector<BYTE> bytes;
        int width, height;
    };
    const Picture pictures[] = {
        {"8 bits, wide", NumberedPicture(200, 150), 200, 150},
        {"24 bits, tall", NumberedTrueColourPicture(150, 260, 24, false), 150, 260},
        {"32 bits top-down, wide", NumberedTrueColourPicture(301, 127, 32, true), 301, 127},
        {"4 bits, the portrait's proportions", PackedPicture(248, 250, 4), 248, 250},
        {"1 bit", PackedPicture(133, 131, 1), 133, 131},
        {"24 bits, the portrait's size: the cut, the shrink and the fill at once",
         NumberedTrueColourPicture(124, 125, 24, false), 124, 125},
    };
    struct Kind {
        const char* word;
        SIZE size;
    };
    const Kind kinds[] = {{"portrait", {124, 125}}, {"monster", {300, 300}}, {"equipment", {64, 64}}};
    struct Case {
        std::string args;
        std::string sameAs;          // empty: compared with the window's file alone
        // Right and bottom are exclusive, unlike the width and height on the command line. Without
        // a value the window's conversion is not repeated.
        std::optional<CRect> region;  // the region the window converts
    };
    for (const Picture& picture : pictures) {
        test::TempFolder folder;
        folder.Write("in.bmp", picture.bytes);
        const SIZE size{picture.width, picture.height};
        for (const Kind& kind : kinds) {
            const CRect whole(0, 0, picture.width, picture.height);
            const CRect fill = FillRegion(size, kind.size);
            // The 40 x 30 region fits inside each of the pictures, the smallest being 124 x 125,
            // and is smaller than each kind, so it is scaled up. The next one leaves a margin on
            // all four sides: for 200 x 150 it is 3,1 with size 190 x 143, so its right edge is 3
            // + 190 = 193 and its bottom 1 + 143 = 144, which are width - 7 and height - 6.
            std::vector<Case> cases = {
                {"--region " + RegionText(whole), "--shrink", whole},
                {"-r 5,6,40,30", "", CRect(5, 6, 45, 36)},  // enlarged
                {"--region=3,1," + std::to_string(picture.width - 10) + "," + std::to_string(picture.height - 7), "",
                 CRect(3, 1, picture.width - 7, picture.height - 6)},
                {"--fill", "--region " + RegionText(fill), fill},
            };
            // The comparison with --at needs a frame that fits. None of these pictures is 300 high
            // and wide at once, so the monster kind adds no such case. The corner is off-centre
            // where there is room: for the portrait in 200 x 150 it is 76 / 3 = 25, 25 / 2 = 12.
            if (kind.size.cx <= picture.width && kind.size.cy <= picture.height) {
                const CRect frame(CPoint((picture.width - kind.size.cx) / 3, (picture.height - kind.size.cy) / 2), kind.size);
                cases.push_back({"--region " + RegionText(frame),
                                 "--at " + std::to_string(frame.left) + "," + std::to_string(frame.top), frame});
            }
            // True when the picture already has the kind's proportions, such as 248 x 250 for the
            // 124 x 125 portrait. The plain --fill case above has already been compared with the
            // window's file, so no region is given here.
            if (fill == whole) cases.push_back({"--fill", "--shrink", std::nullopt});
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(picture.name) + ", " + kind.word + ": " + c.args);
                // The text ends in "-o ", so the output's name must follow directly. The case's
                // options then come after the input, which shows that options are accepted in that
                // place.
                const std::string common = std::string("-f -k ") + kind.word + " in.bmp -o ";
                const ConverterRun run = Convert(folder, common + "region.bmp " + c.args);
                ASSERT_EQ(run.status, 0) << run.err;
                EXPECT_EQ(run.err, "");
                const auto written = test::ReadAll(folder.File("region.bmp"));
                ExpectGameFile(written, kind.size.cx, kind.size.cy, c.args.c_str());
                if (!c.sameAs.empty()) {
                    const ConverterRun other = Convert(folder, common + "other.bmp " + c.sameAs);
                    ASSERT_EQ(other.status, 0) << other.err;
                    EXPECT_TRUE(written == test::ReadAll(folder.File("other.bmp"))) << "not the file of " << c.sameAs;
                }
                if (c.region) {
                    // The whole files are compared as a bool, so a mismatch prints the short label
                    // instead of two long lists of bytes.
                    EXPECT_TRUE(written == WindowsFileOfRegion(folder, "in.bmp", *c.region, kind.size))
                        << "not the window's file";
                }
            }
        }
    }
}

// A region that does not lie inside a picture fails that file, naming the region and the picture's
// size, and the other files are still converted; a region that is not four integers with a size of at
// least 1, and two ways of choosing the part of the picture, are usage errors.
TEST(Converter, RegionsOutsideThePictureAndRegionUsageErrors) {
    test::TempFolder folder;
    folder.Write("pic.bmp", NumberedPicture(200, 150));
    folder.Write("big.bmp", NumberedTrueColourPicture(400, 300, 24, false));
    struct Outside {
        const char* args;
        const char* said;  // null: converted
    };
    // A region fits when its corner plus its size does not pass the picture's edge. In the 200 x
    // 150 picture, 190,140 with 10 x 10 ends at 200,150 and passes, while 0,149 with a height of 2
    // ends at 151 and fails. The last case ends at exactly 400,300, so it fits big.bmp and not
    // pic.bmp. Unlike the --at frame, a region is not moved inside.
    const Outside outside[] = {
        {"--region 10,10,300,300 pic.bmp",
         "varnhold-bmp-convert: pic.bmp: the region 10,10 300 x 300 does not lie inside the 200 x 150 picture\n"},
        {"-r -1,0,10,10 pic.bmp",
         "varnhold-bmp-convert: pic.bmp: the region -1,0 10 x 10 does not lie inside the 200 x 150 picture\n"},
        {"-k monster --region 0,149,10,2 pic.bmp",
         "varnhold-bmp-convert: pic.bmp: the region 0,149 10 x 2 does not lie inside the 200 x 150 picture\n"},
        {"--region 190,140,10,10 pic.bmp", nullptr},  // the last corner of a region that fits
        {"--region 250,150,150,150 pic.bmp big.bmp",
         "varnhold-bmp-convert: pic.bmp: the region 250,150 150 x 150 does not lie inside the 200 x 150 picture\n"},
    };
    for (const Outside& c : outside) {
        SCOPED_TRACE(c.args);
        // Each case must start without outputs: the runs have no --force, and a pic.bmp left by
        // the case that converts would spoil the check that a refused one writes nothing. Removing
        // a file that is not there is no error, which covers the first pass.
        for (const char* name : {"pic.bmp", "big.bmp"}) std::filesystem::remove(folder.File("out/") + name);
        std::filesystem::create_directories(folder.path / "out");
        const ConverterRun run = Convert(folder, std::string("-d out ") + c.args);
        EXPECT_EQ(run.status, c.said ? 1 : 0) << run.err;
        EXPECT_EQ(run.err, c.said ? c.said : "");
        EXPECT_EQ(std::filesystem::exists(folder.File("out/pic.bmp")), c.said == nullptr);
        if (std::string(c.args).find("big.bmp") != std::string::npos) {
            EXPECT_EQ(test::ReadAll(folder.File("out/big.bmp")).size(), 16578u) << "the others are still converted";
        }
    }

    struct Usage {
        const char* args;
        const char* said;
    };
    // The number 99999999999 does not fit an integer and is refused as not being one. In
    // 2147483000,0,1000,1 each number fits, but the right edge would be 2147484000, past
    // 2147483647, and that gets its own message. When two options exclude each other, the message
    // names them in a fixed order, whichever came first on the command line.
    const Usage usage[] = {
        {"--region 0,0,0,10 pic.bmp", "--region needs a width and height of at least 1, not 0 x 10"},
        {"--region 0,0,10,-1 pic.bmp", "--region needs a width and height of at least 1, not 10 x -1"},
        {"--region 1,2,3 pic.bmp", "--region takes X,Y,W,H (four integers), not '1,2,3'"},
        {"--region a,b,c,d pic.bmp", "--region takes X,Y,W,H (four integers), not 'a,b,c,d'"},
        {"-r 1,2,3,4,5 pic.bmp", "--region takes X,Y,W,H (four integers), not '1,2,3,4,5'"},
        {"--region=1,2,3,4x pic.bmp", "--region takes X,Y,W,H (four integers), not '1,2,3,4x'"},
        {"--region 1,2,3,99999999999 pic.bmp", "--region takes X,Y,W,H (four integers), not '1,2,3,99999999999'"},
        {"--region 2147483000,0,1000,1 pic.bmp", "--region 2147483000,0,1000,1 reaches past the largest coordinate"},
        {"pic.bmp --region", "option --region needs a value"},
        {"--fill=yes pic.bmp", "option --fill takes no value"},
        {"--at 1,1 --region 0,0,5,5 pic.bmp", "--at and --region exclude each other"},
        {"--region 0,0,5,5 --at 1,1 pic.bmp", "--at and --region exclude each other"},
        {"--at 1,1 --fill pic.bmp", "--at and --fill exclude each other"},
        {"-s --at 1,1 pic.bmp", "--at and --shrink exclude each other"},
        {"--fill -r 0,0,5,5 pic.bmp", "--region and --fill exclude each other"},
        {"--shrink --region 0,0,5,5 pic.bmp", "--region and --shrink exclude each other"},
        {"--fill -s pic.bmp", "--fill and --shrink exclude each other"},
    };
    for (const Usage& c : usage) {
        SCOPED_TRACE(c.args);
        const ConverterRun run = Convert(folder, std::string("-f -o x.bmp ") + c.args);
        EXPECT_EQ(run.status, 2);
        // Searching backwards from position 0 can match just at the start, so this checks that
        // standard error begins with the message, whatever follows it.
        EXPECT_EQ(run.err.rfind(std::string("varnhold-bmp-convert: ") + c.said, 0), 0u) << run.err;
        EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder.File("x.bmp")));
    }
    const ConverterRun help = Convert(folder, "--help");
    for (const char* option : {"-r, --region X,Y,W,H", "--fill", "exclude each other"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

// A link as --output is a file that exists, whether it points at one or at nothing.
TEST(Converter, ALinkAsOutputIsAnExistingFile) {
    test::TempFolder folder;
    folder.Write("photo.bmp", TrueColourPicture(200, 200));
    std::filesystem::create_directory(folder.path / "game");
    folder.Write("game/kept.bmp", {1, 2, 3});
    // The target is relative to the link's own folder. Since exists() follows links, it reports
    // false for this one, so a check with it alone would take the name to be free.
    std::filesystem::create_symlink("game/gone.bmp", folder.path / "dangling.bmp");
    std::filesystem::create_symlink("game/kept.bmp", folder.path / "linked.bmp");

    for (const char* link : {"dangling.bmp", "linked.bmp"}) {
        SCOPED_TRACE(link);
        const ConverterRun run = Convert(folder, std::string("-o ") + link + " photo.bmp");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string("varnhold-bmp-convert: ") + link + " exists already; use --force to replace it\n");
        EXPECT_TRUE(std::filesystem::is_symlink(folder.path / link));
    }
    // Nothing was written through either link: the missing target is still missing and the
    // existing one has its three bytes. This has to be checked before the forced runs below change
    // both links' state.
    EXPECT_FALSE(std::filesystem::exists(folder.File("game/gone.bmp")));
    EXPECT_EQ(test::ReadAll(folder.File("game/kept.bmp")), (std::vector<BYTE>{1, 2, 3}));

    // With --force a dangling link is itself replaced (nothing is made where it pointed); a link to a
    // file has that file replaced and stays.
    ConverterRun run = Convert(folder, "--force -o dangling.bmp photo.bmp");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(std::filesystem::is_symlink(folder.path / "dangling.bmp"));
    EXPECT_EQ(test::ReadAll(folder.File("dangling.bmp")).size(), 16578u);
    EXPECT_FALSE(std::filesystem::exists(folder.File("game/gone.bmp")));
    run = Convert(folder, "--force -o linked.bmp photo.bmp");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_symlink(folder.path / "linked.bmp"));
    EXPECT_EQ(test::ReadAll(folder.File("game/kept.bmp")).size(), 16578u);
}

// Settings that cannot be read as they are: said once on standard error, and the files go where they
// would go without them (the current folder).
TEST(Converter, UnreadableSettingsAreSaidOnce) {
    struct Case {
        const char* name;
        std::function<void(const test::TempFolder&)> make;
        std::string said;  // after "settings file PATH"; empty: nothing said
    };
    // A root that differs from the current folder: had a settings file that should be skipped been
    // used after all, the outputs would not be in the current folder and the message about no
    // known folder would be absent.
    const std::string root = "\"root\"=\"/nowhere/varnhold/\"\n";
    const Case cases[] = {
        {"a folder", [](const test::TempFolder& f) { std::filesystem::create_directory(f.path / "registry.reg"); },
         " skipped: it is a folder"},
        {"over the limit",
         [&](const test::TempFolder& f) {
             const std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3\\Directories]\n" + root;
             f.Write("registry.reg", std::vector<BYTE>(text.begin(), text.end()));
             // Growing the file fills it with zero bytes up to 16777217, one more than the limit.
             // Its start is still a valid registry file naming the root, so the size is the reason
             // it is skipped.
             std::filesystem::resize_file(f.path / "registry.reg", 16 * 1024 * 1024 + 1);
         },
         " skipped: it is larger than the limit of 16 MiB"},
        {"not a registry file",
         [](const test::TempFolder& f) {
             const std::string text = "root = /nowhere/varnhold/\n";
             f.Write("registry.reg", std::vector<BYTE>(text.begin(), text.end()));
         },
         ": it is not a REGEDIT4 file (its first line is not \"REGEDIT4\"); only what parses in it is read"},
        {"missing", [](const test::TempFolder&) {}, ""},
        {"empty", [](const test::TempFolder& f) { f.Write("registry.reg", {}); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        // The inputs lie in a subfolder because the outputs go to the current folder under the
        // same names; side by side, each output would be its own input.
        std::filesystem::create_directory(folder.path / "in");
        folder.Write("in/hero.bmp", NumberedPicture(130, 130));
        folder.Write("in/ally.bmp", NumberedPicture(130, 130));
        c.make(folder);
        // Two inputs in one run, with standard error compared whole below: a remark repeated for
        // each input would fail the test.
        const ConverterRun run = Convert(folder, "in/hero.bmp in/ally.bmp");
        EXPECT_EQ(run.status, 0) << run.err;
        // Without settings to read, no folder is known, and that is said too.
        const std::string noFolder = "varnhold-bmp-convert: no user-bitmap folder is known (no settings name the game's "
                                     "folder and no Wine prefix holds the game); writing into the current folder\n";
        if (c.said.empty()) {
            EXPECT_EQ(run.err, noFolder);
        } else {
            EXPECT_EQ(run.err, "varnhold-bmp-convert: settings file " + folder.File("registry.reg") + c.said + "\n" + noFolder);
        }
        EXPECT_EQ(test::ReadAll(folder.File("hero.bmp")).size(), 16578u) << "in the current folder";
        EXPECT_EQ(test::ReadAll(folder.File("ally.bmp")).size(), 16578u);
    }
}

// ---- pictures in the other formats ------------------------------------------------------------------

// Runs a tool of the machine's (ImageMagick, Debian's Python with Pillow) in `folder`; false when it is
// not installed or fails.
bool RunTool(const test::TempFolder& folder, const std::string& command) {
    // The parentheses make the redirection cover the whole command, including one joined with &&.
    // The double quotes of the inner commands pass through unchanged, as just the folder is quoted
    // here.
    return std::system(("cd '" + folder.path.string() + "' && (" + command + ") > /dev/null 2>&1").c_str()) == 0;
}
bool HasTool(const char* probe) { return std::system((std::string(probe) + " > /dev/null 2>&1").c_str()) == 0; }
constexpr const char* kPillow = "/usr/bin/python3 -c 'import PIL'";

// The share of the two converted files' pixels (palette indices) that are the same.
double SameShare(const std::vector<BYTE>& a, const std::vector<BYTE>& b) {
    // Files of different sizes, or too short to hold the headers and the palette, score 0. Two
    // empty results therefore do not count as equal.
    if (a.size() != b.size() || a.size() < 1078) return 0.0;
    std::size_t same = 0;
    // Compares from the first pixel byte on; headers and palettes are not counted, as they would
    // raise the share. Of a portrait's 15500 pixels, a share of 0.99 allows 155 to differ and 0.95
    // allows 775.
    for (std::size_t i = 1078; i < a.size(); ++i) same += a[i] == b[i];
    return static_cast<double>(same) / static_cast<double>(a.size() - 1078);
}

// Pictures that other programs wrote, in every format, convert to the picture their writer's own decode
// gives (ImageMagick's, written as a 24-bit BMP, composited over black and turned upright): at least 99%
// of the pixels the same palette colour for lossless formats, 95% for lossy ones.
TEST(ConverterFormats, FilesOtherProgramsWroteConvertToTheirPicture) {
    if (!HasTool("convert -version")) GTEST_SKIP() << "ImageMagick is not installed";
    test::TempFolder folder;
    ASSERT_TRUE(RunTool(folder, "convert -size 160x130 gradient:orange-navy -fill red -draw 'circle 80,65 80,20' "
                                "-fill '#30c050' -draw 'rectangle 10,10 60,40' -type TrueColor BMP3:source.bmp"));
    const bool pillow = HasTool(kPillow);
    struct Case {
        const char* name;
        const char* file;
        std::string write;  // makes `file` from source.bmp
        bool lossy;
        bool needsPillow = false;
    };
    const std::string py = "/usr/bin/python3 -c \"from PIL import Image; im = Image.open('source.bmp'); ";
    // The formats marked lossless include GIF and a palette PNG, whose writers may reduce the
    // colours. That does not lower the share, because the reference is decoded from the written
    // file and not from source.bmp.
    const std::vector<Case> cases = {
        {"PNG", "a.png", "convert source.bmp a.png", false},
        {"16-bit PNG", "a16.png", "convert source.bmp -depth 16 PNG48:a16.png", false},
        {"grey PNG", "grey.png", "convert source.bmp -colorspace Gray grey.png", false},
        {"PNG with alpha", "alpha.png",
         "convert source.bmp -alpha set -channel A -fx 'i/w' +channel PNG32:alpha.png", false},
        {"interlaced PNG", "inter.png", "convert source.bmp -interlace PNG inter.png", false},
        {"JPEG", "a.jpg", "convert source.bmp -quality 92 a.jpg", true},
        {"progressive JPEG", "p.jpg", "convert source.bmp -quality 90 -interlace JPEG p.jpg", true},
        {"4:4:4 JPEG", "444.jpg", "convert source.bmp -quality 90 -sampling-factor 1x1 444.jpg", true},
        {"CMYK JPEG", "cmyk.jpg", "convert source.bmp -colorspace CMYK -quality 95 cmyk.jpg", true},
        {"lossy WebP", "a.webp", "convert source.bmp -quality 90 a.webp", true},
        {"lossless WebP", "l.webp", "convert source.bmp -define webp:lossless=true l.webp", false},
        {"GIF", "a.gif", "convert source.bmp a.gif", false},
        {"TIFF", "a.tif", "convert source.bmp a.tif", false},
        {"LZW TIFF", "lzw.tif", "convert source.bmp -compress lzw lzw.tif", false},
        {"HEIC", "a.heic", "convert source.bmp -quality 92 a.heic", true},
        {"AVIF", "a.avif", "convert source.bmp -quality 92 a.avif", true},
        {"Pillow JPEG", "pil.jpg", py + "im.save('pil.jpg', quality=90)\"", true, true},
        {"Pillow PNG palette", "pilp.png", py + "im.convert('P', palette=Image.ADAPTIVE).save('pilp.png')\"", false, true},
        {"Pillow WebP", "pil.webp", py + "im.save('pil.webp', quality=90)\"", true, true},
        {"Pillow TIFF", "pil.tif", py + "im.save('pil.tif', compression='tiff_deflate')\"", false, true},
        {"Pillow GIF", "pil.gif", py + "im.save('pil.gif')\"", false, true},
    };
    for (const Case& c : cases) {
        // Without Pillow just its own cases are left out. A writing command that fails is a test
        // failure, however, so ImageMagick must be able to write each of the formats listed for
        // it.
        if (c.needsPillow && !pillow) continue;
        ASSERT_TRUE(RunTool(folder, c.write)) << c.name << ": " << c.write;
        // The "[0]" takes the first image of a file that may hold several. Because both sides
        // start from the same file, the share measures how far the two decoders agree and not what
        // the compression lost.
        ASSERT_TRUE(RunTool(folder, std::string("convert '") + c.file +
                                        "[0]' -auto-orient -background black -flatten -type TrueColor BMP3:reference.bmp"))
            << c.name;
        // The frame reaches 10 + 124 = 134 of 160 columns and 5 + 125 = 130 of 130 rows, so the
        // corner 5 is the lowest that fits and the corner is not moved.
        const ConverterRun picture = Convert(folder, std::string("--kind portrait --at 10,5 --force -o out.bmp ") + c.file);
        ASSERT_EQ(picture.status, 0) << c.name << ": " << picture.err;
        const ConverterRun reference = Convert(folder, "--kind portrait --at 10,5 --force -o ref.bmp reference.bmp");
        ASSERT_EQ(reference.status, 0) << c.name << ": " << reference.err;
        const double same = SameShare(test::ReadAll(folder.File("out.bmp")), test::ReadAll(folder.File("ref.bmp")));
        EXPECT_GE(same, c.lossy ? 0.95 : 0.99) << c.name;
    }
}

// Pictures Pillow wrote with each of the eight EXIF orientations come out upright, as Pillow turns them.
TEST(ConverterFormats, EveryExifOrientationComesOutUpright) {
    if (!HasTool("convert -version") || !HasTool(kPillow)) GTEST_SKIP() << "ImageMagick or Pillow is not installed";
    test::TempFolder folder;
    ASSERT_TRUE(RunTool(folder, "convert -size 180x140 gradient:yellow-blue -fill red -draw 'rectangle 0,0 40,25' "
                                "-type TrueColor BMP3:source.bmp"));
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string o = std::to_string(orientation);
        // Tag 0x0112 is the EXIF orientation. The stored picture comes from the same source each
        // time and just the tag changes, so ignoring it would give the same output for all eight.
        // The upright picture is made from the saved JPEG, so both sides share its compression
        // losses.
        ASSERT_TRUE(RunTool(folder, "/usr/bin/python3 -c \"from PIL import Image, ImageOps; im = Image.open('source.bmp'); "
                                    "e = Image.Exif(); e[0x0112] = " + o + "; im.save('o.jpg', quality=95, exif=e.tobytes()); "
                                    "ImageOps.exif_transpose(Image.open('o.jpg')).save('upright.bmp')\""))
            << o;
        // Orientations 5 to 8 swap the sides, 180 x 140 becoming 140 x 180. The 64 x 64 frame at
        // 4,4 fits both shapes, so one corner serves all eight.
        ASSERT_EQ(Convert(folder, "--kind equipment --at 4,4 --force -o out.bmp o.jpg").status, 0) << o;
        ASSERT_EQ(Convert(folder, "--kind equipment --at 4,4 --force -o ref.bmp upright.bmp").status, 0) << o;
        EXPECT_GE(SameShare(test::ReadAll(folder.File("out.bmp")), test::ReadAll(folder.File("ref.bmp"))), 0.95)
            << "orientation " << o;
    }
}

// The format is told by the content: a PNG named .bmp is a PNG; the background option composites
// transparent pixels over its colour; a damaged file says why in one line.
TEST(ConverterFormats, ContentNotNameTransparencyAndDamagedFiles) {
    if (!HasTool("convert -version")) GTEST_SKIP() << "ImageMagick is not installed";
    test::TempFolder folder;
    // Fully transparent pixels that carry red underneath: if transparency were ignored, both
    // outputs would come out red instead of black and white.
    ASSERT_TRUE(RunTool(folder, "convert -size 130x130 xc:'rgba(255,0,0,0)' PNG32:clear.png"));
    std::filesystem::copy_file(folder.File("clear.png"), folder.File("named.bmp"));
    ASSERT_EQ(Convert(folder, "--kind equipment -o black.bmp named.bmp").status, 0);
    ASSERT_EQ(Convert(folder, "--kind equipment --background 255,255,255 -o white.bmp clear.png").status, 0);
    const auto black = test::ReadAll(folder.File("black.bmp")), white = test::ReadAll(folder.File("white.bmp"));
    ASSERT_GT(black.size(), 1078u);
    // Looks a pixel up through the output's own colour table, whose entries are stored blue,
    // green, red, and returns it as 0xRRGGBB. Pixels are counted in stored order, which does not
    // matter here as the picture is one flat colour.
    auto colourOf = [](const std::vector<BYTE>& file, std::size_t pixel) {
        const BYTE* entry = file.data() + 54 + 4 * file[1078 + pixel];
        return (DWORD{entry[2]} << 16) | (DWORD{entry[1]} << 8) | entry[0];
    };
    EXPECT_EQ(colourOf(black, 100), 0x000000u) << "over black by default";
    // Just the blue byte is tested, with some room for the palette's nearest colour to white. The
    // red hidden under the transparency has a blue of 0, so it could not pass.
    EXPECT_GT(colourOf(white, 100) & 0xFF, 0xE0u) << "over the background asked for";

    struct Bad {
        const char* name;
        std::string make;
        const char* reason;  // a part of the line
    };
    for (const Bad& b : {Bad{"a JPEG cut short", "convert -size 200x200 plasma: -quality 90 full.jpg && head -c 3000 full.jpg > bad.jpg",
                             "JPEG"},
                         Bad{"a PNG cut short", "convert -size 200x200 plasma: full.png && head -c 500 full.png > bad.png", "PNG"}}) {
        ASSERT_TRUE(RunTool(folder, b.make)) << b.name;
        const std::string file = std::string(b.name).find("JPEG") != std::string::npos ? "bad.jpg" : "bad.png";
        const ConverterRun run = Convert(folder, "--force -o out.bmp " + file);
        EXPECT_EQ(run.status, 1) << b.name;
        // The reason looked for next is in capitals while the file names are in small letters, so
        // a line that merely repeated the name bad.png would not satisfy it.
        EXPECT_NE(run.err.find(file + ": "), std::string::npos) << b.name << ": " << run.err;
        EXPECT_NE(run.err.find(b.reason), std::string::npos) << b.name << ": " << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << b.name << ": one line\n" << run.err;
    }
    // A background needs three numbers, each from 0 to 255. Two numbers, or a 256, are refused as
    // usage errors with status 2, not reported as a failed file.
    EXPECT_EQ(Convert(folder, "--background 1,2 clear.png").status, 2);
    EXPECT_EQ(Convert(folder, "--background 0,0,256 clear.png").status, 2);
}

}  // namespace
