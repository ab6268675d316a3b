// Walks up a filter graph from a pin: the instance test of the input pin, the source file's
// name for subtitle discovery, and the picture aspect of the decoder's types.
#pragma once

#include <string>

#include "filter/picture/geometry.h"
#include "platform/media/base/interfaces.h"

namespace lumetrix {

// True when the filter of `pin`, or any filter upstream of it through connected input pins,
// has a name that begins with `prefix` ("Lumetrix" also matches "Lumetrix Audio").
bool IsInstanceUpstream(platform::IPin* pin, const wchar_t* prefix);

// The file name (ANSI) of the first source filter reached by walking up from `pin` through
// connected input pins, first pin first; empty when there is none.
std::string FindSourceFileName(platform::IPin* pin);

// The height factor from a VIDEOINFOHEADER2 type: of the input connection type itself, else of
// the first YUY2 FORMAT_VideoInfo2 type the upstream pin offers; 0 when there is none, or while
// overlay is off or an aspect compensation mode is chosen.
float FindAspectFactor(bool overlay, int32_t aspectComp, const platform::AM_MEDIA_TYPE& input,
                       platform::IPin* upstream);

}  // namespace lumetrix
