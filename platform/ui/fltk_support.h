// Internal to platform/ui: what the FLTK-backed files share.
#pragma once

#include <FL/Enumerations.H>

#include <string>
#include <string_view>

namespace platform::ui::detail {

// The face and pixel size of every dialog text (a plain sans face, about as large as the
// 8-point dialog font of the layouts' origin at 96 dots per inch).
constexpr Fl_Font DialogFont = FL_HELVETICA;
constexpr int DialogFontSize = 12;

// A label type that draws the text as it is (FLTK's own reads '@' as a symbol), with '&'
// mnemonics. Registered by OpenDisplay.
extern Fl_Labeltype PlainLabel;

// cp1252 to UTF-8 for FLTK.
std::string Utf8(std::string_view cp1252);
// UTF-8 from FLTK to cp1252; characters outside it become '?'.
std::string Cp1252(std::string_view utf8);

// The screen's work area.
void WorkArea(int& x, int& y, int& width, int& height);

}  // namespace platform::ui::detail
