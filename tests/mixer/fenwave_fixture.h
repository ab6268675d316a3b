// libfenwave.so loaded as a host loads it, in a machine root holding the three example cards:
//   device 0  analog_mux.txt        (models 1, 2, 21)
//   device 1  auxiliary_lists.txt   (models 11, 12)
//   device 2  mixer_recording.txt   (no speaker list, MIXER recording selector)
// The library's state is its own each test: it is loaded in SetUp and unloaded in TearDown.
#pragma once

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "mixer/fenwave.h"
#include "platform/module.h"
#include "platform/path_map.h"
#include "tests/platform/mixer/mixer_fixture.h"

namespace fenwavetest {

using namespace platform;

// Runs the fenwave tool with `arguments`: what it prints (stdout and stderr) and its status.
inline std::string ToolOutput(const std::string& arguments, int& status) {
    // The command goes through the shell, so `arguments` must already be quoted as the shell
    // needs.
    FILE* pipe = popen((std::string(FENWAVE_TOOL) + " " + arguments + " 2>&1").c_str(), "r");
    std::string out;
    char buffer[4096];
    // Appends by byte count, so zero bytes in the output are kept. If popen failed, the loop does
    // not run and the output stays empty.
    for (size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    int raw = pipe ? pclose(pipe) : -1;
    // pclose returns a wait status, not the exit code, so it has to be unpacked. A tool ended by a
    // signal gives -1, and so does a failed popen.
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// The exports, looked up by name.
struct Fenwave {
    // decltype takes each pointer's type from the header without referring to the function itself,
    // so the tests need not link against the library. The addresses are filled in by SetUp.
    decltype(&fenSetRadioCard) SetRadioCard;
    decltype(&fenGetMixer) GetMixer;
    decltype(&fenSetMixer) SetMixer;
    decltype(&fenMixerOpen) Open;
    decltype(&fenMixerClose) Close;
    decltype(&fenMixerGetMasterVolInfo) MasterInfo;
    decltype(&fenMixerGetAuxInfo) AuxInfo;
    decltype(&fenMixerGetWaveOutInfo) WaveOutInfo;
    decltype(&fenMixerGetWaveInInfo) WaveInInfo;
    decltype(&fenMixerGetWaveInAuxInfo) WaveInAuxInfo;
    decltype(&fenMixerSetMasterVol) SetMasterVol;
    decltype(&fenMixerGetAuxVolume) GetAuxVolume;
    decltype(&fenMixerSetAuxVolume) SetAuxVolume;
    decltype(&fenMixerGetAuxMuteState) GetAuxMuteState;
    decltype(&fenMixerSetAuxMuteOff) SetAuxMuteOff;
    decltype(&fenMixerGetWaveOutVolume) GetWaveOutVolume;
    decltype(&fenMixerSetWaveOutVolume) SetWaveOutVolume;
    decltype(&fenMixerGetWaveOutMuteState) GetWaveOutMuteState;
    decltype(&fenMixerSetWaveOutMuteOff) SetWaveOutMuteOff;
    decltype(&fenMixerSetWaveInMasterVol) SetWaveInMasterVol;
    decltype(&fenMixerGetWaveInAuxVolume) GetWaveInAuxVolume;
    decltype(&fenMixerSetWaveInAuxVolume) SetWaveInAuxVolume;
    decltype(&fenMixerGetWaveInAuxMuteState) GetWaveInAuxMuteState;
    decltype(&fenMixerSetWaveInAuxMuteOff) SetWaveInAuxMuteOff;
};

// What the five Info functions handed out.
struct Ids {
    // Everything starts at 0, which is also what the library hands out for a control the line does
    // not have.
    uint32_t masterLine = 0, masterVolume = 0, masterMute = 0;
    uint32_t auxLine = 0, auxVolume = 0, auxMute = 0;
    uint32_t waveOutLine = 0, waveOutVolume = 0, waveOutMute = 0;
    uint32_t waveInLine = 0;
    uint32_t waveInAuxLine = 0, waveInAuxVolume = 0;
};

class FenwaveTest : public mixertest::MixerTest {
  protected:
    void SetUp() override {
        for (const auto& card : std::filesystem::directory_iterator(MIXER_CARDS_DIR))
            std::filesystem::copy_file(card.path(), mixers() + card.path().filename().string());
        load();
    }
    void TearDown() override {
        if (opened_) f.Close();
        if (inspect_) mixerClose(inspect_);
        if (module_) FreeLibrary(module_);
    }

    // Frees the library and loads it again, as a host that is done with it and comes back.
    void reload() {
        if (opened_) f.Close();
        opened_ = false;
        ASSERT_TRUE(FreeLibrary(module_));
        module_ = nullptr;
        load();
    }

    // Frees the library with the mixer still open, as a host that ends without closing it.
    void unloadOpen() {
        opened_ = false;
        ASSERT_TRUE(FreeLibrary(module_));
        module_ = nullptr;
    }

    // The library loaded and its exports looked up.
    void load() {
        std::string windows;
        ASSERT_TRUE(ToWindowsPath(FENWAVE_LIBRARY, windows));
        module_ = LoadLibrary(windows);
        ASSERT_NE(module_, nullptr) << LastModuleError();
        resolve("fenSetRadioCard", f.SetRadioCard);
        resolve("fenGetMixer", f.GetMixer);
        resolve("fenSetMixer", f.SetMixer);
        resolve("fenMixerOpen", f.Open);
        resolve("fenMixerClose", f.Close);
        resolve("fenMixerGetMasterVolInfo", f.MasterInfo);
        resolve("fenMixerGetAuxInfo", f.AuxInfo);
        resolve("fenMixerGetWaveOutInfo", f.WaveOutInfo);
        resolve("fenMixerGetWaveInInfo", f.WaveInInfo);
        resolve("fenMixerGetWaveInAuxInfo", f.WaveInAuxInfo);
        resolve("fenMixerSetMasterVol", f.SetMasterVol);
        resolve("fenMixerGetAuxVolume", f.GetAuxVolume);
        resolve("fenMixerSetAuxVolume", f.SetAuxVolume);
        resolve("fenMixerGetAuxMuteState", f.GetAuxMuteState);
        resolve("fenMixerSetAuxMuteOff", f.SetAuxMuteOff);
        resolve("fenMixerGetWaveOutVolume", f.GetWaveOutVolume);
        resolve("fenMixerSetWaveOutVolume", f.SetWaveOutVolume);
        resolve("fenMixerGetWaveOutMuteState", f.GetWaveOutMuteState);
        resolve("fenMixerSetWaveOutMuteOff", f.SetWaveOutMuteOff);
        resolve("fenMixerSetWaveInMasterVol", f.SetWaveInMasterVol);
        resolve("fenMixerGetWaveInAuxVolume", f.GetWaveInAuxVolume);
        resolve("fenMixerSetWaveInAuxVolume", f.SetWaveInAuxVolume);
        resolve("fenMixerGetWaveInAuxMuteState", f.GetWaveInAuxMuteState);
        resolve("fenMixerSetWaveInAuxMuteOff", f.SetWaveInAuxMuteOff);
    }

    // The expected order of a host up to the Info functions; every step must succeed.
    void choose(int model, uint32_t device, uint32_t window = 0) {
        // These are EXPECTs, so a failed step is recorded and the later ones still run.
        EXPECT_EQ(f.SetRadioCard(model), 0u);
        EXPECT_EQ(f.SetMixer(device), 0u);
        EXPECT_EQ(f.Open(window), 0u);
        opened_ = true;
        // Kept for mixer(), which opens the same device for the test.
        device_ = device;
    }
    // Expects all five Info functions to succeed, so it suits only cards that have every line. A
    // test that wants one of them to fail calls choose() and then the Info functions itself.
    Ids start(int model, uint32_t device, uint32_t window = 0) {
        Ids ids;
        choose(model, device, window);
        EXPECT_EQ(f.MasterInfo(&ids.masterLine, &ids.masterVolume, &ids.masterMute), 0u);
        EXPECT_EQ(f.AuxInfo(&ids.auxLine, &ids.auxVolume, &ids.auxMute), 0u);
        EXPECT_EQ(f.WaveOutInfo(&ids.waveOutLine, &ids.waveOutVolume, &ids.waveOutMute), 0u);
        EXPECT_EQ(f.WaveInInfo(&ids.waveInLine), 0u);
        EXPECT_EQ(f.WaveInAuxInfo(&ids.waveInAuxLine, &ids.waveInAuxVolume), 0u);
        return ids;
    }

    // The mixer as this test sees it, through its own handle (the library's is its own).
    HMIXER mixer() {
        // Opened on first use and then kept until TearDown. Call choose() first: before it device_
        // is 0, and a later choose() of another device does not move a handle already open.
        if (!inspect_) inspect_ = open(device_);
        return inspect_;
    }
    std::vector<DWORD> read(DWORD control, DWORD channels, DWORD items = 0) {
        return values(mixer(), control, channels, items);
    }
    void write(DWORD control, DWORD channels, DWORD items, std::vector<DWORD> v) {
        // The ASSERT returns from this helper only; the calling test is marked failed but goes on.
        ASSERT_EQ(set(mixer(), control, channels, items, std::move(v)), MMSYSERR_NOERROR);
    }
    DWORD componentType(DWORD lineId) {
        MIXERLINEA line{};
        // The mixer API requires the structure's size to be set before the call.
        line.cbStruct = sizeof line;
        line.dwLineID = lineId;
        EXPECT_EQ(mixerGetLineInfoA(obj(mixer()), &line, MIXER_GETLINEINFOF_LINEID), 0u);
        return line.dwComponentType;
    }

    // All pointers are null until SetUp has resolved them.
    Fenwave f{};

  private:
    // The pointer type is deduced from the field, and the cast accepts anything, so pairing a name
    // with the wrong field compiles. Keep each name and field matched by hand.
    template <typename F>
    void resolve(const char* name, F& out) {
        out = reinterpret_cast<F>(GetProcAddress(module_, name));
        ASSERT_NE(out, nullptr) << name;
    }
    HMODULE module_ = nullptr;
    HMIXER inspect_ = nullptr;
    bool opened_ = false;
    uint32_t device_ = 0;
};

}  // namespace fenwavetest
