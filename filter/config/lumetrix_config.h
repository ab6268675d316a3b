// ILumetrixConfig: the filter's private interface for its property pages. Every method holds
// the filter's lock, so none runs in the middle of a frame.
#pragma once

#include <cstdint>

#include "filter/config/filter_settings.h"
#include "platform/com/unknown.h"

namespace lumetrix {

// Buffer sizes GetSubtitleInfo writes into.
inline constexpr int SubtitleFileNameSize = 1024;
inline constexpr int SubtitleFormatNameSize = 128;
inline constexpr int SubtitleLanguagesSize = 10240;

class ILumetrixConfig : public platform::IUnknown {
  public:
    // Takes Flip and the subtitle settings (SubLang, SubSize, SubWeight, SubFace, SubCharset,
    // SubTransparent, SubXPos, SubYPos) from `settings` and sets the subtitle font from them.
    // Everything else acts only when a filter is built. E_POINTER for null.
    virtual platform::HRESULT SetConfig(const FilterSettings* settings) = 0;
    // The loaded subtitle file's name (SubtitleFileNameSize bytes), its format's name
    // (SubtitleFormatNameSize) and its languages (SubtitleLanguagesSize: each ended by a NUL,
    // one more NUL after the last), and the index of the language in use. Texts that do not
    // fit are cut; a language that does not fit whole is left out with all after it.
    virtual platform::HRESULT GetSubtitleInfo(char* fileName, char* formatName, char* languages,
                                              int32_t* selected) = 0;
    // Loads `file` (null or empty: the file loaded now) preferring `language` (null or empty:
    // the filter's SubLang). E_FAIL when the file does not load.
    virtual platform::HRESULT LoadSubtitle(const char* file, const char* language) = 0;
    // The source's frame duration in 100 ns units; 0 until the input connects.
    virtual platform::HRESULT GetFrameTime(int32_t* frameTime) = 0;
};

}  // namespace lumetrix
