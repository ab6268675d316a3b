// The mixer calls of the library on the open handle, with the checks that keep a call from
// acting on a record no mixer call has filled.
#include <cstring>

#include "mixer/mixer_state.h"

namespace fenwave {

using namespace platform;

// Wraps the Windows mixer functions so that the exported functions share one MixerState and one
// open handle. A call first tests the handle, then the known mark of any line or control record it
// was given, and only then builds a request and passes it to the mixer. Line lookups come first,
// since control lookups need a line's id and value calls need a control's id and, for volumes, the
// line's channel count. Value calls go through Get and Set, which size the buffers, and results
// reach the caller's object only after the mixer reports success.
MixerState& State() {
    static MixerState state;
    return state;
}

// Code 0 is not in the set, so the zero that cardModel starts with counts as no model chosen.
bool IsKnownModel(int code) {
    return code == 1 || code == 2 || code == 11 || code == 12 || code == 21;
}

bool UsesAuxiliarySource(int model) {
    return model == 11 || model == 12;
}

namespace {

HMIXEROBJ Object() {
    return reinterpret_cast<HMIXEROBJ>(State().mixerHandle);
}

MMRESULT Check(const ControlRecord& control) {
    // The handle is tested before the record, so with no handle the result is MMSYSERR_INVALHANDLE
    // even if the record was never filled either.
    if (MMRESULT r = OpenCheck()) return r;
    return control.known ? MMSYSERR_NOERROR : MIXERR_INVALCONTROL;
}

MMRESULT Check(const LineRecord& line) {
    if (MMRESULT r = OpenCheck()) return r;
    return line.known ? MMSYSERR_NOERROR : MIXERR_INVALLINE;
}

// The returned structure only borrows buffer, which must outlive the mixer call and hold channels
// x max(items, 1) elements. elementSize is the size of one element, not of the whole buffer.
MIXERCONTROLDETAILS Details(const ControlRecord& control, DWORD channels, DWORD items,
                            DWORD elementSize, void* buffer) {
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof details;
    details.dwControlID = control.control.dwControlID;
    details.cChannels = channels;
    details.cMultipleItems = items;
    details.cbDetails = elementSize;
    details.paDetails = buffer;
    return details;
}

MMRESULT Get(const ControlRecord& control, DWORD channels, DWORD items,
             std::vector<DWORD>& values) {
    // The mixer writes channels x items values (items counted as 1 for a non-list control).
    std::vector<DWORD> buffer(size_t(channels) * (items == 0 ? 1 : items), 0);
    MIXERCONTROLDETAILS details = Details(control, channels, items, sizeof(DWORD), buffer.data());
    MMRESULT result = mixerGetControlDetailsA(Object(), &details, MIXER_GETCONTROLDETAILSF_VALUE);
    // On failure the caller's vector keeps its old contents, because the mixer wrote to the local
    // buffer only.
    if (result == MMSYSERR_NOERROR) values = std::move(buffer);
    return result;
}

MMRESULT Set(const ControlRecord& control, DWORD channels, DWORD items, std::vector<DWORD> values) {
    // The mixer reads exactly this many values, so the copy is cut or padded with 0: for 2
    // channels and items 0, one value {9} becomes {9, 0}.
    values.resize(size_t(channels) * (items == 0 ? 1 : items), 0);
    MIXERCONTROLDETAILS details = Details(control, channels, items, sizeof(DWORD), values.data());
    return mixerSetControlDetails(Object(), &details, MIXER_SETCONTROLDETAILSF_VALUE);
}

// Bytes outside A to Z pass unchanged, so the result does not depend on the locale and accented
// letters compare by exact byte.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

}  // namespace

MMRESULT OpenCheck() {
    return State().mixerHandle == nullptr ? MMSYSERR_INVALHANDLE : MMSYSERR_NOERROR;
}

MMRESULT LineByType(DWORD componentType, LineRecord& out) {
    if (MMRESULT r = OpenCheck()) return r;
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    line.dwComponentType = componentType;
    MMRESULT result = mixerGetLineInfoA(Object(), &line, MIXER_GETLINEINFOF_COMPONENTTYPE);
    // The mark is set together with the data, and a failed lookup leaves a record found earlier as
    // it was.
    if (result == MMSYSERR_NOERROR) out = {line, true};
    return result;
}

MMRESULT LineByDestination(DWORD destination, MIXERLINEA& out) {
    if (MMRESULT r = OpenCheck()) return r;
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    line.dwDestination = destination;
    MMRESULT result = mixerGetLineInfoA(Object(), &line, MIXER_GETLINEINFOF_DESTINATION);
    if (result == MMSYSERR_NOERROR) out = line;
    return result;
}

// source counts from 0 within the given destination, up to that destination's cConnections, so the
// same number means another line under another destination.
MMRESULT LineBySource(DWORD destination, DWORD source, MIXERLINEA& out) {
    if (MMRESULT r = OpenCheck()) return r;
    MIXERLINEA line{};
    line.cbStruct = sizeof line;
    line.dwDestination = destination;
    line.dwSource = source;
    MMRESULT result = mixerGetLineInfoA(Object(), &line, MIXER_GETLINEINFOF_SOURCE);
    if (result == MMSYSERR_NOERROR) out = line;
    return result;
}

MMRESULT AllControls(const LineRecord& line, std::vector<MIXERCONTROLA>& out) {
    if (MMRESULT r = Check(line)) return r;
    // Cleared after the check but before the query: a refused record leaves out alone, while a
    // failed query leaves it empty.
    out.clear();
    // A line without controls has nothing to read, and the mixer refuses a count of 0.
    if (line.line.cControls == 0) return MMSYSERR_NOERROR;
    // MIXER_GETLINECONTROLSF_ALL expects cControls to equal the line's own count, so array and
    // request are both sized from it.
    std::vector<MIXERCONTROLA> controls(line.line.cControls);
    MIXERLINECONTROLSA request{};
    request.cbStruct = sizeof request;
    request.dwLineID = line.line.dwLineID;
    request.cControls = line.line.cControls;
    request.cbmxctrl = sizeof(MIXERCONTROLA);
    request.pamxctrl = controls.data();
    MMRESULT result = mixerGetLineControlsA(Object(), &request, MIXER_GETLINECONTROLSF_ALL);
    if (result == MMSYSERR_NOERROR) out = std::move(controls);
    return result;
}

MMRESULT ControlByType(const LineRecord& line, DWORD controlType, ControlRecord& out) {
    if (MMRESULT r = Check(line)) return r;
    MIXERCONTROLA control{};
    MIXERLINECONTROLSA request{};
    request.cbStruct = sizeof request;
    request.dwLineID = line.line.dwLineID;
    request.dwControlType = controlType;
    request.cControls = 1;
    request.cbmxctrl = sizeof control;
    request.pamxctrl = &control;
    MMRESULT result = mixerGetLineControlsA(Object(), &request, MIXER_GETLINECONTROLSF_ONEBYTYPE);
    if (result == MMSYSERR_NOERROR) out = {control, true};
    return result;
}

MMRESULT ListTexts(const ControlRecord& list, std::vector<std::string>& out) {
    if (MMRESULT r = Check(list)) return r;
    DWORD items = list.control.cMultipleItems;
    // At least one element keeps the buffer pointer valid for an empty list; the loop below still
    // runs over items, so such a list gives no texts.
    std::vector<MIXERCONTROLDETAILS_LISTTEXTA> texts(items == 0 ? 1 : items);
    MIXERCONTROLDETAILS details =
        Details(list, 1, items, sizeof(MIXERCONTROLDETAILS_LISTTEXTA), texts.data());
    MMRESULT result =
        mixerGetControlDetailsA(Object(), &details, MIXER_GETCONTROLDETAILSF_LISTTEXT);
    if (result != MMSYSERR_NOERROR) return result;
    out.clear();
    // strnlen stops at the end of the szName field if a name fills it without a terminator.
    for (DWORD i = 0; i < items; ++i)
        out.emplace_back(texts[i].szName, strnlen(texts[i].szName, sizeof texts[i].szName));
    return MMSYSERR_NOERROR;
}

MMRESULT ReadChannels(const ControlRecord& control, const LineRecord& line,
                      std::vector<DWORD>& values) {
    if (MMRESULT r = Check(control)) return r;
    if (MMRESULT r = Check(line)) return r;
    // A control record carries no channel count, so it comes from the line; pass the line the
    // control was found on.
    return Get(control, line.line.cChannels, 0, values);
}

MMRESULT WriteChannels(const ControlRecord& control, const LineRecord& line,
                       const std::vector<DWORD>& values) {
    if (MMRESULT r = Check(control)) return r;
    if (MMRESULT r = Check(line)) return r;
    return Set(control, line.line.cChannels, 0, values);
}

MMRESULT ReadSwitch(const ControlRecord& control, DWORD& value) {
    if (MMRESULT r = Check(control)) return r;
    std::vector<DWORD> values;
    MMRESULT result = Get(control, 1, 0, values);
    // Get with one channel and no items yields one value on success, so index 0 exists.
    if (result == MMSYSERR_NOERROR) value = values[0];
    return result;
}

MMRESULT WriteSwitch(const ControlRecord& control, DWORD value) {
    if (MMRESULT r = Check(control)) return r;
    return Set(control, 1, 0, {value});
}

MMRESULT ReadItems(const ControlRecord& list, std::vector<DWORD>& values) {
    if (MMRESULT r = Check(list)) return r;
    return Get(list, 1, list.control.cMultipleItems, values);
}

// The whole list is written at once. To change one item, start from ReadItems, since missing
// values are padded with 0 and would deselect the remaining items.
MMRESULT WriteItems(const ControlRecord& list, const std::vector<DWORD>& values) {
    if (MMRESULT r = Check(list)) return r;
    return Set(list, 1, list.control.cMultipleItems, values);
}

// The length test makes this a whole-text match: "AUX" equals "Aux", but "Aux In" does not.
bool EqualsIgnoringCase(const std::string& text, const char* word) {
    size_t n = std::strlen(word);
    if (text.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (Lower(text[i]) != Lower(word[i])) return false;
    return true;
}

bool BeginsIgnoringCase(const std::string& text, const char* prefix) {
    size_t n = std::strlen(prefix);
    // Shorter texts are refused here, before the loop could index past their end.
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (Lower(text[i]) != Lower(prefix[i])) return false;
    return true;
}

}  // namespace fenwave
