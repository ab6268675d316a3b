// GUID: the 128-bit identifier of classes, interfaces and media types, with the braced text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hexadecimal, upper case when formatted, either case
// when parsed).
//
// Memory layout is the Windows one (16 bytes): Data1 (32 bits), Data2 (16), Data3 (16) in the
// machine's byte order, then Data4 as 8 bytes in text order. Stored forms (the filter mapper's
// records) write Data1..Data3 little-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}
constexpr bool operator!=(const GUID& a, const GUID& b) {
    return !(a == b);
}
bool operator<(const GUID& a, const GUID& b);  // any strict order, for sorted containers
inline bool IsEqualGUID(REFGUID a, REFGUID b) {
    return a == b;
}
inline bool IsEqualIID(REFIID a, REFIID b) {
    return a == b;
}
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return a == b;
}

namespace guid_detail {
constexpr uint32_t hexDigit(char c) {
    return c >= '0' && c <= '9'   ? uint32_t(c - '0')
           : c >= 'a' && c <= 'f' ? uint32_t(c - 'a' + 10)
           : c >= 'A' && c <= 'F' ? uint32_t(c - 'A' + 10)
                                  : throw "not a hexadecimal digit";  // compile-time error
}
constexpr uint32_t hexField(const char* s, int digits) {
    uint32_t v = 0;
    for (int i = 0; i < digits; ++i) v = v << 4 | hexDigit(s[i]);
    return v;
}
}  // namespace guid_detail

// A GUID from its braced text at compile time: MakeGuid("{56A86891-0AD4-11CE-B03A-0020AF0BA770}").
// A malformed literal does not compile.
constexpr GUID MakeGuid(const char (&t)[39]) {
    using guid_detail::hexField;
    if (t[0] != '{' || t[9] != '-' || t[14] != '-' || t[19] != '-' || t[24] != '-' || t[37] != '}')
        throw "not a braced GUID";
    GUID g{hexField(t + 1, 8), uint16_t(hexField(t + 10, 4)), uint16_t(hexField(t + 15, 4)), {}};
    g.Data4[0] = uint8_t(hexField(t + 20, 2));
    g.Data4[1] = uint8_t(hexField(t + 22, 2));
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = uint8_t(hexField(t + 25 + 2 * i, 2));
    return g;
}

// The media subtype GUID of a FOURCC: {XXXXXXXX-0000-0010-8000-00AA00389B71} with the four
// characters, first character in the lowest byte, as Data1.
constexpr uint32_t MAKEFOURCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}
constexpr GUID FourCCGuid(uint32_t fourcc) {
    return GUID{fourcc, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr CLSID CLSID_NULL = GUID_NULL;

// "{...}" in upper case, 38 characters.
std::string GuidToString(REFGUID guid);
std::wstring GuidToWideString(REFGUID guid);
// Accepts exactly the braced form (either case); false otherwise, leaving `guid` unchanged.
bool GuidFromString(std::string_view text, GUID& guid);

// StringFromGUID2: the braced text into `buffer` of `size` wide characters, with its NUL.
// Returns the characters written including the NUL (39), or 0 when the buffer is too small.
int StringFromGUID2(REFGUID guid, wchar_t* buffer, int size);

// The 16 bytes of the stored form (Data1..Data3 little-endian) and back.
void GuidToBytes(REFGUID guid, uint8_t out[16]);
GUID GuidFromBytes(const uint8_t in[16]);

struct GuidHash {
    size_t operator()(const GUID& g) const;
};

}  // namespace platform
