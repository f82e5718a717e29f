#pragma once
// The files of one run shared among worker processes, and the saves of a batch made durable in groups
// while it runs.
//
// Processes, not threads: the platform layer's object tables and device contexts are plain globals
// without locks, so two pictures must never be converted in one address space at the same time. A worker
// is forked once the program's palette and options are ready, so it starts with everything a conversion
// needs, and a fault in one picture ends only the worker that had it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace batch {

// How one item came out in a worker: whether it succeeded, and what it hands back for the parent to finish.
struct ItemOutcome {
    bool ok = false;
    std::string payload;
};

// What the parent has of an item once it is done.
struct ItemReport {
    bool ok = false;
    std::string payload;
    std::string out, err;        // everything the item printed on standard output and standard error
    bool workerStopped = false;  // its worker ended while on it, or on an earlier item of its group
    int stopStatus = 0;          // then the worker's wait status (0: no worker could be started)
};

using ItemStep = std::function<ItemOutcome(std::size_t item)>;

// What the parent does while the items run, besides collecting their reports.
struct RunWatch {
    // Each item's report as soon as it is done (in the order the items finish, not their own).
    std::function<void(std::size_t item, const ItemReport& report)> reported;
    // A descriptor the parent waits on beside the workers' (-1: none), and what to do once it is readable.
    int fd = -1;
    std::function<void()> readable;
};

// Runs `step` on every item of every group, in up to `workers` processes forked from this one. Each
// worker takes the next group when it has done one and runs the group's items in their order, one after
// another in the same process; a worker may go on to other groups afterwards. The reports come back
// indexed by item (`itemCount` of them, every item in exactly one group). A worker that ends in an item
// (a signal, an exit) fails that item and the rest of its group, keeping what the item had printed, and
// another takes its place. Nothing when no worker can be started at all.
std::optional<std::vector<ItemReport>> RunInWorkers(const std::vector<std::vector<std::size_t>>& groups,
                                                     std::size_t itemCount, unsigned workers, const ItemStep& step,
                                                     const RunWatch& watch = {});

// The cores this process may run on (at least 1).
unsigned UsableCores();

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
    ~DurableRenames();
    DurableRenames(const DurableRenames&) = delete;
    DurableRenames& operator=(const DurableRenames&) = delete;

    // Every temporary brought to disk and renamed over its target, then the renames brought to disk.
    // The error number of each (0: done and on disk); a temporary that is not renamed is removed. May
    // be called again for more temporaries.
    std::vector<int> Commit(const std::vector<PendingRename>& renames);

private:
    int m_folderFd = -1;
    Sync m_sync;
    // A syncfs has failed: its error is spent on this descriptor, so later temporaries are synced one
    // by one, each reporting its own.
    bool m_fileSystemFailed = false;
};

// The finished temporaries of a batch put in place group by group while the batch goes on, on a thread
// of its own, so that a batch that is killed loses at most its last group, and no worker waits. A group
// is committed once it holds kGroupFiles temporaries or its first has waited kGroupWait, and after the
// group before it; each is one DurableRenames::Commit (one syncfs, or the fsyncs of its files, then its
// renames, then its folders synced).
class RenamesInGroups {
public:
    static constexpr std::size_t kGroupFiles = 64;
    static constexpr std::chrono::milliseconds kGroupWait{500};

    // What came of one temporary: the item it was handed in for and the error number (0: in place and
    // on disk).
    struct Done {
        std::size_t item;
        int error;
    };

    // Made before any temporary is written (see DurableRenames).
    explicit RenamesInGroups(const std::string& folder, DurableRenames::Sync sync = DurableRenames::Sync::Cheaper);
    ~RenamesInGroups();  // as Finish, what it returns dropped
    RenamesInGroups(const RenamesInGroups&) = delete;
    RenamesInGroups& operator=(const RenamesInGroups&) = delete;

    void Add(std::size_t item, PendingRename rename);
    // Readable while groups committed since the last TakeDone wait to be taken.
    int ReadyFd() const { return m_readyFd; }
    std::vector<Done> TakeDone();
    // Everything handed in committed at once, without waiting; what was not taken yet.
    std::vector<Done> Finish();

private:
    void Run();

    DurableRenames m_durable;
    int m_readyFd = -1;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<std::size_t, PendingRename>> m_pending;
    std::chrono::steady_clock::time_point m_firstPending;
    std::vector<Done> m_done;
    bool m_finishing = false;
    std::thread m_thread;  // started with the first temporary
};

}  // namespace batch
