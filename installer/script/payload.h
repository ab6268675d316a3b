// The engine's view of its own program file: the payload archive appended to it. Every use of
// the archive by the engine goes through this small class, so that the engine itself speaks
// only of members by name.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class PayloadArchive;

class ScriptPayload {
  public:
    // Opens the archive of the file at `programPath` (a Windows path) for reading. A file
    // without an archive gives a payload with no members.
    explicit ScriptPayload(std::string programPath);
    ~ScriptPayload();
    ScriptPayload(const ScriptPayload&) = delete;
    ScriptPayload& operator=(const ScriptPayload&) = delete;

    const std::string& programPath() const { return programPath_; }

    // The member's bytes as a text (cut at a NUL, as the engine holds texts). -1 when the
    // member is missing or cannot be extracted.
    int readText(const char* member, std::string& text) const;
    // The member decoded into the file `destination` (created or truncated). -1 when the
    // member is missing, damaged or the file cannot be written.
    int extractToFile(const char* member, const char* destination) const;
    // Length of the program image before the archive (0 for an archive-only file).
    int64_t archiveStart() const;
    // Members in the directory; 0 when the file holds no readable archive.
    int memberCount() const;
    // Decodes every member (in pieces, nothing kept) and checks its CRC and its size against
    // the directory: 0 when all are sound, else -1 with the first damaged member's name in
    // `damaged` (empty when the directory itself does not hold together). For the front end
    // to call before install, so that a damaged installer is reported before anything changes.
    int verify(std::string& damaged) const;

  private:
    std::string programPath_;
    std::unique_ptr<PayloadArchive> archive_;
};

// Appends a fresh archive holding `members` (name, bytes) to the end of the file at `path`.
// 0, or -1 when the file cannot be opened or written.
int AppendPayloadArchive(const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& members);
