/*
 * Stores filter registrations in the registry and finds those whose pins fit given media types.
 * RegisterFilter packs a filter's merit and pins into one binary value with EncodeFilterData,
 * beside its name and CLSID, under the category's Instance key. EnumMatchingFilters and
 * ReadFilterRegistration read it back through readFilter and DecodeFilterData, which turns down a
 * record that is damaged or breaks the limits. The encoder and decoder share one byte layout, so
 * they must change together.
 */
#include "platform/media/graph/filter_mapper.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/codepage.h"
#include "platform/com/com_api.h"
#include "platform/registry.h"

namespace platform {

namespace {

// DecodeFilterData refuses any other version, so raise this when the layout changes; older records
// are then skipped until they are registered again.
constexpr uint32_t kFilterDataVersion = 2;
// Bounds for what a record may claim, so that a damaged record cannot make the reader allocate
// or loop without end: no real filter has more pins, types or longer names.
constexpr uint32_t kMaxPins = 64;
constexpr uint32_t kMaxTypes = 256;
// Counted in UTF-8 bytes, not characters. RegisterFilter applies the same three limits, so what it
// writes can be read back.
constexpr uint32_t kMaxNameBytes = 1024;

std::string toUtf8(const std::wstring& text) {
    std::string out;
    for (wchar_t w : text) {
        uint32_t c = uint32_t(w);
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = '?';
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | c >> 6));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // For example 0x20AC becomes E2 82 AC, from its top 4 bits, middle 6 and low 6.
            out.push_back(char(0xE0 | c >> 12));
            out.push_back(char(0x80 | (c >> 6 & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | c >> 18));
            out.push_back(char(0x80 | (c >> 12 & 0x3F)));
            out.push_back(char(0x80 | (c >> 6 & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Lenient: a malformed sequence becomes '?'.
std::wstring fromUtf8(std::string_view s) {
    std::wstring out;
    size_t i = 0;
    while (i < s.size()) {
        uint8_t b = uint8_t(s[i]);
        // The lead byte tells how many bytes follow; -1 marks a stray continuation byte or a value
        // from 0xF8 up.
        int extra = b < 0x80             ? 0
                    : (b & 0xE0) == 0xC0 ? 1
                    : (b & 0xF0) == 0xE0 ? 2
                    : (b & 0xF8) == 0xF0 ? 3
                                         : -1;
        // The mask keeps the lead byte's share of the character: 0x1F, 0x0F or 0x07 for 1, 2 or 3
        // following bytes.
        uint32_t c = extra <= 0 ? b : uint32_t(b & (0x3F >> extra));
        bool ok = extra >= 0;
        for (int k = 1; ok && k <= extra; ++k) {
            size_t at = i + size_t(k);
            ok = at < s.size() && (uint8_t(s[at]) & 0xC0) == 0x80;
            if (ok) c = c << 6 | (uint8_t(s[at]) & 0x3F);
        }
        if (!ok) {
            out.push_back(L'?');
            // Only the bad lead byte is skipped, so a good byte behind it is not lost: E2 41
            // becomes "?A".
            ++i;
            continue;
        }
        out.push_back(wchar_t(c));
        i += size_t(extra) + 1;
    }
    return out;
}

// Low byte first whatever the machine's own order, to match Reader::u32: 0x0102 is stored as 02 01
// 00 00.
void putU32(std::vector<BYTE>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(BYTE(v >> (8 * i)));
}
void putGuid(std::vector<BYTE>& out, REFGUID g) {
    uint8_t bytes[16];
    GuidToBytes(g, bytes);
    out.insert(out.end(), bytes, bytes + 16);
}
void putText(std::vector<BYTE>& out, const std::wstring& text) {
    std::string utf8 = toUtf8(text);
    putU32(out, uint32_t(utf8.size()));
    out.insert(out.end(), utf8.begin(), utf8.end());
}

// A reader that refuses to go past the end.
struct Reader {
    // p and left move together, left being the bytes from p to the end. A failed text may already
    // have consumed its length, so a caller must give up on the record at the first false.
    const BYTE* p;
    size_t left;
    bool u32(uint32_t& v) {
        if (left < 4) return false;
        v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        left -= 4;
        return true;
    }
    bool guid(GUID& g) {
        if (left < 16) return false;
        g = GuidFromBytes(p);
        p += 16;
        left -= 16;
        return true;
    }
    bool text(std::wstring& t) {
        uint32_t n;
        // n comes from the record, so it is held against both the limit and the bytes left before
        // p is used.
        if (!u32(n) || n > kMaxNameBytes || n > left) return false;
        t = fromUtf8(std::string_view(reinterpret_cast<const char*>(p), n));
        p += n;
        left -= n;
        return true;
    }
};

// A null category stands for CLSID_LegacyAmFilterCategory. EnumMatchingFilters and
// ReadFilterRegistration look only there, so they do not find a filter registered under another
// category.
std::string instanceKeyName(const CLSID* category) {
    return "CLSID\\" + GuidToString(category ? *category : CLSID_LegacyAmFilterCategory) +
           "\\Instance";
}

bool readString(HKEY key, const char* name, std::string& value) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, name, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ)
        return false;
    std::string buffer(size, '\0');
    if (size && RegQueryValueExA(key, name, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) !=
                    ERROR_SUCCESS)
        return false;
    // A stored string normally counts its terminator in the size. Going through c_str() cuts the
    // text at the first null, so none ends up inside value.
    value = buffer.c_str();
    return true;
}

// Fails for a subkey that is not a GUID, or that lacks a FriendlyName or a binary FilterData that
// decodes. result is written only on success, so a caller can pass over a bad record and go on.
bool readFilter(HKEY instances, const std::string& subkey, RegisteredFilter& result) {
    GUID clsid;
    if (!GuidFromString(subkey, clsid)) return false;
    HKEY key = nullptr;
    if (RegOpenKeyExA(instances, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    bool ok = false;
    std::string name;
    DWORD type = 0, size = 0;
    if (readString(key, "FriendlyName", name) &&
        RegQueryValueExA(key, "FilterData", &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_BINARY) {
        std::vector<BYTE> data(size);
        if (RegQueryValueExA(key, "FilterData", &type, data.data(), &size) == ERROR_SUCCESS) {
            // The second call sets size to the bytes it delivered, which may be fewer than
            // announced.
            data.resize(size);
            RegisteredFilter f;
            f.clsid = clsid;
            f.name = AnsiToWide(name);
            if (DecodeFilterData(data.data(), data.size(), f.merit, f.pins)) {
                result = std::move(f);
                ok = true;
            }
        }
    }
    RegCloseKey(key);
    return ok;
}

// types holds count pairs of major and minor type, so 2 * count GUIDs: the pair for i = 1 is
// types[2] and types[3]. One match is enough, and a count of 0 never matches.
bool pinMatches(const RegisteredPin& pin, DWORD count, const GUID* types) {
    for (DWORD i = 0; i < count; ++i)
        for (const auto& t : pin.types)
            if (RegisteredTypeMatches(t, types[2 * i], types[2 * i + 1])) return true;
    return false;
}

class CFilterMapper : public CUnknown, public IFilterMapper2 {
  public:
    explicit CFilterMapper(IUnknown* outer) : CUnknown("Filter mapper", outer) {}
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IFilterMapper2)
            return GetInterface(static_cast<IFilterMapper2*>(this), object);
        return CUnknown::NonDelegatingQueryInterface(iid, object);
    }

    HRESULT CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) override {
        std::string keyName = "CLSID\\" + GuidToString(category);
        HKEY key = nullptr;
        // This opens the key if it already exists, so a repeated call overwrites the name and
        // merit.
        LONG r =
            RegCreateKeyExA(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr);
        if (r != ERROR_SUCCESS) return HRESULT_FROM_WIN32(r);
        std::string name = WideToAnsi(description ? description : L"");
        r = RegSetValueExA(key, "FriendlyName", REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                           DWORD(name.size() + 1));
        if (r == ERROR_SUCCESS)
            r = RegSetValueExA(key, "Merit", REG_DWORD, reinterpret_cast<const BYTE*>(&merit), 4);
        RegCloseKey(key);
        return HRESULT_FROM_WIN32(r);
    }

    HRESULT UnregisterFilter(const CLSID* category, LPCOLESTR, REFCLSID filter) override {
        HKEY instances = nullptr;
        LONG r = RegOpenKeyExA(HKEY_CLASSES_ROOT, instanceKeyName(category).c_str(), 0,
                               KEY_ALL_ACCESS, &instances);
        if (r != ERROR_SUCCESS) return HRESULT_FROM_WIN32(r);
        // A filter that is not registered gives the registry's error rather than success.
        r = RegDeleteKeyA(instances, GuidToString(filter).c_str());
        RegCloseKey(instances);
        return HRESULT_FROM_WIN32(r);
    }

    // Checks and converts the whole record before it touches the registry, so a refused one leaves
    // no half-made key. No moniker is made: the caller gets null.
    HRESULT RegisterFilter(REFCLSID filter, LPCWSTR name, void** moniker, const CLSID* category,
                           LPCOLESTR, const REGFILTER2* record) override {
        if (!name || !record) return E_POINTER;
        if (moniker) *moniker = nullptr;
        // In version 1 rgPins points to REGFILTERPINS, the only layout read below.
        if (record->dwVersion != 1) return E_INVALIDARG;
        if (record->cPins > kMaxPins || (record->cPins && !record->rgPins)) return E_INVALIDARG;
        std::vector<RegisteredPin> pins;
        for (ULONG i = 0; i < record->cPins; ++i) {
            const REGFILTERPINS& p = record->rgPins[i];
            if (p.nMediaTypes > kMaxTypes || (p.nMediaTypes && !p.lpMediaType)) return E_INVALIDARG;
            RegisteredPin pin;
            pin.name = p.strName ? p.strName : L"";
            pin.flags = (p.bZero ? REG_PINFLAG_B_ZERO : 0) |
                        (p.bRendered ? REG_PINFLAG_B_RENDERER : 0) |
                        (p.bMany ? REG_PINFLAG_B_MANY : 0) | (p.bOutput ? REG_PINFLAG_B_OUTPUT : 0);
            pin.connectsToFilter = p.clsConnectsToFilter ? *p.clsConnectsToFilter : GUID_NULL;
            pin.connectsToPin = p.strConnectsToPin ? p.strConnectsToPin : L"";
            // Measured after conversion, as the limit is in bytes: 400 characters of 3 bytes each
            // make 1200 and are refused.
            if (toUtf8(pin.name).size() > kMaxNameBytes ||
                toUtf8(pin.connectsToPin).size() > kMaxNameBytes)
                return E_INVALIDARG;
            for (UINT t = 0; t < p.nMediaTypes; ++t) {
                const REGPINTYPES& rt = p.lpMediaType[t];
                // A missing type becomes GUID_NULL, which RegisteredTypeMatches takes as a match
                // for anything.
                pin.types.emplace_back(rt.clsMajorType ? *rt.clsMajorType : GUID_NULL,
                                       rt.clsMinorType ? *rt.clsMinorType : GUID_NULL);
            }
            pins.push_back(std::move(pin));
        }
        std::vector<BYTE> data = EncodeFilterData(record->dwMerit, pins);
        std::string keyName = instanceKeyName(category) + "\\" + GuidToString(filter);
        HKEY key = nullptr;
        LONG r =
            RegCreateKeyExA(HKEY_CLASSES_ROOT, keyName.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr);
        if (r != ERROR_SUCCESS) return HRESULT_FROM_WIN32(r);
        std::string friendly = WideToAnsi(name);
        std::string clsidText = GuidToString(filter);
        // Writing stops at the first error, which is returned. FilterData goes last, and
        // readFilter skips a key without it, so a new key cut short is not offered as a filter.
        r = RegSetValueExA(key, "FriendlyName", REG_SZ,
                           reinterpret_cast<const BYTE*>(friendly.c_str()),
                           DWORD(friendly.size() + 1));
        if (r == ERROR_SUCCESS)
            r = RegSetValueExA(key, "CLSID", REG_SZ,
                               reinterpret_cast<const BYTE*>(clsidText.c_str()),
                               DWORD(clsidText.size() + 1));
        if (r == ERROR_SUCCESS)
            r = RegSetValueExA(key, "FilterData", REG_BINARY, data.data(), DWORD(data.size()));
        RegCloseKey(key);
        return HRESULT_FROM_WIN32(r);
    }

    HRESULT EnumMatchingFilters(std::vector<RegisteredFilter>* filters, DWORD merit,
                                BOOL inputNeeded, DWORD inputTypeCount, const GUID* inputTypes,
                                BOOL render, BOOL outputNeeded, DWORD outputTypeCount,
                                const GUID* outputTypes) override {
        if (!filters) return E_POINTER;
        filters->clear();
        if ((inputTypeCount && !inputTypes) || (outputTypeCount && !outputTypes)) return E_POINTER;
        HKEY instances = nullptr;
        if (RegOpenKeyExA(HKEY_CLASSES_ROOT, instanceKeyName(nullptr).c_str(), 0, KEY_READ,
                          &instances) != ERROR_SUCCESS)
            return S_OK;  // nothing registered yet
        std::string subkey;
        for (DWORD i = 0; RegEnumKeyExA(instances, i, subkey) == ERROR_SUCCESS; ++i) {
            RegisteredFilter f;
            // merit is the lowest accepted value, itself included.
            if (!readFilter(instances, subkey, f) || f.merit < merit) continue;
            // A side that is not needed counts as met from the start. Input and output may be met
            // by different pins. A needed side with no types given is met by no filter.
            bool inputOk = !inputNeeded, outputOk = !outputNeeded;
            for (const RegisteredPin& pin : f.pins) {
                if (!pin.isOutput() && inputNeeded && (!render || pin.isRendered()) &&
                    pinMatches(pin, inputTypeCount, inputTypes))
                    inputOk = true;
                if (pin.isOutput() && outputNeeded && pinMatches(pin, outputTypeCount, outputTypes))
                    outputOk = true;
            }
            if (inputOk && outputOk) filters->push_back(std::move(f));
        }
        RegCloseKey(instances);
        // Highest merit first. Equal merits fall back to the CLSID, so the order does not depend
        // on how the registry lists its keys.
        std::stable_sort(filters->begin(), filters->end(),
                         [](const RegisteredFilter& a, const RegisteredFilter& b) {
                             if (a.merit != b.merit) return a.merit > b.merit;
                             return a.clsid < b.clsid;
                         });
        return S_OK;
    }
};

}  // namespace

// GUID_NULL on either side matches anything, and both halves must match: a registered major with
// GUID_NULL as minor accepts every minor type of that major.
bool RegisteredTypeMatches(const std::pair<GUID, GUID>& r, REFGUID major, REFGUID minor) {
    auto same = [](REFGUID a, REFGUID b) { return a == GUID_NULL || b == GUID_NULL || a == b; };
    return same(r.first, major) && same(r.second, minor);
}

// Fields go out in the order DecodeFilterData reads them. The header takes 12 bytes, a pin with
// empty names 36 and each type 32, so one such pin with one type makes 80 bytes.
std::vector<BYTE> EncodeFilterData(DWORD merit, const std::vector<RegisteredPin>& pins) {
    std::vector<BYTE> out;
    putU32(out, kFilterDataVersion);
    putU32(out, merit);
    putU32(out, uint32_t(pins.size()));
    for (const RegisteredPin& pin : pins) {
        putU32(out, pin.flags);
        // A placeholder word that the decoder reads into instances and drops; leaving it out would
        // shift all that follows.
        putU32(out, 0);
        putU32(out, uint32_t(pin.types.size()));
        putGuid(out, pin.connectsToFilter);
        putText(out, pin.name);
        putText(out, pin.connectsToPin);
        for (const auto& t : pin.types) {
            putGuid(out, t.first);
            putGuid(out, t.second);
        }
    }
    return out;
}

// pins is replaced only when the whole record is good, but merit is written as soon as it is read,
// so its value means nothing after a false return.
bool DecodeFilterData(const BYTE* data, size_t size, DWORD& merit,
                      std::vector<RegisteredPin>& pins) {
    Reader r{data, size};
    uint32_t version, pinCount;
    if (!r.u32(version) || version != kFilterDataVersion || !r.u32(merit) || !r.u32(pinCount) ||
        pinCount > kMaxPins)
        return false;
    std::vector<RegisteredPin> result;
    for (uint32_t i = 0; i < pinCount; ++i) {
        RegisteredPin pin;
        uint32_t instances, typeCount;
        // The chain of tests reads the fields in their stored order and stops at the first
        // failure, so the tests must not be reordered.
        if (!r.u32(pin.flags) || !r.u32(instances) || !r.u32(typeCount) || typeCount > kMaxTypes ||
            !r.guid(pin.connectsToFilter) || !r.text(pin.name) || !r.text(pin.connectsToPin))
            return false;
        for (uint32_t t = 0; t < typeCount; ++t) {
            GUID major, minor;
            if (!r.guid(major) || !r.guid(minor)) return false;
            pin.types.emplace_back(major, minor);
        }
        result.push_back(std::move(pin));
    }
    // Bytes left over mean that the counts and the data disagree.
    if (r.left != 0) return false;
    pins = std::move(result);
    return true;
}

// False covers both a filter that is not registered and one whose record cannot be read; result
// then keeps its old value.
bool ReadFilterRegistration(REFCLSID filter, RegisteredFilter& result) {
    HKEY instances = nullptr;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, instanceKeyName(nullptr).c_str(), 0, KEY_READ,
                      &instances) != ERROR_SUCCESS)
        return false;
    bool ok = readFilter(instances, GuidToString(filter), result);
    RegCloseKey(instances);
    return ok;
}

// *phr is written only when the allocation fails, so the caller must set it beforehand.
CUnknown* CreateFilterMapperInstance(IUnknown* outer, HRESULT* phr) {
    auto* m = new (std::nothrow) CFilterMapper(outer);
    if (!m) *phr = E_OUTOFMEMORY;
    return m;
}

}  // namespace platform

// The mapper library's CMake target forces this symbol into every program and module that links
// it (-u), so CoCreateInstance knows the mapper before main without a call.
extern "C" {
extern const bool toolkit_media_mapper_class;
// Registration is a side effect of initialising this constant, as the left side of the comma, so
// it happens once when the program or module loads.
const bool toolkit_media_mapper_class =
    (platform::CoRegisterBuiltinClass(platform::CLSID_FilterMapper2,
                                      platform::CreateFilterMapperInstance),
     true);
}
