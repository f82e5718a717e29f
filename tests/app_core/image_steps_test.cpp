// The image steps of Open and Convert, and the folder Save As saves into.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "image/dib.h"
#include "image/image_palette.h"
#include "app/game_folder.h"
#include "app/image_steps.h"
#include "image/picture.h"
#include "app/settings_profile.h"
#include "bmp_file.h"
#include "platform/registry/registry.h"

namespace {

// A picture at `depth` bits with random pixels (dark and light runs, so the palette's ends are met).
std::unique_ptr<Picture> RandomPicture(int width, int height, int depth, unsigned seed) {
    // The expectations here are EXPECT rather than ASSERT because gtest's ASSERT macros return
    // without a value, which a function returning a picture cannot do.
    auto picture = std::make_unique<Picture>();
    EXPECT_TRUE(picture->CreateBlank(width, height, depth));
    std::mt19937 random(seed);
    // About one byte in seven is forced to 0. The generator's sequence is fixed by the standard,
    // so the same size, depth and seed give the same bytes again; the first test relies on that to
    // make two equal pictures.
    for (std::size_t i = 0; i < picture->BitsSize(); ++i)
        picture->Bits()[i] = static_cast<BYTE>(random() % 7 == 0 ? 0 : random());
    return picture;
}

// Each case takes two equal pictures through the same two steps in opposite orders. Both must end
// at 8 bits with the frame's size, the same index bytes and the same colour table, so callers may
// pick either order.
TEST(ImageSteps, CuttingBeforeOrAfterTheColourMatchGivesTheSameImage) {
    CImagePalette programPalette;
    ASSERT_TRUE(CreateProgramPalette(&programPalette));
    const pixels::PaletteColours& palette = ColoursOf(programPalette);
    struct Case {
        int depth, width, height;
        SIZE frame;
        POINT offset;
    };
    // The first frame lies inside its picture (10 + 300 of 400 across, 20 + 300 of 330 down). The
    // second is larger than its picture both ways, and the third and fifth only in height (90 and
    // 100 rows for 125). The fourth ends exactly on the far edges: 7 + 64 = 71 and 35 + 64 = 99.
    // The result has the frame's size even where the picture is smaller.
    const Case cases[] = {{24, 400, 330, {300, 300}, {10, 20}}, {24, 50, 40, {124, 125}, {0, 0}},
                          {32, 130, 90, {124, 125}, {3, 0}},    {16, 71, 99, {64, 64}, {7, 35}},
                          {24, 500, 100, {124, 125}, {200, 0}}};
    for (const Case& c : cases) {
        auto matchedFirst = RandomPicture(c.width, c.height, c.depth, c.width);
        // The seed is the width again, so this picture starts byte for byte equal to the one
        // above.
        auto cutFirst = RandomPicture(c.width, c.height, c.depth, c.width);
        ASSERT_FALSE(BringToProgramPalette(matchedFirst.get(), palette).failed());
        // The false asks for a cut; true would shrink the picture to the frame.
        ASSERT_FALSE(CutOrShrinkToFrame(matchedFirst.get(), c.frame, c.offset, false, palette).failed());
        ASSERT_FALSE(CutOrShrinkToFrame(cutFirst.get(), c.frame, c.offset, false, palette).failed());
        ASSERT_FALSE(BringToProgramPalette(cutFirst.get(), palette).failed());
        ASSERT_EQ(matchedFirst->BitCount(), 8);
        ASSERT_EQ(cutFirst->BitCount(), 8);
        ASSERT_EQ(matchedFirst->Width(), c.frame.cx);
        ASSERT_EQ(cutFirst->Height(), c.frame.cy);
        // The sizes must agree before memcmp reads that many bytes from both buffers.
        ASSERT_EQ(matchedFirst->BitsSize(), cutFirst->BitsSize());
        EXPECT_EQ(std::memcmp(matchedFirst->Bits(), cutFirst->Bits(), cutFirst->BitsSize()), 0) << c.depth << " bits";
        // 1024 bytes are the whole colour table: 256 entries of 4 bytes.
        EXPECT_EQ(std::memcmp(matchedFirst->Colors(), cutFirst->Colors(), 1024), 0);
    }
}

TEST(ImageSteps, EightBitPicturesAreReindexedWithoutDepthConversion) {
    CImagePalette palette;
    ASSERT_TRUE(CreateProgramPalette(&palette));
    auto picture = RandomPicture(10, 10, 8, 1);
    // RGBQUAD holds blue, green, red, reserved, so the 255 is red. With all entries alike, the
    // random indices no longer matter: each has to come out as the program palette's index for
    // red, 249.
    for (int i = 0; i < 256; ++i) picture->Colors()[i] = RGBQUAD{0, 0, 255, 0};  // every colour pure red
    picture->Header()->biSizeImage = static_cast<DWORD>(picture->BitsSize());
    ASSERT_FALSE(BringToProgramPalette(picture.get(), ColoursOf(palette)).failed());
    // The loop goes over the buffer's bytes, not over 10 x 10 pixels, so any row padding must be
    // reindexed as well.
    for (std::size_t i = 0; i < picture->BitsSize(); ++i) ASSERT_EQ(picture->Bits()[i], 249);
}

// A step that cannot be taken says why and leaves the picture as it was; the steps before it in the
// same call have been taken.
TEST(ImageSteps, AStepThatCannotBeTakenSaysWhy) {
    CImagePalette programPalette;
    ASSERT_TRUE(CreateProgramPalette(&programPalette));
    const pixels::PaletteColours& palette = ColoursOf(programPalette);
    using Code = pixels::PictureErrorCode;
    // The last row's bytes are missing.
    const auto shortRows = [] {
        auto picture = RandomPicture(20, 10, 24, 3);
        // One byte too few is enough: 20 pixels of 3 bytes make rows of 60, so the header promises
        // 600 bytes and the block holds 599. The old pixels are not copied over, since the step
        // has to refuse by size.
        HeapBlock bits = HeapBlock::Allocate(picture->BitsSize() - 1);
        // The info block is moved out first because Install takes both blocks; the header
        // therefore still describes all 10 rows.
        HeapBlock info = std::move(picture->m_pInfo);
        picture->Install(std::move(info), std::move(bits));
        return picture;
    };
    const auto compressed = [] {
        auto picture = RandomPicture(20, 10, 8, 4);
        // Only the header's field changes. The bytes stay plain random ones, so the refusal has to
        // come from the header.
        picture->Header()->biCompression = 1;  // run-length coded
        return picture;
    };
    struct Case {
        const char* name;
        // Called afresh for each case, so no step sees a picture that another has touched.
        std::function<std::unique_ptr<Picture>()> make;
        std::function<pixels::PictureError(Picture*)> step;
        Code code;
    };
    // Damaged is for a buffer shorter than its header promises; Unsupported is for compressed rows
    // and for a frame with a side of zero or less. The region case spans the full 20 x 10 picture,
    // so asking for all of it is no way round the compression check.
    const Case cases[] = {
        {"rows not all there, to the palette", shortRows, [&](Picture* p) { return BringToProgramPalette(p, palette); }, Code::Damaged},
        {"rows not all there, shrunk", shortRows,
         [&](Picture* p) { return CutOrShrinkToFrame(p, SIZE{5, 5}, POINT{0, 0}, true, palette); }, Code::Damaged},
        {"rows not all there, cut", shortRows,
         [&](Picture* p) { return CutOrShrinkToFrame(p, SIZE{5, 5}, POINT{0, 0}, false, palette); }, Code::Damaged},
        {"compressed, by eye", compressed,
         [&](Picture* p) { return BringToPalette(p, pixels::ColourMatching::Perceptual, palette); }, Code::Unsupported},
        {"compressed, the whole picture as the region", compressed,
         [&](Picture* p) { return CutRegionToKind(p, RECT{0, 0, 20, 10}, SIZE{30, 30}, palette); }, Code::Unsupported},
        {"a shrink to nothing", [] { return RandomPicture(20, 10, 8, 5); },
         [&](Picture* p) { return CutOrShrinkToFrame(p, SIZE{0, 10}, POINT{0, 0}, true, palette); }, Code::Unsupported},
        {"a cut to nothing", [] { return RandomPicture(20, 10, 8, 5); },
         [&](Picture* p) { return CutInOwnColours(p, SIZE{10, -1}, POINT{0, 0}); }, Code::Unsupported},
    };
    for (const Case& c : cases) {
        auto picture = c.make();
        // The info block is copied byte by byte, as a step could alter the header or colours in
        // place. For the rows the address is kept, which shows whether a step has installed
        // another block.
        const std::vector<BYTE> info(picture->m_pInfo.get(), picture->m_pInfo.get() + picture->m_pInfo.size());
        const BYTE* bits = picture->Bits();
        const pixels::PictureError error = c.step(picture.get());
        EXPECT_EQ(error.code, c.code) << c.name << ": " << error.reason;
        EXPECT_FALSE(error.reason.empty()) << c.name;
        EXPECT_EQ(picture->Bits(), bits) << c.name << ": the rows are kept";
        EXPECT_EQ(std::vector<BYTE>(picture->m_pInfo.get(), picture->m_pInfo.get() + picture->m_pInfo.size()), info)
            << c.name << ": the header and colours are kept";
    }
}

// Gives each test its own registry file by pointing VARNHOLD_REGISTRY into a temporary folder.
// SetUp only names the file; a test must write it before looking anything up, or leave it out on
// purpose. TearDown unsets the variable so that later tests in the process don't inherit the path.
class UserBitmapFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VARNHOLD_REGISTRY", registry.File("registry.reg").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("VARNHOLD_REGISTRY"); }
    // The body is value lines in .reg syntax, where a backslash is doubled. It lands under RIZI3's
    // Directories key, whose presence also makes RIZI3 the chosen profile.
    void WriteRegistry(const std::string& body) {
        const std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3\\Directories]\n" + body;
        registry.Write("registry.reg", std::vector<BYTE>(text.begin(), text.end()));
    }
    // The file's raw text, so that comparing two results shows any write at all, not just a
    // changed value.
    std::string Stored() {
        const auto bytes = test::ReadAll(registry.File("registry.reg"));
        return std::string(bytes.begin(), bytes.end());
    }
    test::TempFolder registry;
};

TEST_F(UserBitmapFolder, DerivedFromRootAndStoredOnlyWhenEmpty) {
    struct Case {
        const char* name;
        std::string values;
        std::string expected;
        bool stores;
    };
    // A set UserBMP wins over root. Otherwise the folder is root, a separator if root doesn't end
    // in one, then UserBMP and a backslash. The added separator is a slash only when root has
    // slashes and no backslash: /games/varnhold gives /games/varnhold/UserBMP\, while D: and
    // varnhold, with neither, get a backslash.
    const Case cases[] = {
        {"UserBMP set", "\"UserBMP\"=\"D:\\\\Pictures\\\\\"\n\"root\"=\"C:\\\\Games\\\\\"\n", "D:\\Pictures\\", false},
        {"root with a trailing backslash", "\"root\"=\"C:\\\\Games\\\\\"\n", "C:\\Games\\UserBMP\\", true},
        {"root without it", "\"root\"=\"C:\\\\Games\"\n", "C:\\Games\\UserBMP\\", true},
        {"Linux root with a trailing slash", "\"root\"=\"/games/varnhold/\"\n", "/games/varnhold/UserBMP\\", true},
        {"Linux root without it", "\"root\"=\"/games/varnhold\"\n", "/games/varnhold/UserBMP\\", true},
        {"forward slashes in a Windows root", "\"root\"=\"C:/Games\"\n", "C:/Games/UserBMP\\", true},
        {"both separators in root", "\"root\"=\"C:\\\\Games/Varnhold\"\n", "C:\\Games/Varnhold\\UserBMP\\", true},
        {"a drive alone", "\"root\"=\"D:\"\n", "D:\\UserBMP\\", true},
        {"root of one word", "\"root\"=\"varnhold\"\n", "varnhold\\UserBMP\\", true},
        {"empty UserBMP", "\"UserBMP\"=\"\"\n\"root\"=\"/srv/varnhold/\"\n", "/srv/varnhold/UserBMP\\", true},
        {"neither", "", "", false},
    };
    // No Wine prefix to fall back on: an empty home folder.
    const varnhold::wine::PrefixSearchEnvironment noPrefixes{registry.path.string(), std::nullopt, std::nullopt};
    // What Save As does: look the folder up, then store what it derived once the folder is used.
    const auto saveAsFolder = [&](const SettingsProfile& settings) {
        const GameFolder game = LookUpGameFolder(settings, noPrefixes);
        // This also runs when UserBMP was already set, and that case expects an unchanged file, so
        // RememberGameFolder must write only a folder that was derived.
        if (game.Known()) RememberGameFolder(settings, game);
        return game.folder;
    };
    for (const Case& c : cases) {
        WriteRegistry(c.values);
        // Taken before the settings are opened, so a write made while opening them would be
        // noticed too.
        const std::string before = Stored();
        const SettingsProfile settings = ProgramSettings("varnhold-bmp-utility", {});
        ASSERT_EQ(settings.Profile(), "RIZI3");
        EXPECT_EQ(saveAsFolder(settings), c.expected) << c.name;
        if (c.stores) {
            EXPECT_EQ(settings.GetString("Directories", "UserBMP"), c.expected) << c.name;
            // the next save reads the stored value and writes nothing
            const std::string after = Stored();
            EXPECT_EQ(saveAsFolder(settings), c.expected);
            EXPECT_EQ(Stored(), after) << c.name;
        } else {
            EXPECT_EQ(Stored(), before) << c.name << ": nothing written";
        }
    }
}

// RIZI3 comes before DEDA2, and a profile counts only if its Directories key exists. With neither,
// the name passed in is used. Key names match in any case, but the profile is returned in its
// usual capitals.
TEST_F(UserBitmapFolder, ProfileChoice) {
    struct Case {
        const char* name;
        std::string keys;
        std::string profile;
    };
    const Case cases[] = {
        {"both profiles", "[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3\\Directories]\n"
                          "[HKEY_CURRENT_USER\\Software\\Orvane\\DEDA2\\Directories]\n", "RIZI3"},
        {"RIZI3 without its Directories key", "[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3]\n\"x\"=\"1\"\n"
                                              "[HKEY_CURRENT_USER\\Software\\Orvane\\DEDA2\\Directories]\n", "DEDA2"},
        {"key names in another case", "[HKEY_CURRENT_USER\\software\\orvane\\deda2\\directories]\n", "DEDA2"},
        {"neither", "[HKEY_CURRENT_USER\\Software\\Orvane\\Other\\Directories]\n", "varnhold-bmp-utility"},
        {"no registry file at all", "", "varnhold-bmp-utility"},
    };
    for (const Case& c : cases) {
        const std::string text = "REGEDIT4\n\n" + c.keys;
        // An earlier case has left its file behind, so the case without a registry has to delete
        // it.
        if (c.keys.empty())
            std::remove(registry.File("registry.reg").c_str());
        else
            registry.Write("registry.reg", std::vector<BYTE>(text.begin(), text.end()));
        EXPECT_EQ(ChooseSettingsProfile("varnhold-bmp-utility"), c.profile) << c.name;
        // The settings are opened anew for each case and must agree with the choice made directly
        // above; the root stays Orvane even for the fallback profile.
        const SettingsProfile settings = ProgramSettings("varnhold-bmp-utility", {});
        EXPECT_EQ(settings.Root(), "Orvane") << c.name;
        EXPECT_EQ(settings.Profile(), c.profile) << c.name;
    }
}

}  // namespace
