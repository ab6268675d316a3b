// The COM server Lumetrix.ax: the factory-template list, the filter's registration records and
// the exported entry points. Only the exports are visible outside the module.
#include "filter/config/lumetrix_ids.h"
#include "filter/config/settings_pages.h"
#include "filter/core/lumetrix_filter.h"
#include "platform/com/factory.h"
#include "platform/media/graph/filter_mapper.h"
#include "platform/media/graph/registration.h"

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
     lumetrix::SettingsPage::CreatePicturePage, nullptr, nullptr},
    {L"Lumetrix Subtitle", &lumetrix::CLSID_LumetrixSubtitlePage,
     lumetrix::SettingsPage::CreateSubtitlesPage, nullptr, nullptr},
    {L"Lumetrix About", &lumetrix::CLSID_LumetrixAboutPage, lumetrix::SettingsPage::CreateAboutPage,
     nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

TOOLKIT_COM_DEFINE_SERVER_EXPORTS()

// The rundll32 entry that shows the settings sheet. The sheet comes with the property pages;
// until then it shows nothing and reports failure (-1, as a sheet that could not be made).
TOOLKIT_COM_EXPORT int Configure(void* parentWindow, void* instance, char* commandLine,
                                 int showCommand) {
    (void)parentWindow;
    (void)instance;
    (void)commandLine;
    (void)showCommand;
    return -1;
}
