// The classes of the base layer that programs create by CLSID: the system clock and the memory
// allocator.
#include "platform/com/com_api.h"
#include "platform/media/base/allocator.h"
#include "platform/media/base/reference_clock.h"

// The base library's CMake target forces this symbol into every program and module that links it
// (-u), so both classes are known to CoCreateInstance before main without a call.
extern "C" {
extern const bool toolkit_media_base_classes;
const bool toolkit_media_base_classes =
    (platform::CoRegisterBuiltinClass(platform::CLSID_SystemClock,
                                      platform::CSystemClock::CreateInstance),
     platform::CoRegisterBuiltinClass(platform::CLSID_MemoryAllocator,
                                      platform::CMemAllocator::CreateInstance),
     true);
}
