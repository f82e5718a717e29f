#pragma once
// The files of one run shared among worker processes, and the saves of a batch made durable at once.
//
// Processes, not threads: the platform layer's object tables and device contexts are plain globals
// without locks, so two pictures must never be converted in one address space at the same time. A worker
// is forked once the program's palette and options are ready, so it starts with everything a conversion
// needs, and a fault in one picture ends only the worker that had it.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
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

// Runs `step` on every item of every group, in up to `workers` processes forked from this one. Each
// worker takes the next group when it has done one and runs the group's items in their order, one after
// another in the same process; a worker may go on to other groups afterwards. The reports come back
// indexed by item (`itemCount` of them, every item in exactly one group). A worker that ends in an item
// (a signal, an exit) fails that item and the rest of its group, keeping what the item had printed, and
// another takes its place. Nothing when no worker can be started at all.
std::optional<std::vector<ItemReport>> RunInWorkers(const std::vector<std::vector<std::size_t>>& groups,
                                                     std::size_t itemCount, unsigned workers, const ItemStep& step);

// The cores this process may run on (at least 1).
unsigned UsableCores();

// A finished temporary file that is to replace `target`.
struct PendingRename {
    std::string temporary;
    std::string target;
};

// The saves of a batch made durable together, with the guarantees of one fsync and rename each (see
// the .cpp for why). Made before any temporary is written: a write-back failure from then on is seen.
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
    // The error number of each (0: done and on disk); a temporary that is not renamed is removed.
    std::vector<int> Commit(const std::vector<PendingRename>& renames);

private:
    int m_folderFd = -1;
    Sync m_sync;
};

}  // namespace batch
