// fenwave: a radio host on the command line. Loads libfenwave.so (beside this program) as a
// radio application does, makes the expected calls and prints or changes what it finds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mixer/fenwave.h"
#include "platform/file_system.h"
#include "platform/machine.h"
#include "platform/mixer/mixer.h"
#include "platform/module.h"
#include "platform/path_map.h"

namespace {

const char kUsage[] =
    "usage: fenwave [OPTIONS] COMMAND\n"
    "  status                      print every line and control ID, volume and mute state\n"
    "  set master LEVEL            raise the master volume to at least LEVEL (0..15), unmute\n"
    "  set aux LEVEL               set the aux (radio) volume to LEVEL (1..16)\n"
    "  set waveout FIRST SECOND    set the wave-out volume of both channels (0..65535)\n"
    "  set wavein LEVEL            raise the recording volume to at least LEVEL, unmute\n"
    "  set waveinaux FIRST SECOND  set the volume of the radio as recording source\n"
    "  mute aux|waveout|waveinaux on|off\n"
    "                              silence (on) or make audible (off) the line\n"
    "  cards                       list the card files of the machine and their device IDs\n"
    "options:\n"
    "  --card MODEL        radio card model (1, 2, 11, 12, 21; default 0: none)\n"
    "  --device N          mixer device ID (default 0)\n"
    "  --maker MID         pick the first mixer of this manufacturer ID instead\n"
    "  --product PID       with --maker: and this product ID\n"
    "  --library FILE      the library to load (default: libfenwave.so beside fenwave)\n"
    "The mixers are the card files in $PLATFORM_ROOT/mixers. Change notifications that reach\n"
    "the program are printed as \"notify: ...\" lines.\n";

// Every export, looked up by name as a host that loads the library at run time does.
struct Fenwave {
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

template <typename F>
bool Resolve(platform::HMODULE module, const char* name, F& out, std::string& missing) {
    out = reinterpret_cast<F>(platform::GetProcAddress(module, name));
    if (out == nullptr && missing.empty()) missing = name;
    return out != nullptr;
}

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

std::string ResultText(uint32_t code) {
    const char* name = nullptr;
    switch (code) {
        case 1:
            name = "unspecified error";
            break;
        case 2:
            name = "bad device ID";
            break;
        case 5:
            name = "invalid handle";
            break;
        case 6:
            name = "no driver: no such mixer";
            break;
        case 7:
            name = "out of memory";
            break;
        case 8:
            name = "not supported";
            break;
        case 10:
            name = "invalid flag";
            break;
        case 11:
            name = "invalid parameter";
            break;
        case 1024:
            name = "invalid line";
            break;
        case 1025:
            name = "invalid control";
            break;
        case 1026:
            name = "invalid value";
            break;
    }
    std::string text = "error " + std::to_string(code);
    return name ? text + " (" + name + ")" : text;
}

constexpr uint32_t kTarget = 1;  // the one notification target of this program

void PrintNotification(platform::DWORD_PTR, platform::UINT message, platform::HMIXER mixer,
                       platform::DWORD id, void*) {
    std::printf("notify: %s change, %s 0x%08x (mixer handle 0x%llx)\n",
                message == platform::MM_MIXM_CONTROL_CHANGE ? "control" : "line",
                message == platform::MM_MIXM_CONTROL_CHANGE ? "control" : "line", unsigned(id),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(mixer)));
}

bool ParseInt(const char* text, long long low, long long high, int32_t& out) {
    char* end = nullptr;
    long long value = std::strtoll(text, &end, 0);
    if (end == text || *end != '\0' || value < low || value > high) return false;
    out = int32_t(value);
    return true;
}

int Usage(const std::string& message) {
    std::fprintf(stderr, "fenwave: %s\n%s", message.c_str(), kUsage);
    return 2;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "fenwave: %s\n", message.c_str());
    return 1;
}

int ListCards() {
    auto cards = platform::ListMixerCards();
    if (cards.empty()) std::printf("no card files in %s/mixers\n", platform::MachineRoot().c_str());
    for (const auto& card : cards) {
        if (card.valid) {
            platform::MIXERCAPSA caps{};
            platform::mixerGetDevCapsA(card.deviceId, &caps, sizeof caps);
            std::printf("device %u: %s: \"%.*s\" (manufacturer %u, product %u)\n", card.deviceId,
                        card.hostPath.c_str(), int(sizeof caps.szPname), caps.szPname,
                        unsigned(caps.wMid), unsigned(caps.wPid));
        } else {
            std::printf("invalid: %s: %s\n", card.hostPath.c_str(), card.error.c_str());
        }
    }
    return 0;
}

struct Discovery {
    uint32_t masterResult = 0, auxResult = 0, waveOutResult = 0, waveInResult = 0,
             waveInAuxResult = 0;
    uint32_t masterLine = 0, masterVolume = 0, masterMute = 0;
    uint32_t auxLine = 0, auxVolume = 0, auxMute = 0;
    uint32_t waveOutLine = 0, waveOutVolume = 0, waveOutMute = 0;
    uint32_t waveInLine = 0;
    uint32_t waveInAuxLine = 0, waveInAuxVolume = 0;
};

Discovery Discover(const Fenwave& f) {
    Discovery d;
    d.masterResult = f.masterInfo(&d.masterLine, &d.masterVolume, &d.masterMute);
    d.auxResult = f.auxInfo(&d.auxLine, &d.auxVolume, &d.auxMute);
    d.waveOutResult = f.waveOutInfo(&d.waveOutLine, &d.waveOutVolume, &d.waveOutMute);
    d.waveInResult = f.waveInInfo(&d.waveInLine);
    d.waveInAuxResult = f.waveInAuxInfo(&d.waveInAuxLine, &d.waveInAuxVolume);
    return d;
}

std::string VolumeText(uint32_t result, const uint32_t values[2]) {
    if (result != 0) return "volume " + ResultText(result);
    return "volume " + std::to_string(values[0]) + " " + std::to_string(values[1]);
}

std::string AudibleText(uint32_t result, uint32_t state) {
    if (result != 0) return "audible " + ResultText(result);
    return std::string("audible ") + (state ? "yes" : "no");
}

void PrintStatus(const Fenwave& f, const Discovery& d) {
    uint32_t values[2] = {0, 0}, state = 0, r = 0;
    if (d.masterResult != 0) {
        std::printf("master:    %s\n", ResultText(d.masterResult).c_str());
    } else {
        std::printf("master:    line 0x%08x  volume control %u  mute control %u\n", d.masterLine,
                    d.masterVolume, d.masterMute);
    }
    if (d.auxResult != 0) {
        std::printf("aux:       %s\n", ResultText(d.auxResult).c_str());
    } else {
        r = f.getAuxVolume(values, 0);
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
// (the installed layout: bin/fenwave, lib/libfenwave.so).
std::string DefaultLibrary() {
    std::string self = platform::RunningProgramPath();
    size_t cut = self.find_last_of('\\');
    std::string folder = cut == std::string::npos ? std::string() : self.substr(0, cut + 1);
    std::string beside = folder + "libfenwave.so";
    std::string installed = folder + "..\\lib\\libfenwave.so";
    return !platform::PathExists(beside) && platform::PathExists(installed) ? installed : beside;
}

}  // namespace

int main(int argc, char** argv) {
    int32_t card = 0, device = 0, maker = -1, product = 0;
    std::string library;
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--card" || arg == "--device" || arg == "--maker" || arg == "--product" ||
                   arg == "--library") {
            const char* text = value();
            if (text == nullptr) return Usage(arg + " needs a value");
            bool ok = true;
            if (arg == "--card") ok = ParseInt(text, INT32_MIN, INT32_MAX, card);
            if (arg == "--device") ok = ParseInt(text, 0, INT32_MAX, device);
            if (arg == "--maker") ok = ParseInt(text, 0, 0xFFFF, maker);
            if (arg == "--product") ok = ParseInt(text, 0, 0xFFFF, product);
            if (arg == "--library") library = text;
            if (!ok) return Usage("bad number for " + arg + ": " + text);
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            return Usage("unknown option " + arg);
        } else {
            args.push_back(argv[i]);
        }
    }
    if (args.empty()) return Usage("no command");
    std::string command = args[0];
    if (platform::EnsureMachineRoot() != 0)
        return Fail(platform::MachineRoot() + ": cannot lay out the machine root");
    if (command == "cards") return args.size() == 1 ? ListCards() : Usage("cards takes nothing");

    // Check the command before touching the mixer.
    enum class What { Status, SetMaster, SetAux, SetWaveOut, SetWaveIn, SetWaveInAux, Mute };
    What what = What::Status;
    int32_t a = 0, b = 0;
    std::string line;
    if (command == "status") {
        if (args.size() != 1) return Usage("status takes nothing");
    } else if (command == "set" && args.size() >= 2) {
        line = args[1];
        bool two = line == "waveout" || line == "waveinaux";
        if (args.size() != (two ? 4u : 3u)) return Usage("wrong number of values for set " + line);
        if (!ParseInt(args[2], INT32_MIN, INT32_MAX, a) ||
            (two && !ParseInt(args[3], INT32_MIN, INT32_MAX, b)))
            return Usage("bad number for set " + line);
        if (line == "master")
            what = What::SetMaster;
        else if (line == "aux")
            what = What::SetAux;
        else if (line == "waveout")
            what = What::SetWaveOut;
        else if (line == "wavein")
            what = What::SetWaveIn;
        else if (line == "waveinaux")
            what = What::SetWaveInAux;
        else
            return Usage("unknown line " + line);
    } else if (command == "mute" && args.size() == 3) {
        what = What::Mute;
        line = args[1];
        std::string state = args[2];
        if (line != "aux" && line != "waveout" && line != "waveinaux")
            return Usage("unknown line " + line);
        if (state != "on" && state != "off") return Usage("mute wants on or off");
        a = state == "on" ? 1 : 0;
    } else {
        return Usage("unknown command " + command);
    }

    std::string windowsLibrary = DefaultLibrary();
    if (!library.empty() && !platform::ToWindowsPath(library, windowsLibrary))
        return Fail(library + ": not on any drive of the machine");
    platform::HMODULE module = platform::LoadLibrary(windowsLibrary);
    if (module == nullptr)
        return Fail(windowsLibrary + ": cannot load: " + platform::LastModuleError());
    Fenwave f{};
    std::string missing;
    if (!Load(module, f, missing)) return Fail(windowsLibrary + ": no entry point " + missing);

    f.setRadioCard(card);
    uint32_t r =
        maker >= 0 ? f.getMixer(uint32_t(maker), uint32_t(product)) : f.setMixer(uint32_t(device));
    if (r != 0)
        return Fail(std::string(maker >= 0 ? "fenGetMixer" : "fenSetMixer") + ": " + ResultText(r));
    platform::RegisterMixerTarget(kTarget, PrintNotification, nullptr);
    if ((r = f.open(kTarget)) != 0) return Fail("fenMixerOpen: " + ResultText(r));
    Discovery d = Discover(f);

    int status = 0;
    auto check = [&](const char* call, uint32_t result) {
        if (result != 0) {
            std::fprintf(stderr, "fenwave: %s: %s\n", call, ResultText(result).c_str());
            status = 1;
        }
    };
    switch (what) {
        case What::Status:
            PrintStatus(f, d);
            break;
        case What::SetMaster:
            check("fenMixerSetMasterVol", f.setMasterVol(a));
            break;
        case What::SetAux:
            check("fenMixerSetAuxVolume", f.setAuxVolume(a));
            break;
        case What::SetWaveOut:
            check("fenMixerSetWaveOutVolume", f.setWaveOutVolume(a, b));
            break;
        case What::SetWaveIn:
            check("fenMixerSetWaveInMasterVol", f.setWaveInMasterVol(a));
            break;
        case What::SetWaveInAux:
            check("fenMixerSetWaveInAuxVolume", f.setWaveInAuxVolume(a, b));
            break;
        case What::Mute:
            if (line == "aux") check("fenMixerSetAuxMuteOff", f.setAuxMuteOff(a));
            if (line == "waveout") check("fenMixerSetWaveOutMuteOff", f.setWaveOutMuteOff(a));
            if (line == "waveinaux") check("fenMixerSetWaveInAuxMuteOff", f.setWaveInAuxMuteOff(a));
            break;
    }
    if (what != What::Status && status == 0) PrintStatus(f, d);
    platform::DispatchMixerMessages();
    check("fenMixerClose", f.close());
    platform::UnregisterMixerTarget(kTarget);
    platform::FreeLibrary(module);
    return status;
}
