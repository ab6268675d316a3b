// Volumes and mute states of the discovered lines.
#include <algorithm>

#include "mixer/fenwave.h"
#include "mixer/mixer_state.h"

using namespace platform;
using namespace fenwave;

namespace {

// One level is 1/15 of the full scale: 15 x 4369 = 65535.
constexpr DWORD kLevelStep = 0x1111;
// What an out-of-range raw volume becomes: about half scale.
constexpr DWORD kFallbackVolume = 0x7777;

// Raises a volume to at least level x 4369 on every channel, never lowering it.
MMRESULT RaiseVolume(const ControlRecord& volume, const LineRecord& line, int32_t level) {
    std::vector<DWORD> channels;
    if (MMRESULT r = ReadChannels(volume, line, channels)) return r;
    // Levels outside 0..15 would make a target beyond the scale (or, negative, wrap to
    // one), so they count as the nearest level.
    DWORD target = DWORD(std::clamp(level, 0, 15)) * kLevelStep;
    bool below = std::any_of(channels.begin(), channels.end(), [&](DWORD v) { return v < target; });
    if (!below) return MMSYSERR_NOERROR;
    return WriteChannels(volume, line, std::vector<DWORD>(channels.size(), target));
}

DWORD RawVolume(int32_t value) {
    return value < 0 || value > 65535 ? kFallbackVolume : DWORD(value);
}

// The first channel's value to the first channel, the second's to every further one.
MMRESULT WriteTwo(const ControlRecord& volume, const LineRecord& line, DWORD first, DWORD second) {
    if (MMRESULT r = OpenCheck()) return r;
    if (!line.known) return volume.known ? MIXERR_INVALLINE : MIXERR_INVALCONTROL;
    std::vector<DWORD> values(std::max<DWORD>(line.line.cChannels, 1), second);
    values[0] = first;
    return WriteChannels(volume, line, values);
}

MMRESULT ReadTwo(const ControlRecord& volume, const LineRecord& line, uint32_t* out) {
    if (out == nullptr) return MMSYSERR_INVALPARAM;
    std::vector<DWORD> channels;
    if (MMRESULT r = ReadChannels(volume, line, channels)) return r;
    channels.resize(std::max<size_t>(channels.size(), 2), 0);
    out[0] = channels[0];
    out[1] = channels[1];
    return MMSYSERR_NOERROR;
}

// Aux and wave-out states depend on the speaker list that the master Info function looks for:
// before it has found the speaker line, whether there is a list is not known yet.
MMRESULT CheckMuteAndSpeakerLine(const ControlRecord& mute) {
    if (MMRESULT r = OpenCheck()) return r;
    if (!mute.known) return MIXERR_INVALCONTROL;
    return State().masterLine.known ? MMSYSERR_NOERROR : MIXERR_INVALLINE;
}

// Audible state of aux or wave-out: its mute control reads 0 and, with a speaker MIXER list,
// its item there is selected.
MMRESULT LineAudible(const ControlRecord& mute, uint32_t item, uint32_t* state) {
    if (state == nullptr) return MMSYSERR_INVALPARAM;
    if (MMRESULT r = CheckMuteAndSpeakerLine(mute)) return r;
    DWORD muted = 0;
    if (MMRESULT r = ReadSwitch(mute, muted)) return r;
    bool audible = muted == 0;
    MixerState& s = State();
    if (s.hasMasterMixer) {
        std::vector<DWORD> items;
        if (MMRESULT r = ReadItems(s.masterMixer, items)) return r;
        if (item >= items.size()) return MMSYSERR_INVALPARAM;
        audible = audible && items[item] != 0;
    }
    *state = audible ? 1 : 0;
    return MMSYSERR_NOERROR;
}

// Selects (flag 0) or deselects the line's item of the speaker MIXER list; the write's result
// is not used, so that the mute write that follows always happens.
MMRESULT SetSpeakerItem(uint32_t item, int32_t flag) {
    MixerState& s = State();
    if (!s.hasMasterMixer) return MMSYSERR_NOERROR;
    std::vector<DWORD> items;
    if (MMRESULT r = ReadItems(s.masterMixer, items)) return r;
    if (item >= items.size()) return MMSYSERR_INVALPARAM;
    items[item] = flag == 0 ? 1 : 0;
    (void)WriteItems(s.masterMixer, items);
    return MMSYSERR_NOERROR;
}

}  // namespace

extern "C" {

uint32_t fenMixerSetMasterVol(int32_t level) {
    MixerState& s = State();
    if (MMRESULT r = RaiseVolume(s.masterVolume, s.masterLine, level)) return r;
    return WriteSwitch(s.masterMute, 0);
}

uint32_t fenMixerGetAuxVolume(uint32_t values[2], int32_t) {
    MixerState& s = State();
    return ReadTwo(s.auxVolume, s.auxLine, values);
}

uint32_t fenMixerSetAuxVolume(int32_t level) {
    MixerState& s = State();
    // No upper bound: level 16 is 65535 and the mixer keeps larger values in its bounds. A
    // product past 32 bits stays at the top instead of wrapping round to a quiet value.
    uint64_t product = (uint64_t(std::max(level, 1)) - 1) * kLevelStep;
    DWORD value = DWORD(std::min<uint64_t>(product, 0xFFFFFFFFu));
    return WriteTwo(s.auxVolume, s.auxLine, value, value);
}

uint32_t fenMixerGetAuxMuteState(uint32_t* state) {
    MixerState& s = State();
    return LineAudible(s.auxMute, s.masterLineItem, state);
}

uint32_t fenMixerSetAuxMuteOff(int32_t flag) {
    MixerState& s = State();
    // The mute control is written below whatever the flag; check it first so that a missing
    // record does not leave the list changed alone.
    if (MMRESULT r = CheckMuteAndSpeakerLine(s.auxMute)) return r;
    if (MMRESULT r = SetSpeakerItem(s.masterLineItem, flag)) return r;
    return WriteSwitch(s.auxMute, 0);
}

uint32_t fenMixerGetWaveOutVolume(uint32_t values[2], int32_t) {
    MixerState& s = State();
    return ReadTwo(s.waveOutVolume, s.waveOutLine, values);
}

uint32_t fenMixerSetWaveOutVolume(int32_t first, int32_t second) {
    MixerState& s = State();
    return WriteTwo(s.waveOutVolume, s.waveOutLine, RawVolume(first), RawVolume(second));
}

uint32_t fenMixerGetWaveOutMuteState(uint32_t* state) {
    MixerState& s = State();
    return LineAudible(s.waveOutMute, s.masterWaveItem, state);
}

uint32_t fenMixerSetWaveOutMuteOff(int32_t flag) {
    MixerState& s = State();
    if (MMRESULT r = CheckMuteAndSpeakerLine(s.waveOutMute)) return r;
    if (MMRESULT r = SetSpeakerItem(s.masterWaveItem, flag)) return r;
    return WriteSwitch(s.waveOutMute, flag != 0 ? 1 : 0);
}

uint32_t fenMixerSetWaveInMasterVol(int32_t level) {
    MixerState& s = State();
    if (MMRESULT r = OpenCheck()) return r;
    // The presence flags are only meaningful once the wave-in line has been looked at.
    if (!s.waveInLine.known) return MIXERR_INVALLINE;
    if (s.hasWaveInVolume) {
        if (MMRESULT r = RaiseVolume(s.waveInVolume, s.waveInLine, level)) return r;
    }
    if (s.hasWaveInMute) return WriteSwitch(s.waveInMute, 0);
    return MMSYSERR_NOERROR;
}

uint32_t fenMixerGetWaveInAuxVolume(uint32_t values[2], int32_t) {
    MixerState& s = State();
    return ReadTwo(s.waveInAuxVolume, s.waveInAuxLine, values);
}

uint32_t fenMixerSetWaveInAuxVolume(int32_t first, int32_t second) {
    MixerState& s = State();
    return WriteTwo(s.waveInAuxVolume, s.waveInAuxLine, RawVolume(first), RawVolume(second));
}

uint32_t fenMixerGetWaveInAuxMuteState(uint32_t* state) {
    if (state == nullptr) return MMSYSERR_INVALPARAM;
    MixerState& s = State();
    if (MMRESULT r = OpenCheck()) return r;
    if (!s.waveInLine.known || !s.waveInAuxLine.known) return MIXERR_INVALLINE;
    bool hasSelector = s.waveInSelectorIsMux || s.waveInSelectorIsMixer;
    bool selected = true, unmuted = true;
    if (hasSelector) {
        std::vector<DWORD> items;
        if (MMRESULT r = ReadItems(s.waveInSelector, items)) return r;
        if (s.waveInAuxItem >= items.size()) return MMSYSERR_INVALPARAM;
        selected = items[s.waveInAuxItem] != 0;
    }
    if (s.hasWaveInAuxMute) {
        DWORD muted = 0;
        if (MMRESULT r = ReadSwitch(s.waveInAuxMute, muted)) return r;
        unmuted = muted == 0;
    }
    // With neither a selector nor a mute control nothing can keep the radio from being
    // recorded, so it counts as audible.
    *state = selected && unmuted ? 1 : 0;
    return MMSYSERR_NOERROR;
}

uint32_t fenMixerSetWaveInAuxMuteOff(int32_t flag) {
    MixerState& s = State();
    if (MMRESULT r = OpenCheck()) return r;
    if (!s.waveInLine.known || !s.waveInAuxLine.known) return MIXERR_INVALLINE;
    bool hasSelector = s.waveInSelectorIsMux || s.waveInSelectorIsMixer;
    if (!hasSelector && !s.hasWaveInAuxMute) {
        // Nothing can silence the radio as recording source; it is audible already.
        return flag == 0 ? MMSYSERR_NOERROR : MMSYSERR_NOTSUPPORTED;
    }
    MMRESULT result = MMSYSERR_NOERROR;
    if (hasSelector) {
        std::vector<DWORD> items;
        if (MMRESULT r = ReadItems(s.waveInSelector, items)) return r;
        uint32_t radio = s.waveInAuxItem;
        if (radio >= items.size()) return MMSYSERR_INVALPARAM;
        if (s.waveInSelectorIsMixer) {
            items[radio] = flag == 0 ? 1 : 0;
        } else if (flag == 0) {
            // A MUX: clear every item before the radio's and select it; later items stay.
            std::fill(items.begin(), items.begin() + radio, 0);
            items[radio] = 1;
        } else {
            items[radio] = 1;
        }
        if ((result = WriteItems(s.waveInSelector, items)) != MMSYSERR_NOERROR) return result;
    }
    if (s.hasWaveInAuxMute) result = WriteSwitch(s.waveInAuxMute, flag != 0 ? 1 : 0);
    return result;
}

}  // extern "C"
