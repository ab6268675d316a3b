// The multimedia mixer of the machine: simulated sound cards and the host's own sound cards
// behind the Windows mixer calls (mixerGetNumDevs, mixerGetDevCapsA, mixerOpen, mixerClose,
// mixerGetLineInfoA, mixerGetLineControlsA, mixerGetControlDetailsA, mixerSetControlDetails),
// with the Windows record layouts, field names, flags and MMRESULT codes, so that code written
// against the Windows mixer reads the same here.
//
// Devices. Every card description $PLATFORM_ROOT/mixers/*.txt that parses (format: card.h) is
// one mixer device; device IDs count the valid cards in the byte order of their file names. A
// file that does not parse is not a device (ListMixerCards tells why). The host's sound cards
// (ALSA: hw:N for every card, then "default") follow the card files, as the lines and controls
// that alsa_card.h draws; ListAlsaMixers tells which element each line uses. Which kinds are
// devices is chosen by the environment variable PLATFORM_MIXERS, else by the REG_SZ value
//   HKEY_LOCAL_MACHINE\System\Mixers  "Kinds"
// "simulated" (card files only), "alsa" (host cards only), anything else or nothing: both.
//
// Host cards. szPname is the card's name; wMid is 0xFFFF, wPid 1 + N for hw:N and 0x100 for
// "default"; vDriverVersion alsa-lib's major.minor. A card's settings (REG_SZ lists of element
// names separated by ';', tried in order; REG_DWORD IDs) override those defaults:
//   HKEY_LOCAL_MACHINE\System\Mixers\alsa.<device>\Settings
//       "Master" "WaveOut" "Aux" "WaveIn"    elements of the master, wave-out, radio, recording
//       "WaveInSelector"                     the enumerated element of the recording source
//       "ManufacturerID" "ProductID"         wMid, wPid (at most 0xFFFF)
// Fader values convert to and from the element's own range, or its dB scale where it has one,
// as alsa_volume.h says. Errors: a card that cannot be opened or that went away gives
// MMSYSERR_NODRIVER, a permission failure MMSYSERR_NOTENABLED, a busy card MMSYSERR_ALLOCATED
// (from mixerOpen, or from the call that meets it); a line whose element the card lacks is
// not there (MIXERR_INVALLINE), a missing control MIXERR_INVALCONTROL.
//
// Lines. Destination d has dwLineID 0xFFFF0000 | d; source s of destination d has (s << 16) | d.
// Every line is MIXERLINE_LINEF_ACTIVE, sources also MIXERLINE_LINEF_SOURCE.
//
// Controls. dwControlID counts the controls of a card from 1 in the order of its file, so a
// zeroed MIXERCONTROL never names a control. Faders (volume, bass, treble) hold one value per
// channel of their line; switches (mute, on/off, loudness, mono) are uniform: one value, 0 or 1;
// lists (MIXER, multiple-select; MUX, single-select) are uniform with one 0/1 value per item.
// Control details are asked for with cChannels 1 ("as if uniform": a get gives a fader's first
// channel, a set sets every channel) or the line's cChannels (a uniform control shows its one
// set of values on each, and a set takes the first channel's); lists also need cMultipleItems
// equal to the control's. A fader set is clamped to the control's bounds; a MUX
// set keeps exactly one item: the item the call newly selects (the first one that was not
// selected before), else the old selection if the call keeps it, else the first selected one.
//
// Persistence. Values live in the machine registry, so that every process sees one mixer:
//   HKEY_LOCAL_MACHINE\System\Mixers\<card file name without .txt>\Values
//       "<dwControlID>"  REG_BINARY  the control's values, little-endian DWORDs (channels for a
//                                    fader, 1 for a switch, cMultipleItems for a list); a value
//                                    that is missing or of another size reads as the card's
//                                    initial value.
//
// Notifications. A handle opened with CALLBACK_WINDOW and a nonzero target listens to its card.
// On a host card every change of its controls, by this or any other program, arrives as the
// card's events on alsa-lib's poll descriptors; DispatchMixerMessages reads them (without
// waiting) and delivers the same two messages. The rest of this paragraph is the card files'.
// A set that changes a stored value posts MM_MIXM_CONTROL_CHANGE (lParam: the control ID) and
// then MM_MIXM_LINE_CHANGE (lParam: the control's line ID) to every listener of that card, in
// this process or another one, with wParam the listener's own handle. Posted messages wait in
// the registry, as window messages wait in a queue:
//   HKEY_LOCAL_MACHINE\System\Mixers\<card>\Listeners
//       "<pid>.<handle>"  REG_BINARY  pid, handle (8 bytes) and target (8 bytes) of an open handle
//   HKEY_LOCAL_MACHINE\System\MixerMessages\<pid>
//       "<time>.<pid>.<n>"  REG_BINARY  target (8), message (4), handle (8), id (4); the names
//                           sort in the order the messages were posted
// A host delivers its process's messages with DispatchMixerMessages (its message loop): each
// message goes to the callback registered for its target, messages for unregistered targets are
// dropped. Listeners of processes that no longer run are removed when a card's listeners are
// next visited; a process's queue goes when its last listening handle is closed. A target is not
// checked at mixerOpen: a target nobody registered receives nothing, as a message posted to a
// vanished window is lost.
//
// Thread safety: every operation may be called from any thread; callbacks run on the thread
// that calls DispatchMixerMessages, without any lock of this layer held.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace platform {

using MMRESULT = UINT;
using MMVERSION = UINT;
using DWORD_PTR = uintptr_t;
using UINT_PTR = uintptr_t;
struct HMIXER__;
using HMIXER = HMIXER__*;
struct HMIXEROBJ__;
using HMIXEROBJ = HMIXEROBJ__*;

// Result codes.
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MIXERR_BASE = 1024;
constexpr MMRESULT MIXERR_INVALLINE = MIXERR_BASE + 0;
constexpr MMRESULT MIXERR_INVALCONTROL = MIXERR_BASE + 1;
constexpr MMRESULT MIXERR_INVALVALUE = MIXERR_BASE + 2;

// Text sizes of the records, terminating NUL included.
constexpr int MAXPNAMELEN = 32;
constexpr int MIXER_SHORT_NAME_CHARS = 16;
constexpr int MIXER_LONG_NAME_CHARS = 64;

// Notification messages.
constexpr UINT MM_MIXM_LINE_CHANGE = 0x3D0;
constexpr UINT MM_MIXM_CONTROL_CHANGE = 0x3D1;

// mixerOpen: callback kinds (fdwOpen).
constexpr DWORD CALLBACK_TYPEMASK = 0x00070000;
constexpr DWORD CALLBACK_NULL = 0x00000000;
constexpr DWORD CALLBACK_WINDOW = 0x00010000;

// What the HMIXEROBJ / device argument is (top nibble of every flag word). MIXER_OBJECTF_MIXER
// takes a device ID or an open handle; MIXER_OBJECTF_HMIXER only a handle. The wave, MIDI and
// auxiliary kinds are known but the simulated cards have no such devices (MMSYSERR_NODRIVER).
constexpr DWORD MIXER_OBJECTF_HANDLE = 0x80000000;
constexpr DWORD MIXER_OBJECTF_MIXER = 0x00000000;
constexpr DWORD MIXER_OBJECTF_HMIXER = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_MIXER;
constexpr DWORD MIXER_OBJECTF_WAVEOUT = 0x10000000;
constexpr DWORD MIXER_OBJECTF_HWAVEOUT = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_WAVEOUT;
constexpr DWORD MIXER_OBJECTF_WAVEIN = 0x20000000;
constexpr DWORD MIXER_OBJECTF_HWAVEIN = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_WAVEIN;
constexpr DWORD MIXER_OBJECTF_MIDIOUT = 0x30000000;
constexpr DWORD MIXER_OBJECTF_HMIDIOUT = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_MIDIOUT;
constexpr DWORD MIXER_OBJECTF_MIDIIN = 0x40000000;
constexpr DWORD MIXER_OBJECTF_HMIDIIN = MIXER_OBJECTF_HANDLE | MIXER_OBJECTF_MIDIIN;
constexpr DWORD MIXER_OBJECTF_AUX = 0x50000000;

// mixerGetLineInfoA queries.
constexpr DWORD MIXER_GETLINEINFOF_DESTINATION = 0x00000000;
constexpr DWORD MIXER_GETLINEINFOF_SOURCE = 0x00000001;
constexpr DWORD MIXER_GETLINEINFOF_LINEID = 0x00000002;
constexpr DWORD MIXER_GETLINEINFOF_COMPONENTTYPE = 0x00000003;
constexpr DWORD MIXER_GETLINEINFOF_TARGETTYPE = 0x00000004;
constexpr DWORD MIXER_GETLINEINFOF_QUERYMASK = 0x0000000F;

// mixerGetLineControlsA queries.
constexpr DWORD MIXER_GETLINECONTROLSF_ALL = 0x00000000;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYID = 0x00000001;
constexpr DWORD MIXER_GETLINECONTROLSF_ONEBYTYPE = 0x00000002;
constexpr DWORD MIXER_GETLINECONTROLSF_QUERYMASK = 0x0000000F;

// mixerGetControlDetailsA / mixerSetControlDetails queries.
constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0x00000000;
constexpr DWORD MIXER_GETCONTROLDETAILSF_LISTTEXT = 0x00000001;
constexpr DWORD MIXER_GETCONTROLDETAILSF_QUERYMASK = 0x0000000F;
constexpr DWORD MIXER_SETCONTROLDETAILSF_VALUE = 0x00000000;
constexpr DWORD MIXER_SETCONTROLDETAILSF_CUSTOM = 0x00000001;
constexpr DWORD MIXER_SETCONTROLDETAILSF_QUERYMASK = 0x0000000F;

// Line flags and component types.
constexpr DWORD MIXERLINE_LINEF_ACTIVE = 0x00000001;
constexpr DWORD MIXERLINE_LINEF_DISCONNECTED = 0x00008000;
constexpr DWORD MIXERLINE_LINEF_SOURCE = 0x80000000;

constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_FIRST = 0x00000000;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_UNDEFINED = MIXERLINE_COMPONENTTYPE_DST_FIRST + 0;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_DIGITAL = MIXERLINE_COMPONENTTYPE_DST_FIRST + 1;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_LINE = MIXERLINE_COMPONENTTYPE_DST_FIRST + 2;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_MONITOR = MIXERLINE_COMPONENTTYPE_DST_FIRST + 3;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = MIXERLINE_COMPONENTTYPE_DST_FIRST + 4;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_HEADPHONES = MIXERLINE_COMPONENTTYPE_DST_FIRST + 5;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_TELEPHONE = MIXERLINE_COMPONENTTYPE_DST_FIRST + 6;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_WAVEIN = MIXERLINE_COMPONENTTYPE_DST_FIRST + 7;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_VOICEIN = MIXERLINE_COMPONENTTYPE_DST_FIRST + 8;
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_LAST = MIXERLINE_COMPONENTTYPE_DST_FIRST + 8;

constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_FIRST = 0x00001000;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED = MIXERLINE_COMPONENTTYPE_SRC_FIRST + 0;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_DIGITAL = MIXERLINE_COMPONENTTYPE_SRC_FIRST + 1;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_LINE = MIXERLINE_COMPONENTTYPE_SRC_FIRST + 2;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = MIXERLINE_COMPONENTTYPE_SRC_FIRST + 3;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER = MIXERLINE_COMPONENTTYPE_SRC_FIRST + 4;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = MIXERLINE_COMPONENTTYPE_SRC_FIRST + 5;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_TELEPHONE = MIXERLINE_COMPONENTTYPE_SRC_FIRST + 6;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_PCSPEAKER = MIXERLINE_COMPONENTTYPE_SRC_FIRST + 7;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = MIXERLINE_COMPONENTTYPE_SRC_FIRST + 8;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY = MIXERLINE_COMPONENTTYPE_SRC_FIRST + 9;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_ANALOG = MIXERLINE_COMPONENTTYPE_SRC_FIRST + 10;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_LAST = MIXERLINE_COMPONENTTYPE_SRC_FIRST + 10;

constexpr DWORD MIXERLINE_TARGETTYPE_UNDEFINED = 0;
constexpr DWORD MIXERLINE_TARGETTYPE_WAVEOUT = 1;
constexpr DWORD MIXERLINE_TARGETTYPE_WAVEIN = 2;
constexpr DWORD MIXERLINE_TARGETTYPE_MIDIOUT = 3;
constexpr DWORD MIXERLINE_TARGETTYPE_MIDIIN = 4;
constexpr DWORD MIXERLINE_TARGETTYPE_AUX = 5;

// Control flags and types: class | subclass | units | index, as Windows composes them.
constexpr DWORD MIXERCONTROL_CONTROLF_UNIFORM = 0x00000001;
constexpr DWORD MIXERCONTROL_CONTROLF_MULTIPLE = 0x00000002;
constexpr DWORD MIXERCONTROL_CONTROLF_DISABLED = 0x80000000;

constexpr DWORD MIXERCONTROL_CT_CLASS_MASK = 0xF0000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_SWITCH = 0x20000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_FADER = 0x50000000;
constexpr DWORD MIXERCONTROL_CT_CLASS_LIST = 0x70000000;
constexpr DWORD MIXERCONTROL_CT_SC_SWITCH_BOOLEAN = 0x00000000;
constexpr DWORD MIXERCONTROL_CT_SC_LIST_SINGLE = 0x00000000;
constexpr DWORD MIXERCONTROL_CT_SC_LIST_MULTIPLE = 0x01000000;
constexpr DWORD MIXERCONTROL_CT_UNITS_BOOLEAN = 0x00010000;
constexpr DWORD MIXERCONTROL_CT_UNITS_UNSIGNED = 0x00030000;

constexpr DWORD MIXERCONTROL_CONTROLTYPE_BOOLEAN = MIXERCONTROL_CT_CLASS_SWITCH |
                                                   MIXERCONTROL_CT_SC_SWITCH_BOOLEAN |
                                                   MIXERCONTROL_CT_UNITS_BOOLEAN;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_ONOFF = MIXERCONTROL_CONTROLTYPE_BOOLEAN + 1;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUTE = MIXERCONTROL_CONTROLTYPE_BOOLEAN + 2;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MONO = MIXERCONTROL_CONTROLTYPE_BOOLEAN + 3;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_LOUDNESS = MIXERCONTROL_CONTROLTYPE_BOOLEAN + 4;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_FADER =
    MIXERCONTROL_CT_CLASS_FADER | MIXERCONTROL_CT_UNITS_UNSIGNED;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = MIXERCONTROL_CONTROLTYPE_FADER + 1;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_BASS = MIXERCONTROL_CONTROLTYPE_FADER + 2;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_TREBLE = MIXERCONTROL_CONTROLTYPE_FADER + 3;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_SINGLESELECT =
    MIXERCONTROL_CT_CLASS_LIST | MIXERCONTROL_CT_SC_LIST_SINGLE | MIXERCONTROL_CT_UNITS_BOOLEAN;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUX = MIXERCONTROL_CONTROLTYPE_SINGLESELECT + 1;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MULTIPLESELECT =
    MIXERCONTROL_CT_CLASS_LIST | MIXERCONTROL_CT_SC_LIST_MULTIPLE | MIXERCONTROL_CT_UNITS_BOOLEAN;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MIXER = MIXERCONTROL_CONTROLTYPE_MULTIPLESELECT + 1;

// The records keep the 32-bit Windows layouts and sizes (48, 168, 148, 72 bytes); fields that
// Windows declares pointer-sized but that carry no pointer here (MIXERLINEA::dwUser) are
// DWORDs, so the sizes hold on a 64-bit host too.
#pragma pack(push, 4)
struct MIXERCAPSA {
    WORD wMid;                 // manufacturer ID
    WORD wPid;                 // product ID
    MMVERSION vDriverVersion;  // major version in the high byte, minor in the low byte
    char szPname[MAXPNAMELEN];
    DWORD fdwSupport;  // 0: no support flags are defined
    DWORD cDestinations;
};

struct MIXERLINEA {
    DWORD cbStruct;  // in: sizeof(MIXERLINEA)
    DWORD dwDestination;
    DWORD dwSource;
    DWORD dwLineID;
    DWORD fdwLine;
    DWORD dwUser;  // driver's own value; 0
    DWORD dwComponentType;
    DWORD cChannels;
    DWORD cConnections;  // sources of a destination; 0 for a source
    DWORD cControls;
    char szShortName[MIXER_SHORT_NAME_CHARS];
    char szName[MIXER_LONG_NAME_CHARS];
    struct {
        DWORD dwType;  // MIXERLINE_TARGETTYPE_*
        DWORD dwDeviceID;
        WORD wMid;
        WORD wPid;
        MMVERSION vDriverVersion;
        char szPname[MAXPNAMELEN];
    } Target;
};

struct MIXERCONTROLA {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD dwControlType;
    DWORD fdwControl;
    DWORD cMultipleItems;  // items of a list control, else 0
    char szShortName[MIXER_SHORT_NAME_CHARS];
    char szName[MIXER_LONG_NAME_CHARS];
    union {
        struct {
            LONG lMinimum;
            LONG lMaximum;
        };
        struct {
            DWORD dwMinimum;
            DWORD dwMaximum;
        };
        DWORD dwReserved[6];
    } Bounds;
    union {
        DWORD cSteps;
        DWORD cbCustomData;
        DWORD dwReserved[6];
    } Metrics;
};

struct MIXERCONTROLDETAILS_LISTTEXTA {
    DWORD dwParam1;  // line ID of the source of that name on the control's destination, or 0
    DWORD dwParam2;  // that line's component type, or 0
    char szName[MIXER_LONG_NAME_CHARS];
};
#pragma pack(pop)

static_assert(sizeof(MIXERCAPSA) == 48);
static_assert(sizeof(MIXERLINEA) == 168);
static_assert(sizeof(MIXERCONTROLA) == 148);
static_assert(sizeof(MIXERCONTROLDETAILS_LISTTEXTA) == 72);

struct MIXERLINECONTROLSA {
    DWORD cbStruct;  // sizeof(MIXERLINECONTROLSA)
    DWORD dwLineID;  // ALL, ONEBYTYPE: the line; ONEBYID: set to the control's line
    union {
        DWORD dwControlID;    // ONEBYID
        DWORD dwControlType;  // ONEBYTYPE
    };
    DWORD cControls;  // ALL: the line's cControls; ONEBY*: 1
    DWORD cbmxctrl;   // size of one record of pamxctrl, at least sizeof(MIXERCONTROLA)
    MIXERCONTROLA* pamxctrl;
};

struct MIXERCONTROLDETAILS {
    DWORD cbStruct;  // sizeof(MIXERCONTROLDETAILS)
    DWORD dwControlID;
    DWORD cChannels;       // 1, or the line's cChannels for a fader
    DWORD cMultipleItems;  // the control's cMultipleItems (0 for a non-list control)
    DWORD cbDetails;       // size of one element of paDetails (4 for values, 72 for list texts)
    void* paDetails;       // cChannels * max(cMultipleItems, 1) elements
};

struct MIXERCONTROLDETAILS_UNSIGNED {
    DWORD dwValue;
};
struct MIXERCONTROLDETAILS_BOOLEAN {
    LONG fValue;
};

UINT mixerGetNumDevs();
// uMxId: a device ID or an open handle. Copies at most cbmxcaps bytes of the record.
MMRESULT mixerGetDevCapsA(UINT_PTR uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps);
// fdwOpen: CALLBACK_NULL or CALLBACK_WINDOW (dwCallback: the target; 0 listens to nothing),
// with MIXER_OBJECTF_MIXER or MIXER_OBJECTF_HMIXER for uMxId. dwInstance is kept and unused.
MMRESULT mixerOpen(HMIXER* phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                   DWORD fdwOpen);
MMRESULT mixerClose(HMIXER hmx);
MMRESULT mixerGetLineInfoA(HMIXEROBJ hmxobj, MIXERLINEA* pmxl, DWORD fdwInfo);
MMRESULT mixerGetLineControlsA(HMIXEROBJ hmxobj, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls);
MMRESULT mixerGetControlDetailsA(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails);
MMRESULT mixerSetControlDetails(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails);

// Notification targets (stand in for windows receiving mixer messages).
using MixerTargetProc = void (*)(DWORD_PTR target, UINT message, HMIXER mixer, DWORD id,
                                 void* context);
// Registers (or replaces) the callback of a nonzero target in this process. False for target 0
// or a null callback.
bool RegisterMixerTarget(DWORD_PTR target, MixerTargetProc callback, void* context);
void UnregisterMixerTarget(DWORD_PTR target);
// Delivers the messages posted to this process so far, oldest first; returns how many reached
// a registered target.
int DispatchMixerMessages();

// The card files of the machine with what became of them: valid ones in device-ID order, then
// the ones that do not parse with the reason ("line 7: unknown control type \"fader\"").
struct MixerCardFile {
    std::string hostPath;
    bool valid = false;
    UINT deviceId = 0;  // valid cards only
    std::string error;  // invalid cards only
};
std::vector<MixerCardFile> ListMixerCards();

// The host's sound cards that are mixer devices, in device-ID order.
struct AlsaMixerInfo {
    std::string device;  // the ALSA name: "hw:0", "default"
    UINT deviceId = 0;
    std::string name;                       // szPname before truncation
    MMRESULT openError = MMSYSERR_NOERROR;  // what mixerOpen gives when it cannot be opened
    std::string error;                      // and why, from alsa-lib
    // The element of each line and of the recording selector; "" when missing.
    std::string master, waveOut, aux, waveIn, waveInSelector;
};
std::vector<AlsaMixerInfo> ListAlsaMixers();

// Keeps alsa-lib from printing its own messages to stderr (for every library of the process
// that uses it), for a program that reports the failures itself: a machine without sound
// cards makes alsa-lib complain on every look for the default card.
void QuietHostCardLibrary();

}  // namespace platform
