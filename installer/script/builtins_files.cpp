// File-system built-ins: uncompress, copy, mkdir, rm, rmdir, the path functions, exist,
// findfile and askdir. Every path is a Windows path; the platform maps it.
#include <cstring>
#include <string>
#include <vector>

#include "common/file_stream.h"
#include "installer/script/builtin_table.h"
#include "installer/script/installer_engine.h"
#include "installer/script/journal.h"
#include "platform/file_system.h"

namespace {

// The working copy of makeDirectories is 1024 characters, the trailing backslash included.
constexpr size_t MaxDirectoryPath = 1022;

int setTextResult(ScriptValue& result, const std::string& text) {
    return result.setText(text);
}

}  // namespace

int ScriptInterpreter::makeDirectories(const char* path) {
    std::string work = path;
    if (work.size() > MaxDirectoryPath) return -1;
    if (work.size() == 2 || (work.size() == 3 && work[1] == ':' && work[2] == '\\')) return 0;
    if (work.empty() || work.back() != '\\') work += '\\';

    int last = -1;
    for (size_t i = work.find('\\'); i != std::string::npos; i = work.find('\\', i + 1)) {
        std::string directory = work.substr(0, i);
        if (platform::IsDirectory(directory)) {
            last = 0;
            continue;
        }
        // A directory that the journal could not remove again is not made at all.
        std::string record = JournalCall("rmdir", directory);
        if (admitRecord(record) != 0) {
            last = -1;
            continue;
        }
        // Recorded before the directory is made (an installation stopped in between still
        // removes it), and only when nothing of that name is there.
        bool recorded = !platform::PathExists(directory);
        if (recorded && addReplayableRecord(record) != 0) {
            last = -1;
            continue;
        }
        switch (platform::CreateDirectory(directory)) {
            case platform::FileResult::Ok:
                last = 0;
                break;
            case platform::FileResult::AlreadyExists:
                // An entry of that name: only a directory lets the path go on.
                last = platform::IsDirectory(directory) ? 0 : -1;
                break;
            default:
                last = -1;
                break;
        }
    }
    return last;
}

namespace builtins {

int uncompress(BuiltinServices& script, ScriptValue&, int, ScriptValue* arguments) {
    std::string member = arguments[0].asText();
    std::string destination = arguments[1].asText();
    script.reportDetails("%s -> %s", member.c_str(), destination.c_str());
    // The record goes first and stays when the extraction fails: a partly written file is
    // removed on replay as well.
    if (script.addReplayableRecord(JournalCall("rm", destination)) != 0) return -1;
    return script.payload().extractToFile(member.c_str(), destination.c_str());
}

int copy(BuiltinServices& script, ScriptValue&, int, ScriptValue* arguments) {
    std::string source = arguments[0].asText();
    std::string destination = arguments[1].asText();
    script.reportDetails("%s -> %s", source.c_str(), destination.c_str());
    if (script.addReplayableRecord(JournalCall("rm", destination)) != 0) return -1;
    FileStream in;
    if (in.open(source.c_str(), "rb") != 0) return -1;
    // A new file in the old one's place, as uncompress makes: a library in use keeps its file,
    // and a copy onto its own source goes on reading the old one.
    FileStream out;
    if (out.openReplacement(destination.c_str()) != 0) return -1;
    char block[4096];
    int rc = 0;
    for (;;) {
        size_t n = in.read(block, 1, sizeof block);
        if (n == 0) break;
        if (out.write(block, 1, n) != n) {
            rc = -1;
            break;
        }
    }
    if (out.close() != 0) rc = -1;
    return rc;
}

int mkdir(BuiltinServices& script, ScriptValue&, int, ScriptValue* arguments) {
    std::string path = arguments[0].asText();
    script.reportDetails("mkdir %s", path.c_str());
    return script.makeDirectories(path.c_str());
}

int rm(BuiltinServices& script, ScriptValue&, int, ScriptValue* arguments) {
    std::string path = arguments[0].asText();
    script.reportDetails("rm %s", path.c_str());
    // The outcome is not looked at: a file in use must not stop an uninstallation.
    platform::DeleteFile(path);
    return 0;
}

int rmdir(BuiltinServices& script, ScriptValue&, int, ScriptValue* arguments) {
    std::string path = arguments[0].asText();
    script.reportDetails("rmdir %s", path.c_str());
    // Only an empty directory goes; one that still holds the user's files stays.
    platform::RemoveDirectory(path);
    return 0;
}

int fullname(BuiltinServices&, ScriptValue& result, int, ScriptValue* arguments) {
    std::string directory = arguments[0].asText();
    std::string name = arguments[1].asText();
    if (directory.empty()) return setTextResult(result, name);
    if (directory.back() != '\\') directory += '\\';
    return setTextResult(result, directory + name);
}

int pathname(BuiltinServices&, ScriptValue& result, int, ScriptValue* arguments) {
    std::string path = arguments[0].asText();
    size_t slash = path.rfind('\\');
    return setTextResult(result,
                         slash == std::string::npos ? std::string() : path.substr(0, slash));
}

int filename(BuiltinServices&, ScriptValue& result, int, ScriptValue* arguments) {
    std::string path = arguments[0].asText();
    size_t slash = path.rfind('\\');
    return setTextResult(result, slash == std::string::npos ? path : path.substr(slash + 1));
}

int exist(InstallerEngine&, BuiltinServices&, ScriptValue& result, int, ScriptValue* arguments) {
    std::vector<platform::FindEntry> entries;
    result.setNumber(platform::FindFiles(arguments[0].asText(), entries) ? 1 : 0);
    return 0;
}

int findfile(InstallerEngine& installer, BuiltinServices&, ScriptValue& result, int argumentCount,
             ScriptValue* arguments) {
    std::string name = arguments[0].asText();
    std::string message = argumentCount >= 2 ? arguments[1].asText() : std::string();
    std::string found;
    if (installer.findFile(name.c_str(), "", message.c_str(), found) == 0)
        result.setTextTruncated(found);
    return 0;
}

int askdir(BuiltinServices& script, ScriptValue& result, int, ScriptValue* arguments) {
    std::string prompt = arguments[0].asText();
    std::string defaultDirectory = arguments[1].asText();
    std::string chosen;
    if (script.askDirectory(prompt.c_str(), defaultDirectory.c_str(), chosen) != 0) return -1;
    return setTextResult(result, chosen);
}

}  // namespace builtins
