// Reference clocks. CBaseReferenceClock turns a private time (virtual, so a derived clock may run
// at another rate) into the clock's time, which never runs backwards, and serves the advise
// calls from a thread of its own that it starts on the first advise.
#pragma once

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "platform/com/sync.h"
#include "platform/com/unknown.h"
#include "platform/media/base/interfaces.h"

namespace platform {

class CAMSchedule;  // unused: the advise thread is the clock's own

// Hooks:
//   GetPrivateTime()  optional: the time source in 100 ns units. The default is the host's
//       monotonic clock, counted from an arbitrary origin. A rate-changing clock returns the
//       base class's private time scaled; GetTime then follows it (never going back).
// The advise thread asks GetTime, so events follow a scaled clock too.
class CBaseReferenceClock : public CUnknown, public IReferenceClock {
  public:
    CBaseReferenceClock(const char* name, IUnknown* outer, HRESULT* phr,
                        CAMSchedule* schedule = nullptr);
    ~CBaseReferenceClock() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // The private time, or the last time given when the private time went back (then S_FALSE).
    HRESULT GetTime(REFERENCE_TIME* time) override;
    HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HEVENT event,
                       DWORD_PTR* cookie) override;
    HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME period, HSEMAPHORE semaphore,
                           DWORD_PTR* cookie) override;
    HRESULT Unadvise(DWORD_PTR cookie) override;

    virtual REFERENCE_TIME GetPrivateTime();

    // Moves the clock's time on by `delta` (for clocks that are set, not read).
    HRESULT SetTimeDelta(const REFERENCE_TIME& delta);

  protected:
    CCritSec m_timeLock;
    REFERENCE_TIME m_rtLastGotTime = 0;
    REFERENCE_TIME m_rtPrivateTime = 0;

  private:
    struct Advise {
        REFERENCE_TIME due;
        REFERENCE_TIME period;  // 0: one-shot
        CAMEvent* event;
    };
    void AdviseThread();

  protected:
    // Stops the advise thread. A derived clock's destructor calls it first, so that the thread
    // never calls the GetPrivateTime of a half-destroyed object.
    void StopAdviseThread();

  private:
    std::mutex m_adviseLock;
    std::condition_variable m_adviseCond;
    std::map<DWORD_PTR, Advise> m_advises;
    DWORD_PTR m_nextCookie = 1;
    bool m_stopThread = false;
    std::thread m_thread;
};

// The graph's clock when no filter offers one: the host's monotonic time.
class CSystemClock : public CBaseReferenceClock {
  public:
    CSystemClock(const char* name, IUnknown* outer, HRESULT* phr);
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);
};

}  // namespace platform
