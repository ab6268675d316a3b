// Enumerators over a snapshot taken when they are made (the pins of a filter, the types of a pin,
// the filters of a graph). Internal to the media library.
#pragma once

#include <new>
#include <vector>

#include "platform/media/interfaces.h"

namespace platform {

// Interface: IEnumPins or IEnumFilters over interface pointers held with a reference.
template <class Interface, class Item, const IID& kIid>
class CInterfaceEnum : public CUnknown, public Interface {
  public:
    // The list arrives as plain pointers and the constructor takes a reference on each one, which
    // the destructor gives back, so the caller keeps whatever references it had. Clone uses the
    // position argument.
    explicit CInterfaceEnum(std::vector<Item*> items, size_t position = 0)
        : CUnknown("Enumerator", nullptr), m_items(std::move(items)), m_pos(position) {
        for (Item* i : m_items) i->AddRef();
    }
    ~CInterfaceEnum() override {
        for (Item* i : m_items) i->Release();
    }
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == kIid) return GetInterface(static_cast<Interface*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT Next(ULONG count, Item** out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        // Without a count the caller could not tell how many of several slots were filled, so
        // fetched may be null only when at most one item is asked for.
        if (count > 1 && !fetched) return E_INVALIDARG;
        ULONG n = 0;
        while (n < count && m_pos < m_items.size()) {
            out[n] = m_items[m_pos++];
            out[n]->AddRef();
            ++n;
        }
        if (fetched) *fetched = n;
        // With 3 items and the position at 2, Next(5) fills one slot, sets *fetched to 1 and
        // answers S_FALSE.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        // m_pos never passes the size, so the subtraction cannot wrap, and no sum is formed that
        // could overflow. With 5 items at position 3, Skip(2) lands on 5 with S_OK, while Skip(3)
        // also stops at 5 but answers S_FALSE.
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
        // The copy starts at the same position and takes its own references, so either enumerator
        // can outlive the other.
        auto* c = new (std::nothrow) CInterfaceEnum(m_items, m_pos);
        if (!c) return E_OUTOFMEMORY;
        return c->NonDelegatingQueryInterface(kIid, reinterpret_cast<void**>(copy));
    }

  private:
    std::vector<Item*> m_items;
    size_t m_pos;
};

using CEnumPins = CInterfaceEnum<IEnumPins, IPin, IID_IEnumPins>;
using CEnumFilters = CInterfaceEnum<IEnumFilters, IBaseFilter, IID_IEnumFilters>;

// Holds the types by value and hands out a fresh copy of each, which the caller frees with
// DeleteMediaType.
class CEnumMediaTypes : public CUnknown, public IEnumMediaTypes {
  public:
    explicit CEnumMediaTypes(std::vector<CMediaType> types, size_t position = 0)
        : CUnknown("Media type enumerator", nullptr), m_types(std::move(types)), m_pos(position) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IEnumMediaTypes)
            return GetInterface(static_cast<IEnumMediaTypes*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }
    HRESULT Next(ULONG count, AM_MEDIA_TYPE** out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        if (count > 1 && !fetched) return E_INVALIDARG;
        ULONG n = 0;
        while (n < count && m_pos < m_types.size()) {
            out[n] = CreateMediaType(&m_types[m_pos]);
            // Leaving before m_pos moves means a type that could not be copied is offered again by
            // the following call; this call reports fewer items and S_FALSE.
            if (!out[n]) break;
            ++m_pos;
            ++n;
        }
        if (fetched) *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        if (m_types.size() - m_pos < count) {
            m_pos = m_types.size();
            return S_FALSE;
        }
        m_pos += count;
        return S_OK;
    }
    HRESULT Reset() override {
        m_pos = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMediaTypes** copy) override {
        if (!copy) return E_POINTER;
        auto* c = new (std::nothrow) CEnumMediaTypes(m_types, m_pos);
        if (!c) return E_OUTOFMEMORY;
        return c->NonDelegatingQueryInterface(IID_IEnumMediaTypes, reinterpret_cast<void**>(copy));
    }

  private:
    std::vector<CMediaType> m_types;
    size_t m_pos;
};

// Copies `text` into a fixed wide field, truncating, always NUL-terminated.
inline void CopyWideName(WCHAR* field, size_t size, const std::wstring& text) {
    // size counts the terminator and must be at least 1, because size - 1 would wrap at 0. With a
    // size of 4, "Filter" becomes "Fil" plus the NUL.
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    for (size_t i = 0; i < n; ++i) field[i] = text[i];
    field[n] = 0;
}

}  // namespace platform
