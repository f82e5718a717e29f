// The committed bitmaps, cursor and icon are exactly what the generator writes, and the program embeds
// them: the cursor and icon as they are, the bitmaps (whole BMP files, so that viewers open them) as the
// packed DIBs after their 14-byte file header.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/resources/resource.h"
#include "tests/res/resource_bytes.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using resource_test::Read16;
using resource_test::Read32;

constexpr std::size_t kFileHeaderSize = 14;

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

void WriteBytes(const fs::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs the program with these arguments and gives its exit status, or -1 when it did not exit. Its
// standard error goes to /dev/null when `quiet`.
int RunProgram(std::vector<std::string> words, bool quiet = false) {
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

int RunGenerator(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{VARNHOLD_ASSET_GENERATOR};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return RunProgram(words);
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

TEST_F(AssetGenerator, FailsWithoutAUsableOutputFolder) {
    EXPECT_EQ(RunGenerator({}), 2) << "no folder: usage";
    EXPECT_EQ(RunGenerator({"--preview"}), 2) << "an option it does not know";
    EXPECT_EQ(RunGenerator({output.string(), output.string()}), 2) << "two folders";
    EXPECT_EQ(RunGenerator({(output / "missing" / "folder").string()}), 1);
}

// A viewer needs the file header: "BM", the file's length, nothing reserved, and the pixels right after
// the 40-byte header and the 256 colours.
TEST(CommittedBitmaps, AreBmpFilesWithAFileHeaderViewersRead) {
    for (const GeneratedFile& file : kGenerated) {
        if (file.type != ResourceType::Bitmap) continue;
        SCOPED_TRACE(file.name);
        const std::vector<unsigned char> bytes = ReadFile(fs::path(VARNHOLD_RES_DIR) / file.name);
        ASSERT_GT(bytes.size(), kFileHeaderSize + 40 + 1024);
        EXPECT_EQ(bytes[0], 'B');
        EXPECT_EQ(bytes[1], 'M');
        EXPECT_EQ(Read32(bytes, 2), bytes.size()) << "bfSize";
        EXPECT_EQ(Read16(bytes, 6), 0u);
        EXPECT_EQ(Read16(bytes, 8), 0u);
        EXPECT_EQ(Read32(bytes, 10), kFileHeaderSize + 40 + 1024) << "bfOffBits";
        EXPECT_EQ(Read32(bytes, 14), 40u) << "biSize";
    }
}

TEST(EmbeddedResources, AreTheCommittedFilesBitmapsWithoutTheirFileHeader) {
    for (const GeneratedFile& file : kGenerated) {
        SCOPED_TRACE(file.name);
        const std::vector<unsigned char> committed = ReadFile(fs::path(VARNHOLD_RES_DIR) / file.name);
        const std::size_t skipped = file.type == ResourceType::Bitmap ? kFileHeaderSize : 0;
        ASSERT_GT(committed.size(), skipped);
        const std::span<const unsigned char> embedded = FindResourceBytes(file.type, file.id);
        EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), committed.begin() + skipped, committed.end()));
    }
}

// The embedding step on files of its own: it strips the file header of a sound BMP file and stops the
// build on one it would embed wrong.
class EmbedStep : public AssetGenerator {
protected:
    // Runs the step on a list naming one bitmap with these bytes; true when it succeeded, with the
    // embedded bytes of the bitmap in `embedded`.
    bool Embed(const std::vector<unsigned char>& bitmap, std::vector<unsigned char>& embedded) {
        WriteBytes(output / "picture.bmp", bitmap);
        std::ofstream(output / "resources.list") << "BITMAP 7 picture.bmp\n";
        const fs::path cpp = output / "embedded.cpp";
        if (RunProgram({VARNHOLD_CMAKE_COMMAND, "-DLIST=" + (output / "resources.list").string(), "-DOUT=" + cpp.string(),
                 "-P", VARNHOLD_EMBED_SCRIPT},
                /*quiet=*/true) != 0)
            return false;
        std::ifstream in(cpp);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // The first array's bytes, written 0x.., and its terminating 0x00.
        const std::size_t open = text.find('{'), close = text.find('}', open);
        if (open == std::string::npos || close == std::string::npos) return false;
        embedded.clear();
        for (std::size_t at = text.find("0x", open); at < close; at = text.find("0x", at + 4))
            embedded.push_back(static_cast<unsigned char>(std::stoi(text.substr(at + 2, 2), nullptr, 16)));
        if (embedded.empty() || embedded.back() != 0) return false;
        embedded.pop_back();
        return true;
    }
};

// A 2 x 1 picture of 2 colours as a BMP file: header, table, one padded row.
std::vector<unsigned char> TinyBmpFile() {
    std::vector<unsigned char> bytes = {'B', 'M', 66, 0, 0, 0, 0, 0, 0, 0, 62, 0, 0, 0,
                                        40, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0};
    bytes.resize(66, 0);
    bytes[46] = 2;                                   // biClrUsed
    bytes[58] = bytes[59] = bytes[60] = 255;         // colour 1: white
    bytes[62] = 0x40;                                // the row: black, white
    return bytes;
}

TEST_F(EmbedStep, EmbedsABmpFileWithoutItsFileHeader) {
    const std::vector<unsigned char> file = TinyBmpFile();
    std::vector<unsigned char> embedded;
    ASSERT_TRUE(Embed(file, embedded));
    EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), file.begin() + kFileHeaderSize, file.end()));
}

TEST_F(EmbedStep, RefusesBitmapsItWouldEmbedWrong) {
    struct Damage {
        const char* what;
        std::size_t offset;
        unsigned char value;
    };
    const Damage cases[] = {
        {"no BM: a headerless DIB", 0, 'X'},
        {"a size field that is not the file's length", 2, 67},
        {"pixels not right after the colour table", 10, 66},
        {"a header that is not 40 bytes", 14, 12},
        {"a colour count the pixel offset does not fit", 46, 4},
    };
    for (const Damage& damage : cases) {
        std::vector<unsigned char> file = TinyBmpFile();
        file[damage.offset] = damage.value;
        std::vector<unsigned char> embedded;
        EXPECT_FALSE(Embed(file, embedded)) << damage.what;
    }
    std::vector<unsigned char> cut = TinyBmpFile();
    cut.resize(40);
    std::vector<unsigned char> embedded;
    EXPECT_FALSE(Embed(cut, embedded)) << "shorter than the headers";
}

}  // namespace
