// Starting and ending SDL subsystems from the renderers' threads. SDL's own state is process-wide,
// so its initialisation is counted under one lock here. Internal to the filters library.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// SDL_InitSubSystem / SDL_QuitSubSystem for `flags`, serialised; false with SDL's message.
bool SdlAcquire(uint32_t flags, std::string& error);
void SdlRelease(uint32_t flags);

}  // namespace platform
