// Frame-rate conversion: a clip of nearly 24 frames per second played at 25. The filter offers
// the graph a reference clock that runs faster than real time by (frame duration / 40 ms) and
// puts an audio filter before the audio renderer that announces the audio's sample rate raised
// by the same factor. Video sample times stay as they are.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/media/base/reference_clock.h"
#include "platform/media/base/transform_filter.h"

namespace lumetrix {

// Frame durations (100 ns units) that are converted: about 24.5 down to 23.5 frames per second.
inline constexpr int32_t ConvertibleFrameTimeMin = 408163;
inline constexpr int32_t ConvertibleFrameTimeMax = 425531;
// The frame duration played: 25 frames per second.
inline constexpr int32_t TargetFrameTime = 400000;

// True for frame durations inside the conversion window.
constexpr bool IsConvertibleFrameTime(int32_t frameTime) {
    return frameTime >= ConvertibleFrameTimeMin && frameTime <= ConvertibleFrameTimeMax;
}

// `value` scaled by rate / TargetFrameTime, as the clock and the audio rate do it (truncated;
// 128-bit intermediate, so no product overflows).
int64_t ScaleByRate(int64_t value, int32_t rate);

// The filter's clock: while rate > 0 it runs faster than the base clock by rate /
// TargetFrameTime. Only the time elapsed since the last change of rate is scaled: the base
// clock counts from the host's boot, so scaling its whole value would make the clock jump (or
// stand still) by a share of the uptime whenever a running graph changes rate, as a playlist
// of a 23.976 and a 25 fps clip does. Each change of rate anchors the clock at the time it
// shows then, so it stays continuous and never goes back. Aggregated by the video filter (its
// owner), which hands it out as its IReferenceClock.
class RateClock : public platform::CBaseReferenceClock {
  public:
    RateClock(platform::IUnknown* owner, platform::HRESULT* phr);
    ~RateClock() override;

    platform::REFERENCE_TIME GetPrivateTime() override;

    void SetRate(int32_t rate);
    int32_t Rate() const { return rate_.load(); }

  private:
    // The clock's time at base time `base`, under the anchor; callers hold anchorLock_.
    platform::REFERENCE_TIME ScaledAt(platform::REFERENCE_TIME base) const;

    std::atomic<int32_t> rate_{0};
    std::mutex anchorLock_;
    platform::REFERENCE_TIME anchorBase_ = 0;    // base time of the last change of rate
    platform::REFERENCE_TIME anchorScaled_ = 0;  // the clock's time at that moment
};

// "Lumetrix Audio": passes PCM samples from its input to its output unchanged, sharing the
// renderer's allocator with the upstream filter, and announces the sample rate raised by
// rate / TargetFrameTime on its output. Not registered; only the video filter creates it.
class AudioRateFilter : public platform::CTransformFilter {
  public:
    AudioRateFilter(platform::HRESULT* phr);

    platform::CBasePin* GetPin(int n) override;

    platform::HRESULT CheckInputType(const platform::CMediaType* type) override;
    platform::HRESULT CheckTransform(const platform::CMediaType* in,
                                     const platform::CMediaType* out) override;
    platform::HRESULT GetMediaType(int position, platform::CMediaType* type) override;
    platform::HRESULT DecideBufferSize(platform::IMemAllocator* allocator,
                                       platform::ALLOCATOR_PROPERTIES* request) override;
    // VFW_E_NOT_IN_GRAPH outside a graph, else S_OK.
    platform::HRESULT CompleteConnect(platform::PIN_DIRECTION direction,
                                      platform::IPin* receivePin) override;
    // With both pins connected: the input pin is connected again with its current type, so
    // that the upstream filter takes the renderer's allocator (which the input pin passes on).
    // Called once the output is connected, not from the output's CompleteConnect: that runs
    // with this filter's lock held, and reconnecting the upstream pin from there would take the
    // upstream filter's lock after this one, the reverse of the order the upstream connection
    // takes them in.
    platform::HRESULT ReconnectInput();
    // A new rate for a filter already in place, as when the next clip of a playlist has another
    // frame rate (0: the sound passes at its own rate). Only while stopped: the output is then
    // connected again, so that the renderer is told the sample rate that goes with the new
    // rate, and the input after it. S_FALSE when the rate is the same; on failure (running, or
    // the output connected without an input) the rate and the connections stay as they were.
    platform::HRESULT ChangeRate(int32_t rate);
    platform::HRESULT Receive(platform::IMediaSample* sample) override;

    void SetRate(int32_t rate) { rate_ = rate; }
    int32_t Rate() const { return rate_; }

  private:
    int32_t rate_ = 0;
};

}  // namespace lumetrix
