/*
 * Holds the value arithmetic of the script language: a tagged record is set, copied and converted,
 * and two records are combined with `+`. The type field decides which of text and number counts,
 * and the setters empty the other one, so a conversion needs to look at the type alone. Text
 * always ends in a NUL within its fixed buffer, which the copying and appending code relies on to
 * find the length. AddValue builds on assignValue, asText and asNumber, and asNumber on
 * TextToNumber.
 */
#include "installer/script/script_value.h"

#include <cstdio>
#include <cstring>

void ScriptValue::clear() {
    type = ValueEmpty;
    text[0] = '\0';
    number = 0;
}

void ScriptValue::assignValue(const ScriptValue& other) {
    // memcpy must not get overlapping ranges, so a record assigned to itself returns early.
    if (this == &other) return;
    type = other.type;
    // Only the bytes up to the NUL are copied; what lies behind it in the target is left over from
    // earlier values and has no meaning.
    std::memcpy(text, other.text, std::strlen(other.text) + 1);
    number = other.number;
}

int ScriptValue::setText(std::string_view value) {
    if (value.size() > static_cast<size_t>(MaxText)) return -1;
    setTextTruncated(value);
    return 0;
}

void ScriptValue::setTextTruncated(std::string_view value) {
    // At most 1023 bytes are kept, so the NUL lands at index 1023 at the latest, the last byte of
    // the buffer.
    size_t n = value.size() < static_cast<size_t>(MaxText) ? value.size() : MaxText;
    // memmove: the value may be a view of this very record's text.
    std::memmove(text, value.data(), n);
    text[n] = '\0';
    type = ValueString;
    number = 0;
}

void ScriptValue::setNumber(int32_t value) {
    type = ValueNumber;
    text[0] = '\0';
    number = value;
}

int ScriptValue::setName(std::string_view value) {
    if (value.size() > static_cast<size_t>(MaxName)) return -1;
    std::memcpy(name, value.data(), value.size());
    name[value.size()] = '\0';
    return 0;
}

std::string ScriptValue::asText() const {
    switch (type) {
        case ValueString:
            return text;
        case ValueNumber:
            return std::to_string(number);
        default:
            return std::string();
    }
}

int32_t ScriptValue::asNumber() const {
    switch (type) {
        case ValueString:
            return TextToNumber(text);
        case ValueNumber:
            return number;
        default:
            return 0;
    }
}

bool ScriptValue::asTruth() const {
    switch (type) {
        case ValueString:
            return text[0] != '\0';
        case ValueNumber:
            return number != 0;
        default:
            return false;
    }
}

int AddValue(ScriptValue& left, const ScriptValue& right) {
    if (left.type == ValueEmpty) {
        left.assignValue(right);
    } else if (left.type == ValueString) {
        // asText returns a copy, so appending a record to itself works. With 1000 characters on
        // the left, a tail of 23 still fits and one of 24 is refused before anything is written.
        std::string tail = right.asText();
        size_t length = std::strlen(left.text);
        if (length + tail.size() > static_cast<size_t>(ScriptValue::MaxText)) return -1;
        std::memcpy(left.text + length, tail.c_str(), tail.size() + 1);
    } else {
        left.number = static_cast<int32_t>(static_cast<uint32_t>(left.number) +
                                           static_cast<uint32_t>(right.asNumber()));
    }
    return 0;
}

int32_t TextToNumber(const char* text) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p >= 1 && *p <= 32) ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    // Unsigned arithmetic wraps without undefined behaviour; the bits are those of the signed
    // 32-bit accumulation.
    uint32_t value = 0;
    while (*p >= '0' && *p <= '9') value = value * 10u + static_cast<uint32_t>(*p++ - '0');
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);
}

bool IsVariableName(std::string_view name) {
    if (name.empty() || name.size() > static_cast<size_t>(ScriptValue::MaxName)) return false;
    if (!IsIdentifierStart(name[0])) return false;
    for (char c : name)
        if (!IsIdentifierCharacter(c)) return false;
    return true;
}

std::string quoteText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        out += c;
        // The text a"b becomes a""b; the outer quotes are left to the caller.
        if (c == '"') out += '"';
    }
    return out;
}
