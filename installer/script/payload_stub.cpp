#include "installer/script/payload.h"

// The payload archive module is not part of the build yet: until it is, a program file reads
// as one without an archive, and no member can be extracted or written.
class PayloadArchive {};

ScriptPayload::ScriptPayload(std::string programPath) : programPath_(std::move(programPath)) {}
ScriptPayload::~ScriptPayload() = default;

int ScriptPayload::readText(const char*, std::string&) const {
    return -1;
}
int ScriptPayload::extractToFile(const char*, const char*) const {
    return -1;
}
int64_t ScriptPayload::archiveStart() const {
    return 0;
}
int ScriptPayload::memberCount() const {
    return 0;
}

int AppendPayloadArchive(const std::string&,
                         const std::vector<std::pair<std::string, std::string>>&) {
    return -1;
}
