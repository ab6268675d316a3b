/*
 * Drives the picture, subtitle and help pages without a display: a FakeWindow stands in for the
 * dialog and FakeConfig for the filter. A typical test puts values in the registry, opens a page
 * so that its controls are filled, changes controls or sends a command, applies, and then looks at
 * the registry, the message boxes and the calls FakeConfig recorded. Whether the pages run inside
 * a player is a flag kept outside the page objects, so the fixture sets it before and after each
 * test.
 */
#include "filter/config/settings_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "common/registry_path.h"
#include "filter/config/lumetrix_ids.h"
#include "filter/config/page_resources.h"
#include "tests/filter/config/fake_window.h"
#include "tests/support/machine_root.h"

namespace lumetrix {
namespace {

using namespace platform;
using testing::FakeWindow;
using ui::CBN_EDITCHANGE;
using ui::CBN_SELCHANGE;
using ui::EN_CHANGE;
using ui::MessageIcon;

// The filter side of ILumetrixConfig as the pages see it: what the test sets, and a record of
// the calls.
class FakeConfig : public ILumetrixConfig {
  public:
    // Hands out the same object for both ids with one reference added, as COM asks; other ids give
    // null and E_NOINTERFACE.
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IUnknown || iid == IID_ILumetrixConfig) {
            *object = static_cast<ILumetrixConfig*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Counts without ever deleting, since the object is a member of the fixture; tests read refs
    // to see what a page holds.
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    HRESULT SetConfig(const FilterSettings* s) override {
        ++setConfigCalls;
        lastFlip = s->Flip;
        return S_OK;
    }
    // Writes the languages as a list of NUL-ended strings closed by an empty one. For English and
    // French, English starts at 0 and French at 8, and the closing NUL lands at 15; with no
    // language the output is that single NUL.
    HRESULT GetSubtitleInfo(char* fileName, char* formatName, char* out,
                            int32_t* selected) override {
        std::strcpy(fileName, file.c_str());
        std::strcpy(formatName, format.c_str());
        size_t at = 0;
        for (const std::string& l : languages) {
            std::memcpy(out + at, l.c_str(), l.size() + 1);
            at += l.size() + 1;
        }
        out[at] = 0;
        *selected = selectedLanguage;
        return S_OK;
    }
    // Keeps both arguments as one text, file|language, and marks a null pointer in it, so a test
    // can tell a null from an empty text.
    HRESULT LoadSubtitle(const char* f, const char* language) override {
        loads.push_back(std::string(f ? f : "<none>") + "|" + (language ? language : "<none>"));
        return loadResult;
    }
    HRESULT GetFrameTime(int32_t* frameTime) override {
        *frameTime = this->frameTime;
        return S_OK;
    }

    // lastFlip starts at -1, outside the four flip choices 0 to 3, so an untouched record is not
    // mistaken for a setting.
    int refs = 0, setConfigCalls = 0, lastFlip = -1;
    std::string file, format;
    std::vector<std::string> languages;
    int32_t selectedLanguage = 0, frameTime = 0;
    HRESULT loadResult = S_OK;
    std::vector<std::string> loads;
};

std::string PathOf(const char* name) {
    return std::string(SettingsKey) + "\\" + name;
}

// Owns the pages, windows, fake filter and registry access of one test. Pages are counted objects
// that work with a window and a filter they do not own, so TearDown lets them go while those
// members still live.
class PagesTest : public testsupport::MachineTest {
  protected:
    void SetUp() override {
        testsupport::MachineTest::SetUp();
        SetInPlayer(true);
    }
    void TearDown() override {
        // The order matters: a page leaves its window, then its filter, then gives up the
        // fixture's reference, after which it may be gone. The two conditions skip these steps for
        // pages that were never activated or connected, or no longer are; OnDisconnect on an
        // unconnected page returns E_UNEXPECTED.
        for (SettingsPage* page : pages) {
            if (page->Window()) page->Deactivate();
            if (page->Config()) page->OnDisconnect();
            page->NonDelegatingRelease();
        }
        SetInPlayer(true);
        testsupport::MachineTest::TearDown();
    }

    // Makes a page the way its host would: create, take a reference, connect, activate. The
    // reference is the one TearDown releases. SetObjects comes before Activate so that the filter
    // is there when the controls are filled; with connected false the page gets no filter.
    template <class Page>
    Page* Open(FakeWindow& window, bool connected) {
        HRESULT hr = E_FAIL;
        auto* page = static_cast<Page*>(Page::CreateInstance(nullptr, &hr));
        EXPECT_EQ(hr, S_OK);
        page->NonDelegatingAddRef();
        pages.push_back(page);
        if (connected) {
            IUnknown* object = &config;
            EXPECT_EQ(page->SetObjects(1, &object), S_OK);
        }
        EXPECT_EQ(page->Activate(&window, nullptr, TRUE), S_OK);
        return page;
    }

    void PutNumber(const char* name, int32_t value) {
        ASSERT_EQ(registry.WriteNumber(PathOf(name).c_str(), static_cast<uint32_t>(value)), 0);
    }
    void PutText(const char* name, const char* text) {
        ASSERT_EQ(registry.WriteText(PathOf(name).c_str(), text), 0);
    }
    // EXPECT instead of ASSERT, which needs a function returning void. Data shorter than four
    // bytes gives 0.
    int32_t StoredNumber(const char* name) {
        EXPECT_EQ(registry.QueryValue(PathOf(name).c_str()), 0) << name;
        int32_t n = 0;
        if (registry.valueData.size() >= 4) std::memcpy(&n, registry.valueData.data(), 4);
        return n;
    }
    std::string StoredText(const char* name) {
        EXPECT_EQ(registry.QueryValue(PathOf(name).c_str()), 0) << name;
        // The stored bytes include the closing NUL, so the text is cut at the first one; without
        // one, find gives npos and the whole text is returned.
        std::string s(registry.valueData.begin(), registry.valueData.end());
        return s.substr(0, s.find('\0'));
    }

    // The pages' windows outlive the test body: TearDown deactivates the pages on them.
    FakeWindow& NewWindow() { return windows.emplace_back(); }

    RegistryPath registry;
    FakeConfig config;
    // A list, because adding to it leaves the earlier windows where they are, and the pages were
    // given their addresses.
    std::list<FakeWindow> windows;
    std::vector<SettingsPage*> pages;
};

// ---- Picture ----

TEST_F(PagesTest, PictureControlsShowTheStoredSettings) {
    PutNumber("bOverscan", 1);
    PutNumber("Overscan", 12);
    PutNumber("bFill", 1);
    PutNumber("Fill", 80);
    PutNumber("bFillH", 1);
    PutNumber("FillH", 90);
    PutNumber("bFill2", 0);
    PutNumber("Overlay", 1);
    PutNumber("Flip", 3);
    PutNumber("TV", 1);
    PutNumber("AspectComp", 2);
    PutText("AspectComp2", "2.35:1");
    PutText("HomeDir", "D:\\Films");
    PutNumber("LoadMode", 2);
    PutNumber("FPSConv", 1);
    FakeWindow& w = NewWindow();
    auto* page = Open<PicturePage>(w, false);
    using namespace picture;
    EXPECT_TRUE(w.checked(Overscan));
    EXPECT_EQ(w.text(OverscanValue), "12");
    EXPECT_TRUE(w.checked(Fill));
    EXPECT_EQ(w.text(FillValue), "80");
    EXPECT_TRUE(w.checked(FillH));
    EXPECT_EQ(w.text(FillHValue), "90");
    EXPECT_FALSE(w.checked(Fill2));
    EXPECT_TRUE(w.checked(Overlay));
    EXPECT_EQ(w.controls[Flip].items,
              (std::vector<std::string>{"Don't flip", "Flip input", "Flip output",
                                        "Flip input and output"}));
    // List choices are stored as their index, so Flip 3 is the fourth entry, Flip input and
    // output.
    EXPECT_EQ(w.listSelection(Flip), 3);
    // Two buttons share the one number TV: 1 checks Tv169 and leaves Tv43 clear.
    EXPECT_FALSE(w.checked(Tv43));
    EXPECT_TRUE(w.checked(Tv169));
    EXPECT_EQ(w.controls[AspectMode].items,
              (std::vector<std::string>{"No changes", "PAL clip", "NTSC clip", "Abstract square"}));
    EXPECT_EQ(w.listSelection(AspectMode), 2);
    EXPECT_EQ(w.controls[AspectRatio].items, (std::vector<std::string>{"4:3", "16:9", "2.35:1"}));
    EXPECT_EQ(w.text(AspectRatio), "2.35:1");
    EXPECT_EQ(w.text(HomeDir), "D:\\Films");
    EXPECT_EQ(w.controls[LoadMode].items,
              (std::vector<std::string>{"Always", "Never", "Only if necessary"}));
    EXPECT_EQ(w.listSelection(LoadMode), 2);
    EXPECT_TRUE(w.checked(FpsConversion));
    EXPECT_EQ(w.text(SourceFps), "Current source fps: Unknown");
    EXPECT_TRUE(page->Initialized());
}

TEST_F(PagesTest, PictureControlsSaveEverySetting) {
    FakeWindow& w = NewWindow();
    auto* page = Open<PicturePage>(w, false);
    using namespace picture;
    w.setChecked(Overscan, true);
    w.setText(OverscanValue, "20");
    w.setChecked(Fill, true);
    w.setText(FillValue, "60");
    w.setChecked(FillH, true);
    w.setText(FillHValue, "70");
    w.setChecked(Fill2, false);
    w.setChecked(Overlay, true);
    w.setListSelection(Flip, 2);
    w.setChecked(Tv43, false);
    w.setChecked(Tv169, true);
    w.setListSelection(AspectMode, 3);
    w.setText(AspectRatio, "16:9");
    w.setText(HomeDir, "C:\\Other");
    w.setListSelection(LoadMode, 1);
    w.setChecked(FpsConversion, true);
    ASSERT_EQ(page->OnApplyChanges(), S_OK);
    EXPECT_EQ(StoredNumber("bOverscan"), 1);
    EXPECT_EQ(StoredNumber("Overscan"), 20);
    EXPECT_EQ(StoredNumber("bFill"), 1);
    EXPECT_EQ(StoredNumber("Fill"), 60);
    EXPECT_EQ(StoredNumber("bFillH"), 1);
    EXPECT_EQ(StoredNumber("FillH"), 70);
    EXPECT_EQ(StoredNumber("bFill2"), 0);
    EXPECT_EQ(StoredNumber("Overlay"), 1);
    EXPECT_EQ(StoredNumber("Flip"), 2);
    EXPECT_EQ(StoredNumber("TV"), 1);
    EXPECT_EQ(StoredNumber("AspectComp"), 3);
    EXPECT_EQ(StoredText("AspectComp2"), "16:9");
    EXPECT_EQ(StoredText("HomeDir"), "C:\\Other");
    EXPECT_EQ(StoredNumber("LoadMode"), 1);
    EXPECT_EQ(StoredNumber("FPSConv"), 1);
    EXPECT_TRUE(w.boxes.empty());
}

struct EditCase {
    const char* name;
    const char* typed;
    int32_t saved;   // what the page writes
    int32_t loaded;  // what the next Load makes of it (default 8 outside 0..30)
};

class OverscanEdit : public PagesTest, public ::testing::WithParamInterface<EditCase> {};

// The page saves what was typed without a range check; Load does that check. Typed 50 is stored as
// 50, but Load takes 0 to 30 and falls back to 8. 12abc gives 12, x7 gives 0, and 99999999999 is
// held at 2147483647, the largest int32_t, which Load again turns into 8.
TEST_P(OverscanEdit, SavesTheLeadingDigits) {
    const EditCase& c = GetParam();
    FakeWindow& w = NewWindow();
    auto* page = Open<PicturePage>(w, false);
    w.setText(picture::OverscanValue, c.typed);
    page->OnApplyChanges();
    EXPECT_EQ(StoredNumber("Overscan"), c.saved);
    FilterSettings reloaded;
    Load(reloaded);
    EXPECT_EQ(reloaded.Overscan, c.loaded);
}

INSTANTIATE_TEST_SUITE_P(Picture, OverscanEdit,
                         ::testing::Values(EditCase{"Empty", "", 0, 0},
                                           EditCase{"InRange", "25", 25, 25},
                                           EditCase{"AboveRangeReloadsAsDefault", "50", 50, 8},
                                           EditCase{"DigitsThenText", "12abc", 12, 12},
                                           EditCase{"NoLeadingDigit", "x7", 0, 0},
                                           EditCase{"TooManyDigits", "99999999999", 2147483647, 8}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AspectCase {
    const char* name;
    bool overlay;
    int mode;
    bool modeEnabled, ratioEnabled;
};

class AspectControls : public PagesTest, public ::testing::WithParamInterface<AspectCase> {};

// The mode list depends on the overlay box, the ratio on both: it needs the overlay and a mode
// other than 0. With mode 2 and no overlay both are off. The row with mode 0 sends the command
// from the overlay box and the others from the mode list, so both triggers are used.
TEST_P(AspectControls, FollowOverlayAndMode) {
    const AspectCase& c = GetParam();
    FakeWindow& w = NewWindow();
    Open<PicturePage>(w, false);
    w.setChecked(picture::Overlay, c.overlay);
    w.setListSelection(picture::AspectMode, c.mode);
    // The user's click reaches the page as a command; the page updates the others.
    w.command(c.mode == 0 ? picture::Overlay : picture::AspectMode, CBN_SELCHANGE);
    EXPECT_EQ(w.enabled(picture::AspectMode), c.modeEnabled);
    EXPECT_EQ(w.enabled(picture::AspectRatio), c.ratioEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    Picture, AspectControls,
    ::testing::Values(AspectCase{"OverlayOffDisablesBoth", false, 2, false, false},
                      AspectCase{"NoChangesDisablesTheRatio", true, 0, true, false},
                      AspectCase{"AModeEnablesBoth", true, 1, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A ratio cannot have 0 as its second number. The refusal covers this one field: 16:9 stays
// stored, while the 5 typed for overscan is saved in the same apply.
TEST_F(PagesTest, AnInvalidAspectRatioKeepsTheOldTextAndSavesTheRest) {
    PutText("AspectComp2", "16:9");
    FakeWindow& w = NewWindow();
    auto* page = Open<PicturePage>(w, false);
    w.setText(picture::AspectRatio, "16:0");
    w.setText(picture::OverscanValue, "5");
    page->OnApplyChanges();
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].text, "Invalid aspect ratio!");
    EXPECT_EQ(w.boxes[0].caption, "Lumetrix");
    EXPECT_EQ(w.boxes[0].icon, MessageIcon::Error);
    EXPECT_EQ(StoredText("AspectComp2"), "16:9");
    EXPECT_EQ(StoredNumber("Overscan"), 5);
}

TEST_F(PagesTest, TheSourceFrameRateComesFromTheFilter) {
    // Frame time counts units of 100 nanoseconds: 10,000,000 / 417083 is about 23.976.
    config.frameTime = 417083;  // 23.976 frames per second
    FakeWindow& w = NewWindow();
    Open<PicturePage>(w, true);
    EXPECT_EQ(w.text(picture::SourceFps), "Current source fps:  23.976");
}

// Does by hand what Open does, but leaves out Activate: window and message handler are connected,
// the controls are not filled. Commands arriving in that state, such as those that filling
// controls can itself cause, must not mark the page as changed.
TEST_F(PagesTest, CommandsBeforeTheControlsAreFilledAreIgnored) {
    FakeWindow& w = NewWindow();
    HRESULT hr;
    auto* page = static_cast<PicturePage*>(PicturePage::CreateInstance(nullptr, &hr));
    page->NonDelegatingAddRef();
    pages.push_back(page);
    page->SetWindow(&w);
    w.setMessageHandler([&](const ui::WindowMessage& m) { return page->OnReceiveMessage(&w, m); });
    w.command(picture::Overscan, 0);
    EXPECT_FALSE(page->Dirty());
    // Taken off again so that TearDown, which deactivates pages with a window, skips this one that
    // was never activated.
    page->SetWindow(nullptr);
}

// Inside a player, a change that acts only on a new filter ends in a warning; flip and
// subtitle changes reach the filter at once and warn of nothing; the Configure sheet never
// warns.
struct RestartCase {
    const char* name;
    bool inPlayer;
    int control;
    int code;
    bool warned;
};

class RestartWarning : public PagesTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(RestartWarning, OnlyForChangesThatNeedANewFilter) {
    const RestartCase& c = GetParam();
    SetInPlayer(c.inPlayer);
    FakeWindow& w = NewWindow();
    auto* page = Open<PicturePage>(w, true);
    // Set in each row, so that the value FakeConfig receives on apply can be checked even when
    // another control sent the command.
    w.setListSelection(picture::Flip, 1);
    w.command(c.control, c.code);
    EXPECT_TRUE(page->Dirty());
    page->OnApplyChanges();
    EXPECT_EQ(w.boxes.size(), c.warned ? 1u : 0u);
    if (c.warned) {
        EXPECT_EQ(w.boxes[0].text,
                  "Changes may not take effect until the application is next started");
        EXPECT_EQ(w.boxes[0].icon, MessageIcon::Warning);
    }
    // Applying clears the mark even where no box was shown, as with the Configure sheet.
    EXPECT_FALSE(page->NeedsRestart());
    EXPECT_EQ(config.setConfigCalls, 1);
    EXPECT_EQ(config.lastFlip, 1);
    // The warning is given once per change.
    page->OnApplyChanges();
    EXPECT_EQ(w.boxes.size(), c.warned ? 1u : 0u);
}

// OverscanNeedsANewFilter and TheConfigureSheetNeverWarns differ in the player flag alone, which
// shows that the flag, not the control, silences the box.
INSTANTIATE_TEST_SUITE_P(
    Picture, RestartWarning,
    ::testing::Values(
        RestartCase{"FlipActsAtOnce", true, picture::Flip, CBN_SELCHANGE, false},
        RestartCase{"OverscanNeedsANewFilter", true, picture::Overscan, 0, true},
        RestartCase{"TypedHomeDirNeedsANewFilter", true, picture::HomeDir, EN_CHANGE, true},
        RestartCase{"TheConfigureSheetNeverWarns", false, picture::Overscan, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Subtitles ----

TEST_F(PagesTest, SubtitleControlsShowTheStoredSettings) {
    PutNumber("SubSource", 2);
    PutText("SubLang", "Finnish");
    PutNumber("SubSize", 56);
    PutNumber("SubWeight", 900);
    PutText("SubFace", "DejaVu Sans");
    PutText("SubCharset", "cyrillic");
    PutNumber("SubTransparent", 0);
    PutNumber("SubXPos", 20);
    PutNumber("SubYPos", 75);
    FakeWindow& w = NewWindow();
    Open<SubtitlesPage>(w, false);
    using namespace subtitles;
    // SubSource picks between two buttons: 2 checks FromVideo, and the save test below stores 1
    // for FromHome.
    EXPECT_FALSE(w.checked(FromHome));
    EXPECT_TRUE(w.checked(FromVideo));
    ASSERT_EQ(w.controls[Language].items.size(), 16u);
    EXPECT_EQ(w.controls[Language].items.front(), "Danish");
    EXPECT_EQ(w.controls[Language].items.back(), "Swedish");
    EXPECT_EQ(w.text(Language), "Finnish");
    // The size slider goes up in steps of two from 16: position = (size - 16) / 2, so 56 sits at
    // 20, the end of the range.
    const FakeWindow::Control& size = w.controls[Size];
    EXPECT_EQ((std::vector<int>{size.minimum, size.maximum, size.tickEvery, size.position}),
              (std::vector<int>{0, 20, 10, 20}));
    const FakeWindow::Control& weight = w.controls[Weight];
    EXPECT_EQ((std::vector<int>{weight.minimum, weight.maximum, weight.tickEvery, weight.position}),
              (std::vector<int>{0, 4, 2, 4}));
    EXPECT_EQ(w.controls[XPos].tickEvery, 10);
    EXPECT_EQ(w.trackPosition(XPos), 20);
    EXPECT_EQ(w.trackPosition(YPos), 75);
    EXPECT_EQ(w.text(Face), "DejaVu Sans");
    EXPECT_GT(w.listCount(Face), 0);
    ASSERT_EQ(w.listCount(Charset), CharsetCount);
    EXPECT_EQ(w.listItem(Charset, 0), "Western");
    EXPECT_EQ(w.listItem(Charset, 10), "Mac");
    EXPECT_EQ(w.text(Charset), "Cyrillic");  // selected by its text, ignoring case
    EXPECT_FALSE(w.checked(Transparent));
    EXPECT_EQ(w.text(SizeLabel), "(+10)");
    EXPECT_EQ(w.text(WeightLabel), "(Heavy)");
    EXPECT_EQ(w.text(XPosLabel), "(Left 20)");
    EXPECT_EQ(w.text(YPosLabel), "(Top 75)");
    // Without a filter there is nothing in use to show or choose.
    EXPECT_FALSE(w.enabled(ChooseFile));
    EXPECT_FALSE(w.enabled(InUseLanguage));
}

TEST_F(PagesTest, SubtitleControlsSaveEverySetting) {
    FakeWindow& w = NewWindow();
    auto* page = Open<SubtitlesPage>(w, false);
    using namespace subtitles;
    w.setChecked(FromHome, true);
    w.setChecked(FromVideo, false);
    w.setText(Language, "German");
    w.setTrackPosition(Size, 3);
    w.setTrackPosition(Weight, 1);
    w.setTrackPosition(XPos, 90);
    w.setTrackPosition(YPos, 0);
    w.setChecked(Transparent, false);
    w.setText(Face, "Liberation Serif");
    // The charset is chosen by index but stored by name: entry 3 is saved as Greek.
    w.setListSelection(Charset, 3);
    page->OnApplyChanges();
    EXPECT_EQ(StoredNumber("SubSource"), 1);
    EXPECT_EQ(StoredText("SubLang"), "German");
    EXPECT_EQ(StoredNumber("SubSize"), 22);
    EXPECT_EQ(StoredNumber("SubWeight"), 300);
    EXPECT_EQ(StoredNumber("SubXPos"), 90);
    EXPECT_EQ(StoredNumber("SubYPos"), 0);
    EXPECT_EQ(StoredNumber("SubTransparent"), 0);
    EXPECT_EQ(StoredText("SubFace"), "Liberation Serif");
    EXPECT_EQ(StoredText("SubCharset"), "Greek");
}

// (17 - 16) / 2 rounds down to position 0, which is size 16 on the way back. Opening the page and
// applying without a change is thus enough to turn 17 into 16.
TEST_F(PagesTest, AnOddSizeShowsTheLowerPositionAndSavesItsEvenSize) {
    PutNumber("SubSize", 17);
    FakeWindow& w = NewWindow();
    auto* page = Open<SubtitlesPage>(w, false);
    EXPECT_EQ(w.trackPosition(subtitles::Size), 0);
    EXPECT_EQ(w.text(subtitles::SizeLabel), "(-10)");
    page->OnApplyChanges();
    EXPECT_EQ(StoredNumber("SubSize"), 16);
}

struct SliderCase {
    int size, weight, x, y;
    const char *sizeLabel, *weightLabel, *xLabel, *yLabel;
};

class SliderLabels : public PagesTest, public ::testing::WithParamInterface<SliderCase> {};

// Three sliders are set by position and the last one through scroll, yet all four labels are
// checked after it: one scroll must refresh them all.
TEST_P(SliderLabels, NameThePositions) {
    const SliderCase& c = GetParam();
    FakeWindow& w = NewWindow();
    auto* page = Open<SubtitlesPage>(w, false);
    using namespace subtitles;
    w.setTrackPosition(Size, c.size);
    w.setTrackPosition(Weight, c.weight);
    w.setTrackPosition(XPos, c.x);
    w.scroll(YPos, c.y);
    EXPECT_EQ(w.text(SizeLabel), c.sizeLabel);
    EXPECT_EQ(w.text(WeightLabel), c.weightLabel);
    EXPECT_EQ(w.text(XPosLabel), c.xLabel);
    EXPECT_EQ(w.text(YPosLabel), c.yLabel);
    EXPECT_TRUE(page->Dirty());
    EXPECT_FALSE(page->NeedsRestart());
}

// The rows stand on the borders of the labels. Across, 30 is still Left, 31 is Center and 70 is
// Right; the vertical position grows upwards, so 30 is Bottom, 69 is Center and 100 is Top. Size
// labels count from the middle: 10 reads Normal, 11 reads +1.
INSTANTIATE_TEST_SUITE_P(
    Subtitles, SliderLabels,
    ::testing::Values(SliderCase{10, 2, 50, 50, "(Normal)", "(Medium)", "(Center 50)",
                                 "(Center 50)"},
                      SliderCase{0, 0, 30, 30, "(-10)", "(Thin)", "(Left 30)", "(Bottom 30)"},
                      SliderCase{11, 1, 31, 69, "(+1)", "(Light)", "(Center 31)", "(Center 69)"},
                      SliderCase{20, 3, 70, 100, "(+10)", "(Bold)", "(Right 70)", "(Top 100)"}));

struct InUseCase {
    const char* name;
    std::string file;
    std::vector<std::string> languages;
    int selected;
    const char* shownFile;
    std::vector<std::string> listed;
    bool listEnabled;
};

class InUse : public PagesTest, public ::testing::WithParamInterface<InUseCase> {};

// With a file the format is added in brackets; without one the text is (None), whatever the format
// says. A subtitle without languages still gets one list entry, (Undefined), so index 0 is
// selected there too. The list is enabled from two languages on, as one leaves no choice.
TEST_P(InUse, ShowsTheFilterSubtitle) {
    const InUseCase& c = GetParam();
    config.file = c.file;
    config.format = "SubRip";
    config.languages = c.languages;
    config.selectedLanguage = c.selected;
    FakeWindow& w = NewWindow();
    Open<SubtitlesPage>(w, true);
    EXPECT_EQ(w.text(subtitles::InUseFile), c.shownFile);
    EXPECT_TRUE(w.enabled(subtitles::ChooseFile));
    EXPECT_EQ(w.controls[subtitles::InUseLanguage].items, c.listed);
    EXPECT_EQ(w.enabled(subtitles::InUseLanguage), c.listEnabled);
    EXPECT_EQ(w.listSelection(subtitles::InUseLanguage), c.selected);
}

INSTANTIATE_TEST_SUITE_P(
    Subtitles, InUse,
    ::testing::Values(
        InUseCase{"NoFile", "", {}, 0, "(None)", {"(Undefined)"}, false},
        InUseCase{"NoLanguages", "C:\\a.srt", {}, 0, "C:\\a.srt (SubRip)", {"(Undefined)"}, false},
        InUseCase{
            "OneLanguage", "C:\\a.smi", {"Finnish"}, 0, "C:\\a.smi (SubRip)", {"Finnish"}, false},
        InUseCase{"TwoLanguages",
                  "C:\\a.smi",
                  {"English", "French"},
                  1,
                  "C:\\a.smi (SubRip)",
                  {"English", "French"},
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

// A chosen file is loaded with a null language and a chosen language with a null file; the two
// records show which argument was left out. The fake keeps its languages whatever is loaded, so
// entry 1 is still French after the file changed.
TEST_F(PagesTest, ChoosingAFileOrALanguageLoadsItIntoTheFilter) {
    config.file = "C:\\a.smi";
    config.languages = {"English", "French"};
    FakeWindow& w = NewWindow();
    Open<SubtitlesPage>(w, true);
    w.chosenFile = "C:\\Films\\b.srt";
    w.command(subtitles::ChooseFile, 0);
    EXPECT_EQ(w.chooserDescription,
              "All subtitle files (*.srt, *.sub, *.txt, *.smi, *.ssa, *.js, *.rt, *.aqt)");
    EXPECT_EQ(w.chooserPatterns, "*.srt;*.sub;*.txt;*.smi;*.ssa;*.js;*.rt;*.aqt");
    EXPECT_EQ(w.chooserMaxPath, 260u);
    w.setListSelection(subtitles::InUseLanguage, 1);
    w.command(subtitles::InUseLanguage, CBN_SELCHANGE);
    EXPECT_EQ(config.loads, (std::vector<std::string>{"C:\\Films\\b.srt|<none>", "<none>|French"}));
    EXPECT_TRUE(w.boxes.empty());
    // Cancelling the chooser loads nothing.
    w.chosenFile.clear();
    w.command(subtitles::ChooseFile, 0);
    EXPECT_EQ(config.loads.size(), 2u);
}

TEST_F(PagesTest, AFileThatDoesNotLoadIsReportedAndTheStoreShown) {
    config.loadResult = E_FAIL;
    config.file = "C:\\old.srt";
    config.format = "SubRip";
    FakeWindow& w = NewWindow();
    Open<SubtitlesPage>(w, true);
    // Planted so that the last check proves the page asked the filter again: the file name it
    // shows must be the one FakeConfig reports, not this text or the file that failed.
    w.setText(subtitles::InUseFile, "stale");
    w.chosenFile = "C:\\bad.srt";
    w.command(subtitles::ChooseFile, 0);
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].text, "Can not load subtitle file!");
    EXPECT_EQ(w.boxes[0].caption, "Lumetrix");
    EXPECT_EQ(w.boxes[0].icon, MessageIcon::Warning);
    EXPECT_EQ(w.text(subtitles::InUseFile), "C:\\old.srt (SubRip)");
}

TEST_F(PagesTest, SubtitleChangesReachTheFilterWithoutAWarning) {
    FakeWindow& w = NewWindow();
    auto* page = Open<SubtitlesPage>(w, true);
    w.command(subtitles::Face, CBN_EDITCHANGE);
    page->OnApplyChanges();
    EXPECT_TRUE(w.boxes.empty());
    EXPECT_EQ(config.setConfigCalls, 1);
    // Sent on the same page after a quiet apply, so the one box counted at the end comes from this
    // change.
    w.command(subtitles::FromVideo, 0);  // where files are looked for: only a new filter
    page->OnApplyChanges();
    EXPECT_EQ(w.boxes.size(), 1u);
}

// ---- Help/About ----

struct HelpCase {
    const char* name;
    const char* homeDir;
    int shellResult;
    bool complaint;
};

class HelpButton : public PagesTest, public ::testing::WithParamInterface<HelpCase> {};

// shellResult is what the fake shell call returns. ShellExecute reports success with a value above
// 32, so 42 is a success and 32 is the highest failure. The file is named the same with and
// without the trailing backslash in HomeDir, and the attempt is recorded even when it fails.
TEST_P(HelpButton, OpensTheReadmeInTheHomeDirectory) {
    const HelpCase& c = GetParam();
    PutText("HomeDir", c.homeDir);
    FakeWindow& w = NewWindow();
    w.shellResult = c.shellResult;
    Open<AboutPage>(w, false);
    w.command(about::Help, 0);
    EXPECT_EQ(w.opened, (std::vector<std::string>{"open C:\\Lumetrix\\readme.htm"}));
    ASSERT_EQ(w.boxes.size(), c.complaint ? 1u : 0u);
    if (c.complaint) {
        EXPECT_EQ(w.boxes[0].text, "Can't find help file!");
        EXPECT_EQ(w.boxes[0].icon, MessageIcon::Error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    About, HelpButton,
    ::testing::Values(HelpCase{"WithoutTrailingBackslash", "C:\\Lumetrix", 42, false},
                      HelpCase{"WithTrailingBackslash", "C:\\Lumetrix\\", 42, false},
                      HelpCase{"ShellFailureIsReported", "C:\\Lumetrix", 32, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The separator is added when the directory does not end in one, and that holds for a directory of
// no characters as well.
TEST(AboutPaths, AnEmptyHomeDirectoryStillNamesTheFile) {
    FilterSettings s;
    s.HomeDir[0] = 0;
    EXPECT_EQ(AboutPage::HelpFilePath(s, ""), "\\readme.htm");
}

// The installer puts the help page beside the library and leaves HomeDir at its default: the
// page beside the library is opened unless the home directory has one of its own.
TEST_F(PagesTest, TheHelpBesideTheLibraryStandsInForAMissingOne) {
    const std::string library = "C:\\WINDOWS\\SYSTEM32\\Lumetrix.ax";
    // Three states in turn: with no readme on disk the home path is given; with one beside the
    // library, that one; with both, home wins. The files are written under driveC, the host
    // directory that stands for C:.
    FilterSettings s;  // HomeDir C:\Lumetrix
    EXPECT_EQ(AboutPage::HelpFilePath(s, library), "C:\\Lumetrix\\readme.htm");  // neither
    testsupport::WriteHostFile(machine.driveC() + "/WINDOWS/SYSTEM32/readme.htm", "<html>");
    EXPECT_EQ(AboutPage::HelpFilePath(s, library), "C:\\WINDOWS\\SYSTEM32\\readme.htm");
    testsupport::WriteHostFile(machine.driveC() + "/Lumetrix/readme.htm", "<html>");
    EXPECT_EQ(AboutPage::HelpFilePath(s, library), "C:\\Lumetrix\\readme.htm");
}

// ---- the page objects ----

TEST_F(PagesTest, PagesConnectOnlyToAFilter) {
    HRESULT hr;
    auto* page = static_cast<SettingsPage*>(AboutPage::CreateInstance(nullptr, &hr));
    page->NonDelegatingAddRef();
    pages.push_back(page);
    IUnknown* object = &config;
    EXPECT_EQ(page->SetObjects(1, &object), S_OK);
    // The fake starts at 0, so 1 means that the page kept exactly one reference, whatever it took
    // and gave back on the way.
    EXPECT_EQ(config.refs, 1);
    // Zero objects is the way to disconnect: the page gives its reference back.
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    EXPECT_EQ(config.refs, 0);
    // There is no filter left to leave, hence the refusal; TearDown asks Config first for this
    // reason.
    EXPECT_EQ(page->OnDisconnect(), E_UNEXPECTED);
    ui::PROPPAGEINFO info;
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.title, "Help/About");
    EXPECT_EQ(info.width, 215);
    EXPECT_EQ(info.height, 134);
}

TEST(PageResources, TitlesAndDialogSizes) {
    EXPECT_EQ(LoadResourceString(ProductString), "Lumetrix");
    EXPECT_EQ(LoadResourceString(PictureTitle), "Picture");
    EXPECT_EQ(LoadResourceString(SubtitlesTitle), "Subtitles");
    EXPECT_EQ(LoadResourceString(AboutTitle), "Help/About");
    // The second argument counts the closing NUL, so 4 leaves room for three letters of Picture.
    EXPECT_EQ(LoadResourceString(PictureTitle, 4), "Pic");
    ASSERT_NE(DialogResource(PictureDialog), nullptr);
    EXPECT_EQ(DialogResource(PictureDialog)->height, 268);
    EXPECT_EQ(DialogResource(SubtitlesDialog)->height, 267);
    EXPECT_EQ(DialogResource(AboutDialog)->height, 134);
    EXPECT_EQ(DialogResource(999), nullptr);
}

}  // namespace
}  // namespace lumetrix
