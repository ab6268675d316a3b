// Enumerators over a snapshot taken when they are made (the pins of a filter, the types of a pin,
// the filters of a graph). Internal to the media library.
#pragma once

#include <new>
#include <type_traits>
#include <vector>

#include "platform/media/base/interfaces.h"

namespace platform {

// An enumerator over a snapshot of `Stored` items that hands each one out as an `Out*` through
// `HandOut`: a new reference for interface pointers, a new copy for media types. A null from
// `HandOut` (no memory) ends a Next early. Interface pointers in the snapshot are held with a
// reference of their own for the enumerator's lifetime.
template <class Interface, class Stored, class Out, const IID& kIid, Out* (*HandOut)(Stored&)>
class CSnapshotEnum : public CUnknown, public Interface {
  public:
    explicit CSnapshotEnum(std::vector<Stored> items, size_t position = 0)
        : CUnknown("Enumerator", nullptr), m_items(std::move(items)), m_pos(position) {
        if constexpr (std::is_pointer_v<Stored>)
            for (Stored i : m_items) i->AddRef();
    }
    ~CSnapshotEnum() override {
        if constexpr (std::is_pointer_v<Stored>)
            for (Stored i : m_items) i->Release();
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == kIid) return GetInterface(static_cast<Interface*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT Next(ULONG count, Out** out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        if (count > 1 && !fetched) return E_INVALIDARG;
        ULONG n = 0;
        while (n < count && m_pos < m_items.size()) {
            out[n] = HandOut(m_items[m_pos]);
            if (!out[n]) break;
            ++m_pos;
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        if (m_items.size() - m_pos < count) {
            m_pos = m_items.size();
            return S_FALSE;
        }
        m_pos += count;
        return S_OK;
    }
    HRESULT Reset() override {
        m_pos = 0;
        return S_OK;
    }
    HRESULT Clone(Interface** copy) override {
        if (!copy) return E_POINTER;
        auto* c = new (std::nothrow) CSnapshotEnum(m_items, m_pos);
        if (!c) return E_OUTOFMEMORY;
        return c->NonDelegatingQueryInterface(kIid, reinterpret_cast<void**>(copy));
    }

  private:
    std::vector<Stored> m_items;
    size_t m_pos;
};

template <class Item>
Item* NewReference(Item*& item) {
    item->AddRef();
    return item;
}
inline AM_MEDIA_TYPE* NewCopy(CMediaType& type) {
    return CreateMediaType(&type);
}

using CEnumPins = CSnapshotEnum<IEnumPins, IPin*, IPin, IID_IEnumPins, NewReference<IPin>>;
using CEnumFilters = CSnapshotEnum<IEnumFilters, IBaseFilter*, IBaseFilter, IID_IEnumFilters,
                                   NewReference<IBaseFilter>>;
using CEnumMediaTypes =
    CSnapshotEnum<IEnumMediaTypes, CMediaType, AM_MEDIA_TYPE, IID_IEnumMediaTypes, NewCopy>;

// Copies `text` into a fixed wide field, truncating, always NUL-terminated.
inline void CopyWideName(WCHAR* field, size_t size, const std::wstring& text) {
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    for (size_t i = 0; i < n; ++i) field[i] = text[i];
    field[n] = 0;
}

}  // namespace platform
