/*
 * Gives the subtitle tests their input files and a printable form of the parsed result. Input is
 * either written below a temporary machine root or taken from the fixture directory, and is named
 * by a Windows path. Dump turns a SubtitleStore into text that a test can compare as one string.
 */
#include "tests/filter/subtitles/subtitle_test_util.h"

#include <cstdio>

#include "platform/path_map.h"

namespace subtest {

std::string WriteFile(const testsupport::ScopedMachineRoot& machine, const std::string& relative,
                      const std::string& bytes) {
    std::string host = machine.driveC() + "/" + relative;
    // The host needs forward slashes, while the returned path keeps `relative` as the caller wrote
    // it.
    for (char& c : host)
        if (c == '\\') c = '/';
    testsupport::WriteHostFile(host, bytes);
    return "C:\\" + relative;
}

std::string FixturePath(const std::string& name) {
    std::string windows;
    platform::ToWindowsPath(std::string(SUBTITLE_TEST_DATA) + "/" + name, windows);
    return windows;
}

std::string ReadFixture(const std::string& name) {
    return testsupport::ReadHostFile(std::string(SUBTITLE_TEST_DATA) + "/" + name);
}

static std::string Escaped(const char* text) {
    std::string out;
    // Reading as unsigned keeps bytes from 0x80 up positive, so 0xE9 prints as \xE9 and fits the
    // buffer instead of being sign-extended.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p == '\n') {
            out += "\\n";
        } else if (*p == '\\') {
            // Doubling keeps a literal backslash followed by n distinct from an escaped line
            // break.
            out += "\\\\";
        } else if (*p < 32 || *p > 126) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", *p);
            out += hex;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out;
}

std::string Dump(const SubtitleStore& store) {
    std::string out = "format=" + std::string(store.formatName.c_str()) +
                      " delay=" + std::to_string(store.delayMs) +
                      " frameBased=" + std::to_string(store.frameBased ? 1 : 0) +
                      " selected=" + std::to_string(store.selectedLanguage) + " languages=";
    for (int32_t i = 0; i < store.languages.count(); ++i)
        out += (i ? "|" : "") + Escaped(store.languages[i]->c_str());
    out += "\n";
    // Escaped text holds no raw line break, so each entry takes exactly one line.
    for (int32_t i = 0; i < store.entries.count(); ++i) {
        const SubtitleEntry* e = store.entries[i];
        out += std::to_string(e->startMs) + " " + std::to_string(e->endMs) + " ";
        // Pictures are represented by their size alone; a change in their pixels does not show in
        // the dump.
        if (e->kind == SubtitleEntry::KindPicture)
            out += "picture " + std::to_string(e->picture->width) + "x" +
                   std::to_string(e->picture->height);
        else
            out += Escaped(e->text.c_str());
        out += "\n";
    }
    return out;
}

}  // namespace subtest
