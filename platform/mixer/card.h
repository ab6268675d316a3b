// Simulated sound cards: the text that describes one mixer device, and its parser.
//
// A card file is lines of cp1252 text ending in LF or CR LF. Blank lines and lines whose first
// non-blank character is '#' are ignored. Every other line is one statement: a keyword, then
// fields `key=value` separated by blanks, and last `name=` whose text runs to the end of the
// line (trailing blanks dropped). Numbers are decimal or 0x-hexadecimal and fit in 32 bits.
//
//   mixer mid=N pid=N [version=N] name=TEXT          first statement, exactly once;
//                                                    name at most 31 bytes (szPname)
//   destination type=DST [channels=N] name=TEXT      a destination line
//   source type=SRC [channels=N] name=TEXT           a source of the last destination
//   control type=CTL [min=N] [max=N] [steps=N] [value=N[,N...]] name=TEXT
//                                                    a control of the last line
//   item [value=0|1] name=TEXT                       an item of the last (list) control
//
//   DST: undefined digital line monitor speakers headphones telephone wavein voicein
//   SRC: undefined digital line microphone synthesizer compactdisc telephone pcspeaker
//        waveout auxiliary analog
//   CTL: faders volume bass treble (bounds min..max, default 0..65535; steps default max-min;
//        value: one for every channel, or one for all; default min);
//        switches mute onoff loudness mono (value 0 or 1, default 0; no bounds);
//        lists mixer (multiple-select) and mux (single-select), with their items on the
//        following `item` lines (item value default 0; a mux has exactly one item at 1, the
//        first one when none is given).
//
// Line and control names are at most 63 bytes (szName); short names are the first 15 bytes.
// Limits, well above any real card: 32 destinations, 64 sources per destination, 64 controls
// per line, 64 items per list, 1 to 8 channels (default 2), 64 KiB of text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

constexpr size_t kMixerCardMaxBytes = 64 * 1024;
constexpr size_t kMixerMaxDestinations = 32;
constexpr size_t kMixerMaxSources = 64;
constexpr size_t kMixerMaxControls = 64;
constexpr size_t kMixerMaxItems = 64;
constexpr uint32_t kMixerMaxChannels = 8;
constexpr size_t kMixerMaxNameBytes = 63;    // szName of MIXERLINEA / MIXERCONTROLA less the NUL
constexpr size_t kMixerMaxDeviceBytes = 31;  // szPname of MIXERCAPSA less the NUL

enum class MixerControlKind { Fader, Switch, List };

struct MixerCardItem {
    std::string name;
    uint32_t value = 0;  // 0 or 1
};

struct MixerCardControl {
    uint32_t controlType = 0;  // MIXERCONTROL_CONTROLTYPE_*
    MixerControlKind kind = MixerControlKind::Fader;
    std::string name;
    uint32_t minimum = 0, maximum = 0, steps = 0;  // faders only
    std::vector<uint32_t> initial;     // faders: one per channel; switches: one; lists: per item
    std::vector<MixerCardItem> items;  // lists only
};

struct MixerCardLine {
    uint32_t componentType = 0;  // MIXERLINE_COMPONENTTYPE_*
    uint32_t channels = 2;
    std::string name;
    std::vector<MixerCardControl> controls;
};

struct MixerCardDestination {
    MixerCardLine line;
    std::vector<MixerCardLine> sources;
};

struct MixerCard {
    uint16_t mid = 0, pid = 0;
    uint32_t version = 0;
    std::string name;
    std::vector<MixerCardDestination> destinations;
};

// Parses a card description. On failure returns false and sets `error` to
// "line N: <cause>" (or the cause alone for the text as a whole); `card` is then unspecified.
bool ParseMixerCard(std::string_view text, MixerCard& card, std::string& error);

}  // namespace platform
