// Which keys the dialogs treat alike: a key has more than one keysym (the
// keypad's, the ISO layouts'), and each dialog must take them all.
#pragma once

#include <gdk/gdk.h>

namespace kivo::ui {

inline bool IsEnterKey(guint keyval) {
    return keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter;
}

// Shift+Tab arrives as ISO_Left_Tab.
inline bool IsTab(guint keyval) {
    return keyval == GDK_KEY_Tab || keyval == GDK_KEY_KP_Tab || keyval == GDK_KEY_ISO_Left_Tab;
}

}  // namespace kivo::ui
