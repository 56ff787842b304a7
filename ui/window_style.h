// The extended style a window of the kit carries, with the bit values the
// dialog templates use; kept on the widget itself.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "dialog_templates.h"

namespace kivo::ui {

constexpr std::uint32_t WS_EX_LAYOUTRTL = kivo::res::style::kExLayoutRtl;
constexpr std::uint32_t WS_EX_RTLREADING = kivo::res::style::kExRtlReading;

std::uint32_t GetWindowExStyle(GtkWidget* window);
void SetWindowExStyle(GtkWidget* window, std::uint32_t exStyle);

}  // namespace kivo::ui

// True when `hwnd` is a window whose layout runs right to left.
bool IsWindowRTL(GtkWidget* hwnd);
