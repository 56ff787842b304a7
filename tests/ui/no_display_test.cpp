#include <gtest/gtest.h>

#include <cstdlib>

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
