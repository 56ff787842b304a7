// Per-language layout metrics: sizes in device pixels (and one grey level)
// that the windows look up by a small integer ID, and the language's default
// font face. Windows reach the current object through p_gCommonUI.
#pragma once

#include <cstdint>
#include <string>

namespace Zenta {

class ICommonUI {
public:
    virtual ~ICommonUI() = default;
    // The metric `ID` (1 to 239); 0 for an ID outside that range or one the
    // language does not define.
    virtual int Get(int ID) const = 0;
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
