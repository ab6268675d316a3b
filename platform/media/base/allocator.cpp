/*
 * Implements media samples that return to a pool on their last release, and the allocators that
 * keep the pool. SetProperties only records sizes; Commit has Alloc build the samples, GetBuffer
 * takes one from the free list, and the sample's final Release passes it to ReleaseBuffer, which
 * puts it back. Each sample handed out holds a reference on its allocator, which therefore
 * outlives it. Decommit refuses further buffers at once, but Free waits for the last sample to
 * return. The allocator's mutex guards the lists, properties and commit state; a sample's own
 * fields have no lock, only an atomic count.
 */
#include "platform/media/base/allocator.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com/com_api.h"

namespace platform {

// CMediaSample

CMediaSample::CMediaSample(const char* name, CBaseAllocator* allocator, HRESULT* phr, BYTE* buffer,
                           LONG length)
    : m_pName(name),
      m_pBuffer(buffer),
      m_lActual(length),
      m_cbBuffer(length),
      m_pAllocator(allocator) {}

CMediaSample::~CMediaSample() {
    if (m_pMediaType) DeleteMediaType(m_pMediaType);
}

HRESULT CMediaSample::QueryInterface(REFIID iid, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IMediaSample) {
        *object = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() {
    return ULONG(++m_cRef);
}

ULONG CMediaSample::Release() {
    long count = --m_cRef;
    if (count == 0) {
        // The reset must come before ReleaseBuffer: once on the free list, the sample can be
        // handed to another thread, or be deleted if its allocator goes with this last reference.
        // Only the local count is used after that.
        ResetProperties();
        m_pAllocator->ReleaseBuffer(this);
    }
    return ULONG(count < 0 ? 0 : count);
}

void CMediaSample::ResetProperties() {
    m_dwFlags = 0;
    m_lActual = m_cbBuffer;
    if (m_pMediaType) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
}

HRESULT CMediaSample::SetPointer(BYTE* buffer, LONG length) {
    if (length < 0) return VFW_E_BUFFER_OVERFLOW;
    m_pBuffer = buffer;
    m_cbBuffer = length;
    m_lActual = length;
    return S_OK;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer) {
    if (!buffer) return E_POINTER;
    *buffer = m_pBuffer;
    return S_OK;
}

LONG CMediaSample::GetSize() {
    return m_cbBuffer;
}

// With a start of 500 and no stop, this gives 500 and 501 with VFW_S_NO_STOP_TIME, a success code.
// Either pointer may be null.
HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (!(m_dwFlags & Sample_StopValid)) {
        if (!(m_dwFlags & Sample_TimeValid)) return VFW_E_SAMPLE_TIME_NOT_SET;
        if (start) *start = m_Start;
        if (stop) *stop = m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    if (start) *start = m_Start;
    if (stop) *stop = m_End;
    return S_OK;
}

// A null start clears both times. A null stop clears just the stop flag, so a stop left from an
// earlier call is not reported.
HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
    if (!start) {
        m_dwFlags &= ~DWORD(Sample_TimeValid | Sample_StopValid);
        return S_OK;
    }
    m_Start = *start;
    m_dwFlags |= Sample_TimeValid;
    if (stop) {
        m_End = *stop;
        m_dwFlags |= Sample_StopValid;
    } else {
        m_dwFlags &= ~DWORD(Sample_StopValid);
    }
    return S_OK;
}

// S_FALSE is also a success code, so callers must compare with S_OK instead of using SUCCEEDED.
static HRESULT flagResult(DWORD flags, DWORD bit) {
    return (flags & bit) ? S_OK : S_FALSE;
}
static void setFlag(DWORD& flags, DWORD bit, BOOL on) {
    if (on)
        flags |= bit;
    else
        flags &= ~bit;
}

HRESULT CMediaSample::IsSyncPoint() {
    return flagResult(m_dwFlags, Sample_SyncPoint);
}
HRESULT CMediaSample::SetSyncPoint(BOOL sync) {
    setFlag(m_dwFlags, Sample_SyncPoint, sync);
    return S_OK;
}
HRESULT CMediaSample::IsPreroll() {
    return flagResult(m_dwFlags, Sample_Preroll);
}
HRESULT CMediaSample::SetPreroll(BOOL preroll) {
    setFlag(m_dwFlags, Sample_Preroll, preroll);
    return S_OK;
}
HRESULT CMediaSample::IsDiscontinuity() {
    return flagResult(m_dwFlags, Sample_Discontinuity);
}
HRESULT CMediaSample::SetDiscontinuity(BOOL discontinuity) {
    setFlag(m_dwFlags, Sample_Discontinuity, discontinuity);
    return S_OK;
}

LONG CMediaSample::GetActualDataLength() {
    return m_lActual;
}

HRESULT CMediaSample::SetActualDataLength(LONG length) {
    if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    m_lActual = length;
    return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    if (!m_pMediaType) {
        *type = nullptr;
        return S_FALSE;
    }
    *type = CreateMediaType(m_pMediaType);
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
    if (m_pMediaType) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
    if (!type) {
        m_dwFlags &= ~DWORD(Sample_TypeChanged);
        return S_OK;
    }
    m_pMediaType = CreateMediaType(type);
    if (!m_pMediaType) {
        // The old type is already gone, so the flag is cleared to match the missing type.
        m_dwFlags &= ~DWORD(Sample_TypeChanged);
        return E_OUTOFMEMORY;
    }
    m_dwFlags |= Sample_TypeChanged;
    return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* stop) {
    if (!(m_dwFlags & Sample_MediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
    if (start) *start = m_MediaStart;
    if (stop) *stop = m_MediaEnd;
    return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* stop) {
    if (!start) {
        m_dwFlags &= ~DWORD(Sample_MediaTimeValid);
        return S_OK;
    }
    // Unlike SetTime, a start needs a stop here; without one the old media times stay as they
    // were.
    if (!stop) return E_POINTER;
    m_MediaStart = *start;
    m_MediaEnd = *stop;
    m_dwFlags |= Sample_MediaTimeValid;
    return S_OK;
}

// CBaseAllocator

CBaseAllocator::CBaseAllocator(const char* name, IUnknown* outer, HRESULT* phr)
    : CUnknown(name, outer, phr) {}

CBaseAllocator::~CBaseAllocator() {
    // Derived destructors free their memory; the samples themselves are ours.
    for (CMediaSample* s : m_all) delete s;
}

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID iid, void** object) {
    if (iid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (!request || !actual) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    if (m_lAllocated != long(m_free.size())) return VFW_E_BUFFERS_OUTSTANDING;
    if (request->cBuffers <= 0 || request->cbBuffer < 0 || request->cbPrefix < 0)
        return E_INVALIDARG;
    LONG align = request->cbAlign == 0 ? 1 : request->cbAlign;
    // A power of two shares no bit with the number below it: 16 & 15 is 0, but 12 & 11 is 8, so 12
    // is refused.
    if (align < 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
    m_lCount = request->cBuffers;
    m_lSize = request->cbBuffer;
    m_lAlignment = align;
    m_lPrefix = request->cbPrefix;
    m_bChanged = true;
    *actual =
        ALLOCATOR_PROPERTIES{LONG(m_lCount), LONG(m_lSize), LONG(m_lAlignment), LONG(m_lPrefix)};
    return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* p) {
    if (!p) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    *p = ALLOCATOR_PROPERTIES{LONG(m_lCount), LONG(m_lSize), LONG(m_lAlignment), LONG(m_lPrefix)};
    return S_OK;
}

HRESULT CBaseAllocator::Commit() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bCommitted) return S_OK;
    // Committing again while samples are still out cancels the pending Free; with unchanged
    // properties the existing samples stay in use.
    m_bDecommitInProgress = false;
    if (m_lAllocated == 0 || m_bChanged) {
        if (m_lAllocated != long(m_free.size())) return VFW_E_BUFFERS_OUTSTANDING;
        HRESULT hr = Alloc();
        if (FAILED(hr)) return hr;
        m_bChanged = false;
    }
    m_bCommitted = true;
    return S_OK;
}

HRESULT CBaseAllocator::Decommit() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bCommitted) return S_OK;
    m_bCommitted = false;
    m_bDecommitInProgress = true;
    // m_bCommitted is already false when the waiters wake, so they leave GetBuffer with an error.
    // NotifySample then frees at once if no sample is out; otherwise the last ReleaseBuffer does
    // it.
    m_freeCond.notify_all();
    NotifySample();
    return S_OK;
}

void CBaseAllocator::NotifySample() {
    if (m_bDecommitInProgress && long(m_free.size()) == m_lAllocated) {
        Free();
        m_bDecommitInProgress = false;
    }
}

HRESULT CBaseAllocator::Alloc() {
    if (m_lCount <= 0) return VFW_E_SIZENOTSET;
    return S_OK;
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*,
                                  DWORD flags) {
    if (!sample) return E_POINTER;
    *sample = nullptr;
    std::unique_lock<std::mutex> lock(m_lock);
    // The state is checked again after each wake, since the wake may be spurious, come from
    // Decommit, or follow another thread taking the sample.
    for (;;) {
        if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
        if (!m_free.empty()) break;
        if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
        m_freeCond.wait(lock);
    }
    CMediaSample* s = m_free.back();
    m_free.pop_back();
    s->m_cRef = 1;
    *sample = s;
    lock.unlock();
    // A sample that is out keeps its allocator alive; ReleaseBuffer gives the reference back.
    AddRef();
    return S_OK;
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    {
        // The lock must end before the Release below: if that destroys the allocator, the mutex
        // goes with it, and the CMemAllocator destructor locks it again in Decommit.
        std::lock_guard<std::mutex> guard(m_lock);
        // Only our own samples come back here (CMediaSample::Release names its allocator).
        m_free.push_back(static_cast<CMediaSample*>(sample));
        m_freeCond.notify_one();
        NotifySample();
    }
    Release();  // the reference GetBuffer took; may destroy the allocator
    return S_OK;
}

// CMemAllocator

CMemAllocator::CMemAllocator(const char* name, IUnknown* outer, HRESULT* phr)
    : CBaseAllocator(name ? name : "Memory allocator", outer, phr) {}

CMemAllocator::~CMemAllocator() {
    // Decommit takes the lock itself, so it comes before the guard. ReallyFree is still needed
    // because Free keeps the memory.
    Decommit();
    std::lock_guard<std::mutex> guard(m_lock);
    ReallyFree();
}

CUnknown* CMemAllocator::CreateInstance(IUnknown* outer, HRESULT* phr) {
    auto* a = new (std::nothrow) CMemAllocator("Memory allocator", outer, phr);
    if (!a) *phr = E_OUTOFMEMORY;
    return a;
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (!request || !actual) return E_POINTER;
    ALLOCATOR_PROPERTIES rounded = *request;
    LONG align = rounded.cbAlign == 0 ? 1 : rounded.cbAlign;
    if (align < 0 || (align & (align - 1)) != 0) return VFW_E_BADALIGN;
    // The prefix plus the buffer is made a whole number of alignment units, so that every
    // buffer's usable part starts aligned when the block does.
    if (rounded.cbBuffer < 0 || rounded.cbPrefix < 0) return E_INVALIDARG;
    // With 100 bytes, prefix 4 and alignment 16, the total 104 becomes 112 and the buffer 108. The
    // 64-bit sum cannot overflow, and the limit below keeps the result within a LONG.
    int64_t total = int64_t(rounded.cbBuffer) + rounded.cbPrefix;
    int64_t roundedTotal = (total + align - 1) / align * align;
    if (roundedTotal > 0x7FFFFFFF) return E_OUTOFMEMORY;
    rounded.cbBuffer = LONG(roundedTotal - rounded.cbPrefix);
    return CBaseAllocator::SetProperties(&rounded, actual);
}

HRESULT CMemAllocator::Alloc() {
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr)) return hr;
    ReallyFree();
    int64_t step = int64_t(m_lSize) + m_lPrefix;
    // The extra alignment unit leaves room to shift the first buffer. For three buffers of 108
    // bytes, prefix 4 and alignment 16, step is 112 and total 352.
    int64_t total = step * m_lCount + m_lAlignment;
    if (step <= 0) step = 0;
    if (total > (int64_t(1) << 32)) return E_OUTOFMEMORY;
    m_pBuffer = static_cast<BYTE*>(std::calloc(size_t(total ? total : 1), 1));
    if (!m_pBuffer) return E_OUTOFMEMORY;
    // Align the usable part of the first buffer; the others follow at whole units.
    uintptr_t base = reinterpret_cast<uintptr_t>(m_pBuffer) + uintptr_t(m_lPrefix);
    // Rounds up to the alignment: with a block at 0x1000 and prefix 4, base 0x1004 becomes 0x1010,
    // so first lies 16 bytes into the block with its prefix just before it.
    uintptr_t aligned = (base + uintptr_t(m_lAlignment) - 1) & ~(uintptr_t(m_lAlignment) - 1);
    BYTE* first = m_pBuffer + (aligned - reinterpret_cast<uintptr_t>(m_pBuffer));
    for (long i = 0; i < m_lCount; ++i) {
        auto* s = new (std::nothrow)
            CMediaSample("Memory sample", this, &hr, first + i * step, LONG(m_lSize));
        if (!s) {
            // Drops the samples made so far and leaves m_lAllocated at 0, so the next Commit calls
            // Alloc again.
            ReallyFree();
            return E_OUTOFMEMORY;
        }
        m_all.push_back(s);
        m_free.push_back(s);
    }
    m_lAllocated = m_lCount;
    return S_OK;
}

// m_lAllocated keeps its value, so Commit skips Alloc if the properties are unchanged, and the
// buffers come back with their old contents, not zeroed.
void CMemAllocator::Free() {
    // The memory stays until the next Alloc or destruction: a decommitted allocator is usually
    // committed again with the same properties.
}

// The caller must hold m_lock with no sample out, as samples are deleted whatever their count. A
// repeated call does nothing, since the lists are empty and the pointer is null.
void CMemAllocator::ReallyFree() {
    for (CMediaSample* s : m_all) delete s;
    m_all.clear();
    m_free.clear();
    m_lAllocated = 0;
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
}

}  // namespace platform
