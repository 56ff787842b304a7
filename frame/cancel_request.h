// A host's request to cancel what is under way (KivoCancelOperations): a run
// registers, while it uploads, what pressing its Cancel means, and the
// request presses it.
#pragma once

#include <cstdint>

#include "main_context.h"

namespace KivoPlugin {

// `cancel` may be called, from any thread and at most once a request, from
// construction until the destructor has returned; it must not wait for
// anything, and must stay callable for that long.
class CancelRegistration {
public:
    explicit CancelRegistration(FunctionRef cancel);
    ~CancelRegistration();
    CancelRegistration(const CancelRegistration&) = delete;
    CancelRegistration& operator=(const CancelRegistration&) = delete;

private:
    FunctionRef m_cancel;
};

// Calls the cancel of every registration there is now; how many.
std::int32_t CancelOperationsUnderWay() noexcept;

}  // namespace KivoPlugin
