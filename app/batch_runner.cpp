#include "app/batch_runner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <set>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace batch {
namespace {

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// False at the end of the stream or on an error, with some bytes perhaps read.
bool ReadAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Everything in a memory file (the parent reads what a worker that stopped had printed).
std::string ContentOf(int fd) {
    std::string content;
    char buffer[4096];
    for (off_t at = 0;;) {
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return content;
        content.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
}

// In a worker: what it printed on `fd` (a memory file) since the last call, which empties it.
std::string TakePrinted(int fd) {
    std::string content = ContentOf(fd);
    if (::ftruncate(fd, 0) == 0) ::lseek(fd, 0, SEEK_SET);
    return content;
}

// A worker's report of one item: a fixed header, then the item's output, errors and payload.
struct ReportHeader {
    std::uint32_t item;
    std::uint32_t ok;
    std::uint64_t outSize, errSize, payloadSize;
};

struct Worker {
    pid_t pid = -1;
    int taskFd = -1;    // the parent writes group numbers here; closed: no more work
    int reportFd = -1;  // the worker's reports
    int outFd = -1, errFd = -1;  // the memory files that are the worker's standard output and error
    std::ptrdiff_t group = -1;   // the group it is on, -1 when none
    std::size_t next = 0;        // the group's next item to be reported
};

void CloseFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

[[noreturn]] void WorkerMain(const Worker& self, const std::vector<std::vector<std::size_t>>& groups,
                             const ItemStep& step) {
    ::dup2(self.outFd, STDOUT_FILENO);
    ::dup2(self.errFd, STDERR_FILENO);
    std::uint32_t group = 0;
    while (ReadAll(self.taskFd, &group, sizeof group)) {
        if (group >= groups.size()) break;
        for (const std::size_t item : groups[group]) {
            ItemOutcome outcome;
            try {
                outcome = step(item);
            } catch (...) {
                outcome.ok = false;  // a step that can fail so says why itself
            }
            std::fflush(stdout);
            std::fflush(stderr);
            const std::string out = TakePrinted(STDOUT_FILENO), err = TakePrinted(STDERR_FILENO);
            const ReportHeader header{static_cast<std::uint32_t>(item), outcome.ok ? 1u : 0u, out.size(), err.size(),
                                      outcome.payload.size()};
            if (!WriteAll(self.reportFd, &header, sizeof header) || !WriteAll(self.reportFd, out.data(), out.size()) ||
                !WriteAll(self.reportFd, err.data(), err.size()) ||
                !WriteAll(self.reportFd, outcome.payload.data(), outcome.payload.size()))
                ::_exit(1);
        }
    }
    // No destructors or exit handlers: they are the parent's, copied at the fork.
    ::_exit(0);
}

class WorkerPool {
public:
    WorkerPool(const std::vector<std::vector<std::size_t>>& groups, std::size_t itemCount, const ItemStep& step,
               const RunWatch& watch)
        : m_groups(groups), m_step(step), m_watch(watch), m_reports(itemCount), m_done(itemCount, false) {}

    ~WorkerPool() {
        for (Worker& worker : m_workers) Retire(worker);
    }

    // A new worker in `slot`, given the next group; false when it cannot be started.
    bool Start(std::size_t slot) {
        Worker worker;
        int task[2] = {-1, -1}, report[2] = {-1, -1};
        worker.outFd = ::memfd_create("varnhold-worker-out", MFD_CLOEXEC);
        worker.errFd = ::memfd_create("varnhold-worker-err", MFD_CLOEXEC);
        if (worker.outFd < 0 || worker.errFd < 0 || ::pipe2(task, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0) {
            for (int fd : {worker.outFd, worker.errFd, task[0], task[1], report[0], report[1]})
                if (fd >= 0) ::close(fd);
            return false;
        }
        // What the parent has buffered is printed once, by the parent.
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t pid = ::fork();
        if (pid < 0) {
            for (int fd : {worker.outFd, worker.errFd, task[0], task[1], report[0], report[1]}) ::close(fd);
            return false;
        }
        if (pid == 0) {
            // The other workers' pipes stay open only in the parent, so that each sees its worker's end.
            for (Worker& other : m_workers)
                for (int* fd : {&other.taskFd, &other.reportFd, &other.outFd, &other.errFd}) CloseFd(*fd);
            ::close(task[1]);
            ::close(report[0]);
            worker.taskFd = task[0];
            worker.reportFd = report[1];
            ::signal(SIGPIPE, SIG_DFL);
            WorkerMain(worker, m_groups, m_step);
        }
        ::close(task[0]);
        ::close(report[1]);
        worker.pid = pid;
        worker.taskFd = task[1];
        worker.reportFd = report[0];
        if (slot >= m_workers.size()) m_workers.resize(slot + 1);
        m_workers[slot] = worker;
        GiveNextGroup(m_workers[slot]);
        return true;
    }

    bool AllDone() const { return m_doneCount == m_reports.size(); }

    // Waits for reports and takes them in; false when no worker is left while groups remain.
    bool TakeReports() {
        std::vector<pollfd> watched;
        std::vector<std::size_t> slots;
        for (std::size_t slot = 0; slot < m_workers.size(); ++slot)
            if (m_workers[slot].group >= 0) {
                watched.push_back({m_workers[slot].reportFd, POLLIN, 0});
                slots.push_back(slot);
            }
        if (watched.empty()) return false;
        const std::size_t workersWatched = watched.size();
        if (m_watch.fd >= 0) watched.push_back({m_watch.fd, POLLIN, 0});
        if (::poll(watched.data(), watched.size(), -1) < 0) return errno == EINTR;
        if (workersWatched < watched.size() && watched.back().revents != 0 && m_watch.readable) m_watch.readable();
        for (std::size_t k = 0; k < workersWatched; ++k) {
            if (watched[k].revents == 0) continue;
            Worker& worker = m_workers[slots[k]];
            if (!TakeOneReport(worker)) {
                Stopped(worker);
                if (m_nextGroup < m_groups.size()) Start(slots[k]);
            }
        }
        return true;
    }

    // Every item not reported fails as stopped (no worker could take it).
    void FailTheRest() {
        for (std::size_t item = 0; item < m_reports.size(); ++item)
            if (!m_done[item]) Finish(item, ItemReport{false, {}, {}, {}, true, 0});
    }

    std::vector<ItemReport> TakeAll() { return std::move(m_reports); }

private:
    void GiveNextGroup(Worker& worker) {
        worker.group = -1;
        worker.next = 0;
        while (m_nextGroup < m_groups.size() && m_groups[m_nextGroup].empty()) ++m_nextGroup;
        if (m_nextGroup >= m_groups.size()) {
            CloseFd(worker.taskFd);  // it ends once it reads the end
            return;
        }
        const auto number = static_cast<std::uint32_t>(m_nextGroup);
        if (!WriteAll(worker.taskFd, &number, sizeof number)) return;  // it has ended: its report pipe says so
        worker.group = static_cast<std::ptrdiff_t>(m_nextGroup++);
    }

    bool TakeOneReport(Worker& worker) {
        ReportHeader header{};
        if (!ReadAll(worker.reportFd, &header, sizeof header)) return false;
        const auto& group = m_groups[static_cast<std::size_t>(worker.group)];
        if (worker.next >= group.size() || header.item != group[worker.next]) return false;  // not its item
        ItemReport report;
        report.ok = header.ok != 0;
        for (auto [text, size] : {std::pair{&report.out, header.outSize}, std::pair{&report.err, header.errSize},
                                  std::pair{&report.payload, header.payloadSize}}) {
            if (size > (std::uint64_t{1} << 32)) return false;
            text->resize(static_cast<std::size_t>(size));
            if (!ReadAll(worker.reportFd, text->data(), text->size())) return false;
        }
        Finish(group[worker.next], std::move(report));
        if (++worker.next == group.size()) GiveNextGroup(worker);
        return true;
    }

    // The worker has ended (or broke its reports off): its item fails with what it had printed, and so
    // do the rest of its group, whose order it alone kept.
    void Stopped(Worker& worker) {
        int status = 0;
        ::kill(worker.pid, SIGKILL);  // it may only have broken its reports off
        while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
        worker.pid = -1;
        if (worker.group >= 0) {
            const auto& group = m_groups[static_cast<std::size_t>(worker.group)];
            for (std::size_t k = worker.next; k < group.size(); ++k) {
                ItemReport report{false, {}, {}, {}, true, status};
                if (k == worker.next) {
                    report.out = ContentOf(worker.outFd);
                    report.err = ContentOf(worker.errFd);
                }
                if (!m_done[group[k]]) Finish(group[k], std::move(report));
            }
        }
        worker.group = -1;
        for (int* fd : {&worker.taskFd, &worker.reportFd, &worker.outFd, &worker.errFd}) CloseFd(*fd);
    }

    void Retire(Worker& worker) {
        CloseFd(worker.taskFd);
        if (worker.pid > 0) {
            int status = 0;
            while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        worker.pid = -1;
        for (int* fd : {&worker.reportFd, &worker.outFd, &worker.errFd}) CloseFd(*fd);
    }

    void Finish(std::size_t item, ItemReport report) {
        if (item >= m_reports.size() || m_done[item]) return;
        m_reports[item] = std::move(report);
        m_done[item] = true;
        ++m_doneCount;
        if (m_watch.reported) m_watch.reported(item, m_reports[item]);
    }

    const std::vector<std::vector<std::size_t>>& m_groups;
    const ItemStep& m_step;
    const RunWatch& m_watch;
    std::vector<Worker> m_workers;
    std::vector<ItemReport> m_reports;
    std::vector<bool> m_done;
    std::size_t m_doneCount = 0;
    std::size_t m_nextGroup = 0;
};

}  // namespace

std::optional<std::vector<ItemReport>> RunInWorkers(const std::vector<std::vector<std::size_t>>& groups,
                                                     std::size_t itemCount, unsigned workers, const ItemStep& step,
                                                     const RunWatch& watch) {
    // A worker that ends must not end the parent when it writes to it.
    struct sigaction ignorePipe {}, previousPipe {};
    ignorePipe.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignorePipe, &previousPipe);
    std::optional<std::vector<ItemReport>> reports;
    {
        WorkerPool pool(groups, itemCount, step, watch);
        const std::size_t wanted = std::min<std::size_t>(std::max(workers, 1u), groups.size());
        std::size_t started = 0;
        while (started < wanted && pool.Start(started)) ++started;
        if (started > 0 || itemCount == 0) {
            while (!pool.AllDone())
                if (!pool.TakeReports()) break;
            pool.FailTheRest();
            reports = pool.TakeAll();
        }
    }
    ::sigaction(SIGPIPE, &previousPipe, nullptr);
    return reports;
}

unsigned UsableCores() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return static_cast<unsigned>(CPU_COUNT(&cores));
    return std::max(1u, std::thread::hardware_concurrency());
}

// Why a group of saves is as safe as one fsync and rename each, with one syncfs and one folder fsync:
// - every picture is written into a temporary of its own beside its target, under a name nothing else
//   uses, so no target ever names a file that is being written;
// - syncfs returns only once every dirty page and inode of the file system is written and the journal
//   committed, the group's temporaries' bytes among them (each was closed before it was handed in). It
//   reports a write-back failure on the file system since the folder was opened (Linux 5.8 and later),
//   or since the last syncfs on it, which is why the folder is opened before any temporary is written.
//   A failure it reports may be any file's: the group's temporaries are then fsynced one by one to tell
//   which are not on disk, and so are all later groups' (the failure, spent on the folder, would not be
//   reported again for a temporary whose bytes it lost). A temporary elsewhere (its target a link to
//   another folder) is synced on its own with fsync, and so is every temporary when other programs have
//   much unwritten data about, which syncfs would wait for too (a new descriptor's fsync reports a
//   write-back failure that no one has been told of, and nothing else reads these files' errors);
// - only then is each temporary renamed over its target: a rename is atomic, so after a crash the
//   target is the old file or the whole new one, whose bytes were on disk before the rename was made;
// - last, each folder that got a rename is synced, so that the new names are on disk before the run
//   says the files are written.
DurableRenames::DurableRenames(const std::string& folder, Sync sync)
    : m_folderFd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), m_sync(sync) {}

DurableRenames::~DurableRenames() {
    if (m_folderFd >= 0) ::close(m_folderFd);
}

namespace {
std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int SyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return errno;
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// Above this much of other programs' data not yet on disk, a batch syncs its files one by one.
constexpr std::uint64_t kOthersUnwrittenForSyncfs = 32u << 20;

// The system's data not yet written back (Dirty and Writeback of /proc/meminfo); nothing when unknown.
std::optional<std::uint64_t> UnwrittenBytes() {
    std::FILE* meminfo = std::fopen("/proc/meminfo", "re");
    if (meminfo == nullptr) return std::nullopt;
    std::uint64_t total = 0;
    int found = 0;
    char line[256];
    while (std::fgets(line, sizeof line, meminfo) != nullptr) {
        unsigned long long kilobytes = 0;
        if (std::sscanf(line, "Dirty: %llu kB", &kilobytes) == 1 || std::sscanf(line, "Writeback: %llu kB", &kilobytes) == 1) {
            total += kilobytes * 1024;
            ++found;
        }
    }
    std::fclose(meminfo);
    if (found != 2) return std::nullopt;
    return total;
}

// fsync of each of the temporaries `which`, on a few threads at once (the file system takes several
// at a time into one journal commit); plain system calls only, nothing of the platform layer.
void SyncEachSideBySide(const std::vector<PendingRename>& renames, const std::vector<std::size_t>& which,
                        std::vector<int>& errors) {
    std::atomic<std::size_t> next{0};
    const auto syncSome = [&] {
        for (std::size_t at = next++; at < which.size(); at = next++)
            errors[which[at]] = SyncPath(renames[which[at]].temporary, O_RDONLY);
    };
    std::vector<std::thread> threads;
    const std::size_t helpers = std::min<std::size_t>(which.size() / 8, 15);
    for (std::size_t k = 0; k < helpers; ++k) {
        try {
            threads.emplace_back(syncSome);
        } catch (const std::system_error&) {
            break;  // the others, and this thread, do the rest
        }
    }
    syncSome();
    for (std::thread& thread : threads) thread.join();
}
}  // namespace

std::vector<int> DurableRenames::Commit(const std::vector<PendingRename>& renames) {
    std::vector<int> errors(renames.size(), 0);
    struct stat folder {};
    const bool haveFolder = m_folderFd >= 0 && ::fstat(m_folderFd, &folder) == 0;
    std::vector<std::size_t> onFolderSystem, elsewhere;
    std::uint64_t temporaryBytes = 0;
    for (std::size_t k = 0; k < renames.size(); ++k) {
        struct stat temporary {};
        if (::stat(renames[k].temporary.c_str(), &temporary) != 0) {
            errors[k] = errno;
            continue;
        }
        const bool onFolder = haveFolder && temporary.st_dev == folder.st_dev;
        (onFolder ? onFolderSystem : elsewhere).push_back(k);
        if (onFolder) temporaryBytes += static_cast<std::uint64_t>(temporary.st_size);
    }
    // syncfs waits for every program's unwritten data on the file system too: with much of it about
    // (another program writing a large file), one fsync each, side by side, is the cheaper way.
    const std::optional<std::uint64_t> unwritten =
        m_sync == Sync::Cheaper && !m_fileSystemFailed ? UnwrittenBytes() : std::nullopt;
    const bool syncfsIsCheaper = unwritten && *unwritten <= temporaryBytes + kOthersUnwrittenForSyncfs;
    const bool syncfsWanted = m_sync == Sync::FileSystem || (m_sync == Sync::Cheaper && syncfsIsCheaper);
    if (!onFolderSystem.empty() && syncfsWanted && !m_fileSystemFailed && ::syncfs(m_folderFd) == 0) {
        // every temporary on the folder's file system is on disk
    } else {
        if (!onFolderSystem.empty() && syncfsWanted && !m_fileSystemFailed) m_fileSystemFailed = true;
        elsewhere.insert(elsewhere.end(), onFolderSystem.begin(), onFolderSystem.end());
    }
    SyncEachSideBySide(renames, elsewhere, errors);
    std::set<std::string> renamedInto;
    for (std::size_t k = 0; k < renames.size(); ++k) {
        if (errors[k] == 0 && ::rename(renames[k].temporary.c_str(), renames[k].target.c_str()) != 0) errors[k] = errno;
        if (errors[k] == 0)
            renamedInto.insert(FolderOf(renames[k].target));
        else
            ::unlink(renames[k].temporary.c_str());
    }
    for (const std::string& into : renamedInto) {
        const int error = SyncPath(into, O_RDONLY | O_DIRECTORY);
        if (error == 0) continue;
        for (std::size_t k = 0; k < renames.size(); ++k)
            if (errors[k] == 0 && FolderOf(renames[k].target) == into) errors[k] = error;
    }
    return errors;
}

RenamesInGroups::RenamesInGroups(const std::string& folder, DurableRenames::Sync sync)
    : m_durable(folder, sync), m_readyFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

RenamesInGroups::~RenamesInGroups() {
    Finish();
    if (m_readyFd >= 0) ::close(m_readyFd);
}

void RenamesInGroups::Add(std::size_t item, PendingRename rename) {
    {
        std::lock_guard<std::mutex> held(m_lock);
        if (m_pending.empty()) m_firstPending = std::chrono::steady_clock::now();
        m_pending.emplace_back(item, std::move(rename));
        // Started only now, after the workers were forked: the thread makes plain system calls only, and
        // a worker forked later (in place of one that ended) starts with none of its locks held by it.
        if (!m_thread.joinable() && !m_finishing) {
            try {
                m_thread = std::thread([this] { Run(); });
            } catch (const std::system_error&) {
                // no thread: everything is committed by Finish
            }
        }
    }
    m_changed.notify_all();
}

std::vector<RenamesInGroups::Done> RenamesInGroups::TakeDone() {
    std::uint64_t count = 0;
    if (m_readyFd >= 0) ReadAll(m_readyFd, &count, sizeof count);  // unreadable again until the next group
    std::lock_guard<std::mutex> held(m_lock);
    return std::exchange(m_done, {});
}

std::vector<RenamesInGroups::Done> RenamesInGroups::Finish() {
    {
        std::lock_guard<std::mutex> held(m_lock);
        m_finishing = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
    // Without a thread (none could be had), or what was handed in after it ended: committed here.
    std::vector<std::pair<std::size_t, PendingRename>> rest;
    {
        std::lock_guard<std::mutex> held(m_lock);
        rest = std::exchange(m_pending, {});
    }
    std::vector<PendingRename> renames;
    for (auto& [item, rename] : rest) renames.push_back(std::move(rename));
    const std::vector<int> errors = m_durable.Commit(renames);
    std::lock_guard<std::mutex> held(m_lock);
    for (std::size_t k = 0; k < rest.size(); ++k) m_done.push_back({rest[k].first, errors[k]});
    return std::exchange(m_done, {});
}

void RenamesInGroups::Run() {
    std::unique_lock<std::mutex> held(m_lock);
    for (;;) {
        const auto due = [this] {
            return m_finishing || m_pending.size() >= kGroupFiles ||
                   (!m_pending.empty() && std::chrono::steady_clock::now() >= m_firstPending + kGroupWait);
        };
        while (!due()) {
            if (m_pending.empty())
                m_changed.wait(held);
            else
                m_changed.wait_until(held, m_firstPending + kGroupWait);
        }
        if (m_pending.empty()) return;  // finishing, and nothing left
        std::vector<std::pair<std::size_t, PendingRename>> group = std::exchange(m_pending, {});
        held.unlock();
        std::vector<PendingRename> renames;
        renames.reserve(group.size());
        for (auto& [item, rename] : group) renames.push_back(std::move(rename));
        const std::vector<int> errors = m_durable.Commit(renames);
        held.lock();
        for (std::size_t k = 0; k < group.size(); ++k) m_done.push_back({group[k].first, errors[k]});
        const std::uint64_t one = 1;
        if (m_readyFd >= 0) WriteAll(m_readyFd, &one, sizeof one);
    }
}

}  // namespace batch
