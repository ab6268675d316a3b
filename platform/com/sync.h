// Locks and events for objects that several threads use: the filter lock, the receive lock, the
// allocator's wait for a free buffer, the graph's wait for completion.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/win_types.h"

namespace platform {

// A critical section: a recursive lock, as Windows critical sections are (a filter's methods
// call each other with the filter lock held).
class CCritSec {
  public:
    CCritSec() = default;
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    // For std::unique_lock / condition_variable_any.
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }

  private:
    std::recursive_mutex m_mutex;
};

// Holds a critical section for its scope.
class CAutoLock {
  public:
    explicit CAutoLock(CCritSec* lock) : m_pLock(lock) { m_pLock->Lock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;
    ~CAutoLock() { m_pLock->Unlock(); }

  private:
    CCritSec* m_pLock;
};

constexpr DWORD INFINITE = 0xFFFFFFFF;

// An event: signalled or not; an auto-reset event lets one waiter through and resets itself.
class CAMEvent {
  public:
    explicit CAMEvent(bool manualReset = false) : m_manual(manualReset) {}
    CAMEvent(const CAMEvent&) = delete;
    CAMEvent& operator=(const CAMEvent&) = delete;
    void Set();
    void Reset();
    // true when signalled within `milliseconds` (INFINITE waits for ever; 0 only looks).
    bool Wait(DWORD milliseconds = INFINITE);
    bool Check() { return Wait(0); }

  private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_signalled = false;
    bool m_manual;
};

// The handle of an event as the clock's advise calls take it.
using HEVENT = CAMEvent*;
using HSEMAPHORE = CAMEvent*;  // AdvisePeriodic sets it once per period

}  // namespace platform
