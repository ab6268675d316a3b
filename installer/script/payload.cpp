#include <cstring>
#include <vector>

#include "installer/archive/payload_archive.h"
#include "installer/script/payload.h"

namespace {

// setup.nfo and the undo journal are texts of a few kilobytes; a directory that claims more
// than this for one of them is damaged, and no buffer of that size is made for it.
constexpr int32_t MaxTextMember = 64 * 1024 * 1024;

}  // namespace

ScriptPayload::ScriptPayload(std::string programPath)
    : programPath_(std::move(programPath)),
      archive_(std::make_unique<PayloadArchive>(programPath_.c_str(), ArchiveRead)) {}

ScriptPayload::~ScriptPayload() = default;

int ScriptPayload::readText(const char* member, std::string& text) const {
    ArchiveEntry entry;
    if (archive_->findMember(member, &entry) < 0) return -1;
    if (entry.unpackedSize < 0 || entry.unpackedSize > MaxTextMember) return -1;
    // The buffer is marked with "qwerty" before the extraction: an extraction that fails
    // leaves the mark, and a buffer that still reads "qwerty" counts as no text.
    std::vector<char> buffer(static_cast<size_t>(entry.unpackedSize) + 10);
    std::memcpy(buffer.data(), "qwerty", 7);
    int rc = archive_->extractMember(member, ExtractToMemory{buffer.data(), buffer.size()});
    if (rc != 0 || std::strcmp(buffer.data(), "qwerty") == 0) return -1;
    text.assign(buffer.data());  // up to the first NUL, as the engine holds texts
    return 0;
}

int ScriptPayload::extractToFile(const char* member, const char* destination) const {
    return archive_->extractMember(member, ExtractToFile{destination});
}

int64_t ScriptPayload::archiveStart() const {
    return archive_->archiveStart();
}

int ScriptPayload::verify(std::string& damaged) const {
    damaged.clear();
    if (!archive_->hasDirectory()) return 0;  // no archive: nothing to install, nothing damaged
    if (!archive_->directoryPlausible()) return -1;
    for (int32_t i = 0; i < archive_->entryCount(); ++i) {
        const char* name = archive_->entryAt(i).name;
        if (archive_->findMember(name) != i) continue;  // a later duplicate is never read
        if (archive_->streamMember(name, [](const void*, size_t) { return 0; }) !=
            PayloadArchive::StreamOk) {
            damaged = name;
            return -1;
        }
    }
    return 0;
}

int ScriptPayload::memberCount() const {
    return archive_->entryCount();
}

int AppendPayloadArchive(const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& members) {
    PayloadArchive archive(path.c_str(), ArchiveAppend);
    for (const auto& [name, bytes] : members)
        if (archive.addMember(name.c_str(), bytes.data(), static_cast<int32_t>(bytes.size())) != 0)
            return -1;
    return archive.writeArchive();
}
