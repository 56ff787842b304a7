/*
 * Builds dialog descriptions from constants, chosen by dialog id and resource language. Both
 * lookups reject a language outside kResourceLanguages, one with an empty optional and the other
 * with an empty vector. The template lookup starts from shared defaults and adds each case's own
 * style, size and controls; the record lookup wraps the browser control's serialized state in a
 * header and a terminator. Nothing is kept between calls, so each result belongs to its caller.
 */
#include "dialog_templates.h"

#include <algorithm>
#include <array>

namespace kivo::res {
namespace {

bool IsResourceLanguage(LangId language) {
    return std::find(kResourceLanguages.begin(), kResourceLanguages.end(), language) !=
           kResourceLanguages.end();
}

constexpr std::uint32_t kRtlFlags = style::kExLayoutRtl | style::kExRtlReading;

// Writes v least significant byte first whatever the host's byte order, so 76 becomes 4C 00 00 00.
// The buffer must already hold at + 4 bytes, as nothing here grows it or checks the range.
void Put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// A class identifier in the byte order of a GUID in memory: the first three
// groups little-endian, the last two as written.
void PutGuid(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t d1, std::uint16_t d2,
             std::uint16_t d3, const std::array<std::uint8_t, 8>& d4) {
    Put32(out, at, d1);
    out[at + 4] = static_cast<std::uint8_t>(d2);
    out[at + 5] = static_cast<std::uint8_t>(d2 >> 8);
    out[at + 6] = static_cast<std::uint8_t>(d3);
    out[at + 7] = static_cast<std::uint8_t>(d3 >> 8);
    std::copy(d4.begin(), d4.end(), out.begin() + at + 8);
}

// The web-browser control's persisted state: its extent in HIMETRIC units and
// the class identifiers of the control and of its default document.
std::vector<std::uint8_t> BrowserControlStream(LangId language) {
    // Only the two extent fields depend on the language: US English gets 15319 by 12383, the
    // others 14843 by 12118.
    const bool english = language == kEnglishUS;
    std::vector<std::uint8_t> data(160, 0);
    Put32(data, 4, 76);
    Put32(data, 8, english ? 15319 : 14843);
    Put32(data, 12, english ? 12383 : 12118);
    Put32(data, 40, 76);
    Put32(data, 52, 1);
    // The identifier fills bytes 56 to 71, so the next field can start at 72; its first group is
    // stored as E0 D0 57 00.
    PutGuid(data, 56, 0x0057D0E0, 0x3573, 0x11CF, {0xAE, 0x69, 0x08, 0x00, 0x2B, 0x2E, 0x12, 0x62});
    Put32(data, 72, 10);
    Put32(data, 80, 76);
    PutGuid(data, 84, 0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46});
    Put32(data, 100, 128);
    Put32(data, 140, 1);
    return data;
}

}  // namespace

std::optional<DialogTemplate> FindDialogTemplate(int id, LangId language) {
    if (!IsResourceLanguage(language)) {
        return std::nullopt;
    }
    using namespace style;
    // Arabic and Hebrew templates carry the mirrored layout and reading order.
    const std::uint32_t rtl = IsRightToLeftLanguage(language) ? kRtlFlags : 0;
    DialogTemplate t{.id = id,
                     .style = 0,
                     .exStyle = rtl,
                     .x = 0,
                     .y = 0,
                     .cx = 0,
                     .cy = 0,
                     .fontPointSize = 8,
                     .fontWeight = 400,
                     .fontItalic = false,
                     .fontCharset = 1,
                     .fontFace = u"Orvo Simplified",
                     .controls = {}};
    switch (id) {
        case kSignInDialog:
            t.style = kPopup | kClipChildren | kSysMenu | kSetFont | kFixedSys;
            t.cx = 625;
            t.cy = 359;
            t.controls.push_back({kBrowserControl, "{8856F961-340A-11D0-A96B-00C04FD705A2}",
                                  kChild | kVisible | kTabStop, 1, 35, 386, 288});
            return t;
        case kMessageDialog:
            t.style = kPopup | kSysMenu | kSetFont | kFixedSys;
            t.cx = 316;
            t.cy = 183;
            return t;
        case kProgressDialog:
            t.style = kPopup | kVisible | kClipChildren | kSysMenu | kSetFont | kFixedSys;
            // Or-ed in rather than assigned, so that the right-to-left bits set above survive for
            // Arabic and Hebrew.
            t.exStyle |= kExControlParent;
            t.cx = 198;
            t.cy = 52;
            t.controls.push_back({kProgressBarControl, "msctls_progress32",
                                  kChild | kVisible | kSmoothProgress, 7, 31, 125, 14});
            return t;
        default:
            return std::nullopt;
    }
}

std::vector<std::uint8_t> FindDialogInitRecord(int id, LangId language) {
    if (id != kSignInDialog || !IsResourceLanguage(language)) {
        return {};
    }
    constexpr std::uint16_t kLoadFromStream = 0x0376;
    std::vector<std::uint8_t> data = BrowserControlStream(language);
    // For control 1016 (0x03F8) the header reads F8 03, then 76 03, then the length 160 as A0 00
    // 00 00. With the data and the two closing zero bytes the record comes to 8 + 160 + 2 = 170
    // bytes.
    std::vector<std::uint8_t> record(8, 0);
    record[0] = static_cast<std::uint8_t>(kBrowserControl & 0xff);
    record[1] = static_cast<std::uint8_t>(kBrowserControl >> 8);
    record[2] = static_cast<std::uint8_t>(kLoadFromStream & 0xff);
    record[3] = static_cast<std::uint8_t>(kLoadFromStream >> 8);
    Put32(record, 4, static_cast<std::uint32_t>(data.size()));
    record.insert(record.end(), data.begin(), data.end());
    record.push_back(0);
    record.push_back(0);
    return record;
}

}  // namespace kivo::res
