// InstallerEngine: the script interpreter with the built-ins that act on the machine through
// the platform layer (registry, INI files, the drive search, components and links) and the
// undo journal's uninstaller. The front end derives from it and overrides the hooks that
// show dialogs.
#pragma once

#include <atomic>
#include <string>

#include "installer/script/script_interpreter.h"

class InstallerEngine : public ScriptInterpreter {
  public:
    explicit InstallerEngine(const char* programPath, ProgressCallback progressCallback = {});
    ~InstallerEngine() override;

    int callBuiltin(ScriptValue& result, const char* name, int argumentCount,
                    ScriptValue* arguments) override;
    // Writes the uninstall entry and the uninstaller IPUI_<key>.exe in the Windows directory:
    // the program image followed by an archive of setup.nfo and undo_<key>.nfo.
    int saveUndo(const char* key, const char* displayName) override;
    // Replays the journal undo_<key>.nfo of the program's own payload as a script function.
    int execUndo(const char* key) override;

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

  private:
    std::string programImage_;
};
