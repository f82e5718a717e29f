// The converter's batches: several files converted at once on threads of the one process give what one
// after another gives, messages in the order of the inputs; and the run's threads and the batch's
// renames alone.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/batch_runner.h"
#include "bmp_file.h"
#include "os/core_share.h"
#include "pixels/nearest_colour_cache.h"
#include "platform/base/heap_block.h"
#include "platform/base/parallel_parts.h"
#include "platform/base/save_temporary.h"

namespace {

// Starts the converter through the shell in a temporary folder and compares its exit status, both
// output streams and the files it leaves. Converter sends the streams to two hidden files, reads
// them into a BatchRun and removes them, so that counts of the folder's files see only inputs and
// results. The batch tests build inputs with Picture and MixedInputs, run them with different job
// counts and require equal results. The last three tests start no converter: they call
// batch::RunInWorkers with steps that may kill their own process, and batch::DurableRenames, which
// has to be constructed before the temporaries are written and committed after.
struct BatchRun {
    int status;
    std::string out, err;
};

// Bytes are copied one for one, line ends included, so comparisons with this text are exact.
std::string TextOf(const std::string& path) {
    const auto bytes = test::ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

// The converter run in `folder` (no settings there), as a user runs it.
BatchRun Converter(const test::TempFolder& folder, const std::string& arguments) {
    // The arguments are left unquoted for the shell to split, so '' in them becomes an empty
    // argument. The redirections come last and are not arguments: an option at the end of
    // `arguments` really has no value after it.
    const std::string command = "cd '" + folder.path.string() + "' && VARNHOLD_REGISTRY=none.reg '" VARNHOLD_CONVERTER
                                "' " + arguments + " > .out 2> .err";
    // std::system returns a wait status, not an exit code, so WEXITSTATUS is taken only after a
    // normal exit. Anything else becomes -1, which no test here expects.
    const int raw = std::system(command.c_str());
    BatchRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, TextOf(folder.File(".out")), TextOf(folder.File(".err"))};
    // Without these removals the two files would count in folder.Names(), and the tests that
    // expect exactly their own files there would fail.
    std::filesystem::remove(folder.File(".out"));
    std::filesystem::remove(folder.File(".err"));
    return run;
}

void SetAge(const std::string& path, time_t seconds) {
    const timespec times[2] = {{::time(nullptr) - seconds, 0}, {::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// `from` must not be empty: an empty string is found at every position, and the loop would not
// end.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again. "eight/a eight/b" becomes "one/a eight/b", the next search starts at 4 and
    // finds the second one at 6.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::vector<BYTE> Picture(int width, int height, WORD bitCount) {
    test::BmpFile file;
    file.width = width;
    file.height = height;
    file.bitCount = bitCount;
    // Up to 8 bits the table has one entry for each pixel value: 2, 16 or 256 for 1, 4 or 8 bits.
    // At 24 bits the pixels hold their colours themselves and there is no table.
    file.colors = bitCount <= 8 ? std::size_t{1} << bitCount : 0;
    return file.Bytes();
}

// Every file in the folder by name, with its bytes.
std::map<std::string, std::vector<BYTE>> FilesIn(const std::filesystem::path& folder) {
    // The order of directory_iterator is unspecified; a map sorted by name makes two folders
    // comparable with ==. A folder inside gets an empty vector, so it counts as an entry but is
    // not read.
    std::map<std::string, std::vector<BYTE>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename()] = entry.is_directory() ? std::vector<BYTE>{} : test::ReadAll(entry.path().string());
    return files;
}

// A mix of good and bad inputs: a slow large picture first so that later ones finish before it, frames
// that do not fit (a warning), damaged and missing files, a folder, 1-, 4-, 8- and 24-bit pictures.
std::string MixedInputs(const test::TempFolder& folder) {
    // The returned list starts with a space, so callers append it directly behind their options.
    // Its names are relative to the folder that Converter changes into.
    std::filesystem::create_directory(folder.path / "in");
    std::string inputs;
    folder.Write("in/large.bmp", Picture(2400, 1800, 24));
    inputs += " in/large.bmp";
    // Sizes run from 130 x 126 to 291 x 195. The portrait frame at 60,40 needs 184 x 165, so p0 to
    // p12 are too small for it and give the warning, while p13 and later ones fit.
    for (int k = 0; k < 24; ++k) {
        const std::string name = "in/p" + std::to_string(k) + ".bmp";
        static const WORD depths[] = {24, 8, 4, 1};
        folder.Write(name, Picture(130 + 7 * k, 126 + 3 * k, depths[k % 4]));
        inputs += " " + name;
        // True for k = 2, 8, 14 and 20: four damaged and four missing names, spread among the good
        // ones so that failures have to be reported between successes.
        if (k % 6 == 2) {
            // Six bytes are less than the 14 of a BMP file header.
            folder.Write("in/bad" + std::to_string(k) + ".bmp", {'B', 'M', 0, 0, 0, 0});
            inputs += " in/bad" + std::to_string(k) + ".bmp in/missing" + std::to_string(k) + ".bmp";
        }
    }
    auto huge = Picture(16, 16, 24);
    // Offsets 18 and 22 hold the width and height. Only the header claims 40000 x 40000; the file
    // keeps the pixels of a 16 x 16 picture, so the size has to be refused from the header.
    test::Put<LONG>(huge, 18, 40000);
    test::Put<LONG>(huge, 22, 40000);
    folder.Write("in/huge.bmp", huge);
    std::filesystem::create_directory(folder.path / "in/folder.bmp");
    return inputs + " in/huge.bmp in/folder.bmp";
}

TEST(ConverterBatch, EightJobsWriteWhatOneWritesAndSayItInTheSameOrder) {
    test::TempFolder folder;
    const std::string inputs = MixedInputs(folder);
    for (const char* how : {"--at 60,40", "--shrink -k monster", "--fill -c dithered"}) {
        SCOPED_TRACE(how);
        // Without --force a file left by the previous round would be refused, so both output
        // folders start empty for each way of cutting.
        std::filesystem::remove_all(folder.path / "one");
        std::filesystem::remove_all(folder.path / "eight");
        std::filesystem::create_directory(folder.path / "one");
        std::filesystem::create_directory(folder.path / "eight");
        const BatchRun one = Converter(folder, std::string(how) + " --jobs 1 -d one" + inputs);
        const BatchRun eight = Converter(folder, std::string(how) + " -j 8 -d eight" + inputs);
        // The damaged, missing, oversized and folder inputs make the whole run end with 1 although
        // the good ones are written.
        EXPECT_EQ(one.status, 1);
        EXPECT_EQ(eight.status, one.status);
        // The output folder's name is the one difference the two runs may show in their messages,
        // so it is evened out before the comparison.
        EXPECT_EQ(Replaced(eight.out, "eight/", "one/"), one.out);
        EXPECT_EQ(Replaced(eight.err, "eight/", "one/"), one.err);
        // Two runs that both failed early would also be equal; this line and the next make sure
        // that a success and a failure were really reported.
        EXPECT_NE(one.out.find("in/large.bmp -> one/large.bmp"), std::string::npos) << one.out;
        EXPECT_NE(one.err.find("in/huge.bmp: 40000 x 40000 is larger"), std::string::npos) << one.err;
        const auto written = FilesIn(folder.path / "eight");
        // The large picture and p0 to p23 make 25.
        EXPECT_EQ(written.size(), 25u) << "every good input, and no temporary left";
        EXPECT_TRUE(written == FilesIn(folder.path / "one")) << "byte for byte";
    }
    // Without --jobs: one thread a core, the same again; every file converted: 0.
    std::filesystem::remove_all(folder.path / "cores");
    std::filesystem::create_directory(folder.path / "cores");
    // p0, p1 and p2 are too small for the corner 60,40. Moving the frame is a warning and not a
    // failure, so the status is still 0.
    const BatchRun cores = Converter(folder, "--at 60,40 -d cores in/large.bmp in/p0.bmp in/p1.bmp in/p2.bmp");
    EXPECT_EQ(cores.status, 0) << cores.err;
    EXPECT_EQ(cores.out,
              "in/large.bmp -> cores/large.bmp (124 x 125)\nin/p0.bmp -> cores/p0.bmp (124 x 125)\n"
              "in/p1.bmp -> cores/p1.bmp (124 x 125)\nin/p2.bmp -> cores/p2.bmp (124 x 125)\n");
}

TEST(ConverterBatch, JobsMustBeAWholeNumberOfAtLeastOne) {
    test::TempFolder folder;
    folder.Write("a.bmp", Picture(130, 130, 24));
    folder.Write("b.bmp", Picture(130, 130, 8));
    // The shell splits "--jobs= 4" into an empty value and an input named 4. The bare --jobs has
    // no value only because the options are put behind the file names below.
    for (const char* jobs : {"--jobs 0", "-j 0", "--jobs=-3", "--jobs two", "-j 2x", "--jobs ''", "--jobs 1.5",
                             "--jobs= 4", "--jobs +4", "--jobs"}) {
        SCOPED_TRACE(jobs);
        const BatchRun run = Converter(folder, std::string("a.bmp b.bmp ") + jobs);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("Try 'varnhold-bmp-convert --help'"), std::string::npos) << run.err;
        EXPECT_EQ(folder.Names().size(), 2u) << "nothing written";
    }
    std::filesystem::create_directory(folder.path / "out");
    // 99999999999 does not fit in 32 bits and is accepted all the same. Both rounds write into one
    // folder, so -f is needed for the second.
    for (const char* jobs : {"--jobs=3", "-j 99999999999"}) {
        SCOPED_TRACE(jobs);
        const BatchRun run = Converter(folder, std::string("-f -d out a.bmp b.bmp ") + jobs);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "a.bmp -> out/a.bmp (124 x 125)\nb.bmp -> out/b.bmp (124 x 125)\n");
    }
}

// The rules on files that exist hold as they do one file after another: an existing file is replaced
// only with --force, a file this run wrote never; a second input of a name is refused only when the
// first was written.
TEST(ConverterBatch, ExistingFilesAndFilesThisRunWrote) {
    struct Case {
        const char* args;
        int status;
        const char* err;
        const char* picFrom;  // the input whose picture out/pic.bmp holds, or "" for the earlier file kept
    };
    // c.bmp is converted in each case, whatever happens to the inputs around it. In the first case
    // neither pic.bmp is written, so both get the message about an existing file; in the third the
    // damaged input does not claim the name, and b's picture is written.
    const Case cases[] = {
        {"-d out a/pic.bmp c.bmp b/pic.bmp", 1,
         "varnhold-bmp-convert: out/pic.bmp exists already; use --force to replace it\n"
         "varnhold-bmp-convert: out/pic.bmp exists already; use --force to replace it\n",
         ""},
        {"-f -d out a/pic.bmp c.bmp b/pic.bmp", 1,
         "varnhold-bmp-convert: b/pic.bmp: out/pic.bmp was written from a/pic.bmp in this run; not replaced\n", "a"},
        {"-f -d out bad/pic.bmp c.bmp b/pic.bmp", 1,
         "varnhold-bmp-convert: bad/pic.bmp: the file is too short to be a BMP file\n", "b"},
        {"-f -d out c.bmp a/pic.bmp b/pic.bmp a/pic.bmp", 1,
         "varnhold-bmp-convert: b/pic.bmp: out/pic.bmp was written from a/pic.bmp in this run; not replaced\n"
         "varnhold-bmp-convert: a/pic.bmp: out/pic.bmp was written from a/pic.bmp in this run; not replaced\n",
         "a"},
        // Another name for the same file, through a link: it counts as the file it stands for.
        {"-f -d out a/pic.bmp c.bmp b/alias.bmp", 1,
         "varnhold-bmp-convert: b/alias.bmp: out/alias.bmp was written from a/pic.bmp in this run; not replaced\n",
         "a"},
    };
    for (const Case& c : cases) {
        for (const char* jobs : {"-j 1", "-j 8"}) {
            SCOPED_TRACE(std::string(c.args) + " " + jobs);
            // A run changes out/pic.bmp, so each job count gets a folder of its own.
            test::TempFolder folder;
            for (const char* dir : {"a", "b", "bad", "out"}) std::filesystem::create_directory(folder.path / dir);
            folder.Write("a/pic.bmp", Picture(140, 140, 24));
            folder.Write("b/pic.bmp", Picture(150, 130, 8));
            folder.Write("b/alias.bmp", Picture(150, 130, 4));
            folder.Write("bad/pic.bmp", {'B', 'M', 0, 0});
            folder.Write("c.bmp", Picture(130, 130, 1));
            // Three bytes that cannot come from a conversion: finding them afterwards proves that
            // the file was not touched.
            folder.Write("out/pic.bmp", {1, 2, 3});
            // A relative link target is resolved from the link's own folder, so this leads to
            // out/pic.bmp.
            std::filesystem::create_symlink("pic.bmp", folder.path / "out/alias.bmp");
            // Each input is converted alone first; a.want and b.want then tell whose picture
            // out/pic.bmp holds.
            for (const char* from : {"a", "b"})
                ASSERT_EQ(Converter(folder, std::string("-o ") + from + ".want " + from + "/pic.bmp").status, 0);
            const BatchRun run = Converter(folder, std::string(c.args) + " " + jobs);
            EXPECT_EQ(run.status, c.status);
            EXPECT_EQ(run.err, c.err);
            const auto kept = test::ReadAll(folder.File("out/pic.bmp"));
            if (*c.picFrom == 0)
                EXPECT_EQ(kept, (std::vector<BYTE>{1, 2, 3}));
            else
                EXPECT_EQ(kept, test::ReadAll(folder.File(std::string(c.picFrom) + ".want")));
            // 16578 is 14 + 40 bytes of headers, 1024 of palette and 124 * 125 = 15500 pixels.
            EXPECT_EQ(test::ReadAll(folder.File("out/c.bmp")).size(), 16578u) << "the others are still converted";
            EXPECT_TRUE(std::filesystem::is_symlink(folder.path / "out/alias.bmp"));
        }
    }
}

TEST(ConverterBatch, AnOutputFolderThatDoesNotExistAndATargetThatIsAFolder) {
    test::TempFolder folder;
    folder.Write("a.bmp", Picture(130, 130, 24));
    folder.Write("b.bmp", Picture(130, 130, 8));
    folder.Write("c.bmp", Picture(130, 130, 4));
    const BatchRun run = Converter(folder, "-j 8 -d nowhere a.bmp b.bmp c.bmp");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "varnhold-bmp-convert: nowhere/a.bmp: the folder does not exist\n"
              "varnhold-bmp-convert: nowhere/b.bmp: the folder does not exist\n"
              "varnhold-bmp-convert: nowhere/c.bmp: the folder does not exist\n");
    // The missing output folder is reported and not created.
    EXPECT_FALSE(std::filesystem::exists(folder.path / "nowhere"));

    // A target that is a folder fails that file alone, even with --force, and leaves no temporary.
    std::filesystem::create_directories(folder.path / "out/b.bmp");
    // The second round finds a.bmp and c.bmp of the first, which -f lets it replace; the folder
    // b.bmp stays in the way both times.
    for (const char* jobs : {"-j 1", "-j 8"}) {
        SCOPED_TRACE(jobs);
        const BatchRun into = Converter(folder, std::string("-f -d out a.bmp b.bmp c.bmp ") + jobs);
        EXPECT_EQ(into.status, 1);
        EXPECT_EQ(into.out, "a.bmp -> out/a.bmp (124 x 125)\nc.bmp -> out/c.bmp (124 x 125)\n");
        EXPECT_EQ(into.err, "varnhold-bmp-convert: out/b.bmp: it is a folder, not a file\n");
        EXPECT_EQ(FilesIn(folder.path / "out").size(), 3u) << "a.bmp, the folder b.bmp and c.bmp";
        EXPECT_TRUE(std::filesystem::is_directory(folder.path / "out/b.bmp"));
    }
}

// The converter started in `folder` in a process group of its own, its standard output a pipe the test
// reads as it goes.
struct RunningBatch {
    pid_t pid = -1;
    int out = -1;
    std::string printed;
};

RunningBatch StartConverter(const test::TempFolder& folder, const std::vector<std::string>& arguments) {
    RunningBatch batch;
    int output[2];
    if (::pipe(output) != 0) return batch;
    batch.pid = ::fork();
    if (batch.pid == 0) {
        ::setpgid(0, 0);
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        if (::chdir(folder.path.c_str()) != 0 || !std::freopen(".err", "w", stderr)) ::_exit(126);
        ::setenv("VARNHOLD_REGISTRY", "none.reg", 1);
        std::vector<char*> argv{const_cast<char*>(VARNHOLD_CONVERTER)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(VARNHOLD_CONVERTER, argv.data());
        ::_exit(127);
    }
    ::setpgid(batch.pid, batch.pid);  // whichever of the two runs first
    ::close(output[1]);
    batch.out = output[0];
    return batch;
}

// Reads the batch's output until it holds `lines` lines; false when the output ends first, or when
// nothing comes for a minute (a guard against a batch that hangs; no duration is checked).
bool ReadLines(RunningBatch& batch, std::size_t lines) {
    while (static_cast<std::size_t>(std::count(batch.printed.begin(), batch.printed.end(), '\n')) < lines) {
        pollfd readable{batch.out, POLLIN, 0};
        if (::poll(&readable, 1, 60000) != 1) return false;
        char buffer[4096];
        const ssize_t got = ::read(batch.out, buffer, sizeof buffer);
        if (got <= 0) return false;
        batch.printed.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

// SIGKILL to the converter and anything it started; returns once all have ended (what it started is
// this process's to wait for once its parent is gone), with what had been printed.
void KillBatch(RunningBatch& batch) {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    ::kill(-batch.pid, SIGKILL);
    int status = 0;
    while (::waitpid(-batch.pid, &status, 0) > 0 || errno == EINTR) {
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    char buffer[4096];
    for (ssize_t got; (got = ::read(batch.out, buffer, sizeof buffer)) > 0;) batch.printed.append(buffer, static_cast<std::size_t>(got));
    ::close(batch.out);
}

// Holds a write lease on a file: whoever opens it waits (for the system's lease-break time, 45 s by
// default) until the lease goes, which makes a batch stop at that file while its others go on.
class HeldFile {
public:
    explicit HeldFile(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        m_previous = std::signal(SIGIO, SIG_IGN);  // told of the opener by SIGIO, which would end the test
        m_held = m_fd >= 0 && ::fcntl(m_fd, F_SETLEASE, F_WRLCK) == 0;
    }
    ~HeldFile() {
        if (m_fd >= 0) ::close(m_fd);
        std::signal(SIGIO, m_previous);
    }
    bool held() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
    void (*m_previous)(int) = nullptr;
};

int LeaseBreakSeconds() {
    std::ifstream in("/proc/sys/fs/lease-break-time");
    int seconds = 0;
    in >> seconds;
    return seconds;
}

// A batch killed with SIGKILL once the lines of its first group are out, while it waits on a file that
// cannot be opened yet: every file it reported is in place, byte for byte what one after another
// writes, and so is every other target there; what is left besides is only save temporaries, which the
// next run removes once they are an hour old.
TEST(ConverterBatch, AKilledBatchKeepsEveryFileItReportedAndTheGroupsBeforeIt) {
    if (LeaseBreakSeconds() < 20) GTEST_SKIP() << "the lease-break time is too short to hold a file";
    test::TempFolder folder;
    std::vector<std::string> inputs;
    for (int k = 0; k < 41; ++k) {
        static const WORD depths[] = {24, 8, 4, 1};
        const std::string name = k < 20 ? "in/p" + std::to_string(k) : k == 20 ? "in/held" : "in/q" + std::to_string(k);
        std::filesystem::create_directories(folder.path / "in");
        folder.Write(name + ".bmp", Picture(130 + k, 140 - k, depths[k % 4]));
        inputs.push_back(name + ".bmp");
    }
    std::filesystem::create_directory(folder.path / "want");
    std::string all;
    for (const std::string& input : inputs) all += " " + input;
    ASSERT_EQ(Converter(folder, "--jobs 1 -d want" + all).status, 0);

    std::filesystem::create_directory(folder.path / "out");
    std::vector<std::string> arguments{"--jobs", "4", "-d", "out"};
    arguments.insert(arguments.end(), inputs.begin(), inputs.end());
    {
        const HeldFile held(folder.File("in/held.bmp"));
        if (!held.held()) GTEST_SKIP() << "the file system takes no leases";
        RunningBatch batch = StartConverter(folder, arguments);
        ASSERT_GT(batch.pid, 0);
        const bool firstGroupOut = ReadLines(batch, 20);
        KillBatch(batch);
        ASSERT_TRUE(firstGroupOut) << batch.printed << TextOf(folder.File(".err"));
        std::string want;
        for (int k = 0; k < 20; ++k) want += "in/p" + std::to_string(k) + ".bmp -> out/p" + std::to_string(k) + ".bmp (124 x 125)\n";
        EXPECT_EQ(batch.printed, want) << "the lines stop at the file not yet read";
    }
    const auto wanted = FilesIn(folder.path / "want");
    std::vector<std::string> leftovers;
    for (const auto& [name, bytes] : FilesIn(folder.path / "out")) {
        if (IsSaveTemporaryName(name)) {
            leftovers.push_back(name);
            continue;
        }
        SCOPED_TRACE(name);
        ASSERT_EQ(wanted.count(name), 1u) << "only targets and temporaries";
        EXPECT_TRUE(bytes == wanted.at(name)) << "whole, as one after another writes it";
    }
    for (int k = 0; k < 20; ++k) EXPECT_TRUE(std::filesystem::exists(folder.path / "out" / ("p" + std::to_string(k) + ".bmp")));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "out/held.bmp"));

    // The next run converts the rest. The killed batch's list goes at once with what it names; any
    // other leftover of it (a temporary a thread was writing, not yet on the list) once an hour old; a
    // younger one (another run going on) stays.
    ASSERT_EQ(std::count_if(leftovers.begin(), leftovers.end(), [](const std::string& name) { return name.rfind(".batch.", 0) == 0; }), 1)
        << "the batch's list is left by the kill";
    std::string listed;
    for (const std::string& name : leftovers)
        if (name.rfind(".batch.", 0) == 0) listed = TextOf(folder.File("out/" + name));
    for (const std::string& name : leftovers)
        if (name.rfind(".batch.", 0) != 0 && listed.find("\n" + name + " ") == std::string::npos)
            SetAge(folder.File("out/" + name), 2 * 3600);
    const std::string young = ".varnhold-bmp-utility-save-Young1.tmp", old = ".varnhold-bmp-utility-save-Old123.tmp";
    folder.Write("out/" + young, {1});
    folder.Write("out/" + old, {2});
    SetAge(folder.File("out/" + old), 3700);
    const BatchRun again = Converter(folder, "--force --jobs 4 -d out" + all);
    EXPECT_EQ(again.status, 0) << again.err;
    auto written = FilesIn(folder.path / "out");
    EXPECT_EQ(written.erase(young), 1u);
    EXPECT_TRUE(written == wanted) << "every file, and no other leftover";
}

// ---- one process ---------------------------------------------------------------------------------------

// A filter that ends the program it is set on (and whatever it runs) with SIGSYS the moment it makes a
// new process: a fork, a vfork, or a clone that is not a thread of its own. clone3, whose flags a filter
// cannot read, is refused as missing, which makes the C library start its threads with clone.
#if defined(__x86_64__)
constexpr std::uint32_t kFilteredArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kFilteredArch = AUDIT_ARCH_AARCH64;
#else
constexpr std::uint32_t kFilteredArch = 0;  // no filter here: the test is skipped
#endif

bool ForbidNewProcesses() {
    if (kFilteredArch == 0) return false;
    constexpr std::uint32_t kKill = SECCOMP_RET_KILL_PROCESS, kAllow = SECCOMP_RET_ALLOW;
    std::vector<sock_filter> filter = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kFilteredArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, kKill),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone3, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
#ifdef __NR_fork
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_fork, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kKill),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_vfork, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kKill),
#endif
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_clone, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, kAllow),
        // The low word of clone's flags (the first argument) holds CLONE_THREAD.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, CLONE_THREAD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kAllow),
        BPF_STMT(BPF_RET | BPF_K, kKill),
    };
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// `program` run in `folder` under ForbidNewProcesses, its output into .out and .err; its wait status,
// or -1 when it could not be run so.
int RunWithoutNewProcesses(const test::TempFolder& folder, const std::vector<std::string>& command) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(folder.path.c_str()) != 0 || !std::freopen(".out", "w", stdout) || !std::freopen(".err", "w", stderr))
            ::_exit(126);
        ::setenv("VARNHOLD_REGISTRY", "none.reg", 1);
        // A sanitizer build's leak check runs its tracer as a process of its own at the end.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(sanitizer ? sanitizer : "") + ":detect_leaks=0").c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        if (!ForbidNewProcesses()) ::_exit(125);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 125) return -1;
    return status;
}

TEST(ConverterBatch, ABatchOfThreeHundredFilesOnEightJobsMakesNoOtherProcess) {
    test::TempFolder folder;
    // The filter itself: a shell that starts a program is ended at its fork.
    const int shell = RunWithoutNewProcesses(folder, {"/bin/sh", "-c", "/bin/true; /bin/true"});
    if (shell == -1) GTEST_SKIP() << "no system-call filter can be set here";
    ASSERT_TRUE(WIFSIGNALED(shell) && WTERMSIG(shell) == SIGSYS) << "a fork is caught, status " << shell;

    std::filesystem::create_directories(folder.path / "in");
    std::filesystem::create_directory(folder.path / "out");
    std::vector<std::string> command{VARNHOLD_CONVERTER, "--jobs", "8", "-d", "out"};
    std::string want;
    for (int k = 0; k < 300; ++k) {
        const std::string name = "p" + std::to_string(k);
        folder.Write("in/" + name + ".bmp", Picture(124 + k % 7, 125 + k % 5, k % 3 == 0 ? 8 : 24));
        command.push_back("in/" + name + ".bmp");
        want += "in/" + name + ".bmp -> out/" + name + ".bmp (124 x 125)\n";
    }
    const int status = RunWithoutNewProcesses(folder, command);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by " << strsignal(WTERMSIG(status)) << " (SIGSYS: it made a process)";
    EXPECT_EQ(WEXITSTATUS(status), 0) << TextOf(folder.File(".err"));
    EXPECT_EQ(TextOf(folder.File(".out")), want);
    EXPECT_EQ(TextOf(folder.File(".err")), "");
    const auto written = FilesIn(folder.path / "out");
    EXPECT_EQ(written.size(), 300u) << "every file, and no temporary left";
    for (const auto& [name, bytes] : written) EXPECT_EQ(bytes.size(), 16578u) << name;
}

// ---- the threads of a run -----------------------------------------------------------------------------

// Waits until `done` holds, for a minute at most (a guard against a run that hangs; no duration is
// checked); whether it held.
bool AwaitFor(std::mutex& lock, std::condition_variable& changed, const std::function<bool()>& done) {
    std::unique_lock<std::mutex> held(lock);
    return changed.wait_for(held, std::chrono::minutes(1), done);
}

// Every item is reported once, on the calling thread, with what it said and whether it succeeded; a
// group's items run one after another on one thread in their order; a step that throws fails its item
// alone.
TEST(RunOnThreads, EachItemIsReportedOnceWithWhatItSaidAndAGroupKeepsToOneThreadInOrder) {
    const std::vector<std::vector<std::size_t>> groups = {{2, 0, 1}, {3}, {4}, {5, 7}, {6}, {8}, {9}};
    for (unsigned threads : {1u, 3u, 20u}) {
        SCOPED_TRACE(threads);
        std::vector<std::thread::id> ranOn(10);
        std::vector<int> turn(10, -1);  // the order in which its thread ran it
        std::atomic<int> turns{0};
        const batch::ItemStep step = [&](std::size_t item, batch::Messages& said) {
            ranOn[item] = std::this_thread::get_id();
            turn[item] = turns++;
            said.out = "out " + std::to_string(item) + "\n";
            said.err = "err " + std::to_string(item) + "\n";
            if (item == 0) throw std::runtime_error("a fault of item 0");
            return item % 2 == 0;
        };
        std::map<std::size_t, std::vector<batch::ItemReport>> told;
        bool onCallingThread = true;
        const std::thread::id caller = std::this_thread::get_id();
        batch::RunWatch watch;
        watch.reported = [&](std::size_t item, batch::ItemReport report) {
            onCallingThread = onCallingThread && std::this_thread::get_id() == caller;
            told[item].push_back(std::move(report));
        };
        watch.rung = [&] { onCallingThread = onCallingThread && std::this_thread::get_id() == caller; };
        ASSERT_TRUE(batch::RunOnThreads(groups, threads, step, watch));
        EXPECT_TRUE(onCallingThread);
        ASSERT_EQ(told.size(), 10u);
        for (std::size_t item = 0; item < 10; ++item) {
            SCOPED_TRACE(item);
            ASSERT_EQ(told[item].size(), 1u) << "once";
            const batch::ItemReport& report = told[item][0];
            EXPECT_EQ(report.messages.out, "out " + std::to_string(item) + "\n");
            EXPECT_EQ(report.messages.err, "err " + std::to_string(item) + "\n");
            EXPECT_EQ(report.ok, item != 0 && item % 2 == 0);
            EXPECT_NE(ranOn[item], caller) << "on a thread of the run";
        }
        EXPECT_EQ(ranOn[0], ranOn[2]);
        EXPECT_EQ(ranOn[1], ranOn[2]) << "a group keeps to one thread";
        EXPECT_LT(turn[2], turn[0]);
        EXPECT_LT(turn[0], turn[1]) << "in the group's order, past the item that threw";
        EXPECT_EQ(ranOn[5], ranOn[7]);
        EXPECT_LT(turn[5], turn[7]);
    }
    // Nothing to do: no thread is needed, and nothing is reported.
    bool reported = false;
    batch::RunWatch watch;
    watch.reported = [&](std::size_t, batch::ItemReport) { reported = true; };
    EXPECT_TRUE(batch::RunOnThreads({}, 4, [](std::size_t, batch::Messages&) { return true; }, watch));
    EXPECT_FALSE(reported);
}

// Groups run side by side: the first group's item waits for the second's to start, which one thread
// alone could never give; and the calling thread hands an item's report over while another item still
// runs, and answers the bell rung from elsewhere (as the renames ring it) without waiting for the items.
TEST(RunOnThreads, GroupsRunSideBySideAndTheCallingThreadAnswersTheBellWhileTheyRun) {
    std::mutex lock;
    std::condition_variable changed;
    bool secondStarted = false, firstReported = false, bellAnswered = false;
    bool sawSecond = false, sawReport = false, sawAnswer = false;
    batch::Doorbell bell;
    std::atomic<bool> rungFromElsewhere{false};
    const auto note = [&](bool& flag) {
        {
            std::lock_guard<std::mutex> held(lock);
            flag = true;
        }
        changed.notify_all();
    };
    const batch::ItemStep step = [&](std::size_t item, batch::Messages&) {
        if (item == 0) {
            sawSecond = AwaitFor(lock, changed, [&] { return secondStarted; });
            return true;
        }
        note(secondStarted);
        sawReport = AwaitFor(lock, changed, [&] { return firstReported; });
        rungFromElsewhere = true;
        bell.Ring();
        sawAnswer = AwaitFor(lock, changed, [&] { return bellAnswered; });
        return true;
    };
    batch::RunWatch watch;
    watch.bell = &bell;
    watch.reported = [&](std::size_t item, batch::ItemReport) {
        if (item == 0) note(firstReported);
    };
    watch.rung = [&] {
        if (rungFromElsewhere) note(bellAnswered);
    };
    ASSERT_TRUE(batch::RunOnThreads({{0}, {1}}, 2, step, watch));
    EXPECT_TRUE(sawSecond) << "the second group started while the first ran";
    EXPECT_TRUE(sawReport) << "the first item reported while the second ran";
    EXPECT_TRUE(sawAnswer) << "the bell answered while an item ran";
}

// ---- the cores and the memory of a run's threads --------------------------------------------------------

// The parts a RunInParts call ran, and on how many threads.
struct PartsRun {
    std::vector<int> timesRun;  // per part
    std::size_t threads = 0;
};

PartsRun RunParts(std::size_t parts) {
    PartsRun run;
    run.timesRun.assign(parts, 0);
    std::mutex lock;
    std::set<std::thread::id> ranOn;
    platform::RunInParts(parts, [&](std::size_t k) {
        std::lock_guard<std::mutex> held(lock);
        ++run.timesRun[k];
        ranOn.insert(std::this_thread::get_id());
    });
    run.threads = ranOn.size();
    return run;
}

// Every part runs once whatever the share; the share bounds the threads and the parts asked for, and a
// scope gives back the share it replaced.
TEST(CoreShare, PartsRunOnceEachOnNoMoreThreadsThanTheShare) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_GE(os::CoresForThisThread(), cores) << "no share: every core";
    EXPECT_EQ(platform::PartsFor(std::size_t{1} << 30, 1), std::min<std::size_t>(cores, 8));
    struct Case {
        unsigned share;
        std::size_t parts;
        std::size_t mostThreads;
    };
    const Case cases[] = {{1, 8, 1}, {0, 5, 1}, {3, 8, std::min<std::size_t>(3, cores)}, {64, 2, std::min<std::size_t>(2, cores)},
                          {2, 1, 1}, {2, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "share " << c.share << ", " << c.parts << " parts");
        const os::CoreShare share(c.share);
        EXPECT_EQ(os::CoresForThisThread(), std::max(c.share, 1u));
        EXPECT_LE(platform::PartsFor(std::size_t{1} << 30, 1), std::max<std::size_t>(c.share, 1));
        const PartsRun run = RunParts(c.parts);
        EXPECT_EQ(run.timesRun, std::vector<int>(c.parts, 1));
        EXPECT_LE(run.threads, c.mostThreads);
        if (c.parts > 0 && c.mostThreads == 1) {
            EXPECT_EQ(run.threads, 1u) << "the calling thread alone";
        }
    }
    {
        const os::CoreShare outer(4);
        {
            const os::CoreShare inner(1);
            EXPECT_EQ(os::CoresForThisThread(), 1u);
        }
        EXPECT_EQ(os::CoresForThisThread(), 4u) << "the outer share back";
    }
    EXPECT_GE(os::CoresForThisThread(), cores) << "every core again";
}

// A long run of lookups gives the plain search's answers whether it is shared out among helper threads
// or, on a thread with a share of one core, done on the calling thread alone.
TEST(CoreShare, ALongLookupOnOneCoreGivesTheAnswersOfOneSharedOut) {
    std::vector<pixels::Rgb> entries;
    std::uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int k = 0; k < 256; ++k) entries.push_back({static_cast<std::uint8_t>(next() >> 24), static_cast<std::uint8_t>(next() >> 24),
                                                     static_cast<std::uint8_t>(next() >> 24)});
    std::vector<std::uint32_t> colours(pixels::NearestColourCache::kParallelRunPixels + 999);
    for (std::uint32_t& colour : colours) colour = next() >> 8;
    std::vector<std::uint8_t> shared(colours.size()), alone(colours.size());
    {
        pixels::NearestColourCache cache(entries);
        cache.LookupPixels(colours.data(), colours.size(), shared.data());
    }
    {
        pixels::NearestColourCache cache(entries);  // fresh: every cell filled on this thread
        const os::CoreShare share(1);
        cache.LookupPixels(colours.data(), colours.size(), alone.data());
    }
    EXPECT_EQ(shared, alone);
    for (std::size_t k = 0; k < colours.size(); k += 997) {
        const pixels::Rgb colour{static_cast<std::uint8_t>(colours[k] >> 16), static_cast<std::uint8_t>(colours[k] >> 8),
                                 static_cast<std::uint8_t>(colours[k])};
        ASSERT_EQ(alone[k], *pixels::NearestEntryPlain(entries, colour)) << k;
    }
}

// The blocks a thread frees while reuse is on come back for its next ones of the same length, cleared
// where zeros are asked for; a block of another length is mapped only once as much of the kept ones is
// given back; a large picture's blocks, more than the most kept, and all at the scope's end go back.
TEST(PageMemoryReuse, AThreadGetsItsFreedBlocksBackWithinBounds) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const auto filled = [](std::size_t size) {
        HeapBlock block = HeapBlock::Allocate(size);
        if (block) std::memset(block.get(), 0xA5, block.size());
        return block;
    };
    const auto allZero = [](const HeapBlock& block) {
        return std::all_of(block.get(), block.get() + block.size(), [](BYTE b) { return b == 0; });
    };
    {
        HeapBlock block = filled(3 * kMiB);
        ASSERT_TRUE(block);
    }
    EXPECT_EQ(platform::KeptPageMemoryBytes(), 0u) << "no reuse outside a scope";
    {
        const platform::PageMemoryReuse reuse;
        HeapBlock first = filled(3 * kMiB);
        ASSERT_TRUE(first);
        const BYTE* const at = first.get();
        first.reset();
        EXPECT_EQ(platform::KeptPageMemoryBytes(), 4 * kMiB) << "kept in whole large pages";
        HeapBlock again = HeapBlock::Allocate(3 * kMiB + 17);  // the same length of pages
        ASSERT_TRUE(again);
        EXPECT_EQ(again.get(), at);
        EXPECT_TRUE(allZero(again)) << "a kept block is cleared for a zeroed one";
        EXPECT_EQ(platform::KeptPageMemoryBytes(), 0u);
        again.reset();
        {
            HeapBlock uncleared = HeapBlock::AllocateUncleared(4 * kMiB);
            EXPECT_EQ(uncleared.get(), at);
        }
        {
            HeapBlock one = filled(4 * kMiB), two = filled(4 * kMiB);  // two of 4 MiB kept
        }
        EXPECT_EQ(platform::KeptPageMemoryBytes(), 8 * kMiB);
        {
            HeapBlock small = HeapBlock::Allocate(1 * kMiB);  // 2 MiB: one kept block of 4 given back
            EXPECT_TRUE(allZero(small));
            EXPECT_EQ(platform::KeptPageMemoryBytes(), 4 * kMiB);
            HeapBlock other = HeapBlock::Allocate(5 * kMiB);  // 6 MiB: the last one given back
            EXPECT_EQ(platform::KeptPageMemoryBytes(), 0u);
            EXPECT_TRUE(allZero(other));
        }
        EXPECT_EQ(platform::KeptPageMemoryBytes(), 8 * kMiB);
        {
            HeapBlock large = filled(platform::kMostKeptBytes + 1);
        }
        EXPECT_EQ(platform::KeptPageMemoryBytes(), 0u) << "the kept ones made room for it, and it goes back at once";
        {
            std::vector<HeapBlock> many;
            for (int k = 0; k < 40; ++k) many.push_back(filled(3 * kMiB));
        }
        EXPECT_LE(platform::KeptPageMemoryBytes(), platform::kMostKeptBytes);
        {
            const platform::PageMemoryReuse nested;
        }
        EXPECT_GT(platform::KeptPageMemoryBytes(), 0u) << "a nested scope's end keeps them";
        std::thread elsewhere([block = filled(3 * kMiB)]() mutable {
            block.reset();
            EXPECT_EQ(platform::KeptPageMemoryBytes(), 0u) << "a thread without reuse gives its blocks back";
        });
        elsewhere.join();
    }
    EXPECT_EQ(platform::KeptPageMemoryBytes(), 0u) << "all back at the scope's end";
}

// A run's threads take a share of the cores each, and keep what their items free for the next ones.
TEST(RunOnThreads, EachThreadHasItsShareOfTheCoresAndKeepsTheBlocksItFrees) {
    const std::vector<std::vector<std::size_t>> groups = {{0, 1}, {2, 3}, {4, 5}, {6, 7}};
    for (unsigned threads : {1u, 2u, 4u, 30u}) {
        SCOPED_TRACE(threads);
        const unsigned running = std::min<unsigned>(threads, groups.size());
        std::vector<unsigned> share(8);
        std::vector<std::size_t> kept(8);
        const batch::ItemStep step = [&](std::size_t item, batch::Messages&) {
            share[item] = os::CoresForThisThread();
            HeapBlock picture = HeapBlock::Allocate(std::size_t{3} << 20);
            picture.reset();
            kept[item] = platform::KeptPageMemoryBytes();
            return true;
        };
        ASSERT_TRUE(batch::RunOnThreads(groups, threads, step, {}));
        for (std::size_t item = 0; item < 8; ++item) {
            EXPECT_EQ(share[item], std::max(1u, os::UsableCores() / running)) << item;
            EXPECT_GT(kept[item], 0u) << item;
        }
    }
    EXPECT_EQ(platform::KeptPageMemoryBytes(), 0u) << "the calling thread keeps nothing";
}

TEST(DurableRenames, EachTemporaryReplacesItsTargetOrIsRemoved) {
    using Sync = batch::DurableRenames::Sync;
    for (const Sync sync : {Sync::Cheaper, Sync::FileSystem, Sync::EachFile}) {
        SCOPED_TRACE(static_cast<int>(sync));
        test::TempFolder folder;
        std::vector<batch::PendingRename> pending = {{folder.File(".one.tmp"), folder.File("one.bmp")},
                                                     {folder.File(".gone.tmp"), folder.File("gone.bmp")},
                                                     {folder.File(".two.tmp"), folder.File("two.bmp")},
                                                     {folder.File(".three.tmp"), folder.File("no/three.bmp")}};
        batch::DurableRenames renames(folder.path.string(), sync);  // before the temporaries are written
        folder.Write(".one.tmp", {1});
        folder.Write(".two.tmp", {2});
        folder.Write(".three.tmp", {3});
        folder.Write("two.bmp", {9, 9});
        std::vector<int> want = {0, ENOENT, 0, ENOENT};
        // Enough files for the fsyncs to go side by side on several threads.
        for (int k = 0; k < 40; ++k) {
            const std::string name = "many" + std::to_string(k);
            folder.Write("." + name + ".tmp", {static_cast<BYTE>(k)});
            pending.push_back({folder.File("." + name + ".tmp"), folder.File(name + ".bmp")});
            want.push_back(0);
        }
        std::vector<int> got;
        for (const std::error_code& error : renames.Commit(pending)) got.push_back(error.value());
        EXPECT_EQ(got, want);
        EXPECT_EQ(test::ReadAll(folder.File("one.bmp")), std::vector<BYTE>{1});
        EXPECT_EQ(test::ReadAll(folder.File("two.bmp")), std::vector<BYTE>{2});
        EXPECT_EQ(test::ReadAll(folder.File("many39.bmp")), std::vector<BYTE>{39});
        const auto names = folder.Names();
        EXPECT_EQ(names.size(), 42u);
        EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string& name) { return name[0] == '.'; }), 0)
            << "the temporary not renamed is removed";
    }
}

// Temporaries handed in are put in place while the batch goes on, without Finish: the group's thread
// commits them and rings the bell; Finish commits the rest at once. A temporary that is
// gone fails alone.
TEST(RenamesInGroups, TemporariesArePutInPlaceInGroupsAndTheRestAtTheEnd) {
    using Sync = batch::DurableRenames::Sync;
    for (const Sync sync : {Sync::Cheaper, Sync::FileSystem, Sync::EachFile}) {
        SCOPED_TRACE(static_cast<int>(sync));
        test::TempFolder folder;
        std::map<std::size_t, int> done;
        const auto take = [&](const std::vector<batch::RenamesInGroups::Done>& some) {
            for (const auto& [item, error] : some) EXPECT_TRUE(done.emplace(item, error.value()).second) << "once each";
        };
        batch::Doorbell committed;
        batch::RenamesInGroups renames(folder.path.string(), sync, &committed);  // before the temporaries are written
        const auto hand = [&](std::size_t item, bool written) {
            const std::string name = "." + std::to_string(item) + ".tmp";
            if (written) folder.Write(name, {static_cast<BYTE>(item)});
            renames.Add(item, {folder.File(name), folder.File(std::to_string(item) + ".bmp")});
        };
        for (std::size_t item = 0; item < 3; ++item) hand(item, item != 1);
        for (std::uint64_t seen = committed.Rings();; seen = committed.WaitPast(seen)) {
            take(renames.TakeDone());
            if (done.size() == 3) break;  // without Finish: a group is committed while the batch goes on
        }
        EXPECT_EQ(done, (std::map<std::size_t, int>{{0, 0}, {1, ENOENT}, {2, 0}}));
        EXPECT_EQ(test::ReadAll(folder.File("2.bmp")), std::vector<BYTE>{2});
        for (std::size_t item = 3; item < 3 + batch::RenamesInGroups::kGroupFiles + 5; ++item) hand(item, true);
        take(renames.Finish());
        ASSERT_EQ(done.size(), 8 + batch::RenamesInGroups::kGroupFiles);
        for (const auto& [item, error] : done) {
            if (item == 1) continue;
            EXPECT_EQ(error, 0) << item;
            EXPECT_EQ(test::ReadAll(folder.File(std::to_string(item) + ".bmp")), std::vector<BYTE>{static_cast<BYTE>(item)});
        }
        EXPECT_EQ(folder.Names().size(), done.size() - 1) << "the targets, and no temporary left";
        EXPECT_TRUE(renames.Finish().empty());
    }
}

// ---- the list of a batch's temporaries ------------------------------------------------------------------

std::string NewTemporary(const test::TempFolder& folder, const std::string& under = "") {
    std::string path;
    std::error_code error;
    os::File file = CreateSaveTemporaryOnly(under.empty() ? folder.path.string() : folder.File(under), "", &path, error);
    EXPECT_TRUE(file.IsOpen()) << error.message();
    EXPECT_FALSE(file.Write(std::string_view("bmp")));
    EXPECT_FALSE(file.Close());
    return std::filesystem::path(path).filename().string();
}

std::set<std::string> NamesIn(const test::TempFolder& folder) {
    const auto names = folder.Names();
    return {names.begin(), names.end()};
}

// The temporaries a batch noted go as soon as the batch has ended, however young, and only those: not
// while it runs, not another's, not a file put in a noted one's place, not what a list of another boot
// names, and not a list just made.
TEST(SaveTemporaryList, TheTemporariesOfABatchThatEndedGoAtTheNextSaveAndNothingElse) {
    test::TempFolder folder;
    std::filesystem::create_directory(folder.path / "elsewhere");
    const std::string noted1 = NewTemporary(folder), noted2 = NewTemporary(folder), replaced = NewTemporary(folder);
    const std::string other = NewTemporary(folder), outside = NewTemporary(folder, "elsewhere");
    folder.Write("portrait.bmp", {1});
    const pid_t batch = ::fork();
    if (batch == 0) {
        // A batch that is killed: its list is left as it was, no longer held.
        auto* list = new SaveTemporaryList(folder.path.string());
        for (const std::string& name : {noted1, noted2, replaced}) list->Note(folder.File(name));
        list->Note(folder.File("elsewhere/" + outside));
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(batch, &status, 0), batch);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::filesystem::remove(folder.path / replaced);
    folder.Write(replaced, {2});  // another file under the noted name
    std::string listName;
    for (const std::string& name : folder.Names())
        if (name.rfind(".batch.", 0) == 0) listName = name;
    ASSERT_TRUE(IsSaveTemporaryName(listName)) << listName;

    // Lists no ended batch of this boot left: another boot's, and one whose first line is not written.
    const std::string foreign = ".batch.varnhold-bmp-utility-save-Other1.tmp", begun = ".batch.varnhold-bmp-utility-save-Begun1.tmp";
    const std::string foreignNoted = NewTemporary(folder);
    const auto line = [&](const std::string& name) {
        struct stat info {};
        EXPECT_EQ(::stat(folder.File(name).c_str(), &info), 0);
        return name + " " + std::to_string(info.st_ino) + " " + std::to_string(info.st_size) + " " +
               std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + "\n";
    };
    const std::string foreignText = "varnhold-bmp-utility batch 00000000-0000-0000-0000-000000000000\n" + line(foreignNoted);
    folder.Write(foreign, std::vector<BYTE>(foreignText.begin(), foreignText.end()));
    folder.Write(begun, {});  // as a list is between being made and being locked

    std::set<std::string> kept = NamesIn(folder);
    {
        // A batch running now: its list and what it notes stay.
        SaveTemporaryList running(folder.path.string());
        const std::string its = NewTemporary(folder);
        running.Note(folder.File(its));
        const std::set<std::string> withRunning = NamesIn(folder);
        RemoveStaleSaveTemporaries(folder.path.string());
        for (const std::string& name : {noted1, noted2, listName}) EXPECT_EQ(kept.erase(name), 1u) << name;
        std::set<std::string> want = withRunning;
        for (const std::string& name : {noted1, noted2, listName}) want.erase(name);
        EXPECT_EQ(NamesIn(folder), want);
        std::filesystem::remove(folder.path / its);
    }
    EXPECT_EQ(NamesIn(folder), kept) << "the running batch's list goes with it";
    EXPECT_EQ(test::ReadAll(folder.File(replaced)), std::vector<BYTE>{2});
    EXPECT_TRUE(std::filesystem::exists(folder.path / "elsewhere" / outside));
    for (const std::string& name : {other, foreign, foreignNoted, begun, std::string("portrait.bmp")})
        EXPECT_EQ(kept.count(name), 1u) << name;
}

}  // namespace
