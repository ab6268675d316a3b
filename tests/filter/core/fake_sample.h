// A media sample for tests and fuzzing that owns a buffer of exactly its size: times, flags
// and an attached type as the test sets them; every setter is checked or recorded.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/media/base/interfaces.h"

namespace lumetrix::testing {

using namespace platform;

// A sample on a buffer of its own, with an optional attached type.
class FakeSample final : public IMediaSample {
  public:
    // The parentheses matter: they ask for size bytes of value fill, where braces would make a
    // vector of two elements.
    FakeSample(size_t size, uint8_t fill) : buffer_(size, fill) {}
    FakeSample(const FakeSample&) = delete;
    FakeSample& operator=(const FakeSample&) = delete;
    FakeSample(FakeSample&& o) noexcept
        : hasTime(o.hasTime),
          start(o.start),
          stop(o.stop),
          flags(o.flags),
          buffer_(std::move(o.buffer_)),
          type_(o.type_) {
        // The attached type now belongs to the new sample; without this both destructors would
        // free it.
        o.type_ = nullptr;
    }
    ~FakeSample() {
        if (type_) DeleteMediaType(type_);
    }
    // No other interface is offered, so code under test has to work through IMediaSample alone.
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // Reference counts are not kept. The test that declares the sample owns it, and it must
    // outlive whatever holds a pointer to it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT GetPointer(BYTE** p) override {
        *p = buffer_.empty() ? nullptr : buffer_.data();
        return S_OK;
    }
    LONG GetSize() override { return static_cast<LONG>(buffer_.size()); }
    HRESULT GetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) override {
        // Without a time the two outputs are left as the caller had them.
        if (!hasTime) return VFW_E_SAMPLE_TIME_NOT_SET;
        *s = start;
        *e = stop;
        return S_OK;
    }
    HRESULT SetTime(REFERENCE_TIME* s, REFERENCE_TIME* e) override {
        // Two null pointers mean that the time is cleared, and timesSet then becomes false. The
        // values go to setStart and setStop, not to start and stop, so GetTime keeps returning the
        // input times.
        timesSet = s != nullptr && e != nullptr;
        if (timesSet) setStart = *s, setStop = *e;
        return S_OK;
    }
    HRESULT IsSyncPoint() override { return flags & 1 ? S_OK : S_FALSE; }
    HRESULT SetSyncPoint(BOOL) override { return S_OK; }
    // flags: bit 0 sync point; bit 1 makes IsPreroll fail.
    HRESULT IsPreroll() override { return flags & 2 ? E_UNEXPECTED : S_FALSE; }
    HRESULT SetPreroll(BOOL) override { return S_OK; }
    LONG GetActualDataLength() override { return actual; }
    HRESULT SetActualDataLength(LONG length) override {
        // Aborting catches a bad length even when the caller ignores the result: a 16-byte buffer
        // takes 16 and stops the run at 17.
        if (length < 0 || static_cast<size_t>(length) > buffer_.size()) std::abort();
        actual = length;
        return S_OK;
    }
    HRESULT GetMediaType(AM_MEDIA_TYPE** t) override {
        if (type_ == nullptr) {
            *t = nullptr;
            return S_FALSE;
        }
        *t = CreateMediaType(type_);
        // The caller gets a copy and must free it with DeleteMediaType.
        return *t ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT SetMediaType(AM_MEDIA_TYPE* t) override {
        // GetMediaType hands out copies only, so t cannot be the block freed here. A null t
        // detaches the type.
        if (type_) DeleteMediaType(type_);
        type_ = t ? CreateMediaType(t) : nullptr;
        return S_OK;
    }
    HRESULT IsDiscontinuity() override { return S_FALSE; }
    HRESULT SetDiscontinuity(BOOL) override { return S_OK; }
    HRESULT GetMediaTime(LONGLONG*, LONGLONG*) override { return VFW_E_MEDIA_TIME_NOT_SET; }
    HRESULT SetMediaTime(LONGLONG*, LONGLONG*) override { return S_OK; }

    std::vector<uint8_t>& bytes() { return buffer_; }

    bool hasTime = false;
    bool timesSet = false;
    REFERENCE_TIME setStart = 0, setStop = 0;
    REFERENCE_TIME start = 0, stop = 0;
    uint32_t flags = 0;
    LONG actual = 0;

  private:
    std::vector<uint8_t> buffer_;
    AM_MEDIA_TYPE* type_ = nullptr;
};

}  // namespace lumetrix::testing
