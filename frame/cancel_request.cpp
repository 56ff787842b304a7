#include "cancel_request.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace KivoPlugin {
namespace {

struct Registry {
    std::mutex mutex;
    std::vector<const FunctionRef*> cancels;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

}  // namespace

CancelRegistration::CancelRegistration(FunctionRef cancel) : m_cancel(cancel) {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.cancels.push_back(&m_cancel);
}

// Under the lock the cancels are called with: once this returns, none runs.
CancelRegistration::~CancelRegistration() {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.cancels.erase(std::find(r.cancels.begin(), r.cancels.end(), &m_cancel));
}

std::int32_t CancelOperationsUnderWay() noexcept {
    Registry& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    for (const FunctionRef* cancel : r.cancels) {
        try {
            (*cancel)();
        } catch (...) {  // no exception crosses to the host
        }
    }
    return static_cast<std::int32_t>(r.cancels.size());
}

}  // namespace KivoPlugin
