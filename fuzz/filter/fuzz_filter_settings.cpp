// The settings reader over arbitrary stored values: every value of the key may be missing or
// hold any type and any bytes. Load must give numbers inside their ranges and texts that end
// inside their fields. The values come from a map, not a database, so an input costs what the
// reader does.
//
// Input: records of [value index][type][length][length bytes], until the input ends.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "filter/config/filter_settings.h"

namespace {

const char* const Names[] = {
    "HomeDir",        "LoadMode",  "bOverscan", "Overscan", "bFill",     "Fill",    "bFillH",
    "FillH",          "bFill2",    "TV",        "Flip",     "FPSConv",   "Overlay", "AspectComp",
    "AspectComp2",    "SubSource", "SubLang",   "SubSize",  "SubWeight", "SubFace", "SubCharset",
    "SubTransparent", "SubXPos",   "SubYPos"};
constexpr size_t NameCount = sizeof(Names) / sizeof(Names[0]);

void Check(bool ok) {
    if (!ok) std::abort();
}

template <size_t N>
void CheckText(const char (&field)[N]) {
    Check(std::memchr(field, 0, N) != nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The values as a store holds them: each name with its bytes (a later record replaces an
    // earlier one). The value's type is read from the input but, as in the registry, never
    // looked at by the reader.
    std::map<std::string, std::vector<uint8_t>> values;
    size_t i = 0;
    int records = 0;
    while (i + 3 <= size && records++ < 32) {
        const char* name = Names[data[i] % NameCount];
        size_t length = data[i + 2];
        i += 3;
        if (length > size - i) length = size - i;
        values[name].assign(data + i, data + i + length);
        i += length;
    }
    auto query = [&](const char* name, std::vector<uint8_t>& bytes) {
        auto found = values.find(name);
        if (found == values.end()) return false;
        bytes = found->second;
        return true;
    };

    lumetrix::FilterSettings s;
    lumetrix::Load(s, query);
    CheckText(s.HomeDir);
    CheckText(s.AspectComp2);
    CheckText(s.SubLang);
    CheckText(s.SubFace);
    CheckText(s.SubCharset);
    Check(s.LoadMode >= 0 && s.LoadMode <= 2);
    Check(s.Overscan >= 0 && s.Overscan <= 30);
    Check(s.Fill >= 50 && s.Fill <= 100);
    Check(s.FillH >= 50 && s.FillH <= 100);
    Check(s.Flip >= 0 && s.Flip <= 3);
    Check(s.AspectComp >= 0 && s.AspectComp <= 3);
    Check(s.SubSize >= 16 && s.SubSize <= 56);
    Check(s.SubWeight >= 100 && s.SubWeight <= 900);
    Check(s.SubXPos >= 0 && s.SubXPos <= 100);
    Check(s.SubYPos >= 0 && s.SubYPos <= 100);
    Check(s.aspectRatio == lumetrix::ParseAspectRatio(s.AspectComp2));
    lumetrix::CharsetCode(s);
    lumetrix::SubtitleFontSize(s);
    return 0;
}
