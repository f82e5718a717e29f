#pragma once
// How many cores the work of the calling thread may spread over. A thread that is one of several already
// keeping every core busy (a batch's workers) gets a share of them, so that the helper threads its pixel
// work would start do not crowd out the other workers; any other thread may use them all. The same on
// every system: nothing here asks the system.
#include <climits>
#include <utility>

namespace os {

namespace detail {
inline thread_local unsigned t_coreShare = UINT_MAX;  // no share set: every core
}  // namespace detail

// The most threads, the calling one included, that work of the calling thread may run on at once.
inline unsigned CoresForThisThread() { return detail::t_coreShare; }

// While one lives, the calling thread's work runs on at most `cores` threads (0 counts as 1); the share
// it had before comes back with the end of the scope.
class CoreShare {
public:
    explicit CoreShare(unsigned cores) : m_previous(std::exchange(detail::t_coreShare, cores == 0 ? 1 : cores)) {}
    ~CoreShare() { detail::t_coreShare = m_previous; }
    CoreShare(const CoreShare&) = delete;
    CoreShare& operator=(const CoreShare&) = delete;

private:
    unsigned m_previous;
};

}  // namespace os
