// fenwave: a radio host on the command line. Loads libfenwave.so (beside this program) as a
// radio application does, makes the expected calls and prints or changes what it finds.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "mixer/fenwave.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/machine.h"
#include "platform/mixer/mixer.h"
#include "platform/module.h"
#include "platform/path_map.h"

namespace {

// Printed by --help; a usage error only points to it. The models, ranges and line names repeat
// what kModels and kLineRules hold, so a change there has to be made here by hand as well.
const char kUsage[] =
    "usage: fenwave [OPTIONS] COMMAND [ARGUMENTS]\n"
    "  status                      every line's IDs, the master level, volumes and mute states\n"
    "  set master LEVEL            raise the master volume to at least LEVEL (0..15), unmute\n"
    "  set aux LEVEL               set the aux (radio) volume to LEVEL (1..16)\n"
    "  set waveout FIRST SECOND    set the wave-out volume of both channels (0..65535)\n"
    "  set wavein LEVEL            raise the recording volume to at least LEVEL (0..15), unmute\n"
    "  set waveinaux FIRST SECOND  set the volume of the radio as recording source (0..65535)\n"
    "  mute aux|waveout|waveinaux on|off\n"
    "                              silence (on) or make audible (off) the line\n"
    "  cards                       list the mixer devices: card files, then sound cards\n"
    "options:\n"
    "  --card=MODEL       radio card model: 1, 2, 11, 12, 21 (default 0: none)\n"
    "  --device=N         mixer device ID (default 0; with --alsa, among the sound cards)\n"
    "  --maker=MID        pick the first mixer of this manufacturer ID instead\n"
    "  --product=PID      with --maker: and this product ID\n"
    "  --alsa             only the machine's sound cards (ALSA) are mixers\n"
    "  --library=FILE     the library to load (default: libfenwave.so beside fenwave)\n"
    "  --version, --help\n"
    "An option's value may also follow as the next argument; -- ends the options.\n"
    "The mixers are the card files in $PLATFORM_ROOT/mixers, then the sound cards. Change\n"
    "notifications that reach the program are printed as \"notify: ...\" lines.\n"
    "Exit status: 0 done, 1 a mixer call or the library failed, 2 bad usage.\n";

// Every export, looked up by name as a host that loads the library at run time does.
struct Fenwave {
    // decltype takes the pointer's type from the library's declaration, so a changed signature
    // shows up at compile time in the calls made through this table. The names are matched only as
    // strings, in Load.
    decltype(&fenSetRadioCard) setRadioCard;
    decltype(&fenGetMixer) getMixer;
    decltype(&fenSetMixer) setMixer;
    decltype(&fenMixerOpen) open;
    decltype(&fenMixerClose) close;
    decltype(&fenMixerGetMasterVolInfo) masterInfo;
    decltype(&fenMixerGetAuxInfo) auxInfo;
    decltype(&fenMixerGetWaveOutInfo) waveOutInfo;
    decltype(&fenMixerGetWaveInInfo) waveInInfo;
    decltype(&fenMixerGetWaveInAuxInfo) waveInAuxInfo;
    decltype(&fenMixerSetMasterVol) setMasterVol;
    decltype(&fenMixerGetAuxVolume) getAuxVolume;
    decltype(&fenMixerSetAuxVolume) setAuxVolume;
    decltype(&fenMixerGetAuxMuteState) getAuxMute;
    decltype(&fenMixerSetAuxMuteOff) setAuxMuteOff;
    decltype(&fenMixerGetWaveOutVolume) getWaveOutVolume;
    decltype(&fenMixerSetWaveOutVolume) setWaveOutVolume;
    decltype(&fenMixerGetWaveOutMuteState) getWaveOutMute;
    decltype(&fenMixerSetWaveOutMuteOff) setWaveOutMuteOff;
    decltype(&fenMixerSetWaveInMasterVol) setWaveInMasterVol;
    decltype(&fenMixerGetWaveInAuxVolume) getWaveInAuxVolume;
    decltype(&fenMixerSetWaveInAuxVolume) setWaveInAuxVolume;
    decltype(&fenMixerGetWaveInAuxMuteState) getWaveInAuxMute;
    decltype(&fenMixerSetWaveInAuxMuteOff) setWaveInAuxMuteOff;
};

// Stores the address even when it is null and keeps only the first failing name in missing, so
// Load can go on through its list and the message still names the export that failed first. F is
// deduced from the field, which gives the untyped address its signature.
template <typename F>
bool Resolve(platform::HMODULE module, const char* name, F& out, std::string& missing) {
    out = reinterpret_cast<F>(platform::GetProcAddress(module, name));
    if (out == nullptr && missing.empty()) missing = name;
    return out != nullptr;
}

// &= does not short-circuit, so every name is looked up even after a failure, and ok stays false
// once one lookup has failed. A new export needs both a field in Fenwave and a line here; without
// the line its pointer keeps the null it got from the caller's f{}.
bool Load(platform::HMODULE m, Fenwave& f, std::string& missing) {
    bool ok = true;
    ok &= Resolve(m, "fenSetRadioCard", f.setRadioCard, missing);
    ok &= Resolve(m, "fenGetMixer", f.getMixer, missing);
    ok &= Resolve(m, "fenSetMixer", f.setMixer, missing);
    ok &= Resolve(m, "fenMixerOpen", f.open, missing);
    ok &= Resolve(m, "fenMixerClose", f.close, missing);
    ok &= Resolve(m, "fenMixerGetMasterVolInfo", f.masterInfo, missing);
    ok &= Resolve(m, "fenMixerGetAuxInfo", f.auxInfo, missing);
    ok &= Resolve(m, "fenMixerGetWaveOutInfo", f.waveOutInfo, missing);
    ok &= Resolve(m, "fenMixerGetWaveInInfo", f.waveInInfo, missing);
    ok &= Resolve(m, "fenMixerGetWaveInAuxInfo", f.waveInAuxInfo, missing);
    ok &= Resolve(m, "fenMixerSetMasterVol", f.setMasterVol, missing);
    ok &= Resolve(m, "fenMixerGetAuxVolume", f.getAuxVolume, missing);
    ok &= Resolve(m, "fenMixerSetAuxVolume", f.setAuxVolume, missing);
    ok &= Resolve(m, "fenMixerGetAuxMuteState", f.getAuxMute, missing);
    ok &= Resolve(m, "fenMixerSetAuxMuteOff", f.setAuxMuteOff, missing);
    ok &= Resolve(m, "fenMixerGetWaveOutVolume", f.getWaveOutVolume, missing);
    ok &= Resolve(m, "fenMixerSetWaveOutVolume", f.setWaveOutVolume, missing);
    ok &= Resolve(m, "fenMixerGetWaveOutMuteState", f.getWaveOutMute, missing);
    ok &= Resolve(m, "fenMixerSetWaveOutMuteOff", f.setWaveOutMuteOff, missing);
    ok &= Resolve(m, "fenMixerSetWaveInMasterVol", f.setWaveInMasterVol, missing);
    ok &= Resolve(m, "fenMixerGetWaveInAuxVolume", f.getWaveInAuxVolume, missing);
    ok &= Resolve(m, "fenMixerSetWaveInAuxVolume", f.setWaveInAuxVolume, missing);
    ok &= Resolve(m, "fenMixerGetWaveInAuxMuteState", f.getWaveInAuxMute, missing);
    ok &= Resolve(m, "fenMixerSetWaveInAuxMuteOff", f.setWaveInAuxMuteOff, missing);
    return ok;
}

// Mixer result codes with what they mean for this program's user.
struct ResultName {
    uint32_t code;
    const char* text;
};
constexpr ResultName kResults[] = {
    {1, "unspecified error"},
    {2, "bad device ID: no such mixer device (see fenwave cards)"},
    {3, "not enabled: no permission to open the sound card"},
    {4, "allocated: the sound card is busy"},
    {5, "invalid handle"},
    {6, "no driver: no such mixer, or the sound card went away"},
    {7, "out of memory"},
    {8, "not supported"},
    {10, "invalid flag"},
    {11, "invalid parameter"},
    {1024, "invalid line: the mixer has no such line (on a sound card: no element for it)"},
    {1025, "invalid control: the line has no such control"},
    {1026, "invalid value"},
};

// A code that is not in the table still gives a usable text: 5 becomes "error 5 (invalid handle)",
// while 9 becomes just "error 9".
std::string ResultText(uint32_t code) {
    std::string text = "error " + std::to_string(code);
    for (const auto& r : kResults)
        if (r.code == code) return text + " (" + r.text + ")";
    return text;
}

constexpr uint32_t kTarget = 1;  // the one notification target of this program

// run registers this for kTarget before it opens the mixer. Any message other than the control
// change is printed as a line change, and the meaning of id follows the same choice.
void PrintNotification(platform::DWORD_PTR, platform::UINT message, platform::HMIXER mixer,
                       platform::DWORD id, void*) {
    std::printf("notify: %s change, %s 0x%08x (mixer handle 0x%llx)\n",
                message == platform::MM_MIXM_CONTROL_CHANGE ? "control" : "line",
                message == platform::MM_MIXM_CONTROL_CHANGE ? "control" : "line", unsigned(id),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(mixer)));
}

// Base 0 accepts decimal, 0x hex and octal with a leading zero, so "010" is 8. The whole text must
// be used up, so "" and "5x" fail, as does a value outside 32 bits. out is written only on
// success.
bool ParseInt(const char* text, int32_t& out) {
    char* end = nullptr;
    errno = 0;
    long long value = std::strtoll(text, &end, 0);
    if (end == text || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX)
        return false;
    out = int32_t(value);
    return true;
}

// Returns exit status 2 after printing, so a caller can report and leave in one return statement.
// Fail does the same with status 1, for failures that come after the arguments were accepted.
int Usage(const std::string& message) {
    std::fprintf(stderr, "fenwave: %s (see fenwave --help)\n", message.c_str());
    return 2;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "fenwave: %s\n", message.c_str());
    return 1;
}

// Where the example card files are: share/fenwave/cards of the prefix this program was
// installed to, else (a program in the build tree) mixer/cards of the sources.
std::string ExampleCards() {
    namespace fs = std::filesystem;
    // The error_code overloads keep a failed lookup from throwing; the fallback text is good
    // enough, as the result only goes into a message.
    std::error_code error;
    fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        // The first parent_path drops the program's name and the second its folder:
        // /usr/bin/fenwave leads to /usr/share/fenwave/cards.
        fs::path cards = self.parent_path().parent_path() / "share" / "fenwave" / "cards";
        if (fs::is_directory(cards, error)) return cards.string();
    }
    return "mixer/cards of the sources";
}

// Shared by ListCards, which prints it as an ordinary answer, and run, which fails with it for the
// commands that need a mixer.
std::string NoMixersText(bool alsa) {
    if (alsa) return "no mixers: the machine has no sound card that ALSA lists";
    return "no mixers: put card files (*.txt, format in platform/mixer/card.h; examples in " +
           ExampleCards() + ") into " + platform::MachineRoot() +
           "/mixers, or use --alsa for the machine's sound cards";
}

// Works through the platform's own mixer layer alone, without the loaded library. Having no mixers
// is an answer here, not a failure, so the status is 0 on both paths.
int ListCards(bool alsa) {
    if (platform::mixerGetNumDevs() == 0) {
        std::printf("%s\n", NoMixersText(alsa).c_str());
        return 0;
    }
    for (const auto& card : platform::ListMixerCards()) {
        if (card.valid) {
            platform::MIXERCAPSA caps{};
            platform::mixerGetDevCapsA(card.deviceId, &caps, sizeof caps);
            // The precision limits the read to the size of szPname, so the name prints correctly
            // even if it fills the array without a terminating zero.
            std::printf("device %u: %s: \"%.*s\" (manufacturer %u, product %u)\n", card.deviceId,
                        card.hostPath.c_str(), int(sizeof caps.szPname), caps.szPname,
                        unsigned(caps.wMid), unsigned(caps.wPid));
        } else {
            std::printf("invalid: %s: %s\n", card.hostPath.c_str(), card.error.c_str());
        }
    }
    // The pointer returned leads into the caller's string, so the parameter has to stay a
    // reference; a copy would be gone before printf reads the text.
    auto element = [](const std::string& name) { return name.empty() ? "(none)" : name.c_str(); };
    for (const auto& card : platform::ListAlsaMixers()) {
        platform::MIXERCAPSA caps{};
        platform::mixerGetDevCapsA(card.deviceId, &caps, sizeof caps);
        std::printf("device %u: alsa %s: \"%s\" (manufacturer %u, product %u)", card.deviceId,
                    card.device.c_str(), card.name.c_str(), unsigned(caps.wMid),
                    unsigned(caps.wPid));
        // The row printed above has no newline yet; both branches add their part and end it.
        if (card.openError != 0) {
            std::printf(": cannot be opened: %s: %s\n", card.error.c_str(),
                        ResultText(card.openError).c_str());
        } else {
            std::printf(": master %s, waveout %s, aux %s, wavein %s, selector %s\n",
                        element(card.master), element(card.waveOut), element(card.aux),
                        element(card.waveIn), element(card.waveInSelector));
        }
    }
    return 0;
}

// What the five info calls found: a result code for each line and the IDs that came with it.
// PrintStatus uses the IDs of a line only when its result is 0. A control ID left at 0 is treated
// by MasterLevelText as a control the line does not have.
struct Discovery {
    uint32_t masterResult = 0, auxResult = 0, waveOutResult = 0, waveInResult = 0,
             waveInAuxResult = 0;
    uint32_t masterLine = 0, masterVolume = 0, masterMute = 0;
    uint32_t auxLine = 0, auxVolume = 0, auxMute = 0;
    uint32_t waveOutLine = 0, waveOutVolume = 0, waveOutMute = 0;
    uint32_t waveInLine = 0;
    uint32_t waveInAuxLine = 0, waveInAuxVolume = 0;
};

// The five calls are made whatever the others return, so a mixer that lacks one line still reports
// the rest. run calls this once, after the mixer is open and before a set or mute is carried out.
Discovery Discover(const Fenwave& f) {
    Discovery d;
    d.masterResult = f.masterInfo(&d.masterLine, &d.masterVolume, &d.masterMute);
    d.auxResult = f.auxInfo(&d.auxLine, &d.auxVolume, &d.auxMute);
    d.waveOutResult = f.waveOutInfo(&d.waveOutLine, &d.waveOutVolume, &d.waveOutMute);
    d.waveInResult = f.waveInInfo(&d.waveInLine);
    d.waveInAuxResult = f.waveInAuxInfo(&d.waveInAuxLine, &d.waveInAuxVolume);
    return d;
}

// The values are looked at only when result is 0; a failed read puts its error text where the two
// numbers would stand.
std::string VolumeText(uint32_t result, const uint32_t values[2]) {
    if (result != 0) return "volume " + ResultText(result);
    return "volume " + std::to_string(values[0]) + " " + std::to_string(values[1]);
}

// A nonzero state means audible, the opposite sense of a mute flag. MasterLevelText therefore
// passes muted == 0 for a raw mute control, while PrintStatus passes on the state the library's
// own calls deliver.
std::string AudibleText(uint32_t result, uint32_t state) {
    if (result != 0) return "audible " + ResultText(result);
    return std::string("audible ") + (state ? "yes" : "no");
}

// The library has no call that reads the master volume, so the program reads it through the
// mixer itself, on a handle of its own to the device the library chose.
std::string MasterLevelText(uint32_t device, const Discovery& d) {
    using namespace platform;
    // A failed open returns at once, as there is nothing to close yet. Past that point errors are
    // gathered in r and text instead of returned, so that every path reaches mixerClose.
    HMIXER mixer = nullptr;
    if (MMRESULT r = mixerOpen(&mixer, device, 0, 0, CALLBACK_NULL)) return ResultText(r);
    auto object = reinterpret_cast<HMIXEROBJ>(mixer);
    MIXERLINEA line{};
    // The mixer API needs the structure's size filled in, and the LINEID query picks the line by
    // dwLineID, so both must be set before the call.
    line.cbStruct = sizeof line;
    line.dwLineID = d.masterLine;
    std::string text;
    MMRESULT r = mixerGetLineInfoA(object, &line, MIXER_GETLINEINFOF_LINEID);
    // A line that reports no channels still gets one value, which keeps the vector non-empty:
    // min_element below is dereferenced without a check.
    std::vector<DWORD> values(std::max<DWORD>(line.cChannels, 1), 0);
    // Asks for one DWORD per channel and no multiple items. The structure only points at the
    // vector's storage, so values must not be resized before the call has filled it.
    MIXERCONTROLDETAILS details{sizeof details, d.masterVolume, DWORD(values.size()), 0,
                                sizeof(DWORD),  values.data()};
    // With no volume control there is nothing to ask the device for, so the matching error is set
    // here and the next call is skipped. An error from the line query is kept, being the earlier
    // cause.
    if (r == 0 && d.masterVolume == 0) r = MIXERR_INVALCONTROL;
    if (r == 0) r = mixerGetControlDetailsA(object, &details, MIXER_GETCONTROLDETAILSF_VALUE);
    if (r != 0) {
        text = "volume " + ResultText(r);
    } else {
        // The level the library's raise would leave alone: the lowest channel in 4369 steps.
        DWORD lowest = *std::min_element(values.begin(), values.end());
        text = "volume";
        for (DWORD v : values) text += " " + std::to_string(v);
        // 0x1111 is 4369, a fifteenth of 65535, and the division rounds down. Channels at 30000
        // and 65535 give 30000 / 4369 = 6, printed as "level 6 of 15"; only a lowest channel of
        // 65535 gives 15.
        text += " (level " + std::to_string(lowest / 0x1111) + " of 15)";
    }
    // Read even when the volume failed, so the text may hold an error for the one and a state for
    // the other.
    if (d.masterMute != 0) {
        DWORD muted = 0;
        // One channel is asked for, so a single DWORD is room enough however many channels the
        // line has.
        MIXERCONTROLDETAILS mute{sizeof mute, d.masterMute, 1, 0, sizeof(DWORD), &muted};
        r = mixerGetControlDetailsA(object, &mute, MIXER_GETCONTROLDETAILSF_VALUE);
        text += "  " + AudibleText(r, muted == 0);
    }
    mixerClose(mixer);
    return text;
}

// Prints one row for each of the five lines, with the error in place of the details where
// discovery failed. The IDs come from the earlier Discovery, but volumes and mute states are read
// anew, so a status printed after a change shows the new values. device serves only the master
// row, which MasterLevelText reads past the library.
void PrintStatus(const Fenwave& f, const Discovery& d, uint32_t device) {
    uint32_t values[2] = {0, 0}, state = 0, r = 0;
    if (d.masterResult != 0) {
        std::printf("master:    %s\n", ResultText(d.masterResult).c_str());
    } else {
        std::printf("master:    line 0x%08x  volume control %u  mute control %u  %s\n",
                    d.masterLine, d.masterVolume, d.masterMute, MasterLevelText(device, d).c_str());
    }
    if (d.auxResult != 0) {
        std::printf("aux:       %s\n", ResultText(d.auxResult).c_str());
    } else {
        r = f.getAuxVolume(values, 0);
        // The volume's text is built before r is reused for the mute read; the waveout and
        // waveinaux rows keep the same order for the same reason.
        std::string volume = VolumeText(r, values);
        r = f.getAuxMute(&state);
        std::printf("aux:       line 0x%08x  volume control %u  mute control %u  %s  %s\n",
                    d.auxLine, d.auxVolume, d.auxMute, volume.c_str(),
                    AudibleText(r, state).c_str());
    }
    if (d.waveOutResult != 0) {
        std::printf("waveout:   %s\n", ResultText(d.waveOutResult).c_str());
    } else {
        r = f.getWaveOutVolume(values, 0);
        std::string volume = VolumeText(r, values);
        r = f.getWaveOutMute(&state);
        std::printf("waveout:   line 0x%08x  volume control %u  mute control %u  %s  %s\n",
                    d.waveOutLine, d.waveOutVolume, d.waveOutMute, volume.c_str(),
                    AudibleText(r, state).c_str());
    }
    if (d.waveInResult != 0) {
        std::printf("wavein:    %s\n", ResultText(d.waveInResult).c_str());
    } else {
        std::printf("wavein:    line 0x%08x\n", d.waveInLine);
    }
    if (d.waveInAuxResult != 0) {
        std::printf("waveinaux: %s\n", ResultText(d.waveInAuxResult).c_str());
    } else {
        r = f.getWaveInAuxVolume(values, 0);
        std::string volume = VolumeText(r, values);
        r = f.getWaveInAuxMute(&state);
        std::printf("waveinaux: line 0x%08x  volume control %u  %s  %s\n", d.waveInAuxLine,
                    d.waveInAuxVolume, volume.c_str(), AudibleText(r, state).c_str());
    }
}

// The library's default place: the folder of this program, else the lib folder beside it
// (the installed layout: bin/fenwave, lib/libfenwave.so.1 by its SONAME, which is there even
// when the development link libfenwave.so is not).
std::string DefaultLibrary() {
    std::string self = platform::RunningProgramPath();
    size_t cut = self.find_last_of('\\');
    // Keeps the backslash, so file names can be appended directly: C:\bin\fenwave leaves C:\bin\.
    // A path without a backslash leaves an empty folder, and the names below are then relative.
    std::string folder = cut == std::string::npos ? std::string() : self.substr(0, cut + 1);
    std::string beside = folder + "libfenwave.so";
    if (platform::PathExists(beside)) return beside;
    for (const char* installed : {"..\\lib\\libfenwave.so.1", "..\\lib\\libfenwave.so"})
        if (platform::PathExists(folder + installed)) return folder + installed;
    // No candidate exists. The first one is returned all the same, so that the load error in run
    // names a definite file.
    return beside;
}

// The lines that set and mute change, as one table that drives both the checks of the
// arguments and the call: how many values, their range, and the export with its name.
enum class What { Status, Cards, Set, Mute };
// One row for each pair of command and line. ParseCommand finds the row by what and line, checks
// the number of arguments against values and, for set, the numbers against low and high. run then
// makes the call, and the export's name in call goes into the message if it fails. For mute the
// range is not consulted, since only the words on and off are accepted.
struct LineRule {
    What what;
    const char* line;
    int values;
    int32_t low, high;
    const char* call;
    // A plain function pointer, so the lambdas in the table must not capture anything. Lines with
    // one value leave the last parameter unused.
    uint32_t (*run)(const Fenwave& f, int32_t a, int32_t b);
};
// A new row is picked up by ParseCommand, LineNames and run without further changes. The exports
// get their arguments as ParseCommand stored them: "set waveout 100 200" ends in
// setWaveOutVolume(100, 200), and "mute aux on" in setAuxMuteOff(1).
constexpr LineRule kLineRules[] = {
    {What::Set, "master", 1, 0, 15, "fenMixerSetMasterVol",
     [](const Fenwave& f, int32_t a, int32_t) { return f.setMasterVol(a); }},
    {What::Set, "aux", 1, 1, 16, "fenMixerSetAuxVolume",
     [](const Fenwave& f, int32_t a, int32_t) { return f.setAuxVolume(a); }},
    {What::Set, "waveout", 2, 0, 65535, "fenMixerSetWaveOutVolume",
     [](const Fenwave& f, int32_t a, int32_t b) { return f.setWaveOutVolume(a, b); }},
    {What::Set, "wavein", 1, 0, 15, "fenMixerSetWaveInMasterVol",
     [](const Fenwave& f, int32_t a, int32_t) { return f.setWaveInMasterVol(a); }},
    {What::Set, "waveinaux", 2, 0, 65535, "fenMixerSetWaveInAuxVolume",
     [](const Fenwave& f, int32_t a, int32_t b) { return f.setWaveInAuxVolume(a, b); }},
    {What::Mute, "aux", 1, 0, 1, "fenMixerSetAuxMuteOff",
     [](const Fenwave& f, int32_t a, int32_t) { return f.setAuxMuteOff(a); }},
    {What::Mute, "waveout", 1, 0, 1, "fenMixerSetWaveOutMuteOff",
     [](const Fenwave& f, int32_t a, int32_t) { return f.setWaveOutMuteOff(a); }},
    {What::Mute, "waveinaux", 1, 0, 1, "fenMixerSetWaveInAuxMuteOff",
     [](const Fenwave& f, int32_t a, int32_t) { return f.setWaveInAuxMuteOff(a); }},
};
// The values --card accepts, where 0 is no card. The error message in run spells them out again
// and has to be kept in step.
constexpr int kModels[] = {0, 1, 2, 11, 12, 21};

// Joins the names in table order for the error messages; for mute the result is "aux, waveout,
// waveinaux".
std::string LineNames(What what) {
    std::string names;
    for (const auto& rule : kLineRules)
        if (rule.what == what) names += std::string(names.empty() ? "" : ", ") + rule.line;
    return names;
}

// Filled by ParseCommand. rule points into the static kLineRules table, so it stays valid for the
// whole run; it is null for status and cards, which is how run tells a change from a plain status.
// b stays 0 for lines with one value.
struct Command {
    What what = What::Status;
    const LineRule* rule = nullptr;  // set and mute
    int32_t a = 0, b = 0;
};

// Checks a command before the mixer is touched; "" when it is fine, else the usage error.
std::string ParseCommand(const std::vector<std::string>& args, Command& command) {
    if (args.empty()) return "no command";
    const std::string& name = args[0];
    if (name == "status" || name == "cards") {
        command.what = name == "status" ? What::Status : What::Cards;
        return args.size() == 1 ? "" : name + " takes no arguments";
    }
    if (name != "set" && name != "mute") return "unknown command " + name;
    command.what = name == "set" ? What::Set : What::Mute;
    if (args.size() < 2) return name + " needs a line: " + LineNames(command.what);
    const std::string& line = args[1];
    // Both what and line have to match, because aux, waveout and waveinaux occur under set and
    // under mute. Each pair occurs once in the table, so the loop can run on after a match.
    for (const auto& rule : kLineRules)
        if (rule.what == command.what && line == rule.line) command.rule = &rule;
    if (command.rule == nullptr)
        return "unknown line " + line + " for " + name + " (" + LineNames(command.what) + ")";
    const LineRule& rule = *command.rule;
    // The command and the line come before the values, so "set waveout", with two values, needs
    // exactly four arguments. This check must stay ahead of the reads of args[2] and beyond.
    if (int(args.size()) != 2 + rule.values) {
        if (command.what == What::Mute) return "mute " + line + " takes on or off";
        return "set " + line + " takes " + (rule.values == 1 ? "one value" : "two values");
    }
    if (command.what == What::Mute) {
        if (args[2] != "on" && args[2] != "off") return "mute wants on or off, not " + args[2];
        command.a = args[2] == "on" ? 1 : 0;
        return "";
    }
    std::string range = std::to_string(rule.low) + ".." + std::to_string(rule.high);
    // Sends the first value to a and the second to b. A number that is out of range has already
    // been stored when it is rejected, which does no harm because the caller stops at a non-empty
    // error and does not use the command.
    int32_t* out[2] = {&command.a, &command.b};
    for (int i = 0; i < rule.values; ++i) {
        const std::string& text = args[size_t(2 + i)];
        if (!ParseInt(text.c_str(), *out[i]))
            return "set " + line + ": \"" + text + "\" is not a number (" + range + ")";
        if (*out[i] < rule.low || *out[i] > rule.high)
            return "set " + line + ": " + text + " is outside " + range;
    }
    return "";
}

}  // namespace

// Does the whole job and returns the exit status. Arguments are checked completely before any
// mixer is touched; then come the machine root, the library, the choice of card and mixer,
// opening, discovery, the command itself, pending notifications and closing. Later steps use what
// earlier ones set up, so the order has to be kept.
static int run(int argc, char** argv) {
    // These letters are only return values for the long options. The short option string holds h
    // alone, so -c or -d is reported as unknown.
    enum {
        kCard = 'c',
        kDevice = 'd',
        kMaker = 'm',
        kProduct = 'p',
        kLibrary = 'l',
        kAlsa = 'a',
        kHelp = 'h',
        kVersion = 'V'
    };
    const option options[] = {
        {"card", required_argument, nullptr, kCard},
        {"device", required_argument, nullptr, kDevice},
        {"maker", required_argument, nullptr, kMaker},
        {"product", required_argument, nullptr, kProduct},
        {"library", required_argument, nullptr, kLibrary},
        {"alsa", no_argument, nullptr, kAlsa},
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kVersion},
        {nullptr, 0, nullptr, 0},
    };
    // maker starts at -1 because 0 is an ID the option accepts. product has no such mark: 0 means
    // that any product will do, so --product=0 is the same as leaving it out.
    int32_t card = 0, device = 0, maker = -1, product = 0;
    bool alsa = false;
    std::string library;
    opterr = 0;  // the messages below name the option and its allowed values
    // The leading colon makes getopt_long answer ':' for a missing value and '?' for an unknown
    // option, so the two can get different messages.
    for (int c; (c = getopt_long(argc, argv, ":h", options, nullptr)) != -1;) {
        std::string value = optarg ? optarg : "";
        // Gives 0 for a number in range, otherwise the usage status, which the switch stores and
        // the check after it returns. --maker=70000 is refused this way, as 0xFFFF is 65535.
        auto number = [&](const char* option, int32_t low, int32_t high, int32_t& out) {
            std::string range = std::to_string(low) + ".." + std::to_string(high);
            if (!ParseInt(value.c_str(), out) || out < low || out > high)
                return Usage("--" + std::string(option) + "=" + value + ": not a number in " +
                             range);
            return 0;
        };
        int status = 0;
        switch (c) {
            case kCard: {
                // ParseInt comes first, so the search sees a converted number: --card=0x0B is
                // accepted as model 11.
                if (!ParseInt(value.c_str(), card) ||
                    std::find(std::begin(kModels), std::end(kModels), card) == std::end(kModels))
                    return Usage("unknown card model " + value +
                                 " (known: 1, 2, 11, 12, 21; 0 for none)");
                break;
            }
            case kDevice:
                status = number("device", 0, INT32_MAX, device);
                break;
            case kMaker:
                status = number("maker", 0, 0xFFFF, maker);
                break;
            case kProduct:
                status = number("product", 0, 0xFFFF, product);
                break;
            case kLibrary:
                library = value;
                break;
            case kAlsa:
                alsa = true;
                break;
            case kHelp:
                std::fputs(kUsage, stdout);
                return 0;
            case kVersion:
                std::printf("fenwave %s\n", FENWAVE_VERSION);
                return 0;
            case ':':
                // A long option without its value is the last argument and has already been
                // stepped over, so it stands just before optind.
                return Usage(std::string(argv[optind - 1]) + " needs a value");
            default:
                return Usage("unknown option " + std::string(argv[optind - 1]));
        }
        if (status != 0) return status;
    }
    // Can only be checked after the loop, since the two options may come in either order.
    if (product != 0 && maker < 0) return Usage("--product needs --maker");
    // GNU getopt_long by default moves the options ahead of the other arguments, so the command
    // starts at optind even in "fenwave status --alsa".
    std::vector<std::string> args(argv + optind, argv + argc);
    Command command;
    if (std::string error = ParseCommand(args, command); !error.empty()) return Usage(error);

    // The library's copy of the mixer layer reads the same choice.
    if (alsa) setenv("PLATFORM_MIXERS", "alsa", 1);
    platform::QuietHostCardLibrary();
    // Comes before the first mixer call because card files are looked for in the mixers folder
    // under this root.
    if (platform::EnsureMachineRoot() != 0)
        return Fail(platform::MachineRoot() + ": cannot lay out the machine root");
    // Listing needs neither the library nor a chosen mixer, so it ends here and works even where
    // libfenwave.so cannot be loaded.
    if (command.what == What::Cards) return ListCards(alsa);
    if (platform::mixerGetNumDevs() == 0) return Fail(NoMixersText(alsa));

    std::string windowsLibrary = DefaultLibrary();
    // The option is a host path, while the module loader is given a Windows path, so it has to lie
    // on a drive of the machine. Without the option the conversion is skipped and the default
    // stays.
    if (!library.empty() && !platform::ToWindowsPath(library, windowsLibrary))
        return Fail(library + ": not on any drive of the machine");
    platform::HMODULE module = platform::LoadLibrary(windowsLibrary);
    if (module == nullptr)
        return Fail(windowsLibrary + ": cannot load: " + platform::LastModuleError());
    Fenwave f{};
    std::string missing;
    if (!Load(module, f, missing)) return Fail(windowsLibrary + ": no entry point " + missing);

    f.setRadioCard(card);
    // --maker takes precedence, even with the value 0: given together with --device, it alone
    // decides which mixer the library picks.
    uint32_t r =
        maker >= 0 ? f.getMixer(uint32_t(maker), uint32_t(product)) : f.setMixer(uint32_t(device));
    if (r != 0)
        return Fail(std::string(maker >= 0 ? "fenGetMixer" : "fenSetMixer") + ": " + ResultText(r));
    // The device the library chose, for reading what it has no call for.
    uint32_t chosen = uint32_t(device);
    // getMixer answers with a result code, not with the device it took, so the search is done here
    // as well: the first ID whose manufacturer matches, and whose product matches unless that is
    // 0. With maker 1 and product 0, the first mixer of manufacturer 1 is taken. If none matches,
    // chosen keeps the --device value.
    if (maker >= 0) {
        for (uint32_t id = 0; id < platform::mixerGetNumDevs(); ++id) {
            platform::MIXERCAPSA caps{};
            if (platform::mixerGetDevCapsA(id, &caps, sizeof caps) == 0 && caps.wMid == maker &&
                (product == 0 || caps.wPid == product)) {
                chosen = id;
                break;
            }
        }
    }
    // The target is registered first so that it already exists when open names it as the receiver
    // of notifications.
    platform::RegisterMixerTarget(kTarget, PrintNotification, nullptr);
    if ((r = f.open(kTarget)) != 0) return Fail("fenMixerOpen: " + ResultText(r));
    Discovery d = Discover(f);

    int status = 0;
    // Reports a failed call and records status 1 without leaving run, so the mixer is still closed
    // and the target unregistered after a failed change. A later success does not reset the
    // status.
    auto check = [&](const char* call, uint32_t result) {
        if (result != 0) {
            std::fprintf(stderr, "fenwave: %s: %s\n", call, ResultText(result).c_str());
            status = 1;
        }
    };
    if (command.rule != nullptr) {
        check(command.rule->call, command.rule->run(f, command.a, command.b));
    } else {
        PrintStatus(f, d, chosen);
    }
    // Only set and mute get here with a change behind them, as cards has returned long before.
    // After a change that worked the full status shows what the mixer now reports; after a failed
    // one the error stands alone.
    if (command.what != What::Status && status == 0) PrintStatus(f, d, chosen);
    // Runs while the mixer is open and the target registered, so that notifications caused by the
    // change above can still reach PrintNotification.
    platform::DispatchMixerMessages();
    check("fenMixerClose", f.close());
    platform::UnregisterMixerTarget(kTarget);
    // Must come after the last call through f, because its pointers lead into this module.
    platform::FreeLibrary(module);
    return status;
}

// Output that did not reach standard output turns a success into a failure.
int main(int argc, char** argv) {
    return platform::FinishOutput("fenwave", run(argc, argv));
}
