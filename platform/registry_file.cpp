/*
 * Writes registry keys as the text of a registration file and applies such a text back to the
 * registry. On export each key that WalkRegistryKey visits becomes a bracketed line followed by
 * its values; the text is built in UTF-8 and turned into UTF-16LE at the end. On import the bytes
 * are first decoded to UTF-8, then split into logical lines, then applied one after the other. A
 * key line sets the key that the value lines after it write to, so their order matters. Names and
 * text are cp1252 in the registry and converted both ways.
 */
#include "platform/registry_file.h"

#include <cstdio>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/registry_text.h"

namespace platform {
namespace {

constexpr std::string_view kHeader5 = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";
// A hex list is broken after the byte that takes its line past this column, as Windows does
// to keep lines under 80 characters.
constexpr size_t kHexLineWidth = 76;

// UTF-16LE bytes to UTF-8; false on an odd length or an unpaired surrogate.
bool Utf16ToUtf8(std::string_view bytes, std::string& out) {
    out.clear();
    if (bytes.size() % 2) return false;
    auto unit = [&](size_t i) {
        // Through uint8_t, since a signed char above 0x7F would spread its sign bit over the high
        // byte.
        return static_cast<char32_t>(static_cast<uint8_t>(bytes[i]) |
                                     static_cast<uint8_t>(bytes[i + 1]) << 8);
    };
    for (size_t i = 0; i < bytes.size(); i += 2) {
        char32_t c = unit(i);
        if (c >= 0xDC00 && c < 0xE000) return false;
        if (c >= 0xD800 && c < 0xDC00) {
            if (i + 2 >= bytes.size()) return false;
            char32_t low = unit(i + 2);
            if (low < 0xDC00 || low >= 0xE000) return false;
            // Each half carries 10 bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        AppendUtf8(out, c);
    }
    return true;
}

// Valid UTF-8 (as Cp1252ToUtf8 and the parser make it) to UTF-16LE bytes.
std::string Utf8ToUtf16(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    auto put = [&](char32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<uint8_t>(text[i]);
        // The lead byte alone tells how many bytes follow, which holds only for valid UTF-8. E2 82
        // AC has two: 0x2, then 0x82, then 0x20AC, put out as AC 20.
        size_t extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t c = extra == 0   ? lead
                     : extra == 1 ? lead & 0x1F
                     : extra == 2 ? lead & 0x0F
                                  : lead & 0x07;
        for (size_t k = 1; k <= extra && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        i += extra + 1;
        if (c >= 0x10000) {
            put(0xD800 + ((c - 0x10000) >> 10));
            put(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put(c);
        }
    }
    return out;
}

// Text types keep UTF-16 in a version 5 file.
bool IsTextType(DWORD type) {
    // The hex data of these types is converted between cp1252 and UTF-16; the bytes of other types
    // pass unchanged.
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// A quoted text cannot carry a line break, because SplitLines would cut it in two. ValueLine
// therefore writes such data as hex, and ExportRegFile refuses such names.
bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Undone by Quoted(). Going byte by byte is right for UTF-8, as the bytes of a multi-byte
// character are all 0x80 or more and cannot equal a backslash or quote.
std::string Escape(const std::string& utf8) {
    std::string out;
    for (char c : utf8) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

// `prefix` (`"name"=hex(2):`) and the bytes as a comma list, wrapped like Windows wraps it.
std::string HexLine(const std::string& prefix, std::string_view bytes) {
    std::string out = prefix;
    size_t column = prefix.size();
    for (size_t i = 0; i < bytes.size(); ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<uint8_t>(bytes[i]));
        out += hex;
        column += 2;
        if (i + 1 < bytes.size()) {
            out += ',';
            ++column;
            // Checked only when another byte follows, so the list never ends in a comma or
            // backslash. With the 8-column prefix "a"=hex: the column is 8 + 3 * 23 = 77 after 23
            // bytes and the line breaks; the next ones start at 2 and hold 25 bytes.
            if (column > kHexLineWidth) {
                out += "\\\r\n  ";
                column = 2;
            }
        }
    }
    return out;
}

// Uses the quoted and dword forms only for data that they can give back byte for byte; anything
// else goes out as hex with its type number.
std::string ValueLine(const RegistryValue& v) {
    std::string name = v.name.empty() ? "@" : "\"" + Escape(Cp1252ToUtf8(v.name)) + "\"";
    const std::string& d = v.data;
    // True for exactly one null, at the very end. "ab\0" qualifies; "a\0b\0", a text without its
    // null and empty data do not, and as hex(1) they keep their exact length.
    bool terminated = !d.empty() && d.back() == '\0' && d.find('\0') == d.size() - 1;
    if (v.type == REG_SZ && terminated && !HasLineBreak(d))
        return name + "=\"" + Escape(Cp1252ToUtf8(d.substr(0, d.size() - 1))) + "\"";
    // A REG_DWORD of another size falls through to hex(4).
    if (v.type == REG_DWORD && d.size() == 4) {
        auto b = [&](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(d[i])); };
        char text[9];
        // The first byte is the lowest: 10 00 00 00 is written as dword:00000010.
        std::snprintf(text, sizeof text, "%08x", b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24);
        return name + "=dword:" + text;
    }
    std::string kind = "hex";
    if (v.type != REG_BINARY) {
        char type[16];
        std::snprintf(type, sizeof type, "hex(%x)", v.type);
        kind = type;
    }
    std::string bytes = IsTextType(v.type) ? Utf8ToUtf16(Cp1252ToUtf8(d)) : d;
    return HexLine(name + "=" + kind + ":", bytes);
}

// `root` must be a predefined root: RootName() gives null for any other key, and a string cannot
// be built from null.
std::string KeyName(HKEY root, const std::vector<std::string>& names) {
    std::string line = RootName(root);
    for (const std::string& n : names) line += "\\" + Cp1252ToUtf8(n);
    return line;
}

// One logical line of the file: the physical lines joined where a hex list goes on.
struct Line {
    std::string text;
    int number;  // of its first physical line
};

std::vector<Line> SplitLines(const std::string& text) {
    std::vector<Line> lines;
    int number = 0;
    bool continued = false;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++number;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        size_t lead = line.find_first_not_of(" \t");
        line = lead == std::string::npos ? "" : line.substr(lead);
        if (continued)
            lines.back().text += line;
        else
            lines.push_back({line, number});
        // Only a hex list ends in a backslash: a text ends in its quote, a key in ']'.
        continued = !line.empty() && line.back() == '\\' && lines.back().text[0] != '[';
        // The backslash is only the joint and must not reach HexList, which would reject it.
        if (continued) lines.back().text.pop_back();
    }
    return lines;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A quoted text from `pos` (at the opening quote): \\ and \" escaped. Leaves `pos` past the
// closing quote.
bool Quoted(const std::string& line, size_t& pos, std::string& out) {
    if (pos >= line.size() || line[pos] != '"') return false;
    out.clear();
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return true;
        }
        // Skipping the escaped character keeps \" from ending the text. A backslash before
        // anything else stands for itself, so both C:\\dir and C:\dir give C:\dir.
        if (c == '\\' && pos + 1 < line.size() && (line[pos + 1] == '\\' || line[pos + 1] == '"'))
            c = line[++pos];
        out += c;
    }
    return false;
}

// Empty text is a valid list of no bytes, which is how ValueLine writes empty data. Otherwise
// bytes need commas between them: "1,02," gives 01 02, while "0102" and "01,,02" fail.
bool HexList(std::string_view text, std::string& bytes) {
    bytes.clear();
    size_t pos = 0;
    auto blanks = [&] {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    };
    blanks();
    if (pos == text.size()) return true;
    for (;;) {
        blanks();
        int hi = pos < text.size() ? HexDigit(text[pos]) : -1;
        int lo = pos + 1 < text.size() ? HexDigit(text[pos + 1]) : -1;
        if (hi < 0) return false;
        if (lo < 0) {  // one digit
            bytes += static_cast<char>(hi);
            ++pos;
        } else {
            bytes += static_cast<char>(hi * 16 + lo);
            pos += 2;
        }
        blanks();
        if (pos == text.size()) return true;
        if (text[pos] != ',') return false;
        ++pos;
        blanks();
        if (pos == text.size()) return true;  // a trailing comma
    }
}

// Applies one file, keeping the current key open between lines. The handle belongs to the object
// and is closed by the next key line, by a failure, at the end of the run or by the destructor.
class Importer {
  public:
    bool run(const std::string& file, std::string& error) {
        std::string text;
        // When decode() fails, `text` holds the reason instead of the file's text.
        if (!decode(file, text)) return fail(error, 1, text);
        std::vector<Line> lines = SplitLines(text);
        size_t i = 0;
        while (i < lines.size() && lines[i].text.empty()) ++i;
        if (i == lines.size()) return fail(error, 1, "not a registration file (no header)");
        // The header, not the encoding, says what the hex(N) texts hold.
        if (lines[i].text == kHeader5) {
            unicode_ = true;
        } else if (lines[i].text == kHeader4) {
            unicode_ = false;
        } else {
            bool textForm = lines[i].text[0] == '#' || lines[i].text.compare(0, 6, "[HKEY_") == 0;
            return fail(error, lines[i].number,
                        textForm ? "not a registration file (this looks like the exact text "
                                   "form, which reg load reads)"
                                 : "not a registration file (unknown header)");
        }
        for (++i; i < lines.size(); ++i) {
            const Line& line = lines[i];
            if (line.text.empty() || line.text[0] == ';') continue;
            // Both methods return an empty string for success and the reason otherwise.
            std::string why = line.text[0] == '[' ? keyLine(line.text) : valueLine(line.text);
            // Every line is applied as soon as it is read, so the changes of the lines before this
            // one stay in the registry.
            if (!why.empty()) return fail(error, line.number, why);
        }
        close();
        return true;
    }

    ~Importer() { close(); }

  private:
    bool fail(std::string& error, int number, const std::string& why) {
        error = "line " + std::to_string(number) + ": " + why;
        close();
        return false;
    }

    void close() {
        if (key_) RegCloseKey(key_);
        // Null makes a second call do nothing, as when the destructor runs after run() has closed
        // the key.
        key_ = nullptr;
    }

    // The file as UTF-8 text. A byte-order mark says UTF-16LE (or UTF-8); without one the
    // bytes are cp1252 (the ANSI form), unless they are valid UTF-8 under a version 5 header.
    bool decode(const std::string& file, std::string& text) {
        if (file.size() >= 2 && file[0] == '\xff' && file[1] == '\xfe') {
            if (!Utf16ToUtf8(std::string_view(file).substr(2), text)) {
                text = "not valid UTF-16";
                return false;
            }
            return true;
        }
        if (file.size() >= 3 && file.compare(0, 3, "\xef\xbb\xbf") == 0) {
            text = file.substr(3);
            return true;
        }
        std::string ansi;
        // The conversion is only a test and its result is dropped. The header must stand at the
        // first byte here. A lone E9, "é" in cp1252, is not valid UTF-8, so such a file is read as
        // cp1252 below.
        if (file.compare(0, kHeader5.size(), kHeader5) == 0 && Utf8ToCp1252(file, ansi)) {
            text = file;
            return true;
        }
        text = Cp1252ToUtf8(file);
        return true;
    }

    // UTF-8 from the file to the registry's cp1252.
    bool ToAnsi(const std::string& utf8, std::string& out, std::string& why) {
        if (Utf8ToCp1252(utf8, out)) return true;
        // Cut at the first null, so that the message shows no terminator, and only the first text
        // of a REG_MULTI_SZ.
        why = "\"" + utf8.substr(0, utf8.find('\0')) +
              "\" holds a character outside the ANSI code page (cp1252)";
        return false;
    }

    std::string keyLine(const std::string& line) {
        // The last bracket, because a key name may itself contain ']'.
        size_t close = line.rfind(']');
        if (close == std::string::npos) return "key line without ']'";
        if (close + 1 != line.size() && line[close + 1] != ';') return "text after ']'";
        bool remove = line.size() > 1 && line[1] == '-';
        // Skips "[" or "[-": for [-HKEY_USERS\A] the bracket is at 14, and 12 characters from
        // position 2 give HKEY_USERS\A.
        std::string name = line.substr(remove ? 2 : 1, close - (remove ? 2 : 1)), ansi, why;
        if (!ToAnsi(name, ansi, why)) return why;
        HKEY root = nullptr;
        std::string path;
        if (!SplitRegistryKeyName(ansi, root, path)) return "unknown root in [" + name + "]";
        // The key of the previous section is done with. The local `close` hides the method, hence
        // this->.
        this->close();
        if (remove) {
            // With an empty path RegDeleteTreeA would empty the whole root, so that is refused
            // without calling it. A key that is already missing counts as deleted.
            LONG rc = path.empty() ? ERROR_ACCESS_DENIED : RegDeleteTreeA(root, path.c_str());
            if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
                return "cannot delete [" + name + "]: " + RegistryErrorMessage(rc);
            skipping_ = true;
            return "";
        }
        skipping_ = false;
        // Creates missing parents and opens a key that exists, leaving its other values alone.
        LONG rc = RegCreateKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key_, nullptr);
        if (rc != ERROR_SUCCESS) {
            // Keeps close() from being handed whatever the failed call left there.
            key_ = nullptr;
            return "cannot create [" + name + "]: " + RegistryErrorMessage(rc);
        }
        return "";
    }

    std::string valueLine(const std::string& line) {
        // Must come before the test of key_, which is null after a deletion and would turn these
        // lines into errors.
        if (skipping_) return "";  // the values of a deleted key
        if (!key_) return "a value before any key";
        size_t pos = 0;
        std::string name, why;
        if (line[0] == '@') {
            // `name` stays empty, which is the key's default value.
            pos = 1;
        } else {
            std::string utf8;
            if (!Quoted(line, pos, utf8)) return "bad value name";
            if (!ToAnsi(utf8, name, why)) return why;
        }
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        if (pos >= line.size() || line[pos] != '=') return "'=' expected";
        ++pos;
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        std::string_view rest = std::string_view(line).substr(pos);
        // Only the bare dash deletes; a quoted "-" is a text. A value that is already missing is
        // no error.
        if (rest == "-") {
            LONG rc = RegDeleteValueA(key_, name.c_str());
            if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
                return "cannot delete the value: " + RegistryErrorMessage(rc);
            return "";
        }
        DWORD type;
        std::string data;
        if (!rest.empty() && rest[0] == '"') {
            std::string utf8;
            size_t at = pos;
            if (!Quoted(line, at, utf8)) return "bad text";
            if (at != line.size()) return "text after the closing quote";
            if (!ToAnsi(utf8, data, why)) return why;
            // The quoted form leaves out the terminating null that ValueLine stripped; the
            // registry stores it.
            data += '\0';
            type = REG_SZ;
        } else if (rest.substr(0, 6) == "dword:") {
            std::string_view digits = rest.substr(6);
            // Eight digits fill the 32 bits exactly, so the shifts below lose nothing. Fewer are
            // allowed: "1f" is 31.
            if (digits.empty() || digits.size() > 8) return "bad dword";
            uint32_t v = 0;
            for (char c : digits) {
                if (HexDigit(c) < 0) return "bad dword";
                v = v << 4 | static_cast<uint32_t>(HexDigit(c));
            }
            // Lowest byte first whatever the machine's byte order, matching ValueLine.
            for (int i = 0; i < 4; ++i) data += static_cast<char>(v >> (8 * i) & 0xFF);
            type = REG_DWORD;
        } else if (rest.substr(0, 3) == "hex") {
            size_t colon = rest.find(':');
            if (colon == std::string_view::npos) return "':' expected after hex";
            std::string_view kind = rest.substr(3, colon - 3);
            type = REG_BINARY;
            if (!kind.empty()) {
                // `kind` includes its parentheses, so 3 to 10 characters mean one to eight digits,
                // which fit 32 bits. "hex(2)" gives type 2, and plain "hex" stays REG_BINARY.
                if (kind.size() < 3 || kind.front() != '(' || kind.back() != ')' ||
                    kind.size() > 10)
                    return "bad hex type";
                type = 0;
                for (char c : kind.substr(1, kind.size() - 2)) {
                    if (HexDigit(c) < 0) return "bad hex type";
                    type = type << 4 | static_cast<DWORD>(HexDigit(c));
                }
            }
            if (!HexList(rest.substr(colon + 1), data)) return "bad hex byte";
            // Under a version 5 header 41 00 00 00 as hex(2) is stored as the two bytes 41 00.
            // Under REGEDIT4 the bytes are cp1252 already and are stored as they stand.
            if (unicode_ && IsTextType(type)) {
                std::string utf8, ansi;
                if (!Utf16ToUtf8(data, utf8)) return "text data that is not UTF-16";
                if (!ToAnsi(utf8, ansi, why)) return why;
                data = ansi;
            }
        } else {
            return "unknown value form '" + std::string(rest.substr(0, 16)) + "'";
        }
        LONG rc =
            RegSetValueExA(key_, name.c_str(), type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size()));
        if (rc != ERROR_SUCCESS) return "cannot write the value: " + RegistryErrorMessage(rc);
        return "";
    }

    bool unicode_ = false;  // hex(N) texts are UTF-16LE
    // Set while the last key line was a deletion; its value lines are passed over unread.
    bool skipping_ = false;
    // Owned; null before the first key line and after a deletion.
    HKEY key_ = nullptr;
};

}  // namespace

bool SplitRegistryKeyName(const std::string& name, HKEY& root, std::string& path) {
    size_t cut = name.find('\\');
    root = ParseRootName(name.substr(0, cut));
    path = cut == std::string::npos ? "" : name.substr(cut + 1);
    while (!path.empty() && path.back() == '\\') path.pop_back();
    return root != nullptr;
}

// `file` is assigned only on success. `problem` is set only for a name with a line break; other
// failures are told by the result alone.
LONG ExportRegFile(HKEY root, const std::string& path, std::string& file, std::string& problem) {
    std::string text = std::string(kHeader5) + "\r\n\r\n";
    std::vector<RegistryValue> values;
    LONG rc = WalkRegistryKey(
        root, path, true, [&](const std::vector<std::string>& names, HKEY key) -> LONG {
            for (const std::string& n : names)
                if (HasLineBreak(n)) {
                    problem = "the key " + KeyName(root, names) + " has a line break in its name";
                    return ERROR_INVALID_PARAMETER;
                }
            if (LONG rc = ReadRegistryValues(key, values); rc != ERROR_SUCCESS) return rc;
            text += "[" + KeyName(root, names) + "]\r\n";
            for (const RegistryValue& v : values) {
                if (HasLineBreak(v.name)) {
                    problem =
                        "a value of " + KeyName(root, names) + " has a line break in its name";
                    return ERROR_INVALID_PARAMETER;
                }
                text += ValueLine(v) + "\r\n";
            }
            text += "\r\n";
            return ERROR_SUCCESS;
        });
    if (rc != ERROR_SUCCESS) return rc;
    // The byte-order mark sends decode() down its UTF-16 branch when the file is imported.
    file = "\xff\xfe" + Utf8ToUtf16(text);
    return ERROR_SUCCESS;
}

// A fresh Importer for each call, so no open key or header choice carries over from another file.
bool ImportRegFile(const std::string& file, std::string& error) {
    return Importer().run(file, error);
}

}  // namespace platform
