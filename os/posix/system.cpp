/*
 * Asks the Linux scheduler and /proc about the system, afresh on each call and with no state kept
 * between calls. A source that cannot be read gives a fallback or an empty result.
 */
#include "os/system.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

#include "os/posix/last_error.h"

namespace os {

unsigned UsableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0) return static_cast<unsigned>(CPU_COUNT(&cores));
    // hardware_concurrency() may return 0 when it cannot tell, hence the floor of 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

std::string BootId() {
    const int fd = posix::Retried([] { return ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC); });
    if (fd < 0) return {};
    char id[64];
    const ssize_t got = posix::Retried([&] { return ::read(fd, id, sizeof id); });
    ::close(fd);
    // A failed read (-1) must not become a huge length; it gives an empty text.
    std::string text(id, got > 0 ? static_cast<std::size_t>(got) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text.find_first_of(" \n") == std::string::npos ? text : std::string();
}

std::optional<std::uint64_t> UnwrittenBytes() {
    // Dirty and Writeback: what waits to be written, and what is being written.
    std::FILE* meminfo = std::fopen("/proc/meminfo", "re");
    if (meminfo == nullptr) return std::nullopt;
    std::uint64_t total = 0;
    int found = 0;
    char line[256];
    while (std::fgets(line, sizeof line, meminfo) != nullptr) {
        unsigned long long kilobytes = 0;
        // The colon keeps "WritebackTmp:" from matching as Writeback.
        if (std::sscanf(line, "Dirty: %llu kB", &kilobytes) == 1 || std::sscanf(line, "Writeback: %llu kB", &kilobytes) == 1) {
            total += kilobytes * 1024;
            ++found;
        }
    }
    std::fclose(meminfo);
    // One field alone would understate the total, so both must be found: 12 kB and 4 kB give
    // 16384.
    if (found != 2) return std::nullopt;
    return total;
}

}  // namespace os
