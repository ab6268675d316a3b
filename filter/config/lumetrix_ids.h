// The identities other software finds the filter by: class and interface identifiers, names and
// the merit.
#pragma once

#include "platform/com/guid.h"
#include "platform/media/base/interfaces.h"

namespace lumetrix {

inline constexpr platform::CLSID CLSID_Lumetrix =
    platform::MakeGuid("{9D2935C7-3D8B-4EF6-B0D1-C14064698794}");
inline constexpr platform::IID IID_ILumetrixConfig =
    platform::MakeGuid("{43057812-553F-4BAD-876E-D7A55D131507}");
inline constexpr platform::CLSID CLSID_LumetrixPicturePage =
    platform::MakeGuid("{37D5AC6C-DB82-4D83-8A70-B8FF0F1CB7C9}");
inline constexpr platform::CLSID CLSID_LumetrixSubtitlePage =
    platform::MakeGuid("{EB080B36-848F-4B75-B0C3-59B12D21F00D}");
inline constexpr platform::CLSID CLSID_LumetrixAboutPage =
    platform::MakeGuid("{A4466C61-2385-4070-9FB4-060AA2FCB465}");
// The audio filter is created directly by the video filter, never through COM.
inline constexpr platform::CLSID CLSID_LumetrixAudio =
    platform::MakeGuid("{0C06FA59-3211-4EE3-9CBE-4CC233A68B26}");

inline constexpr const wchar_t* FilterName = L"Lumetrix";
inline constexpr const wchar_t* AudioFilterName = L"Lumetrix Audio";
// Sent once per run when the renderer's type does not fit (narrower than the picture, larger
// than its buffer, or of a subtype the filter does not write): the stream goes on with the
// buffers unchanged, and a player learns why it sees no picture. param1 and param2: the width and
// height of the renderer's type.
inline constexpr long EC_LUMETRIX_OUTPUT_MISMATCH = platform::EC_USER + 0x4C;

// Above MERIT_PREFERRED, so that the graph builder tries the filter before ordinary ones.
inline constexpr platform::DWORD FilterMerit = platform::MERIT_PREFERRED + 0x100000;

}  // namespace lumetrix
