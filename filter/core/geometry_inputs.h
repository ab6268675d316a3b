// The geometry inputs as the filter's settings give them.
#pragma once

#include "filter/config/filter_settings.h"
#include "filter/picture/geometry.h"

namespace lumetrix {

// With the filter's aspectFactor and the number of subtitle entries it holds.
GeometryInputs GeometryFrom(const FilterSettings& settings, float aspectFactor,
                            int32_t subtitleCount);

}  // namespace lumetrix
