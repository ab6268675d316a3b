// Choosing the card model and the mixer, opening it, and discovering the radio's lines and
// controls.
#include "mixer/fenwave.h"
#include "mixer/mixer_state.h"

using namespace platform;
using namespace fenwave;

namespace {

// The item-search rule of a card model for the recording selector: models 1, 2 and 21 look
// for an item named "Aux", models 11 and 12 for one beginning with "Line".
bool IsRadioRecordingItem(int model, const std::string& text) {
    // The two rules differ in strictness: "AUX" matches here but "Aux In" does not, while "line
    // in" passes the prefix test for models 11 and 12. With no model selected nothing matches, so
    // the caller keeps the item index it already had.
    if (model == 1 || model == 2 || model == 21) return EqualsIgnoringCase(text, "Aux");
    if (model == 11 || model == 12) return BeginsIgnoringCase(text, "Line");
    return false;
}

// Reads the volume and mute controls of a source line found by component type, as the aux and
// wave-out Info functions share it.
MMRESULT SourceInfo(LineRecord& line, ControlRecord& volume, ControlRecord& mute, uint32_t* lineId,
                    uint32_t* volumeId, uint32_t* muteId) {
    // Checked before the line record, so a closed mixer gives 5 even when no line was ever found.
    // Records stay known after a close, so they cannot stand in for this check.
    if (MMRESULT r = OpenCheck()) return r;
    if (!line.known) return MIXERR_INVALLINE;
    *lineId = line.line.dwLineID;
    // Each ID is written as soon as its step succeeds. When the mute lookup fails, the caller
    // already holds the line and volume IDs, and the volume record stays usable.
    if (MMRESULT r = ControlByType(line, MIXERCONTROL_CONTROLTYPE_VOLUME, volume)) return r;
    *volumeId = volume.control.dwControlID;
    if (MMRESULT r = ControlByType(line, MIXERCONTROL_CONTROLTYPE_MUTE, mute)) return r;
    *muteId = mute.control.dwControlID;
    return MMSYSERR_NOERROR;
}

}  // namespace

extern "C" {

uint32_t fenSetRadioCard(int32_t code) {
    // Storing 0 for an unknown code drops the earlier model but leaves the lines and item indexes
    // already discovered as they are.
    State().cardModel = IsKnownModel(code) ? code : 0;
    return MMSYSERR_NOERROR;
}

uint32_t fenGetMixer(uint32_t manufacturerId, uint32_t productId) {
    MixerState& s = State();
    UINT count = mixerGetNumDevs();
    if (count == 0) return MMSYSERR_NODRIVER;
    // Keeps only the latest device's query result. If device 0 fails and device 1 answers without
    // matching, the search ends with "no driver"; if the last device fails, its own code is
    // returned.
    MMRESULT lastQuery = MMSYSERR_NOERROR;
    for (UINT id = 0; id < count; ++id) {
        MIXERCAPSA caps{};
        lastQuery = mixerGetDevCapsA(id, &caps, sizeof caps);
        if (lastQuery != MMSYSERR_NOERROR) continue;
        if (caps.wMid == manufacturerId && (productId == 0 || caps.wPid == productId)) {
            // ID, capabilities and mark change together and only on a match, so an unsuccessful
            // search leaves the previous choice in place. With equal cards the lowest index wins.
            s.mixerId = id;
            s.mixerCaps = caps;
            s.mixerChosen = true;
            return MMSYSERR_NOERROR;
        }
    }
    return lastQuery != MMSYSERR_NOERROR ? lastQuery : MMSYSERR_NODRIVER;
}

uint32_t fenSetMixer(uint32_t deviceIndex) {
    MixerState& s = State();
    s.mixerId = deviceIndex;
    MIXERCAPSA caps{};
    MMRESULT result = mixerGetDevCapsA(deviceIndex, &caps, sizeof caps);
    if (result == MMSYSERR_NOERROR) {
        s.mixerCaps = caps;
        s.mixerChosen = true;
    }
    return result;
}

uint32_t fenMixerOpen(uint32_t window) {
    MixerState& s = State();
    // Without a chosen mixer there are no capabilities for the wave-in aux search to walk.
    if (!s.mixerChosen) return MMSYSERR_BADDEVICEID;
    // Opening into a local keeps the stored handle untouched on failure, so a mixer opened earlier
    // goes on working.
    HMIXER handle = nullptr;
    MMRESULT result = mixerOpen(&handle, s.mixerId, window, 0, CALLBACK_WINDOW);
    if (result != MMSYSERR_NOERROR) return result;
    // The library keeps one handle: one opened before would stay open with nothing left to
    // close it, its target still receiving the card's changes.
    if (s.mixerHandle != nullptr) mixerClose(s.mixerHandle);
    s.mixerHandle = handle;
    return MMSYSERR_NOERROR;
}

uint32_t fenMixerClose(void) {
    if (MMRESULT r = OpenCheck()) return r;
    MMRESULT result = mixerClose(State().mixerHandle);
    // Cleared only after a successful close, so a failed one can be tried again. The null handle
    // is what makes OpenCheck refuse the calls that follow.
    if (result == MMSYSERR_NOERROR) State().mixerHandle = nullptr;
    return result;
}

uint32_t fenMixerGetMasterVolInfo(uint32_t* lineId, uint32_t* volumeControlId,
                                  uint32_t* muteControlId) {
    if (!lineId || !volumeControlId || !muteControlId) return MMSYSERR_INVALPARAM;
    MixerState& s = State();
    // Besides giving the ID, this marks the master line as known, which the aux and wave-out mute
    // functions require before they read or change anything.
    if (MMRESULT r = LineByType(MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, s.masterLine)) return r;
    *lineId = s.masterLine.line.dwLineID;

    std::vector<MIXERCONTROLA> controls;
    if (MMRESULT r = AllControls(s.masterLine, controls)) return r;
    // When the line has several controls of one type, the last one listed is kept.
    for (const auto& control : controls) {
        switch (control.dwControlType) {
            case MIXERCONTROL_CONTROLTYPE_VOLUME:
                s.masterVolume = {control, true};
                break;
            case MIXERCONTROL_CONTROLTYPE_MUTE:
                s.masterMute = {control, true};
                break;
            case MIXERCONTROL_CONTROLTYPE_MIXER:
                s.masterMixer = {control, true};
                s.hasMasterMixer = true;
                break;
        }
    }
    *volumeControlId = s.masterVolume.control.dwControlID;
    *muteControlId = s.masterMute.control.dwControlID;

    if (s.hasMasterMixer) {
        std::vector<std::string> texts;
        if (MMRESULT r = ListTexts(s.masterMixer, texts)) return r;
        // Only models 11 and 12 look up items by name; for the others both indexes keep their
        // values, 0 at load. For the texts "Wave", "MIDI", "Line In" the wave item becomes 0 and
        // the line item 2. Without a break, the last matching text wins.
        if (UsesAuxiliarySource(s.cardModel)) {
            for (uint32_t i = 0; i < texts.size(); ++i) {
                if (BeginsIgnoringCase(texts[i], "Line")) s.masterLineItem = i;
                if (BeginsIgnoringCase(texts[i], "Wave")) s.masterWaveItem = i;
            }
        }
    }
    return MMSYSERR_NOERROR;
}

uint32_t fenMixerGetAuxInfo(uint32_t* lineId, uint32_t* volumeControlId, uint32_t* muteControlId) {
    if (!lineId || !volumeControlId || !muteControlId) return MMSYSERR_INVALPARAM;
    MixerState& s = State();
    // With no model selected there is no component type to ask for, so a line found earlier is
    // used; if there is none, SourceInfo returns the invalid line code.
    if (IsKnownModel(s.cardModel)) {
        DWORD type = UsesAuxiliarySource(s.cardModel) ? MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY
                                                      : MIXERLINE_COMPONENTTYPE_SRC_ANALOG;
        if (MMRESULT r = LineByType(type, s.auxLine)) return r;
    }
    return SourceInfo(s.auxLine, s.auxVolume, s.auxMute, lineId, volumeControlId, muteControlId);
}

uint32_t fenMixerGetWaveOutInfo(uint32_t* lineId, uint32_t* volumeControlId,
                                uint32_t* muteControlId) {
    if (!lineId || !volumeControlId || !muteControlId) return MMSYSERR_INVALPARAM;
    MixerState& s = State();
    if (MMRESULT r = LineByType(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, s.waveOutLine)) return r;
    return SourceInfo(s.waveOutLine, s.waveOutVolume, s.waveOutMute, lineId, volumeControlId,
                      muteControlId);
}

uint32_t fenMixerGetWaveInInfo(uint32_t* lineId) {
    if (!lineId) return MMSYSERR_INVALPARAM;
    MixerState& s = State();
    // The record's connection count bounds the source walk in fenMixerGetWaveInAuxInfo, which is
    // why this function has to run first.
    if (MMRESULT r = LineByType(MIXERLINE_COMPONENTTYPE_DST_WAVEIN, s.waveInLine)) return r;
    *lineId = s.waveInLine.line.dwLineID;

    std::vector<MIXERCONTROLA> controls;
    if (MMRESULT r = AllControls(s.waveInLine, controls)) return r;
    for (const auto& control : controls) {
        switch (control.dwControlType) {
            case MIXERCONTROL_CONTROLTYPE_VOLUME:
                s.waveInVolume = {control, true};
                s.hasWaveInVolume = true;
                break;
            case MIXERCONTROL_CONTROLTYPE_MUTE:
                s.waveInMute = {control, true};
                s.hasWaveInMute = true;
                break;
            // Both list kinds share one record, but the flags matter later: muting rewrites only
            // the radio's item in a MIXER list, while selecting it in a MUX also clears the items
            // before it.
            case MIXERCONTROL_CONTROLTYPE_MUX:
                s.waveInSelector = {control, true};
                s.waveInSelectorIsMux = true;
                break;
            case MIXERCONTROL_CONTROLTYPE_MIXER:
                s.waveInSelector = {control, true};
                s.waveInSelectorIsMixer = true;
                break;
        }
    }
    if (s.waveInSelectorIsMux || s.waveInSelectorIsMixer) {
        std::vector<std::string> texts;
        if (MMRESULT r = ListTexts(s.waveInSelector, texts)) return r;
        // The last matching text wins; without a match the index keeps its earlier value, 0 at
        // load.
        for (uint32_t i = 0; i < texts.size(); ++i)
            if (IsRadioRecordingItem(s.cardModel, texts[i])) s.waveInAuxItem = i;
    }
    return MMSYSERR_NOERROR;
}

uint32_t fenMixerGetWaveInAuxInfo(uint32_t* lineId, uint32_t* volumeControlId) {
    if (!lineId || !volumeControlId) return MMSYSERR_INVALPARAM;
    MixerState& s = State();
    if (MMRESULT r = OpenCheck()) return r;
    // The source walk below counts the wave-in line's connections.
    if (!s.waveInLine.known) return MIXERR_INVALLINE;

    // Sources are addressed by destination index, not by line ID, so the wave-in line's index has
    // to be found first. The bound comes from the capabilities stored when the mixer was chosen.
    for (DWORD d = 0; d < s.mixerCaps.cDestinations; ++d) {
        MIXERLINEA destination{};
        if (MMRESULT r = LineByDestination(d, destination)) return r;
        if (destination.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_WAVEIN) {
            s.waveInDestination = d;
            s.waveInDestinationKnown = true;
            break;
        }
    }
    if (IsKnownModel(s.cardModel) && s.waveInDestinationKnown) {
        for (DWORD i = 0; i < s.waveInLine.line.cConnections; ++i) {
            MIXERLINEA source{};
            if (MMRESULT r = LineBySource(s.waveInDestination, i, source)) return r;
            // Either type is accepted for every known model, unlike in fenMixerGetAuxInfo, where
            // the model decides between them. The first such source is taken.
            if (source.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY ||
                source.dwComponentType == MIXERLINE_COMPONENTTYPE_SRC_ANALOG) {
                s.waveInAuxLine = {source, true};
                break;
            }
        }
    }
    // Reached without a line when no model is selected or no source fits, and no earlier call
    // found one.
    if (!s.waveInAuxLine.known) return MIXERR_INVALLINE;
    *lineId = s.waveInAuxLine.line.dwLineID;

    std::vector<MIXERCONTROLA> controls;
    if (MMRESULT r = AllControls(s.waveInAuxLine, controls)) return r;
    // Only notes that a mute control exists. Asking for it by type on a line without one would
    // turn an optional control into a failure of the whole call.
    for (const auto& control : controls)
        if (control.dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE) s.hasWaveInAuxMute = true;
    // The volume control is required: without it the call fails, although the line ID has already
    // been written.
    if (MMRESULT r =
            ControlByType(s.waveInAuxLine, MIXERCONTROL_CONTROLTYPE_VOLUME, s.waveInAuxVolume))
        return r;
    *volumeControlId = s.waveInAuxVolume.control.dwControlID;
    // The mute control's ID is not handed to the caller; the record is kept for the wave-in aux
    // mute functions.
    if (s.hasWaveInAuxMute) {
        if (MMRESULT r =
                ControlByType(s.waveInAuxLine, MIXERCONTROL_CONTROLTYPE_MUTE, s.waveInAuxMute))
            return r;
    }
    return MMSYSERR_NOERROR;
}

}  // extern "C"
