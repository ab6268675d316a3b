#include "platform/media/builtin_classes.h"

#include "platform/com/com_api.h"
#include "platform/media/allocator.h"
#include "platform/media/builtin_filters.h"
#include "platform/media/filter_graph.h"
#include "platform/media/reference_clock.h"

namespace platform {

void RegisterMediaBuiltins() {
    CoRegisterBuiltinClass(CLSID_FilterGraph, CreateFilterGraphInstance);
    CoRegisterBuiltinClass(CLSID_FilterMapper2, CreateFilterMapperInstance);
    CoRegisterBuiltinClass(CLSID_SystemClock, CSystemClock::CreateInstance);
    CoRegisterBuiltinClass(CLSID_MemoryAllocator, CMemAllocator::CreateInstance);
    CoRegisterBuiltinClass(CLSID_Y4mSource, CreateY4mSourceInstance);
    CoRegisterBuiltinClass(CLSID_PngWriter, CreatePngWriterInstance);
    CoRegisterBuiltinClass(CLSID_Y4mWriter, CreateY4mWriterInstance);
    CoRegisterBuiltinClass(CLSID_NullRenderer, CreateNullRendererInstance);
    CoRegisterBuiltinClass(CLSID_ToneSource, CreateToneSourceInstance);
    CoRegisterBuiltinClass(CLSID_DSoundRender, CreateAudioRendererInstance);
}

}  // namespace platform

// The media library's CMake target forces this symbol into every program and module that links
// the library (-u), so the built-in classes are known before main without a call.
extern "C" {
extern const bool toolkit_media_builtins;
const bool toolkit_media_builtins = (platform::RegisterMediaBuiltins(), true);
}
