/*
 * Describes the layouts that GuiHost builds its dialogs from. Each function keeps its template in
 * a local static, made on the first call, and hands out a reference that stays valid until the
 * program ends. A template gives a name, a caption, a flag, the width and height, then the
 * controls with id, kind, left, top, width, height, text and optional style. Controls whose text
 * is empty here are filled by GuiHost through their id before the dialog is shown. An id may recur
 * in several templates, since it is looked up in one dialog at a time.
 */
#include "installer/ui/dialog_templates.h"

#include "installer/ui/messages.h"

using namespace platform::ui;
using namespace dialog_ids;

namespace {

constexpr auto Group = ControlKind::GroupBox;
constexpr auto Label = ControlKind::Label;
constexpr auto Button = ControlKind::Button;
constexpr auto Default = ControlKind::DefaultButton;

}  // namespace

const DialogTemplate& WelcomeTemplate() {
    static const DialogTemplate t{"WelcomeDialog",
                                  "",
                                  false,
                                  187,
                                  98,
                                  {{Frame, Group, 7, 7, 173, 63, ""},
                                   {Text, Label, 14, 20, 158, 48, "", AlignCentre | MultiLine},
                                   {Ok, Default, 77, 77, 50, 14, "&Next"},
                                   {Cancel, Button, 130, 77, 50, 14, "&Cancel"}}};
    return t;
}

const DialogTemplate& DirectoryTemplate() {
    static const DialogTemplate t{"DirectoryDialog",
                                  "",
                                  false,
                                  323,
                                  76,
                                  {{DirectoryFrame, Group, 7, 7, 309, 40, ""},
                                   {DirectoryEdit, ControlKind::Edit, 14, 22, 265, 14, ""},
                                   {Browse, Button, 286, 22, 23, 14, "..."},
                                   {Ok, Default, 213, 55, 50, 14, "&Next"},
                                   {Cancel, Button, 266, 55, 50, 14, "&Cancel"}}};
    return t;
}

const DialogTemplate& ProgressTemplate() {
    static const DialogTemplate t{"ProgressDialog",
                                  "",
                                  false,
                                  249,
                                  76,
                                  {{Frame, Group, 7, 7, 235, 62, ""},
                                   {Text, Label, 16, 23, 211, 8, "", AlignLeft | Clip},
                                   {ProgressBar, ControlKind::ProgressBar, 16, 43, 216, 14, ""}}};
    return t;
}

const DialogTemplate& LanguageTemplate() {
    static const DialogTemplate t{"LanguageDialog",
                                  "",
                                  false,
                                  187,
                                  98,
                                  {{0, Label, 7, 7, 96, 8, LanguagePromptText, AlignLeft},
                                   {LanguageList, ControlKind::ListBox, 7, 20, 173, 51, ""},
                                   {Ok, Default, 77, 77, 50, 14, LanguageNextText},
                                   {Cancel, Button, 130, 77, 50, 14, LanguageCancelText}}};
    return t;
}

const DialogTemplate& FinishTemplate() {
    static const DialogTemplate t{"FinishDialog",
                                  "",
                                  false,
                                  249,
                                  95,
                                  {{Frame, Group, 7, 7, 235, 60, ""},
                                   {Text, Label, 19, 18, 213, 47, "", AlignCentre | MultiLine},
                                   {Details, Button, 30, 74, 76, 14, "&Details"},
                                   {Registration, Button, 109, 74, 80, 14, "", Disabled},
                                   {Ok, Default, 192, 74, 50, 14, "&OK"}}};
    return t;
}

const DialogTemplate& DetailsTemplate() {
    static const DialogTemplate t{
        "DetailsDialog",
        "Details",
        true,
        315,
        95,
        {{DetailsList, ControlKind::ListBox, 0, 0, 315, 95, "", NoSelect | Scrollbars}}};
    return t;
}

const DialogTemplate& SearchTemplate() {
    static const DialogTemplate t{"SearchDialog",
                                  "",
                                  false,
                                  187,
                                  75,
                                  {{Frame, Group, 7, 7, 173, 40, ""},
                                   {Text, Label, 14, 20, 158, 26, SearchingText, AlignCentre},
                                   {Cancel, Button, 130, 54, 50, 14, "&Cancel"}}};
    return t;
}
