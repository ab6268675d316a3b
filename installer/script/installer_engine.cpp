#include "installer/script/installer_engine.h"

#include <cstring>
#include <vector>

#include "common/file_stream.h"
#include "common/registry_path.h"
#include "installer/script/builtin_table.h"
#include "installer/script/file_search.h"
#include "installer/script/journal.h"
#include "platform/file_system.h"
#include "platform/machine.h"
#include "platform/shell/shell_link.h"

namespace {

constexpr const char* UninstallKeyFormat =
    "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s\\";

std::string uninstallKeyPath(const char* key) {
    char path[1024];
    int n = std::snprintf(path, sizeof path, UninstallKeyFormat, key);
    if (n < 0 || n >= static_cast<int>(sizeof path)) return std::string();
    return path;
}

// The undo key names a registry key and a file in the Windows directory; a key that would
// reach into another directory, or that no file name can hold, is refused.
bool isUsableUndoKey(const char* key) {
    if (!*key) return false;
    for (const char* p = key; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || std::strchr("\\/:*?\"<>|", c)) return false;
    }
    return std::strcmp(key, ".") != 0 && std::strcmp(key, "..") != 0;
}

// Copies the first `length` bytes of `source` to a new file `destination`, in one piece. The
// image is read whole before the destination is opened, so that an uninstaller that writes
// itself anew does not truncate the file it is reading.
int copyImage(const std::string& source, const std::string& destination, int64_t length) {
    std::vector<char> image(static_cast<size_t>(length));
    {
        FileStream in;
        if (in.open(source.c_str(), "rb") != 0) return -1;
        if (length > 0 && in.read(image.data(), static_cast<size_t>(length), 1) != 1) return -1;
    }
    FileStream out;
    if (out.open(destination.c_str(), "wb") != 0) return -1;
    if (length > 0 && out.write(image.data(), static_cast<size_t>(length), 1) != 1) return -1;
    return out.flush() == 0 ? 0 : -1;
}

}  // namespace

InstallerEngine::InstallerEngine(const char* programPath, ProgressCallback progressCallback)
    : ScriptInterpreter(programPath, std::move(progressCallback)),
      programImage_(programPath ? programPath : "") {}

InstallerEngine::~InstallerEngine() = default;

int InstallerEngine::callBuiltin(ScriptValue& result, const char* name, int argumentCount,
                                 ScriptValue* arguments) {
    if (const BuiltinEntry<InstallerBuiltin>* entry = FindInstallerBuiltin(name)) {
        if (!entry->admits(argumentCount, machineAccess())) return -1;
        BuiltinServices& script = *this;
        return entry->handler(*this, script, result, argumentCount, arguments);
    }
    return ScriptInterpreter::callBuiltin(result, name, argumentCount, arguments);
}

int InstallerEngine::saveUndo(const char* key, const char* displayName) {
    if (!isUsableUndoKey(key)) return -1;
    std::string entry = uninstallKeyPath(key);
    std::string record = JournalCall("delreg", entry);
    if (entry.empty() || record.size() > static_cast<size_t>(MaxLine)) return -1;

    // Recorded whatever the state of recording: the uninstallation removes its own entry.
    bool wasEnabled = undoEnabled();
    setUndoEnabled(true);
    addReplayableRecord(record);
    setUndoEnabled(wasEnabled);

    std::string windows = platform::WindowsDirectory();
    if (windows.empty() || windows.back() != '\\') windows += '\\';
    std::string uninstaller = windows + "IPUI_" + key + ".exe";

    // The two registry writes may fail without failing saveundo; the file is what counts.
    auto registry = std::make_unique<RegistryPath>();
    registry->WriteText((entry + "DisplayName").c_str(), displayName);
    registry->WriteText((entry + "UninstallString").c_str(),
                        ("\"" + uninstaller + "\" /U /D").c_str());

    // The image is the program file without its payload: up to the archive start when it
    // carries an archive, the whole file when it is the bare program.
    int64_t imageLength;
    if (programImage_ == payload().programPath()) {
        imageLength = payload().archiveStart();
    } else {
        ScriptPayload image(programImage_);
        if (image.memberCount() > 0) {
            imageLength = image.archiveStart();
        } else {
            FileStream probe;
            if (probe.open(programImage_.c_str(), "rb") != 0) return -1;
            imageLength = probe.size();
        }
    }
    if (imageLength < 0) return -1;
    if (copyImage(programImage_, uninstaller, imageLength) != 0) return -1;

    std::string member = std::string("undo_") + key + ".nfo";
    const std::string* script = scriptText();
    std::vector<std::pair<std::string, std::string>> members = {
        {"setup.nfo", script ? *script : std::string()},
        {member, undoJournal()},
    };
    if (AppendPayloadArchive(uninstaller, members) != 0) return -1;
    // The uninstall entry starts the file itself, so it must be a program of the host too.
    return platform::MakeExecutable(uninstaller) == platform::FileResult::Ok ? 0 : -1;
}

int InstallerEngine::execUndo(const char* key) {
    std::string member = std::string("undo_") + key + ".nfo";
    std::string journal;
    if (payload().readText(member.c_str(), journal) != 0) return -1;
    // The journal runs as the body of a function of its own; the setup script is out of
    // sight meanwhile, so the journal can reach built-ins only.
    auto saved =
        replaceScriptText(std::make_unique<std::string>("function ___()\n" + journal + "return()"));
    int rc = callFunction("___");
    replaceScriptText(std::move(saved));
    return rc;
}

int InstallerEngine::findFile(const char* name, const char* startDirectory, const char* message,
                              std::string& found) {
    if (message && *message) report(message);
    searchStop = false;
    return SearchFile(name, startDirectory ? startDirectory : "", searchStop, found) ? 0 : -1;
}

int InstallerEngine::createLink(const char* path, const char* target, const char* arguments) {
    std::string link = path;
    size_t slash = link.rfind('\\');
    if (slash == std::string::npos || slash == 0) return -1;
    if (makeDirectories(link.substr(0, slash).c_str()) != 0) return -1;
    std::string record = JournalCall("rm", link);
    if (undoEnabled() && record.size() > static_cast<size_t>(MaxLine)) return -1;
    if (platform::SaveShellLink(link, target, arguments) != 0) return -1;
    addReplayableRecord(record);
    return 0;
}

int InstallerEngine::createStartMenuLink(const char* name, const char* target,
                                         const char* arguments) {
    std::string folder = platform::CommonProgramsFolder();
    if (folder.empty()) return -1;
    if (folder.back() != '\\') folder += '\\';
    return createLink((folder + name).c_str(), target, arguments);
}
