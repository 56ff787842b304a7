// A plug-in that ran the progress window from a worker and showed the
// browser window can be unloaded, and loaded and used again: nothing left in
// the main loop or in the web engine points into it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>

namespace {

using IterateFn = int (*)(void*, int);

// A source or handler left behind by the unloaded module would call into
// unmapped code now.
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

TEST(Unload, AModuleThatRanTheProgressAndBrowserWindowsUnloadsAndComesBack) {
    for (int round = 0; round < 2; ++round) {
        void* probe = dlopen(KIVO_UI_RUN_PROBE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(probe, nullptr) << dlerror();
        auto run = reinterpret_cast<int (*)()>(dlsym(probe, "KivoUiProbeRun"));
        auto signIn = reinterpret_cast<int (*)()>(dlsym(probe, "KivoUiProbeSignIn"));
        ASSERT_NE(run, nullptr);
        ASSERT_NE(signIn, nullptr);
        if (run() == 0) {
            dlclose(probe);
            GTEST_SKIP() << "no display";
        }
        EXPECT_EQ(signIn(), 5) << "round " << round;
        ASSERT_EQ(dlclose(probe), 0);
        EXPECT_EQ(dlopen(KIVO_UI_RUN_PROBE, RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "the module is still mapped after round " << round;
        void* webkit = dlopen("libwebkit2gtk-4.1.so.0", RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(webkit, nullptr) << "the web engine went with the module";
        if (webkit != nullptr) {
            dlclose(webkit);
        }
        RunMainLoopFor(std::chrono::milliseconds(300));
    }
}
