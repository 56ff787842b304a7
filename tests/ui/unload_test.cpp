// A plug-in that showed its windows can be unloaded, and loaded and used
// again: nothing left in the main loop, the toolkit or the web engine points
// into it, and those libraries stay. The test program links no toolkit: the
// modules bring it in.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

namespace {

using IterateFn = int (*)(void*, int);

// Runs GLib's main loop for a while: a source or handler left behind by the
// unloaded module would call into unmapped code now.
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

// Two rounds of: load `probe`, `use` it (false: no display here), unload it;
// then the probe is gone, `library` is still mapped and the loop runs on.
void UnloadsAndComesBack(const char* probe, const char* library,
                         const std::function<bool(void*, int round)>& use,
                         std::chrono::milliseconds loop) {
    for (int round = 0; round < 2; ++round) {
        void* module = dlopen(probe, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        if (!use(module, round)) {
            dlclose(module);
            GTEST_SKIP() << "no display";
        }
        ASSERT_EQ(dlclose(module), 0);
        EXPECT_EQ(dlopen(probe, RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "the module is still mapped after round " << round;
        void* kept = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_NE(kept, nullptr) << library << " went with the module";
        if (kept != nullptr) {
            dlclose(kept);
        }
        RunMainLoopFor(loop);
    }
}

template <typename F>
F Symbol(void* module, const char* name) {
    return reinterpret_cast<F>(dlsym(module, name));
}

}  // namespace

TEST(Unload, AModuleThatShowedAWindowUnloadsAndComesBack) {
    UnloadsAndComesBack(
        KIVO_UI_PROBE, "libgtk-3.so.0",
        [](void* module, int round) {
            auto show = Symbol<int (*)()>(module, "KivoUiProbeShowMessage");
            EXPECT_NE(show, nullptr);
            const int code = show != nullptr ? show() : -1;
            if (code == -1 || code == 1) {
                return false;
            }
            EXPECT_EQ(code, 7) << "round " << round;
            return true;
        },
        std::chrono::milliseconds(150));
}

TEST(Unload, AModuleThatRanTheProgressAndBrowserWindowsUnloadsAndComesBack) {
    UnloadsAndComesBack(
        KIVO_UI_RUN_PROBE, "libwebkit2gtk-4.1.so.0",
        [](void* module, int round) {
            auto run = Symbol<int (*)()>(module, "KivoUiProbeRun");
            auto signIn = Symbol<int (*)()>(module, "KivoUiProbeSignIn");
            EXPECT_NE(run, nullptr);
            EXPECT_NE(signIn, nullptr);
            if (run == nullptr || signIn == nullptr || run() == 0) {
                return false;
            }
            EXPECT_EQ(signIn(), 5) << "round " << round;
            return true;
        },
        std::chrono::milliseconds(300));
}
