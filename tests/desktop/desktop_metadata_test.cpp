// The desktop entry and the AppStream metadata say what the program really is: the picture types it
// opens, the version built, the programs installed and the screenshot's address.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <string>

#include "tests/common/temp_folder.h"

namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The values of a key of the desktop entry's main group, split at ';'.
std::set<std::string> DesktopEntryList(const std::string& key) {
    std::istringstream lines(test::ReadFile(VARNHOLD_DESKTOP_FILE));
    std::set<std::string> values;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + "=", 0) != 0) continue;
        std::istringstream items(line.substr(key.size() + 1));
        for (std::string item; std::getline(items, item, ';');)
            if (!item.empty()) values.insert(Lower(item));
    }
    return values;
}

// One MIME name of each format the program opens, as the shared MIME database names it.
const char* const kOpenedTypes[] = {"image/bmp",  "image/jpeg", "image/png",  "image/webp", "image/gif",
                                    "image/tiff", "image/heic", "image/heif", "image/avif"};

TEST(DesktopEntry, OffersEveryPictureTypeTheProgramOpensUnderEachOfItsNames) {
    const std::set<std::string> listed = DesktopEntryList("MimeType");
    for (const char* type : kOpenedTypes) EXPECT_TRUE(listed.count(type)) << type;
    // The aliases file managers may still give a file (image/x-ms-bmp, image/pjpeg...), where the
    // machine's MIME database says which they are.
    std::istringstream aliases(test::ReadFile("/usr/share/mime/aliases"));
    for (std::string alias, canonical; aliases >> alias >> canonical;) {
        const bool opened = std::any_of(std::begin(kOpenedTypes), std::end(kOpenedTypes),
                                        [&](const char* type) { return Lower(canonical) == type; });
        if (opened) {
            EXPECT_TRUE(listed.count(Lower(alias))) << alias << " (" << canonical << ")";
        }
    }
}

// The program it starts (with the file a file manager hands it) and the icon it shows are the ones the
// build makes and installs under those names.
TEST(DesktopEntry, StartsABuiltProgramWithTheFileAndShowsTheInstalledIcon) {
    const auto exec = DesktopEntryList("Exec");
    ASSERT_EQ(exec.size(), 1u);
    const std::string command = *exec.begin();
    const std::size_t space = command.find(' ');
    ASSERT_NE(space, std::string::npos);
    EXPECT_EQ(command.substr(space), " %f");
    const std::filesystem::path programs(VARNHOLD_PROGRAM_DIR);
    EXPECT_TRUE(std::filesystem::exists(programs / command.substr(0, space))) << command;
    const auto tryExec = DesktopEntryList("TryExec");
    ASSERT_EQ(tryExec.size(), 1u);
    EXPECT_EQ(*tryExec.begin(), command.substr(0, space));
    const auto icon = DesktopEntryList("Icon");
    ASSERT_EQ(icon.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(VARNHOLD_ICON_DIR) / "32x32" / "apps" / (*icon.begin() + ".png")));
    const std::set<std::string> keywords = DesktopEntryList("Keywords");
    for (const char* word : {"portrait", "bitmap", "palette", "game"}) EXPECT_TRUE(keywords.count(word)) << word;
}

TEST(Metainfo, NamesThisVersionTheScreenshotsAddressTheDesktopEntryAndBothPrograms) {
    const std::string metainfo = test::ReadFile(VARNHOLD_METAINFO_FILE);
    ASSERT_FALSE(metainfo.empty()) << VARNHOLD_METAINFO_FILE;
    EXPECT_EQ(metainfo.find('@'), std::string::npos) << "every placeholder is filled in";
    EXPECT_NE(metainfo.find("<release version=\"" VARNHOLD_PROJECT_VERSION "\" date=\""), std::string::npos);
    EXPECT_NE(metainfo.find(">" VARNHOLD_SCREENSHOT_URL "</image>"), std::string::npos);
    const std::string desktopId = std::filesystem::path(VARNHOLD_DESKTOP_FILE).filename().string();
    EXPECT_NE(metainfo.find("<launchable type=\"desktop-id\">" + desktopId + "</launchable>"), std::string::npos);
    for (const char* program : {"varnhold-bmp-utility", "varnhold-bmp-convert"}) {
        EXPECT_NE(metainfo.find(std::string("<binary>") + program + "</binary>"), std::string::npos) << program;
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(VARNHOLD_PROGRAM_DIR) / program)) << program;
    }
}

}  // namespace
