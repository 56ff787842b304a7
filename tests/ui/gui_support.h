// Helpers for tests that open real windows under Xvfb.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "bitmap.h"
#include "lumo_dialog.h"

namespace kivo::uitest {

// True when GTK runs on a display; tests skip themselves otherwise.
bool HaveDisplay();

// Window tests laid out with US-English metrics; skipped without a display.
class UsEnglishWindowTest : public ::testing::Test {
protected:
    void SetUp() override;
};

// Runs `dialog` modally. `body` runs once its first paint is on the screen;
// if the body does not end the dialog, it is ended with -2 afterwards (and
// with -3 if nothing happens for ten seconds). Returns the end code.
int RunDialog(CLumoDialog& dialog, const std::function<void()>& body);

// Runs the main loop for `ms` milliseconds.
void PumpFor(int ms);
// Runs the main loop until `done` or `ms` milliseconds; the final `done()`.
bool PumpUntil(const std::function<bool()>& done, int ms = 3000);

// The dialog's pixels as the X server shows them.
std::unique_ptr<ui::Bitmap> Shot(CLumoDialog& dialog);

// Where a control lies in its dialog's window, in pixels.
ui::Rect WidgetRect(GtkWidget* widget);

// Moves the real pointer to a point of the dialog's window.
void MovePointerTo(CLumoDialog& dialog, int x, int y);

// The region of `shot` at (x, y) equals `part` of `image`, pixel for pixel.
::testing::AssertionResult ShowsImage(const ui::Bitmap& shot, int x, int y, const ui::Bitmap& image,
                                      ui::Rect part);

// Pixels of `shot` within `r` that have exactly `color`.
int CountColour(const ui::Bitmap& shot, ui::Rect r, ui::Argb color);

// The user's display language while alive (LC_ALL), e.g. "ar_SA.UTF-8".
class DisplayLanguage {
public:
    explicit DisplayLanguage(const char* locale);
    ~DisplayLanguage();

private:
    std::string m_saved;
    bool m_wasSet;
};

std::string Describe(ui::Argb c);

}  // namespace kivo::uitest
