#include "platform/registry_text.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform {
namespace {

std::string Quote(const std::string& bytes) {
    std::string out = "\"";
    for (char ch : bytes) {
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
    const std::string& line;
    size_t pos = 0;

    void skipBlanks() {
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    }
    bool atEnd() {
        skipBlanks();
        return pos >= line.size();
    }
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
                    if (pos + 2 >= line.size()) return false;
                    int hi = HexDigit(line[pos + 1]), lo = HexDigit(line[pos + 2]);
                    if (hi < 0 || lo < 0) return false;
                    out += static_cast<char>(hi * 16 + lo);
                    pos += 2;
                    break;
                }
                default:
                    return false;
            }
        }
        return false;  // no closing quote
    }
    bool word(std::string& out) {
        skipBlanks();
        size_t start = pos;
        while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
        out = line.substr(start, pos - start);
        return !out.empty();
    }
    bool number(unsigned long long& value) {
        std::string text;
        if (!word(text)) return false;
        char* end = nullptr;
        value = std::strtoull(text.c_str(), &end, 0);
        return *end == '\0' && text[0] != '-';
    }
};

bool TerminatedText(const std::string& bytes) {
    return !bytes.empty() && bytes.back() == '\0' && bytes.find('\0') == bytes.size() - 1;
}

std::string KeyLine(HKEY root, const std::vector<std::string>& names) {
    std::string line = std::string("[") + RootName(root) + "]";
    for (const std::string& n : names) line += " " + Quote(n);
    return line;
}

bool ExportOpenKey(HKEY root, HKEY key, std::vector<std::string>& names, bool recursive,
                   std::string& out) {
    out += KeyLine(root, names) + "\n";
    std::string name;
    DWORD type = 0;
    std::vector<BYTE> data;
    for (DWORD i = 0; RegEnumValueA(key, i, name, &type, &data) == ERROR_SUCCESS; ++i)
        out += FormatRegistryValue(name, type, std::string(data.begin(), data.end())) + "\n";
    if (!recursive) return true;
    std::vector<std::string> children;
    for (DWORD i = 0; RegEnumKeyExA(key, i, name) == ERROR_SUCCESS; ++i) children.push_back(name);
    for (const std::string& child : children) {
        HKEY sub = nullptr;
        if (RegOpenKeyExA(key, child.c_str(), 0, KEY_READ, &sub) != ERROR_SUCCESS) return false;
        names.push_back(child);
        bool ok = ExportOpenKey(root, sub, names, true, out);
        names.pop_back();
        RegCloseKey(sub);
        if (!ok) return false;
    }
    return true;
}

}  // namespace

HKEY ParseRootName(const std::string& name) {
    if (name == "HKEY_CLASSES_ROOT" || name == "HKCR") return HKEY_CLASSES_ROOT;
    if (name == "HKEY_CURRENT_USER" || name == "HKCU") return HKEY_CURRENT_USER;
    if (name == "HKEY_LOCAL_MACHINE" || name == "HKLM") return HKEY_LOCAL_MACHINE;
    if (name == "HKEY_USERS" || name == "HKU") return HKEY_USERS;
    return nullptr;
}

std::string FormatRegistryValue(const std::string& name, DWORD type, const std::string& bytes) {
    std::string line = Quote(name) + " = ";
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && TerminatedText(bytes))
        return line + (type == REG_SZ ? "sz " : "expand_sz ") +
               Quote(bytes.substr(0, bytes.size() - 1));
    if (type == REG_DWORD && bytes.size() == 4) {
        auto b = [&](int i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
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

bool ExportRegistryKey(HKEY root, const std::string& path, bool recursive, std::string& out) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    std::vector<std::string> names;
    for (size_t start = 0; start < path.size();) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) names.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    bool ok = ExportOpenKey(root, key, names, recursive, out);
    RegCloseKey(key);
    return ok;
}

bool ImportRegistryText(const std::string& text, std::string& error) {
    HKEY key = nullptr;
    int lineNumber = 0;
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
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Cursor c{line};
        if (c.atEnd() || line[c.pos] == '#') continue;

        if (line[c.pos] == '[') {
            size_t close = line.find(']', c.pos);
            if (close == std::string::npos) return fail("key line without ']'");
            HKEY root = ParseRootName(line.substr(c.pos + 1, close - c.pos - 1));
            if (!root) return fail("unknown root");
            c.pos = close + 1;
            std::string path, name;
            while (!c.atEnd()) {
                if (!c.quoted(name)) return fail("bad key name");
                if (name.empty() || name.find('\\') != std::string::npos)
                    return fail("a key name is empty or holds a backslash");
                path += (path.empty() ? "" : "\\") + name;
            }
            if (key) RegCloseKey(key);
            key = nullptr;
            if (RegCreateKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS, &key, nullptr) !=
                ERROR_SUCCESS)
                return fail("cannot create the key");
            continue;
        }

        if (!key) return fail("a value before any key");
        std::string name, kind, data;
        if (!c.quoted(name)) return fail("bad value name");
        std::string equals;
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
            for (int i = 0; i < 4; ++i) data += static_cast<char>((v >> (8 * i)) & 0xFF);
        } else if (kind == "hex") {
            unsigned long long t = 0;
            if (!c.number(t) || t > 0xFFFFFFFFull) return fail("bad type number");
            type = static_cast<DWORD>(t);
            std::string byte;
            while (c.word(byte)) {
                if (byte.size() != 2 || HexDigit(byte[0]) < 0 || HexDigit(byte[1]) < 0)
                    return fail("bad hex byte");
                data += static_cast<char>(HexDigit(byte[0]) * 16 + HexDigit(byte[1]));
            }
        } else {
            return fail("unknown value type '" + kind + "'");
        }
        if (!c.atEnd()) return fail("trailing text");
        if (RegSetValueExA(key, name.c_str(), type, reinterpret_cast<const BYTE*>(data.data()),
                           static_cast<DWORD>(data.size())) != ERROR_SUCCESS)
            return fail("cannot write the value");
    }
    if (key) RegCloseKey(key);
    return true;
}

}  // namespace platform
