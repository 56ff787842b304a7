#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "lumo_dialog.h"
#include "lumo_message_dlg.h"

// Registered a second time to run without a display; skipped with one.
TEST(NoDisplay, WindowsSayTheyCannotOpenAndMessagesGoToStandardError) {
    if (std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr) {
        GTEST_SKIP() << "runs without a display only";
    }
    CLumoDialog plain(110);
    EXPECT_EQ(plain.DoModal(), -1);
    EXPECT_EQ(plain.GetSafeHwnd(), nullptr);

    CLumoMessageDlg message(u"Evernote : Upload failed.", 16);
    testing::internal::CaptureStderr();
    EXPECT_EQ(message.DoModal(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Orvo Scan\nEvernote : Upload failed.\n");
}

// The one line a window writes when it cannot open says which of the causes
// it was: nothing named a display, or the named one could not be opened.
// Registered again with a display name nobody serves; skipped with a real one.
TEST(NoDisplay, TheReasonTellsAMissingDisplayFromOneThatCannotOpen) {
    const char* display = std::getenv("DISPLAY");
    const bool unserved = display != nullptr && std::string(display) == ":4242";
    if ((display != nullptr && !unserved) || std::getenv("WAYLAND_DISPLAY") != nullptr) {
        GTEST_SKIP() << "runs without a display, or with one nobody serves";
    }
    CLumoDialog plain(110);
    testing::internal::CaptureStderr();
    EXPECT_EQ(plain.DoModal(), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              unserved ? "kivo: no window: the display could not be opened\n"
                       : "kivo: no window: no display\n");
}
