#pragma once
// The files of one run shared among threads of this process, and the saves of a batch made durable in
// groups while it runs.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "os/file.h"
#include "os/system.h"

namespace batch {

// What one item says, kept apart from the others' so that a run prints each item's lines together.
struct Messages {
    std::string out, err;  // for standard output and standard error
};

// Wakes a thread waiting for news from others (an item done, a group of saves in place). A ring is
// never lost: a wait returns at once when the bell was rung after the count it was given.
class Doorbell {
public:
    void Ring();
    std::uint64_t Rings() const;
    // Returns once the count has passed `seen`, with the new count.
    std::uint64_t WaitPast(std::uint64_t seen) const;

private:
    mutable std::mutex m_lock;
    mutable std::condition_variable m_rung;
    std::uint64_t m_rings = 0;
};

// What the calling thread has of an item once it is done.
struct ItemReport {
    bool ok = false;
    Messages messages;
};

// One item's work, on one of the run's threads: true when it succeeded; what it says goes into `said`.
using ItemStep = std::function<bool(std::size_t item, Messages& said)>;

// What the calling thread does while the items run.
struct RunWatch {
    // Each item's report as soon as it is done (in the order the items finish, not their own).
    std::function<void(std::size_t item, ItemReport report)> reported;
    // A bell that others ring too (null: none), and what to do each time it has rung.
    Doorbell* bell = nullptr;
    std::function<void()> rung;
};

// Runs `step` on every item of every group on up to `threads` threads of this process, each taking the
// next group when it has done one and running the group's items in their order; the calling thread
// meanwhile hands each report to `watch` and returns once every item is reported. A step that throws
// fails its item (a step that can fail says why itself). False, with nothing run, when no thread can be
// started at all. The threads share the cores out (os/core_share.h): the pixel work of an item starts no
// helper threads that would only compete with the other items; and each thread keeps the large blocks
// it frees for its next item (platform/base/page_memory.h).
bool RunOnThreads(const std::vector<std::vector<std::size_t>>& groups, unsigned threads, const ItemStep& step,
                  const RunWatch& watch);

using os::UsableCores;  // for the callers that still ask the batch

// A finished temporary file that is to replace `target`.
struct PendingRename {
    std::string temporary;
    std::string target;
};

// Saves made durable together, with the guarantees of one fsync and rename each (see the .cpp for
// why). Made before any temporary is written: a write-back failure from then on is seen.
class DurableRenames {
public:
    // How the temporaries are brought to disk: one syncfs of the folder's file system, or one fsync
    // each (several at a time), or whichever is cheaper now: syncfs unless other programs have much
    // data not yet written, which it would wait for too.
    enum class Sync { Cheaper, FileSystem, EachFile };
    explicit DurableRenames(const std::string& folder, Sync sync = Sync::Cheaper);
    DurableRenames(const DurableRenames&) = delete;
    DurableRenames& operator=(const DurableRenames&) = delete;

    // Every temporary brought to disk and renamed over its target, then the renames brought to disk.
    // The system's error of each (none: done and on disk); a temporary that is not renamed is removed.
    // May be called again for more temporaries.
    std::vector<std::error_code> Commit(const std::vector<PendingRename>& renames);

private:
    os::Folder m_folder;  // not open when it could not be opened
    Sync m_sync;
    // A syncfs has failed: its error is spent on this descriptor, so later temporaries are synced one
    // by one, each reporting its own.
    bool m_fileSystemFailed = false;
};

// The finished temporaries of a batch put in place group by group while the batch goes on, on a thread
// of its own, so that a batch that is killed loses at most its last group, and no conversion waits. A group
// is committed once it holds kGroupFiles temporaries or its first has waited kGroupWait, and after the
// group before it; each is one DurableRenames::Commit (one syncfs, or the fsyncs of its files, then its
// renames, then its folders synced).
class RenamesInGroups {
public:
    static constexpr std::size_t kGroupFiles = 64;
    static constexpr std::chrono::milliseconds kGroupWait{500};

    // What came of one temporary: the item it was handed in for and the system's error (none: in place
    // and on disk).
    struct Done {
        std::size_t item;
        std::error_code error;
    };

    // Made before any temporary is written (see DurableRenames); `committed` (if any) is rung each time a
    // group is in place.
    explicit RenamesInGroups(const std::string& folder, DurableRenames::Sync sync = DurableRenames::Sync::Cheaper,
                             Doorbell* committed = nullptr);
    ~RenamesInGroups();  // as Finish, what it returns dropped
    RenamesInGroups(const RenamesInGroups&) = delete;
    RenamesInGroups& operator=(const RenamesInGroups&) = delete;

    void Add(std::size_t item, PendingRename rename);
    // What the groups committed since the last call did.
    std::vector<Done> TakeDone();
    // Everything handed in committed at once, without waiting; what was not taken yet.
    std::vector<Done> Finish();

private:
    void Run();

    DurableRenames m_durable;
    Doorbell* m_committed;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<std::size_t, PendingRename>> m_pending;
    std::chrono::steady_clock::time_point m_firstPending;
    std::vector<Done> m_done;
    bool m_finishing = false;
    std::thread m_thread;  // started with the first temporary
};

}  // namespace batch
