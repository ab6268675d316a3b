/*
 * Runs the filter's three property pages, either inside a host's property frame or in a settings
 * sheet of its own. Activating a page reloads the one shared FilterSettings from the registry, and
 * the Picture and Subtitles pages then fill their controls from it. User messages mark the page
 * dirty, and applying copies the controls back into the shared record, saves it and hands it to
 * the connected filter. Edits therefore live only in the controls until they are applied. Messages
 * that arrive before a page has finished filling its controls must not count as edits, which is
 * what the initialized flag is for.
 */
#include "filter/config/settings_pages.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "filter/config/lumetrix_ids.h"
#include "filter/config/page_resources.h"
#include "filter/subtitles/language_names.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/module.h"
#include "platform/text/font.h"
#include "platform/ui/property_sheet.h"

namespace lumetrix {

using namespace platform;
using ui::DialogWindow;
using ui::WindowMessage;

namespace {

// True until ShowSettingsSheet clears it. ApplyCommon reads it to decide whether a restart warning
// makes sense.
bool inPlayer = true;  // the module's own: the pages of this process

// The position in the list is the stored Flip value, so the order is fixed: index 1 sets bit 0
// (input), 2 sets bit 1 (output), 3 sets both.
const char* const FlipNames[] = {"Don't flip", "Flip input", "Flip output",
                                 "Flip input and output"};
// Indexed by AspectComp; reordering would change the meaning of values already stored.
const char* const AspectModeNames[] = {"No changes", "PAL clip", "NTSC clip", "Abstract square"};
// Suggestions only: the ratio is stored as text, so a value outside this list is kept too.
const char* const AspectRatioNames[] = {"4:3", "16:9", "2.35:1"};
// Indexed by LoadMode.
const char* const LoadModeNames[] = {"Always", "Never", "Only if necessary"};
// One name for each position of the weight slider, 0 to 4, which stand for weights 100, 300, 500,
// 700 and 900.
const char* const WeightNames[] = {"Thin", "Light", "Medium", "Bold", "Heavy"};

constexpr const char* Caption = "Lumetrix";

template <size_t N>
void FillList(DialogWindow& w, int id, const char* const (&names)[N]) {
    // A page can be activated more than once with the same window; without clearing, the entries
    // would pile up.
    w.clearList(id);
    for (const char* name : names) w.addListItem(id, name);
}

// Copies a control's text into a settings field, cut to the field.
void CopyField(char* field, size_t size, const std::string& text) {
    // One byte is kept for the NUL, so size must be at least 1: a text of 130 bytes put into a
    // field of 128 leaves 127 bytes and the NUL.
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(field, text.data(), n);
    field[n] = 0;
}

// CB_SELECTSTRING: the first entry that starts with `text`, ignoring case; nothing changes
// when none does.
void SelectByText(DialogWindow& w, int id, const char* text) {
    // An empty text has length 0 and so matches the first entry of a list that has one.
    size_t length = std::strlen(text);
    for (int i = 0; i < w.listCount(id); ++i) {
        std::string item = w.listItem(id, i);
        if (item.size() < length) continue;
        bool same = true;
        // The casts matter for names with bytes above 127: tolower is undefined for negative char
        // values.
        for (size_t k = 0; k < length && same; ++k)
            same = std::tolower(static_cast<unsigned char>(item[k])) ==
                   std::tolower(static_cast<unsigned char>(text[k]));
        if (same) {
            w.setListSelection(id, i);
            return;
        }
    }
}

// The result is cut to 63 characters by the buffer, so this is meant for short labels and numbers.
std::string Format(const char* pattern, auto... values) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, pattern, values...);
    return buffer;
}

// Computes number * numerator / denominator, rounded to nearest with halves away from zero, for a
// denominator above 0. The 64-bit product keeps the multiplication from overflowing. Half the
// denominator is added or subtracted by sign because integer division cuts toward zero: 20 * 96 /
// 72 becomes (1920 + 36) / 72 = 27, not 26.
int MulDiv(int number, int numerator, int denominator) {
    long long product = static_cast<long long>(number) * numerator;
    long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

// The caller gets the page without a reference taken for it here and must add its own, as
// ShowSettingsSheet does. When memory runs out the result is null and *phr is E_OUTOFMEMORY.
template <class Page>
CUnknown* CreatePage(HRESULT* phr) {
    *phr = S_OK;
    auto* page = new (std::nothrow) Page(phr);
    if (page == nullptr) *phr = E_OUTOFMEMORY;
    return page;
}

}  // namespace

// The record is loaded on the first call and then shared by all pages of the process. Callers get
// a reference to it, so a Load by one page changes what the others see.
FilterSettings& SharedSettings() {
    static FilterSettings shared = [] {
        FilterSettings s;
        Load(s);
        return s;
    }();
    return shared;
}

bool InPlayer() {
    return inPlayer;
}
void SetInPlayer(bool value) {
    inPlayer = value;
}

// Maps sizes 16..56 to slider positions 0..20, two units a step; the default 36 gives 10. An odd
// size rounds down, so 37 also gives 10 and comes back from SizeFromPosition as 36.
int SizePosition(int32_t subSize) {
    return (subSize - 16) / 2;
}
int32_t SizeFromPosition(int position) {
    return 16 + 2 * position;
}
// Maps weights 100..900 to positions 0..4, rounding down: 500 gives 2, and 600 gives 2 as well,
// which WeightFromPosition turns back into 500.
int WeightPosition(int32_t subWeight) {
    return (subWeight - 100) / 200;
}
int32_t WeightFromPosition(int position) {
    return 100 + 200 * position;
}

// Reads the decimal digits at the start of the text and stops at the first other character: "75%"
// gives 75, while an empty text, " 75" or "-5" gives 0. The sum is 64 bits wide and is checked
// after each digit, so a long row of digits ends at INT32_MAX instead of overflowing.
int32_t LeadingNumber(const std::string& text) {
    long long n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        if (n > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(n);
}

// ---- SettingsPage ----

SettingsPage::SettingsPage(int dialogId, int titleId, HRESULT* phr)
    : CBasePropertyPage(nullptr, nullptr, DialogResource(dialogId), LoadResourceString(titleId)) {
    (void)phr;
}

// Covers a page that is destroyed while still connected; OnDisconnect clears the pointer, so the
// reference is not released twice.
SettingsPage::~SettingsPage() {
    if (config) config->Release();
}

// Keeps the reference QueryInterface returns until OnDisconnect, the next OnConnect or the
// destructor.
HRESULT SettingsPage::OnConnect(IUnknown* object) {
    if (object == nullptr) return E_POINTER;
    ILumetrixConfig* found = nullptr;
    if (FAILED(object->QueryInterface(IID_ILumetrixConfig, reinterpret_cast<void**>(&found))) ||
        found == nullptr)
        return E_NOINTERFACE;
    // The old filter is let go only after the new one has answered, so a failed connect leaves the
    // earlier connection as it was, and reconnecting to the same object never drops its last
    // reference.
    if (config) config->Release();
    config = found;
    return S_OK;
}

HRESULT SettingsPage::OnDisconnect() {
    if (config == nullptr) return E_UNEXPECTED;
    config->Release();
    config = nullptr;
    return S_OK;
}

// From here until the next OnActivate, control messages no longer mark the page dirty.
HRESULT SettingsPage::OnDeactivate() {
    initialized = false;
    return S_OK;
}

// The restart request is sticky: once one change has asked for it, later changes that need none do
// not take it back. ApplyCommon clears it.
void SettingsPage::MarkDirty(bool restart) {
    needsRestart = needsRestart || restart;
    m_bDirty = true;
    if (m_pPageSite) m_pPageSite->OnStatusChange(ui::PROPPAGESTATUS_DIRTY);
}

// Last step of applying on every page; the shared record must already hold the new values. The
// registry is written first because SetConfig takes over only Flip and the subtitle settings,
// while the rest reaches a filter when it is next built and loads its own copy.
HRESULT SettingsPage::ApplyCommon() {
    Save(SharedSettings());
    if (config) config->SetConfig(&SharedSettings());
    // Only for changes SetConfig can't bring to a running filter, and only when the pages run in a
    // player; the settings sheet shows no warning.
    if (needsRestart && InPlayer()) {
        const char* text = "Changes may not take effect until the application is next started";
        if (m_hwnd)
            m_hwnd->messageBox(text, Caption, ui::MessageIcon::Warning);
        else
            ui::MessageBox(text, Caption, ui::MessageIcon::Warning);
    }
    // Reset so that the next apply warns only if another such change was made.
    needsRestart = false;
    return S_OK;
}

// ---- Picture ----

PicturePage::PicturePage(HRESULT* phr) : SettingsPage(PictureDialog, PictureTitle, phr) {}

CUnknown* PicturePage::CreateInstance(IUnknown*, HRESULT* phr) {
    return CreatePage<PicturePage>(phr);
}

// Reloading drops whatever the shared record held that was not saved. Without a window only the
// record is refreshed.
HRESULT PicturePage::OnActivate() {
    FilterSettings& s = SharedSettings();
    Load(s);
    if (!m_hwnd) return S_OK;
    DialogWindow& w = *m_hwnd;
    using namespace picture;
    // The bare names are control ids from the picture namespace; the same names behind `s.` are
    // settings fields.
    w.setChecked(Overscan, s.bOverscan != 0);
    w.setChecked(Fill, s.bFill != 0);
    w.setChecked(FillH, s.bFillH != 0);
    w.setChecked(Fill2, s.bFill2 != 0);
    w.setChecked(Overlay, s.Overlay != 0);
    w.setChecked(FpsConversion, s.FPSConv != 0);
    w.setText(OverscanValue, Format("%d", s.Overscan));
    w.setText(FillValue, Format("%d", s.Fill));
    w.setText(FillHValue, Format("%d", s.FillH));
    FillList(w, Flip, FlipNames);
    w.setListSelection(Flip, s.Flip);
    FillList(w, AspectMode, AspectModeNames);
    w.setListSelection(AspectMode, s.AspectComp);
    FillList(w, AspectRatio, AspectRatioNames);
    // Set as text instead of by selection, since the stored ratio need not be one of the listed
    // ones.
    w.setText(AspectRatio, s.AspectComp2);
    FillList(w, LoadMode, LoadModeNames);
    w.setListSelection(LoadMode, s.LoadMode);
    // Both radio buttons are set explicitly, so a change of the stored value can't leave the two
    // checked together.
    w.setChecked(s.TV == 1 ? Tv169 : Tv43, true);
    w.setChecked(s.TV == 1 ? Tv43 : Tv169, false);
    w.setText(HomeDir, s.HomeDir);
    // Stays 0 until the filter's input connects, and the test above 0 below also guards the
    // division. A frame time of 400000 units of 100 ns gives 10000000 / 400000 = 25.000.
    int32_t frameTime = 0;
    std::string fps = "Current source fps: ";
    if (config && SUCCEEDED(config->GetFrameTime(&frameTime)) && frameTime > 0)
        fps += Format("%7.3f", 10000000.0 / frameTime);
    else
        fps += "Unknown";
    w.setText(SourceFps, fps);
    // Has to follow the filling above, because it reads the Overlay box and the mode list.
    UpdateAspectControls();
    // Set last, so that notifications raised while the controls are filled do not mark the page
    // dirty.
    initialized = true;
    return S_OK;
}

// The mode list is usable only with Overlay checked, and the ratio only if, in addition, a mode
// other than the first, "No changes", is selected.
void PicturePage::UpdateAspectControls() {
    if (!m_hwnd) return;
    DialogWindow& w = *m_hwnd;
    bool mode = w.checked(picture::Overlay);
    w.enable(picture::AspectMode, mode);
    w.enable(picture::AspectRatio, mode && w.listSelection(picture::AspectMode) > 0);
}

// Turns control notifications into dirty marks and then passes every message on to the base class,
// handled here or not.
intptr_t PicturePage::OnReceiveMessage(DialogWindow* window, const WindowMessage& m) {
    if (initialized && m.message == ui::WM_COMMAND) {
        using namespace picture;
        bool listChange = m.code == ui::CBN_SELCHANGE || m.code == ui::CBN_EDITCHANGE;
        switch (m.id) {
            case Flip:
                // No restart needed: SetConfig hands Flip to the running filter.
                MarkDirty(false);
                break;
            case AspectMode:
            case AspectRatio:
            case LoadMode:
                // List boxes also report events such as opening and closing; only a new selection
                // or edited text is a change.
                if (listChange) {
                    UpdateAspectControls();
                    MarkDirty(true);
                }
                break;
            case Overscan:
            case Fill:
            case Fill2:
            case Overlay:
            case FillH:
            case FpsConversion:
            case Tv43:
            case Tv169:
                UpdateAspectControls();
                MarkDirty(true);
                break;
            case FillValue:
            case OverscanValue:
            case FillHValue:
            case HomeDir:
                UpdateAspectControls();
                // Edit fields also notify on focus changes, which must not mark the page dirty.
                if (m.code == ui::EN_CHANGE) MarkDirty(true);
                break;
            default:
                break;
        }
    }
    return CBasePropertyPage::OnReceiveMessage(window, m);
}

// Copies the controls into the shared record. The numbers are not checked against their ranges
// here; Load does that, so a Fill of 40 is saved as typed and reads back as the default 75.
HRESULT PicturePage::OnApplyChanges() {
    FilterSettings& s = SharedSettings();
    if (m_hwnd) {
        DialogWindow& w = *m_hwnd;
        using namespace picture;
        s.bOverscan = w.checked(Overscan);
        s.bFill = w.checked(Fill);
        s.bFillH = w.checked(FillH);
        s.bFill2 = w.checked(Fill2);
        s.Overlay = w.checked(Overlay);
        s.FPSConv = w.checked(FpsConversion);
        s.Overscan = LeadingNumber(w.text(OverscanValue));
        s.Fill = LeadingNumber(w.text(FillValue));
        s.FillH = LeadingNumber(w.text(FillHValue));
        s.Flip = w.listSelection(Flip);
        s.AspectComp = w.listSelection(AspectMode);
        s.LoadMode = w.listSelection(LoadMode);
        std::string ratio = w.text(AspectRatio);
        // Cut before parsing, so that the text that is checked is exactly the text that gets
        // stored.
        if (ratio.size() >= sizeof s.AspectComp2) ratio.resize(sizeof s.AspectComp2 - 1);
        // The text and its derived number change together. "16:9" stores the text and 1.78; "16"
        // or "0:9" parses to 0, so the previous ratio stays and the user is told, while the other
        // fields are still applied.
        if (float value = ParseAspectRatio(ratio.c_str()); value > 0) {
            CopyField(s.AspectComp2, sizeof s.AspectComp2, ratio);
            s.aspectRatio = value;
        } else {
            w.messageBox("Invalid aspect ratio!", Caption, ui::MessageIcon::Error);
        }
        s.TV = w.checked(Tv169) ? 1 : 0;
        CopyField(s.HomeDir, sizeof s.HomeDir, w.text(HomeDir));
    }
    return ApplyCommon();
}

// ---- Subtitles ----

SubtitlesPage::SubtitlesPage(HRESULT* phr) : SettingsPage(SubtitlesDialog, SubtitlesTitle, phr) {}

CUnknown* SubtitlesPage::CreateInstance(IUnknown*, HRESULT* phr) {
    return CreatePage<SubtitlesPage>(phr);
}

// Load keeps each number inside its range, so the slider positions computed from them below fit
// the track ranges set here.
HRESULT SubtitlesPage::OnActivate() {
    FilterSettings& s = SharedSettings();
    Load(s);
    if (!m_hwnd) return S_OK;
    DialogWindow& w = *m_hwnd;
    using namespace subtitles;
    RefreshInUse();
    // SubSource is a pair of bits: 1 for the home folder, 2 for the video's folder. OnApplyChanges
    // puts them together again.
    w.setChecked(FromHome, (s.SubSource & 1) != 0);
    w.setChecked(FromVideo, (s.SubSource & 2) != 0);
    w.clearList(Language);
    for (const LanguageName& name : LanguageNames) w.addListItem(Language, name.name);
    // Language and face are set as text, so a stored name that is missing from the list still
    // shows and survives an apply.
    w.setText(Language, s.SubLang);
    // These limits must match SizePosition and WeightPosition: 20 stands for size 56, and 4 for
    // weight 900.
    w.setTrackRange(Size, 0, 20, 10);
    w.setTrackPosition(Size, SizePosition(s.SubSize));
    w.setTrackRange(Weight, 0, 4, 2);
    w.setTrackPosition(Weight, WeightPosition(s.SubWeight));
    w.setTrackRange(XPos, 0, 100, 10);
    w.setTrackPosition(XPos, s.SubXPos);
    w.setTrackRange(YPos, 0, 100, 10);
    w.setTrackPosition(YPos, s.SubYPos);
    // The families a font enumeration for the Western character set names; a family whose
    // name the code page cannot hold is one the enumeration could not report either.
    w.clearList(Face);
    for (const std::string& family : text::InstalledFamilies()) {
        std::string ansi;
        if (Utf8ToCp1252(family, ansi)) w.addListItem(Face, ansi);
    }
    w.setText(Face, s.SubFace);
    w.clearList(Charset);
    for (const CharsetEntry& entry : Charsets) w.addListItem(Charset, entry.name);
    SelectByText(w, Charset, s.SubCharset);
    w.setChecked(Transparent, s.SubTransparent != 0);
    // Reads the slider positions, so it comes after they are set.
    UpdateSliderLabels();
    initialized = true;
    return S_OK;
}

// Rewrites the texts beside the sliders from their current positions, not from the settings, so
// they follow a slider before anything is applied.
void SubtitlesPage::UpdateSliderLabels() {
    if (!m_hwnd) return;
    DialogWindow& w = *m_hwnd;
    using namespace subtitles;
    int size = w.trackPosition(Size);
    // Shows the distance from the middle position 10, which is size 36: position 14, size 44,
    // reads "(+4)".
    w.setText(SizeLabel, size == 10 ? std::string("(Normal)") : Format("(%+d)", size - 10));
    int weight = w.trackPosition(Weight);
    w.setText(WeightLabel, Format("(%s)", weight >= 0 && weight <= 4 ? WeightNames[weight] : ""));
    int x = w.trackPosition(XPos);
    w.setText(XPosLabel, Format("(%s %d)", x <= 30 ? "Left" : x >= 70 ? "Right" : "Center", x));
    // The vertical position counts from the bottom, so low numbers read "Bottom": the default 8
    // gives "(Bottom 8)".
    int y = w.trackPosition(YPos);
    w.setText(YPosLabel, Format("(%s %d)", y <= 30 ? "Bottom" : y >= 70 ? "Top" : "Center", y));
}

// Shows the subtitle file and languages the filter has loaded now, which are separate from the
// stored settings. Without a connected filter there is nothing to choose, so both controls are
// disabled.
void SubtitlesPage::RefreshInUse() {
    if (!m_hwnd) return;
    DialogWindow& w = *m_hwnd;
    using namespace subtitles;
    if (!config) {
        w.enable(ChooseFile, false);
        w.enable(InUseLanguage, false);
        return;
    }
    // Zero-filled, and sized by the constants GetSubtitleInfo writes up to; smaller buffers would
    // be overrun.
    std::vector<char> name(SubtitleFileNameSize, 0), format(SubtitleFormatNameSize, 0),
        languages(SubtitleLanguagesSize, 0);
    int32_t selected = -1;
    config->GetSubtitleInfo(name.data(), format.data(), languages.data(), &selected);
    // The filter ends each text; the last byte is ended here all the same.
    name.back() = format.back() = 0;
    // Two NULs, because the list ends with an empty text: the first ends a last language that
    // reaches this far, the second stops the loop below inside the buffer.
    languages[SubtitleLanguagesSize - 2] = languages[SubtitleLanguagesSize - 1] = 0;
    if (name[0] == 0)
        w.setText(InUseFile, "(None)");
    else
        w.setText(InUseFile, std::string(name.data()) + " (" + format.data() + ")");
    // Enabled again here, since an earlier refresh without a filter may have disabled it.
    w.enable(ChooseFile, true);
    w.clearList(InUseLanguage);
    // Steps from text to text: "English", NUL, "French", NUL, NUL adds two entries and stops at
    // the empty third.
    for (const char* p = languages.data(); *p; p += std::strlen(p) + 1)
        w.addListItem(InUseLanguage, p);
    if (w.listCount(InUseLanguage) == 0) w.addListItem(InUseLanguage, "(Undefined)");
    // A single entry, real or "(Undefined)", leaves no choice to make.
    w.enable(InUseLanguage, w.listCount(InUseLanguage) > 1);
    w.setListSelection(InUseLanguage, selected);
}

// Acts on the filter at once, without waiting for an apply and without marking the page dirty. A
// null file keeps the one loaded now, and a null language means the filter's SubLang.
void SubtitlesPage::LoadInUse(const char* file, const char* language) {
    if (!config) return;
    if (FAILED(config->LoadSubtitle(file, language)) && m_hwnd)
        m_hwnd->messageBox("Can not load subtitle file!", Caption, ui::MessageIcon::Warning);
    // Runs after a failure too, so the page shows what the filter really has in use.
    RefreshInUse();
}

// A cancelled dialog changes nothing. The chosen file is loaded with no language given, so the
// filter's preferred one applies.
void SubtitlesPage::ChooseSubtitleFile() {
    if (!m_hwnd) return;
    std::string file;
    // 260 characters: the name buffer of the open-file dialog.
    if (m_hwnd->chooseOpenFile(
            "All subtitle files (*.srt, *.sub, *.txt, *.smi, *.ssa, *.js, *.rt, *.aqt)",
            "*.srt;*.sub;*.txt;*.smi;*.ssa;*.js;*.rt;*.aqt", 260, file))
        LoadInUse(file.c_str(), nullptr);
}

intptr_t SubtitlesPage::OnReceiveMessage(DialogWindow* window, const WindowMessage& m) {
    using namespace subtitles;
    if (initialized && m.message == ui::WM_COMMAND) {
        bool listChange = m.code == ui::CBN_SELCHANGE || m.code == ui::CBN_EDITCHANGE;
        switch (m.id) {
            case Face:
            case Language:
            case Charset:
                // No restart: SetConfig passes these to the running filter, unlike the two folder
                // boxes below.
                if (listChange) MarkDirty(false);
                break;
            case Transparent:
                MarkDirty(false);
                break;
            case FromHome:
            case FromVideo:
                MarkDirty(true);
                break;
            case ChooseFile:
                ChooseSubtitleFile();
                break;
            case InUseLanguage:
                if (m.code == ui::CBN_SELCHANGE && m_hwnd) {
                    // Reloads the current file in the language picked; the text is cut to 127
                    // characters, the most a settings text field such as SubLang holds.
                    std::string language = m_hwnd->text(InUseLanguage);
                    if (language.size() > 127) language.resize(127);
                    LoadInUse(nullptr, language.c_str());
                }
                break;
            default:
                break;
        }
    } else if (initialized && m.message == ui::WM_HSCROLL &&
               (m.id == Size || m.id == Weight || m.id == XPos || m.id == YPos)) {
        // A slider moved: its label follows at once, while the filter sees the new value only on
        // apply.
        UpdateSliderLabels();
        MarkDirty(false);
    }
    return CBasePropertyPage::OnReceiveMessage(window, m);
}

HRESULT SubtitlesPage::OnApplyChanges() {
    FilterSettings& s = SharedSettings();
    if (m_hwnd) {
        DialogWindow& w = *m_hwnd;
        using namespace subtitles;
        // Each box counts as 0 or 1, so both checked gives 2 + 1 = 3, the default.
        s.SubSource = 2 * w.checked(FromVideo) + w.checked(FromHome);
        CopyField(s.SubLang, sizeof s.SubLang, w.text(Language));
        s.SubSize = SizeFromPosition(w.trackPosition(Size));
        s.SubWeight = WeightFromPosition(w.trackPosition(Weight));
        s.SubXPos = w.trackPosition(XPos);
        s.SubYPos = w.trackPosition(YPos);
        s.SubTransparent = w.checked(Transparent);
        CopyField(s.SubFace, sizeof s.SubFace, w.text(Face));
        CopyField(s.SubCharset, sizeof s.SubCharset, w.text(Charset));
    }
    return ApplyCommon();
}

// ---- Help/About ----

AboutPage::AboutPage(HRESULT* phr) : SettingsPage(AboutDialog, AboutTitle, phr) {}

CUnknown* AboutPage::CreateInstance(IUnknown*, HRESULT* phr) {
    return CreatePage<AboutPage>(phr);
}

// The page has no settings controls, but applying it still saves the shared record; loading first
// makes it write back the registry's own values.
HRESULT AboutPage::OnActivate() {
    Load(SharedSettings());
    return S_OK;
}

HRESULT AboutPage::OnApplyChanges() {
    return ApplyCommon();
}

// Prefers the page in the home folder, then the one beside the library. If neither exists the home
// folder's path is returned, and opening it then fails with the message in OnReceiveMessage.
std::string AboutPage::HelpFilePath(const FilterSettings& settings,
                                    const std::string& libraryPath) {
    std::string path = settings.HomeDir;
    // Adds the separator only where it is missing: "C:\Lumetrix" and "C:\Lumetrix\" both lead to
    // "C:\Lumetrix\readme.htm".
    if (path.empty() || path.back() != '\\') path += '\\';
    path += "readme.htm";
    // The installer puts the help page beside the library, not into the home directory (which
    // it never sets): without one there, the page beside the library is the help.
    size_t cut = libraryPath.find_last_of('\\');
    if (!platform::PathExists(path) && cut != std::string::npos) {
        // cut + 1 keeps the backslash with the folder.
        std::string beside = libraryPath.substr(0, cut + 1) + "readme.htm";
        if (platform::PathExists(beside)) return beside;
    }
    return path;
}

// Finds the module through the address of a function inside it, because in a player the process's
// own path would be the player's.
std::string AboutPage::LibraryPath() {
    return platform::ModulePathOf(reinterpret_cast<const void*>(&AboutPage::CreateInstance));
}

intptr_t AboutPage::OnReceiveMessage(DialogWindow* window, const WindowMessage& m) {
    if (m.message == ui::WM_PAINT && m.canvas && window) {
        ui::TextFont font;
        font.face = "Arial";
        font.weight = 500;
        // 20 points turned into pixels, 27 at 96 pixels per inch. The minus sign follows GDI,
        // where a negative height means the character height and not the cell height.
        font.height = -MulDiv(20, window->pixelsPerInchY(), 72);
        font.antialiased = true;
        m.canvas->drawCentredText("Lumetrix 2.3", window->itemRect(about::VersionArea), font);
    } else if (m.message == ui::WM_COMMAND && m.id == about::Help && window) {
        // ShellExecute reports success with a value above 32; 32 and below are errors.
        if (window->shellExecute("open", HelpFilePath(SharedSettings(), LibraryPath())) <= 32)
            window->messageBox("Can't find help file!", Caption, ui::MessageIcon::Error);
    }
    return CBasePropertyPage::OnReceiveMessage(window, m);
}

// ---- The Configure sheet ----

namespace {

// The dialog procedure of the pages in the Configure sheet. The page object comes with
// WM_INITDIALOG and is kept in the window's user data.
intptr_t PageProc(DialogWindow& window, const WindowMessage& m) {
    // Null until WM_INITDIALOG has stored the page, so messages that come earlier find none, which
    // the branches below allow for.
    auto* page = reinterpret_cast<SettingsPage*>(window.userData());
    if (m.message == ui::WM_INITDIALOG) {
        // The number was made from a SettingsPage pointer in ShowSettingsSheet and must be cast
        // back to that same type; going through another base class could give a wrong address.
        page = reinterpret_cast<SettingsPage*>(m.param);
        window.setUserData(m.param);
        page->SetWindow(&window);
        page->OnActivate();
        return 1;
    }
    if (m.message == ui::WM_DESTROY && page) {
        // The window is going away but the page is not: ShowSettingsSheet still holds it and
        // releases it later.
        page->SetWindow(nullptr);
        return 0;
    }
    // Leaving a tab applies it just as closing with OK does, so its values are already saved when
    // another page loads the settings on activation. Returning 0 lets the switch go ahead.
    if (m.message == ui::WM_NOTIFY && (m.code == ui::PSN_APPLY || m.code == ui::PSN_KILLACTIVE)) {
        if (page) page->OnApplyChanges();
        return 0;
    }
    return page ? page->OnReceiveMessage(&window, m) : 1;
}

}  // namespace

// Shows the three pages in one sheet, with no filter connected, so applying only saves to the
// registry. Returns the sheet's result, or -1 when a page could not be created.
int ShowSettingsSheet(void* parentWindow) {
    (void)parentWindow;  // the sheet is a window of its own on the desktop
    // Stays off for the rest of the process unless SetInPlayer is called again.
    SetInPlayer(false);
    struct PageEntry {
        int dialog, title;
        CUnknown* (*create)(IUnknown*, HRESULT*);
    };
    // The order here is the order of the tabs. The number of entries is repeated as 3 in the test
    // before the sheet is shown, so a new page needs both changed.
    const PageEntry entries[] = {
        {PictureDialog, PictureTitle, PicturePage::CreateInstance},
        {SubtitlesDialog, SubtitlesTitle, SubtitlesPage::CreateInstance},
        {AboutDialog, AboutTitle, AboutPage::CreateInstance},
    };
    ui::SheetHeader header;
    header.caption = "Lumetrix Properties";
    header.applyButton = false;
    std::vector<SettingsPage*> pages;
    for (const PageEntry& entry : entries) {
        HRESULT hr = S_OK;
        // Valid only because each create function in the table returns a page derived from
        // SettingsPage.
        auto* page = static_cast<SettingsPage*>(entry.create(nullptr, &hr));
        if (page == nullptr) break;
        // The sheet's own reference, which keeps the page alive while its window uses it; the loop
        // at the end gives it back.
        page->NonDelegatingAddRef();
        pages.push_back(page);
        ui::SheetPage sheetPage;
        sheetPage.title = LoadResourceString(entry.title, 256);
        // Dereferenced without a test, so each dialog id in the table must be one DialogResource
        // knows.
        sheetPage.dialog = *DialogResource(entry.dialog);
        sheetPage.procedure = PageProc;
        sheetPage.param = reinterpret_cast<intptr_t>(page);
        header.pages.push_back(std::move(sheetPage));
    }
    int result = pages.size() == 3 ? ui::PropertySheet(header) : -1;
    // Also runs when creation stopped early, so the pages made before the failure are released
    // too.
    for (SettingsPage* page : pages) {
        page->SetWindow(nullptr);
        page->NonDelegatingRelease();
    }
    return result;
}

}  // namespace lumetrix
