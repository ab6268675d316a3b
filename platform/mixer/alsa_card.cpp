// A host sound card through alsa-lib's simple mixer (the lines and rules in alsa_card.h).
#include "platform/mixer/alsa_card.h"

#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/mixer/alsa_volume.h"
#include "platform/registry.h"

namespace platform::mixer_detail {

namespace {

// Card numbers looked at for hw:N; the kernel allows no more.
constexpr int kMaxAlsaCards = 32;
// Manufacturer ID of every ALSA card (MM_UNMAPPED: no Windows maker ID applies); product IDs
// are 1 + N for hw:N and 0x100 for "default", so that fenGetMixer-style searches with a
// nonzero product ID can name one.
constexpr WORD kAlsaManufacturer = 0xFFFF;
// Lies above the IDs 1 to 32 that hw:0 to hw:31 receive, so the two ranges cannot collide.
constexpr WORD kAlsaDefaultProduct = 0x100;

// One part (playback or capture) of a simple element, as one table of alsa-lib calls.
struct PartCalls {
    int (*hasVolume)(snd_mixer_elem_t*);
    int (*hasSwitch)(snd_mixer_elem_t*);
    int (*isMono)(snd_mixer_elem_t*);
    int (*hasChannel)(snd_mixer_elem_t*, snd_mixer_selem_channel_id_t);
    int (*volumeRange)(snd_mixer_elem_t*, long*, long*);
    int (*decibelRange)(snd_mixer_elem_t*, long*, long*);
    int (*getVolume)(snd_mixer_elem_t*, snd_mixer_selem_channel_id_t, long*);
    int (*setVolume)(snd_mixer_elem_t*, snd_mixer_selem_channel_id_t, long);
    int (*volumeToDecibels)(snd_mixer_elem_t*, long, long*);
    // The int is the rounding direction: a value above 0 rounds up to a raw step, otherwise down.
    int (*decibelsToVolume)(snd_mixer_elem_t*, long, int, long*);
    int (*getSwitch)(snd_mixer_elem_t*, snd_mixer_selem_channel_id_t, int*);
    int (*setSwitchAll)(snd_mixer_elem_t*, int);
};

// Filled by position, so the order must follow the fields of PartCalls. Several fields have the
// same signature, and swapping two of those would compile without a complaint.
const PartCalls kPlayback{
    snd_mixer_selem_has_playback_volume,       snd_mixer_selem_has_playback_switch,
    snd_mixer_selem_is_playback_mono,          snd_mixer_selem_has_playback_channel,
    snd_mixer_selem_get_playback_volume_range, snd_mixer_selem_get_playback_dB_range,
    snd_mixer_selem_get_playback_volume,       snd_mixer_selem_set_playback_volume,
    snd_mixer_selem_ask_playback_vol_dB,       snd_mixer_selem_ask_playback_dB_vol,
    snd_mixer_selem_get_playback_switch,       snd_mixer_selem_set_playback_switch_all};

const PartCalls kCapture{
    snd_mixer_selem_has_capture_volume,       snd_mixer_selem_has_capture_switch,
    snd_mixer_selem_is_capture_mono,          snd_mixer_selem_has_capture_channel,
    snd_mixer_selem_get_capture_volume_range, snd_mixer_selem_get_capture_dB_range,
    snd_mixer_selem_get_capture_volume,       snd_mixer_selem_set_capture_volume,
    snd_mixer_selem_ask_capture_vol_dB,       snd_mixer_selem_ask_capture_dB_vol,
    snd_mixer_selem_get_capture_switch,       snd_mixer_selem_set_capture_switch_all};

// The library's lines: the setting that overrides the element list, and the default list.
struct LineRule {
    const char* setting;
    // In order of preference: the first element the card has with a usable part is taken.
    std::vector<const char*> elements;
};
// LineIndex indexes this table, so an entry added or moved here needs the same change there.
const std::array<LineRule, 5> kLineRules{{
    {"Master", {"Master"}},
    {"WaveOut", {"PCM"}},
    {"Aux", {"Line", "Aux", "Video", "Radio"}},
    {"WaveIn", {"Capture"}},
    {"WaveInSelector", {"Input Source"}},
}};
enum LineIndex { kMasterLine, kWaveOutLine, kAuxLine, kWaveInLine, kSelectorLine };

std::string SettingsKey(const std::string& device) {
    return "System\\Mixers\\alsa." + device + "\\Settings";
}

// Reads the card's settings: element lists per line (REG_SZ, names separated by ';') and
// the IDs (REG_DWORD).
struct Settings {
    std::array<std::vector<std::string>, kLineRules.size()> elements;
    WORD mid = kAlsaManufacturer, pid = 0;
};

// Starts from the built-in defaults and replaces each one the registry overrides. Without the key,
// or with a value of the wrong type, the default stands.
Settings ReadSettings(const std::string& device, WORD defaultPid) {
    Settings settings;
    settings.pid = defaultPid;
    for (size_t i = 0; i < kLineRules.size(); ++i)
        for (const char* name : kLineRules[i].elements) settings.elements[i].push_back(name);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SettingsKey(device).c_str(), 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return settings;
    for (size_t i = 0; i < kLineRules.size(); ++i) {
        char text[512];
        // One byte is held back for the NUL added below, since registry strings need not be
        // terminated. Text longer than 511 bytes makes the query fail and keeps the default list.
        DWORD type = 0, size = sizeof text - 1;
        if (RegQueryValueExA(key, kLineRules[i].setting, &type, reinterpret_cast<BYTE*>(text),
                             &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            continue;
        text[size] = '\0';
        std::vector<std::string> names;
        std::string all = text, name;
        // For "PCM;Front" the first round takes 0 to 3 and the second starts at 4 and ends at 9,
        // the length; start then becomes 10 and the loop ends. Empty parts, as in "Line;;Aux", are
        // dropped.
        for (size_t start = 0; start <= all.size();) {
            size_t end = all.find(';', start);
            if (end == std::string::npos) end = all.size();
            name = all.substr(start, end - start);
            if (!name.empty()) names.push_back(name);
            start = end + 1;
        }
        // Replaces the defaults rather than adding to them. A setting that holds no names, such as
        // ";", therefore leaves the line without an element.
        settings.elements[i] = std::move(names);
    }
    // Writes to out when the value is a whole DWORD that fits a WORD; 0x10000, for example, is
    // ignored and the default stays.
    auto number = [&](const char* name, WORD& out) {
        DWORD value = 0, type = 0, size = sizeof value;
        if (RegQueryValueExA(key, name, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof value && value <= 0xFFFF)
            out = WORD(value);
    };
    number("ManufacturerID", settings.mid);
    number("ProductID", settings.pid);
    RegCloseKey(key);
    return settings;
}

// Looks the element up by name at each use instead of keeping pointers, because alsa-lib frees an
// element that the card removes. Null means that there is no such element now; callers must handle
// it.
snd_mixer_elem_t* FindElement(snd_mixer_t* mixer, const std::string& name) {
    snd_mixer_selem_id_t* id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_name(id, name.c_str());
    snd_mixer_selem_id_set_index(id, 0);
    return snd_mixer_find_selem(mixer, id);
}

// A fader gets one initial value per channel, a switch a single one. For a selector Open later
// replaces the single value with one per item.
MixerCardControl Control(uint32_t type, MixerControlKind kind, const std::string& name,
                         DWORD channels, long steps) {
    MixerCardControl control;
    control.controlType = type;
    control.kind = kind;
    control.name = name;
    if (kind == MixerControlKind::Fader) {
        control.maximum = kFaderTop;
        // At least one step is reported, even for a range whose ends are equal, and no more than
        // the fader has positions.
        control.steps = uint32_t(std::clamp<long>(steps, 1, kFaderTop));
        control.initial.assign(channels, 0);
    } else {
        control.initial.assign(1, 0);
    }
    return control;
}

}  // namespace

// alsa-lib's error handler that prints nothing (QuietHostCardLibrary).
void IgnoreMessage(const char*, int, const char*, int, const char*, ...) {}

// Ties a control to its ALSA element. The position in bindings_ is the control's index in read,
// write and the change callback, so entries must be added in the same order as the controls of the
// card description.
struct AlsaCard::Binding {
    enum Kind { Volume, Switch, Selector };
    std::string element;
    // Points to kPlayback or kCapture, which live as long as the program.
    const PartCalls* part;
    Kind kind;
    DWORD channels;  // of a volume; 1 for a switch; the items of a selector
};

// Closing the mixer also closes the hctl attached to it, so no separate handle is kept for that.
struct AlsaCard::Handles {
    snd_mixer_t* mixer = nullptr;
    ~Handles() {
        if (mixer != nullptr) snd_mixer_close(mixer);
    }
};

MMRESULT AlsaResult(int error) {
    // alsa-lib returns negated errno values, so -EBUSY arrives here as EBUSY and becomes
    // MMSYSERR_ALLOCATED.
    switch (-error) {
        case 0:
            return MMSYSERR_NOERROR;
        case ENODEV:
        case ENXIO:
        case ENOENT:
            return MMSYSERR_NODRIVER;
        case EACCES:
        case EPERM:
            return MMSYSERR_NOTENABLED;
        case EBUSY:
            return MMSYSERR_ALLOCATED;
        case ENOMEM:
            return MMSYSERR_NOMEM;
        default:
            return MMSYSERR_ERROR;
    }
}

std::vector<std::string> ListAlsaDeviceNames() {
    std::vector<std::string> names;
    // The control device nodes, not snd_card_next: that one skips a card this user may not
    // open, and such a card should be listed with its failure rather than missing.
    for (int n = 0; n < kMaxAlsaCards; ++n) {
        std::string node = "/dev/snd/controlC" + std::to_string(n);
        if (access(node.c_str(), F_OK) == 0) names.push_back("hw:" + std::to_string(n));
    }
    snd_ctl_t* ctl = nullptr;
    // Opened without blocking, so a device in use cannot stall the listing.
    int error = snd_ctl_open(&ctl, "default", SND_CTL_NONBLOCK);
    if (error >= 0) snd_ctl_close(ctl);
    // Left out just when there is nothing behind the name. A default device that is busy or
    // forbidden is listed, in line with the numbered cards.
    if (AlsaResult(error) != MMSYSERR_NODRIVER) names.push_back("default");
    return names;
}

// Returns an object even on failure: the error is kept in openError_, which handleEvents hands to
// later calls, and card still has its IDs, a name and both destinations. On success it fills the
// card description and bindings_ side by side, so the order of the steps below fixes the control
// numbers.
std::shared_ptr<AlsaCard> AlsaCard::Open(const std::string& device, MixerCard& card) {
    std::shared_ptr<AlsaCard> self(new AlsaCard);
    self->device_ = device;
    self->lineElements_.assign(kLineRules.size(), std::string());
    WORD defaultPid = kAlsaDefaultProduct;
    int number = -1;
    // The product ID is the card number plus 1, so hw:2 gets 3 and hw:0 does not end up with 0.
    // Other names keep the default device's ID.
    if (std::sscanf(device.c_str(), "hw:%d", &number) == 1 && number >= 0 && number < kMaxAlsaCards)
        defaultPid = WORD(number + 1);
    Settings settings = ReadSettings(device, defaultPid);

    card = MixerCard{};
    card.mid = settings.mid;
    card.pid = settings.pid;
    // Major version in the high byte, minor in the low one: 1.2 becomes 0x0102.
    card.version = (SND_LIB_MAJOR << 8) | SND_LIB_MINOR;
    card.name = device;
    card.destinations.resize(2);
    card.destinations[0].line = {MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 2, "Master", {}};
    card.destinations[1].line = {MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 2, "Capture", {}};

    snd_hctl_t* hctl = nullptr;
    int error = snd_hctl_open(&hctl, device.c_str(), SND_CTL_NONBLOCK);
    auto fail = [&](int code) {
        self->openError_ = AlsaResult(code);
        self->openErrorText_ = device + ": " + snd_strerror(code);
        return self;
    };
    if (error < 0) {
        // A card this user may not open still has its name in the kernel's card list.
        char* name = nullptr;
        if (number >= 0 && snd_card_get_name(number, &name) >= 0 && name != nullptr) {
            card.name = name;
            free(name);
        }
        return fail(error);
    }
    snd_ctl_card_info_t* info = nullptr;
    snd_ctl_card_info_alloca(&info);
    // An empty name from the driver is passed over, and the device name set above stays.
    if (snd_ctl_card_info(snd_hctl_ctl(hctl), info) >= 0 && *snd_ctl_card_info_get_name(info))
        card.name = snd_ctl_card_info_get_name(info);
    self->alsa_ = std::make_unique<Handles>();
    if ((error = snd_mixer_open(&self->alsa_->mixer, 0)) < 0) {
        // The hctl is not attached to a mixer yet, so it must be closed by hand here.
        snd_hctl_close(hctl);
        return fail(error);
    }
    // From here the mixer owns the hctl and closes it with itself.
    if ((error = snd_mixer_attach_hctl(self->alsa_->mixer, hctl)) < 0) {
        snd_hctl_close(hctl);
        return fail(error);
    }
    // The simple element class must be registered before the load, which builds the elements
    // through it. On failure the mixer stays in alsa_ and is closed along with it.
    if ((error = snd_mixer_selem_register(self->alsa_->mixer, nullptr, nullptr)) < 0 ||
        (error = snd_mixer_load(self->alsa_->mixer)) < 0)
        return fail(error);

    snd_mixer_t* mixer = self->alsa_->mixer;
    // The first element of the line's list that has the part asked for.
    auto pick = [&](LineIndex line, const PartCalls& part) -> std::string {
        for (const auto& name : settings.elements[line]) {
            snd_mixer_elem_t* elem = FindElement(mixer, name);
            if (elem != nullptr && (part.hasVolume(elem) || part.hasSwitch(elem))) return name;
        }
        // An empty name means that no listed element fits; the line's controls are then not
        // created.
        return {};
    };
    // Adds the volume and mute controls of `element`'s part to `line`, with their bindings in
    // the order the device numbers controls (each destination, then its sources).
    auto addControls = [&](MixerCardLine& line, const std::string& element, const PartCalls& part) {
        snd_mixer_elem_t* elem = FindElement(mixer, element);
        if (elem == nullptr) return;
        // One channel if the part is mono or has no right channel, otherwise two; further channels
        // of a surround element are not offered.
        DWORD channels =
            part.isMono(elem) || !part.hasChannel(elem, SND_MIXER_SCHN_FRONT_RIGHT) ? 1 : 2;
        line.channels = channels;
        if (part.hasVolume(elem)) {
            long min = 0, max = 0;
            part.volumeRange(elem, &min, &max);
            line.controls.push_back(Control(MIXERCONTROL_CONTROLTYPE_VOLUME,
                                            MixerControlKind::Fader, element + " Volume", channels,
                                            max - min));
            // Each control pushed to the line gets its binding at once. Adding one without the
            // other would shift all later indexes.
            self->bindings_.push_back({element, &part, Binding::Volume, channels});
        }
        if (part.hasSwitch(elem)) {
            line.controls.push_back(Control(MIXERCONTROL_CONTROLTYPE_MUTE, MixerControlKind::Switch,
                                            element + " Mute", 1, 0));
            self->bindings_.push_back({element, &part, Binding::Switch, 1});
        }
    };
    auto source = [&](uint32_t type, const std::string& element, const PartCalls& part) {
        // The 2 is a starting value that addControls overwrites with the element's channel count.
        MixerCardLine line{type, 2, element, {}};
        addControls(line, element, part);
        return line;
    };

    std::string master = pick(kMasterLine, kPlayback);
    std::string waveOut = pick(kWaveOutLine, kPlayback);
    std::string aux = pick(kAuxLine, kPlayback);
    std::string waveIn = pick(kWaveInLine, kCapture);
    // In the order of LineIndex. The selector's name follows as the fifth entry further down, or
    // an empty one if there is none.
    self->lineElements_ = {master, waveOut, aux, waveIn};

    MixerCardDestination& speakers = card.destinations[0];
    if (!master.empty()) {
        speakers.line.name = master;
        addControls(speakers.line, master, kPlayback);
    }
    if (!waveOut.empty())
        speakers.sources.push_back(source(MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT, waveOut, kPlayback));
    // The same element appears as two source lines, each with its own bindings. A write through
    // one changes the other too, which reportChanges finds by reading both.
    if (!aux.empty()) {
        speakers.sources.push_back(source(MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY, aux, kPlayback));
        speakers.sources.push_back(source(MIXERLINE_COMPONENTTYPE_SRC_ANALOG, aux, kPlayback));
    }
    MixerCardDestination& recording = card.destinations[1];
    if (!waveIn.empty()) {
        recording.line.name = waveIn;
        addControls(recording.line, waveIn, kCapture);
    }
    // The recording source selector: an enumerated element, as a MUX of its items.
    for (const auto& name : settings.elements[kSelectorLine]) {
        snd_mixer_elem_t* elem = FindElement(mixer, name);
        // Counts as 0 for an element that is missing or not enumerated, so the loop moves on to
        // the next name.
        int items = elem != nullptr && snd_mixer_selem_is_enumerated(elem)
                        ? snd_mixer_selem_get_enum_items(elem)
                        : 0;
        if (items <= 0) continue;
        MixerCardControl selector =
            Control(MIXERCONTROL_CONTROLTYPE_MUX, MixerControlKind::List, name, 1, 0);
        // Items beyond kMixerMaxItems are not offered; readLocked allows for the card having one
        // of those selected.
        selector.initial.assign(size_t(std::min<int>(items, kMixerMaxItems)), 0);
        for (size_t i = 0; i < selector.initial.size(); ++i) {
            char text[kMixerMaxNameBytes + 1] = {};
            snd_mixer_selem_get_enum_item_name(elem, unsigned(i), sizeof text, text);
            selector.items.push_back({text, 0});
        }
        recording.line.controls.push_back(std::move(selector));
        // Here the channels field holds the number of items. It is read from the stored control
        // because selector has just been moved from.
        self->bindings_.push_back({name, &kCapture, Binding::Selector,
                                   DWORD(recording.line.controls.back().items.size())});
        self->lineElements_.push_back(name);
        // One selector is enough: the first usable name in the list wins.
        break;
    }
    if (self->lineElements_.size() < kLineRules.size()) self->lineElements_.push_back({});
    // The radio as recording source: the capture part of the radio's element (which may differ
    // from the playback one when only another element of the list can record).
    std::string recordingAux = pick(kAuxLine, kCapture);
    // Comes after the recording line's own controls and the selector, since a destination's
    // controls are numbered before those of its sources.
    if (!recordingAux.empty())
        recording.sources.push_back(
            source(MIXERLINE_COMPONENTTYPE_SRC_ANALOG, recordingAux, kCapture));
    return self;
}

AlsaCard::~AlsaCard() {
    // The watcher thread uses this object, so it must have ended before the members are destroyed.
    stop();
}

// Must be called with lock_ held. The open error is tested first because a card that failed to
// open has no loaded mixer to poll. Pending events are then taken in and differences reported, so
// each caller that gets MMSYSERR_NOERROR can go on with current values.
MMRESULT AlsaCard::handleEvents() {
    if (openError_ != MMSYSERR_NOERROR) return openError_;
    if (lost_ != MMSYSERR_NOERROR) return lost_;
    MMRESULT result = readEvents();
    // A card that went away stays away for this handle, though its descriptors fall quiet.
    if (result == MMSYSERR_NODRIVER) lost_ = result;
    if (result != MMSYSERR_NOERROR) return result;
    reportChanges();
    return MMSYSERR_NOERROR;
}

// Brings alsa-lib's cached element values up to date. The poll has a timeout of 0, so this does
// not wait when nothing is pending, for instance because another thread has already taken the
// events.
MMRESULT AlsaCard::readEvents() {
    snd_mixer_t* mixer = alsa_->mixer;
    int count = snd_mixer_poll_descriptors_count(mixer);
    if (count > 0) {
        std::vector<pollfd> fds(static_cast<size_t>(count));
        count = snd_mixer_poll_descriptors(mixer, fds.data(), unsigned(count));
        if (count < 0) return AlsaResult(count);
        if (poll(fds.data(), nfds_t(count), 0) > 0) {
            unsigned short revents = 0;
            int error =
                snd_mixer_poll_descriptors_revents(mixer, fds.data(), unsigned(count), &revents);
            if (error < 0) return AlsaResult(error);
            // These flags on the card's descriptors mean that the device is gone, and handleEvents
            // makes that result permanent.
            if (revents & (POLLERR | POLLHUP | POLLNVAL)) return MMSYSERR_NODRIVER;
            if (revents & POLLIN) {
                error = snd_mixer_handle_events(mixer);
                if (error < 0) return AlsaResult(error);
            }
        }
    }
    return MMSYSERR_NOERROR;
}

// Reads each control again and calls changed_ for those that differ from what was last reported.
// The callback runs with lock_ held, and a std::mutex cannot be taken twice, so it must not call
// read, write, pump or stop on this card.
void AlsaCard::reportChanges() {
    if (!changed_) return;
    for (size_t i = 0; i < bindings_.size(); ++i) {
        std::vector<DWORD> now;
        // A control that cannot be read now keeps its last reported value and is compared again
        // next time.
        if (readLocked(i, now) != MMSYSERR_NOERROR || now == reported_[i]) continue;
        // Stored before the callback, so the same change is not told twice. listen gives reported_
        // its size before it sets changed_, which makes the index valid here.
        reported_[i] = std::move(now);
        changed_(i);
    }
}

// Needs lock_ held and an opened card. A selector yields one value per item with 1 at the selected
// one, a switch a single mute value, and a volume one fader position per channel.
MMRESULT AlsaCard::readLocked(size_t index, std::vector<DWORD>& values) {
    const Binding& b = bindings_.at(index);
    snd_mixer_elem_t* elem = FindElement(alsa_->mixer, b.element);
    if (elem == nullptr) return MIXERR_INVALCONTROL;  // the element went away
    const PartCalls& part = *b.part;
    values.assign(b.channels, 0);
    if (b.kind == Binding::Selector) {
        unsigned item = 0;
        int error = snd_mixer_selem_get_enum_item(elem, SND_MIXER_SCHN_FRONT_LEFT, &item);
        if (error < 0) return AlsaResult(error);
        // With four items and item 2 selected the result is 0, 0, 1, 0. A selected item beyond the
        // offered ones leaves all values at 0.
        if (item < values.size()) values[item] = 1;
        return MMSYSERR_NOERROR;
    }
    if (b.kind == Binding::Switch) {
        bool on = false;
        for (int ch = 0; ch < (part.isMono(elem) ? 1 : 2); ++ch) {
            int value = 0;
            auto channel = snd_mixer_selem_channel_id_t(ch);
            if (part.hasChannel(elem, channel) && part.getSwitch(elem, channel, &value) >= 0)
                on = on || value != 0;
        }
        // ALSA's switch is on when sound passes, while the control is a mute, so the value is
        // inverted. Left off and right on gives 0: the line counts as muted when no channel that
        // could be read is on.
        values[0] = on ? 0 : 1;
        return MMSYSERR_NOERROR;
    }
    long min = 0, max = 0, dbMin = 0, dbMax = 0;
    part.volumeRange(elem, &min, &max);
    // The decibel scale is used if the driver gives a range with some extent; otherwise the raw
    // steps are mapped linearly.
    bool decibels = part.decibelRange(elem, &dbMin, &dbMax) >= 0 && dbMax > dbMin;
    for (DWORD ch = 0; ch < b.channels; ++ch) {
        long raw = 0, db = 0;
        int error = part.getVolume(elem, snd_mixer_selem_channel_id_t(ch), &raw);
        if (error < 0) return AlsaResult(error);
        // The lowest raw step reads as 0 whatever its decibel value, matching write, which turns 0
        // into that step. If a single step cannot be converted, the linear mapping stands in for
        // it.
        if (decibels && raw > min && part.volumeToDecibels(elem, raw, &db) >= 0)
            values[ch] = DecibelsToFader(db, dbMax);
        else if (decibels && raw <= min)
            values[ch] = 0;
        else
            values[ch] = LinearToFader(raw, min, max);
    }
    return MMSYSERR_NOERROR;
}

// Takes in pending events first, so a change made by another program is already in the values
// returned.
MMRESULT AlsaCard::read(size_t index, std::vector<DWORD>& values) {
    std::lock_guard<std::mutex> hold(lock_);
    if (MMRESULT r = handleEvents()) return r;
    return readLocked(index, values);
}

// Takes values in the layout that read returns. Each successful path ends in reportChanges, so the
// listener hears of the program's own changes as well as foreign ones.
MMRESULT AlsaCard::write(size_t index, const std::vector<DWORD>& values) {
    std::lock_guard<std::mutex> hold(lock_);
    // Events first: a card that went away says so here rather than through a failed write.
    if (MMRESULT r = handleEvents()) return r;
    const Binding& b = bindings_.at(index);
    snd_mixer_elem_t* elem = FindElement(alsa_->mixer, b.element);
    if (elem == nullptr) return MIXERR_INVALCONTROL;
    const PartCalls& part = *b.part;
    if (b.kind == Binding::Selector) {
        // The mixer layer hands a MUX exactly one selected item.
        auto selected = std::find(values.begin(), values.end(), 1u);
        if (selected == values.end()) return MIXERR_INVALVALUE;
        // The position of the 1 is the item number: 0, 0, 1 selects item 2.
        unsigned item = unsigned(selected - values.begin());
        if (int error = snd_mixer_selem_set_enum_item(elem, SND_MIXER_SCHN_FRONT_LEFT, item);
            error < 0)
            return AlsaResult(error);
        reportChanges();
        return MMSYSERR_NOERROR;
    }
    if (b.kind == Binding::Switch) {
        // Mute 1 turns the ALSA switch off, and it does so for all channels together.
        if (int error = part.setSwitchAll(elem, values.at(0) ? 0 : 1); error < 0)
            return AlsaResult(error);
        reportChanges();
        return MMSYSERR_NOERROR;
    }

    long min = 0, max = 0, dbMin = 0, dbMax = 0;
    part.volumeRange(elem, &min, &max);
    bool decibels = part.decibelRange(elem, &dbMin, &dbMax) >= 0 && dbMax > dbMin;
    // What a raw step reads back as, to pick the nearest one on the dB scale.
    auto readBack = [&](long raw) -> DWORD {
        long db = 0;
        // The lowest step counts as 0, as it does when read, and so does a step without a decibel
        // value.
        if (raw <= min || part.volumeToDecibels(elem, raw, &db) < 0) return 0;
        return DecibelsToFader(db, dbMax);
    };
    for (DWORD ch = 0; ch < b.channels; ++ch) {
        DWORD value = std::min<DWORD>(values.at(ch), kFaderTop);
        // Stays in force when there is no decibel scale; with one, the branches below replace it.
        long raw = FaderToLinear(value, min, max);
        // The two ends of the fader skip the search and go straight to the lowest and highest raw
        // step.
        if (decibels && value > 0 && value < kFaderTop) {
            long below = min;
            // Rounds down to the step at or below the wanted level; the next step up is then the
            // other candidate. If the conversion fails, the search starts from the lowest step.
            if (part.decibelsToVolume(elem, FaderToDecibels(value, dbMax), -1, &below) < 0)
                below = min;
            below = std::clamp(below, min, max);
            // At the top of the range both candidates are the same step.
            long above = std::min(below + 1, max);
            // The nearer of the two steps around the value; the louder one on a tie.
            auto distance = [&](long step) {
                DWORD back = readBack(step);
                return back > value ? back - value : value - back;
            };
            // If the steps read back as 29000 and 31500, a value of 30000 is 1000 from the lower
            // and 1500 from the upper, so the lower is set. Choosing by the read-back value keeps
            // the fader close to where it was put.
            raw = distance(below) < distance(above) ? below : above;
        } else if (decibels) {
            raw = value == 0 ? min : max;
        }
        // Channels are written one after another, so an error on the second leaves the first
        // already changed.
        int error = part.setVolume(elem, snd_mixer_selem_channel_id_t(ch), raw);
        if (error < 0) return AlsaResult(error);
    }
    // The card's event for this change may come later, or never where another program
    // changed the control back meanwhile; the change is told now.
    reportChanges();
    return MMSYSERR_NOERROR;
}

void AlsaCard::listen(std::function<void(size_t index)> changed) {
    std::lock_guard<std::mutex> hold(lock_);
    // A second listener is ignored until stop has cleared the first, and a card that did not open
    // has nothing to watch.
    if (changed_ || openError_ != MMSYSERR_NOERROR) return;
    reported_.assign(bindings_.size(), {});
    // Records the present values as the baseline, so that just later changes are reported. A
    // control whose element is missing keeps an empty entry and is reported once it can be read.
    for (size_t i = 0; i < bindings_.size(); ++i) readLocked(i, reported_[i]);
    changed_ = std::move(changed);
    if (pipe2(wakeFds_, O_CLOEXEC) != 0) return;  // then changes are met by calls only
    watcher_ = std::thread([this] { watch(wakeFds_[0]); });
}

// Body of the watcher thread. Entry 0 is the wake pipe and the rest are the mixer's descriptors,
// collected once under the lock. The wait itself runs without lock_, so read and write are not
// held up by it.
void AlsaCard::watch(int wakeFd) {
    std::vector<pollfd> fds(1, pollfd{wakeFd, POLLIN, 0});
    {
        std::lock_guard<std::mutex> hold(lock_);
        int count = snd_mixer_poll_descriptors_count(alsa_->mixer);
        if (count > 0) {
            fds.resize(1 + size_t(count));
            count = snd_mixer_poll_descriptors(alsa_->mixer, &fds[1], unsigned(count));
            // If the descriptors cannot be had, just the wake pipe remains and the thread sleeps
            // until stop.
            fds.resize(1 + size_t(std::max(count, 0)));
        }
    }
    while (true) {
        for (auto& fd : fds) fd.revents = 0;
        if (poll(fds.data(), nfds_t(fds.size()), -1) < 0) {
            // A signal interrupted the wait, which is no reason to end the thread.
            if (errno == EINTR) continue;
            return;
        }
        // Anything on the pipe means stop. The byte is left unread because the thread ends here
        // and stop closes the pipe afterwards.
        if (fds[0].revents != 0) return;
        std::lock_guard<std::mutex> hold(lock_);
        // A card that went away keeps its descriptors ready: nothing more to wait for.
        if (handleEvents() != MMSYSERR_NOERROR) return;
    }
}

// Lets a caller have pending changes reported without reading or writing a control, which matters
// when no watcher thread is running.
MMRESULT AlsaCard::pump() {
    std::lock_guard<std::mutex> hold(lock_);
    return handleEvents();
}

// Wakes the thread, waits for it and then closes the pipe, since closing earlier would take the
// descriptor away from a running poll. lock_ must not be held during the join, because the watcher
// may need it to finish. A second call finds no thread and no open descriptors.
void AlsaCard::stop() {
    if (watcher_.joinable()) {
        char byte = 0;
        while (::write(wakeFds_[1], &byte, 1) < 0 && errno == EINTR) {
        }
        watcher_.join();
    }
    for (int& fd : wakeFds_) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    std::lock_guard<std::mutex> hold(lock_);
    // Cleared under the lock, so a read or write that follows no longer calls the old listener and
    // listen can be used again.
    changed_ = nullptr;
}

}  // namespace platform::mixer_detail

namespace platform {

// The handler applies to the whole process, so messages from other users of alsa-lib in it fall
// silent too; errors still come back as return values.
void QuietHostCardLibrary() {
    snd_lib_error_set_handler(mixer_detail::IgnoreMessage);
}

}  // namespace platform
