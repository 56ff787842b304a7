#include <gtest/gtest.h>
#include <linux/if.h>
#include <linux/if_arp.h>
#include <linux/rtnetlink.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <thread>

#include "connectivity.h"
#include "generalfns.h"

using generalfns::AdapterAddresses;
using generalfns::RouteEntry;

namespace {

AdapterAddresses Adapter(unsigned index, unsigned short type, bool up, bool address) {
    return {.ifIndex = index, .linkType = type, .operUp = up, .hasUnicast = address, .name = {}};
}

RouteEntry Route(unsigned char type, unsigned char dstLength, unsigned outIf) {
    return {.type = type, .dstLength = dstLength, .outIfIndex = outIf};
}

}  // namespace

TEST(Connectivity, DecisionRule) {
    const AdapterAddresses lo = Adapter(1, ARPHRD_LOOPBACK, true, true);
    struct Case {
        const char* what;
        std::vector<AdapterAddresses> adapters;
        unsigned defaultIf;
        bool connected;
    };
    // A defaultIf of 0 stands for no default route, as real indexes start at 1. The adapter with
    // that index must exist, be up, have an address and be of an accepted link type; the SLIP and
    // HDLC rows fail on type alone. Another adapter cannot make up for it: with defaultIf 3, the
    // complete adapter 2 does not help.
    const Case cases[] = {
        {"only loopback, no default route", {lo}, 0, false},
        {"default route on loopback", {lo}, 1, false},
        {"Ethernet up with an address carries the default route",
         {lo, Adapter(2, ARPHRD_ETHER, true, true)},
         2,
         true},
        {"active adapter that does not carry the default route",
         {lo, Adapter(2, ARPHRD_ETHER, true, true), Adapter(3, ARPHRD_ETHER, true, false)},
         3,
         false},
        {"no default route at all", {lo, Adapter(2, ARPHRD_ETHER, true, true)}, 0, false},
        {"tunnel carries the default route", {lo, Adapter(4, ARPHRD_NONE, true, true)}, 4, true},
        {"PPP link carries the default route", {lo, Adapter(4, ARPHRD_PPP, true, true)}, 4, true},
        {"IPv6-in-IPv4 tunnel", {Adapter(5, ARPHRD_SIT, true, true)}, 5, true},
        {"default-route adapter down", {lo, Adapter(2, ARPHRD_ETHER, false, true)}, 2, false},
        {"default-route adapter without an address",
         {lo, Adapter(2, ARPHRD_ETHER, true, false)},
         2,
         false},
        {"serial line IP", {Adapter(6, ARPHRD_SLIP, true, true)}, 6, false},
        {"Cisco HDLC serial link", {Adapter(6, ARPHRD_HDLC, true, true)}, 6, false},
        {"no adapters", {}, 2, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(generalfns::IsConnectedOver(c.adapters, c.defaultIf), c.connected) << c.what;
    }
}

// The route the kernel chose for a public address is the default route only
// when it is one; which table it came from is the kernel's business.
TEST(Connectivity, DefaultRouteInterface) {
    struct Case {
        const char* what;
        std::optional<RouteEntry> chosen;
        unsigned expected;
    };
    const Case cases[] = {
        {"no route", std::nullopt, 0},
        {"a default route", Route(RTN_UNICAST, 0, 2), 2},
        {"a narrower route covering the address", Route(RTN_UNICAST, 8, 3), 0},
        {"the address is local", Route(RTN_LOCAL, 32, 1), 0},
        {"a default route naming no interface", Route(RTN_UNICAST, 0, 0), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(generalfns::DefaultRouteInterface(c.chosen), c.expected) << c.what;
    }
}

TEST(Connectivity, OperationalState) {
    struct Case {
        unsigned char state;
        unsigned flags;
        bool up;
    };
    // With IF_OPER_UNKNOWN the state says nothing, so IFF_RUNNING settles it. With IF_OPER_DORMANT
    // the state wins and the flag does not help.
    const Case cases[] = {
        {IF_OPER_UP, IFF_UP | IFF_RUNNING, true},
        {IF_OPER_UNKNOWN, IFF_UP | IFF_RUNNING, true},  // tun, ppp, loopback
        {IF_OPER_UNKNOWN, IFF_UP, false},
        {IF_OPER_DOWN, IFF_UP, false},
        {IF_OPER_LOWERLAYERDOWN, IFF_UP, false},  // no carrier
        {IF_OPER_DORMANT, IFF_UP | IFF_RUNNING, false},
    };
    for (const Case& c : cases) {
        // An unsigned char would print as a character, hence the int.
        EXPECT_EQ(generalfns::IsOperationallyUp(c.state, c.flags), c.up)
            << int(c.state) << " " << c.flags;
    }
}

TEST(Connectivity, RefusesBadArguments) {
    std::vector<AdapterAddresses> list;
    EXPECT_NE(generalfns::EnumAdapterAddresses(nullptr, AF_INET), 0u);
    EXPECT_NE(generalfns::EnumAdapterAddresses(&list, AF_UNIX), 0u);
    EXPECT_EQ(generalfns::IsConnected(AF_UNIX), 0);
    EXPECT_EQ(generalfns::RouteToPublicAddress(AF_UNIX), std::nullopt);
}

// The system query, in fresh network namespaces made for the test: a child
// process unshares its network namespace, sets it up with `ip` and reports
// what the check says. The namespace ends with the child, on every path.
namespace {

// One ip command. Steps run in list order and the first failure ends the setup, so a step may rely
// on links made before it.
struct Step {
    std::vector<std::string> args;       // after "ip"
    bool optionalKernelFeature = false;  // failing means "cannot test here"
};

// When skip or error is set, the three results stay at -1, which no row expects.
struct Probe {
    std::string skip;  // why the namespace could not be made
    std::string error;
    int v4 = -1, v6 = -1, overall = -1;
};

// Runs ip directly, without a shell, and returns its exit code: 127 when it could not be started,
// -1 when a signal ended it.
int RunIp(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>("ip")};
        for (const std::string& arg : args) {
            argv.push_back(const_cast<char*>(arg.c_str()));
        }
        // execvp finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execvp("ip", argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The kernel can report a link as up a little after ip has returned, so this polls up to 150
// times, 20 ms apart, about three seconds. An interface not in the list counts as not up yet.
bool WaitUntilUp(const std::string& name) {
    for (int i = 0; i < 150; ++i) {
        std::vector<AdapterAddresses> list;
        generalfns::EnumAdapterAddresses(&list, AF_INET);
        for (const AdapterAddresses& adapter : list) {
            if (adapter.name == name && adapter.operUp) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string ProbeChild(const std::vector<Step>& steps, const std::vector<std::string>& waitUp) {
    // This must come before any ip command, or the steps would change the machine's own network.
    // It needs privileges a test run may lack, so failure means skip.
    if (unshare(CLONE_NEWNET) != 0) {
        return std::string("skip cannot create a network namespace: ") + std::strerror(errno);
    }
    for (const Step& step : steps) {
        if (RunIp(step.args) != 0) {
            std::string command = "ip";
            for (const std::string& arg : step.args) {
                command += " " + arg;
            }
            return (step.optionalKernelFeature ? "skip " : "error ") + command + " failed";
        }
    }
    for (const std::string& name : waitUp) {
        if (!WaitUntilUp(name)) {
            return "error " + name + " did not come up";
        }
    }
    // The order IPv4, IPv6, overall must match the sscanf in ProbeInNewNamespace; a report reads
    // like "ok 1 0 1".
    return "ok " + std::to_string(generalfns::IsConnected(AF_INET)) + " " +
           std::to_string(generalfns::IsConnected(AF_INET6)) + " " +
           std::to_string(generalfns::CheckConnectionStatus());
}

Probe ProbeInNewNamespace(const std::vector<Step>& steps,
                          const std::vector<std::string>& waitUp = {}) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {.skip = {}, .error = "pipe failed"};
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string report;
        // An exception leaving this block would carry the child into its copy of the test runner.
        try {
            report = ProbeChild(steps, waitUp);
        } catch (...) {
            report = "error exception in the child";
        }
        (void)!write(fds[1], report.data(), report.size());
        // Ends the child without the exit handlers and buffered output copied from the parent. The
        // report carries the outcome, so the status is always 0.
        _exit(0);
    }
    // While the parent held this write end open, the read loop would never see the end of the pipe
    // and would hang.
    close(fds[1]);
    std::string report;
    char buffer[512];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) {
        report.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    // Reaps the child after the pipe is drained; waiting first could block both sides if a report
    // filled the pipe.
    waitpid(pid, nullptr, 0);
    Probe probe;
    if (report.starts_with("skip ")) {
        probe.skip = report.substr(5);
    } else if (report.starts_with("ok ")) {
        std::sscanf(report.c_str() + 3, "%d %d %d", &probe.v4, &probe.v6, &probe.overall);
    } else {
        probe.error = report.empty() ? "the probe died" : report;
    }
    return probe;
}

const Step kLoopbackUp{{"link", "set", "lo", "up"}};
const Step kVethPair{{"link", "add", "k0", "type", "veth", "peer", "name", "k1"}, true};
const Step kK0Up{{"link", "set", "k0", "up"}};
const Step kK1Up{{"link", "set", "k1", "up"}};
const Step kV4Address{{"addr", "add", "10.77.0.2/24", "dev", "k0"}};
const Step kV4Default{{"route", "add", "default", "via", "10.77.0.1", "dev", "k0"}};
// The default route in a table of its own, as policy routing (a VPN client,
// wg-quick, a second uplink) puts it.
const Step kV4DefaultInTable100{
    {"route", "add", "default", "via", "10.77.0.1", "dev", "k0", "table", "100"}};
const Step kV4RuleToTable100{{"rule", "add", "from", "all", "lookup", "100"}, true};
const Step kV6Address{{"-6", "addr", "add", "fd77::2/64", "dev", "k0", "nodad"}};

}  // namespace

TEST(ConnectivityNamespace, SystemQuery) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> waitUp;
        int v4, v6, overall;
    };
    const Case cases[] = {
        {"only loopback", {kLoopbackUp}, {}, 0, 0, 0},
        {"veth up with an address and a default route",
         {kLoopbackUp, kVethPair, kK0Up, kK1Up, kV4Address, kV4Default},
         {"k0"},
         1,
         0,
         1},
        {"default route through an interface without carrier (peer down)",
         {kLoopbackUp, kVethPair, kK0Up, kV4Address, kV4Default},
         {},
         0,
         0,
         0},
        {"default route through an interface without an address",
         {kLoopbackUp,
          kVethPair,
          kK0Up,
          kK1Up,
          kV4Address,
          {{"route", "add", "default", "dev", "k1"}}},
         {"k0", "k1"},
         0,
         0,
         0},
        {"IPv6 only",
         {kLoopbackUp,
          kVethPair,
          kK0Up,
          kK1Up,
          kV6Address,
          {{"-6", "route", "add", "default", "via", "fd77::1", "dev", "k0"}}},
         {"k0"},
         0,
         1,
         1},
        {"default route only in table 100, which a rule chooses",
         {kLoopbackUp, kVethPair, kK0Up, kK1Up, kV4Address, kV4DefaultInTable100,
          kV4RuleToTable100},
         {"k0"},
         1,
         0,
         1},
        {"default route only in table 100, which no rule chooses",
         {kLoopbackUp, kVethPair, kK0Up, kK1Up, kV4Address, kV4DefaultInTable100},
         {"k0"},
         0,
         0,
         0},
        {"IPv6 default route only in table 100, which a rule chooses",
         {kLoopbackUp,
          kVethPair,
          kK0Up,
          kK1Up,
          kV6Address,
          {{"-6", "route", "add", "default", "via", "fd77::1", "dev", "k0", "table", "100"}},
          {{"-6", "rule", "add", "from", "all", "lookup", "100"}, true}},
         {"k0"},
         0,
         1,
         1},
        {"an address but no route to the Internet",
         {kLoopbackUp, kVethPair, kK0Up, kK1Up, kV4Address},
         {"k0"},
         0,
         0,
         0},
        {"a rule that makes the Internet unreachable before the main table",
         {kLoopbackUp,
          kVethPair,
          kK0Up,
          kK1Up,
          kV4Address,
          kV4Default,
          {{"rule", "add", "from", "all", "unreachable", "priority", "100"}, true}},
         {"k0"},
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        Probe probe = ProbeInNewNamespace(c.steps, c.waitUp);
        if (!probe.skip.empty()) {
            GTEST_SKIP() << "network namespaces unavailable: " << probe.skip;
        }
        ASSERT_EQ(probe.error, "") << c.what;
        EXPECT_EQ(probe.v4, c.v4) << c.what;
        EXPECT_EQ(probe.v6, c.v6) << c.what;
        EXPECT_EQ(probe.overall, c.overall) << c.what;
    }
}
