#include "outcome_observer.h"

#include <mutex>

namespace KivoPlugin {
namespace {

struct Observer {
    std::mutex mutex;
    KivoOutcomeObserver call = nullptr;
    void* context = nullptr;
};

Observer& TheObserver() {
    static Observer observer;
    return observer;
}

}  // namespace

void SetOutcomeObserver(KivoOutcomeObserver observer, void* context) noexcept {
    Observer& o = TheObserver();
    std::lock_guard lock(o.mutex);
    o.call = observer;
    o.context = context;
}

void NotifyOutcome(CPluginAPI* object, bool run, KivoOperationOutcome outcome) noexcept {
    Observer& o = TheObserver();
    KivoOutcomeObserver call = nullptr;
    void* context = nullptr;
    {
        std::lock_guard lock(o.mutex);
        call = o.call;
        context = o.context;
    }
    // Outside the lock: the observer may call back into the plug-in.
    if (call != nullptr) {
        call(context, object, run, outcome);
    }
}

}  // namespace KivoPlugin
