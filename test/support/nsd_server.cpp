#include "nsd_server.hpp"

#include <fstream>
#include <stdexcept>

#include "dns_builder.hpp"
#include "listening_port.hpp"
#include "udp_socket.hpp"

namespace {

void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Everything nsd keeps stays in `dir`; it keeps its privileges, so it needs
// no user of its own, and answers every query (no rate limit, no rotation).
std::string configuration(const std::filesystem::path& dir, const std::string& origin) {
    const std::string d = dir.string();
    return "server:\n"
           "    ip-address: 127.0.0.1\n"
           "    port: 53\n"
           "    do-ip6: no\n"
           "    username: \"\"\n"
           "    chroot: \"\"\n"
           "    database: \"\"\n"
           "    zonesdir: \"" +
           d +
           "\"\n"
           "    pidfile: \"" +
           d +
           "/nsd.pid\"\n"
           "    xfrdfile: \"" +
           d +
           "/xfrd.state\"\n"
           "    zonelistfile: \"" +
           d +
           "/zone.list\"\n"
           "    xfrdir: \"" +
           d +
           "\"\n"
           "    server-count: 1\n"
           "    round-robin: no\n"
           "    rrl-ratelimit: 0\n"
           "remote-control:\n"
           "    control-enable: no\n"
           "zone:\n"
           "    name: \"" +
           origin +
           "\"\n"
           "    zonefile: \"zone\"\n";
}

std::filesystem::path written(const std::filesystem::path& dir, const std::string& origin,
                              const std::string& zone) {
    write(dir / "zone", zone);
    write(dir / "nsd.conf", configuration(dir, origin));
    return dir / "nsd.conf";
}

}  // namespace

nsd_server::nsd_server(const std::string& origin, const std::string& zone)
    : nsd_({NSD_PATH, "-d", "-c", written(dir_.path(), origin, zone).string()}) {
    wait_until_bound(53, nsd_);
    // Bound is not yet serving: the zone loads after the socket opens. The
    // probe waits in the socket until nsd answers it.
    const udp_socket probe(endpoint("127.0.0.1", 0));
    const std::string dotted = origin == "." ? "" : origin;
    probe.send_to(dns::query(1, dns::name(dotted), dns::SOA), endpoint("127.0.0.1", 53));
    probe.receive(std::chrono::milliseconds{10000});
}
