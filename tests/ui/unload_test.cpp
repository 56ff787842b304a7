// A plug-in that showed a window can be unloaded, and loaded and used again:
// nothing in the toolkit still points into it, and the toolkit stays.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>

namespace {

using IterateFn = int (*)(void*, int);

// Runs GLib's main loop for a while: a source left behind by the unloaded
// module would call into unmapped code now.
void RunMainLoopFor(std::chrono::milliseconds span) {
    void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(glib, nullptr);
    auto iterate = reinterpret_cast<IterateFn>(dlsym(glib, "g_main_context_iteration"));
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        iterate(nullptr, 0);
    }
    dlclose(glib);
}

}  // namespace

TEST(Unload, AModuleThatShowedAWindowUnloadsAndComesBack) {
    for (int round = 0; round < 2; ++round) {
        void* probe = dlopen(KIVO_UI_PROBE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(probe, nullptr) << dlerror();
        auto show = reinterpret_cast<int (*)()>(dlsym(probe, "KivoUiProbeShowMessage"));
        ASSERT_NE(show, nullptr);
        const int code = show();
        if (code == -1 || code == 1) {
            dlclose(probe);
            GTEST_SKIP() << "no display";
        }
        EXPECT_EQ(code, 7) << "round " << round;
        ASSERT_EQ(dlclose(probe), 0);
        EXPECT_EQ(dlopen(KIVO_UI_PROBE, RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "the module is still mapped after round " << round;
        void* gtk = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(gtk, nullptr) << "the toolkit went with the module";
        if (gtk != nullptr) {
            dlclose(gtk);
        }
        RunMainLoopFor(std::chrono::milliseconds(150));
    }
}
