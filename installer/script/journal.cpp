/*
 * Turns values into script source text for the undo journal, so that a path holding quotes or
 * control bytes still fits in one statement on one line.
 */
#include "installer/script/journal.h"

std::string ScriptLiteral(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 32 && byte != '\t') {
            out += "\" + chr(" + std::to_string(byte) + ") + \"";
            continue;
        }
        out += c;
        if (c == '"') out += '"';
    }
    out += '"';
    return out;
}

std::string JournalCall(const char* builtin, std::string_view argument) {
    return std::string(builtin) + "(" + ScriptLiteral(argument) + ")";
}

std::string NumberLiteral(int32_t value) {
    // For example, -1 is written as 4294967295.
    return std::to_string(static_cast<uint32_t>(value));
}
