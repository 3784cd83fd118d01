/*
 * Turns a failed bind into an error message that says what to do about it. The exception's
 * constructor appends a hint chosen by errno and, when the address is in use, by a search of /proc
 * in two passes. The first reads the kernel's socket tables for the inodes of the sockets on that
 * port; the second matches the descriptor links of the running processes against those inodes. A
 * table line, process or link that cannot be read is skipped, and when no holder is found the hint
 * names a command instead.
 */
#include "bind_hint.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <tuple>
#include <vector>

#include "name_text.hpp"

namespace {

// TCP_LISTEN in the tables' "st" column.
constexpr unsigned LISTENING = 0x0A;

// The whole of `text` as a number in `base`.
template <typename Number>
std::optional<Number> number(std::string_view text, int base) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // Characters left over count as failure, so "12ab" in base 10 gives nothing rather than 12. So
    // does a value too large for Number.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// The address of a table line: the kernel prints each 32-bit word of it in
// the machine's byte order.
std::optional<asio::ip::address> table_address(std::string_view hex) {
    // Eight hex digits are an IPv4 address, 32 an IPv6 one.
    if (hex.size() != 8 && hex.size() != 32) {
        return std::nullopt;
    }
    std::array<unsigned char, 16> bytes{};
    for (std::size_t word = 0; word * 8 < hex.size(); ++word) {
        const auto value = number<std::uint32_t>(hex.substr(word * 8, 8), 16);
        if (!value) {
            return std::nullopt;
        }
        // Storing the word in the machine's order brings back the address's own byte order. On a
        // little-endian machine "0100007F" parses to 0x0100007F, is stored as 7F 00 00 01 and
        // reads 127.0.0.1.
        std::memcpy(bytes.data() + word * 4, &*value, sizeof *value);
    }
    if (hex.size() == 8) {
        asio::ip::address_v4::bytes_type v4{};
        std::copy_n(bytes.begin(), v4.size(), v4.begin());
        return asio::ip::address_v4(v4);
    }
    return asio::ip::address_v6(bytes);
}

// An IPv4-mapped address as the IPv4 one it stands for; scopes left out,
// since the tables show none.
asio::ip::address plain(const asio::ip::address& a) {
    if (a.is_v6()) {
        // Built from the bytes alone, the address has scope 0, so a link-local address with a zone
        // still equals its table entry.
        const asio::ip::address_v6 v6(a.to_v6().to_bytes());
        return v6.is_v4_mapped()
                   ? asio::ip::address(asio::ip::make_address_v4(asio::ip::v4_mapped, v6))
                   : asio::ip::address(v6);
    }
    return a;
}

// Whether binding `a` would collide with a socket bound to `b` on the same
// port: "::" takes IPv4 as well, as the system's default has it.
bool overlaps(const asio::ip::address& a, const asio::ip::address& b) {
    if (a.is_v4() != b.is_v4()) {
        return (a.is_v6() && a.is_unspecified()) || (b.is_v6() && b.is_unspecified());
    }
    return a.is_unspecified() || b.is_unspecified() || a == b;
}

// The inodes of the sockets in /proc/self/net/<table> that hold `port` on an
// address overlapping `address`.
void holding_sockets(const std::string& table, const asio::ip::address& address, std::uint16_t port,
                     transport via, std::set<unsigned long>& inodes) {
    std::ifstream in("/proc/self/net/" + table);
    std::string line;
    std::getline(in, line);  // the column names
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        // The inode is the tenth field; most of those before it are read only to reach it. A line
        // that ends sooner is skipped.
        if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode)) {
            continue;
        }
        const std::string_view bound_at = local;
        const auto colon = bound_at.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        const auto bound = table_address(bound_at.substr(0, colon));
        const auto bound_port = number<std::uint16_t>(bound_at.substr(colon + 1), 16);
        const auto st = number<unsigned>(state, 16);
        const auto id = number<unsigned long>(inode, 10);
        // The state is asked only over TCP, where connections sharing the local port have lines
        // too. Inode 0 marks a socket that no descriptor refers to, so it could match no process.
        // An empty bound_port compares unequal to `port`.
        if (bound && bound_port == port && st && (via == transport::udp || *st == LISTENING) &&
            id && *id != 0 && overlaps(plain(address), plain(*bound))) {
            inodes.insert(*id);
        }
    }
}

// One descriptor on a wanted socket. The order is by process, then descriptor, so the descriptors
// of one process stand together; the name takes no part.
struct holder {
    long pid;
    int fd;
    std::string name;

    bool operator<(const holder& other) const {
        return std::tie(pid, fd) < std::tie(other.pid, other.fd);
    }
};

// Every descriptor of a process this one may look into that is one of `inodes`.
std::vector<holder> holders_of(const std::set<unsigned long>& inodes) {
    std::vector<holder> found;
    namespace fs = std::filesystem;
    std::error_code error;
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
        // Only the entries of /proc named by a number are processes; names such as "self" fail the
        // parse.
        const auto pid = number<long>(process.path().filename().string(), 10);
        if (!pid) {
            continue;
        }
        // With an error code, a directory that cannot be opened gives an empty loop instead of an
        // exception. That is the usual case for another user's process when this one lacks
        // privilege.
        std::error_code unreadable;
        for (const fs::directory_entry& fd :
             fs::directory_iterator(process.path() / "fd", unreadable)) {
            // A descriptor may be closed between the listing and this read, which then sets
            // `gone`.
            std::error_code gone;
            const std::string target = fs::read_symlink(fd.path(), gone);
            const std::string_view link = target;
            const auto number_fd = number<int>(fd.path().filename().string(), 10);
            if (gone || !number_fd || !link.starts_with("socket:[") || !link.ends_with(']')) {
                continue;
            }
            // The link reads "socket:[12345]": 8 characters stand before the number and one after
            // it, so a link of 14 gives the 5 from position 8.
            const auto inode = number<unsigned long>(link.substr(8, link.size() - 9), 10);
            if (!inode || inodes.count(*inode) == 0) {
                continue;
            }
            std::string name;
            std::ifstream comm(process.path() / "comm");
            // A process can choose its own name, so the name is escaped before it goes into the
            // message.
            std::getline(comm, name);
            found.push_back({*pid, *number_fd, escape_for_log(name)});
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

constexpr const char* PORT_53_HINT =
    "Port 53 is taken, perhaps by systemd-resolved's stub listener on 127.0.0.53: build with "
    "a listening address of its own (TAVRIN_LISTEN_ADDRESS) or set DNSStubListener=no in "
    "resolved.conf";

// What to do after `failed`, appended to its text; empty when there is nothing to say.
std::string hint(const std::system_error& failed, const asio::ip::address& address,
                 std::uint16_t port, transport via) {
    const int error = failed.code().value();
    std::string text;
    if (error == EADDRINUSE) {
        // The holders are also empty when the socket belongs to a process this one may not look
        // into, which is why the command in the fallback starts with sudo.
        const std::string holders = port_holders(address, port, via);
        text = holders.empty() ? ". `sudo ss -lpn 'sport = :" + std::to_string(port) +
                                     "'` shows what holds the port"
                               : ". The port is held by " + holders + ", as ss -lpn shows it";
        if (port == 53) {
            text += std::string(". ") + PORT_53_HINT;
        }
    } else if (error == EACCES && port < 1024) {
        text =
            ". Ports below 1024 take root or CAP_NET_BIND_SERVICE; as a service, "
            "tavrin_dns.socket binds the port for the relay";
    }
    // Any other errno leaves the text empty, and the failure then reads as it came.
    return text;
}

}  // namespace

std::string port_holders(const asio::ip::address& address, std::uint16_t port, transport via) {
    std::set<unsigned long> inodes;
    const char* const tables[2][2] = {{"udp", "udp6"}, {"tcp", "tcp6"}};
    // The IPv6 table is read for an IPv4 address too, since a socket on "::" or on an IPv4-mapped
    // address can hold the port. The set keeps an inode once.
    for (const char* table : tables[via == transport::tcp ? 1 : 0]) {
        holding_sockets(table, address, port, via, inodes);
    }
    if (inodes.empty()) {
        return {};
    }
    std::string text;
    for (const holder& h : holders_of(inodes)) {
        if (!text.empty()) {
            text += ',';
        }
        text.append("(\"").append(h.name).append("\",pid=").append(std::to_string(h.pid));
        text.append(",fd=").append(std::to_string(h.fd)).append(")");
    }
    // Two descriptors give users:(("a",pid=7,fd=3),("a",pid=7,fd=4)). The text can be empty though
    // inodes were found, when no process that holds them can be read.
    return text.empty() ? text : "users:(" + text + ')';
}

// The base gets the code alone: given the text as well, it would add the code's message to a text
// that already has it.
bind_failure::bind_failure(const std::system_error& failed, const asio::ip::address& address,
                           std::uint16_t port, transport via)
    : std::system_error(failed.code()), _text(failed.what() + hint(failed, address, port, via)) {}
