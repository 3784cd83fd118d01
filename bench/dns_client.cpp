// Closed-loop DNS load: one query in flight at a time, the next sent only when
// the reply has come or its timeout has passed.
//   dns_client <ipv4> <port> <query file> <max queries> <max seconds> [timeout ms]
// The query file holds one "name type" per line and is cycled through. Prints
// one line: queries, replies, lost, seconds, qps and mean latency in µs.
// Exits 1 when no reply came at all.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;

// A UDP socket that closes itself.
class udp_socket {
  public:
    udp_socket() : _fd(::socket(AF_INET, SOCK_DGRAM, 0)) {
        if (_fd < 0) {
            throw std::system_error(errno, std::generic_category(), "socket");
        }
    }
    ~udp_socket() { ::close(_fd); }
    udp_socket(const udp_socket&) = delete;
    udp_socket& operator=(const udp_socket&) = delete;
    int fd() const { return _fd; }

  private:
    int _fd;
};

std::uint16_t type_code(const std::string& name) {
    static const std::map<std::string, std::uint16_t> codes{
        {"A", 1}, {"NS", 2}, {"CNAME", 5}, {"SOA", 6}, {"MX", 15}, {"TXT", 16}, {"AAAA", 28}};
    const auto it = codes.find(name);
    if (it == codes.end()) {
        throw std::invalid_argument("unknown query type: " + name);
    }
    return it->second;
}

// RFC 1035 4.1.1-4.1.2: header with RD set and one question; the ID's two
// bytes are left zero and filled in per send.
std::vector<unsigned char> encode_query(const std::string& name, std::uint16_t type) {
    std::vector<unsigned char> q{0, 0, 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
    std::istringstream labels(name);
    for (std::string label; std::getline(labels, label, '.');) {
        if (label.empty() || label.size() > 63) {
            throw std::invalid_argument("bad name: " + name);
        }
        q.push_back(static_cast<unsigned char>(label.size()));
        q.insert(q.end(), label.begin(), label.end());
    }
    q.insert(q.end(), {0, static_cast<unsigned char>(type >> 8),
                       static_cast<unsigned char>(type & 0xFF), 0, 1});
    return q;
}

std::vector<std::vector<unsigned char>> read_queries(const char* path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error(std::string("cannot read ") + path);
    }
    std::vector<std::vector<unsigned char>> queries;
    std::string name;
    std::string type;
    while (in >> name >> type) {
        queries.push_back(encode_query(name, type_code(type)));
    }
    if (queries.empty()) {
        throw std::runtime_error(std::string("no queries in ") + path);
    }
    return queries;
}

// Waits for the reply carrying `id` until `deadline`; replies to earlier,
// already timed-out queries are read and dropped.
bool await_reply(int fd, std::uint16_t id, steady::time_point deadline) {
    unsigned char reply[65535];
    for (;;) {
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - steady::now()).count();
        pollfd pfd{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&pfd, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
        const ssize_t n = ::recv(fd, reply, sizeof reply, 0);
        if (n >= 3 && (reply[0] << 8 | reply[1]) == id && (reply[2] & 0x80) != 0) {
            return true;
        }
    }
}

}  // namespace

int main(int argc, char** argv) try {
    if (argc < 6 || argc > 7) {
        std::fprintf(stderr,
                     "usage: %s <ipv4> <port> <query file> <max queries> <max seconds> "
                     "[timeout ms]\n",
                     argv[0]);
        return 2;
    }
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(static_cast<std::uint16_t>(std::stoi(argv[2])));
    if (::inet_pton(AF_INET, argv[1], &server.sin_addr) != 1) {
        throw std::invalid_argument(std::string("not an IPv4 address: ") + argv[1]);
    }
    auto queries = read_queries(argv[3]);
    const long long max_queries = std::stoll(argv[4]);
    const std::chrono::duration<double> max_time(std::stod(argv[5]));
    const std::chrono::milliseconds timeout(argc == 7 ? std::stoi(argv[6]) : 1000);

    udp_socket socket;
    if (::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
        throw std::system_error(errno, std::generic_category(), "connect");
    }

    long long sent = 0;
    long long replies = 0;
    std::chrono::nanoseconds answered_time{0};
    std::uint16_t id = 0;
    const auto start = steady::now();
    const auto end = start + std::chrono::duration_cast<steady::duration>(max_time);
    while (sent < max_queries && steady::now() < end) {
        auto& query = queries[static_cast<std::size_t>(sent) % queries.size()];
        ++id;
        query[0] = static_cast<unsigned char>(id >> 8);
        query[1] = static_cast<unsigned char>(id & 0xFF);
        const auto t0 = steady::now();
        ++sent;
        // A refused send (no listener yet) counts as a lost query.
        if (::send(socket.fd(), query.data(), query.size(), 0) >= 0 &&
            await_reply(socket.fd(), id, t0 + timeout)) {
            ++replies;
            answered_time += steady::now() - t0;
        }
    }
    const double seconds = std::chrono::duration<double>(steady::now() - start).count();
    const double mean_us = replies > 0
                               ? std::chrono::duration<double, std::micro>(answered_time).count() /
                                     static_cast<double>(replies)
                               : 0.0;
    std::printf("queries %lld replies %lld lost %lld seconds %.3f qps %.1f mean_us %.1f\n", sent,
                replies, sent - replies, seconds, static_cast<double>(replies) / seconds, mean_us);
    return replies > 0 ? 0 : 1;
} catch (const std::exception& e) {
    std::fprintf(stderr, "dns_client: %s\n", e.what());
    return 2;
}
