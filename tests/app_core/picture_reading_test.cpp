// How the converter reads picture files: one that another program cuts short while it is read fails
// alone, named, with the reason, and the files before and after it are converted and reported (the
// converter runs as built, traced: the file is cut at the moment it starts reading its bytes); what a
// file holds past its picture's data, a hole of gigabytes or junk, costs no memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "image/dib.h"
#include "image/image_palette.h"
#include "bmp_file.h"
#include "measured_run.h"
// After the program's types: its TRUE and FALSE are constants, which jpeglib.h's would replace.
#include <jpeglib.h>

namespace {

// A noisy picture's JPEG: hundreds of kilobytes, far more than a BMP reader's first look at a file.
std::vector<BYTE> NoisyJpeg(int width, int height) {
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&info, &out, &outSize);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y) {
        for (std::size_t k = 0; k < row.size(); ++k) {
            noise = noise * 1664525u + 1013904223u;
            row[k] = static_cast<JSAMPLE>((k / 3 + static_cast<std::size_t>(y) + (noise >> 26)) & 0xFF);
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::vector<BYTE> bytes(out, out + outSize);
    std::free(out);
    return bytes;
}

struct TracedRun {
    int exitCode = -1;
    std::string out, err;  // standard output went to a pipe, as in `convert ... | less`
    int cuts = 0;          // how often the file was cut
};

// The target of a traced process's descriptor.
std::string FileOfDescriptor(pid_t process, std::uint64_t fd) {
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(process) + "/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : std::string();
}

// Runs the converter in `folder` under ptrace (its worker processes and threads too). When a `pread` of
// all `wholeSize` bytes of `path` at once begins (the converter reading the file's bytes, once it has
// taken its size), `path` is cut to `cutTo` bytes first, as another program would cut it.
TracedRun RunCuttingFile(const std::vector<std::string>& arguments, const test::TempFolder& folder,
                         const std::string& path, std::uint64_t wholeSize, off_t cutTo) {
    TracedRun run;
    const std::string cutPath = std::filesystem::weakly_canonical(path).string();  // as /proc names it
    int output[2];
    if (::pipe(output) != 0) return run;
    const std::string err = folder.File(".err");
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::close(output[0]);
        ::close(output[1]);
        if (::chdir(folder.path.c_str()) != 0 || !std::freopen(err.c_str(), "w", stderr)) ::_exit(126);
        ::setenv("VARNHOLD_REGISTRY", folder.File("none.reg").c_str(), 1);
        // LeakSanitizer cannot look at a process under a tracer; the other sanitizers' checks stay.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS", (std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0").c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(VARNHOLD_CONVERTER)};
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        ::execv(VARNHOLD_CONVERTER, argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFSTOPPED(status)) return run;
    const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACECLONE | PTRACE_O_TRACEFORK |
                         PTRACE_O_TRACEEXEC;
    if (::ptrace(PTRACE_SETOPTIONS, child, nullptr, options) != 0) return run;
    ::ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    for (;;) {
        const pid_t who = ::waitpid(-1, &status, __WALL);
        if (who < 0) break;  // every traced process has ended
        if (!WIFSTOPPED(status)) {
            if (who == child && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
            continue;
        }
        int deliver = 0;
        const int signal = WSTOPSIG(status);
        if (signal == (SIGTRAP | 0x80)) {
            __ptrace_syscall_info call{};
            if (::ptrace(PTRACE_GET_SYSCALL_INFO, who, sizeof call, &call) > 0 && call.op == PTRACE_SYSCALL_INFO_ENTRY &&
                call.entry.nr == SYS_pread64 && call.entry.args[2] == wholeSize && call.entry.args[3] == 0 &&
                FileOfDescriptor(who, call.entry.args[0]) == cutPath) {
                EXPECT_EQ(::truncate(path.c_str(), cutTo), 0);
                ++run.cuts;
            }
        } else if (signal != SIGSTOP && !(signal == SIGTRAP && (status >> 16) != 0)) {
            deliver = signal;  // a signal of the program's own; not the stops of new threads or events
        }
        ::ptrace(PTRACE_SYSCALL, who, nullptr, deliver);
    }
    char buffer[4096];
    for (ssize_t got; (got = ::read(output[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, static_cast<std::size_t>(got));
    ::close(output[0]);
    const std::vector<BYTE> errText = test::ReadAll(err);
    run.err.assign(errText.begin(), errText.end());
    std::filesystem::remove(err);
    return run;
}

TEST(CutShort, AFileCutWhileItIsReadFailsAloneWithItsNameAndTheOthersAreConverted) {
    test::TempFolder folder;
    test::BmpFile bmp;
    bmp.width = 130;
    bmp.height = 130;
    bmp.bitCount = 24;
    bmp.colors = 0;
    folder.Write("first.bmp", bmp.Bytes());
    const std::vector<BYTE> jpeg = NoisyJpeg(600, 500);
    ASSERT_GT(jpeg.size(), 128u << 10);
    folder.Write("last.jpg", jpeg);
    std::filesystem::create_directory(folder.path / "out");
    for (const char* jobs : {"1", "3"}) {
        for (const off_t cutTo : {off_t{0}, off_t{20000}, static_cast<off_t>(jpeg.size() - 1)}) {
            SCOPED_TRACE(std::string("--jobs ") + jobs + ", cut to " + std::to_string(cutTo));
            const std::string cut = folder.Write("cut.jpg", jpeg);
            for (const char* name : {"first.bmp", "cut.bmp", "last.bmp"}) std::filesystem::remove(folder.path / "out" / name);
            const TracedRun run =
                RunCuttingFile({"--jobs", jobs, "-d", "out", "first.bmp", "cut.jpg", "last.jpg"}, folder, cut, jpeg.size(), cutTo);
            EXPECT_EQ(run.cuts, 1) << "the file was cut as its bytes were read";
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, "varnhold-bmp-convert: cut.jpg: the file was cut short while it was read\n");
            EXPECT_EQ(run.out, "first.bmp -> out/first.bmp (124 x 125)\nlast.jpg -> out/last.bmp (124 x 125)\n");
            EXPECT_EQ(test::ReadAll(folder.File("out/first.bmp")).size(), 16578u);
            EXPECT_EQ(test::ReadAll(folder.File("out/last.bmp")).size(), 16578u);
            EXPECT_FALSE(std::filesystem::exists(folder.path / "out/cut.bmp"));
        }
    }
    // Left alone, the same file converts: the reason above is the cut's, not the picture's.
    const TracedRun whole = RunCuttingFile({"-f", "-d", "out", "cut.jpg"}, folder, folder.File("other.jpg"), 0, 0);
    EXPECT_EQ(whole.exitCode, 0) << whole.err;
    EXPECT_EQ(whole.out, "cut.jpg -> out/cut.bmp (124 x 125)\n");
}

TEST(PictureReading, WhatAFileHoldsPastItsPictureCostsNoMemory) {
    if (!test::kPeaksAreMeaningful) GTEST_SKIP() << "peaks mean nothing under the sanitizers";
    test::TempFolder folder;
    const std::vector<BYTE> jpeg = NoisyJpeg(600, 500);
    // A hole to the largest size read (it takes no room on the disk) and 96 MB of bytes on the disk.
    folder.Write("hole.jpg", jpeg);
    std::filesystem::resize_file(folder.path / "hole.jpg", (std::uintmax_t{2} << 30) - 1);
    {
        // Written a part at a time: the converter, forked from this process, starts with its memory.
        folder.Write("junked.jpg", jpeg);
        std::ofstream out(folder.File("junked.jpg"), std::ios::binary | std::ios::app);
        std::vector<char> part(std::size_t{1} << 20);
        for (int k = 0; k < 96; ++k) {
            for (std::size_t b = 0; b < part.size(); ++b) part[b] = static_cast<char>(b * 7 + static_cast<std::size_t>(k));
            out.write(part.data(), static_cast<std::streamsize>(part.size()));
        }
    }
    std::filesystem::create_directory(folder.path / "out");
    for (const char* name : {"hole.jpg", "junked.jpg"})
        for (const char* how : {"--at=10,10", "--shrink"}) {
            SCOPED_TRACE(std::string(name) + " " + how);
            const test::MeasuredRun run = test::RunMeasured(VARNHOLD_CONVERTER, {"-f", how, "-d", "out", name}, folder.path.string());
            EXPECT_EQ(run.exitCode, 0) << run.stderrText;
            EXPECT_LT(run.peakBytes, std::uint64_t{40} << 20);
        }
}

}  // namespace
