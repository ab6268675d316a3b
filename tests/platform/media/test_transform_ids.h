// Identity of the filters of the test transform module (TestTransform.ax).
#pragma once

#include "platform/com/guid.h"

namespace mediatest {

inline constexpr platform::CLSID CLSID_TestTransformHigh =
    platform::MakeGuid("{5B0E6A1D-2C3F-4E8A-9B7D-1F2E3D4C5B01}");
inline constexpr platform::CLSID CLSID_TestTransformLow =
    platform::MakeGuid("{5B0E6A1D-2C3F-4E8A-9B7D-1F2E3D4C5B02}");
constexpr unsigned kHighMerit = 0x00900000;
constexpr unsigned kLowMerit = 0x00880000;
// The high-merit transform refuses pictures whose width is not a multiple of this.
constexpr int kHighWidthMultiple = 16;

}  // namespace mediatest
