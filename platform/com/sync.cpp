/*
 * Implements the event as a flag guarded by a mutex, with a condition variable to wake waiters; a
 * Set before the Wait is remembered in the flag.
 */
#include "platform/com/sync.h"

#include <chrono>

namespace platform {

void CAMEvent::Set() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_signalled = true;
    if (m_manual)
        m_cond.notify_all();
    else
        m_cond.notify_one();
}

void CAMEvent::Reset() {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_signalled = false;
}

bool CAMEvent::Wait(DWORD milliseconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    auto ready = [this] { return m_signalled; };
    if (milliseconds == INFINITE)
        m_cond.wait(lock, ready);
    else if (!m_cond.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
        return false;
    // Still under the lock, so one Set releases a single auto-reset waiter.
    if (!m_manual) m_signalled = false;
    return true;
}

}  // namespace platform
