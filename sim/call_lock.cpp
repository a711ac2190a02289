// The library's lock and busy marks (see call_lock.h).
#include "sim/call_lock.h"

#include "sim/host.h"

#include <chrono>
#include <set>

namespace dfcsim {

namespace {

std::mutex g_lock;
std::set<std::uint32_t> g_busy; // boards with a call in progress
// The lock this thread holds, so that a sleep deep inside a handler can let it go.
thread_local std::unique_lock<std::mutex>* t_held = nullptr;
thread_local CallLock* t_current = nullptr;

} // namespace

CallLock::CallLock() : outer_(t_current) {
    // A call made while this thread already holds the lock (none does today) keeps it.
    if (t_held == nullptr) {
        lock_ = std::unique_lock<std::mutex>(g_lock);
        t_held = &lock_;
    }
    t_current = this;
}

CallLock::~CallLock() {
    t_current = outer_;
    if (t_held == &lock_)
        t_held = nullptr;
}

void sleepOutsideLock(std::uint64_t us) {
    std::unique_lock<std::mutex>* held = t_held;
    if (held != nullptr)
        held->unlock();
    hostSleepUs(us);
    if (held != nullptr)
        held->lock();
}

bool markBusy(std::uint32_t board) { return g_busy.insert(board).second; }

void clearBusy(std::uint32_t board) { g_busy.erase(board); }

bool anyBoardBusy() { return !g_busy.empty(); }

std::uint64_t steadyMicroseconds() {
    using namespace std::chrono;
    return std::uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

} // namespace dfcsim
