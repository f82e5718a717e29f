// varnhold-bmp-convert: the dialog's Open, Convert and Save As for BMP files named on the command line.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/batch_runner.h"
#include "app/colour_choices.h"
#include "app/frame_job.h"
#include "app/game_folder.h"
#include "app/image_kinds.h"
#include "app/image_steps.h"
#include "app/settings_profile.h"
#include "image/picture_failure.h"
#include "image/picture_file.h"
#include "image/picture_write.h"
#include "os/file.h"
#include "platform/base/native_path.h"
#include "platform/base/save_temporary.h"

namespace {

constexpr LPCSTR kProgram = "varnhold-bmp-convert";
// The dialog program's name: the converter reads and writes the same settings profile.
constexpr LPCSTR kDialogProgram = "varnhold-bmp-utility";
constexpr LPCSTR kVersion = VARNHOLD_VERSION_TEXT;

struct Options {
    const ImageKind* kind = &kImageKinds[0];
    bool shrink = false;
    POINT at{0, 0};
    bool atGiven = false;
    std::optional<CRect> region;
    bool fill = false;
    std::string output;
    std::string outputDir;
    bool force = false;
    pixels::Rgb background{0, 0, 0};
    pixels::ColourMatching colours = pixels::ColourMatching::Nearest;
    unsigned jobs = 0;  // threads for several files; 0: one a core
    bool where = false;                 // print the user-bitmap folder and where it comes from
    std::optional<std::string> prefix;  // the Wine prefix to read the game's settings from
    std::vector<std::string> files;
};

void PrintUsage(std::FILE* to) {
    std::fprintf(to,
                 "Usage: %s [--kind portrait|monster|equipment]\n"
                 "       %*s [--at X,Y | --region X,Y,W,H | --fill | --shrink]\n"
                 "       %*s [--colours nearest|perceptual|dithered] [--background R,G,B]\n"
                 "       %*s [--output FILE | --output-dir DIR] [--force] [--jobs N]\n"
                 "       %*s [--prefix DIR] FILE...\n"
                 "       %s --where [--prefix DIR]\n"
                 "\n"
                 "Brings each picture FILE to the form the game Varnhold accepts: 8 bits per pixel on the game's\n"
                 "palette, at the size of the kind (portrait 124 x 125, the default; monster 300 x 300;\n"
                 "equipment 64 x 64), cut out with the frame's top-left corner at X,Y in the picture (0,0 by\n"
                 "default), or a region of the picture, or the whole picture, resampled to that size.\n"
                 "A FILE may be a BMP, JPEG, PNG, WebP, GIF (its first frame), TIFF (its first page), HEIC,\n"
                 "HEIF or AVIF picture, told by its content whatever its name; it is turned upright as its\n"
                 "EXIF orientation says and its colour profile brought to sRGB.\n"
                 "\n"
                 "  -k, --kind KIND        portrait, monster or equipment\n"
                 "  -a, --at X,Y           where the frame's top-left corner lies in the picture; a frame\n"
                 "                         that does not fit is moved inside, and said\n"
                 "  -r, --region X,Y,W,H   the W x H region with its top-left corner at X,Y, resampled to\n"
                 "                         the kind's size (cut as --at when it is that size); it must lie\n"
                 "                         inside the picture\n"
                 "      --fill             the largest region of the kind's proportions, centred, resampled\n"
                 "                         to the kind's size (no short form: -f is --force)\n"
                 "  -s, --shrink           shrink the whole picture to the kind's size\n"
                 "  -c, --colours HOW      how colours are brought to the palette: nearest (the palette\n"
                 "                         colour nearest in RGB, the default), perceptual (the one nearest\n"
                 "                         to the eye, in OKLab) or dithered (a fine mix of palette colours\n"
                 "                         that looks like the picture's own from a step back); perceptual\n"
                 "                         and dithered cut or shrink in true colour and match only the result\n"
                 "  -b, --background R,G,B the colour transparent pixels are shown over, each 0 to 255\n"
                 "                         (0,0,0 by default: black, the palette's first colour)\n"
                 "  -o, --output FILE      the file to write (only with one input FILE)\n"
                 "  -d, --output-dir DIR   the folder to write into, named after each input\n"
                 "  -f, --force            replace files that exist already (never one this run wrote)\n"
                 "  -j, --jobs N           convert up to N files at the same time (by default one a core;\n"
                 "                         1: one after another); the messages keep the order of the FILEs\n"
                 "      --prefix DIR       read the game's folders from the settings in Wine prefix DIR (a\n"
                 "                         folder holding user.reg), not from the program's own settings\n"
                 "      --where            print the user-bitmap folder the files would go into, alone on the\n"
                 "                         first line, and where it comes from on the next; exit status 0\n"
                 "                         when a folder is known, 1 when none is\n"
                 "  -h, --help             show this help\n"
                 "      --version          show the version\n"
                 "\n"
                 "Without -o or -d the files go into the game's user-bitmap folder that the settings name\n"
                 "(the UserBMP value, or root followed by UserBMP\\); when they name none, into the folder\n"
                 "the game's own settings name in a Wine prefix (WINEPREFIX, ~/.wine, Steam's Proton, Lutris,\n"
                 "Bottles, PlayOnLinux and Heroic prefixes; the newest when several hold the game); else\n"
                 "into the current folder. Prefixes are only read, never written.\n"
                 "--at, --region, --fill and --shrink exclude each other. A long option's value may follow an\n"
                 "'=' (--kind=monster); every word after -- is a FILE, even one that starts with '-'.\n"
                 "Exit status: 0 when every file was converted, 1 when any failed, 2 for a usage error.\n",
                 kProgram, static_cast<int>(std::strlen(kProgram)), "", static_cast<int>(std::strlen(kProgram)), "",
                 static_cast<int>(std::strlen(kProgram)), "", static_cast<int>(std::strlen(kProgram)), "", kProgram);
}

// The options' words are compared as the C library compares them: only ASCII letters have a case.
bool SameWordInAnyCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

[[noreturn]] void UsageError(const std::string& why) {
    std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", kProgram, why.c_str(), kProgram);
    std::exit(2);
}

std::optional<POINT> ParsePoint(const std::string& text) {
    int x = 0, y = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%d,%d%c", &x, &y, &end) != 2) return std::nullopt;
    return POINT{x, y};
}

// X,Y,W,H: four integers, W and H at least 1. Nothing for any other text; a usage error for a size
// below 1 or far edges past the largest coordinate.
std::optional<CRect> ParseRegion(const std::string& text) {
    long long x = 0, y = 0, w = 0, h = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%lld,%lld,%lld,%lld%c", &x, &y, &w, &h, &end) != 4) return std::nullopt;
    for (const long long value : {x, y, w, h})
        if (value < INT_MIN || value > INT_MAX) return std::nullopt;
    if (w < 1 || h < 1)
        UsageError("--region needs a width and height of at least 1, not " + std::to_string(w) + " x " + std::to_string(h));
    if (x + w > INT_MAX || y + h > INT_MAX) UsageError("--region " + text + " reaches past the largest coordinate");
    return CRect(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + w), static_cast<int>(y + h));
}

// The options that each say which part of the picture to use: at most one may be given.
void RefuseTwoPartsOfThePicture(const Options& options) {
    struct Part {
        const char* option;
        bool given;
        const char* why;  // said when an earlier one is given too
    };
    const Part parts[] = {{"--at", options.atGiven, ""},
                          {"--region", options.region.has_value(), "a region's corner is its X,Y"},
                          {"--fill", options.fill, "--fill chooses the region itself"},
                          {"--shrink", options.shrink, "a shrink uses the whole picture"}};
    const Part* first = nullptr;
    for (const Part& part : parts) {
        if (!part.given) continue;
        if (first == nullptr) {
            first = &part;
            continue;
        }
        UsageError(std::string(first->option) + " and " + part.option + " exclude each other (" + part.why + ")");
    }
}

std::optional<pixels::Rgb> ParseColour(const std::string& text) {
    int r = 0, g = 0, b = 0;
    char end = 0;
    if (std::sscanf(text.c_str(), "%d,%d,%d%c", &r, &g, &b, &end) != 3) return std::nullopt;
    for (int channel : {r, g, b})
        if (channel < 0 || channel > 255) return std::nullopt;
    return pixels::Rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
}

// A whole number of at least 1; any larger one is taken (the run uses no more workers than files).
std::optional<unsigned> ParseJobs(const std::string& text) {
    unsigned long long jobs = 0;
    int used = 0;
    if (text.empty() || text[0] < '0' || text[0] > '9' || std::sscanf(text.c_str(), "%llu%n", &jobs, &used) != 1 ||
        used != static_cast<int>(text.size()) || jobs < 1)
        return std::nullopt;
    return static_cast<unsigned>(std::min<unsigned long long>(jobs, UINT_MAX));
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    bool onlyFiles = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
            options.files.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyFiles = true;
            continue;
        }
        std::string value;
        bool hasInlineValue = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            hasInlineValue = true;
        }
        auto takeValue = [&]() -> std::string {
            if (hasInlineValue) return value;
            if (i + 1 >= argc) UsageError("option " + arg + " needs a value");
            return argv[++i];
        };
        auto noValue = [&] {
            if (hasInlineValue) UsageError("option " + arg + " takes no value");
        };
        if (arg == "-h" || arg == "--help") {
            PrintUsage(stdout);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("%s %s\n", kProgram, kVersion);
            std::exit(0);
        } else if (arg == "-k" || arg == "--kind") {
            const std::string word = takeValue();
            options.kind = nullptr;
            for (const ImageKind& kind : kImageKinds)
                if (SameWordInAnyCase(word, kind.word)) options.kind = &kind;
            if (options.kind == nullptr) UsageError("unknown kind '" + word + "' (portrait, monster or equipment)");
        } else if (arg == "-s" || arg == "--shrink") {
            noValue();
            options.shrink = true;
        } else if (arg == "-a" || arg == "--at") {
            const std::string text = takeValue();
            const auto at = ParsePoint(text);
            if (!at) UsageError("--at takes X,Y, not '" + text + "'");
            options.at = *at;
            options.atGiven = true;
        } else if (arg == "-r" || arg == "--region") {
            const std::string text = takeValue();
            options.region = ParseRegion(text);
            if (!options.region) UsageError("--region takes X,Y,W,H (four integers), not '" + text + "'");
        } else if (arg == "--fill") {
            noValue();
            options.fill = true;
        } else if (arg == "-c" || arg == "--colours") {
            const std::string word = takeValue();
            const ColourChoice* chosen = nullptr;
            for (const ColourChoice& choice : kColourChoices)
                if (SameWordInAnyCase(word, choice.word)) chosen = &choice;
            if (chosen == nullptr) UsageError("unknown colours '" + word + "' (nearest, perceptual or dithered)");
            options.colours = chosen->matching;
        } else if (arg == "-b" || arg == "--background") {
            const std::string text = takeValue();
            const auto colour = ParseColour(text);
            if (!colour) UsageError("--background takes R,G,B (three numbers from 0 to 255), not '" + text + "'");
            options.background = *colour;
        } else if (arg == "-o" || arg == "--output") {
            options.output = takeValue();
        } else if (arg == "-d" || arg == "--output-dir") {
            options.outputDir = takeValue();
        } else if (arg == "-f" || arg == "--force") {
            noValue();
            options.force = true;
        } else if (arg == "--where") {
            noValue();
            options.where = true;
        } else if (arg == "--prefix") {
            options.prefix = takeValue();
            if (options.prefix->empty()) UsageError("--prefix needs a folder");
        } else if (arg == "-j" || arg == "--jobs") {
            const std::string text = takeValue();
            const auto jobs = ParseJobs(text);
            if (!jobs) UsageError("--jobs takes a number of at least 1, not '" + text + "'");
            options.jobs = *jobs;
        } else {
            UsageError("unknown option " + arg);
        }
    }
    if (options.where) return options;
    if (options.files.empty()) UsageError("no FILE given");
    if (!options.output.empty() && !options.outputDir.empty()) UsageError("--output and --output-dir exclude each other");
    if (!options.output.empty() && options.files.size() > 1) UsageError("--output names one file, but several FILEs are given");
    RefuseTwoPartsOfThePicture(options);
    return options;
}

// A settings file the converter cannot read as it is, said once on standard error as one line.
void SaySettingsProblem(const std::string& message) {
    std::string line = message;
    for (std::size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at)) line.replace(at, 1, ": ");
    std::fprintf(stderr, "%s: %s\n", kProgram, line.c_str());
}

// The game's user-bitmap folder as the settings, or the prefix --prefix names, give it; what was
// skipped on the way is said.
GameFolder FindGameFolder(const Options& options, const SettingsProfile& settings) {
    const varnhold::wine::PrefixSearchEnvironment environment = PrefixSearchEnvironmentOfProcess();
    GameFolder game = options.prefix ? GameFolderOfPrefix(*options.prefix, environment) : LookUpGameFolder(settings, environment);
    if (game.Known() || !options.prefix)
        for (const std::string& warning : game.warnings) std::fprintf(stderr, "%s: %s\n", kProgram, warning.c_str());
    return game;
}

// --where: the folder alone on the first line, where it comes from on the next. Nothing is written.
[[noreturn]] void PrintWhere(const Options& options) {
    const GameFolder game = FindGameFolder(options, ProgramSettings(kDialogProgram, &SaySettingsProblem));
    if (!game.Known()) {
        const std::string why = options.prefix ? game.warnings.front() : game.Origin();
        std::fprintf(stderr, "%s: no user-bitmap folder is known: %s\n", kProgram, why.c_str());
        std::exit(1);
    }
    std::printf("%s\n%s\n", game.NativeFolder().c_str(), game.Origin().c_str());
    std::exit(0);
}

// The folder the files go into when no output is named: the game's user-bitmap folder (made, one
// level, as Save As makes it), else the current folder.
std::string DefaultOutputFolder(const Options& options) {
    const SettingsProfile settings = ProgramSettings(kDialogProgram, &SaySettingsProblem);
    const GameFolder game = FindGameFolder(options, settings);
    if (options.prefix && !game.Known()) {
        std::fprintf(stderr, "%s: --prefix %s: %s\n", kProgram, options.prefix->c_str(), game.warnings.front().c_str());
        std::exit(1);
    }
    if (!game.Known()) {
        std::fprintf(stderr, "%s: no user-bitmap folder is known (%s); writing into the current folder\n", kProgram,
                     game.Origin().c_str());
        return ".";
    }
    // The folder a Wine prefix gives is found again each time; only the settings' own root is stored.
    if (game.source == GameFolderSource::SettingsFile) RememberGameFolder(settings, game);
    if (game.source == GameFolderSource::WinePrefix && game.candidates.size() > 1)
        std::fprintf(stderr, "%s: writing into %s, of %s (--prefix DIR chooses another)\n", kProgram,
                     game.NativeFolder().c_str(), game.Origin().c_str());
    const std::string folder = game.NativeFolder();
    // A folder that cannot be made is said by the writes into it.
    std::error_code ignored;
    std::filesystem::create_directory(folder, ignored);
    return folder;
}

std::string OutputPathFor(const Options& options, const std::string& input, const std::string& folder) {
    if (!options.output.empty()) return options.output;
    const std::string name = std::filesystem::path(NativePathOf(input.c_str())).stem().string() + ".bmp";
    return (std::filesystem::path(folder) / name).string();
}

// The files this run has written, so that a later input never replaces one (two inputs of the same name
// going into one folder).
class WrittenFiles {
public:
    // The input whose picture this run wrote at `output` (the same path, however spelt, or the same file
    // through another name); null when there is none.
    const std::string* InputWrittenAt(const std::string& output) const {
        const std::string normal = NormalPath(output);
        os::FileStatus target;
        const bool exists = !os::StatusOf(normal, os::Links::Followed, target);
        for (const Written& written : m_written) {
            if (written.path == normal) return &written.input;
            if (exists && written.identity && *written.identity == target.identity) return &written.input;
        }
        return nullptr;
    }

    void Add(const std::string& output, const std::string& input) {
        Written written{NormalPath(output), input, std::nullopt};
        if (os::FileStatus info; !os::StatusOf(written.path, os::Links::Followed, info)) written.identity = info.identity;
        m_written.push_back(std::move(written));
    }

private:
    struct Written {
        std::string path;  // absolute, without "." and ".." steps
        std::string input;
        std::optional<os::FileIdentity> identity;  // none when it could not be told
    };

    static std::string NormalPath(const std::string& path) {
        std::error_code ignored;
        const std::filesystem::path native(NativePathOf(path.c_str()));
        return std::filesystem::absolute(native, ignored).lexically_normal().string();
    }

    std::vector<Written> m_written;
};

// A name that ends otherwise than in .bmp is written as asked, but the game looks only for .bmp files.
void WarnOfOutputName(const Options& options) {
    const std::string name = std::filesystem::path(NativePathOf(options.output.c_str())).filename().string();
    const bool bmp = name.size() > 4 && SameWordInAnyCase(std::string_view(name).substr(name.size() - 4), ".bmp");
    if (!options.output.empty() && !bmp)
        std::fprintf(stderr, "%s: warning: %s does not end in .bmp; it is written as a BMP file all the same\n",
                     kProgram, options.output.c_str());
}

// A picture that cannot be read or written is one line, the file and why: "PROGRAM: FILE: reason".
std::string FailureLine(const PictureFailure& failure) {
    if (failure.error.reason.empty()) return std::string(kProgram) + ": " + failure.message + "\n";
    return std::string(kProgram) + ": " + failure.path + ": " + failure.error.reason + "\n";
}

// printf into the end of `text`.
[[gnu::format(printf, 2, 3)]] void Say(std::string& text, const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    if (length > 0) {
        const std::size_t end = text.size();
        text.resize(end + static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data() + end, static_cast<std::size_t>(length) + 1, format, again);
        text.resize(end + static_cast<std::size_t>(length));
    }
    va_end(again);
}

// One file's messages printed, its errors first, as they came.
void Print(const batch::Messages& said) {
    std::fputs(said.err.c_str(), stderr);
    std::fputs(said.out.c_str(), stdout);
}

// Said with the file's other messages.
bool Fails(const PictureFailure& failure, batch::Messages& said) {
    said.err += FailureLine(failure);
    return false;
}

// The checks before a file is converted (an output this run wrote, an existing one without --force),
// then its picture; nothing when there is nothing to save, having said why.
std::optional<Picture> MakeOutputPicture(const Options& options, const std::string& input, const std::string& output,
                                         const pixels::PaletteColours& palette, const WrittenFiles& written,
                                         batch::Messages& said) {
    if (const std::string* earlier = written.InputWrittenAt(output)) {
        Say(said.err, "%s: %s: %s was written from %s in this run; not replaced\n", kProgram, input.c_str(),
            output.c_str(), earlier->c_str());
        return std::nullopt;
    }
    // A link counts as the file it stands for, even a link to nothing.
    os::FileStatus existing;
    if (!options.force && !os::StatusOf(NativePathOf(output.c_str()), os::Links::NotFollowed, existing)) {
        Say(said.err, "%s: %s exists already; use --force to replace it\n", kProgram, output.c_str());
        return std::nullopt;
    }
    FrameJob job{options.kind->frame, options.at, options.shrink};
    job.region = options.region;
    job.fillRegion = options.fill;
    job.colours = options.colours;
    FrameResult made = MakeFramePicture(input.c_str(), job, palette);
    if (!made.made) {
        Fails(made.failure, said);
        return std::nullopt;
    }
    const POINT cornerUsed = made.made->corner;
    const bool cutAtCorner = !options.shrink && !options.region && !options.fill;
    if (cutAtCorner && (cornerUsed.x != options.at.x || cornerUsed.y != options.at.y))
        Say(said.err, "%s: %s: the %ld x %ld frame at %ld,%ld does not fit inside the picture; cut at %ld,%ld\n",
            kProgram, input.c_str(), static_cast<long>(job.frame.cx), static_cast<long>(job.frame.cy),
            static_cast<long>(options.at.x), static_cast<long>(options.at.y), static_cast<long>(cornerUsed.x),
            static_cast<long>(cornerUsed.y));
    return std::move(made.made->picture);
}

std::string WrittenLine(const std::string& input, const std::string& output, const Picture& image) {
    return input + " -> " + output + " (" + std::to_string(image.Width()) + " x " + std::to_string(image.Height()) +
           ")\n";
}

bool ConvertOne(const Options& options, const std::string& input, const std::string& output,
                const pixels::PaletteColours& palette, WrittenFiles& written, batch::Messages& said) {
    const std::optional<Picture> image = MakeOutputPicture(options, input, output, palette, written, said);
    if (!image) return false;
    if (const PictureFailure failure = SavePicture(*image, output.c_str()); failure.failed()) return Fails(failure, said);
    written.Add(output, input);
    said.out += WrittenLine(input, output, *image);
    return true;
}

// The file an output stands for, as far as can be told before anything is written: links followed
// (even one to a file not there yet), the folder resolved, a file that exists by its identity.
std::string OutputKey(const std::string& output) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path path = fs::absolute(fs::path(NativePathOf(output.c_str())), error).lexically_normal();
    for (int hop = 0; hop < 40 && fs::is_symlink(fs::symlink_status(path, error)); ++hop) {
        const fs::path to = fs::read_symlink(path, error);
        if (error) break;
        path = (to.is_absolute() ? to : path.parent_path() / to).lexically_normal();
    }
    if (os::FileStatus info; !os::StatusOf(path.string(), os::Links::Followed, info))
        return "file " + std::to_string(info.identity.device) + ":" + std::to_string(info.identity.index);
    const fs::path folder = fs::weakly_canonical(path.parent_path(), error);
    return "path " + ((error ? path.parent_path() : folder) / path.filename()).string();
}

// One file's failure of a kind no step expects fails that file alone, and says so.
std::string StoppedLine(const std::string& input, const std::string& why) {
    return std::string(kProgram) + ": " + input + ": not converted: " + why + "\n";
}

// More threads than this only share the same cores, each holding a picture of its own.
constexpr unsigned kMostThreads = 128;

// What a file converted into a temporary hands back to the printing thread.
struct SavedInTemporary {
    batch::PendingRename rename;
    std::string line;  // said once the file is in place
};

// The files converted on threads of this process and put in place in groups as they finish, the
// messages printed in the order of the inputs once the file each reports is on disk. True when every
// file was converted; nothing when no thread could start.
std::optional<bool> ConvertOnThreads(const Options& options, const std::string& folder, const pixels::PaletteColours& palette,
                                     unsigned threads) {
    const std::size_t count = options.files.size();
    std::vector<std::string> outputs(count);
    // Inputs that may go to one file are one group, converted one after another on one thread in their
    // order, so that the same-name rule holds as in a run one file after another. Every other input is a
    // group of its own, whose picture goes into a temporary that the run renames with others.
    std::vector<std::vector<std::size_t>> groups;
    std::vector<std::size_t> groupOf(count);
    std::map<std::string, std::size_t> groupOfKey;
    for (std::size_t item = 0; item < count; ++item) {
        outputs[item] = OutputPathFor(options, options.files[item], folder);
        const auto [at, fresh] = groupOfKey.emplace(OutputKey(outputs[item]), groups.size());
        if (fresh) groups.emplace_back();
        groups[at->second].push_back(item);
        groupOf[item] = at->second;
    }
    threads = static_cast<unsigned>(std::min<std::size_t>({threads, kMostThreads, groups.size()}));
    batch::Doorbell news;  // a file done, or a group of them in place
    batch::RenamesInGroups renames(folder, batch::DurableRenames::Sync::Cheaper, &news);  // before any temporary
    RemoveStaleSaveTemporaries(folder.empty() ? "." : folder);  // once, not at every save
    // The finished temporaries not yet in place, for the next save into the folder to remove should
    // this run be killed.
    SaveTemporaryList noted(folder);
    // Each group's files on the one thread that converts the group; each item's slot by its own thread.
    std::vector<WrittenFiles> writtenInGroup(groups.size());
    std::vector<std::optional<SavedInTemporary>> saved(count);
    const auto convert = [&](std::size_t item, batch::Messages& said) {
        const std::string& input = options.files[item];
        const std::string& output = outputs[item];
        WrittenFiles& written = writtenInGroup[groupOf[item]];
        if (groups[groupOf[item]].size() > 1) return ConvertOne(options, input, output, palette, written, said);
        const std::optional<Picture> image = MakeOutputPicture(options, input, output, palette, written, said);
        if (!image) return false;
        std::string temporary, target;
        if (const PictureFailure failure = SavePictureToTemporary(*image, output.c_str(), &temporary, &target); failure.failed())
            return Fails(failure, said);
        saved[item] = SavedInTemporary{{std::move(temporary), std::move(target)}, WrittenLine(input, output, *image)};
        return true;
    };
    const batch::ItemStep step = [&](std::size_t item, batch::Messages& said) {
        std::string why;
        try {
            return convert(item, said);
        } catch (const std::exception& error) {
            why = error.what();
        } catch (...) {
            why = "an unexpected error";
        }
        said.err += StoppedLine(options.files[item], why);
        return false;
    };
    // This thread's side: each file's messages are printed, in the order of the inputs, once it is done
    // and, for a file in a temporary, once its group is in place and on disk.
    std::vector<batch::ItemReport> held(count);
    std::vector<bool> settled(count, false);
    std::size_t nextToPrint = 0;
    bool allConverted = true;
    const auto printSettled = [&] {
        for (; nextToPrint < count && settled[nextToPrint]; ++nextToPrint) {
            Print(held[nextToPrint].messages);
            std::fflush(stdout);
            allConverted = allConverted && held[nextToPrint].ok;
            held[nextToPrint] = batch::ItemReport{};
        }
    };
    const auto renamed = [&](const std::vector<batch::RenamesInGroups::Done>& done) {
        for (const auto& [item, error] : done) {
            batch::ItemReport& report = held[item];
            if (!error) {
                report.messages.out += saved[item]->line;
            } else {
                report.ok = false;
                report.messages.err +=
                    FailureLine({"Failed to write file: " + outputs[item], outputs[item], WriteErrorOf(error)});
            }
            saved[item].reset();
            settled[item] = true;
        }
        printSettled();
    };
    batch::RunWatch watch;
    watch.reported = [&](std::size_t item, batch::ItemReport report) {
        held[item] = std::move(report);
        if (held[item].ok && saved[item]) {
            noted.Note(saved[item]->rename.temporary);
            renames.Add(item, saved[item]->rename);
            return;
        }
        settled[item] = true;
        printSettled();
    };
    watch.bell = &news;
    watch.rung = [&] { renamed(renames.TakeDone()); };
    if (!batch::RunOnThreads(groups, threads, step, watch)) return std::nullopt;
    renamed(renames.Finish());
    return allConverted;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    if (options.where) PrintWhere(options);
    SetPictureBackground(options.background);
    std::string folder = options.outputDir;
    if (options.output.empty() && folder.empty()) folder = DefaultOutputFolder(options);

    const pixels::PaletteColours& palette = ProgramPaletteColours();
    if (palette.Size() == 0) {
        std::fprintf(stderr, "%s: the program palette could not be made\n", kProgram);
        return 1;
    }
    WarnOfOutputName(options);
    const unsigned threads = options.jobs != 0 ? options.jobs : batch::UsableCores();
    if (threads > 1 && options.files.size() > 1)
        if (const std::optional<bool> allConverted = ConvertOnThreads(options, folder, palette, threads))
            return *allConverted ? 0 : 1;
    WrittenFiles written;
    bool allConverted = true;
    for (const std::string& input : options.files) {
        batch::Messages said;
        allConverted = ConvertOne(options, input, OutputPathFor(options, input, folder), palette, written, said) && allConverted;
        Print(said);
    }
    return allConverted ? 0 : 1;
}
