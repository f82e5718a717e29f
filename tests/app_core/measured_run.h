#pragma once
// The converter run as a separate process, with the most memory it held (its peak resident set, as the
// kernel counts it): what a hostile picture costs, checked without timing anything.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace test {

struct MeasuredRun {
    int exitCode = -1;     // -1 when the process did not exit by itself (a signal)
    int signal = 0;
    std::string stdoutText, stderrText;
    std::uint64_t peakBytes = 0;
};

// Sanitizer builds hold shadow memory beside every allocation, so their peaks say nothing of the
// program's own.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPeaksAreMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPeaksAreMeaningful = false;
#else
constexpr bool kPeaksAreMeaningful = true;
#endif
#else
constexpr bool kPeaksAreMeaningful = true;
#endif

// Runs `program` with `arguments` in `folder`, its settings file and home inside that folder.
inline MeasuredRun RunMeasured(const std::string& program, const std::vector<std::string>& arguments,
                               const std::string& folder) {
    const std::string out = folder + "/.measured-stdout", err = folder + "/.measured-stderr";
    MeasuredRun run;
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        ::setenv("VARNHOLD_REGISTRY", (folder + "/registry.reg").c_str(), 1);
        ::setenv("HOME", folder.c_str(), 1);
        ::unsetenv("WINEPREFIX");
        if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(126);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    if (child < 0) return run;
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child) return run;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
    run.peakBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // kilobytes on Linux
    const auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    };
    run.stdoutText = slurp(out);
    run.stderrText = slurp(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

}  // namespace test
