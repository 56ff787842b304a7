// The reference a run keeps on its own library: the host may close the
// library in the middle of the run, and it goes only once nothing of it is
// left to run.
#include <dlfcn.h>
#include <glib.h>
#include <gtest/gtest.h>

namespace {

bool Mapped() {
    void* handle = dlopen(KIVO_HOLD_MODULE, RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) {
        dlclose(handle);
    }
    return handle != nullptr;
}

void Call(void* library, const char* name) {
    auto fn = reinterpret_cast<void (*)()>(dlsym(library, name));
    ASSERT_NE(fn, nullptr) << name;
    fn();
}

}  // namespace

TEST(ModuleHold, ReleasedFromTheLoopOnceTheCallerIsBackInIt) {
    ASSERT_TRUE(g_main_context_acquire(nullptr));  // the host's thread, calling from its loop
    void* library = dlopen(KIVO_HOLD_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    Call(library, "KivoHoldUntilLoop");
    dlclose(library);  // the host closed it during the run
    EXPECT_TRUE(Mapped()) << "unmapped before the host's loop turned";
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    EXPECT_FALSE(Mapped()) << "still mapped after the loop turned";
    g_main_context_release(nullptr);
}

TEST(ModuleHold, ParkedUntilTheHostCallsInAgain) {
    void* library = dlopen(KIVO_HOLD_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    Call(library, "KivoHoldAndPark");
    dlclose(library);
    EXPECT_TRUE(Mapped()) << "unmapped under a parked hold";
    // The host loads it again and calls in: the parked hold goes, the host's
    // own reference stays, and the host's close is the last.
    library = dlopen(KIVO_HOLD_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    Call(library, "KivoReleaseParked");
    EXPECT_TRUE(Mapped());
    dlclose(library);
    EXPECT_FALSE(Mapped());
}
