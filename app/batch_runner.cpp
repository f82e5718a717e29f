#include "app/batch_runner.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <system_error>
#include <thread>

#include "os/core_share.h"
#include "os/path.h"
#include "os/system.h"
#include "platform/base/page_memory.h"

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

    // Up to `count` threads started; how many could be. The cores are shared out among them: each
    // item's own work stays on its thread, and so do the blocks of memory it frees for the next item.
    std::size_t Start(std::size_t count) {
        m_coreShare = std::max(1u, static_cast<unsigned>(os::UsableCores() / std::max<std::size_t>(count, 1)));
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
        const os::CoreShare share(m_coreShare);
        const platform::PageMemoryReuse reuse;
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
    unsigned m_coreShare = 1;  // set before any thread starts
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
DurableRenames::DurableRenames(const std::string& folder, Sync sync) : m_sync(sync) {
    std::error_code unopened;  // without the folder, every temporary is synced on its own
    m_folder = os::OpenFolder(folder.empty() ? "." : folder, unopened);
}

namespace {
// Above this much of other programs' data not yet on disk, a batch syncs its files one by one.
constexpr std::uint64_t kOthersUnwrittenForSyncfs = 32u << 20;

// The temporaries `which` each brought to disk, on a few threads at once (the file system takes several
// at a time into one journal commit).
void SyncEachSideBySide(const std::vector<PendingRename>& renames, const std::vector<std::size_t>& which,
                        std::vector<std::error_code>& errors) {
    std::atomic<std::size_t> next{0};
    const auto syncSome = [&] {
        for (std::size_t at = next++; at < which.size(); at = next++) errors[which[at]] = os::SyncFile(renames[which[at]].temporary);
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

std::vector<std::error_code> DurableRenames::Commit(const std::vector<PendingRename>& renames) {
    std::vector<std::error_code> errors(renames.size());
    os::FileStatus folder;
    const bool haveFolder = m_folder.IsOpen() && !m_folder.Status(folder);
    std::vector<std::size_t> onFolderSystem, elsewhere;
    std::uint64_t temporaryBytes = 0;
    for (std::size_t k = 0; k < renames.size(); ++k) {
        os::FileStatus temporary;
        if ((errors[k] = os::StatusOf(renames[k].temporary, os::Links::Followed, temporary))) continue;
        const bool onFolder = haveFolder && temporary.identity.device == folder.identity.device;
        (onFolder ? onFolderSystem : elsewhere).push_back(k);
        if (onFolder) temporaryBytes += temporary.size;
    }
    // syncfs waits for every program's unwritten data on the file system too: with much of it about
    // (another program writing a large file), one fsync each, side by side, is the cheaper way.
    const std::optional<std::uint64_t> unwritten =
        m_sync == Sync::Cheaper && !m_fileSystemFailed ? os::UnwrittenBytes() : std::nullopt;
    const bool syncfsIsCheaper = unwritten && *unwritten <= temporaryBytes + kOthersUnwrittenForSyncfs;
    const bool syncfsWanted = m_sync == Sync::FileSystem || (m_sync == Sync::Cheaper && syncfsIsCheaper);
    if (!onFolderSystem.empty() && syncfsWanted && !m_fileSystemFailed && !m_folder.SyncFileSystem()) {
        // every temporary on the folder's file system is on disk
    } else {
        if (!onFolderSystem.empty() && syncfsWanted && !m_fileSystemFailed) m_fileSystemFailed = true;
        elsewhere.insert(elsewhere.end(), onFolderSystem.begin(), onFolderSystem.end());
    }
    SyncEachSideBySide(renames, elsewhere, errors);
    std::set<std::string> renamedInto;
    for (std::size_t k = 0; k < renames.size(); ++k) {
        if (!errors[k]) errors[k] = os::ReplaceFile(renames[k].temporary, renames[k].target);
        if (!errors[k])
            renamedInto.insert(os::FolderOf(renames[k].target));
        else
            os::RemoveFile(renames[k].temporary);
    }
    for (const std::string& into : renamedInto) {
        const std::error_code error = os::SyncFolder(into);
        if (!error) continue;
        for (std::size_t k = 0; k < renames.size(); ++k)
            if (!errors[k] && os::FolderOf(renames[k].target) == into) errors[k] = error;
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
    const std::vector<std::error_code> errors = m_durable.Commit(renames);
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
        const std::vector<std::error_code> errors = m_durable.Commit(renames);
        held.lock();
        for (std::size_t k = 0; k < group.size(); ++k) m_done.push_back({group[k].first, errors[k]});
        if (m_committed != nullptr) m_committed->Ring();
    }
}

}  // namespace batch
