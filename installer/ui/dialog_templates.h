// The installer's dialogs as templates: sizes and places in dialog units, control ids, kinds
// and the texts that stay when the program puts none in. The ids are those the front end
// refers to; 1 and 2 are OK (Next) and Cancel, as in every dialog.
#pragma once

#include "platform/ui/dialog.h"

namespace dialog_ids {
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int DirectoryEdit = 1001;
inline constexpr int Browse = 1002;
inline constexpr int DirectoryFrame = 1003;
inline constexpr int Frame = 1004;
inline constexpr int Text = 1005;
inline constexpr int LanguageList = 1006;
inline constexpr int Registration = 1009;
inline constexpr int Details = 1010;
inline constexpr int ProgressBar = 1012;
inline constexpr int DetailsList = 1019;
}  // namespace dialog_ids

const platform::ui::DialogTemplate& WelcomeTemplate();
const platform::ui::DialogTemplate& DirectoryTemplate();
const platform::ui::DialogTemplate& ProgressTemplate();
const platform::ui::DialogTemplate& LanguageTemplate();
const platform::ui::DialogTemplate& FinishTemplate();
const platform::ui::DialogTemplate& DetailsTemplate();
const platform::ui::DialogTemplate& SearchTemplate();
