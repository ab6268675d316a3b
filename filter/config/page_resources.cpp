/*
 * Holds the layout of the three settings pages and their few strings as constant data, and looks
 * them up by id. A template is a width, a height and a list of controls, each with an id, a kind,
 * a position, a size, a text and at times a style, in dialog units. Controls with id 0 are fixed
 * captions and frames that the page code never addresses; the others carry the ids through which
 * the pages read and set them. Lists and sliders get their contents when a page is activated.
 */
#include "filter/config/page_resources.h"

namespace lumetrix {
namespace {

using platform::ui::PageControl;
using platform::ui::PageTemplate;
using namespace platform::ui;  // the style bits

// Rows are 13 to 16 dialog units apart: a check box is 10 high, an edit 12, a drop list 14.
const PageTemplate Picture = {
    215,
    268,
    {
        {0, PageControl::GroupBox, 7, 5, 201, 146, "Picture adjustment"},
        {picture::Overscan, PageControl::CheckBox, 14, 18, 112, 10, "Compensate overscan"},
        {picture::OverscanValue, PageControl::Edit, 130, 17, 24, 12, "", Digits},
        {0, PageControl::Label, 157, 19, 20, 9, "%"},
        {picture::Fill, PageControl::CheckBox, 14, 32, 190, 10,
         "Cut sides to vertically fill at least"},
        {picture::FillValue, PageControl::Edit, 26, 44, 24, 12, "", Digits},
        {0, PageControl::Label, 53, 46, 80, 9, "% of screen"},
        {picture::FillH, PageControl::CheckBox, 14, 60, 190, 10,
         "Cut sides to horizontally fill at least"},
        {picture::FillHValue, PageControl::Edit, 26, 72, 24, 12, "", Digits},
        {0, PageControl::Label, 53, 74, 80, 9, "% of screen"},
        {picture::Fill2, PageControl::CheckBox, 14, 88, 190, 10,
         "Use leftover space for subtitles"},
        {picture::Overlay, PageControl::CheckBox, 14, 101, 190, 10, "Extended overlay support"},
        {0, PageControl::Label, 14, 118, 72, 9, "Force vertical flip"},
        {picture::Flip, PageControl::DropList, 88, 115, 113, 14, ""},
        {picture::Tv43, PageControl::RadioButton, 14, 134, 60, 10, "4:3 TV"},
        {picture::Tv169, PageControl::RadioButton, 88, 134, 60, 10, "16:9 TV"},

        {0, PageControl::GroupBox, 7, 154, 201, 48,
         "Aspect ratio compensation (requires extended overlay support)"},
        {0, PageControl::Label, 14, 169, 72, 9, "Mode"},
        {picture::AspectMode, PageControl::DropList, 88, 166, 113, 14, ""},
        {0, PageControl::Label, 14, 185, 72, 9, "Use aspect ratio"},
        {picture::AspectRatio, PageControl::ComboBox, 88, 182, 113, 14, ""},

        {0, PageControl::GroupBox, 7, 205, 201, 61, "Advanced"},
        {0, PageControl::Label, 14, 219, 72, 9, "Home directory"},
        {picture::HomeDir, PageControl::Edit, 88, 217, 113, 12, ""},
        {0, PageControl::Label, 14, 234, 72, 9, "Load filter"},
        {picture::LoadMode, PageControl::DropList, 88, 231, 113, 14, ""},
        {picture::FpsConversion, PageControl::CheckBox, 14, 246, 190, 10,
         "Play near to 24fps clips at 25fps"},
        {picture::SourceFps, PageControl::Label, 14, 256, 190, 9, "Current source fps: Unknown"},
    }};

// The sliders end at x 160 (56 + 104) and their labels start at 163, so a longer slider would run
// into its label. The Face list is sorted, so an entry's index does not follow the order of
// insertion; SubtitlesPage sets and reads it by text. Charset is not sorted and keeps the order of
// Charsets. The box with the file in use is read-only; a file is picked through the "..." button.
const PageTemplate Subtitles = {
    215,
    267,
    {
        {0, PageControl::GroupBox, 7, 5, 201, 60, "File"},
        {subtitles::FromHome, PageControl::CheckBox, 14, 18, 190, 10,
         "Search from Lumetrix home directory"},
        {subtitles::FromVideo, PageControl::CheckBox, 14, 30, 190, 10,
         "Search from video source directory"},
        {0, PageControl::Label, 14, 47, 72, 9, "Preferred language"},
        {subtitles::Language, PageControl::ComboBox, 88, 44, 113, 14, ""},

        {0, PageControl::GroupBox, 7, 68, 201, 52, "In use"},
        {subtitles::InUseFile, PageControl::Edit, 14, 81, 165, 12, "", ReadOnly},
        {subtitles::ChooseFile, PageControl::Button, 183, 80, 18, 14, "..."},
        {0, PageControl::Label, 14, 101, 72, 9, "Language"},
        {subtitles::InUseLanguage, PageControl::DropList, 88, 98, 113, 14, ""},

        {0, PageControl::GroupBox, 7, 123, 201, 86, "Font"},
        {0, PageControl::Label, 14, 138, 40, 9, "Face"},
        {subtitles::Face, PageControl::ComboBox, 56, 135, 145, 14, "", Sorted},
        {subtitles::Charset, PageControl::DropList, 56, 152, 86, 14, ""},
        {subtitles::Transparent, PageControl::CheckBox, 146, 154, 58, 10, "Transparent"},
        {0, PageControl::Label, 14, 174, 40, 9, "Size"},
        {subtitles::Size, PageControl::TrackBar, 56, 170, 104, 16, ""},
        {subtitles::SizeLabel, PageControl::Label, 163, 174, 42, 9, ""},
        {0, PageControl::Label, 14, 193, 40, 9, "Weight"},
        {subtitles::Weight, PageControl::TrackBar, 56, 189, 104, 16, ""},
        {subtitles::WeightLabel, PageControl::Label, 163, 193, 42, 9, ""},

        {0, PageControl::GroupBox, 7, 212, 201, 50, "Position"},
        {0, PageControl::Label, 14, 227, 40, 9, "Horizontal"},
        {subtitles::XPos, PageControl::TrackBar, 56, 223, 104, 16, ""},
        {subtitles::XPosLabel, PageControl::Label, 163, 227, 44, 9, ""},
        {0, PageControl::Label, 14, 245, 40, 9, "Vertical"},
        {subtitles::YPos, PageControl::TrackBar, 56, 241, 104, 16, ""},
        {subtitles::YPosLabel, PageControl::Label, 163, 245, 44, 9, ""},
    }};

// The VersionArea label is hidden and has no text: it only reserves a rectangle, which
// AboutPage::OnReceiveMessage asks for when it paints the product name and version there. Moving
// or resizing it moves the painted text.
const PageTemplate About = {
    215,
    134,
    {
        {0, PageControl::GroupBox, 7, 5, 201, 122, ""},
        {about::VersionArea, PageControl::Label, 14, 24, 187, 30, "", Hidden},
        {0, PageControl::Label, 14, 62, 187, 20,
         "Lumetrix on the web:\nhttps://lumetrix.vantor.example/", Centred},
        {about::Help, PageControl::Button, 82, 98, 50, 14, "Help"},
    }};

}  // namespace

// The constructor of SettingsPage hands this pointer on to its base, and ShowSettingsSheet copies
// the template through it without a null test, so each dialog id used there needs a case here.
const PageTemplate* DialogResource(int id) {
    switch (id) {
        case PictureDialog:
            return &Picture;
        case SubtitlesDialog:
            return &Subtitles;
        case AboutDialog:
            return &About;
        default:
            return nullptr;
    }
}

std::string LoadResourceString(int id, size_t maxLength) {
    const char* text = "";
    switch (id) {
        case ProductString:
            text = "Lumetrix";
            break;
        case PictureTitle:
            text = "Picture";
            break;
        case SubtitlesTitle:
            text = "Subtitles";
            break;
        case AboutTitle:
            text = "Help/About";
            break;
        default:
            break;
    }
    std::string s(text);
    // Handled before the subtraction below, which for 0 would wrap round to the largest size_t and
    // cut nothing.
    if (maxLength == 0) return {};
    // One character is kept free for the NUL of a LoadString buffer: "Subtitles" with maxLength 4
    // becomes "Sub".
    if (s.size() > maxLength - 1) s.resize(maxLength - 1);
    return s;
}

}  // namespace lumetrix
