// A reference on the plug-in's own library for the length of an operation.
// The host's loop keeps running while the plug-in runs or signs in, and a
// callback of the host may close the library meanwhile; the code that is
// still running must stay mapped until it is done.
#pragma once

namespace KivoPlugin {

class ModuleHold {
public:
    // Takes a reference on the library this code was loaded from (none when
    // it is linked into a program).
    ModuleHold() noexcept;
    // Parks a reference that is still held.
    ~ModuleHold();
    ModuleHold(const ModuleHold&) = delete;
    ModuleHold& operator=(const ModuleHold&) = delete;

    // Drops the reference from the next dispatch of the default main context,
    // with dlclose itself as a one-shot callback, so that nothing of the
    // plug-in is left to run once it returns, and a close that fails is not
    // tried again and again. Only for a caller that owns the context
    // and keeps owning it after its call into the plug-in: the dispatch then
    // comes once that thread is back in the host's loop, out of the plug-in.
    void ReleaseFromLoop() noexcept;

    // Keeps the reference until the host next calls into the plug-in
    // (ReleaseParkedModuleHolds): dropped here it could be the last one, and
    // the return from dlclose would land in unmapped code.
    void Park() noexcept;

    // ReleaseFromLoop when the caller owned the default main context on
    // entering the plug-in (and so still does), Park otherwise.
    void Release(bool callerOwnsContext) noexcept {
        if (callerOwnsContext) {
            ReleaseFromLoop();
        } else {
            Park();
        }
    }

private:
    void* m_handle = nullptr;
};

// Drops the references parked by operations that have ended. For the entry
// points the host calls: a host that calls in holds the library itself, so
// none of these references can be the last.
void ReleaseParkedModuleHolds() noexcept;

}  // namespace KivoPlugin
