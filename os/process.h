#pragma once
// Starting programs from an argument vector, without a shell: the program (argv[0]) is looked up in
// the search path unless it names a path, and gets this program's environment.
#include <chrono>
#include <string>
#include <vector>

namespace os {

struct RunResult {
    enum class Outcome {
        NotStarted,    // the program could not be started
        Exited,        // it ended with `exitCode`
        Killed,        // something outside it ended it
        StillRunning,  // it had not ended within the limit; it runs on and is reaped when it ends
    };
    Outcome outcome = Outcome::NotStarted;
    int exitCode = 0;
};

// Runs the program and waits for it, up to `limit`.
RunResult RunAndWait(const std::vector<std::string>& argv, std::chrono::milliseconds limit);

enum class StartResult {
    Started,      // the program runs, on its own: nothing of it remains to be waited for
    CannotStart,  // it could not be executed (not found, not executable...)
    NoProcess,    // no process could be made, or argv is empty
};

// Starts the program detached from this one and returns as soon as it is known whether it could be
// executed.
StartResult StartDetached(const std::vector<std::string>& argv);

}  // namespace os
