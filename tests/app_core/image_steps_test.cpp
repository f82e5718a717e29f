// The image steps of Open and Convert, and the folder Save As saves into.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

#include "app/game_folder.h"
#include "app/image_steps.h"
#include "app/settings_profile.h"
#include "bmp_file.h"
#include "platform/registry/registry.h"

namespace {

// A picture at `depth` bits with random pixels (dark and light runs, so the palette's ends are met).
std::unique_ptr<CDIB> RandomPicture(int width, int height, int depth, unsigned seed) {
    const int saved = CDIB::s_nWorkingDepth;
    CDIB::s_nWorkingDepth = depth;
    auto dib = std::make_unique<CDIB>();
    dib->CreateBlank(width, height);
    CDIB::s_nWorkingDepth = saved;
    std::mt19937 random(seed);
    for (std::size_t i = 0; i < dib->BitsSize(); ++i) dib->Bits()[i] = static_cast<BYTE>(random() % 7 == 0 ? 0 : random());
    return dib;
}

TEST(ImageSteps, CuttingBeforeOrAfterTheColourMatchGivesTheSameImage) {
    CImagePalette palette;
    ASSERT_TRUE(CreateProgramPalette(&palette));
    CWnd* screen = CWnd::GetDesktopWindow();
    struct Case {
        int depth, width, height;
        SIZE frame;
        POINT offset;
    };
    const Case cases[] = {{24, 400, 330, {300, 300}, {10, 20}}, {24, 50, 40, {124, 125}, {0, 0}},
                          {32, 130, 90, {124, 125}, {3, 0}},    {16, 71, 99, {64, 64}, {7, 35}},
                          {24, 500, 100, {124, 125}, {200, 0}}};
    for (const Case& c : cases) {
        auto matchedFirst = RandomPicture(c.width, c.height, c.depth, c.width);
        auto cutFirst = RandomPicture(c.width, c.height, c.depth, c.width);
        BringToProgramPalette(matchedFirst.get(), screen, &palette);
        CutOrShrinkToFrame(matchedFirst.get(), c.frame, c.offset, false, screen, &palette);
        CutOrShrinkToFrame(cutFirst.get(), c.frame, c.offset, false, screen, &palette);
        BringToProgramPalette(cutFirst.get(), screen, &palette);
        ASSERT_EQ(matchedFirst->Header()->biBitCount, 8);
        ASSERT_EQ(cutFirst->Header()->biBitCount, 8);
        ASSERT_EQ(matchedFirst->GetWidth(), c.frame.cx);
        ASSERT_EQ(cutFirst->GetHeight(), c.frame.cy);
        ASSERT_EQ(matchedFirst->BitsSize(), cutFirst->BitsSize());
        EXPECT_EQ(std::memcmp(matchedFirst->Bits(), cutFirst->Bits(), cutFirst->BitsSize()), 0) << c.depth << " bits";
        EXPECT_EQ(std::memcmp(matchedFirst->Colors(), cutFirst->Colors(), 1024), 0);
    }
}

TEST(ImageSteps, EightBitPicturesAreReindexedWithoutDepthConversion) {
    CImagePalette palette;
    ASSERT_TRUE(CreateProgramPalette(&palette));
    auto dib = RandomPicture(10, 10, 8, 1);
    for (int i = 0; i < 256; ++i) dib->Colors()[i] = RGBQUAD{0, 0, 255, 0};  // every colour pure red
    dib->Header()->biSizeImage = static_cast<DWORD>(dib->BitsSize());
    BringToProgramPalette(dib.get(), CWnd::GetDesktopWindow(), &palette);
    for (std::size_t i = 0; i < dib->BitsSize(); ++i) ASSERT_EQ(dib->Bits()[i], 249);
}

class UserBitmapFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("VARNHOLD_REGISTRY", registry.File("registry.reg").c_str(), 1);
    }
    void TearDown() override { ::unsetenv("VARNHOLD_REGISTRY"); }
    void WriteRegistry(const std::string& body) {
        const std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Orvane\\RIZI3\\Directories]\n" + body;
        registry.Write("registry.reg", std::vector<BYTE>(text.begin(), text.end()));
    }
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
        if (game.Known()) RememberGameFolder(settings, game);
        return game.folder;
    };
    for (const Case& c : cases) {
        WriteRegistry(c.values);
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
        if (c.keys.empty())
            std::remove(registry.File("registry.reg").c_str());
        else
            registry.Write("registry.reg", std::vector<BYTE>(text.begin(), text.end()));
        EXPECT_EQ(ChooseSettingsProfile("varnhold-bmp-utility"), c.profile) << c.name;
        const SettingsProfile settings = ProgramSettings("varnhold-bmp-utility", {});
        EXPECT_EQ(settings.Root(), "Orvane") << c.name;
        EXPECT_EQ(settings.Profile(), c.profile) << c.name;
    }
}

}  // namespace
