/*
 * Maps two-letter codes to display names by a linear scan of one shared table.
 */
#include "filter/subtitles/language_names.h"

#include "filter/subtitles/parse_util.h"

// LanguageNameCount must grow with the table; a count larger than the rows would leave null names
// and codes for the scan to compare.
const LanguageName LanguageNames[LanguageNameCount] = {
    {"Danish", "da"},     {"Dutch", "nl"},   {"English", "en"},    {"Estonian", "et"},
    {"Finnish", "fi"},    {"French", "fr"},  {"German", "de"},     {"Hungarian", "hu"},
    {"Italian", "it"},    {"Latvian", "lv"}, {"Lithuanian", "lt"}, {"Norwegian", "no"},
    {"Portuguese", "pt"}, {"Russian", "ru"}, {"Spanish", "es"},    {"Swedish", "sv"},
};

ByteString LanguageNameOfCode(const char* code) {
    if (!code) return ByteString();
    for (const LanguageName& language : LanguageNames)
        if (subtitles::EqualsNoCase(code, language.code)) return ByteString(language.name);
    // So "EN" gives "English", but "xx" stays "xx".
    return ByteString(code);
}
