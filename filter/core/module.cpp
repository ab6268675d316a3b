// The COM server Lumetrix.ax: the factory-template list, the filter's registration records and
// the exported entry points. Only the exports are visible outside the module.
#include <cstdio>

#include "filter/config/lumetrix_ids.h"
#include "filter/config/settings_pages.h"
#include "filter/core/lumetrix_filter.h"
#include "platform/com/factory.h"
#include "platform/media/graph/filter_mapper.h"
#include "platform/media/graph/registration.h"
#include "platform/ui/dialog.h"

namespace {

using namespace platform;

const REGPINTYPES InputTypes[] = {{&MEDIATYPE_Video, &MEDIASUBTYPE_YUY2}};
const REGPINTYPES OutputTypes[] = {{&MEDIATYPE_Video, &GUID_NULL}};  // any subtype

// Field order: name, rendered, output, zero, many, connects to filter, connects to pin, types.
const REGFILTERPINS Pins[] = {
    {L"Input", FALSE, FALSE, FALSE, FALSE, &CLSID_NULL, L"Output", 1, InputTypes},
    {L"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, L"Input", 1, OutputTypes},
};

const AMOVIESETUP_FILTER FilterSetup = {&lumetrix::CLSID_Lumetrix, lumetrix::FilterName,
                                        lumetrix::FilterMerit, 2, Pins};

}  // namespace

// The list the server's exports and the registration helper read (names fixed by factory.h).
// The audio filter has no entry: it cannot be created through COM.
platform::CFactoryTemplate g_Templates[] = {
    {L"Lumetrix", &lumetrix::CLSID_Lumetrix, lumetrix::LumetrixFilter::CreateInstance, nullptr,
     &FilterSetup},
    {L"Lumetrix Picture", &lumetrix::CLSID_LumetrixPicturePage,
     lumetrix::PicturePage::CreateInstance, nullptr, nullptr},
    {L"Lumetrix Subtitle", &lumetrix::CLSID_LumetrixSubtitlePage,
     lumetrix::SubtitlesPage::CreateInstance, nullptr, nullptr},
    {L"Lumetrix About", &lumetrix::CLSID_LumetrixAboutPage, lumetrix::AboutPage::CreateInstance,
     nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

TOOLKIT_COM_DEFINE_SERVER_EXPORTS()

// The rundll32 entry ("rundll32 Lumetrix.ax,Configure"): the settings sheet without a filter.
// Only the parent window is used; the result is the sheet's. rundll32 shows no result, so a
// sheet that cannot be shown says why on standard error instead of leaving the user with nothing.
TOOLKIT_COM_EXPORT int Configure(void* parentWindow, void* instance, char* commandLine,
                                 int showCommand) {
    (void)instance;
    (void)commandLine;
    (void)showCommand;
    int result = lumetrix::ShowSettingsSheet(parentWindow);
    if (result < 0)
        std::fputs(platform::ui::OpenDisplay()
                       ? "Lumetrix: the settings sheet cannot be shown\n"
                       : "Lumetrix: the settings sheet cannot be shown: no display to show it on\n",
                   stderr);
    return result;
}
