// The filter's settings: every option of the filter, held in one registry key.
//
// Each field is the value of the same name in SettingsKey (numbers REG_DWORD, texts REG_SZ).
// Reading never fails: a missing value, a failed query or a number outside its range gives the
// field's default. The filter loads its own copy once, when it is built; the property pages
// keep one shared copy that they reload and save.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace lumetrix {

// The registry key of the settings, as a registry path prefix (a backslash and the value name
// follow).
inline constexpr const char* SettingsKey = "HKEY_LOCAL_MACHINE\\Software\\Vantor\\Lumetrix";

// Sizes of the text fields, terminating NUL included. Stored texts longer than a field are cut
// to its size - 1 bytes.
inline constexpr size_t HomeDirSize = 256;
inline constexpr size_t TextFieldSize = 128;

// The record, in declaration order. The defaults below are what an empty key reads as.
struct FilterSettings {
    virtual ~FilterSettings() = default;

    char HomeDir[HomeDirSize] = "C:\\Lumetrix";  // subtitle search folder, help file folder
    int32_t LoadMode = 0;                        // 0..2: 0 always, 1 never, 2 only if necessary
    int32_t bOverscan = 0;                       // 0..1
    int32_t Overscan = 8;    // 0..30, percent of the picture width added as black borders
    int32_t bFill = 0;       // 0..1
    int32_t Fill = 75;       // 50..100, percent of the screen height to fill by cutting sides
    int32_t bFillH = 0;      // 0..1
    int32_t FillH = 100;     // 50..100, percent of the screen width to fill by cutting rows
    int32_t bFill2 = 1;      // 0..1, leftover rows above and below hold subtitles
    int32_t TV = 0;          // 0..1: 0 a 4:3 TV, 1 a 16:9 TV
    int32_t Flip = 0;        // 0..3: bit 0 flips the input, bit 1 the output
    int32_t FPSConv = 0;     // 0..1, play clips of nearly 24 fps at 25
    int32_t Overlay = 0;     // 0..1, extended overlay support
    int32_t AspectComp = 0;  // 0..3: no changes, PAL, NTSC, abstract square
    char AspectComp2[TextFieldSize] = "4:3";  // "x:y"
    float aspectRatio = 4.0f / 3.0f;          // not stored: ParseAspectRatio (AspectComp2)
    int32_t SubSource = 3;  // 0..3: bit 0 the home folder, bit 1 the video's folder
    char SubLang[TextFieldSize] = "English";
    int32_t SubSize = 36;     // 16..56
    int32_t SubWeight = 500;  // 100..900
    char SubFace[TextFieldSize] = "Arial";
    char SubCharset[TextFieldSize] = "Western";  // a name of Charsets
    int32_t SubTransparent = 1;                  // 0..1
    int32_t SubXPos = 50;                        // 0..100, percent from the left
    int32_t SubYPos = 8;                         // 0..100, percent from the bottom
};

// Character-set names and their GDI codes, in the order the Subtitles page lists them.
struct CharsetEntry {
    const char* name;
    int32_t code;
};
inline constexpr int CharsetCount = 11;
extern const CharsetEntry Charsets[CharsetCount];

// Reads every value of the key into `settings` and derives aspectRatio.
void Load(FilterSettings& settings);
// The same rules over another store of values: `query(name, bytes)` puts the stored bytes of
// the value of that name into `bytes` and answers true, or answers false when there is none.
using SettingsQuery = std::function<bool(const char* name, std::vector<uint8_t>& bytes)>;
void Load(FilterSettings& settings, const SettingsQuery& query);
// Writes every value; nothing is validated and write failures are ignored.
void Save(const FilterSettings& settings);

// The 32-bit number stored at `path` (its first 4 bytes, whatever the type), or `def` when the
// query fails, fewer than 4 bytes are stored, or the number lies outside min..max.
int32_t ReadNumber(const char* path, int32_t def, int32_t min, int32_t max);
// The text stored at `path` up to its first NUL (cut to destSize - 1 bytes), or `def` when the
// query fails. `dest` always ends with a NUL.
void ReadText(char* dest, size_t destSize, const char* path, const char* def);

// "x:y" with two numbers above 0 gives x / y; anything else 0.
float ParseAspectRatio(const char* text);
// The code of the first Charsets entry whose name equals SubCharset ignoring ASCII case; 0 when
// none does.
int32_t CharsetCode(const FilterSettings& settings);
// SubSize, or three quarters of it rounded half up on a 16:9 TV.
int32_t SubtitleFontSize(const FilterSettings& settings);

}  // namespace lumetrix
