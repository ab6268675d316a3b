// A component library for the registration tests. DllRegisterServer writes
// HKEY_LOCAL_MACHINE\Software\SetvaneTest\Component\Registered; DllUnregisterServer removes it
// and both keys again. Built in three flavours: normal, answering S_FALSE, and throwing.
#include <stdexcept>

#include "common/registry_path.h"
#include "platform/win_types.h"

namespace {

constexpr const char* Value = "HKEY_LOCAL_MACHINE\\Software\\SetvaneTest\\Component\\Registered";

}  // namespace

extern "C" __attribute__((visibility("default"))) platform::HRESULT DllRegisterServer() {
#if defined(COMPONENT_THROWS)
    throw std::runtime_error("registration blew up");
#elif defined(COMPONENT_ANSWERS_FALSE)
    return 1;  // S_FALSE
#else
    RegistryPath path;
    return path.WriteText(Value, "yes") == 0 ? 0 : static_cast<platform::HRESULT>(0x80004005);
#endif
}

extern "C" __attribute__((visibility("default"))) platform::HRESULT DllUnregisterServer() {
    RegistryPath path;
    if (path.DeleteKeyOrValue(Value) != 0) return static_cast<platform::HRESULT>(0x80004005);
    path.DeleteKeyOrValue("HKEY_LOCAL_MACHINE\\Software\\SetvaneTest\\Component");
    path.DeleteKeyOrValue("HKEY_LOCAL_MACHINE\\Software\\SetvaneTest");
    return 0;
}
