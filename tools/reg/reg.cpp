// reg: query, change, export and import the machine's registry ($PLATFORM_ROOT/registry.db),
// with the command syntax of the Windows registry tool.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/registry_file.h"
#include "platform/registry_text.h"

using namespace platform;

namespace {

const char kVersion[] = "reg 2.0\n";

// Printed to standard output by --help, while mistakes in the arguments get only the one line from
// Usage. A new switch needs both a line here and its name in the `allowed` string which its
// command gives to ParseOptions. The exit statuses listed at the end are the ones Fail and Usage
// return.
const char kUsage[] =
    "usage: reg COMMAND ...\n"
    "  reg query KEY [/v NAME | /ve] [/s]\n"
    "      show the values of KEY (or the one NAME, /ve the default value) and its subkeys;\n"
    "      /s: every key below it too\n"
    "  reg add KEY [/v NAME | /ve] [/t TYPE] [/s SEP] [/d DATA] [/f]\n"
    "      make KEY and set the value NAME (/ve the default value) to DATA; TYPE is REG_SZ\n"
    "      (the default), REG_EXPAND_SZ, REG_MULTI_SZ (texts separated by \\0, or by SEP),\n"
    "      REG_DWORD or REG_QWORD (decimal or 0x...), REG_BINARY or REG_NONE (hex digits)\n"
    "  reg delete KEY [/v NAME | /ve | /va] [/f]\n"
    "      delete KEY with everything below it, or only the value NAME, the default value,\n"
    "      or (/va) every value of KEY\n"
    "  reg export KEY FILE [/y]   write KEY and everything below it to the .reg file FILE\n"
    "  reg import FILE            apply the .reg file FILE (either version)\n"
    "  reg dump [KEY] FILE        write KEY (or the whole registry) in the exact text form\n"
    "  reg load FILE              read keys and values from a file of that form\n"
    "  reg check [FILE]           check the registry for damage; with FILE, save what can\n"
    "                             still be read there, in the exact text form\n"
    "KEY is ROOT\\path, ROOT one of HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT,\n"
    "HKEY_USERS (or HKLM, HKCU, HKCR, HKU), in any case. FILE is a file of this computer; '-'\n"
    "is standard output (dump, export) or input (load, import). Deleting, overwriting a\n"
    "value (add) and overwriting a file (export) ask first on a terminal; /f and /y answer\n"
    "yes (dump and check write their FILE as told). Names and texts are\n"
    "UTF-8 here and the registry's ANSI code page (cp1252) inside it. The exact text form is\n"
    "described in platform/registry_text.h, the .reg form in platform/registry_file.h.\n"
    "The registry is the one of the machine root PLATFORM_ROOT.\n"
    "Exit status: 0 done, 1 failed (the message names the cause), 2 bad arguments.\n";

// Returns the exit status 1, so that a command can report and leave in one expression, `return
// Fail(...)`. The message goes to standard error and so does not mix with data that dump or export
// write to standard output.
int Fail(const std::string& message) {
    std::fprintf(stderr, "reg: %s\n", message.c_str());
    return 1;
}

// The counterpart of Fail for a wrong command line: exit status 2 and a pointer to the help text.
int Usage(const std::string& message) {
    std::fprintf(stderr, "reg: %s (see reg --help)\n", message.c_str());
    return 2;
}

// The message for a registry failure about `what`.
int RegistryFailure(const std::string& what, LONG rc) {
    std::string message = what + ": " + RegistryErrorMessage(rc);
    // Only for a damaged database can `reg check` add something to the message; other codes are
    // explained by their text alone.
    if (rc == ERROR_BADDB) message += " (reg check tells more)";
    return Fail(message);
}

// Asks on a terminal; without one (or with `yes`) the answer is yes.
bool Confirm(const std::string& question, bool yes) {
    if (yes || !IsInteractive()) return true;
    // The question goes to standard error, so it stays visible and out of the data when standard
    // output is redirected.
    std::fprintf(stderr, "%s (Yes/No)? ", question.c_str());
    std::string answer;
    // End of input at the prompt counts as a no, as does an answer outside the five spellings
    // below, so a stray Enter cancels.
    if (!std::getline(std::cin, answer)) return false;
    return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES";
}

// A command line's switches: each one once, some with an argument.
struct Options {
    // The arguments that are not switches, in the order given. Each command checks their number
    // itself.
    std::vector<std::string> positional;
    bool ve = false, va = false, s = false, f = false, y = false;
    // The has... flags tell a switch given with an empty argument from one not given: `/v ""` sets
    // hasV and leaves v empty. They also catch a switch given twice.
    bool hasV = false, hasT = false, hasD = false, hasSep = false;
    std::string v, t, d, sep;
};

// Compares without regard to case and takes '-' for '/', so "/VE", "-ve" and "/ve" are the same.
// Only `arg` is folded, so `name` has to be in lower case. The length is compared first, which
// also keeps an empty argument from being indexed.
bool SameSwitch(const std::string& arg, const char* name) {
    if (arg.size() != std::strlen(name) || (arg[0] != '/' && arg[0] != '-')) return false;
    for (size_t i = 1; i < arg.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(arg[i])) != name[i]) return false;
    return true;
}

// "/x" of up to three letters; anything else (a key, "dir/a.reg") is an argument.
bool LooksLikeSwitch(const std::string& a) {
    // "/abc" (size 4) counts as a switch, while "/abcd", "/a1" and "/" do not. ParseOptions asks
    // this only after the known switches have failed to match, to turn a mistyped one into an
    // error instead of a key or file name. Only '/' is looked at, so the file name "-" passes
    // through as an argument.
    if (a.size() < 2 || a.size() > 4 || a[0] != '/') return false;
    for (size_t i = 1; i < a.size(); ++i)
        if (!std::isalpha(static_cast<unsigned char>(a[i]))) return false;
    return true;
}

// `allowed` lists the switches the command takes ("v ve t d f s"), `sWithArgument` whether /s
// takes a separator (add) or stands alone (query).
bool ParseOptions(const std::vector<std::string>& args, const std::string& allowed,
                  bool sWithArgument, Options& o, std::string& error) {
    // The spaces put around both strings make this a whole-word search: with "ve va" allowed, "v"
    // is not found, though it is a part of both words.
    auto allows = [&](const std::string& name) {
        return (" " + allowed + " ").find(" " + name + " ") != std::string::npos;
    };
    // Starts at 1 because args[0] is the command name.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the argument after the switch and moves the loop's own `i` past it, so it is not
        // looked at as a switch itself. In `/d /f` the text "/f" is therefore the data, and the
        // force switch is not set.
        auto value = [&](bool& has, std::string& into, const char* name) {
            if (has) {
                error = std::string("/") + name + " given twice";
                return false;
            }
            if (i + 1 >= args.size()) {
                error = std::string("/") + name + " needs a value";
                return false;
            }
            has = true;
            into = args[++i];
            return true;
        };
        auto flag = [&](bool& into, const char* name) {
            if (into) {
                error = std::string("/") + name + " given twice";
                return false;
            }
            into = true;
            return true;
        };
        bool ok;
        // A switch that the command does not allow fails its `allows` test and drops down the
        // chain to LooksLikeSwitch, which reports it as unknown. `/y` given to query ends there.
        if (SameSwitch(a, "/v") && allows("v"))
            ok = value(o.hasV, o.v, "v");
        else if (SameSwitch(a, "/ve") && allows("ve"))
            ok = flag(o.ve, "ve");
        else if (SameSwitch(a, "/va") && allows("va"))
            ok = flag(o.va, "va");
        else if (SameSwitch(a, "/t") && allows("t"))
            ok = value(o.hasT, o.t, "t");
        else if (SameSwitch(a, "/d") && allows("d"))
            ok = value(o.hasD, o.d, "d");
        else if (SameSwitch(a, "/s") && allows("s"))
            ok = sWithArgument ? value(o.hasSep, o.sep, "s") : flag(o.s, "s");
        else if (SameSwitch(a, "/f") && allows("f"))
            ok = flag(o.f, "f");
        else if (SameSwitch(a, "/y") && allows("y"))
            ok = flag(o.y, "y");
        else if (LooksLikeSwitch(a)) {
            error = a + ": unknown switch";
            return false;
        } else {
            o.positional.push_back(a), ok = true;
        }
        if (!ok) return false;
    }
    // The three choose which values are meant, so at most one may be given. None at all is
    // accepted here, and the commands give that case a meaning of their own: add only makes the
    // key, delete removes the whole key.
    if (int(o.hasV) + int(o.ve) + int(o.va) > 1) {
        error = "/v, /ve and /va exclude each other";
        return false;
    }
    return true;
}

// A key named on the command line: the root, the path below it in cp1252, and the name as
// given, for messages.
struct KeyArg {
    HKEY root = nullptr;
    std::string path;
    std::string shown;
};

// Returns 0 with `key` filled in, or the exit status to leave with once the message is printed,
// hence the callers' `if (int rc = ParseKey(...)) return rc;`. A character that cp1252 lacks is a
// failure (1); a text that does not split into root and path is a bad argument (2).
int ParseKey(const std::string& text, KeyArg& key) {
    std::string ansi;
    if (!Utf8ToCp1252(text, ansi))
        return Fail(text + ": holds a character outside the ANSI code page (cp1252)");
    if (!SplitRegistryKeyName(ansi, key.root, key.path))
        return Usage(text + ": not a registry key (ROOT\\path)");
    // Put together from the parsed parts and turned back into UTF-8, not copied from `text`. The
    // backslash is left out for a bare root, whose path is empty.
    key.shown =
        RootName(key.root) + std::string(key.path.empty() ? "" : "\\") + Cp1252ToUtf8(key.path);
    return 0;
}

bool ToAnsi(const std::string& utf8, std::string& out) {
    return Utf8ToCp1252(utf8, out);
}

// reg query's layout of one value: four spaces, name, type, data, four spaces between.
std::string TypeName(DWORD type) {
    // Indexed by the type code itself, REG_NONE being 0 and REG_QWORD 11, so the order must not
    // change and no entry may be left out.
    static const char* names[] = {"REG_NONE",
                                  "REG_SZ",
                                  "REG_EXPAND_SZ",
                                  "REG_BINARY",
                                  "REG_DWORD",
                                  "REG_DWORD_BIG_ENDIAN",
                                  "REG_LINK",
                                  "REG_MULTI_SZ",
                                  "REG_RESOURCE_LIST",
                                  "REG_FULL_RESOURCE_DESCRIPTOR",
                                  "REG_RESOURCE_REQUIREMENTS_LIST",
                                  "REG_QWORD"};
    if (type < std::size(names)) return names[type];
    // A code past the table is shown as a number, 12 as "0xC". The longest text, "0x" with eight
    // digits and the closing null, takes 11 of the 16 characters.
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", type);
    return text;
}

std::string Hex(const std::string& bytes) {
    std::string out;
    char h[3];
    for (char c : bytes) {
        // Without the cast a byte from 0x80 up could be sign-extended where char is signed, and
        // would then print as FFFFFF80 instead of 80, cut short by the small buffer.
        std::snprintf(h, sizeof h, "%02X", static_cast<unsigned char>(c));
        out += h;
    }
    return out;
}

// Goes from the last byte to the first, so the last one ends up highest: 78 56 34 12 gives
// 0x12345678. More than eight bytes would push the high ones out of the result; ShowData calls it
// only for four or eight.
uint64_t LittleEndian(const std::string& bytes) {
    uint64_t v = 0;
    for (size_t i = bytes.size(); i-- > 0;) v = v << 8 | static_cast<unsigned char>(bytes[i]);
    return v;
}

std::string ShowData(DWORD type, const std::string& d) {
    char number[24];
    switch (type) {
        case REG_SZ:
        case REG_EXPAND_SZ:
            // Shows the text up to its first null. Data stored without one gives npos from find,
            // and substr then takes all of it.
            return Cp1252ToUtf8(d.substr(0, d.find('\0')));
        case REG_MULTI_SZ: {
            std::string out, item;
            std::string body = d;
            while (!body.empty() && body.back() == '\0') body.pop_back();
            // Prints the texts with a visible \0 between them, the form that add reads back by
            // default. For the bytes a, 0, b, 0, 0 the trailing nulls are gone already and `body`
            // has size 3: the first pass takes "a" and sets start to 2, the second adds "\0b" and
            // sets start to 4, which ends the loop. An empty list gives an empty text.
            for (size_t start = 0; start <= body.size() && !body.empty();) {
                size_t end = body.find('\0', start);
                if (end == std::string::npos) end = body.size();
                out += (start ? "\\0" : "") + Cp1252ToUtf8(body.substr(start, end - start));
                start = end + 1;
            }
            return out;
        }
        case REG_DWORD:
        case REG_QWORD:
            // The registry can hold a number type with data of another length. Such data is shown
            // as plain hex bytes, not read as a number it does not contain.
            if (d.size() == (type == REG_DWORD ? 4u : 8u)) {
                std::snprintf(number, sizeof number, "0x%llx",
                              static_cast<unsigned long long>(LittleEndian(d)));
                return number;
            }
            return Hex(d);
        default:
            return Hex(d);
    }
}

std::string ValueLine(const RegistryValue& v) {
    // The default value of a key is the one whose name is empty.
    std::string name = v.name.empty() ? "(Default)" : Cp1252ToUtf8(v.name);
    return "    " + name + "    " + TypeName(v.type) + "    " + ShowData(v.type, v.data);
}

std::string FullName(HKEY root, const std::vector<std::string>& names) {
    std::string out = RootName(root);
    for (const std::string& n : names) out += "\\" + Cp1252ToUtf8(n);
    return out;
}

int Query(const std::vector<std::string>& args) {
    Options o;
    std::string error;
    if (!ParseOptions(args, "v ve s", false, o, error)) return Usage(error);
    if (o.positional.size() != 1) return Usage("query takes one key");
    KeyArg key;
    if (int rc = ParseKey(o.positional[0], key)) return rc;
    std::string wanted;
    // With `one` set, the walk below looks for a single value; otherwise it lists everything. For
    // /ve `wanted` stays empty, which is just the name of the default value, so both cases share
    // one comparison.
    bool one = o.hasV || o.ve;
    if (o.hasV && !ToAnsi(o.v, wanted))
        return Fail(o.v + ": holds a character outside the ANSI code page (cp1252)");
    // The output is collected here and printed after the walk, so a registry error halfway through
    // leaves only the error message and no partial listing.
    std::string out;
    size_t matches = 0;
    std::vector<RegistryValue> values;
    LONG rc = WalkRegistryKey(key.root, key.path, o.s,
                              [&](const std::vector<std::string>& names, HKEY k) -> LONG {
                                  if (LONG rc = ReadRegistryValues(k, values); rc != ERROR_SUCCESS)
                                      return rc;
                                  std::string lines;
                                  for (const RegistryValue& v : values)
                                      if (!one || EqualsIgnoreCase(v.name, wanted))
                                          lines += ValueLine(v) + "\n";
                                  // In a search, a key without the value is passed over in
                                  // silence. In a plain query a key without values still gets its
                                  // heading.
                                  if (one && lines.empty()) return ERROR_SUCCESS;
                                  if (one) ++matches;
                                  out += "\n" + FullName(key.root, names) + "\n" + lines;
                                  // Subkeys are listed only for a plain query of one key. With /s
                                  // the walk visits them itself and they get headings of their
                                  // own, and a search wants none.
                                  if (o.s || one) return ERROR_SUCCESS;
                                  std::string name, subkeys;
                                  for (DWORD i = 0;; ++i) {
                                      LONG rc = RegEnumKeyExA(k, i, name);
                                      // The normal end of the enumeration, not a failure. Another
                                      // error code stops the walk and is reported by Query.
                                      if (rc == ERROR_NO_MORE_ITEMS) break;
                                      if (rc != ERROR_SUCCESS) return rc;
                                      std::vector<std::string> sub = names;
                                      sub.push_back(name);
                                      subkeys += FullName(key.root, sub) + "\n";
                                  }
                                  if (!subkeys.empty()) out += "\n" + subkeys;
                                  return ERROR_SUCCESS;
                              });
    if (rc != ERROR_SUCCESS) return RegistryFailure(key.shown, rc);
    if (one && matches == 0)
        return Fail(key.shown + ": " + (o.ve ? "the default value" : "value " + o.v) +
                    ": not found");
    // The count is of keys that hold the value. A search without a match has already left with
    // status 1 above.
    if (one && o.s) out += "\nEnd of search: " + std::to_string(matches) + " match(es) found.\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

// DATA of reg add as the bytes of TYPE.
bool ParseData(const std::string& type, const std::string& data, const std::string& sep,
               DWORD& code, std::string& bytes, std::string& error) {
    // Type names are accepted in any case; `type` itself is kept as typed for the error message.
    std::string upper = type;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Appends `data` to `bytes` as an unsigned number of `size` bytes, lowest byte first: 258 as a
    // REG_DWORD becomes 02 01 00 00. `max` holds the number to the range of the type.
    auto number = [&](uint64_t max, int size) {
        char* end = nullptr;
        errno = 0;
        unsigned long long v = std::strtoull(data.c_str(), &end, 0);
        // strtoull turns "-1" into a huge value without an error, so a leading sign is refused by
        // hand. `*end` catches trailing characters as in "12x", `errno` a number beyond 64 bits.
        // An empty text is refused too, so number types need a /d.
        if (data.empty() || *end || errno || v > max || data[0] == '-' || data[0] == '+') {
            error = data + ": not a " + std::to_string(size * 8) + "-bit unsigned number";
            return false;
        }
        for (int i = 0; i < size; ++i) bytes += static_cast<char>(v >> (8 * i) & 0xFF);
        return true;
    };
    auto text = [&](std::string& out) {
        if (ToAnsi(data, out)) return true;
        error = data + ": holds a character outside the ANSI code page (cp1252)";
        return false;
    };
    if (upper == "REG_SZ" || upper == "REG_EXPAND_SZ") {
        code = upper == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ;
        if (!text(bytes)) return false;
        // The closing null is part of the stored data. Without /d a text value becomes this one
        // null byte.
        bytes += '\0';
        return true;
    }
    if (upper == "REG_MULTI_SZ") {
        code = REG_MULTI_SZ;
        std::string ansi;
        if (!text(ansi)) return false;
        // The default separator is the two characters backslash and zero as typed on the command
        // line, not a null byte.
        std::string separator = sep.empty() ? "\\0" : sep;
        // Cuts the text at each separator and ends each piece with a null; one more null after the
        // loop ends the list. `a\0b` becomes 61 00 62 00 00. Empty data skips the loop and leaves
        // just the final null.
        for (size_t start = 0; !ansi.empty();) {
            size_t end = ansi.find(separator, start);
            if (end == std::string::npos) end = ansi.size();
            // An empty text in the middle would put two nulls in a row, which a reader of a
            // REG_MULTI_SZ takes for the end of the list, hiding the texts after it. So `a\0\0b`
            // is refused.
            if (end == start && end != ansi.size()) {
                error = data + ": an empty text inside a REG_MULTI_SZ";
                return false;
            }
            bytes += ansi.substr(start, end - start) + '\0';
            if (end == ansi.size()) break;
            start = end + separator.size();
        }
        bytes += '\0';
        return true;
    }
    // The comma sets the type code first and then returns what `number` returns.
    if (upper == "REG_DWORD") return code = REG_DWORD, number(0xFFFFFFFFull, 4);
    if (upper == "REG_QWORD") return code = REG_QWORD, number(~0ull, 8);
    if (upper == "REG_BINARY" || upper == "REG_NONE") {
        code = upper == "REG_BINARY" ? REG_BINARY : REG_NONE;
        // With an even length checked first, data[i + 1] below is in range. No data at all is
        // valid and gives a value of zero bytes.
        if (data.size() % 2) {
            error = data + ": not hex bytes (an odd number of digits)";
            return false;
        }
        for (size_t i = 0; i < data.size(); i += 2) {
            if (!std::isxdigit(static_cast<unsigned char>(data[i])) ||
                !std::isxdigit(static_cast<unsigned char>(data[i + 1]))) {
                error = data + ": not hex bytes";
                return false;
            }
            // Both characters are known to be hex digits by now, so stoi cannot throw: "fF" gives
            // the byte 0xFF.
            bytes += static_cast<char>(std::stoi(data.substr(i, 2), nullptr, 16));
        }
        return true;
    }
    error = type + ": unknown value type";
    return false;
}

int Add(const std::vector<std::string>& args) {
    Options o;
    std::string error;
    if (!ParseOptions(args, "v ve t d s f", true, o, error)) return Usage(error);
    if (o.positional.size() != 1) return Usage("add takes one key");
    // Without a value to apply them to, a type, data or separator would be dropped without a word,
    // so the command is refused.
    if ((o.hasT || o.hasD || o.hasSep) && !o.hasV && !o.ve)
        return Usage("/t, /d and /s need /v NAME or /ve");
    KeyArg key;
    if (int rc = ParseKey(o.positional[0], key)) return rc;
    std::string name, bytes;
    DWORD type = REG_SZ;
    if (o.hasV && !ToAnsi(o.v, name))
        return Fail(o.v + ": holds a character outside the ANSI code page (cp1252)");
    // The data is converted before the key is created below, so that a wrong type or number does
    // not leave a new, empty key behind.
    if ((o.hasV || o.ve) && !ParseData(o.hasT ? o.t : "REG_SZ", o.d, o.sep, type, bytes, error))
        return Fail(error);
    HKEY k = nullptr;
    // Opens the key if it exists and creates it if not. From here on the function runs through to
    // RegCloseKey, keeping its result in `status`, so the handle is released on each path.
    if (LONG rc = RegCreateKeyExA(key.root, key.path.c_str(), 0, KEY_ALL_ACCESS, &k, nullptr);
        rc != ERROR_SUCCESS)
        return RegistryFailure(key.shown, rc);
    int status = 0;
    if (o.hasV || o.ve) {
        std::string shown = o.ve ? "(Default)" : o.v;
        DWORD size = 0;
        // Asks only whether the value is there; the size is not used. Success leads to the
        // question, ERROR_FILE_NOT_FOUND goes straight to writing, and another code is a failure.
        // After a yes, `rc` is still ERROR_SUCCESS, so the second test is false and the third
        // writes the value.
        LONG rc = RegQueryValueExA(k, name.c_str(), nullptr, nullptr, &size);
        if (rc == ERROR_SUCCESS && !Confirm("Value " + shown + " exists, overwrite", o.f)) {
            status = Fail("cancelled");
        } else if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
            status = RegistryFailure(key.shown, rc);
        } else if ((rc = RegSetValueExA(k, name.c_str(), type,
                                        reinterpret_cast<const BYTE*>(bytes.data()),
                                        static_cast<DWORD>(bytes.size()))) != ERROR_SUCCESS) {
            status = RegistryFailure(key.shown + ": value " + shown, rc);
        }
    }
    RegCloseKey(k);
    return status;
}

int Delete(const std::vector<std::string>& args) {
    Options o;
    std::string error;
    if (!ParseOptions(args, "v ve va f", false, o, error)) return Usage(error);
    if (o.positional.size() != 1) return Usage("delete takes one key");
    KeyArg key;
    if (int rc = ParseKey(o.positional[0], key)) return rc;
    // With no value named, the whole key is meant, along with everything below it.
    if (!o.hasV && !o.ve && !o.va) {
        if (key.path.empty()) return Fail(key.shown + ": a root key cannot be deleted");
        HKEY k = nullptr;
        // Opens the key only to learn that it exists, so that nobody is asked to confirm deleting
        // a missing key. The handle is closed again before the tree is deleted by its path.
        if (LONG rc = RegOpenKeyExA(key.root, key.path.c_str(), 0, KEY_READ, &k);
            rc != ERROR_SUCCESS)
            return RegistryFailure(key.shown, rc);
        RegCloseKey(k);
        if (!Confirm("Permanently delete the registry key " + key.shown, o.f))
            return Fail("cancelled");
        LONG rc = RegDeleteTreeA(key.root, key.path.c_str());
        return rc == ERROR_SUCCESS ? 0 : RegistryFailure(key.shown, rc);
    }
    HKEY k = nullptr;
    if (LONG rc = RegOpenKeyExA(key.root, key.path.c_str(), 0, KEY_ALL_ACCESS, &k);
        rc != ERROR_SUCCESS)
        return RegistryFailure(key.shown, rc);
    std::vector<std::string> names;
    std::string shown;
    if (o.va) {
        std::vector<RegistryValue> values;
        if (LONG rc = ReadRegistryValues(k, values); rc != ERROR_SUCCESS) {
            RegCloseKey(k);
            return RegistryFailure(key.shown, rc);
        }
        // The names are copied before the first deletion, so the loop below does not depend on an
        // enumeration that changes as values go. A key without values leaves the list empty, and
        // the command succeeds.
        for (const RegistryValue& v : values) names.push_back(v.name);
        shown = "all values under " + key.shown;
    } else {
        std::string name;
        if (o.hasV && !ToAnsi(o.v, name)) {
            RegCloseKey(k);
            return Fail(o.v + ": holds a character outside the ANSI code page (cp1252)");
        }
        // For /ve `name` is still empty, which is the name of the default value.
        names.push_back(name);
        shown = "the registry value " + (o.ve ? std::string("(Default)") : o.v);
    }
    int status = 0;
    if (!Confirm("Delete " + shown, o.f)) {
        status = Fail("cancelled");
    } else {
        for (const std::string& name : names) {
            LONG rc = RegDeleteValueA(k, name.c_str());
            if (rc != ERROR_SUCCESS) {
                status = RegistryFailure(
                    key.shown + ": " +
                        (name.empty() ? "the default value" : "value " + Cp1252ToUtf8(name)),
                    rc);
                // Stops at the first failure. Values deleted before it stay deleted; nothing is
                // put back.
                break;
            }
        }
    }
    RegCloseKey(k);
    return status;
}

// Reads a host file whole ('-': standard input).
bool ReadFile(const std::string& file, std::string& bytes) {
    if (file == "-") {
        // Through stdio, which tells a read error (a closed standard input) from the end.
        char chunk[65536];
        errno = 0;
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0;) bytes.append(chunk, n);
        return !std::ferror(stdin);
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int ReadFailure(const std::string& file) {
    return Fail(file + (file == "-" ? ": cannot read: " : ": cannot open: ") +
                std::strerror(errno));
}

int WriteFile(const std::string& file, const std::string& bytes) {
    if (file == "-") {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : Fail("standard output: cannot write");
    }
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return Fail(file + ": cannot create: " + std::strerror(errno));
    // The flush pushes buffered bytes out while an error can still be reported. Left to the
    // destructor, a full disk would go unnoticed and the command would return 0.
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush())
        return Fail(file + ": cannot write: " + std::strerror(errno));
    return 0;
}

// Whether FILE may be written: asks on a terminal when it exists.
bool MayOverwrite(const std::string& file, bool yes) {
    // Standard output has nothing to overwrite, so there is no question.
    if (file == "-") return true;
    std::ifstream existing(file);
    return !existing || Confirm("File " + file + " already exists. Overwrite", yes);
}

int Export(const std::vector<std::string>& args) {
    Options o;
    std::string error;
    if (!ParseOptions(args, "y", false, o, error)) return Usage(error);
    if (o.positional.size() != 2) return Usage("export takes a key and a file");
    KeyArg key;
    if (int rc = ParseKey(o.positional[0], key)) return rc;
    const std::string& file = o.positional[1];
    // Asked before the registry is read, so a no costs no work.
    if (!MayOverwrite(file, o.y)) return Fail("cancelled");
    // The whole file is made before anything is written, so that a failing registry never
    // leaves a truncated file behind.
    std::string bytes, problem;
    LONG rc = ExportRegFile(key.root, key.path, bytes, problem);
    // `problem` is filled when the .reg form cannot carry a name. That case gets its own message,
    // which points to dump, since the exact text form can hold it.
    if (rc == ERROR_INVALID_PARAMETER && !problem.empty())
        return Fail(key.shown + ": " + problem + "; reg dump keeps such names");
    if (rc != ERROR_SUCCESS) return RegistryFailure(key.shown, rc);
    return WriteFile(file, bytes);
}

int Import(const std::vector<std::string>& args) {
    // Takes no switches, so ParseOptions is not used: the size counts the command name, and the
    // argument is a file name whatever it looks like. Load does the same.
    if (args.size() != 2) return Usage("import takes one file");
    std::string bytes, error;
    if (!ReadFile(args[1], bytes)) return ReadFailure(args[1]);
    if (!ImportRegFile(bytes, error)) return Fail(args[1] + ": " + error);
    return 0;
}

int Dump(const std::vector<std::string>& args) {
    if (args.size() != 2 && args.size() != 3) return Usage("dump takes [KEY] FILE");
    const std::string& file = args.back();
    // Both forms of the command append to this one string, and it is written only after the last
    // key was read. A registry error therefore leaves an existing FILE untouched.
    std::string out = "# registry dump\n";
    if (args.size() == 2) {
        // Without a KEY the four roots are dumped one after another into the same text, in this
        // order; the first failure ends the command.
        for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS})
            if (LONG rc = DumpRegistryKey(root, "", true, out); rc != ERROR_SUCCESS)
                return RegistryFailure(RootName(root), rc);
    } else {
        KeyArg key;
        if (int rc = ParseKey(args[1], key)) return rc;
        if (LONG rc = DumpRegistryKey(key.root, key.path, true, out); rc != ERROR_SUCCESS)
            return RegistryFailure(key.shown, rc);
    }
    return WriteFile(file, out);
}

int Load(const std::vector<std::string>& args) {
    if (args.size() != 2) return Usage("load takes one file");
    std::string text, error;
    if (!ReadFile(args[1], text)) return ReadFailure(args[1]);
    if (!ImportRegistryText(text, error)) return Fail(args[1] + ": " + error);
    return 0;
}

int Check(const std::vector<std::string>& args) {
    if (args.size() > 2) return Usage("check takes at most a file");
    std::vector<std::string> problems;
    LONG rc = RegCheckDatabase(problems);
    if (rc == ERROR_SUCCESS) {
        std::printf("%s/registry.db: no damage found\n", MachineRoot().c_str());
        return 0;
    }
    // Only ERROR_BADDB means damage that can be salvaged. Other codes say that the check itself
    // could not be done.
    if (rc != ERROR_BADDB) return RegistryFailure(MachineRoot() + "/registry.db", rc);
    std::printf("%s/registry.db: damaged\n", MachineRoot().c_str());
    for (const std::string& p : problems) std::printf("  %s\n", p.c_str());
    std::vector<SalvagedKey> keys;
    // Counts what RegSalvage could not recover; it is shown beside the number of readable keys and
    // values.
    size_t lost = 0;
    if (LONG s = RegSalvage(keys, lost); s != ERROR_SUCCESS) {
        std::printf("nothing can be read: %s\n", RegistryErrorMessage(s).c_str());
        return 1;
    }
    size_t values = 0;
    std::string out = "# saved from a damaged registry\n";
    for (const SalvagedKey& k : keys) {
        values += k.values.size();
        std::string line = std::string("[") + RootName(k.root) + "]";
        for (const std::string& n : k.names) {
            std::string quoted = FormatRegistryValue(n, REG_NONE, "");
            line += " " + quoted.substr(0, quoted.find(" = "));
        }
        // Writes one heading line for the key, then a line for each of its values, so each value
        // belongs to the heading above it.
        out += line + "\n";
        for (const SalvagedValue& v : k.values)
            out += FormatRegistryValue(v.name, v.type, v.data) + "\n";
    }
    std::printf(
        "readable: %zu keys, %zu values; not readable: %zu (rows on damaged pages, keys "
        "cut off from their root and their values)\n",
        keys.size(), values, lost);
    if (args.size() == 2) {
        if (int w = WriteFile(args[1], out)) return w;
        std::printf("saved to %s; load it into a fresh registry with reg load\n", args[1].c_str());
    } else {
        std::printf("reg check FILE saves what is readable\n");
    }
    // Still 1 after a successful save, because the registry itself remains damaged. A script can
    // rely on 0 meaning that no damage was found.
    return 1;
}

}  // namespace

static int run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("a command is needed");
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "/?") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "--version") {
        std::fputs(kVersion, stdout);
        return 0;
    }
    // Command names match in any case, so "QUERY" runs Query. The help and version options above
    // are compared exactly.
    std::string lower = command;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Command {
        const char* name;
        // The functions get the whole list with the command name at index 0, which is why
        // ParseOptions starts at 1 and why a size of 2 means one argument. Their result becomes
        // the exit status of `run`.
        int (*run)(const std::vector<std::string>&);
    };
    static const Command commands[] = {
        {"query", Query},   {"add", Add},   {"delete", Delete}, {"export", Export},
        {"import", Import}, {"dump", Dump}, {"load", Load},     {"check", Check},
    };
    for (const Command& c : commands)
        if (lower == c.name) return c.run(args);
    return Usage(command + ": unknown command");
}

// Output that did not reach standard output turns a success into a failure.
int main(int argc, char** argv) {
    return platform::FinishOutput("reg", run(argc, argv));
}
