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

// One entry of a routing table.
struct RouteEntry {
    unsigned table = 0;           // RT_TABLE_*
    unsigned char type = 0;       // RTN_*
    unsigned char dstLength = 0;  // prefix length; 0 for a default route
    std::uint32_t priority = 0;   // metric; lower wins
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

// The interface of the default route: the default (prefix length 0) unicast
// route of the main table with the lowest metric, the first one on a tie.
// 0 when there is none or it names no interface.
unsigned DefaultRouteInterface(const std::vector<RouteEntry>& routes);

// The walk: the first adapter that is a real link, up, with an address of the
// family, and whose index is the default route's, makes the answer yes.
bool IsConnectedOver(const std::vector<AdapterAddresses>& adapters, unsigned defaultIfIndex);

// The interfaces with their state and whether each has a unicast address of
// `family` (AF_INET or AF_INET6). 0 on success, else an errno value (EINVAL
// for a null list or another family); the reason is also the thread's last error.
std::uint32_t EnumAdapterAddresses(std::vector<AdapterAddresses>* pAddr, unsigned family);

// The routing entries of `family`, or nothing (with the last error set).
std::optional<std::vector<RouteEntry>> ReadRoutes(unsigned family);

}  // namespace generalfns
