#include "app/batch_runner.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <optional>
#include <sched.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace batch {

void Doorbell::Ring() {
    {
        std::lock_guard<std::mutex> held(m_lock);
        ++m_rings;
    }
    m_rung.notify_all();
}

std::uint64_t Doorbell::Rings() const {
    std::lock_guard<std::mutex> held(m_lock);
    return m_rings;
}

std::uint64_t Doorbell::WaitPast(std::uint64_t seen) const {
    std::unique_lock<std::mutex> held(m_lock);
    m_rung.wait(held, [&] { return m_rings > seen; });
    return m_rings;
}

namespace {

// The groups shared out among the run's threads, and the reports they leave for the calling thread.
class ItemThreads {
public:
    ItemThreads(const std::vector<std::vector<std::size_t>>& groups, const ItemStep& step, Doorbell& bell)
        : m_groups(groups), m_step(step), m_bell(bell) {}

    ~ItemThreads() {
        for (std::thread& thread : m_threads) thread.join();
    }

    // Up to `count` threads started; how many could be.
    std::size_t Start(std::size_t count) {
        for (std::size_t k = 0; k < count; ++k) {
            try {
                m_threads.emplace_back([this] { TakeGroups(); });
            } catch (const std::system_error&) {
                break;  // the threads started take every group between them
            }
        }
        return m_threads.size();
    }

    // The reports of the items done since the last call.
    std::deque<std::pair<std::size_t, ItemReport>> TakeReports() {
        std::lock_guard<std::mutex> held(m_lock);
        return std::exchange(m_done, {});
    }

private:
    void TakeGroups() {
        for (std::size_t group = m_nextGroup++; group < m_groups.size(); group = m_nextGroup++)
            for (const std::size_t item : m_groups[group]) {
                ItemReport report;
                try {
                    report.ok = m_step(item, report.messages);
                } catch (...) {
                    report.ok = false;  // a step that can fail so says why itself
                }
                {
                    std::lock_guard<std::mutex> held(m_lock);
                    m_done.emplace_back(item, std::move(report));
                }
                m_bell.Ring();
            }
    }

    const std::vector<std::vector<std::size_t>>& m_groups;
    const ItemStep& m_step;
    Doorbell& m_bell;
    std::atomic<std::size_t> m_nextGroup{0};
    std::mutex m_lock;
    std::deque<std::pair<std::size_t, ItemReport>> m_done;
    std::vector<std::thread> m_threads;
};

}  // namespace

bool RunOnThreads(const std::vector<std::vector<std::size_t>>& groups, unsigned threads, const ItemStep& step,
                  const RunWatch& watch) {
    std::size_t items = 0;
    for (const auto& group : groups) items += group.size();
    Doorbell ownBell;
    Doorbell& bell = watch.bell != nullptr ? *watch.bell : ownBell;
    ItemThreads pool(groups, step, bell);
    if (items > 0 && pool.Start(std::min<std::size_t>(std::max(threads, 1u), groups.size())) == 0) return false;
    for (std::size_t reported = 0; reported < items;) {
        const std::uint64_t seen = bell.Rings();  // anything after this wakes the wait below
        if (watch.rung) watch.rung();
        for (auto& [item, report] : pool.TakeReports()) {
            ++reported;
            if (watch.reported) watch.reported(item, std::move(report));
        }
        if (reported < items) bell.WaitPast(seen);
    }
    return true;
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

RenamesInGroups::RenamesInGroups(const std::string& folder, DurableRenames::Sync sync, Doorbell* committed)
    : m_durable(folder, sync), m_committed(committed) {}

RenamesInGroups::~RenamesInGroups() { Finish(); }

void RenamesInGroups::Add(std::size_t item, PendingRename rename) {
    {
        std::lock_guard<std::mutex> held(m_lock);
        if (m_pending.empty()) m_firstPending = std::chrono::steady_clock::now();
        m_pending.emplace_back(item, std::move(rename));
        // Started with the first temporary: a batch that saves none in a temporary needs no thread.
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
        if (m_committed != nullptr) m_committed->Ring();
    }
}

}  // namespace batch
