// Starting and ending SDL subsystems from the renderers' threads. SDL's own state is process-wide,
// so its initialisation is counted under one lock here. Internal to the filters library.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// SDL_InitSubSystem / SDL_QuitSubSystem for `flags`, serialised; false with SDL's message.
bool SdlAcquire(uint32_t flags, std::string& error);
void SdlRelease(uint32_t flags);
// Frees what SDL keeps for the calling thread (its error text and thread-local slots), which SDL
// frees by itself only for threads it made: called after SDL work on the graph's threads.
void SdlThreadDone();

}  // namespace platform
