#include "platform/media/filters/filter_classes.h"

#include "platform/com/com_api.h"
#include "platform/media/base/builtin_filters.h"

namespace platform {

namespace {

struct FilterClass {
    const CLSID* clsid;
    LPFNNewCOMObject create;
};

// Every filter of this folder; a filter added here becomes known to CoCreateInstance (and so to
// the graph, which names it by CLSID) in every program that links the library.
constexpr FilterClass kFilterClasses[] = {
    {&CLSID_Y4mSource, CreateY4mSourceInstance},
    {&CLSID_PngWriter, CreatePngWriterInstance},
    {&CLSID_Y4mWriter, CreateY4mWriterInstance},
    {&CLSID_NullRenderer, CreateNullRendererInstance},
    {&CLSID_ToneSource, CreateToneSourceInstance},
    {&CLSID_DSoundRender, CreateAudioRendererInstance},
    {&CLSID_MediaFileSource, CreateMediaFileSourceInstance},
    {&CLSID_VideoWindow, CreateVideoWindowInstance},
    {&CLSID_SdlAudioRender, CreateSdlAudioRendererInstance},
};

bool registerFilterClasses() {
    for (const FilterClass& c : kFilterClasses) CoRegisterBuiltinClass(*c.clsid, c.create);
    return true;
}

}  // namespace

}  // namespace platform

// The filters library's CMake target forces this symbol into every program that links it (-u),
// so the filters are known before main without a call.
extern "C" {
extern const bool toolkit_media_filter_classes;
const bool toolkit_media_filter_classes = platform::registerFilterClasses();
}
