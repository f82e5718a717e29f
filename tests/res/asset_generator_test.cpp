// The committed bitmaps, cursor and icon are exactly what the generator writes, and they are the
// bytes the program embeds.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/resource.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct GeneratedFile {
    ResourceType type;
    int id;
    const char* name;
};

constexpr GeneratedFile kGenerated[] = {
    {ResourceType::Bitmap, 129, "bitmap_129_logo.bmp"},    {ResourceType::Bitmap, 130, "bitmap_130_equipment.bmp"},
    {ResourceType::Bitmap, 131, "bitmap_131_portrait.bmp"}, {ResourceType::Bitmap, 132, "bitmap_132_monster.bmp"},
    {ResourceType::Cursor, 104, "cursor_104_hand.cur"},     {ResourceType::Icon, 128, "icon_128_program.ico"},
};

std::vector<unsigned char> ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs the generator with these arguments and gives its exit status, or -1 when it did not exit.
int RunGenerator(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{VARNHOLD_ASSET_GENERATOR};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class AssetGenerator : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "varnhold-assets-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        output = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(output, ignored);
    }
    fs::path output;
};

TEST_F(AssetGenerator, WritesExactlyTheCommittedFiles) {
    ASSERT_EQ(RunGenerator({output.string()}), 0);
    std::set<std::string> written;
    for (const fs::directory_entry& entry : fs::directory_iterator(output)) written.insert(entry.path().filename().string());
    std::set<std::string> expected;
    for (const GeneratedFile& file : kGenerated) expected.insert(file.name);
    EXPECT_EQ(written, expected);
    for (const GeneratedFile& file : kGenerated) {
        const std::vector<unsigned char> fresh = ReadFile(output / file.name);
        const std::vector<unsigned char> committed = ReadFile(fs::path(VARNHOLD_RES_DIR) / file.name);
        ASSERT_FALSE(fresh.empty()) << file.name;
        EXPECT_TRUE(fresh == committed) << file.name << " in res/ differs from the generator's output: run "
                                        << "varnhold-asset-generator res and look at the pictures";
    }
}

TEST_F(AssetGenerator, PreviewFilesAreTheBitmapsWithAFileHeader) {
    const fs::path preview = output / "preview";
    fs::create_directory(preview);
    ASSERT_EQ(RunGenerator({output.string(), "--preview", preview.string()}), 0);
    for (const GeneratedFile& file : kGenerated) {
        if (file.type != ResourceType::Bitmap) continue;
        const std::vector<unsigned char> bitmap = ReadFile(output / file.name);
        const std::vector<unsigned char> viewable = ReadFile(preview / file.name);
        ASSERT_EQ(viewable.size(), bitmap.size() + 14) << file.name;
        EXPECT_EQ(viewable[0], 'B');
        EXPECT_EQ(viewable[1], 'M');
        EXPECT_TRUE(std::equal(bitmap.begin(), bitmap.end(), viewable.begin() + 14)) << file.name;
    }
}

TEST_F(AssetGenerator, FailsWithoutAUsableOutputFolder) {
    EXPECT_EQ(RunGenerator({}), 2) << "no folder: usage";
    EXPECT_EQ(RunGenerator({"--preview"}), 2);
    EXPECT_EQ(RunGenerator({(output / "missing" / "folder").string()}), 1);
}

TEST(EmbeddedResources, AreTheCommittedFiles) {
    for (const GeneratedFile& file : kGenerated) {
        const std::vector<unsigned char> committed = ReadFile(fs::path(VARNHOLD_RES_DIR) / file.name);
        const std::span<const unsigned char> embedded = FindResourceBytes(file.type, file.id);
        EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), committed.begin(), committed.end())) << file.name;
    }
}

}  // namespace
