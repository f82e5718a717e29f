#include "os/process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace os {

namespace {

// argv as exec wants it; the strings stay owned by the caller's vector.
std::vector<char*> ArgumentPointers(const std::vector<std::string>& argv) {
    std::vector<char*> pointers;
    pointers.reserve(argv.size() + 1);
    for (const std::string& word : argv) pointers.push_back(const_cast<char*>(word.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// The started program should not inherit a blocked signal or an ignored SIGPIPE from this one.
class CleanSignalsAttributes {
public:
    CleanSignalsAttributes() {
        posix_spawnattr_init(&m_attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&m_attributes, &defaults);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    ~CleanSignalsAttributes() { posix_spawnattr_destroy(&m_attributes); }
    CleanSignalsAttributes(const CleanSignalsAttributes&) = delete;
    CleanSignalsAttributes& operator=(const CleanSignalsAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

// A child left running must still be reaped when it ends, so that no zombie stays.
void ReapWhenItEnds(pid_t child) {
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

pid_t WaitFor(pid_t child, int& status, int options) {
    pid_t ended;
    do {
        ended = ::waitpid(child, &status, options);
    } while (ended < 0 && errno == EINTR);
    return ended;
}

// Runs in the forked child of a program that may have other threads: only async-signal-safe calls.
[[noreturn]] void ExecDetached(char* const* argv, int errorPipe) {
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &defaultAction, nullptr);
    ::execvp(argv[0], argv);
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(errorPipe, &error, sizeof error);
    ::_exit(127);
}

}  // namespace

RunResult RunAndWait(const std::vector<std::string>& argv, std::chrono::milliseconds limit) {
    using Outcome = RunResult::Outcome;
    if (argv.empty()) return {};
    const std::vector<char*> pointers = ArgumentPointers(argv);
    const CleanSignalsAttributes attributes;
    pid_t child = 0;
    if (::posix_spawnp(&child, pointers[0], nullptr, attributes.get(), pointers.data(), ::environ) != 0) return {};

    constexpr auto kPollInterval = std::chrono::milliseconds(20);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t ended = WaitFor(child, status, WNOHANG);
        if (ended == child) {
            if (WIFEXITED(status)) return {Outcome::Exited, WEXITSTATUS(status)};
            return {Outcome::Killed, 0};
        }
        // Its end went elsewhere (SIGCHLD ignored): how it ended cannot be known, so it did not succeed.
        if (ended < 0) return {Outcome::Killed, 0};
        if (std::chrono::steady_clock::now() >= deadline) {
            ReapWhenItEnds(child);
            return {Outcome::StillRunning, 0};
        }
        std::this_thread::sleep_for(kPollInterval);
    }
}

StartResult StartDetached(const std::vector<std::string>& argv) {
    if (argv.empty()) return StartResult::NoProcess;
    const std::vector<char*> pointers = ArgumentPointers(argv);

    // The program's exec closes this pipe; a failed exec writes its errno into it first.
    int errorPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) return StartResult::NoProcess;
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(errorPipe[0]);
        ::close(errorPipe[1]);
        return StartResult::NoProcess;
    }
    if (middle == 0) {
        // The middle child only forks the program and ends, so the program's parent becomes init.
        ::close(errorPipe[0]);
        const pid_t program = ::fork();
        if (program == 0) ExecDetached(pointers.data(), errorPipe[1]);
        ::_exit(program < 0 ? 1 : 0);
    }
    ::close(errorPipe[1]);

    // With SIGCHLD ignored the middle child is not there to wait for, and the pipe alone tells.
    int status = 0;
    const bool middleFailed = WaitFor(middle, status, 0) == middle && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    int execError = 0;
    ssize_t got;
    do {
        got = ::read(errorPipe[0], &execError, sizeof execError);
    } while (got < 0 && errno == EINTR);
    ::close(errorPipe[0]);

    if (middleFailed) return StartResult::NoProcess;
    return got == 0 ? StartResult::Started : StartResult::CannotStart;
}

}  // namespace os
