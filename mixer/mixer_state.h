// The library's one state and the mixer calls every export is made of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/mixer/mixer.h"

namespace fenwave {

using platform::DWORD;
using platform::MMRESULT;

// A line or control record as the mixer filled it, with whether a mixer call ever filled it:
// the Windows records have no such mark, and a zeroed record would name line 0 or control 0 of
// whatever mixer is open.
struct LineRecord {
    platform::MIXERLINEA line{};
    bool known = false;
};
struct ControlRecord {
    platform::MIXERCONTROLA control{};
    bool known = false;
};

struct MixerState {
    int cardModel = 0;
    uint32_t mixerId = 0;
    platform::MIXERCAPSA mixerCaps{};
    bool mixerChosen = false;  // fenGetMixer or fenSetMixer stored a device with its caps
    platform::HMIXER mixerHandle = nullptr;

    LineRecord masterLine, auxLine, waveOutLine, waveInLine, waveInAuxLine;
    uint32_t waveInDestination = 0;
    bool waveInDestinationKnown = false;

    ControlRecord masterVolume, masterMute, masterMixer;
    ControlRecord auxVolume, auxMute;
    ControlRecord waveOutVolume, waveOutMute;
    ControlRecord waveInVolume, waveInMute, waveInSelector;
    ControlRecord waveInAuxVolume, waveInAuxMute;

    // Set once found, never cleared.
    bool hasMasterMixer = false;
    bool hasWaveInVolume = false;
    bool hasWaveInMute = false;
    bool waveInSelectorIsMux = false;
    bool waveInSelectorIsMixer = false;
    bool hasWaveInAuxMute = false;

    uint32_t masterLineItem = 0;  // items of masterMixer
    uint32_t masterWaveItem = 0;
    uint32_t waveInAuxItem = 0;  // item of waveInSelector
};

// The module-level state: one per process, zero at load.
MixerState& State();

// Card models and what their rows of the model table ask for.
bool IsKnownModel(int code);
bool UsesAuxiliarySource(int model);  // 11, 12: SRC_AUXILIARY (else SRC_ANALOG)

// Mixer calls on the open handle. Each refuses a record that no call filled (MIXERR_INVALLINE,
// MIXERR_INVALCONTROL) and a mixer that is not open (MMSYSERR_INVALHANDLE) before calling.
MMRESULT OpenCheck();
MMRESULT LineByType(DWORD componentType, LineRecord& out);
MMRESULT LineByDestination(DWORD destination, platform::MIXERLINEA& out);
MMRESULT LineBySource(DWORD destination, DWORD source, platform::MIXERLINEA& out);
// Every control of a line, sized from its cControls (none when it has none).
MMRESULT AllControls(const LineRecord& line, std::vector<platform::MIXERCONTROLA>& out);
MMRESULT ControlByType(const LineRecord& line, DWORD controlType, ControlRecord& out);
// The item texts of a list control (one channel, cMultipleItems items).
MMRESULT ListTexts(const ControlRecord& list, std::vector<std::string>& out);
// Values: per channel of `line` for a volume; one for a mute; per item for a list.
MMRESULT ReadChannels(const ControlRecord& control, const LineRecord& line,
                      std::vector<DWORD>& values);
MMRESULT WriteChannels(const ControlRecord& control, const LineRecord& line,
                       const std::vector<DWORD>& values);
MMRESULT ReadSwitch(const ControlRecord& control, DWORD& value);
MMRESULT WriteSwitch(const ControlRecord& control, DWORD value);
MMRESULT ReadItems(const ControlRecord& list, std::vector<DWORD>& values);
MMRESULT WriteItems(const ControlRecord& list, const std::vector<DWORD>& values);

// Case-insensitive (ASCII letters) comparisons of item texts.
bool EqualsIgnoringCase(const std::string& text, const char* word);
bool BeginsIgnoringCase(const std::string& text, const char* prefix);

}  // namespace fenwave
