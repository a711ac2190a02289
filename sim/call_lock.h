// The library's one lock and the boards' "busy" marks. A program may call the
// library from several threads: every call holds the lock while it reads or changes
// the board set, and lets it go only while the timing model sleeps, so that boards
// are busy at the same time as real cards are. A card takes one call at a time: a
// call on a board that already has one in progress is refused.
#pragma once

#include <cstdint>
#include <mutex>

namespace dfcsim {

// Holds the library's lock on this thread for its lifetime; the timing model's
// sleeps inside it let the lock go meanwhile.
class CallLock {
  public:
    CallLock();
    ~CallLock();
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

  private:
    std::unique_lock<std::mutex> lock_;
    CallLock* outer_;
};

// Sleeps about this many microseconds with this thread's lock let go (if it holds
// one), so that calls on other boards go on meanwhile.
void sleepOutsideLock(std::uint64_t us);

// Marks the board busy for one call; false, and nothing marked, when a call on it is
// already in progress. The caller holds the lock.
bool markBusy(std::uint32_t board);
// Ends the board's call.
void clearBusy(std::uint32_t board);
// Whether a call is in progress on any board.
bool anyBoardBusy();

// The host's steady clock in microseconds: when a call began and ended.
std::uint64_t steadyMicroseconds();

} // namespace dfcsim
