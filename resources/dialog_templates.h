// The three dialog templates and the browser control's initialisation record.
// Sizes are dialog units; the windows size themselves from the layout metrics
// once they are initialised, so the template size matters only until then.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "languages.h"

namespace kivo::res {

enum DialogId : int {
    kSignInDialog = 105,
    kMessageDialog = 110,
    kProgressDialog = 115,
};

enum ControlId : int {
    kBrowserControl = 1016,
    kProgressBarControl = 1018,
};

// Window style bits the templates use (values as the Windows headers define them).
namespace style {
constexpr std::uint32_t kPopup = 0x80000000;
constexpr std::uint32_t kChild = 0x40000000;
constexpr std::uint32_t kVisible = 0x10000000;
constexpr std::uint32_t kClipChildren = 0x02000000;
constexpr std::uint32_t kSysMenu = 0x00080000;
constexpr std::uint32_t kTabStop = 0x00010000;
constexpr std::uint32_t kSetFont = 0x00000040;
constexpr std::uint32_t kFixedSys = 0x00000008;
constexpr std::uint32_t kSmoothProgress = 0x00000001;
constexpr std::uint32_t kExControlParent = 0x00010000;
constexpr std::uint32_t kExLayoutRtl = 0x00400000;
constexpr std::uint32_t kExRtlReading = 0x00002000;
}  // namespace style

struct DialogControl {
    int id;
    std::string windowClass;
    std::uint32_t style;
    int x, y, cx, cy;
};

struct DialogTemplate {
    int id;
    std::uint32_t style;
    std::uint32_t exStyle;
    int x, y, cx, cy;
    int fontPointSize;
    int fontWeight;
    bool fontItalic;
    int fontCharset;
    std::u16string fontFace;
    std::vector<DialogControl> controls;

    bool IsRightToLeft() const { return (exStyle & style::kExLayoutRtl) != 0; }
};

// Template `id` in resource language `language`; nothing for an unknown id or language.
std::optional<DialogTemplate> FindDialogTemplate(int id, LangId language);

// The dialog-initialisation record of template `id` (only 105 has one): for
// each control, its id, the message that loads it, the data length and the data,
// then a zero terminator. Empty when the template has none.
std::vector<std::uint8_t> FindDialogInitRecord(int id, LangId language);

}  // namespace kivo::res
