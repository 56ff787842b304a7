#include "box_messages.h"

namespace KivoPlugin::box {

FailureText ErrorStringFor(int status, bool cancelled) {
    switch (status) {
        case 400: return {131, false};
        case 403: return {133, false};
        case 410: return {134, true};
        case 500: return {135, false};
        case 502: return {136, false};
        case 503: return {137, false};
        default: return {cancelled ? 130 : 103, false};
    }
}

}  // namespace KivoPlugin::box
