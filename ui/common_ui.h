// Per-language layout metrics: sizes in device pixels (and one grey level)
// that the windows look up by a small integer ID, and the language's default
// font face. Windows reach the current object through p_gCommonUI.
#pragma once

#include <cstdint>
#include <string>

namespace kivo::ui {

// The metric IDs the code names. The table holds IDs 1 to 239; the rest are
// served to whoever asks through ICommonUI but named nowhere here.
enum class Metric : int {
    // Read by the kit's windows.
    kRuleGrey = 1,        // grey level of the windows' frames and of the rules below
                          // title bars and above toolbars
    kToolbarHeight = 2,   // the bottom strip that holds a window's buttons
    kTitleBarHeight = 3,  // the band at the top that drags the window
    kProgressWidth = 40,
    kProgressHeight = 41,
    kProgressTitleBarHeight = 42,
    kMessageHeight = 49,  // before the message grows it
    kMessageWidth = 90,   // before the message grows it
    kProgressCancelWidth = 120,
    kProgressCancelFromRight = 121,  // from the button's right edge to the window's
    kProgressCancelHeight = 131,

    // Derived by formula and read by no window of the kit. Their names come
    // from how the formulas put them together: parts of a 1024 × 640 window,
    // title bar and toolbar included.
    kMainWidth = 4,
    kMainBandHeight = 5,  // below the title bar
    kMainBodyHeight = 6,  // below the band, above the toolbar
    kMainPaneWidth = 7,
    kMainSecondPaneWidth = 8,
    kMainBodyTop = 9,
    kMainBesidePaneWidth = 10,        // the width the pane leaves, less a 2-pixel rule
    kMainBesideSecondPaneWidth = 11,  // the same for the second pane
    kMainBelowTitleBar = 14,
    kMainBesidePaneOuterWidth = 15,
    kMainBesideSecondPaneOuterWidth = 16,
    kMainHeight = 17,
    kMainBesidePaneInnerWidth = 18,
    kMainMiddleHeight = 19,  // band and body
    kMainTitleBarHeight = 20,
    kMainSidePanelWidth = 22,
    kMainSecondMiddleHeight = 23,
    kMainSecondTitleBarHeight = 24,
    kMainGapWidth = 25,  // what the second pane and the side panel leave
    kMainInnerWidth = 26,
    kMainGapInnerWidth = 27,
    kMainThirdMiddleHeight = 28,
    kMainThirdTitleBarHeight = 30,
    kLabelledRowWidth = 155,
    kRowFieldWidth = 157,  // the row less its label, which is as wide as the language's text
};

}  // namespace kivo::ui

namespace Zenta {

class ICommonUI {
public:
    virtual ~ICommonUI() = default;
    // The metric `ID` (1 to 239); 0 for an ID outside that range or one the
    // language does not define.
    virtual int Get(int ID) const = 0;
    int Get(kivo::ui::Metric id) const { return Get(static_cast<int>(id)); }
    virtual std::u16string GetDefaultFont() const = 0;
};

class CCommonUIFactory {
public:
    // A new object for the whole LANGID (primary and sublanguage together);
    // every LANGID that is not one of the 31 gets US English. The caller owns it.
    static ICommonUI* Create(std::uint16_t LangID);
};

}  // namespace Zenta

// The metrics of the current user-interface language. Each creation point
// stores a fresh object here and never deletes the one it replaces: a window
// that fetched the old pointer may still be using it.
extern Zenta::ICommonUI* p_gCommonUI;

namespace kivo::ui {

// p_gCommonUI, or US English when no creation point has run yet, so that a
// window opened too early still lays itself out instead of crashing.
const Zenta::ICommonUI& CommonUI();

}  // namespace kivo::ui
