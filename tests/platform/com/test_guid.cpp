/*
 * Checks GUID parsing, formatting and byte storage, HRESULT values and Windows-1252 text
 * conversion against literal expected values. One sample GUID, parsed at compile time, feeds the
 * three GUID tests, so fields, text and bytes are all held to the same value. The tests share no
 * mutable state and need no order.
 */
#include <gtest/gtest.h>

#include "platform/com/com_api.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"

using namespace platform;

namespace {

constexpr GUID kSample = MakeGuid("{56A86891-0AD4-11CE-B03A-0020AF0BA770}");

TEST(Guid, CompileTimeParseMatchesFields) {
    EXPECT_EQ(kSample.Data1, 0x56A86891u);
    EXPECT_EQ(kSample.Data2, 0x0AD4);
    EXPECT_EQ(kSample.Data3, 0x11CE);
    const uint8_t tail[8] = {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(kSample.Data4[i], tail[i]);
    // The first character fills the lowest byte of Data1: 'Y' 0x59, 'U' 0x55, 'Y' 0x59, '2' 0x32
    // give 0x32595559.
    EXPECT_EQ(FourCCGuid(MAKEFOURCC('Y', 'U', 'Y', '2')),
              MakeGuid("{32595559-0000-0010-8000-00AA00389B71}"));
}

TEST(Guid, TextRoundTripsAndRefusesMalformedForms) {
    EXPECT_EQ(GuidToString(kSample), "{56A86891-0AD4-11CE-B03A-0020AF0BA770}");
    GUID parsed{};
    ASSERT_TRUE(GuidFromString("{56a86891-0ad4-11ce-b03a-0020af0ba770}", parsed));
    EXPECT_EQ(parsed, kSample);
    const char* bad[] = {
        "",
        "56A86891-0AD4-11CE-B03A-0020AF0BA770",     // no braces
        "{56A86891-0AD4-11CE-B03A-0020AF0BA77}",    // short
        "{56A86891-0AD4-11CE-B03A-0020AF0BA7700}",  // long
        "{56A86891x0AD4-11CE-B03A-0020AF0BA770}",   // wrong separator
        "{56A86891-0AD4-11CE-B03A-0020AF0BA77G}",   // not hex
    };
    for (const char* text : bad) {
        // Must still be null after the refusal: the last text is valid up to its final digit, so
        // fields stored before the fault was found would show here.
        GUID g = GUID_NULL;
        EXPECT_FALSE(GuidFromString(text, g)) << text;
        EXPECT_EQ(g, GUID_NULL) << text;
    }
    // 38 characters plus the terminating zero. The returned count includes the zero, and a buffer
    // one short gives 0.
    wchar_t wide[39];
    EXPECT_EQ(StringFromGUID2(kSample, wide, 39), 39);
    EXPECT_EQ(std::wstring(wide), L"{56A86891-0AD4-11CE-B03A-0020AF0BA770}");
    EXPECT_EQ(StringFromGUID2(kSample, wide, 38), 0);
}

TEST(Guid, StoredBytesAreLittleEndianFields) {
    uint8_t bytes[16];
    GuidToBytes(kSample, bytes);
    // Data1 0x56A86891 is stored low byte first, so 0x91 leads and 0x56 is at index 3. Data4 is
    // already bytes and keeps its order from index 8.
    EXPECT_EQ(bytes[0], 0x91);
    EXPECT_EQ(bytes[3], 0x56);
    EXPECT_EQ(bytes[4], 0xD4);
    EXPECT_EQ(bytes[8], 0xB0);
    EXPECT_EQ(GuidFromBytes(bytes), kSample);
}

TEST(HResult, Win32CodesAndTests) {
    EXPECT_EQ(uint32_t(HRESULT_FROM_WIN32(2)), 0x80070002u);
    // Zero stays success and does not become 0x80070000.
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(SUCCEEDED(VFW_S_NO_MORE_ITEMS));
    EXPECT_TRUE(FAILED(VFW_E_TYPE_NOT_ACCEPTED));
    EXPECT_EQ(uint32_t(VFW_E_TYPE_NOT_ACCEPTED), 0x8004022Au);
    EXPECT_EQ(uint32_t(VFW_E_NOT_IN_GRAPH), 0x8004025Fu);
    EXPECT_EQ(uint32_t(VFW_E_NOT_CONNECTED), 0x8004020Au);
    EXPECT_EQ(uint32_t(VFW_S_NO_MORE_ITEMS), 0x00040103u);
}

TEST(WideText, Cp1252RoundTrip) {
    // 0x80 and 0x9F are where this code page departs from Latin-1: plain widening would give
    // U+0080, not U+20AC.
    std::string ansi = "caf\xE9 \x80 \x9F";
    std::wstring wide = AnsiToWide(ansi);
    EXPECT_EQ(wide, L"caf\u00E9 \u20AC \u0178");
    EXPECT_EQ(WideToAnsi(wide), ansi);
    EXPECT_EQ(WideToAnsi(L"\u4E2D"), "?");
}

}  // namespace
