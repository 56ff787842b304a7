#include "connectivity.h"

#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include "generalfns.h"

namespace generalfns {

bool IsExcludedLinkType(unsigned short linkType) {
    switch (linkType) {
        case ARPHRD_LOOPBACK:
        case ARPHRD_SLIP:
        case ARPHRD_CSLIP:
        case ARPHRD_SLIP6:
        case ARPHRD_CSLIP6:
        case ARPHRD_ADAPT:
        case ARPHRD_HDLC:
        case ARPHRD_RAWHDLC:
            return true;
        default:
            return false;
    }
}

bool IsOperationallyUp(unsigned char operState, unsigned flags) {
    if (operState == IF_OPER_UP) {
        return true;
    }
    return operState == IF_OPER_UNKNOWN && (flags & IFF_UP) != 0 && (flags & IFF_RUNNING) != 0;
}

unsigned DefaultRouteInterface(const std::optional<RouteEntry>& chosen) {
    if (!chosen || chosen->type != RTN_UNICAST || chosen->dstLength != 0) {
        return 0;
    }
    return chosen->outIfIndex;
}

bool IsConnectedOver(const std::vector<AdapterAddresses>& adapters, unsigned defaultIfIndex) {
    for (const AdapterAddresses& adapter : adapters) {
        // An adapter that fails here is passed over even if it carries the default route, so the
        // answer can be no although a route exists.
        if (IsExcludedLinkType(adapter.linkType) || !adapter.hasUnicast || !adapter.operUp) {
            continue;
        }
        if (adapter.ifIndex == defaultIfIndex) {
            return true;
        }
    }
    return false;
}

int IsConnected(unsigned uFamily) {
    if (uFamily != AF_INET && uFamily != AF_INET6) {
        return 0;
    }
    // Asking for the route to the all-zero address would be the obvious
    // question, but Linux answers it with the loopback device ("local
    // 0.0.0.0 dev lo"). The route to a public address is the default route
    // as the kernel picks it, in whichever table the policy rules choose.
    const unsigned best = DefaultRouteInterface(RouteToPublicAddress(uFamily));
    std::vector<AdapterAddresses> adapters;
    if (EnumAdapterAddresses(&adapters, uFamily) != 0) {
        return 0;
    }
    return (best != 0 && IsConnectedOver(adapters, best)) ? 1 : 0;
}

int CheckConnectionStatus() {
    if (IsConnected(AF_INET) != 0) {
        return 1;
    }
    return IsConnected(AF_INET6) != 0 ? 1 : 0;
}

}  // namespace generalfns
