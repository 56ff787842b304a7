#include <gtest/gtest.h>

#include "window_class.h"

using kivo::host::WindowClassFor;

// The class is the desktop entry's name, for the plug-ins by path or by name.
TEST(WindowClass, TheEntryNameOfEachPlugin) {
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/lib/x86_64-linux-gnu/kivo/plugins/KivoBoxPlugin.dpo", "kivo-send-to-box"},
        {"KivoEvernotePlugin", "kivo-send-to-evernote"},
        {"KivoEvernotePlugin.dpo", "kivo-send-to-evernote"},
        {"./plugins/Other.dpo", "kivo-host"},
        {"KivoPlugin.dpo", "kivo-host"},
        {"Kivo..Plugin.dpo", "kivo-host"},
        {"Kivo Box Plugin.dpo", "kivo-host"},
    };
    for (const auto& [plugin, expected] : cases) {
        EXPECT_EQ(WindowClassFor(plugin), expected) << plugin;
    }
}
