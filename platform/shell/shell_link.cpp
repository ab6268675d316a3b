#include "platform/shell/shell_link.h"

#include <cstdio>
#include <memory>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/path_map.h"

namespace platform {
namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string escapeString(std::string_view utf8) {
    std::string out;
    for (char c : utf8) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string unescapeString(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// One quoted Exec argument: inside double quotes, ", `, $ and \ take a backslash; the whole
// value is then string-escaped like any other.
std::string execQuoted(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

bool isProgram(std::string_view target) {
    size_t slash = target.find_last_of("\\/");
    std::string_view name = slash == std::string_view::npos ? target : target.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return true;
    std::string extension = FoldCase(name.substr(dot));
    return extension == ".exe" || extension == ".com" || extension == ".bat";
}

std::string percentEncoded(std::string_view path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                     c == '/' || c == '-' || c == '_' || c == '.' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace

int SaveShellLink(std::string_view linkPath, std::string_view target, const char* arguments) {
    size_t slash = linkPath.find_last_of("\\/");
    std::string_view name = slash == std::string_view::npos ? linkPath : linkPath.substr(slash + 1);
    if (name.size() > 4 && EqualsIgnoreCase(name.substr(name.size() - 4), ".lnk"))
        name.remove_suffix(4);

    // A target that does not map (another machine's drive) still gets its Windows name.
    std::string host;
    if (!ToHostPath(target, host)) host = Cp1252ToUtf8(target);

    std::string text = "[Desktop Entry]\n";
    if (isProgram(target)) {
        text += "Type=Application\n";
        text += "Name=" + escapeString(Cp1252ToUtf8(name)) + "\n";
        std::string exec = execQuoted(host);
        if (arguments && *arguments) exec += " " + Cp1252ToUtf8(arguments);
        text += "Exec=" + escapeString(exec) + "\n";
    } else {
        text += "Type=Link\n";
        text += "Name=" + escapeString(Cp1252ToUtf8(name)) + "\n";
        text += "URL=file://" + percentEncoded(host) + "\n";
    }
    text += "X-Windows-Target=" + escapeString(Cp1252ToUtf8(target)) + "\n";
    if (arguments) text += "X-Windows-Arguments=" + escapeString(Cp1252ToUtf8(arguments)) + "\n";

    File file(OpenFile(linkPath, "wb"));
    if (!file) return -1;
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) return -1;
    return std::fclose(file.release()) == 0 ? 0 : -1;
}

bool LoadShellLink(std::string_view linkPath, ShellLink& link) {
    File file(OpenFile(linkPath, "rb"));
    if (!file) return false;
    std::string text;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file.get())) > 0) text.append(block, n);
    if (text.rfind("[Desktop Entry]\n", 0) != 0) return false;

    link = ShellLink();
    bool hasTarget = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        auto value = [&](std::string_view key, std::string& out) {
            if (line.substr(0, key.size()) != key) return false;
            return Utf8ToCp1252(unescapeString(line.substr(key.size())), out);
        };
        if (value("X-Windows-Target=", link.target)) hasTarget = true;
        if (value("X-Windows-Arguments=", link.arguments)) link.hasArguments = true;
        start = end + 1;
    }
    return hasTarget;
}

}  // namespace platform
