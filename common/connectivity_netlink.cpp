// The system side of the connectivity check, over rtnetlink (libnl-route).
#include <arpa/inet.h>
#include <errno.h>
#include <linux/rtnetlink.h>
#include <netlink/netlink.h>
#include <netlink/route/addr.h>
#include <netlink/route/link.h>
#include <netlink/route/route.h>
#include <sys/socket.h>

#include <memory>
#include <set>

#include "connectivity.h"
#include "generalfns.h"

namespace generalfns {
namespace {

// nl_socket_free also closes the connection, so a failed nl_connect and every early return need no
// cleanup of their own.
struct SocketDeleter {
    void operator()(nl_sock* sock) const { nl_socket_free(sock); }
};
struct CacheDeleter {
    void operator()(nl_cache* cache) const { nl_cache_free(cache); }
};
using SocketPtr = std::unique_ptr<nl_sock, SocketDeleter>;
using CachePtr = std::unique_ptr<nl_cache, CacheDeleter>;

// Records libnl's error as the thread's last error and returns it as a
// positive number.
std::uint32_t Fail(const char* what, int nlError) {
    SetLastErrorText(std::string(what) + ": " + nl_geterror(nlError));
    return static_cast<std::uint32_t>(nlError < 0 ? -nlError : nlError);
}

// On failure returns null with the code in `error` and the reason as the thread's last error, so
// callers just return. On success `error` is left as it was.
SocketPtr Connect(std::uint32_t& error) {
    SocketPtr sock(nl_socket_alloc());
    if (!sock) {
        SetLastErrorFromErrno(ENOMEM);
        error = ENOMEM;
        return nullptr;
    }
    if (int rc = nl_connect(sock.get(), NETLINK_ROUTE); rc < 0) {
        error = Fail("Cannot open a routing socket", rc);
        return nullptr;
    }
    return sock;
}

// The cast relies on each libnl object starting with the same common header; T must be the type
// this cache holds. The objects stay the cache's, so `visit` may copy values out but must not keep
// or free a pointer.
template <typename T, typename F>
void ForEach(nl_cache* cache, F&& visit) {
    for (nl_object* object = nl_cache_get_first(cache); object != nullptr;
         object = nl_cache_get_next(object)) {
        visit(reinterpret_cast<T*>(object));
    }
}

// The one route of an RTM_GETROUTE reply. A multipath route leaves
// through its first hop.
int TakeRoute(nl_msg* message, void* chosen) {
    // libnl calls this from within nl_send_sync in RouteToPublicAddress, with `chosen` pointing at
    // that function's local optional. A reply that does not parse leaves the optional empty.
    rtnl_route* route = nullptr;
    if (rtnl_route_parse(nlmsg_hdr(message), &route) < 0 || route == nullptr) {
        return NL_SKIP;
    }
    // Borrowed from `route`, so its prefix length has to be read before rtnl_route_put below drops
    // the reference.
    nl_addr* dst = rtnl_route_get_dst(route);
    unsigned outIf = 0;
    // A route without next hops keeps 0, which DefaultRouteInterface passes on as "no interface".
    if (rtnl_route_get_nnexthops(route) > 0) {
        outIf = static_cast<unsigned>(rtnl_route_nh_get_ifindex(rtnl_route_nexthop_n(route, 0)));
    }
    *static_cast<std::optional<RouteEntry>*>(chosen) = RouteEntry{
        .type = static_cast<unsigned char>(rtnl_route_get_type(route)),
        .dstLength = static_cast<unsigned char>(dst != nullptr ? nl_addr_get_prefixlen(dst) : 0),
        .outIfIndex = outIf,
    };
    rtnl_route_put(route);
    return NL_OK;
}

}  // namespace

// Joins two kernel tables by interface index: links give the state, addresses tell which links
// have one of the family. The result is built aside, so the caller's list is untouched on failure.
std::uint32_t EnumAdapterAddresses(std::vector<AdapterAddresses>* pAddr, unsigned family) {
    if (pAddr == nullptr || (family != AF_INET && family != AF_INET6)) {
        SetLastErrorFromErrno(EINVAL);
        return EINVAL;
    }
    std::uint32_t error = 0;
    SocketPtr sock = Connect(error);
    if (!sock) {
        return error;
    }
    nl_cache* raw = nullptr;
    if (int rc = rtnl_link_alloc_cache(sock.get(), AF_UNSPEC, &raw); rc < 0) {
        return Fail("Cannot read the network interfaces", rc);
    }
    CachePtr links(raw);
    // `raw` can be reused because `links` already owns the first cache and frees it if this call
    // fails.
    if (int rc = rtnl_addr_alloc_cache(sock.get(), &raw); rc < 0) {
        return Fail("Cannot read the interface addresses", rc);
    }
    CachePtr addresses(raw);

    // The cache holds addresses of both families and perhaps several for one interface; the set
    // keeps each index of the asked family once.
    std::set<int> withAddress;
    ForEach<rtnl_addr>(addresses.get(), [&](rtnl_addr* addr) {
        if (static_cast<unsigned>(rtnl_addr_get_family(addr)) == family) {
            withAddress.insert(rtnl_addr_get_ifindex(addr));
        }
    });
    std::vector<AdapterAddresses> list;
    // Loopback and interfaces that are down are listed too; IsConnectedOver is what passes over
    // them.
    ForEach<rtnl_link>(links.get(), [&](rtnl_link* link) {
        int index = rtnl_link_get_ifindex(link);
        const char* name = rtnl_link_get_name(link);
        list.push_back(AdapterAddresses{
            .ifIndex = static_cast<unsigned>(index),
            .linkType = static_cast<unsigned short>(rtnl_link_get_arptype(link)),
            .operUp = IsOperationallyUp(rtnl_link_get_operstate(link), rtnl_link_get_flags(link)),
            .hasUnicast = withAddress.count(index) != 0,
            .name = name != nullptr ? name : "",
        });
    });
    *pAddr = std::move(list);
    return 0;
}

std::optional<RouteEntry> RouteToPublicAddress(unsigned family) {
    if (family != AF_INET && family != AF_INET6) {
        SetLastErrorFromErrno(EINVAL);
        return std::nullopt;
    }
    // Well-known public resolvers: any address past every local network
    // would do; the kernel only looks its route up.
    unsigned char address[16] = {};
    const bool v4 = family == AF_INET;
    // inet_pton writes the address in network byte order, as RTA_DST needs it: the first 4 bytes
    // for IPv4, all 16 for IPv6.
    inet_pton(static_cast<int>(family), v4 ? "1.1.1.1" : "2606:4700:4700::1111", address);
    const int length = v4 ? 4 : 16;
    std::uint32_t error = 0;
    SocketPtr sock = Connect(error);
    if (!sock) {
        return std::nullopt;
    }
    // The entry that matched (its prefix length and kind), not the route
    // resolved for this one address.
    rtmsg request{};
    request.rtm_family = static_cast<unsigned char>(family);
    // The whole address is the destination: 8 * 4 = 32 bits for IPv4, 8 * 16 = 128 for IPv6.
    request.rtm_dst_len = static_cast<unsigned char>(8 * length);
    // Without this flag the reply would carry the full 32 or 128 bits as its prefix length, and
    // DefaultRouteInterface, which accepts only 0, would never find a default route.
    request.rtm_flags = RTM_F_FIB_MATCH;
    nl_msg* message = nlmsg_alloc_simple(RTM_GETROUTE, 0);
    // Appending follows the wire order, the fixed rtmsg header first and attributes after it.
    // Until nl_send_sync takes the message, it has to be freed here.
    if (message == nullptr || nlmsg_append(message, &request, sizeof request, NLMSG_ALIGNTO) < 0 ||
        nla_put(message, RTA_DST, length, address) < 0) {
        nlmsg_free(message);
        SetLastErrorFromErrno(ENOMEM);
        return std::nullopt;
    }
    std::optional<RouteEntry> chosen;
    // Has to be set before sending, since the reply is read inside nl_send_sync. `chosen` outlives
    // that call, so the pointer stays valid.
    nl_socket_modify_cb(sock.get(), NL_CB_VALID, NL_CB_CUSTOM, &TakeRoute, &chosen);
    // Frees the message; the reply comes before the acknowledgement.
    if (int rc = nl_send_sync(sock.get(), message); rc < 0) {
        Fail("No route to the Internet", rc);
        return std::nullopt;
    }
    // The kernel acknowledged the request, but TakeRoute stored nothing; the caller still gets a
    // reason with the empty result.
    if (!chosen) {
        SetLastErrorText("No route to the Internet: the kernel named none");
    }
    return chosen;
}

}  // namespace generalfns
