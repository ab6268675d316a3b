// Inside the mixer layer: a loaded card with its lines and controls indexed by the IDs the
// mixer calls use, and the registry-backed value store and message queue.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/mixer/alsa_card.h"
#include "platform/mixer/card.h"
#include "platform/mixer/mixer.h"

namespace platform::mixer_detail {

constexpr DWORD kNoSource = 0xFFFFFFFF;

struct LineRef {
    const MixerCardLine* line;
    DWORD destination;
    DWORD source;  // kNoSource for a destination
    DWORD lineId;
};

struct ControlRef {
    const MixerCardControl* control;
    size_t lineIndex;  // into Device::lines
    DWORD controlId;
};

struct Device {
    std::string key;  // the card file's name without ".txt": its registry key
    MixerCard card;
    std::vector<LineRef> lines;        // each destination followed by its sources, in file order
    std::vector<ControlRef> controls;  // controls[i] has dwControlID i + 1
    // A host sound card; null for a card file. Last, so that it goes first: its thread reads
    // the lines and controls until it ends.
    std::shared_ptr<AlsaCard> alsa;
};
using DevicePtr = std::shared_ptr<const Device>;

// Builds the line and control indexes of a parsed card.
DevicePtr MakeDevice(std::string key, MixerCard card);

// Number of values a control holds: channels of its line for a fader, 1 for a switch, the
// item count for a list.
size_t ValueCount(const Device& device, const ControlRef& control);

// The current values of a control. A card file's control gives its stored values brought into
// the control's bounds (a fader clamped, a switch or list item nonzero as 1, a mux without
// exactly one selected item as its initial values), or its initial ones when none of the right
// size are stored; a host card's come from the card.
MMRESULT ReadValues(const Device& device, const ControlRef& control, std::vector<DWORD>& values);
// Stores the values (already checked and normalised). For a card file, posts the change
// messages to the card's listeners when they differ from what was stored (MMSYSERR_ERROR when
// the registry cannot be written); a host card reports its changes through its events.
MMRESULT WriteValues(const Device& device, const ControlRef& control,
                     const std::vector<DWORD>& values);

// Posts one message to the queue of process `pid`.
void PostMessage(int pid, DWORD_PTR target, UINT message, DWORD_PTR handle, DWORD id);
// Reads the events waiting on the host cards that this copy's handles listen to, posting their
// changes, so that a dispatch right after a change delivers it.
void PumpHostCards();

// Listeners of a card: `name` is unique for the handle in the machine.
bool AddListener(const Device& device, const std::string& name, DWORD_PTR handle, DWORD_PTR target);
void RemoveListener(const std::string& deviceKey, const std::string& name);
// A text unique to this copy of the mixer layer in this process, for listener names.
std::string ListenerName(DWORD_PTR handle);

}  // namespace platform::mixer_detail
