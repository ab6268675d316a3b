// The mixer calls over the card files and the host cards: device list, handles, line and
// control queries and control details (rules in mixer.h).
#include "platform/mixer/mixer.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

#include "platform/machine.h"
#include "platform/mixer/mixer_internal.h"
#include "platform/registry.h"

namespace platform {
namespace mixer_detail {
namespace {

// Answers the mixer calls by turning a device ID or an open handle into a device, finding a line
// or control in it, and copying the result into the caller's structures. A device ID is looked up
// in a new scan of the card files and host cards, while a handle finds the device kept in the
// process-wide handle table. MakeDevice flattens each card into lists of lines and controls, and
// the queries search those lists. Control values go through ReadValues and WriteValues once the
// request's shape has been checked. The table's lock is held only for the lookup or change itself,
// not while cards are scanned, pumped or stopped.
constexpr DWORD kObjectMask = 0xF0000000;      // MIXER_OBJECTF_* of a flag word
constexpr DWORD kObjectKindMask = 0x70000000;  // the kind without MIXER_OBJECTF_HANDLE

// What a handle stands for. It keeps the device that its open resolved, so later calls through the
// handle see the same lines and control IDs even when a new scan would number the devices
// differently.
struct OpenMixer {
    DevicePtr device;
    UINT deviceId = 0;
    std::string listener;  // empty when the handle listens to nothing
};

// The lock covers both the map and the next number. Callers copy or move out the DevicePtr under
// it and release it before they work with the card; the shared pointer keeps the device alive if
// another thread closes the handle meanwhile.
struct HandleTable {
    HandleTable();
    ~HandleTable();
    std::mutex lock;
    std::map<DWORD_PTR, OpenMixer> open;
    // Handles count up from 0x10000, far above any device ID, and are never reused, so a
    // closed handle stays invalid instead of naming a later one.
    DWORD_PTR next = 0x10000;
};

// A program that ends, or unloads the library holding this layer, with handles still open:
// they are closed when the table goes, their host-card threads ended and their listeners
// removed. What those threads and the close use (the machine root, the registry, the listener
// names) is made before the table, so that it is destroyed after it.
HandleTable::HandleTable() {
    MachineRoot();
    ListenerName(0);
    HKEY key = nullptr;
    // The result does not matter beyond closing the key again: a machine without this key is an
    // ordinary case, and ChosenKinds then falls back to both kinds.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\Mixers", 0, KEY_READ, &key) == ERROR_SUCCESS)
        RegCloseKey(key);
}

HandleTable::~HandleTable() {
    for (auto& entry : open) {
        const OpenMixer& mixer = entry.second;
        // Same order as in mixerClose: the card's thread ends before the listener it posts to is
        // removed.
        if (mixer.device->alsa) mixer.device->alsa->stop();
        if (!mixer.listener.empty()) RemoveListener(mixer.device->key, mixer.listener);
    }
}

// The table is built at the first call, which the language makes safe between threads, and
// destroyed at exit or unload, when its destructor closes what is left.
HandleTable& Handles() {
    static HandleTable table;
    return table;
}

// The result of one look at the machine. A position in `devices` is the device ID; `files` and
// `hostCards` describe the same devices for the listing calls, and `files` also holds card files
// that gave no device.
struct Scan {
    std::vector<DevicePtr> devices;
    std::vector<MixerCardFile> files;
    std::vector<AlsaMixerInfo> hostCards;
};

enum class Kinds { All, CardFiles, HostCards };

// The kinds of mixer device: PLATFORM_MIXERS, else the machine's setting, else both.
Kinds ChosenKinds() {
    std::string text;
    // An empty variable counts as unset, so the registry is asked. A variable with unknown text
    // does not fall back to the registry: it ends as both kinds.
    if (const char* env = std::getenv("PLATFORM_MIXERS"); env != nullptr && *env) {
        text = env;
    } else {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\Mixers", 0, KEY_READ, &key) ==
            ERROR_SUCCESS) {
            char value[32];
            // One byte of the buffer is held back for the NUL written below, since a stored string
            // need not end in one. With 32 bytes, at most 31 are read and value[size] stays inside
            // the array.
            DWORD type = 0, size = sizeof value - 1;
            if (RegQueryValueExA(key, "Kinds", &type, reinterpret_cast<BYTE*>(value), &size) ==
                    ERROR_SUCCESS &&
                type == REG_SZ) {
                value[size] = '\0';
                text = value;
            }
            RegCloseKey(key);
        }
    }
    // The comparison is exact, including case; any other text, or none, selects both kinds.
    if (text == "simulated") return Kinds::CardFiles;
    if (text == "alsa") return Kinds::HostCards;
    return Kinds::All;
}

void ScanCardFiles(Scan& scan) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(MachineRoot()) / "mixers";
    std::vector<std::filesystem::path> paths;
    // A folder that is missing or cannot be read sets `ec`, so the loop does not run and there are
    // simply no card files.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().extension() == ".txt" && it->is_regular_file(ec))
            paths.push_back(it->path());
    }
    // Directory order is arbitrary, and the order here decides the device IDs, so the names are
    // sorted to give the same IDs on each scan of an unchanged folder.
    std::sort(paths.begin(), paths.end(),
              [](const auto& a, const auto& b) { return a.filename() < b.filename(); });
    std::vector<MixerCardFile> invalid;
    for (const auto& path : paths) {
        MixerCardFile file;
        file.hostPath = path.string();
        std::ifstream in(path, std::ios::binary);
        std::string text;
        if (in) {
            // One byte more than the limit is enough for the parser to refuse a large file.
            text.resize(kMixerCardMaxBytes + 1);
            in.read(text.data(), std::streamsize(text.size()));
            text.resize(size_t(in.gcount()));
        }
        MixerCard card;
        // Reading a file shorter than the buffer sets both the fail and the end-of-file state,
        // which is the normal case. Only a failure without end of file, such as a file that did
        // not open, is an error.
        if (!in && !in.eof()) {
            file.error = "cannot be read";
        } else if (ParseMixerCard(text, card, file.error)) {
            file.valid = true;
            // The ID is the device's position, taken before the push. An invalid file uses none:
            // with a.txt valid, b.txt invalid and c.txt valid, a gets 0 and c gets 1.
            file.deviceId = UINT(scan.devices.size());
            scan.devices.push_back(MakeDevice(path.stem().string(), std::move(card)));
        }
        (file.valid ? scan.files : invalid).push_back(std::move(file));
    }
    // Invalid files follow the valid ones, so the entry at index i of the valid part has device ID
    // i. In the example above the list reads a, c, b.
    scan.files.insert(scan.files.end(), invalid.begin(), invalid.end());
}

void ScanHostCards(Scan& scan) {
    for (const auto& name : ListAlsaDeviceNames()) {
        MixerCard card;
        // A card that cannot be opened still becomes a device with an ID. Its error is listed
        // here, and mixerOpen returns it to whoever tries to open the card.
        std::shared_ptr<AlsaCard> alsa = AlsaCard::Open(name, card);
        AlsaMixerInfo info;
        info.device = name;
        info.deviceId = UINT(scan.devices.size());
        info.name = card.name;
        info.openError = alsa->openError();
        info.error = alsa->openErrorText();
        // The positions follow the order that AlsaCard::lineElements gives: master, wave out, aux,
        // wave in, recording selector. A change of order there must be made here too.
        const auto& elements = alsa->lineElements();
        info.master = elements[0];
        info.waveOut = elements[1];
        info.aux = elements[2];
        info.waveIn = elements[3];
        info.waveInSelector = elements[4];
        scan.hostCards.push_back(std::move(info));
        // MakeDevice hands out a device that callers may not change. The object itself was created
        // non-const and nobody else holds it yet, so the cast to attach the card is allowed. The
        // name was copied to `info` above because the card is moved away here.
        auto device = std::const_pointer_cast<Device>(MakeDevice("alsa." + name, std::move(card)));
        device->alsa = std::move(alsa);
        scan.devices.push_back(std::move(device));
    }
}

// Finds the machine's mixer devices: the card files first, when the machine has a card
// folder, then the host's sound cards. Cheap enough to do on each call that names a device by
// ID: a machine has a handful of small files and cards, and a fresh look keeps IDs in step
// with cards added or removed and with a changed machine root.
Scan ScanCards() {
    Scan scan;
    // This comes before both the choice of kinds and the folder scan, which read the machine's
    // registry and root.
    EnsureMachineRoot();
    Kinds kinds = ChosenKinds();
    if (kinds != Kinds::HostCards) ScanCardFiles(scan);
    if (kinds != Kinds::CardFiles) ScanHostCards(scan);
    return scan;
}

// Clears the whole field first, so no old bytes remain after the text, and copies at most size - 1
// bytes, so it stays terminated. A 20-byte name in a 16-byte field keeps its first 15 bytes.
void CopyText(char* field, size_t size, const std::string& text) {
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// The target type is derived from the component type and not stored. FillLine reports it and the
// target-type query searches by it, so both agree.
DWORD TargetType(DWORD componentType) {
    switch (componentType) {
        case MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT:
            return MIXERLINE_TARGETTYPE_WAVEOUT;
        case MIXERLINE_COMPONENTTYPE_DST_WAVEIN:
        case MIXERLINE_COMPONENTTYPE_DST_VOICEIN:
            return MIXERLINE_TARGETTYPE_WAVEIN;
        case MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER:
            return MIXERLINE_TARGETTYPE_MIDIOUT;
        default:
            return MIXERLINE_TARGETTYPE_UNDEFINED;
    }
}

void FillLine(const Device& device, const LineRef& ref, MIXERLINEA& out) {
    // `out` is also the caller's request, and its cbStruct may be larger than this structure, so
    // the size is kept across the clearing. Anything else the caller put in is lost here, so the
    // line must be found before this is called.
    DWORD cbStruct = out.cbStruct;
    std::memset(&out, 0, sizeof out);
    out.cbStruct = cbStruct;
    out.dwDestination = ref.destination;
    // A destination reports source 0, the same number as its first source; MIXERLINE_LINEF_SOURCE
    // in fdwLine tells the two apart.
    out.dwSource = ref.source == kNoSource ? 0 : ref.source;
    out.dwLineID = ref.lineId;
    out.fdwLine = MIXERLINE_LINEF_ACTIVE | (ref.source == kNoSource ? 0 : MIXERLINE_LINEF_SOURCE);
    out.dwComponentType = ref.line->componentType;
    out.cChannels = ref.line->channels;
    // Connections are the sources feeding a destination; a source line has none.
    out.cConnections = ref.source == kNoSource
                           ? DWORD(device.card.destinations[ref.destination].sources.size())
                           : 0;
    out.cControls = DWORD(ref.line->controls.size());
    CopyText(out.szShortName, sizeof out.szShortName, ref.line->name);
    CopyText(out.szName, sizeof out.szName, ref.line->name);
    out.Target.dwType = TargetType(ref.line->componentType);
    out.Target.wMid = device.card.mid;
    out.Target.wPid = device.card.pid;
    out.Target.vDriverVersion = device.card.version;
    CopyText(out.Target.szPname, sizeof out.Target.szPname, device.card.name);
}

void FillControl(const ControlRef& ref, MIXERCONTROLA& out) {
    std::memset(&out, 0, sizeof out);
    const MixerCardControl& c = *ref.control;
    out.cbStruct = sizeof out;
    out.dwControlID = ref.controlId;
    out.dwControlType = c.controlType;
    // What a case does not set stays 0 from the clearing above, such as the minimum of switches
    // and lists. Faders are not marked uniform because each channel has its own value, while
    // switches and lists keep one set for the whole line.
    switch (c.kind) {
        case MixerControlKind::Fader:
            out.Bounds.dwMinimum = c.minimum;
            out.Bounds.dwMaximum = c.maximum;
            out.Metrics.cSteps = c.steps;
            break;
        case MixerControlKind::Switch:
            out.fdwControl = MIXERCONTROL_CONTROLF_UNIFORM;
            out.Bounds.dwMaximum = 1;
            break;
        case MixerControlKind::List:
            out.fdwControl = MIXERCONTROL_CONTROLF_UNIFORM | MIXERCONTROL_CONTROLF_MULTIPLE;
            out.cMultipleItems = DWORD(c.items.size());
            out.Bounds.dwMaximum = 1;
            break;
    }
    CopyText(out.szShortName, sizeof out.szShortName, c.name);
    CopyText(out.szName, sizeof out.szName, c.name);
}

// The device an HMIXEROBJ names under the object flags of a call.
MMRESULT Resolve(HMIXEROBJ object, DWORD flags, DevicePtr& device) {
    DWORD kind = flags & kObjectKindMask;
    // Only mixer objects exist here. The other known kinds, up to MIXER_OBJECTF_AUX, are valid
    // requests without a driver; a higher kind is a bad flag.
    if (kind != MIXER_OBJECTF_MIXER) {
        return kind <= MIXER_OBJECTF_AUX ? MMSYSERR_NODRIVER : MMSYSERR_INVALFLAG;
    }
    auto value = reinterpret_cast<DWORD_PTR>(object);
    {
        // The table is tried first even without MIXER_OBJECTF_HANDLE, so a handle passed as a
        // plain object works. An ID such as 1 cannot match by accident because handles start at
        // 0x10000. The block releases the lock before the scan, which opens files and sound cards.
        auto& table = Handles();
        std::lock_guard<std::mutex> hold(table.lock);
        auto found = table.open.find(value);
        if (found != table.open.end()) {
            device = found->second.device;
            return MMSYSERR_NOERROR;
        }
    }
    // With the handle flag the value must be an open handle; it is not tried as a device ID.
    if (flags & MIXER_OBJECTF_HANDLE) return MMSYSERR_INVALHANDLE;
    Scan scan = ScanCards();
    // With two devices, 0 and 1 are valid and 2 is refused. Calls that take a device ID turn this
    // result into MMSYSERR_BADDEVICEID.
    if (value >= scan.devices.size()) return MMSYSERR_INVALHANDLE;
    device = scan.devices[value];
    return MMSYSERR_NOERROR;
}

// Checks that a flag word holds only object flags and a query up to `lastQuery`.
MMRESULT CheckFlags(DWORD flags, DWORD queryMask, DWORD lastQuery) {
    // Bits outside the object flags and the query field are refused. The query field is a number,
    // not a set of bits, so it is compared as one: for line queries ending at
    // MIXER_GETLINEINFOF_TARGETTYPE (4), a 5 is invalid.
    if ((flags & ~(kObjectMask | queryMask)) != 0) return MMSYSERR_INVALFLAG;
    if ((flags & queryMask) > lastQuery) return MMSYSERR_INVALFLAG;
    return MMSYSERR_NOERROR;
}

const ControlRef* FindControl(const Device& device, DWORD controlId) {
    // Control IDs run from 1 without gaps over the whole device, in the order MakeDevice adds
    // them, so ID n is at index n - 1. Testing 0 first keeps the subtraction from wrapping.
    if (controlId == 0 || controlId > device.controls.size()) return nullptr;
    return &device.controls[controlId - 1];
}

const LineRef* FindLine(const Device& device, DWORD lineId) {
    for (const auto& line : device.lines)
        if (line.lineId == lineId) return &line;
    return nullptr;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    // Only the letters A to Z are folded, so the result does not depend on the locale; other
    // bytes, such as accented cp1252 letters, must match exactly.
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return lower(x) == lower(y); });
}

// Validates the shape of a control-details request against the control: the channel count,
// the item count and the element size.
MMRESULT CheckDetails(const Device& device, const MIXERCONTROLDETAILS* details,
                      const ControlRef*& control, size_t minElement) {
    if (details == nullptr || details->cbStruct < sizeof(MIXERCONTROLDETAILS))
        return MMSYSERR_INVALPARAM;
    control = FindControl(device, details->dwControlID);
    if (control == nullptr) return MIXERR_INVALCONTROL;
    DWORD lineChannels = device.lines[control->lineIndex].line->channels;
    // A request covers one channel or all of them. A line with six channels takes 1 or 6, and 2 is
    // refused; the callers rely on this when they index values by channel.
    if (details->cChannels != 1 && details->cChannels != lineChannels) return MMSYSERR_INVALPARAM;
    bool list = control->control->kind == MixerControlKind::List;
    DWORD items = list ? DWORD(control->control->items.size()) : 0;
    // A list must be asked for with its exact item count, and a fader or switch with 0. The
    // callers then walk the control's own item count without reading past what the caller
    // declared.
    if (details->cMultipleItems != items) return MMSYSERR_INVALPARAM;
    // Larger elements are accepted, since Element steps by the caller's size.
    if (details->cbDetails < minElement || details->paDetails == nullptr)
        return MMSYSERR_INVALPARAM;
    return MMSYSERR_NOERROR;
}

// Details form one flat array, channel by channel with a channel's items together. The index is
// channel * items + item, so item 2 of channel 1 in a three-item list is element 5.
BYTE* Element(const MIXERCONTROLDETAILS& details, size_t index) {
    return static_cast<BYTE*>(details.paDetails) + index * details.cbDetails;
}

}  // namespace

void PumpHostCards() {
    // The devices are collected under the lock and pumped after it is released, so a card's events
    // do not hold up calls on other handles. Cards without a listener are left out, as nobody
    // would hear of their changes.
    std::vector<DevicePtr> listening;
    {
        auto& table = Handles();
        std::lock_guard<std::mutex> hold(table.lock);
        for (const auto& entry : table.open)
            if (entry.second.device->alsa && !entry.second.listener.empty())
                listening.push_back(entry.second.device);
    }
    // A card that fails here (gone) has nothing more to say; its handle's calls report it.
    for (const auto& device : listening) device->alsa->pump();
}

DevicePtr MakeDevice(std::string key, MixerCard card) {
    auto device = std::make_shared<Device>();
    device->key = std::move(key);
    // The card must be in its final place before the loop, because lines and controls keep
    // pointers into its vectors. Changing those vectors later, or copying the Device, would leave
    // pointers to the wrong storage.
    device->card = std::move(card);
    for (size_t d = 0; d < device->card.destinations.size(); ++d) {
        const auto& destination = device->card.destinations[d];
        auto addLine = [&](const MixerCardLine& line, DWORD source) {
            // The low half of a line ID is the destination, the high half the source, or 0xFFFF
            // for the destination line itself. Source 1 of destination 1 is 0x00010001 and
            // destination 0 is 0xFFFF0000. The limits in card.h keep both numbers well within 16
            // bits.
            DWORD id = (source == kNoSource ? 0xFFFF0000u : source << 16) | DWORD(d);
            device->lines.push_back({&line, DWORD(d), source, id});
            for (const auto& control : line.controls)
                device->controls.push_back(
                    {&control, device->lines.size() - 1, DWORD(device->controls.size() + 1)});
        };
        // Each destination comes directly before its sources. This order decides the control IDs
        // and which line wins when a query by type matches several.
        addLine(destination.line, kNoSource);
        for (size_t s = 0; s < destination.sources.size(); ++s)
            addLine(destination.sources[s], DWORD(s));
    }
    return device;
}

}  // namespace mixer_detail

using namespace mixer_detail;

UINT mixerGetNumDevs() {
    // Counting is a full scan, host cards included, and its devices are dropped on return; the
    // number holds only until cards change.
    return UINT(ScanCards().devices.size());
}

std::vector<MixerCardFile> ListMixerCards() {
    // Includes the files that could not be used, with their error text and `valid` false.
    return ScanCards().files;
}

std::vector<AlsaMixerInfo> ListAlsaMixers() {
    // Empty when the chosen kinds leave out host cards. The device IDs continue after those of the
    // valid card files.
    return ScanCards().hostCards;
}

MMRESULT mixerGetDevCapsA(UINT_PTR uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps) {
    if (pmxcaps == nullptr) return MMSYSERR_INVALPARAM;
    DevicePtr device;
    MMRESULT result = Resolve(reinterpret_cast<HMIXEROBJ>(uMxId), MIXER_OBJECTF_MIXER, device);
    // The caller named a device by ID, so an unknown value is reported as a bad ID, not as a bad
    // handle.
    if (result == MMSYSERR_INVALHANDLE) return MMSYSERR_BADDEVICEID;
    if (result != MMSYSERR_NOERROR) return result;
    MIXERCAPSA caps{};
    caps.wMid = device->card.mid;
    caps.wPid = device->card.pid;
    caps.vDriverVersion = device->card.version;
    CopyText(caps.szPname, sizeof caps.szPname, device->card.name);
    caps.cDestinations = DWORD(device->card.destinations.size());
    // The structure is filled locally and cut to the caller's size, so an older, shorter structure
    // receives the leading fields and nothing is written past its end.
    std::memcpy(pmxcaps, &caps, std::min<size_t>(cbmxcaps, sizeof caps));
    return MMSYSERR_NOERROR;
}

MMRESULT mixerOpen(HMIXER* phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                   DWORD fdwOpen) {
    (void)dwInstance;
    if (phmx == nullptr) return MMSYSERR_INVALPARAM;
    if ((fdwOpen & ~(kObjectMask | CALLBACK_TYPEMASK)) != 0) return MMSYSERR_INVALFLAG;
    DWORD callback = fdwOpen & CALLBACK_TYPEMASK;
    // Notifications go out only as messages, so the function, thread and event callback types are
    // refused.
    if (callback != CALLBACK_NULL && callback != CALLBACK_WINDOW) return MMSYSERR_INVALFLAG;
    DevicePtr device;
    MMRESULT result =
        Resolve(reinterpret_cast<HMIXEROBJ>(DWORD_PTR(uMxId)), fdwOpen & kObjectMask, device);
    // An unknown value is a bad device ID unless the caller said it was a handle.
    if (result == MMSYSERR_INVALHANDLE && !(fdwOpen & MIXER_OBJECTF_HANDLE))
        return MMSYSERR_BADDEVICEID;
    if (result != MMSYSERR_NOERROR) return result;

    auto& table = Handles();
    DWORD_PTR handle;
    {
        std::lock_guard<std::mutex> hold(table.lock);
        // The number is needed before the handle is entered in the table, since the listener name
        // and the posted messages carry it. An open that fails after this leaves a gap in the
        // numbers.
        handle = table.next++;
    }
    // The scan keeps a card that did not open; this is where its reason, such as no permission or
    // busy, reaches the program.
    if (device->alsa && device->alsa->openError() != MMSYSERR_NOERROR)
        return device->alsa->openError();
    OpenMixer open;
    open.device = device;
    open.deviceId = uMxId;
    // A window callback with a zero target opens normally, just without notifications.
    if (callback == CALLBACK_WINDOW && dwCallback != 0) {
        open.listener = ListenerName(handle);
        if (!AddListener(*device, open.listener, handle, dwCallback)) return MMSYSERR_ERROR;
        if (device->alsa) {
            // A host card tells of every change, whoever made it, through its own events;
            // they become messages to this process's queue. The device is this handle's own
            // (each open scans anew), so the raw pointer lives as long as the card.
            const Device* self = device.get();
            device->alsa->listen([self, handle, dwCallback](size_t index) {
                // The card reports a control's index in its own order, which is the order of
                // device->controls. Each change posts two messages, one with the control's ID and
                // one with the ID of its line.
                const ControlRef& control = self->controls[index];
                DWORD lineId = self->lines[control.lineIndex].lineId;
                PostMessage(getpid(), dwCallback, MM_MIXM_CONTROL_CHANGE, handle,
                            control.controlId);
                PostMessage(getpid(), dwCallback, MM_MIXM_LINE_CHANGE, handle, lineId);
            });
        }
    }
    {
        // The handle enters the table last, so an open that failed earlier leaves no entry behind.
        std::lock_guard<std::mutex> hold(table.lock);
        table.open.emplace(handle, std::move(open));
    }
    *phmx = reinterpret_cast<HMIXER>(handle);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerClose(HMIXER hmx) {
    OpenMixer closed;
    {
        auto& table = Handles();
        std::lock_guard<std::mutex> hold(table.lock);
        auto found = table.open.find(reinterpret_cast<DWORD_PTR>(hmx));
        if (found == table.open.end()) return MMSYSERR_INVALHANDLE;
        // The entry is taken out under the lock, so a second close of the same handle, even at the
        // same time, gets MMSYSERR_INVALHANDLE. Ending the card's thread happens after the lock is
        // released.
        closed = std::move(found->second);
        table.open.erase(found);
    }
    // The card's thread ends before the listener goes, so that nothing posts after the
    // queue may have been removed.
    if (closed.device->alsa) closed.device->alsa->stop();
    if (!closed.listener.empty()) RemoveListener(closed.device->key, closed.listener);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfoA(HMIXEROBJ hmxobj, MIXERLINEA* pmxl, DWORD fdwInfo) {
    MMRESULT result =
        CheckFlags(fdwInfo, MIXER_GETLINEINFOF_QUERYMASK, MIXER_GETLINEINFOF_TARGETTYPE);
    if (result != MMSYSERR_NOERROR) return result;
    if (pmxl == nullptr || pmxl->cbStruct < sizeof(MIXERLINEA)) return MMSYSERR_INVALPARAM;
    DevicePtr device;
    if ((result = Resolve(hmxobj, fdwInfo, device)) != MMSYSERR_NOERROR) return result;

    const LineRef* found = nullptr;
    switch (fdwInfo & MIXER_GETLINEINFOF_QUERYMASK) {
        case MIXER_GETLINEINFOF_DESTINATION:
        case MIXER_GETLINEINFOF_SOURCE: {
            bool source = (fdwInfo & MIXER_GETLINEINFOF_QUERYMASK) == MIXER_GETLINEINFOF_SOURCE;
            for (const auto& line : device->lines) {
                // A destination query matches only the line without a source; a source query needs
                // both numbers to match.
                if (line.destination == pmxl->dwDestination &&
                    (source ? line.source == pmxl->dwSource : line.source == kNoSource)) {
                    found = &line;
                    break;
                }
            }
            break;
        }
        case MIXER_GETLINEINFOF_LINEID:
            found = FindLine(*device, pmxl->dwLineID);
            break;
        case MIXER_GETLINEINFOF_COMPONENTTYPE: {
            DWORD type = pmxl->dwComponentType;
            // Destination types run from 0 to DST_LAST and source types from SRC_FIRST to
            // SRC_LAST. A number in the gap between is a bad parameter, while a valid type that
            // the card lacks ends as MIXERR_INVALLINE.
            if (type > MIXERLINE_COMPONENTTYPE_DST_LAST &&
                (type < MIXERLINE_COMPONENTTYPE_SRC_FIRST ||
                 type > MIXERLINE_COMPONENTTYPE_SRC_LAST))
                return MMSYSERR_INVALPARAM;
            for (const auto& line : device->lines) {
                if (line.line->componentType == type) {
                    found = &line;
                    break;
                }
            }
            break;
        }
        case MIXER_GETLINEINFOF_TARGETTYPE: {
            DWORD type = pmxl->Target.dwType;
            // Undefined is refused because TargetType gives it to every line without a specific
            // target, so it would name no particular line. MIDI-in and aux pass this check but end
            // as MIXERR_INVALLINE, since TargetType does not return them.
            if (type == MIXERLINE_TARGETTYPE_UNDEFINED || type > MIXERLINE_TARGETTYPE_AUX)
                return MMSYSERR_INVALPARAM;
            for (const auto& line : device->lines) {
                if (TargetType(line.line->componentType) == type) {
                    found = &line;
                    break;
                }
            }
            break;
        }
    }
    if (found == nullptr) return MIXERR_INVALLINE;
    // `found` points into the device, not into the request, so it stays valid while the request is
    // overwritten.
    FillLine(*device, *found, *pmxl);
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineControlsA(HMIXEROBJ hmxobj, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls) {
    MMRESULT result =
        CheckFlags(fdwControls, MIXER_GETLINECONTROLSF_QUERYMASK, MIXER_GETLINECONTROLSF_ONEBYTYPE);
    if (result != MMSYSERR_NOERROR) return result;
    if (pmxlc == nullptr || pmxlc->cbStruct < sizeof(MIXERLINECONTROLSA) ||
        pmxlc->cbmxctrl < sizeof(MIXERCONTROLA) || pmxlc->pamxctrl == nullptr)
        return MMSYSERR_INVALPARAM;
    DevicePtr device;
    if ((result = Resolve(hmxobj, fdwControls, device)) != MMSYSERR_NOERROR) return result;

    auto* out = reinterpret_cast<BYTE*>(pmxlc->pamxctrl);
    DWORD query = fdwControls & MIXER_GETLINECONTROLSF_QUERYMASK;
    if (query == MIXER_GETLINECONTROLSF_ONEBYID) {
        if (pmxlc->cControls != 1) return MMSYSERR_INVALPARAM;
        const ControlRef* control = FindControl(*device, pmxlc->dwControlID);
        if (control == nullptr) return MIXERR_INVALCONTROL;
        // A query by ID needs no line from the caller, so the owning line is returned along with
        // the control.
        pmxlc->dwLineID = device->lines[control->lineIndex].lineId;
        FillControl(*control, *pmxlc->pamxctrl);
        return MMSYSERR_NOERROR;
    }
    const LineRef* line = FindLine(*device, pmxlc->dwLineID);
    if (line == nullptr) return MIXERR_INVALLINE;
    // FindLine returns a pointer into device->lines, so its distance from the start is the index
    // that each control stores.
    size_t lineIndex = size_t(line - device->lines.data());
    if (query == MIXER_GETLINECONTROLSF_ONEBYTYPE) {
        if (pmxlc->cControls != 1) return MMSYSERR_INVALPARAM;
        // The first control of the type on this line is returned; a later one of the same type is
        // reached by ID or by asking for all.
        for (const auto& control : device->controls) {
            if (control.lineIndex == lineIndex &&
                control.control->controlType == pmxlc->dwControlType) {
                FillControl(control, *pmxlc->pamxctrl);
                return MMSYSERR_NOERROR;
            }
        }
        return MIXERR_INVALCONTROL;
    }
    // The count must be exactly the cControls that mixerGetLineInfoA reports, which bounds the
    // writes below to the caller's array. A line without controls is refused as well.
    if (pmxlc->cControls == 0 || pmxlc->cControls != line->line->controls.size())
        return MMSYSERR_INVALPARAM;
    size_t written = 0;
    for (const auto& control : device->controls) {
        if (control.lineIndex != lineIndex) continue;
        // The caller's records may be larger than ours; each sits cbmxctrl bytes apart.
        MIXERCONTROLA record;
        FillControl(control, record);
        std::memcpy(out + written * pmxlc->cbmxctrl, &record, sizeof record);
        ++written;
    }
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetControlDetailsA(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
    MMRESULT result = CheckFlags(fdwDetails, MIXER_GETCONTROLDETAILSF_QUERYMASK,
                                 MIXER_GETCONTROLDETAILSF_LISTTEXT);
    if (result != MMSYSERR_NOERROR) return result;
    DevicePtr device;
    if ((result = Resolve(hmxobj, fdwDetails, device)) != MMSYSERR_NOERROR) return result;
    bool text =
        (fdwDetails & MIXER_GETCONTROLDETAILSF_QUERYMASK) == MIXER_GETCONTROLDETAILSF_LISTTEXT;
    const ControlRef* control = nullptr;
    result = CheckDetails(*device, pmxcd, control,
                          text ? sizeof(MIXERCONTROLDETAILS_LISTTEXTA) : sizeof(DWORD));
    if (result != MMSYSERR_NOERROR) return result;
    const MixerCardControl& c = *control->control;
    // The number of elements per channel, used for the flat index below: the items of a list, or 1
    // for a fader or switch.
    size_t perChannel = c.kind == MixerControlKind::List ? c.items.size() : 1;

    if (text) {
        if (c.kind != MixerControlKind::List) return MMSYSERR_INVALPARAM;
        DWORD destination = device->lines[control->lineIndex].destination;
        for (size_t channel = 0; channel < pmxcd->cChannels; ++channel) {
            for (size_t i = 0; i < c.items.size(); ++i) {
                MIXERCONTROLDETAILS_LISTTEXTA entry{};
                // An item that bears the name of a source line of the same destination gets that
                // line's ID and component type, so a program can tell which input a selector entry
                // means. Without a match both stay 0.
                for (const auto& line : device->lines) {
                    if (line.destination == destination && line.source != kNoSource &&
                        EqualIgnoringCase(line.line->name, c.items[i].name)) {
                        entry.dwParam1 = line.lineId;
                        entry.dwParam2 = line.line->componentType;
                        break;
                    }
                }
                CopyText(entry.szName, sizeof entry.szName, c.items[i].name);
                std::memcpy(Element(*pmxcd, channel * perChannel + i), &entry, sizeof entry);
            }
        }
        return MMSYSERR_NOERROR;
    }

    std::vector<DWORD> values;
    if ((result = ReadValues(*device, *control, values)) != MMSYSERR_NOERROR) return result;
    for (size_t channel = 0; channel < pmxcd->cChannels; ++channel) {
        for (size_t i = 0; i < perChannel; ++i) {
            // Faders keep one value per channel; switches and lists are uniform, so every
            // channel asked for shows the one set of values.
            DWORD value = c.kind == MixerControlKind::Fader ? values[channel] : values[i];
            // Copied bytewise because the caller's element size may leave the value unaligned. A
            // fader asked for with one channel gives the value of the first channel.
            std::memcpy(Element(*pmxcd, channel * perChannel + i), &value, sizeof value);
        }
    }
    return MMSYSERR_NOERROR;
}

MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails) {
    MMRESULT result =
        CheckFlags(fdwDetails, MIXER_SETCONTROLDETAILSF_QUERYMASK, MIXER_SETCONTROLDETAILSF_CUSTOM);
    if (result != MMSYSERR_NOERROR) return result;
    DevicePtr device;
    if ((result = Resolve(hmxobj, fdwDetails, device)) != MMSYSERR_NOERROR) return result;
    // Custom details are recognised but not offered. The object is resolved first, so a bad handle
    // is reported in preference to this.
    if ((fdwDetails & MIXER_SETCONTROLDETAILSF_QUERYMASK) == MIXER_SETCONTROLDETAILSF_CUSTOM)
        return MMSYSERR_NOTSUPPORTED;
    const ControlRef* control = nullptr;
    // The structure, its counts and its buffer are checked before the first value is read from it.
    if ((result = CheckDetails(*device, pmxcd, control, sizeof(DWORD))) != MMSYSERR_NOERROR)
        return result;
    const MixerCardControl& c = *control->control;

    auto given = [&](size_t index) {
        DWORD value;
        std::memcpy(&value, Element(*pmxcd, index), sizeof value);
        return value;
    };
    std::vector<DWORD> values(ValueCount(*device, *control));
    switch (c.kind) {
        case MixerControlKind::Fader:
            // One channel asked for sets every channel ("as if uniform").
            for (size_t ch = 0; ch < values.size(); ++ch)
                values[ch] =
                    std::clamp(given(pmxcd->cChannels == 1 ? 0 : ch), c.minimum, c.maximum);
            break;
        case MixerControlKind::Switch:
            // Any nonzero value counts as on and is stored as 1.
            values[0] = given(0) != 0;
            break;
        case MixerControlKind::List:
            // Uniform: the first channel's items stand for all.
            for (size_t i = 0; i < values.size(); ++i) values[i] = given(i) != 0;
            // Exactly one item of a mux may be on, yet a program may set the new item without
            // clearing the old one, so the current state is read to tell which is new.
            if (c.controlType == MIXERCONTROL_CONTROLTYPE_MUX) {
                std::vector<DWORD> before;
                if ((result = ReadValues(*device, *control, before)) != MMSYSERR_NOERROR)
                    return result;
                // An item that was off and is now asked for wins; only without one does the
                // current item stay. With 0,1,0 before, a request of 1,1,0 becomes 1,0,0, while
                // 0,1,0 is written unchanged. If several are new, the first wins. A request with
                // nothing on is refused.
                std::optional<size_t> pick;
                for (size_t i = 0; i < values.size() && !pick; ++i)
                    if (values[i] && !before[i]) pick = i;
                for (size_t i = 0; i < values.size() && !pick; ++i)
                    if (values[i] && before[i]) pick = i;
                if (!pick) return MIXERR_INVALVALUE;
                std::fill(values.begin(), values.end(), 0);
                values[*pick] = 1;
            }
            break;
    }
    // Nothing has been written up to this point, so each earlier return leaves the control as it
    // was.
    return WriteValues(*device, *control, values);
}

}  // namespace platform
