// Sets one control of a mixer device from a separate process:
//   mixer_set_helper DEVICE CONTROL VALUE...   (one value for every channel, or per item)
// Exit status 0 on success, else the mixer's result code (or 100 for bad arguments).
#include <cstdlib>
#include <vector>

#include "platform/mixer/mixer.h"

using namespace platform;

int main(int argc, char** argv) {
    if (argc < 4) return 100;
    UINT device = UINT(std::strtoul(argv[1], nullptr, 0));
    DWORD control = DWORD(std::strtoul(argv[2], nullptr, 0));
    std::vector<DWORD> values;
    for (int i = 3; i < argc; ++i) values.push_back(DWORD(std::strtoul(argv[i], nullptr, 0)));

    HMIXER mixer = nullptr;
    if (MMRESULT r = mixerOpen(&mixer, device, 0, 0, CALLBACK_NULL)) return int(r);
    MIXERCONTROLA record{};
    MIXERLINECONTROLSA query{};
    query.cbStruct = sizeof query;
    query.dwControlID = control;
    query.cControls = 1;
    query.cbmxctrl = sizeof record;
    query.pamxctrl = &record;
    auto object = reinterpret_cast<HMIXEROBJ>(mixer);
    MMRESULT r = mixerGetLineControlsA(object, &query, MIXER_GETLINECONTROLSF_ONEBYID);
    if (r == MMSYSERR_NOERROR) {
        bool list = record.cMultipleItems != 0;
        // The mixer reads cMultipleItems values of a list: give it no fewer.
        if (list && values.size() != record.cMultipleItems) {
            mixerClose(mixer);
            return 100;
        }
        MIXERCONTROLDETAILS details{};
        details.cbStruct = sizeof details;
        details.dwControlID = control;
        details.cChannels = list ? 1 : DWORD(values.size());
        details.cMultipleItems = record.cMultipleItems;
        details.cbDetails = sizeof(DWORD);
        details.paDetails = values.data();
        r = mixerSetControlDetails(object, &details, MIXER_SETCONTROLDETAILSF_VALUE);
    }
    mixerClose(mixer);
    return int(r);
}
