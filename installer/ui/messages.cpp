/*
 * Holds the built-in texts as one constant array and lends it out as a span.
 * SetupController::initialise walks it twice, first for the plain keys and then for the "_EN"
 * ones, so a row added here needs both texts and no other change.
 */
#include "installer/ui/messages.h"

namespace {

// Leading and trailing blanks belong to the texts (the progress titles sit in a frame line).
constexpr MessageDefault Defaults[] = {
    {"B_OK", "&OK", "&OK"},
    {"B_Next", "&J\xe4tka", "&Next"},
    {"B_Cancel", "&Katkesta", "&Cancel"},
    {"B_Details", "&Detailsem info", "&Details"},
    {"B_Reg", "On-line &Registreerimine", "On-line &Registration"},
    {"Browse", "Valige kataloog:", "Choose directory:"},
    {"ProgressTitle", " Installeerin... ", " Installation in progress... "},
    {"InstOK", "Installeerimine \xf5nnestus", "Installation completed successfully"},
    {"InstFail", "Installeerimine eba\xf5nnestus!", "Installation failed!"},
    {"UnProgressTitle", " Deinstalleerin... ", " Uninstallation in progress... "},
    {"UnInstOK", "Deinstalleerimine \xf5nnestus", "Uninstallation completed successfully"},
    {"UnInstFail", "Deinstalleerimine eba\xf5nnestus!", "Uninstallation failed!"},
    {"Details", "Detailid", "Details"},
    {"LastCmdError", "K\xe4su t\xe4itmine eba\xf5nnestus!", "Command failed!"},
};

}  // namespace

// The span views an array with static storage, so it stays valid for the whole run.
std::span<const MessageDefault> MessageDefaults() {
    return Defaults;
}
