// The pages' resources: the three dialog templates and the string table.
#pragma once

#include <string>

#include "platform/ui/dialog_window.h"

namespace lumetrix {

// Dialog ids.
inline constexpr int PictureDialog = 1001;
inline constexpr int SubtitlesDialog = 1002;
inline constexpr int AboutDialog = 1003;

// String ids.
inline constexpr int ProductString = 101;
inline constexpr int PictureTitle = 102;
inline constexpr int SubtitlesTitle = 103;
inline constexpr int AboutTitle = 104;

// Control ids of the Picture page.
namespace picture {
inline constexpr int Overscan = 2000, Fill = 2001, Flip = 2002, Fill2 = 2003, Overlay = 2004,
                     AspectMode = 2005, AspectRatio = 2006, FillH = 2007;
inline constexpr int FillValue = 2050, OverscanValue = 2051, FillHValue = 2052, HomeDir = 2053,
                     LoadMode = 2054, FpsConversion = 2055, SourceFps = 2056;
inline constexpr int Tv43 = 2100, Tv169 = 2101;
}  // namespace picture

// Control ids of the Subtitles page.
namespace subtitles {
inline constexpr int Weight = 2201, WeightLabel = 2202, Size = 2203, SizeLabel = 2204, Face = 2205,
                     XPos = 2206, XPosLabel = 2207, YPos = 2208, YPosLabel = 2209,
                     Transparent = 2210, FromHome = 2211, FromVideo = 2212, Language = 2219,
                     InUseFile = 2220, ChooseFile = 2221, InUseLanguage = 2222, Charset = 2223;
}  // namespace subtitles

// Control ids of the Help/About page.
namespace about {
inline constexpr int VersionArea = 2300, Help = 2301;
}  // namespace about

// The template of a dialog id (null for an unknown id); it lives as long as the process.
const platform::ui::PageTemplate* DialogResource(int id);
// The string of an id (empty for an unknown id), cut to `maxLength` - 1 characters as
// LoadString cuts it to its buffer.
std::string LoadResourceString(int id, size_t maxLength = 256);

}  // namespace lumetrix
