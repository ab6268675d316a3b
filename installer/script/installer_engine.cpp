#include "installer/script/installer_engine.h"

#include <cstring>
#include <set>
#include <string_view>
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
    return out.close() == 0 ? 0 : -1;
}

std::string uninstallerPath(const char* key) {
    std::string windows = platform::WindowsDirectory();
    if (windows.empty() || windows.back() != '\\') windows += '\\';
    return windows + "IPUI_" + key + ".exe";
}

// The journal file beside the uninstaller: blocks of records, oldest first, each followed by
// an empty line.
std::string journalFilePath(const char* key) {
    std::string path = uninstallerPath(key);
    return path.substr(0, path.size() - 4) + ".undo";
}

// The complete blocks of the journal file at `path`, newest first (each with its lines' LFs,
// without the empty line after it). A block cut short by a kill or a full disk has no empty
// line yet and is left out; `complete` is the length of the file without it. A missing file
// has none.
std::vector<std::string> readJournalBlocks(const std::string& path, size_t* complete = nullptr,
                                           size_t* length = nullptr) {
    std::vector<std::string> blocks;
    std::string text;
    FileStream in;
    if (in.open(path.c_str(), "rb") == 0) {
        char buffer[4096];
        size_t n;
        while ((n = in.read(buffer, 1, sizeof buffer)) > 0) text.append(buffer, n);
    }
    size_t start = 0;
    for (size_t end; (end = text.find("\n\n", start)) != std::string::npos; start = end + 2)
        blocks.insert(blocks.begin(), text.substr(start, end + 1 - start));
    if (complete) *complete = start;
    if (length) *length = text.size();
    return blocks;
}

// `journal` followed by the older `blocks`, less each one-line block (rm, rmdir, unregister)
// whose line stands in front of it already: the newer record does the same at an earlier
// point of the replay, and a repeated unregister would only fail on a library gone by then.
std::string withOlderBlocks(std::string journal, const std::vector<std::string>& blocks) {
    for (const std::string& block : blocks) {
        bool oneLine = block.find('\n') == block.size() - 1;
        if (oneLine && ("\n" + journal).find("\n" + block) != std::string::npos) continue;
        journal += block;
    }
    return journal;
}

// Calls `take(line, statement)` for each line of a journal text: the line with its line end
// (the last one may have none) and the statement it holds, without the line end.
template <typename Take>
void ForEachJournalLine(std::string_view text, Take take) {
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        end = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(start, end - start);
        take(line, line.substr(0, line.find_first_of("\r\n")));
        start = end;
    }
}

// The journal of the uninstaller that an installation of `key` left in place, less the entry's
// own line (the newer journal has it): what an installation over it must undo as well, since
// it finds that installation's folders and values already there and records none of them.
// Empty when nothing of `key` is installed: without its entry the uninstaller is a leftover
// whose journal has run.
std::string installedJournal(const char* key) {
    std::string entry = uninstallKeyPath(key);
    auto registry = std::make_unique<RegistryPath>();
    if (entry.empty() || registry->QueryValue((entry + "UninstallString").c_str()) != 0)
        return std::string();
    std::string text;
    if (ScriptPayload(uninstallerPath(key))
            .readText(("undo_" + std::string(key) + ".nfo").c_str(), text) != 0)
        return std::string();
    std::string entryLine = JournalCall("delreg", entry), journal;
    ForEachJournalLine(text, [&](std::string_view line, std::string_view statement) {
        if (statement == entryLine) return;
        journal += line;
        if (journal.back() != '\n') journal += '\n';
    });
    return journal;
}

// The name the uninstaller is written under before it is renamed into place; an installation
// killed while writing it leaves this file behind, and the uninstallation takes it away.
std::string partialUninstallerPath(const char* key) {
    return uninstallerPath(key) + ".part";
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

    // The records of an earlier installation that stopped go on behind this run's, and behind
    // them the journal of the installation this one was made over: they are what undoes the
    // folders and values those runs made and this one found in place.
    std::string journal =
        diskJournalKey_ == key ? withOlderBlocks(undoJournal(), stoppedRun_) : undoJournal();
    journal += earlierInstallation(key);
    if (writeUninstaller(key, journal) != 0) return -1;
    // The two registry writes may fail without failing saveundo; the file is what counts.
    writeUninstallEntry(key, displayName);
    // The uninstaller now holds the whole journal; the file starts again for what follows.
    if (diskJournalKey_ == key && diskJournal_.open(journalFilePath(key).c_str(), "wb") != 0)
        return -1;
    return 0;
}

int InstallerEngine::writeUninstaller(const char* key, const std::string& journal) {
    std::string uninstaller = uninstallerPath(key);
    std::string partial = partialUninstallerPath(key);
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

    std::string member = std::string("undo_") + key + ".nfo";
    const std::string* script = scriptText();
    std::vector<std::pair<std::string, std::string>> members = {
        {"setup.nfo", script ? *script : std::string()},
        {member, journal},
    };
    // Written whole under a temporary name, then renamed over any older one: the uninstaller
    // is never a partial file, whenever the installation stops.
    // The uninstall entry starts the file itself, so it must be a program of the host too.
    if (copyImage(programImage_, partial, imageLength) != 0 ||
        AppendPayloadArchive(partial, members) != 0 ||
        platform::MakeExecutable(partial) != platform::FileResult::Ok ||
        platform::MoveFile(partial, uninstaller) != platform::FileResult::Ok) {
        platform::DeleteFile(partial);
        return -1;
    }
    return 0;
}

int InstallerEngine::writeUninstallEntry(const char* key, const char* displayName) {
    std::string entry = uninstallKeyPath(key);
    auto registry = std::make_unique<RegistryPath>();
    // UninstallString first: it is what makes the entry one (execUndo looks for it).
    int rc = registry->WriteText((entry + "UninstallString").c_str(),
                                 ("\"" + uninstallerPath(key) + "\" /U /D").c_str());
    int rc2 = registry->WriteText((entry + "DisplayName").c_str(), displayName);
    return rc == 0 && rc2 == 0 ? 0 : -1;
}

int InstallerEngine::keepJournalOnDisk(const char* key) {
    if (!isUsableUndoKey(key)) return -1;
    if (!diskJournalKey_.empty()) return diskJournalKey_ == key ? 0 : -1;
    std::string entry = uninstallKeyPath(key);
    if (entry.empty()) return -1;
    // In order: the uninstaller (whose journal removes the entry and undoes what was recorded
    // before), the entry that names it, and only then the records of the file. A file left by
    // an earlier installation that was stopped is kept: its records are appended to, and
    // every uninstaller this run writes carries them on behind its own.
    std::string file = journalFilePath(key);
    size_t complete = 0, length = 0;
    std::vector<std::string> stopped = readJournalBlocks(file, &complete, &length);
    if (writeUninstaller(key, JournalCall("delreg", entry) + "\n" + undoJournal() +
                                  earlierInstallation(key)) != 0)
        return -1;
    if (writeUninstallEntry(key, key) != 0) return -1;
    // A block the stopped run did not finish must not run into this run's first one: the
    // complete blocks go to a new file that takes the old one's place.
    if (complete != length) {
        std::string fresh = file + ".new";
        std::string text;
        for (auto block = stopped.rbegin(); block != stopped.rend(); ++block) text += *block + "\n";
        FileStream out;
        if (out.open(fresh.c_str(), "wb") != 0 ||
            (!text.empty() && out.write(text.data(), text.size(), 1) != 1) || out.close() != 0 ||
            platform::MoveFile(fresh, file) != platform::FileResult::Ok) {
            platform::DeleteFile(fresh);
            return -1;
        }
    }
    if (diskJournal_.open(file.c_str(), "ab") != 0) return -1;
    diskJournalKey_ = key;
    stoppedRun_ = std::move(stopped);
    return 0;
}

const std::string& InstallerEngine::earlierInstallation(const char* key) {
    auto found = earlierInstallations_.find(key);
    if (found == earlierInstallations_.end())
        found = earlierInstallations_.emplace(key, installedJournal(key)).first;
    return found->second;
}

int InstallerEngine::journalAppended(const std::string& block) {
    if (diskJournalKey_.empty()) return 0;
    // One block per write and an empty line after it: a block cut short by a kill has no
    // empty line yet and is left out of the replay.
    std::string text = block + "\n";
    if (diskJournal_.write(text.data(), text.size(), 1) != 1 || diskJournal_.flush() != 0)
        return -1;
    return 0;
}

int InstallerEngine::execUndo(const char* key) {
    if (!isUsableUndoKey(key)) return -1;
    std::string entry = uninstallKeyPath(key);
    std::string member = std::string("undo_") + key + ".nfo";
    std::string journal;
    if (payload().readText(member.c_str(), journal) != 0) return -1;
    std::string journalFile = journalFilePath(key);
    auto registry = std::make_unique<RegistryPath>();
    if (registry->QueryValue((entry + "UninstallString").c_str()) != 0) {
        report("nothing left to uninstall");
        registry->DeleteKeyOrValue(entry.c_str());  // what an interrupted write left of it
        platform::DeleteFile(journalFile);
        platform::DeleteFile(journalFile + ".new");
        platform::DeleteFile(partialUninstallerPath(key));
        return 0;
    }

    // The journal file's blocks, newest first, go in front of the stored journal.
    std::string recorded;
    for (const std::string& block : readJournalBlocks(journalFile)) recorded += block;
    // The entry's own line is held back to the end: an uninstallation that stops early keeps
    // its entry, so it can be run again. A library is unregistered once, at its newest record:
    // the journal of an installation made over another one holds the older one's record too,
    // further down, where the library is gone already and the call could only fail.
    std::string lines = recorded + journal, body;
    std::string entryLine = JournalCall("delreg", entry);
    std::set<std::string, std::less<>> unregistered;
    ForEachJournalLine(lines, [&](std::string_view line, std::string_view statement) {
        if (statement == entryLine) return;
        if (statement.substr(0, 11) == "unregister(" && !unregistered.emplace(statement).second)
            return;
        body += line;
    });

    // The journal runs as the body of a function of its own; the setup script is out of
    // sight meanwhile, so the journal can reach built-ins only.
    auto saved =
        replaceScriptText(std::make_unique<std::string>("function ___()\n" + body + "return()"));
    bool wasReplaying = replayingJournal();
    setReplayingJournal(true);
    int failuresBefore = replayFailures();
    int rc = callFunction("___");
    if (int failed = replayFailures() - failuresBefore; failed > 0)
        reportDetails("%d step(s) could not be undone", failed);
    if (rc == 0) {
        ScriptValue result, argument;
        argument.setTextTruncated(entry);
        rc = callBuiltin(result, "delreg", 1, &argument);
    }
    setReplayingJournal(wasReplaying);
    replaceScriptText(std::move(saved));
    if (rc == 0) {
        platform::DeleteFile(journalFile);
        platform::DeleteFile(journalFile + ".new");
        platform::DeleteFile(partialUninstallerPath(key));
    }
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
    if (admitRecord(record) != 0) return -1;
    // A new link is recorded before it is saved, so that an installation stopped in between
    // still removes it; one that replaces a file only once the save succeeded.
    bool recordFirst = !platform::PathExists(link);
    if (recordFirst && addReplayableRecord(record) != 0) return -1;
    if (platform::SaveShellLink(link, target, arguments) != 0) return -1;
    if (!recordFirst) return addReplayableRecord(record);
    return 0;
}

int InstallerEngine::createStartMenuLink(const char* name, const char* target,
                                         const char* arguments) {
    std::string folder = platform::CommonProgramsFolder();
    if (folder.empty()) return -1;
    if (folder.back() != '\\') folder += '\\';
    return createLink((folder + name).c_str(), target, arguments);
}
