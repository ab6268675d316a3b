// InstallerEngine: the script interpreter with the built-ins that act on the machine through
// the platform layer (registry, INI files, the drive search, components and links) and the
// undo journal's uninstaller. The front end derives from it and overrides the hooks that
// show dialogs.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "common/file_stream.h"
#include "installer/script/script_interpreter.h"

class InstallerEngine : public ScriptInterpreter {
  public:
    explicit InstallerEngine(const char* programPath, ProgressCallback progressCallback = {});
    ~InstallerEngine() override;

    int callBuiltin(ScriptValue& result, const char* name, int argumentCount,
                    ScriptValue* arguments) override;
    // Writes the uninstaller IPUI_<key>.exe in the Windows directory (the program image
    // followed by an archive of setup.nfo and undo_<key>.nfo, complete under a temporary name
    // before it takes its own), then the uninstall entry that names it. Over an installation of
    // the same key that is still installed, that installation's journal goes on behind this
    // run's, since this run finds its folders and values in place and records none of them.
    int saveUndo(const char* key, const char* displayName) override;
    // Replays the journal of `key` as a script function: the records of the journal file
    // IPUI_<key>.undo beside the uninstaller (what was recorded after the uninstaller was last
    // written, newest first), then undo_<key>.nfo of the program's own payload. The uninstall
    // entry goes last, and only when the replay went through; without an entry there is
    // nothing left to uninstall and the call succeeds at once.
    int execUndo(const char* key) override;
    // Writes an uninstaller whose journal undoes what was recorded so far and the uninstall
    // entry, then keeps every further record in IPUI_<key>.undo, flushed record by record:
    // an installation killed at any point leaves an uninstaller that undoes what it did.
    int keepJournalOnDisk(const char* key) override;

    // Hook, optional: looks for a file named `name` (ignoring case) below `startDirectory`
    // (ending in a backslash), or on the drives C: to Z: when it is empty; 0 and the full path
    // in `found`, or -1 when nothing was found. Default: reports `message` and searches on the
    // calling thread. The front end shows a dialog and searches on a worker thread instead.
    virtual int findFile(const char* name, const char* startDirectory, const char* message,
                         std::string& found);
    // Hook, optional: writes the link file `path` to `target` (with `arguments`, or none when
    // null), creating its folders. Default: a link file through the platform shell.
    virtual int createLink(const char* path, const char* target, const char* arguments);
    // Hook, optional: createLink below the programs folder of the start menu.
    virtual int createStartMenuLink(const char* name, const char* target, const char* arguments);

    // The file whose image the uninstaller copies (default: the program file itself).
    void setProgramImage(std::string path) { programImage_ = std::move(path); }
    const std::string& programImage() const { return programImage_; }

    // Set to stop a running search; shared with the search worker of the front end.
    std::atomic<bool> searchStop{false};

  protected:
    int journalAppended(const std::string& block) override;

  private:
    int writeUninstaller(const char* key, const std::string& journal);
    int writeUninstallEntry(const char* key, const char* displayName);
    // The journal of the installation of `key` that this run is made over (empty when there is
    // none), read once, before this run's first uninstaller takes its place.
    const std::string& earlierInstallation(const char* key);

    std::string programImage_;
    // The key whose journal file is open, empty while the journal lives in memory only.
    std::string diskJournalKey_;
    FileStream diskJournal_;
    // The complete blocks, newest first, that the journal file of an earlier installation of
    // the same key held when this run took it over: that run stopped before its saveundo.
    std::vector<std::string> stoppedRun_;
    std::map<std::string, std::string, std::less<>> earlierInstallations_;
};
