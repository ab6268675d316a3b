// Media samples and the allocators that own them.
//
// An allocator holds a fixed set of samples once committed. GetBuffer hands out a free one (with
// one reference) and waits while all are in use; when the last reference to a handed-out sample
// goes, the sample forgets its times, flags and media type and returns to the free list. Decommit
// makes GetBuffer fail with VFW_E_NOT_COMMITTED (waking every waiter) and frees the memory once
// every sample is back. Every method is safe to call from several threads.
#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/media/base/interfaces.h"

namespace platform {

class CBaseAllocator;

// A sample: a window on a buffer plus times, flags and an optional attached media type.
// Not aggregatable; its reference count starts at 0 and its allocator owns it.
class CMediaSample : public IMediaSample {
  public:
    CMediaSample(const char* name, CBaseAllocator* allocator, HRESULT* phr, BYTE* buffer = nullptr,
                 LONG length = 0);
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;
    virtual ~CMediaSample();

    HRESULT QueryInterface(REFIID iid, void** object) override;  // IUnknown, IMediaSample
    ULONG AddRef() override;
    ULONG Release() override;  // at 0 the sample goes back to its allocator

    HRESULT SetPointer(BYTE* buffer, LONG length);  // the allocator's business

    HRESULT GetPointer(BYTE** buffer) override;
    LONG GetSize() override;
    HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
    HRESULT IsSyncPoint() override;
    HRESULT SetSyncPoint(BOOL sync) override;
    HRESULT IsPreroll() override;
    HRESULT SetPreroll(BOOL preroll) override;
    LONG GetActualDataLength() override;
    HRESULT SetActualDataLength(LONG length) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT IsDiscontinuity() override;
    HRESULT SetDiscontinuity(BOOL discontinuity) override;
    HRESULT GetMediaTime(LONGLONG* start, LONGLONG* stop) override;
    HRESULT SetMediaTime(LONGLONG* start, LONGLONG* stop) override;

    // Back to the state of a fresh sample (no times, flags or type); the allocator calls it.
    void ResetProperties();

  protected:
    friend class CBaseAllocator;
    enum : DWORD {
        Sample_SyncPoint = 0x01,
        Sample_Preroll = 0x02,
        Sample_Discontinuity = 0x04,
        Sample_TypeChanged = 0x08,
        Sample_TimeValid = 0x10,
        Sample_MediaTimeValid = 0x20,
        Sample_StopValid = 0x100,
    };
    const char* m_pName;
    DWORD m_dwFlags = 0;
    BYTE* m_pBuffer;
    LONG m_lActual;
    LONG m_cbBuffer;
    CBaseAllocator* m_pAllocator;
    REFERENCE_TIME m_Start = 0;
    REFERENCE_TIME m_End = 0;
    LONGLONG m_MediaStart = 0;
    LONGLONG m_MediaEnd = 0;
    AM_MEDIA_TYPE* m_pMediaType = nullptr;
    std::atomic<long> m_cRef{0};
};

// The frame of an allocator: properties, commit state, the free list and the waiting. Derived
// classes provide the memory.
//
// Hooks:
//   Alloc()  required to be meaningful: make m_lCount samples of m_lSize bytes (after
//            m_lPrefix, aligned to m_lAlignment) and put them on the free list. Called by
//            Commit when the properties changed since the last allocation. The default checks
//            that properties were set (VFW_E_SIZENOTSET) and does nothing else.
//   Free()   required: release the memory of the samples. Called when decommitted and every
//            sample is back.
//   SetProperties  optional override (to round or refuse sizes): the default accepts any
//            count >= 1 (else E_INVALIDARG) and size >= 0, refuses an alignment that is not a
//            power of two (VFW_E_BADALIGN) and changes while committed (VFW_E_ALREADY_COMMITTED)
//            or while samples are out (VFW_E_BUFFERS_OUTSTANDING).
//   GetBuffer/ReleaseBuffer  optional overrides; a derived GetBuffer calls the base one first
//            (a type-change allocator attaches a pending type to the sample it returns).
class CBaseAllocator : public CUnknown, public IMemAllocator {
  public:
    CBaseAllocator(const char* name, IUnknown* outer, HRESULT* phr);
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                      DWORD flags) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

  protected:
    virtual HRESULT Alloc();
    virtual void Free() = 0;

    // Called with the lock held when a sample comes back to a decommitted allocator and it was
    // the last one out: frees the memory.
    void NotifySample();

    std::mutex m_lock;
    std::condition_variable m_freeCond;
    std::vector<CMediaSample*> m_free;  // samples ready for GetBuffer
    std::vector<CMediaSample*> m_all;   // every sample made by Alloc (owned)
    long m_lAllocated = 0;              // samples that exist
    long m_lCount = 0;                  // properties as set
    long m_lSize = 0;
    long m_lAlignment = 0;
    long m_lPrefix = 0;
    bool m_bChanged = false;  // properties changed since the last Alloc
    bool m_bCommitted = false;
    bool m_bDecommitInProgress = false;
};

// The standard allocator: one block of memory holding every buffer.
class CMemAllocator : public CBaseAllocator {
  public:
    CMemAllocator(const char* name, IUnknown* outer, HRESULT* phr);
    ~CMemAllocator() override;
    // Create function for CLSID_MemoryAllocator.
    static CUnknown* CreateInstance(IUnknown* outer, HRESULT* phr);

    // Rounds the size up to whole alignment units, then as the base.
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;

  protected:
    HRESULT Alloc() override;
    void Free() override;
    void ReallyFree();

    BYTE* m_pBuffer = nullptr;
};

}  // namespace platform
