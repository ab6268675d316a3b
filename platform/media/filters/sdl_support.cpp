#include "platform/media/filters/sdl_support.h"

#include <SDL.h>

#include <mutex>

namespace platform {

namespace {

std::mutex& SdlLock() {
    static std::mutex lock;  // SDL's subsystem counts are process-wide and not thread-safe
    return lock;
}

}  // namespace

bool SdlAcquire(uint32_t flags, std::string& error) {
    std::lock_guard<std::mutex> guard(SdlLock());
    if (SDL_InitSubSystem(flags) != 0) {
        error = SDL_GetError();
        return false;
    }
    return true;
}

void SdlRelease(uint32_t flags) {
    std::lock_guard<std::mutex> guard(SdlLock());
    SDL_QuitSubSystem(flags);
    // The last one out lets SDL go whole, which also ends its D-Bus connection.
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

void SdlThreadDone() {
    SDL_TLSCleanup();
}

}  // namespace platform
