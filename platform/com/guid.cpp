/*
 * Converts GUIDs between the struct, the braced text and the 16 stored bytes, and gives containers
 * an order and a hash. Both wide-character forms are widened from GuidToString, so the text layout
 * is set in one place. Text puts the high byte of Data1 to Data3 first, stored bytes the low one,
 * so the two 16-byte sequences inside the conversions are not interchangeable.
 */
#include "platform/com/guid.h"

#include <cstdio>
#include <cstring>

namespace platform {

// Compares raw memory, so on a little-endian machine 0x00000100 in Data1 sorts before 0x00000001.
// This is not text order.
bool operator<(const GUID& a, const GUID& b) {
    return std::memcmp(&a, &b, sizeof(GUID)) < 0;
}

std::string GuidToString(REFGUID g) {
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  unsigned(g.Data1), unsigned(g.Data2), unsigned(g.Data3), g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

std::wstring GuidToWideString(REFGUID guid) {
    std::string narrow = GuidToString(guid);
    return std::wstring(narrow.begin(), narrow.end());
}

static int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool GuidFromString(std::string_view t, GUID& guid) {
    // The length test comes first because indexing a string_view is unchecked.
    if (t.size() != 38 || t[0] != '{' || t[37] != '}') return false;
    uint8_t bytes[16];
    int n = 0;
    for (size_t i = 1; i < 37;) {
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (t[i] != '-') return false;
            ++i;
            continue;
        }
        // Digit groups have even lengths, so a pair never straddles a dash, and the last pair
        // starts at 35, within the text.
        int hi = hexValue(t[i]), lo = hexValue(t[i + 1]);
        if (hi < 0 || lo < 0 || n >= 16) return false;
        bytes[n++] = uint8_t(hi << 4 | lo);
        i += 2;
    }
    if (n != 16) return false;
    // Text order is big-endian for the three leading fields.
    GUID g;
    g.Data1 =
        uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    g.Data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    g.Data3 = uint16_t(bytes[6] << 8 | bytes[7]);
    std::memcpy(g.Data4, bytes + 8, 8);
    guid = g;
    return true;
}

int StringFromGUID2(REFGUID guid, wchar_t* buffer, int size) {
    if (!buffer || size < 39) return 0;
    std::string text = GuidToString(guid);
    for (int i = 0; i < 38; ++i) buffer[i] = wchar_t(text[size_t(i)]);
    buffer[38] = 0;
    return 39;
}

void GuidToBytes(REFGUID g, uint8_t out[16]) {
    // Shifts make the result independent of the machine's byte order: 0x56A86891 becomes 91 68 A8
    // 56.
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(g.Data1 >> (8 * i));
    out[4] = uint8_t(g.Data2);
    out[5] = uint8_t(g.Data2 >> 8);
    out[6] = uint8_t(g.Data3);
    out[7] = uint8_t(g.Data3 >> 8);
    std::memcpy(out + 8, g.Data4, 8);
}

GUID GuidFromBytes(const uint8_t in[16]) {
    GUID g;
    g.Data1 =
        uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
    g.Data2 = uint16_t(in[4] | in[5] << 8);
    g.Data3 = uint16_t(in[6] | in[7] << 8);
    std::memcpy(g.Data4, in + 8, 8);
    return g;
}

// Data4 is the same in all FourCCGuid values; the multiplied half keeps them apart.
size_t GuidHash::operator()(const GUID& g) const {
    uint64_t a, b;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const uint8_t*>(&g) + 8, 8);
    return size_t(a * 0x9E3779B97F4A7C15ull ^ b);
}

}  // namespace platform
