// reg: query, change, export and import the machine's registry ($PLATFORM_ROOT/registry.db).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/registry_path.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/registry_text.h"

using namespace platform;

namespace {

const char kUsage[] =
    "usage: reg COMMAND ...\n"
    "  reg query PATH [/s]            show the key PATH (its values; /s: and every subkey),\n"
    "                                 or the value PATH names when no such key exists\n"
    "  reg add PATH /t TYPE /d DATA   set the value PATH (ROOT\\key\\ValueName; a trailing\n"
    "                                 backslash names the default value); TYPE is REG_SZ,\n"
    "                                 REG_EXPAND_SZ, REG_DWORD (decimal or 0x...) or\n"
    "                                 REG_BINARY (hex digits, e.g. 00ff10)\n"
    "  reg delete PATH                remove the key PATH with everything below it, or else\n"
    "                                 the value PATH names\n"
    "  reg export FILE [PATH]         write every key (or the key PATH and below) to FILE\n"
    "                                 ('-' for standard output)\n"
    "  reg import FILE                read keys and values from FILE ('-': standard input)\n"
    "ROOT is HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or HKEY_USERS (or HKCR,\n"
    "HKCU, HKLM, HKU). The registry is the one of the machine root PLATFORM_ROOT.\n"
    "The text format of export and import is described in platform/registry_text.h.\n";

int Fail(const std::string& message) {
    std::fprintf(stderr, "reg: %s\n", message.c_str());
    return 1;
}

// Splits "ROOT\rest" (short root names allowed) into the root and the rest.
bool SplitRoot(const std::string& path, HKEY& root, std::string& rest) {
    size_t cut = path.find('\\');
    root = ParseRootName(path.substr(0, cut));
    rest = cut == std::string::npos ? "" : path.substr(cut + 1);
    return root != nullptr;
}

// The registry path with the root's full name, as RegistryPath wants it.
std::string FullPath(HKEY root, const std::string& rest) {
    return std::string(RootName(root)) + "\\" + rest;
}

bool KeyExists(HKEY root, const std::string& rest) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, rest.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

int Query(const std::string& path, bool recursive) {
    HKEY root;
    std::string rest;
    if (!SplitRoot(path, root, rest)) return Fail(path + ": not a registry path");
    std::string out;
    if (KeyExists(root, rest)) {
        ExportRegistryKey(root, rest, recursive, out);
        if (!recursive) {
            HKEY key = nullptr;
            RegOpenKeyExA(root, rest.c_str(), 0, KEY_READ, &key);
            std::string name;
            for (DWORD i = 0; RegEnumKeyExA(key, i, name) == ERROR_SUCCESS; ++i)
                out += "# subkey \"" + name + "\"\n";
            RegCloseKey(key);
        }
        std::fputs(out.c_str(), stdout);
        return 0;
    }
    RegistryPath p;
    if (p.QueryValue(FullPath(root, rest).c_str()) != 0)
        return Fail(path + ": no such key or value");
    std::string bytes(p.valueData.begin(), p.valueData.end());
    std::printf("%s\n", FormatRegistryValue(p.valueName, p.valueType, bytes).c_str());
    return 0;
}

bool ParseHex(const std::string& text, std::string& bytes) {
    if (text.size() % 2) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        char* end = nullptr;
        std::string pair = text.substr(i, 2);
        long v = std::strtol(pair.c_str(), &end, 16);
        if (*end || !std::isxdigit(static_cast<unsigned char>(pair[0])) ||
            !std::isxdigit(static_cast<unsigned char>(pair[1])))
            return false;
        bytes += static_cast<char>(v);
    }
    return true;
}

int Add(const std::string& path, const std::string& type, const std::string& data) {
    HKEY root;
    std::string rest;
    if (!SplitRoot(path, root, rest) || rest.empty()) return Fail(path + ": not a registry path");
    std::string full = FullPath(root, rest);
    RegistryPath p;
    int rc;
    if (type == "REG_SZ" || type == "REG_EXPAND_SZ") {
        rc = p.SetValue(full.c_str(), type == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ, data.c_str(),
                        static_cast<DWORD>(data.size() + 1));
    } else if (type == "REG_DWORD") {
        char* end = nullptr;
        unsigned long long v = std::strtoull(data.c_str(), &end, 0);
        if (data.empty() || *end || v > 0xFFFFFFFFull || data[0] == '-')
            return Fail(data + ": not a 32-bit unsigned number");
        rc = p.WriteNumber(full.c_str(), static_cast<uint32_t>(v));
    } else if (type == "REG_BINARY") {
        std::string bytes;
        if (!ParseHex(data, bytes)) return Fail(data + ": not hex bytes");
        rc = p.SetValue(full.c_str(), REG_BINARY, bytes.data(), static_cast<DWORD>(bytes.size()));
    } else {
        return Fail(type + ": unknown value type");
    }
    return rc == 0 ? 0 : Fail(path + ": the registry refused the write");
}

LONG DeleteTree(HKEY parent, const std::string& path) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(parent, path.c_str(), 0, KEY_ALL_ACCESS, &key);
    if (rc != ERROR_SUCCESS) return rc;
    std::string name;
    std::vector<std::string> children;
    for (DWORD i = 0; RegEnumKeyExA(key, i, name) == ERROR_SUCCESS; ++i) children.push_back(name);
    RegCloseKey(key);
    for (const std::string& child : children)
        if ((rc = DeleteTree(parent, path + "\\" + child)) != ERROR_SUCCESS) return rc;
    return RegDeleteKeyA(parent, path.c_str());
}

int Delete(const std::string& path) {
    HKEY root;
    std::string rest;
    if (!SplitRoot(path, root, rest) || rest.empty()) return Fail(path + ": not a registry path");
    if (KeyExists(root, rest))
        return DeleteTree(root, rest) == ERROR_SUCCESS ? 0 : Fail(path + ": cannot delete");
    RegistryPath p;
    std::string full = FullPath(root, rest);
    if (p.QueryValue(full.c_str()) != 0) return Fail(path + ": no such key or value");
    return p.DeleteKeyOrValue(full.c_str()) == 0 ? 0 : Fail(path + ": cannot delete");
}

int Export(const std::string& file, const std::string& path) {
    std::string out = "# registry export\n";
    if (path.empty()) {
        for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS})
            ExportRegistryKey(root, "", true, out);
    } else {
        HKEY root;
        std::string rest;
        if (!SplitRoot(path, root, rest)) return Fail(path + ": not a registry path");
        if (!ExportRegistryKey(root, rest, true, out)) return Fail(path + ": no such key");
    }
    if (file == "-") {
        std::fputs(out.c_str(), stdout);
        return 0;
    }
    std::ofstream f(file, std::ios::binary);
    if (!(f << out) || !f.flush()) return Fail(file + ": cannot write");
    return 0;
}

int Import(const std::string& file) {
    std::string text;
    if (file == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    } else {
        std::ifstream f(file, std::ios::binary);
        if (!f) return Fail(file + ": cannot open");
        text.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    std::string error;
    if (!ImportRegistryText(text, error)) return Fail(file + ": " + error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "/?") {
        std::fputs(kUsage, args.empty() ? stderr : stdout);
        return args.empty() ? 2 : 0;
    }
    if (EnsureMachineRoot() != 0) return Fail(MachineRoot() + ": cannot set up the machine root");
    const std::string& command = args[0];
    if (command == "query" && (args.size() == 2 || (args.size() == 3 && args[2] == "/s")))
        return Query(args[1], args.size() == 3);
    if (command == "add" && args.size() == 6 && args[2] == "/t" && args[4] == "/d")
        return Add(args[1], args[3], args[5]);
    if (command == "delete" && args.size() == 2) return Delete(args[1]);
    if (command == "export" && (args.size() == 2 || args.size() == 3))
        return Export(args[1], args.size() == 3 ? args[2] : "");
    if (command == "import" && args.size() == 2) return Import(args[1]);
    std::fputs(kUsage, stderr);
    return 2;
}
