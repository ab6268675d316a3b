/*
 * Exercises the memory allocator and the samples it hands out through their COM interfaces. An
 * allocator has to be given properties and committed before GetBuffer yields a sample, and a
 * released sample goes back for reuse. The tests use pools of one or two buffers, so reuse,
 * waiting and refusal can be provoked with few steps.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/media/base/allocator.h"
#include "tests/platform/media/test_filters.h"

using namespace platform;

namespace {

struct Allocator {
    Allocator(LONG count, LONG size) {
        HRESULT hr = S_OK;
        // The raw pointer is used just once: the query stores a counted interface in ptr, which
        // keeps the object alive from then on.
        auto* a = new CMemAllocator("test", nullptr, &hr);
        a->NonDelegatingQueryInterface(IID_IMemAllocator, ptr.putVoid());
        ALLOCATOR_PROPERTIES want{count, size, 1, 0}, got{};
        EXPECT_EQ(ptr->SetProperties(&want, &got), S_OK);
        EXPECT_EQ(ptr->Commit(), S_OK);
    }
    ComPtr<IMemAllocator> ptr;
};

TEST(Sample, TimesFlagsLengthAndAttachedType) {
    Allocator a(1, 100);
    ComPtr<IMediaSample> s;
    ASSERT_EQ(a.ptr->GetBuffer(s.put(), nullptr, nullptr, 0), S_OK);
    REFERENCE_TIME start = -1, stop = -1;
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME t0 = 10, t1 = 20;
    s->SetTime(&t0, nullptr);
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    // With no stop time set, GetTime reports start + 1, here 10 + 1 = 11.
    EXPECT_EQ(stop, 11);
    s->SetTime(&t0, &t1);
    EXPECT_EQ(s->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, 20);
    LONGLONG m0 = 3, m1 = 4;
    EXPECT_EQ(s->GetMediaTime(&m0, &m1), VFW_E_MEDIA_TIME_NOT_SET);
    s->SetMediaTime(&m0, &m1);
    m0 = m1 = 0;
    EXPECT_EQ(s->GetMediaTime(&m0, &m1), S_OK);
    EXPECT_EQ(m0, 3);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    s->SetSyncPoint(TRUE);
    s->SetPreroll(TRUE);
    s->SetDiscontinuity(TRUE);
    EXPECT_EQ(s->IsSyncPoint(), S_OK);
    EXPECT_EQ(s->IsPreroll(), S_OK);
    EXPECT_EQ(s->IsDiscontinuity(), S_OK);
    // The buffer holds 100 bytes, so 101 and -1 both fall outside the accepted range.
    EXPECT_EQ(s->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s->SetActualDataLength(-1), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s->SetActualDataLength(50), S_OK);
    AM_MEDIA_TYPE* type = nullptr;
    EXPECT_EQ(s->GetMediaType(&type), S_FALSE);
    CMediaType mt = mediatest::VideoType(MEDIASUBTYPE_YUY2, 4, 4, 16);
    s->SetMediaType(&mt);
    ASSERT_EQ(s->GetMediaType(&type), S_OK);
    EXPECT_EQ(CMediaType(*type), mt);
    // GetMediaType handed out a copy that belongs to the caller.
    DeleteMediaType(type);
    // The pool has a single buffer, so it must be returned first; otherwise the next GetBuffer,
    // called without AM_GBF_NOWAIT, would wait forever.
    s.reset();
    // Back from the allocator, the sample has forgotten everything.
    ASSERT_EQ(a.ptr->GetBuffer(s.put(), nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(s->GetMediaType(&type), S_FALSE);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    // The length is the full buffer size again, not the 50 set before the release.
    EXPECT_EQ(s->GetActualDataLength(), 100);
}

TEST(Allocator, PropertiesAreCheckedAndFixedWhileCommitted) {
    HRESULT hr = S_OK;
    auto* raw = new CMemAllocator("test", nullptr, &hr);
    ComPtr<IMemAllocator> a;
    raw->NonDelegatingQueryInterface(IID_IMemAllocator, a.putVoid());
    ALLOCATOR_PROPERTIES got{};
    // One request has no buffers, one has an alignment of 3, which is not a power of two, and the
    // last needs 10 bytes rounded up to 16 for alignment 8.
    ALLOCATOR_PROPERTIES zero{0, 10, 1, 0}, badAlign{1, 10, 3, 0}, ok{2, 10, 8, 0};
    EXPECT_EQ(a->SetProperties(&zero, &got), E_INVALIDARG);
    EXPECT_EQ(a->SetProperties(&badAlign, &got), VFW_E_BADALIGN);
    // The refused requests left no size behind, so there is nothing to commit.
    EXPECT_EQ(a->Commit(), VFW_E_SIZENOTSET);
    ASSERT_EQ(a->SetProperties(&ok, &got), S_OK);
    EXPECT_EQ(got.cbBuffer, 16);  // whole alignment units
    ASSERT_EQ(a->Commit(), S_OK);
    EXPECT_EQ(a->SetProperties(&ok, &got), VFW_E_ALREADY_COMMITTED);
    ComPtr<IMediaSample> s;
    ASSERT_EQ(a->GetBuffer(s.put(), nullptr, nullptr, 0), S_OK);
    BYTE* p = nullptr;
    s->GetPointer(&p);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 8, 0u);
}

TEST(Allocator, WaiterGetsAReturnedBufferAndDecommitWakesIt) {
    Allocator a(1, 16);
    ComPtr<IMediaSample> held;
    ASSERT_EQ(a.ptr->GetBuffer(held.put(), nullptr, nullptr, 0), S_OK);
    ComPtr<IMediaSample> none;
    EXPECT_EQ(a.ptr->GetBuffer(none.put(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

    HRESULT waited = E_FAIL;
    // Whether the release below comes before or during the wait, the result is S_OK.
    std::thread waiter([&] {
        ComPtr<IMediaSample> s;
        waited = a.ptr->GetBuffer(s.put(), nullptr, nullptr, 0);
    });
    held.reset();  // the waiter takes this one
    waiter.join();
    EXPECT_EQ(waited, S_OK);

    ASSERT_EQ(a.ptr->GetBuffer(held.put(), nullptr, nullptr, 0), S_OK);
    HRESULT after = S_OK;
    std::thread second([&] {
        ComPtr<IMediaSample> s;
        after = a.ptr->GetBuffer(s.put(), nullptr, nullptr, 0);
    });
    // Decommit succeeds in ending the wait although held is still out.
    a.ptr->Decommit();
    second.join();
    EXPECT_EQ(after, VFW_E_NOT_COMMITTED);
    held.reset();
}

}  // namespace
