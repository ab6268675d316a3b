/*
 * Copies the geometry settings into a GeometryInputs value, where a nonzero number counts as on
 * for the bool fields, and adds the aspect factor and subtitle count, which the settings do not
 * hold.
 */
#include "filter/core/geometry_inputs.h"

namespace lumetrix {

GeometryInputs GeometryFrom(const FilterSettings& s, float aspectFactor, int32_t subtitleCount) {
    GeometryInputs g;
    g.overlay = s.Overlay != 0;
    g.aspectComp = s.AspectComp;
    g.aspectRatio = s.aspectRatio;
    g.aspectFactor = aspectFactor;
    g.overscan = s.bOverscan != 0;
    g.overscanPercent = s.Overscan;
    g.fill = s.bFill != 0;
    g.fillPercent = s.Fill;
    g.fillH = s.bFillH != 0;
    g.fillHPercent = s.FillH;
    g.fill2 = s.bFill2 != 0;
    g.tv = s.TV;
    g.subtitleCount = subtitleCount;
    g.subXPos = s.SubXPos;
    g.subYPos = s.SubYPos;
    return g;
}

}  // namespace lumetrix
