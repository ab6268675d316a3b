// The card-description parser on arbitrary text. A card it accepts must keep every limit
// that the mixer calls rely on when they copy names into fixed fields and size value arrays.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/mixer/card.h"
#include "platform/mixer/mixer.h"

using namespace platform;

namespace {

// Calls abort itself instead of using assert, so the check still runs in builds that define
// NDEBUG.
void Require(bool condition) {
    if (!condition) std::abort();
}

// Checks what destination and source lines have in common; the caller checks componentType,
// because the two kinds have different valid ranges.
void CheckLine(const MixerCardLine& line) {
    Require(!line.name.empty() && line.name.size() <= kMixerMaxNameBytes);
    Require(line.channels >= 1 && line.channels <= kMixerMaxChannels);
    Require(line.controls.size() <= kMixerMaxControls);
    for (const auto& c : line.controls) {
        Require(!c.name.empty() && c.name.size() <= kMixerMaxNameBytes);
        switch (c.kind) {
            case MixerControlKind::Fader:
                // A fader holds one value per channel, so a line with channels == 2 needs exactly
                // two initial values, each within minimum..maximum.
                Require(c.items.empty() && c.initial.size() == line.channels);
                Require(c.minimum <= c.maximum);
                for (uint32_t v : c.initial) Require(v >= c.minimum && v <= c.maximum);
                break;
            case MixerControlKind::Switch:
                // A switch has a single 0 or 1 for the whole line, however many channels the line
                // has.
                Require(c.items.empty() && c.initial.size() == 1 && c.initial[0] <= 1);
                break;
            case MixerControlKind::List: {
                Require(!c.items.empty() && c.items.size() <= kMixerMaxItems);
                // This must hold before the loop, which uses one index for both arrays.
                Require(c.initial.size() == c.items.size());
                size_t selected = 0;
                for (size_t i = 0; i < c.items.size(); ++i) {
                    // The selection is stored twice, in initial and in each item's value, and the
                    // copies must agree. As each is 0 or 1, their sum counts the selected items.
                    Require(c.initial[i] <= 1 && c.initial[i] == c.items[i].value);
                    Require(!c.items[i].name.empty() &&
                            c.items[i].name.size() <= kMixerMaxNameBytes);
                    selected += c.initial[i];
                }
                // A MUX needs exactly one choice: {0,1,0} sums to 1 and passes, {1,1,0} sums to 2
                // and aborts. Other list types may have none or several selected.
                if (c.controlType == MIXERCONTROL_CONTROLTYPE_MUX) Require(selected == 1);
                break;
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    MixerCard card;
    std::string error;
    if (!ParseMixerCard(text, card, error)) {
        Require(!error.empty());
        return 0;
    }
    Require(!card.name.empty() && card.name.size() <= kMixerMaxDeviceBytes);
    Require(!card.destinations.empty() && card.destinations.size() <= kMixerMaxDestinations);
    for (const auto& destination : card.destinations) {
        // Windows numbers destination types from 0, so only the upper bound is tested; source
        // types start higher and need both bounds.
        Require(destination.line.componentType <= MIXERLINE_COMPONENTTYPE_DST_LAST);
        CheckLine(destination.line);
        Require(destination.sources.size() <= kMixerMaxSources);
        for (const auto& source : destination.sources) {
            Require(source.componentType >= MIXERLINE_COMPONENTTYPE_SRC_FIRST &&
                    source.componentType <= MIXERLINE_COMPONENTTYPE_SRC_LAST);
            CheckLine(source);
        }
    }
    return 0;
}
