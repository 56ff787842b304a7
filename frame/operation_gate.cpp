/*
 * Two flags under one mutex settle who destroys the object: the RequestDestroy caller when idle,
 * else the caller whose End returns true.
 */
#include "operation_gate.h"

namespace KivoPlugin {

bool OperationGate::TryBegin() {
    std::lock_guard lock(m_mutex);
    if (m_active || m_destroyAtEnd) {
        return false;
    }
    m_active = true;
    return true;
}

bool OperationGate::End() {
    std::lock_guard lock(m_mutex);
    m_active = false;
    return m_destroyAtEnd;
}

bool OperationGate::RequestDestroy() {
    std::lock_guard lock(m_mutex);
    if (m_active) {
        m_destroyAtEnd = true;
        return false;
    }
    return true;
}

}  // namespace KivoPlugin
