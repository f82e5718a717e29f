#pragma once
// Running a test's body where memory runs out: in a child (a death test) whose address space may grow by
// only a little, so that large allocations fail as they would on a machine without the memory.
#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace test {

// Address space in use now, from the system's count, in bytes; 0 when it cannot be read.
inline std::uint64_t AddressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    std::string word;
    while (status >> word) {
        if (word == "VmSize:") {
            std::uint64_t kib = 0;
            status >> kib;
            return kib << 10;
        }
    }
    return 0;
}

// Limits the address space to `room` bytes more than is in use, then runs `body` and exits with what it
// returns (0 for success; 2 when the limit could not be set). Only ever called in a child, as in
// EXPECT_EXIT(RunInLittleMemory(...), ::testing::ExitedWithCode(0), "").
template <typename Body>
[[noreturn]] void RunInLittleMemory(std::uint64_t room, Body body) {
    const std::uint64_t used = AddressSpaceInUse();
    rlimit limit{};
    limit.rlim_cur = limit.rlim_max = used + room;
    if (used == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) std::exit(2);
    std::exit(body());
}

}  // namespace test
