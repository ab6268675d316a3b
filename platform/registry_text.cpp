/*
 * Turns registry keys and values into lines of plain text and applies such text back to the
 * registry. On the way out, a walk with its own stack hands each open key to a visitor, which
 * reads the values and appends a key line followed by one line per value. On the way in, each line
 * is parsed by a cursor and applied before the next is read, with the last key line deciding where
 * values go. The two directions mirror each other, so a change to quoting, value kinds or the
 * final NUL must be made in both.
 */
#include "platform/registry_text.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

std::string Quote(const std::string& bytes) {
    std::string out = "\"";
    for (char ch : bytes) {
        // The unsigned copy serves the range test and the hex output. Where char is signed, byte
        // E9 would be negative and print as ffffffe9 instead of e9.
        auto b = static_cast<unsigned char>(ch);
        switch (ch) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (b < 0x20 || b > 0x7E) {
                    // Holds a backslash, x, two digits and the terminating NUL.
                    char hex[5];
                    std::snprintf(hex, sizeof hex, "\\x%02x", b);
                    out += hex;
                } else {
                    out += ch;
                }
        }
    }
    return out + "\"";
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A reader over one line.
struct Cursor {
    // A reference, not a copy, so the line must outlive the cursor and stay unchanged while it is
    // read.
    const std::string& line;
    size_t pos = 0;

    void skipBlanks() {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    }
    // Moves pos past blanks as a side effect. After a false result, line[pos] is valid and is the
    // first character of the next item, which the importer relies on.
    bool atEnd() {
        skipBlanks();
        return pos >= line.size();
    }
    // Reads one quoted text and undoes the escapes of Quote, leaving pos just after the closing
    // quote. On false, pos and out may be left part way, so the caller has to give up on the line.
    bool quoted(std::string& out) {
        skipBlanks();
        if (pos >= line.size() || line[pos] != '"') return false;
        out.clear();
        for (++pos; pos < line.size(); ++pos) {
            char c = line[pos];
            if (c == '"') {
                ++pos;
                return true;
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (++pos >= line.size()) return false;
            switch (line[pos]) {
                case '\\':
                    out += '\\';
                    break;
                case '"':
                    out += '"';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'x': {
                    // pos is on the x here, so both pos + 1 and pos + 2 must lie inside the line.
                    if (pos + 2 >= line.size()) return false;
                    int hi = HexDigit(line[pos + 1]), lo = HexDigit(line[pos + 2]);
                    if (hi < 0 || lo < 0) return false;
                    out += static_cast<char>(hi * 16 + lo);
                    // Skips one digit less than it seems to need: pos ends on the second digit and
                    // the loop's own ++pos steps over it.
                    pos += 2;
                    break;
                }
                default:
                    return false;
            }
        }
        return false;  // no closing quote
    }
    // Takes everything up to the next blank. Since blanks are skipped first, false means that the
    // line has ended.
    bool word(std::string& out) {
        skipBlanks();
        size_t start = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
        out = line.substr(start, pos - start);
        return !out.empty();
    }
    // Base 0 accepts 42, 0x2a and 052 as the same number. A number too large for the type comes
    // back as the largest unsigned long long, which the callers' 32-bit limit then refuses.
    bool number(unsigned long long& value) {
        std::string text;
        if (!word(text)) return false;
        char* end = nullptr;
        value = std::strtoull(text.c_str(), &end, 0);
        // The end test refuses trailing characters, as in 12x. The sign test is needed because
        // strtoull wraps negatives: -18446744073709551615 would come back as 1.
        return *end == '\0' && text[0] != '-';
    }
};

// True only when the first NUL is also the last byte. With NUL written as 0, "ab0" passes, while
// "ab", "a0b0" and empty data fail and are written as hex.
bool TerminatedText(const std::string& bytes) {
    return !bytes.empty() && bytes.back() == '\0' && bytes.find('\0') == bytes.size() - 1;
}

std::string KeyLine(HKEY root, const std::vector<std::string>& names) {
    std::string line = std::string("[") + RootName(root) + "]";
    for (const std::string& n : names) line += " " + Quote(n);
    return line;
}

}  // namespace

HKEY ParseRootName(const std::string& name) {
    std::string upper = name;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "HKEY_CLASSES_ROOT" || upper == "HKCR") return HKEY_CLASSES_ROOT;
    if (upper == "HKEY_CURRENT_USER" || upper == "HKCU") return HKEY_CURRENT_USER;
    if (upper == "HKEY_LOCAL_MACHINE" || upper == "HKLM") return HKEY_LOCAL_MACHINE;
    if (upper == "HKEY_USERS" || upper == "HKU") return HKEY_USERS;
    return nullptr;
}

std::string FormatRegistryValue(const std::string& name, DWORD type, const std::string& bytes) {
    std::string line = Quote(name) + " = ";
    // The final NUL is dropped here and put back by the importer, so the stored bytes return
    // unchanged.
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && TerminatedText(bytes))
        return line + (type == REG_SZ ? "sz " : "expand_sz ") +
               Quote(bytes.substr(0, bytes.size() - 1));
    if (type == REG_DWORD && bytes.size() == 4) {
        // Widening to uint32_t before the shifts keeps a top byte of 80 or more out of an int's
        // sign bit.
        auto b = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
        // The lowest byte comes first: 2a 00 00 00 gives 42. A REG_DWORD of any other size falls
        // through to hex, which keeps its length.
        return line + "dword " + std::to_string(b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24);
    }
    line += "hex " + std::to_string(type);
    for (char ch : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02x", static_cast<unsigned char>(ch));
        line += hex;
    }
    return line;
}

std::vector<std::string> SplitNames(const std::string& path) {
    std::vector<std::string> names;
    for (size_t start = 0; start < path.size();) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

LONG WalkRegistryKey(HKEY root, const std::string& path, bool recursive,
                     const RegistryVisitor& visit) {
    RegistryReadScope snapshot;
    HKEY top = nullptr;
    if (LONG rc = RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &top); rc != ERROR_SUCCESS)
        return rc;
    // One frame per open key from the top down to the key being listed: its subkey names and
    // the next one to visit. A key is visited when its frame is pushed.
    struct Frame {
        // Owned by the frame: closed when the frame is popped, or by closeAll when the walk stops
        // early.
        HKEY key;
        std::vector<std::string> children;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    std::vector<std::string> names = SplitNames(path);
    auto closeAll = [&](LONG rc) {
        for (Frame& f : stack) RegCloseKey(f.key);
        return rc;
    };
    auto enter = [&](HKEY key) -> LONG {
        // Pushed before anything can fail, so that closeAll also closes this key if the visitor or
        // the listing returns an error.
        stack.push_back({key, {}, 0});
        if (LONG rc = visit(names, key); rc != ERROR_SUCCESS) return rc;
        // Without children the frame is finished at once, and the main loop closes the key and
        // ends.
        if (!recursive) return ERROR_SUCCESS;
        std::string name;
        // All names are collected before any subkey is opened, so changes made while visiting
        // below cannot shift the index of this listing.
        for (DWORD i = 0;; ++i) {
            LONG rc = RegEnumKeyExA(key, i, name);
            if (rc == ERROR_NO_MORE_ITEMS) break;
            if (rc != ERROR_SUCCESS) return rc;
            stack.back().children.push_back(name);
        }
        return ERROR_SUCCESS;
    };
    if (LONG rc = enter(top); rc != ERROR_SUCCESS) return closeAll(rc);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.children.size()) {
            RegCloseKey(frame.key);
            stack.pop_back();
            // The names of the top key come from path and were not pushed by the walk, so only
            // frames below it take a name away.
            if (!stack.empty()) names.pop_back();
            continue;
        }
        // next advances before the open, so a subkey that has vanished is not tried again.
        const std::string child = frame.children[frame.next++];
        HKEY sub = nullptr;
        LONG rc = RegOpenKeyExA(frame.key, child.c_str(), 0, KEY_READ, &sub);
        if (rc == ERROR_FILE_NOT_FOUND) continue;  // deleted since it was listed
        if (rc != ERROR_SUCCESS) return closeAll(rc);
        names.push_back(child);
        // enter pushes onto the stack and may move the frames, so the reference frame must not be
        // used after this call.
        if (rc = enter(sub); rc != ERROR_SUCCESS) return closeAll(rc);
    }
    return ERROR_SUCCESS;
}

// Replaces the contents of values. On a failure it keeps those read before the failing index.
LONG ReadRegistryValues(HKEY key, std::vector<RegistryValue>& values) {
    values.clear();
    RegistryValue value;
    std::vector<BYTE> data;
    for (DWORD i = 0;; ++i) {
        LONG rc = RegEnumValueA(key, i, value.name, &value.type, &data);
        if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (rc != ERROR_SUCCESS) return rc;
        value.data.assign(data.begin(), data.end());
        values.push_back(value);
    }
}

LONG DumpRegistryKey(HKEY root, const std::string& path, bool recursive, std::string& out) {
    std::vector<RegistryValue> values;
    return WalkRegistryKey(root, path, recursive,
                           [&](const std::vector<std::string>& names, HKEY key) -> LONG {
                               // Values are read before anything is appended, so a key whose
                               // values cannot be read leaves no key line in out.
                               if (LONG rc = ReadRegistryValues(key, values); rc != ERROR_SUCCESS)
                                   return rc;
                               out += KeyLine(root, names) + "\n";
                               for (const RegistryValue& v : values)
                                   out += FormatRegistryValue(v.name, v.type, v.data) + "\n";
                               return ERROR_SUCCESS;
                           });
}

bool ExportRegistryKey(HKEY root, const std::string& path, bool recursive, std::string& out) {
    return DumpRegistryKey(root, path, recursive, out) == ERROR_SUCCESS;
}

bool ImportRegistryText(const std::string& text, std::string& error) {
    HKEY key = nullptr;
    int lineNumber = 0;
    // Closes the open key as well as setting the message, so callers must return its result at
    // once.
    auto fail = [&](const std::string& why) {
        error = "line " + std::to_string(lineNumber) + ": " + why;
        if (key) RegCloseKey(key);
        return false;
    };
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // A carriage return is not a blank to the cursor. Left in place, it would turn a last hex
        // byte ff into a three-character word and be refused.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Cursor c{line};
        if (c.atEnd() || line[c.pos] == '#') continue;

        if (line[c.pos] == '[') {
            // The first ']' ends the root. Key names come later in quotes, so a ']' inside one
            // does no harm.
            size_t close = line.find(']', c.pos);
            if (close == std::string::npos) return fail("key line without ']'");
            HKEY root = ParseRootName(line.substr(c.pos + 1, close - c.pos - 1));
            if (!root) return fail("unknown root");
            c.pos = close + 1;
            std::string path, name;
            while (!c.atEnd()) {
                if (!c.quoted(name)) return fail("bad key name");
                // Names are joined with backslashes below, so one holding a backslash would turn
                // into two keys.
                if (name.empty() || name.find('\\') != std::string::npos)
                    return fail("a key name is empty or holds a backslash");
                path += (path.empty() ? "" : "\\") + name;
            }
            if (key) RegCloseKey(key);
            // Cleared so that fail does not close the old handle a second time if the new key
            // cannot be created.
            key = nullptr;
            if (LONG rc = RegCreateKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr);
                rc != ERROR_SUCCESS)
                return fail("cannot create the key: " + RegistryErrorMessage(rc));
            continue;
        }

        if (!key) return fail("a value before any key");
        std::string name, kind, data;
        if (!c.quoted(name)) return fail("bad value name");
        std::string equals;
        // A word runs to the next blank, so a blank is required after the '=': "N"= sz "x" is
        // accepted, "N" =sz "x" is not.
        if (!c.word(equals) || equals != "=") return fail("'=' expected");
        if (!c.word(kind)) return fail("value type expected");
        DWORD type;
        if (kind == "sz" || kind == "expand_sz") {
            type = kind == "sz" ? REG_SZ : REG_EXPAND_SZ;
            if (!c.quoted(data)) return fail("bad text");
            data += '\0';
        } else if (kind == "dword") {
            unsigned long long v = 0;
            if (!c.number(v) || v > 0xFFFFFFFFull) return fail("bad number");
            type = REG_DWORD;
            // Stores the lowest byte first, matching FormatRegistryValue: 42 becomes 2a 00 00 00.
            for (int i = 0; i < 4; ++i) data += static_cast<char>((v >> (8 * i)) & 0xFF);
        } else if (kind == "hex") {
            unsigned long long t = 0;
            if (!c.number(t) || t > 0xFFFFFFFFull) return fail("bad type number");
            type = static_cast<DWORD>(t);
            std::string byte;
            // Ends at the end of the line. No bytes at all is valid and gives a value with empty
            // data.
            while (c.word(byte)) {
                if (byte.size() != 2 || HexDigit(byte[0]) < 0 || HexDigit(byte[1]) < 0)
                    return fail("bad hex byte");
                data += static_cast<char>(HexDigit(byte[0]) * 16 + HexDigit(byte[1]));
            }
        } else {
            return fail("unknown value type '" + kind + "'");
        }
        // Checked before the write, so a line with something left over, such as sz "a" b, changes
        // nothing.
        if (!c.atEnd()) return fail("trailing text");
        if (LONG rc =
                RegSetValueExA(key, name.c_str(), type, reinterpret_cast<const BYTE*>(data.data()),
                               static_cast<DWORD>(data.size()));
            rc != ERROR_SUCCESS)
            return fail("cannot write the value: " + RegistryErrorMessage(rc));
    }
    if (key) RegCloseKey(key);
    return true;
}

}  // namespace platform
