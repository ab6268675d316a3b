/*
 * Moves the settings record between memory and the registry. Loading asks a query for the raw
 * bytes of each named value and passes them through one pair of rules, one for numbers and one for
 * texts, that fall back to the defaults of a freshly built record; the two functions that take a
 * full registry path share those rules. The aspect ratio is not stored but worked out from its
 * text right after that text is read. Saving writes the same names back without checks, so ranges
 * are enforced on the way in.
 */
#include "filter/config/filter_settings.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/registry_path.h"

namespace lumetrix {

// CharsetCode and the Subtitles page walk all CharsetCount rows, so a count larger than the rows
// listed here would leave entries with a null name.
const CharsetEntry Charsets[CharsetCount] = {
    {"Western", 0},
    {"Hebrew", 177},
    {"Arabic", 178},
    {"Greek", 161},
    {"Turkish", 162},
    {"Baltic", 186},
    {"Central European", 238},
    {"Cyrillic", 204},
    {"Vietnamese", 163},
    {"OEM", 255},
    {"Mac", 77},
};

namespace {

std::string ValuePath(const char* name) {
    return std::string(SettingsKey) + "\\" + name;
}

void PutNumber(const char* name, int32_t value) {
    RegistryPath registry;
    // A negative value keeps its bit pattern: -1 is written as 0xFFFFFFFF and NumberFrom reads it
    // back as -1, which then fails a range such as 0..3.
    registry.WriteNumber(ValuePath(name).c_str(), static_cast<uint32_t>(value));
}

void PutText(const char* name, const char* text) {
    RegistryPath registry;
    registry.WriteText(ValuePath(name).c_str(), text);
}

bool EqualIgnoringAsciiCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
        if (ca != cb) return false;
        if (ca == 0) return true;
    }
}

// Copies at most destSize - 1 bytes of `src` (up to its NUL or `length` bytes) and ends with NUL.
void CopyBounded(char* dest, size_t destSize, const char* src, size_t length) {
    if (destSize == 0) return;
    // With a 128-byte field and 200 bytes of text, n stops at 127. The length test comes first so
    // that no byte past the data is read.
    size_t n = 0;
    while (n < length && n + 1 < destSize && src[n] != 0) ++n;
    // `src` may be null when the stored value is empty, and memcpy must not get a null pointer
    // even for zero bytes.
    if (n > 0) std::memcpy(dest, src, n);
    dest[n] = 0;
}

}  // namespace

namespace {

// The number in the stored bytes of a value (`found` false: there is none).
int32_t NumberFrom(bool found, const std::vector<uint8_t>& bytes, int32_t def, int32_t min,
                   int32_t max) {
    // A number shorter than 4 bytes cannot be read whole; it counts as missing.
    if (!found || bytes.size() < 4) return def;
    int32_t candidate;
    std::memcpy(&candidate, bytes.data(), 4);
    // A number out of range is replaced, not clamped: 40 for Fill, whose range is 50..100, gives
    // the default 75.
    return candidate < min || candidate > max ? def : candidate;
}

void TextFrom(char* dest, size_t destSize, bool found, const std::vector<uint8_t>& bytes,
              const char* def) {
    // Only a missing value takes the default; a value stored with no bytes yields an empty text.
    if (!found) {
        CopyBounded(dest, destSize, def, std::strlen(def));
        return;
    }
    // Stored data need not end with a NUL; the copy stops at the data's end as well.
    CopyBounded(dest, destSize, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool QueryRegistry(const char* name, std::vector<uint8_t>& bytes) {
    RegistryPath registry;
    // On failure `bytes` keeps what an earlier query left in it, so callers must look at the
    // result first.
    if (registry.QueryValue(ValuePath(name).c_str()) != 0) return false;
    bytes = std::move(registry.valueData);
    return true;
}

}  // namespace

int32_t ReadNumber(const char* path, int32_t def, int32_t min, int32_t max) {
    RegistryPath registry;
    const bool found = registry.QueryValue(path) == 0;
    return NumberFrom(found, registry.valueData, def, min, max);
}

void ReadText(char* dest, size_t destSize, const char* path, const char* def) {
    RegistryPath registry;
    const bool found = registry.QueryValue(path) == 0;
    TextFrom(dest, destSize, found, registry.valueData, def);
}

// Reads the pattern "%f:%f" as the C library's scanner does in the "C" locale (blanks before
// each number, an optional sign, the colon right after the first number), but independent of
// the process locale, so that "2.35:1" never depends on the user's decimal comma.
float ParseAspectRatio(const char* text) {
    if (text == nullptr || text[0] == 0) return 0.0f;
    const char* end = text + std::strlen(text);
    auto readFloat = [&](const char*& p, float& out) {
        while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
        // from_chars takes a minus sign but neither leading blanks nor a plus, so both are skipped
        // by hand.
        if (p < end && *p == '+') ++p;
        auto [next, error] = std::from_chars(p, end, out);
        if (error != std::errc()) return false;
        p = next;
        return true;
    };
    const char* p = text;
    float x = 0, y = 0;
    if (!readFloat(p, x) || p >= end || *p != ':') return 0.0f;
    ++p;
    if (!readFloat(p, y)) return 0.0f;
    // Written as negated tests so that a NaN, which from_chars accepts, is refused too; zero is
    // refused before it can divide.
    if (!(x > 0) || !(y > 0)) return 0.0f;
    return x / y;
}

int32_t CharsetCode(const FilterSettings& settings) {
    for (const CharsetEntry& entry : Charsets)
        if (EqualIgnoringAsciiCase(entry.name, settings.SubCharset)) return entry.code;
    // 0 is also the code of Western, so an unknown name acts as Western.
    return 0;
}

int32_t SubtitleFontSize(const FilterSettings& settings) {
    if (settings.TV != 1) return settings.SubSize;
    // 36 gives 27; 18 gives 13.5, which becomes 14.
    return static_cast<int32_t>(settings.SubSize * 0.75 + 0.5);
}

void Load(FilterSettings& s) {
    Load(s, QueryRegistry);
}

void Load(FilterSettings& s, const SettingsQuery& query) {
    std::vector<uint8_t> bytes;
    auto Number = [&](const char* name, int32_t def, int32_t min, int32_t max) {
        const bool found = query(name, bytes);
        return NumberFrom(found, bytes, def, min, max);
    };
    // `dest` is taken as a reference to the array, so sizeof gives the field's full size and not
    // that of a pointer.
    auto Text = [&](auto& dest, const char* name, const char* def) {
        const bool found = query(name, bytes);
        TextFrom(dest, sizeof dest, found, bytes, def);
    };
    const FilterSettings d;  // the defaults
    Text(s.HomeDir, "HomeDir", d.HomeDir);
    s.LoadMode = Number("LoadMode", d.LoadMode, 0, 2);
    s.bOverscan = Number("bOverscan", d.bOverscan, 0, 1);
    s.Overscan = Number("Overscan", d.Overscan, 0, 30);
    s.bFill = Number("bFill", d.bFill, 0, 1);
    s.Fill = Number("Fill", d.Fill, 50, 100);
    s.bFillH = Number("bFillH", d.bFillH, 0, 1);
    s.FillH = Number("FillH", d.FillH, 50, 100);
    s.bFill2 = Number("bFill2", d.bFill2, 0, 1);
    s.Flip = Number("Flip", d.Flip, 0, 3);
    s.TV = Number("TV", d.TV, 0, 1);
    s.Overlay = Number("Overlay", d.Overlay, 0, 1);
    s.AspectComp = Number("AspectComp", d.AspectComp, 0, 3);
    Text(s.AspectComp2, "AspectComp2", d.AspectComp2);
    // Must follow the read of AspectComp2, whose new text it parses; "2.35:1" gives 2.35.
    s.aspectRatio = ParseAspectRatio(s.AspectComp2);
    s.FPSConv = Number("FPSConv", d.FPSConv, 0, 1);
    s.SubSource = Number("SubSource", d.SubSource, 0, 3);
    Text(s.SubLang, "SubLang", d.SubLang);
    Text(s.SubCharset, "SubCharset", d.SubCharset);
    s.SubSize = Number("SubSize", d.SubSize, 16, 56);
    s.SubWeight = Number("SubWeight", d.SubWeight, 100, 900);
    Text(s.SubFace, "SubFace", d.SubFace);
    s.SubTransparent = Number("SubTransparent", d.SubTransparent, 0, 1);
    s.SubXPos = Number("SubXPos", d.SubXPos, 0, 100);
    s.SubYPos = Number("SubYPos", d.SubYPos, 0, 100);
}

// aspectRatio is left out because Load derives it. A new stored field needs a line here and one in
// Load under the same name.
void Save(const FilterSettings& s) {
    PutText("HomeDir", s.HomeDir);
    PutNumber("LoadMode", s.LoadMode);
    PutNumber("bFill", s.bFill);
    PutNumber("Fill", s.Fill);
    PutNumber("bFillH", s.bFillH);
    PutNumber("FillH", s.FillH);
    PutNumber("bFill2", s.bFill2);
    PutNumber("bOverscan", s.bOverscan);
    PutNumber("Overscan", s.Overscan);
    PutNumber("Flip", s.Flip);
    PutNumber("TV", s.TV);
    PutNumber("Overlay", s.Overlay);
    PutNumber("AspectComp", s.AspectComp);
    PutText("AspectComp2", s.AspectComp2);
    PutNumber("FPSConv", s.FPSConv);
    PutNumber("SubSource", s.SubSource);
    PutText("SubLang", s.SubLang);
    PutText("SubCharset", s.SubCharset);
    PutNumber("SubSize", s.SubSize);
    PutNumber("SubWeight", s.SubWeight);
    PutText("SubFace", s.SubFace);
    PutNumber("SubTransparent", s.SubTransparent);
    PutNumber("SubXPos", s.SubXPos);
    PutNumber("SubYPos", s.SubYPos);
}

}  // namespace lumetrix
