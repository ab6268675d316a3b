// ScriptValue: the one record the setup-script engine computes with. A variable, a call
// argument, a call result and the returned value are all this record.
//
//   name    32 bytes   variable name, at most 31 characters and a NUL; empty for a temporary
//   type    int32      ValueEmpty 0, ValueString 1, ValueNumber 2
//   text    1024 bytes the value when the type is ValueString, at most 1023 characters and a NUL
//   number  int32      the value when the type is ValueNumber
//
// The widths are the language's limits: a name or a text that does not fit is refused by the
// setters (they return -1 and leave the record unchanged), never cut silently, so that a script
// never computes with a value other than the one it wrote.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum ValueType : int32_t {
    ValueEmpty = 0,
    ValueString = 1,
    ValueNumber = 2,
};

struct ScriptValue {
    static constexpr int NameSize = 32;
    static constexpr int TextSize = 1024;
    static constexpr int MaxName = NameSize - 1;
    static constexpr int MaxText = TextSize - 1;

    char name[NameSize] = {};
    int32_t type = ValueEmpty;
    char text[TextSize] = {};
    int32_t number = 0;

    // Type, text and number become empty; the name stays.
    void clear();
    // Copies type, text and number (not the name).
    void assignValue(const ScriptValue& other);

    // -1 when the text is longer than MaxText (nothing changes then).
    int setText(std::string_view value);
    // For texts that come from the system (registry, INI): cut to MaxText.
    void setTextTruncated(std::string_view value);
    void setNumber(int32_t value);
    // -1 when the name is longer than MaxName.
    int setName(std::string_view value);

    bool isFree() const { return name[0] == '\0'; }

    // The conversions of the language: "%d" for numbers, empty for ValueEmpty; the number rule
    // for texts; a non-empty text or a non-zero number is true.
    std::string asText() const;
    int32_t asNumber() const;
    bool asTruth() const;
};

// The `+` rule: an empty left side becomes the right value; a text left side gets the right
// value appended as text (-1 when the result would pass MaxText, nothing changed then); a
// number left side gets the right value added as number, with 32-bit wrap-around.
int AddValue(ScriptValue& left, const ScriptValue& right);

// The number rule for texts: leading blanks (bytes 1..32) skipped, an optional sign, then
// decimal digits up to the first other byte, accumulated with 32-bit wrap-around; no digits
// gives 0.
int32_t TextToNumber(const char* text);

// The identifier rule of the language: a letter or an underscore, then letters, digits and
// underscores (ASCII only).
inline bool IsIdentifierStart(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
inline bool IsIdentifierCharacter(char c) {
    return IsIdentifierStart(c) || (c >= '0' && c <= '9');
}
// A whole identifier that fits ScriptValue::name: what a script can name as a variable.
bool IsVariableName(std::string_view name);

// Every double quote written twice, so that the text can stand between quotes in a string
// literal.
std::string quoteText(std::string_view text);
