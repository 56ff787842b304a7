// The release of a run's hold from the host's loop when closing its library
// fails: the loop must not try again and again. This program puts its own
// dlclose in front of the system's (it is exported, and the hold's library
// calls the first one it finds), failing for the library under test.
#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>

namespace {

void* g_failFor = nullptr;  // the handle whose close fails
int g_failedCloses = 0;

}  // namespace

extern "C" __attribute__((visibility("default"))) int dlclose(void* handle) {
    static const auto next = reinterpret_cast<int (*)(void*)>(dlsym(RTLD_NEXT, "dlclose"));
    if (handle == g_failFor) {
        ++g_failedCloses;
        return 1;  // as a close that failed reports it
    }
    return next(handle);
}

namespace {

TEST(ModuleHold, AFailedCloseFromTheLoopIsNotTriedAgain) {
    ASSERT_TRUE(g_main_context_acquire(nullptr));  // the host's thread, calling from its loop
    void* library = dlopen(KIVO_HOLD_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto hold = reinterpret_cast<void (*)()>(dlsym(library, "KivoHoldUntilLoop"));
    ASSERT_NE(hold, nullptr);
    g_failFor = library;  // the hold's handle is the same library's
    hold();
    for (int turn = 0; turn < 20; ++turn) {
        g_main_context_iteration(nullptr, FALSE);
    }
    EXPECT_EQ(g_failedCloses, 1) << "the loop kept closing the library";
    EXPECT_FALSE(g_main_context_pending(nullptr)) << "something is still to run";
    g_failFor = nullptr;
    dlclose(library);  // the hold's reference, which its close did not drop
    dlclose(library);
    g_main_context_release(nullptr);
}

}  // namespace
