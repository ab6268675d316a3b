/*
 * Saves shortcuts as Desktop Entry text and reads them back. SaveShellLink builds the whole text
 * in memory before it opens the file, storing the target twice: as Exec or URL for the host
 * desktop, and unmapped under the X-Windows keys. LoadShellLink reads only the X-Windows keys, so
 * the round trip depends on escapeString and unescapeString staying exact inverses, not on the
 * Exec quoting.
 */
#include "platform/shell/shell_link.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/path_map.h"

namespace platform {
namespace {

// Closes the file on early returns. unique_ptr does not call the deleter for a null pointer, so a
// failed open needs no special case.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Keeps each value on one physical line, because LoadShellLink cuts at every newline. Backslashes
// are escaped too: C:\new is stored as C:\\new, and would otherwise come back with a line break in
// place of \n.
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
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        char c = text[++i];
        // The escaped character is consumed together with its backslash, so \\n reads as a
        // backslash and an n, not as a line break. A character with no special meaning stands for
        // itself, which also covers the backslash.
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
    }
    return out;
}

// One quoted Exec argument: inside double quotes, ", `, $ and \ take a backslash, and a % is
// doubled everywhere (a single one starts a field code); the whole value is then
// string-escaped like any other.
std::string execQuoted(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        // For example, a$5% becomes "a\$5%%" here, and escapeString later doubles the backslash to
        // give "a\\$5%%".
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
        if (c == '%') out += '%';
    }
    out += '"';
    return out;
}

// An argument as the Exec key takes it: bare when it holds none of the reserved characters,
// quoted otherwise.
std::string execArgument(std::string_view utf8) {
    // An empty argument has to be quoted as "", or it would vanish between the blanks of the Exec
    // line.
    if (utf8.empty() || utf8.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string_view::npos)
        return execQuoted(utf8);
    std::string out;
    for (char c : utf8) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

// The arguments text split as a Windows program splits its command line: blanks separate,
// double quotes group, 2n backslashes before a quote give n and the quote groups, 2n + 1 give
// n and a literal quote; other backslashes are literal.
std::vector<std::string> windowsArguments(std::string_view text) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i == text.size()) break;
        std::string argument;
        bool quoted = false;
        for (; i < text.size(); ++i) {
            char c = text[i];
            if (!quoted && (c == ' ' || c == '\t')) break;
            if (c == '\\') {
                // The whole run is measured first, because what its backslashes mean depends on
                // whether a quote follows. With three before a quote, run / 2 adds one backslash
                // and the odd one makes the quote literal; in C:\a\b no quote follows, so each
                // stays.
                size_t run = 0;
                while (i + run < text.size() && text[i + run] == '\\') ++run;
                if (i + run < text.size() && text[i + run] == '"') {
                    argument.append(run / 2, '\\');
                    if (run % 2)
                        argument += '"';
                    else
                        quoted = !quoted;
                    // Lands on the quote, which the loop's own ++i then passes. The other branch
                    // stops on the last backslash for the same reason.
                    i += run;
                } else {
                    argument.append(run, '\\');
                    i += run - 1;
                }
            } else if (c == '"') {
                quoted = !quoted;
            } else {
                argument += c;
            }
        }
        // A pair of quotes with nothing inside still arrives here and yields an empty argument.
        out.push_back(argument);
    }
    return out;
}

bool isProgram(std::string_view target) {
    // Only the last path component counts, so the dot in C:\a.b\tool is ignored and the target is
    // a program without an extension.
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
    // The bytes are read as unsigned so that c >> 4 stays within 0 to 15 for UTF-8 bytes above
    // 127: C3 A9 becomes %C3%A9.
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
    // A file named just ".lnk" keeps its name, so the Name key is not left empty.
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
        if (arguments)
            for (const std::string& argument : windowsArguments(Cp1252ToUtf8(arguments)))
                exec += " " + execArgument(argument);
        // Escaping comes last, over the finished command: the reader undoes string escapes first
        // and the Exec quoting after that.
        text += "Exec=" + escapeString(exec) + "\n";
    } else {
        text += "Type=Link\n";
        text += "Name=" + escapeString(Cp1252ToUtf8(name)) + "\n";
        text += "URL=file://" + percentEncoded(host) + "\n";
    }
    text += "X-Windows-Target=" + escapeString(Cp1252ToUtf8(target)) + "\n";
    // Null writes no key, but an empty string does, so LoadShellLink can report hasArguments for
    // arguments that were set to nothing.
    if (arguments) text += "X-Windows-Arguments=" + escapeString(Cp1252ToUtf8(arguments)) + "\n";

    File file(OpenFile(linkPath, "wb"));
    if (!file) return -1;
    if (std::fwrite(text.data(), 1, text.size(), file.get()) != text.size()) return -1;
    // Buffered data may fail to reach the disk until the close, so its result counts. release()
    // gives up ownership first, or the deleter would close the file a second time.
    return std::fclose(file.release()) == 0 ? 0 : -1;
}

bool LoadShellLink(std::string_view linkPath, ShellLink& link) {
    File file(OpenFile(linkPath, "rb"));
    if (!file) return false;
    std::string text;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file.get())) > 0) text.append(block, n);
    // rfind with position 0 tests only the start of the text. Up to here a failure leaves `link`
    // untouched; from here on it is reset even when the result is false.
    if (text.rfind("[Desktop Entry]\n", 0) != 0) return false;

    link = ShellLink();
    bool hasTarget = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + start, end - start);
        // False means either another key or a value that cp1252 conversion rejected, so neither
        // sets a flag. The key includes its "=", so a longer key name cannot match.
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
