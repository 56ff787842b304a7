// The pieces of the connectivity check: what the system reports about its
// interfaces and default routes, and the rule that decides from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace generalfns {

// One network interface as the check sees it, for one address family.
struct AdapterAddresses {
    unsigned ifIndex = 0;
    unsigned short linkType = 0;  // ARPHRD_*
    bool operUp = false;
    bool hasUnicast = false;  // an address of the asked family
    std::string name;
};

// The routing entry the kernel chose for a destination.
struct RouteEntry {
    unsigned char type = 0;       // RTN_*
    unsigned char dstLength = 0;  // prefix length; 0 for a default route
    unsigned outIfIndex = 0;      // 0 when the route names no interface
};

// Interface kinds that never count as a connection. The system's interface
// kinds and their Linux link types:
//   software loopback            → ARPHRD_LOOPBACK
//   proprietary point-to-point   → ARPHRD_SLIP, CSLIP, SLIP6, CSLIP6, ADAPT
//     serial line                  (serial-line IP), ARPHRD_HDLC, RAWHDLC
//   modem                        → none: Linux has no link type for the modem
//                                  itself; a dial-up link shows as ARPHRD_PPP,
//                                  which, like every other point-to-point or
//                                  tunnel kind (ARPHRD_NONE, TUNNEL, SIT...),
//                                  counts.
bool IsExcludedLinkType(unsigned short linkType);

// "Up" as the operational state: IF_OPER_UP, or IF_OPER_UNKNOWN (loopback,
// tun and many virtual drivers never report a state) with the link running.
bool IsOperationallyUp(unsigned char operState, unsigned flags);

// The interface of the default route: that of the route the kernel chose for
// a public address, when it is a default (prefix length 0) unicast route; 0
// when there is none, or the route chosen is narrower, of another kind, or
// names no interface.
unsigned DefaultRouteInterface(const std::optional<RouteEntry>& chosen);

// The walk: the first adapter that is a real link, up, with an address of the
// family, and whose index is the default route's, makes the answer yes.
bool IsConnectedOver(const std::vector<AdapterAddresses>& adapters, unsigned defaultIfIndex);

// The interfaces with their state and whether each has a unicast address of
// `family` (AF_INET or AF_INET6). 0 on success, else an errno value (EINVAL
// for a null list or another family); the reason is also the thread's last error.
std::uint32_t EnumAdapterAddresses(std::vector<AdapterAddresses>* pAddr, unsigned family);

// The routing entry the kernel chooses for a public address of `family`,
// policy rules and all, as `ip route get` asks for it: one RTM_GETROUTE for
// that destination, answered with the entry that matched. Nothing is sent
// to the address. Nothing when no route leads there (or on an error), with
// the reason as the thread's last error.
std::optional<RouteEntry> RouteToPublicAddress(unsigned family);

}  // namespace generalfns
