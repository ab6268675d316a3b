// Message boxes (MessageBoxA): a text, a caption, one of four icons and a set of buttons; runs
// modally. Texts are cp1252.
#pragma once

#include <string_view>

namespace platform::ui {

enum class MessageIcon { Error, Warning, Information, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };

// The Windows result of the button pressed: 1 OK, 2 Cancel (also Esc and the close box when
// there is a Cancel or only OK), 6 Yes, 7 No.
int MessageBox(std::string_view text, std::string_view caption, MessageIcon icon,
               MessageButtons buttons = MessageButtons::Ok);

}  // namespace platform::ui
