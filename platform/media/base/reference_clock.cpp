/*
 * Provides a reference clock in 100 ns units that never runs backwards for its callers, and
 * signals events and semaphores when their time comes. GetTime and SetTimeDelta share the clock
 * state under m_timeLock, while the advise calls and the worker thread share the request map under
 * m_adviseLock. The first request starts the thread, which compares due times with GetTime, so
 * adjustments to the clock also move the signals. StopAdviseThread ends it, at the latest from the
 * destructor.
 */
#include "platform/media/base/reference_clock.h"

#include <chrono>
#include <new>

namespace platform {

CBaseReferenceClock::CBaseReferenceClock(const char* name, IUnknown* outer, HRESULT* phr,
                                         CAMSchedule*)
    : CUnknown(name, outer, phr) {}

CBaseReferenceClock::~CBaseReferenceClock() {
    // The thread uses this object's members and must be joined before they go; destroying a
    // joinable std::thread would also terminate the process.
    StopAdviseThread();
}

HRESULT CBaseReferenceClock::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IReferenceClock)
        return GetInterface(static_cast<IReferenceClock*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

// Nanoseconds divided by 100 give the 100 ns units, so 1,234,567 ns becomes 12,345. The steady
// clock is unaffected by changes to the system date.
REFERENCE_TIME CBaseReferenceClock::GetPrivateTime() {
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100;
}

HRESULT CBaseReferenceClock::GetTime(REFERENCE_TIME* time) {
    if (!time) return E_POINTER;
    CAutoLock lock(&m_timeLock);
    REFERENCE_TIME now = GetPrivateTime() + m_rtPrivateTime;
    HRESULT hr = S_OK;
    if (now > m_rtLastGotTime)
        m_rtLastGotTime = now;
    else
        hr = S_FALSE;  // the private time went back or stood still: keep the last answer
    *time = m_rtLastGotTime;
    return hr;
}

// A negative delta does not make GetTime go back. After -300 it repeats its last answer with
// S_FALSE until the private time has made up the 300 units.
HRESULT CBaseReferenceClock::SetTimeDelta(const REFERENCE_TIME& delta) {
    CAutoLock lock(&m_timeLock);
    m_rtPrivateTime += delta;
    return S_OK;
}

HRESULT CBaseReferenceClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime,
                                        HEVENT event, DWORD_PTR* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!event) return E_INVALIDARG;
    if (baseTime < 0 || streamTime < 0 || baseTime + streamTime < baseTime) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_adviseLock);
    *cookie = m_nextCookie++;
    // A period of 0 marks a one-shot request, which the thread erases after signalling.
    // AdvisePeriodic therefore refuses a period of 0.
    m_advises[*cookie] = Advise{baseTime + streamTime, 0, event};
    if (!m_thread.joinable()) m_thread = std::thread(&CBaseReferenceClock::AdviseThread, this);
    m_adviseCond.notify_all();
    return S_OK;
}

HRESULT CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME period,
                                            HSEMAPHORE semaphore, DWORD_PTR* cookie) {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    if (!semaphore || startTime < 0 || period <= 0) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_adviseLock);
    *cookie = m_nextCookie++;
    m_advises[*cookie] = Advise{startTime, period, semaphore};
    if (!m_thread.joinable()) m_thread = std::thread(&CBaseReferenceClock::AdviseThread, this);
    m_adviseCond.notify_all();
    return S_OK;
}

// S_FALSE means the cookie is unknown, which includes a one-shot that has already fired.
// Signalling happens under the same lock, so once this returns the thread no longer uses that
// request's event.
HRESULT CBaseReferenceClock::Unadvise(DWORD_PTR cookie) {
    std::lock_guard<std::mutex> guard(m_adviseLock);
    return m_advises.erase(cookie) ? S_OK : S_FALSE;
}

void CBaseReferenceClock::StopAdviseThread() {
    {
        std::lock_guard<std::mutex> guard(m_adviseLock);
        m_stopThread = true;
        m_adviseCond.notify_all();
    }
    // The join must come after the lock is released, since the thread needs m_adviseLock to wake
    // up and see m_stopThread.
    if (m_thread.joinable()) m_thread.join();
}

void CBaseReferenceClock::AdviseThread() {
    std::unique_lock<std::mutex> lock(m_adviseLock);
    while (!m_stopThread) {
        if (m_advises.empty()) {
            m_adviseCond.wait(lock);
            continue;
        }
        // GetTime takes m_timeLock, and releasing m_adviseLock first means the two are not held
        // together. Requests may change meanwhile, so the scan begins only after locking again.
        lock.unlock();
        REFERENCE_TIME now = 0;
        GetTime(&now);
        lock.lock();
        REFERENCE_TIME next = INT64_MAX;
        for (auto it = m_advises.begin(); it != m_advises.end();) {
            Advise& a = it->second;
            if (a.due <= now) {
                a.event->Set();
                if (a.period == 0) {
                    it = m_advises.erase(it);
                    continue;
                }
                // One signal per call even when several periods passed: a late thread does not
                // burst.
                a.due += ((now - a.due) / a.period + 1) * a.period;
            }
            if (a.due < next) next = a.due;
            ++it;
        }
        if (next == INT64_MAX) continue;
        // The private time may run at another rate than real time; waking at least every 10 ms
        // keeps the error small either way.
        REFERENCE_TIME wait = next - now;
        if (wait > 10 * MILLISECONDS) wait = 10 * MILLISECONDS;
        m_adviseCond.wait_for(lock, std::chrono::microseconds(wait / 10 + 1));
    }
}

CSystemClock::CSystemClock(const char* name, IUnknown* outer, HRESULT* phr)
    : CBaseReferenceClock(name, outer, phr) {}

CUnknown* CSystemClock::CreateInstance(IUnknown* outer, HRESULT* phr) {
    auto* c = new (std::nothrow) CSystemClock("System clock", outer, phr);
    if (!c) *phr = E_OUTOFMEMORY;
    return c;
}

}  // namespace platform
