"""A link with latency for tools/bench: two network namespaces of its own
joined by a vde_switch (a hub with a tap device in the server's namespace) and
a wirefilter (a tap device in the client's) that delays every frame and limits
the rate, since this kernel has no netem. The client's namespace names the
given host names (Box's fixed ones) the server's address in
/etc/netns/NS/hosts (`ip netns exec` mounts it over /etc/hosts), and the
server's namespace passes port 443 on to its own loopback (an nftables DNAT
rule, with route_localnet), where a stand-in listens on 127.0.0.1 only. Also
what a minimal client needs on such a link (the floor of each row)."""

import os
import pathlib
import re
import shutil
import signal
import subprocess
import tempfile
import time

RATE = 100 * 1000 * 1000  # bytes a second: 800 Mbit/s
PREFIX = "kivo-link-"
SERVER_ADDRESS, CLIENT_ADDRESS = "10.200.33.1", "10.200.33.2"
SERVER_TAP, CLIENT_TAP = "kivo-srv", "kivo-cli"
# Box takes a file in one request up to this size, larger ones only in a session.
BOX_SINGLE_REQUEST = 50 * 1024 * 1024
TOOLS = (("vde_switch", "vde2"), ("wirefilter", "vde2"), ("nft", "nftables"),
         ("ping", "iputils-ping"), ("ip", "iproute2"), ("rclone", "rclone"))  # name, package


class LinkError(Exception):
    """The link could not be made here; the text says why."""


def unavailable():
    """Why the rows on a link cannot be measured here (no link, or no
    rclone to set beside), or None."""
    if os.geteuid() != 0:
        return "network namespaces need root"
    if not os.path.exists("/dev/net/tun"):
        return "no /dev/net/tun for the tap devices"
    for tool, package in TOOLS:
        if not shutil.which(tool):
            return "no %s (make deps installs %s)" % (tool, package)
    return None


def floor_seconds(rtt, count, size, at_once=True):
    """The least time `count` files of `size` bytes take on a link of `rtt`
    seconds and RATE, ignoring slow start and window limits: TCP's and TLS
    1.3's handshakes (2 round trips), then one round trip a request beside
    bytes ÷ rate. Several files go at once over enough connections (1 round
    trip for all), or one after another (one each); a file above Box's
    single-request limit goes in a session: create, the parts at once, commit
    (3)."""
    if count == 1 and size > BOX_SINGLE_REQUEST:
        requests = 3
    else:
        requests = 1 if at_once else count
    return (2 + requests) * rtt + count * size / RATE


def run(command, what, stdin=None):
    done = subprocess.run(command, input=stdin, capture_output=True, text=True)
    if done.returncode != 0:
        raise LinkError("%s: %s" % (what, done.stderr.strip() or "failed"))
    return done.stdout


def netns_pids(name):
    done = subprocess.run(["ip", "netns", "pids", name], capture_output=True, text=True)
    return [int(p) for p in done.stdout.split()]


def end_processes(names):
    """Ends what runs in the namespaces (the switch, the filter, any stand-in
    or client a killed run left): TERM, then KILL after 3 s."""
    pids = [p for name in names for p in netns_pids(name)]
    for sig, wait in ((signal.SIGTERM, 3.0), (signal.SIGKILL, 1.0)):
        for pid in pids:
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            pids = [p for p in pids if os.path.exists("/proc/%d" % p)]
            if not pids:
                return
            time.sleep(0.05)


def remove(name):
    subprocess.run(["ip", "netns", "delete", name], capture_output=True)
    shutil.rmtree(pathlib.Path("/etc/netns") / name, ignore_errors=True)


def remove_stale():
    """The namespaces and hosts files of runs that were killed (their pid is gone)."""
    listed = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True).stdout
    names = {line.split()[0] for line in listed.splitlines() if line.startswith(PREFIX)}
    names |= {p.name for p in pathlib.Path("/etc/netns").glob(PREFIX + "*")}
    for name in sorted(names):
        pid = name[len(PREFIX):].split("-")[0]
        if pid.isdigit() and not os.path.exists("/proc/" + pid):
            end_processes([name])
            remove(name)


class Link:
    """The two namespaces, `rtt_ms` round trip and RATE between them, the
    client's naming `hosts` the server's address; closed (processes ended,
    namespaces and hosts file removed) by close(), also when making it failed
    half way (LinkError)."""

    def __init__(self, rtt_ms, hosts):
        self.names = hosts
        self.rtt_ms = rtt_ms
        self.server = "%s%d-%d-srv" % (PREFIX, os.getpid(), rtt_ms)
        self.client = "%s%d-%d-cli" % (PREFIX, os.getpid(), rtt_ms)
        self.hosts = pathlib.Path("/etc/netns") / self.client
        self.sockets = tempfile.mkdtemp(prefix="kivo-vde-")
        self.log = pathlib.Path(self.sockets) / "wirefilter.log"
        try:
            self._make()
        except BaseException:
            self.close()
            raise

    def _make(self):
        for name in (self.server, self.client):
            run(["ip", "netns", "add", name], "ip netns add")
            run(["ip", "-n", name, "link", "set", "lo", "up"], "ip link set lo up")
        switch = os.path.join(self.sockets, "switch")
        run(["ip", "netns", "exec", self.server, "vde_switch", "--daemon", "--hub", "--tap",
             SERVER_TAP, "--sock", switch], "vde_switch")
        # The delay is each way's: half the round trip each. wirefilter reads
        # commands on its standard input and stops at its end, hence the sleep.
        delay = "-d LR%d -d RL%d" % ((self.rtt_ms + 1) // 2, self.rtt_ms // 2)
        filter_ = "sleep infinity | exec wirefilter -v %s:tap://%s %s -b %d" % (
            switch, CLIENT_TAP, delay, RATE)
        with open(self.log, "w") as log:
            subprocess.run(["ip", "netns", "exec", self.client, "setsid", "-f", "sh", "-c",
                            filter_], stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        for name, tap, address in ((self.server, SERVER_TAP, SERVER_ADDRESS),
                                   (self.client, CLIENT_TAP, CLIENT_ADDRESS)):
            self._await_device(name, tap)
            run(["ip", "-n", name, "addr", "add", address + "/30", "dev", tap], "ip addr add")
            run(["ip", "-n", name, "link", "set", tap, "up"], "ip link set up")
        run(["ip", "netns", "exec", self.server, "sysctl", "-qw",
             "net.ipv4.conf.all.route_localnet=1",
             "net.ipv4.conf.%s.route_localnet=1" % SERVER_TAP], "sysctl route_localnet")
        rules = ("table ip kivo_bench {\n chain prerouting {\n"
                 "  type nat hook prerouting priority dstnat; policy accept;\n"
                 '  iifname "%s" tcp dport 443 dnat to 127.0.0.1\n }\n}\n' % SERVER_TAP)
        run(["ip", "netns", "exec", self.server, "nft", "-f", "-"], "nft (DNAT to the loopback)",
            rules)
        self.hosts.mkdir(parents=True, exist_ok=True)
        (self.hosts / "hosts").write_text("127.0.0.1 localhost\n%s %s\n"
                                          % (SERVER_ADDRESS, " ".join(self.names)))

    def _await_device(self, name, device, seconds=5):
        deadline = time.monotonic() + seconds
        while subprocess.run(["ip", "-n", name, "link", "show", device],
                             capture_output=True).returncode != 0:
            if time.monotonic() > deadline:
                said = self.log.read_text().strip() if self.log.exists() else ""
                raise LinkError("no tap device %s in %s after %d s %s"
                                % (device, name, seconds, said))
            time.sleep(0.05)

    def ping(self, count=10):
        """The round trip ping sees from the client (min, median, max ms),
        after one that resolves the address."""
        command = ["ip", "netns", "exec", self.client, "ping", "-n", "-W", "2", SERVER_ADDRESS]
        run(command + ["-c", "1"], "ping (the first)")
        out = run(command + ["-c", str(count), "-i", "0.2"], "ping")
        times = sorted(float(t) for t in re.findall(r"time=([\d.]+) ms", out))
        if len(times) != count:
            raise LinkError("ping: %d of %d replies" % (len(times), count))
        return times[0], times[count // 2], times[-1]

    def close(self):
        end_processes([self.server, self.client])
        for name in (self.server, self.client):
            remove(name)
        shutil.rmtree(self.sockets, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
