// The host's loop keeps running while a plug-in object runs or signs in, so
// the host can call the object again meanwhile. One operation (a run or a
// sign-in) at a time: another that comes while one is under way has no
// effect, and destroying the object then waits for the operation's end.
#pragma once

#include <mutex>

namespace KivoPlugin {

class OperationGate {
public:
    // True, and the caller's operation is under way until End(), when none is.
    bool TryBegin();
    // Ends the operation under way; true when the object is to be destroyed
    // now, as the host asked for that meanwhile.
    bool End();
    // The host destroys the object: true when it may go now, false when it
    // goes at the end of the operation under way.
    bool RequestDestroy();

private:
    std::mutex m_mutex;
    bool m_active = false;
    bool m_destroyAtEnd = false;
};

}  // namespace KivoPlugin
