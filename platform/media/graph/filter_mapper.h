// The filter mapper: the registry of filters that the graph builder may insert, with their
// merit, pins and media types. IFilterMapper2 is created by CLSID_FilterMapper2.
//
// Storage, under HKEY_CLASSES_ROOT:
//   CLSID\{category}\Instance\{filter clsid}      one key per registered filter
//       "FriendlyName"  REG_SZ     the filter's name (cp1252)
//       "CLSID"         REG_SZ     the filter's CLSID in braced form
//       "FilterData"    REG_BINARY the record below
// "FilterData", all numbers little-endian 32-bit, GUIDs as 16 stored bytes (guid.h):
//   version (2), merit, pin count, then per pin:
//     flags (REG_PINFLAG_B_*), instances (0), type count,
//     connects-to-filter GUID, name length in bytes, name (UTF-8),
//     connects-to-pin length in bytes, connects-to-pin (UTF-8),
//     then per type: major type GUID, subtype GUID.
// A record is read with every length checked against what is left; a record that does not
// parse makes its filter invisible to enumeration (it stays removable).
#pragma once

#include <string>
#include <vector>

#include "platform/com/unknown.h"
#include "platform/media/base/interfaces.h"

namespace platform {

inline constexpr CLSID CLSID_FilterMapper2 = MakeGuid("{CDA42200-BD88-11D0-BD4E-00A0C911CE86}");
inline constexpr CLSID CLSID_FilterMapper = MakeGuid("{E436EBB2-524F-11CE-9F53-0020AF0BA770}");
inline constexpr IID IID_IFilterMapper2 = MakeGuid("{B79BB0B0-33C1-11D1-ABE1-00A0C905F375}");
inline constexpr IID IID_IFilterMapper = MakeGuid("{56A868A3-0AD4-11CE-B03A-0020AF0BA770}");
// The category that filters registered by their module's setup data go into.
inline constexpr CLSID CLSID_LegacyAmFilterCategory =
    MakeGuid("{083863F1-70DE-11D0-BD40-00A0C911CE86}");

// Setup records of a filter module (its factory template points at the filter record).
struct REGPINTYPES {
    const CLSID* clsMajorType;  // GUID_NULL (or null) matches any
    const CLSID* clsMinorType;
};
using AMOVIESETUP_MEDIATYPE = REGPINTYPES;

struct REGFILTERPINS {
    LPCWSTR strName;
    BOOL bRendered;
    BOOL bOutput;
    BOOL bZero;
    BOOL bMany;
    const CLSID* clsConnectsToFilter;
    LPCWSTR strConnectsToPin;
    UINT nMediaTypes;
    const REGPINTYPES* lpMediaType;
};
using AMOVIESETUP_PIN = REGFILTERPINS;

struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    LPCWSTR strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};

// Pin flags of the stored record.
constexpr DWORD REG_PINFLAG_B_ZERO = 0x1;
constexpr DWORD REG_PINFLAG_B_RENDERER = 0x2;
constexpr DWORD REG_PINFLAG_B_MANY = 0x4;
constexpr DWORD REG_PINFLAG_B_OUTPUT = 0x8;

// What RegisterFilter takes: version 1 (REGFILTERPINS) is the one supported.
struct REGFILTER2 {
    DWORD dwVersion;  // 1
    DWORD dwMerit;
    ULONG cPins;
    const REGFILTERPINS* rgPins;
};

// A registered filter as the mapper reads it back.
struct RegisteredPin {
    std::wstring name;
    DWORD flags = 0;
    GUID connectsToFilter = GUID_NULL;
    std::wstring connectsToPin;
    std::vector<std::pair<GUID, GUID>> types;  // major, subtype
    bool isOutput() const { return (flags & REG_PINFLAG_B_OUTPUT) != 0; }
    bool isRendered() const { return (flags & REG_PINFLAG_B_RENDERER) != 0; }
};
struct RegisteredFilter {
    CLSID clsid = GUID_NULL;
    std::wstring name;
    DWORD merit = 0;
    std::vector<RegisteredPin> pins;
};

class IFilterMapper2 : public IUnknown {
  public:
    virtual HRESULT CreateCategory(REFCLSID category, DWORD merit, LPCWSTR description) = 0;
    // Removes the filter's entry from the category (CLSID_LegacyAmFilterCategory when null).
    // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when it was not registered.
    virtual HRESULT UnregisterFilter(const CLSID* category, LPCOLESTR instance,
                                     REFCLSID filter) = 0;
    // Writes (replacing) the filter's entry. `moniker` must be null (there are no monikers
    // here); E_INVALIDARG for a record that is not version 1 or whose pins do not fit the stored
    // form; E_POINTER for missing names or types.
    virtual HRESULT RegisterFilter(REFCLSID filter, LPCWSTR name, void** moniker,
                                   const CLSID* category, LPCOLESTR instance,
                                   const REGFILTER2* record) = 0;
    // The registered filters of CLSID_LegacyAmFilterCategory with merit >= `merit` that match,
    // highest merit first (equal merits in CLSID order):
    //   inputNeeded: a pin that is not an output and has a type matching one of the
    //       `inputTypeCount` (major, subtype) pairs in `inputTypes` (GUID_NULL on either side
    //       matches anything); with `render` that pin must also be marked rendered;
    //   outputNeeded: likewise an output pin matching `outputTypes`.
    virtual HRESULT EnumMatchingFilters(std::vector<RegisteredFilter>* filters, DWORD merit,
                                        BOOL inputNeeded, DWORD inputTypeCount,
                                        const GUID* inputTypes, BOOL render, BOOL outputNeeded,
                                        DWORD outputTypeCount, const GUID* outputTypes) = 0;
};

// The stored registration of one filter. false when it is not registered or does not parse.
bool ReadFilterRegistration(REFCLSID filter, RegisteredFilter& result);

// True when a registered type (major, subtype) matches a wanted one, GUID_NULL on either side
// counting as "any".
bool RegisteredTypeMatches(const std::pair<GUID, GUID>& registered, REFGUID major, REFGUID minor);

// The stored record's encoding and decoding (exposed for its tests and fuzzing).
std::vector<BYTE> EncodeFilterData(DWORD merit, const std::vector<RegisteredPin>& pins);
bool DecodeFilterData(const BYTE* data, size_t size, DWORD& merit,
                      std::vector<RegisteredPin>& pins);

// Create function of the built-in class.
CUnknown* CreateFilterMapperInstance(IUnknown* outer, HRESULT* phr);

}  // namespace platform
