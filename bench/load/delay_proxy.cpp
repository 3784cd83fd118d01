// A link of a given delay and loss in front of an upstream, where the kernel
// has no qdisc to make one: UDP queries on one address go on to the upstream
// at once, and every reply is held for the delay before it goes back, all of
// them at the same time on one thread. A seeded share of the queries is
// dropped, so that a run repeats; queries for the --never name, or a name
// below it, are never answered. IDs are rewritten towards the upstream, so that two clients'
// IDs never collide there.
//   delay_proxy <listen ipv4:port> <upstream ipv4:port> <delay ms> <loss %>
//               [--seed <n>] [--never <name>] [--lifetime <seconds>]
// Stops after --lifetime (3600) seconds, or on SIGTERM or SIGINT, and prints
// one line: the queries it took, dropped, never answered and the replies it
// sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "tavrin_dns/system_call.hpp"
#include "tavrin_dns/unique_fd.hpp"

namespace {

using steady = std::chrono::steady_clock;
using packet = std::vector<unsigned char>;

constexpr std::size_t HEADER = 12;
// Room for a burst of a thousand queries or replies.
constexpr int SOCKET_BUFFER = 4 << 20;
// Datagrams read from one socket before the other and the held replies get a turn.
constexpr int DATAGRAMS_A_TURN = 256;

volatile std::sig_atomic_t stopping = 0;

void on_signal(int) {
    stopping = 1;
}

sockaddr_in parse_address(const std::string& text) {
    const auto colon = text.rfind(':');
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (colon == std::string::npos ||
        ::inet_pton(AF_INET, text.substr(0, colon).c_str(), &address.sin_addr) != 1) {
        throw std::invalid_argument("not an IPv4 address and port: " + text);
    }
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(text.substr(colon + 1))));
    return address;
}

// `address` with the port left to the system.
sockaddr_in any_port(sockaddr_in address) {
    address.sin_port = 0;
    return address;
}

unique_fd udp_socket_at(const sockaddr_in& local) {
    unique_fd fd(checked(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0), "socket"));
    for (const int option : {SO_RCVBUF, SO_SNDBUF}) {
        checked(::setsockopt(fd.get(), SOL_SOCKET, option, &SOCKET_BUFFER, sizeof SOCKET_BUFFER),
                "setsockopt");
    }
    checked(::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local), "bind");
    return fd;
}

// The question's name in lower case and dotted, empty when it cannot be read
// or uses compression (which no question does).
std::string question_name(const packet& message) {
    std::string name;
    for (std::size_t at = HEADER; at < message.size();) {
        const std::size_t length = message[at];
        if (length == 0) {
            return name;
        }
        if (length > 63 || at + 1 + length > message.size()) {
            return {};
        }
        if (!name.empty()) {
            name += '.';
        }
        for (std::size_t i = at + 1; i <= at + length; ++i) {
            name += static_cast<char>(std::tolower(message[i]));
        }
        at += 1 + length;
    }
    return {};
}

// Whether `name` is `domain` or a name below it.
bool at_or_below(const std::string& name, const std::string& domain) {
    return name.size() >= domain.size() &&
           name.compare(name.size() - domain.size(), domain.size(), domain) == 0 &&
           (name.size() == domain.size() || name[name.size() - domain.size() - 1] == '.');
}

std::uint16_t id_of(const packet& message) {
    return static_cast<std::uint16_t>(message[0] << 8 | message[1]);
}

void set_id(packet& message, std::uint16_t id) {
    message[0] = static_cast<unsigned char>(id >> 8);
    message[1] = static_cast<unsigned char>(id & 0xFF);
}

struct options {
    sockaddr_in listen{};
    sockaddr_in upstream{};
    std::chrono::microseconds delay{};
    // Of 10^6 queries.
    std::uint32_t loss_per_million = 0;
    std::uint32_t seed = 1;
    std::string never;
    std::chrono::seconds lifetime{3600};
};

options parse(int argc, char** argv) {
    if (argc < 5 || argc % 2 == 0) {
        throw std::invalid_argument(
            "usage: delay_proxy <listen ipv4:port> <upstream ipv4:port> <delay ms> <loss %> "
            "[--seed <n>] [--never <name>] [--lifetime <seconds>]");
    }
    options o;
    o.listen = parse_address(argv[1]);
    o.upstream = parse_address(argv[2]);
    o.delay = std::chrono::microseconds(static_cast<long long>(std::stod(argv[3]) * 1000));
    const double loss = std::stod(argv[4]);
    if (loss < 0 || loss > 100) {
        throw std::invalid_argument("the loss is a share from 0 to 100 %");
    }
    o.loss_per_million = static_cast<std::uint32_t>(loss * 10000);
    for (int i = 5; i < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--seed") {
            o.seed = static_cast<std::uint32_t>(std::stoul(argv[i + 1]));
        } else if (flag == "--never") {
            for (const char c : std::string(argv[i + 1])) {
                o.never += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            if (!o.never.empty() && o.never.back() == '.') {
                o.never.pop_back();
            }
        } else if (flag == "--lifetime") {
            o.lifetime = std::chrono::seconds(std::stoi(argv[i + 1]));
        } else {
            throw std::invalid_argument("unknown option: " + flag);
        }
    }
    return o;
}

// A query on its way to the upstream, under the ID it was given there.
struct forwarded {
    sockaddr_in client{};
    std::uint16_t id = 0;
    bool open = false;
};

// A reply from the upstream, held until its time comes.
struct held_reply {
    steady::time_point release;
    sockaddr_in client;
    packet message;
};

class proxy {
  public:
    explicit proxy(const options& o)
        : _options(o),
          _clients(udp_socket_at(o.listen)),
          _upstream(udp_socket_at(any_port(o.listen))),
          _drop(o.seed) {
        checked(::connect(_upstream.get(), reinterpret_cast<const sockaddr*>(&o.upstream),
                          sizeof o.upstream),
                "connect");
    }

    // Runs until `end` or a stop signal, which only ppoll lets through, so
    // that one that comes between the check and the wait still ends it.
    void run(const sigset_t& waiting_mask) {
        const auto end = steady::now() + _options.lifetime;
        while (stopping == 0 && steady::now() < end) {
            std::array<pollfd, 2> waits{pollfd{_clients.get(), POLLIN, 0},
                                        pollfd{_upstream.get(), POLLIN, 0}};
            const auto until = _held.empty() ? end : std::min(end, _held.front().release);
            const auto left = std::max(steady::duration::zero(), until - steady::now());
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
            const timespec timeout{
                static_cast<time_t>(seconds.count()),
                static_cast<long>(std::chrono::nanoseconds(left - seconds).count())};
            if (::ppoll(waits.data(), waits.size(), &timeout, &waiting_mask) < 0 && errno != EINTR) {
                throw_system_error("ppoll");
            }
            take_queries();
            take_replies();
            release_due();
        }
        std::printf("queries %llu dropped %llu never %llu replies %llu\n", _queries, _dropped,
                    _never_answered, _replies);
    }

  private:
    // Reads one datagram from `fd`; false when none is waiting.
    bool read(int fd, packet& into, sockaddr_in& from) {
        socklen_t size = sizeof from;
        const auto n = ::recvfrom(fd, _buffer.data(), _buffer.size(), 0,
                                  reinterpret_cast<sockaddr*>(&from), &size);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED) {
                return false;
            }
            throw_system_error("recvfrom");
        }
        into.assign(_buffer.begin(), _buffer.begin() + n);
        return true;
    }

    void take_queries() {
        packet query;
        sockaddr_in client{};
        for (int i = 0; i < DATAGRAMS_A_TURN && read(_clients.get(), query, client); ++i) {
            if (query.size() < HEADER) {
                continue;
            }
            ++_queries;
            if (_drop() % 1000000 < _options.loss_per_million) {
                ++_dropped;
                continue;
            }
            if (!_options.never.empty() && at_or_below(question_name(query), _options.never)) {
                ++_never_answered;
                continue;
            }
            // An ID still open here after 65,536 later queries was lost upstream.
            forwarded& slot = _forwarded[_next_id];
            slot = {client, id_of(query), true};
            set_id(query, _next_id++);
            // A refused send is a loss on the link, as a drop is.
            ::send(_upstream.get(), query.data(), query.size(), MSG_DONTWAIT);
        }
    }

    void take_replies() {
        packet reply;
        sockaddr_in from{};
        for (int i = 0; i < DATAGRAMS_A_TURN && read(_upstream.get(), reply, from); ++i) {
            if (reply.size() < HEADER) {
                continue;
            }
            forwarded& slot = _forwarded[id_of(reply)];
            if (!slot.open) {
                continue;
            }
            slot.open = false;
            set_id(reply, slot.id);
            // The delay is the same for all, so the queue stays in release order.
            _held.push_back({steady::now() + _options.delay, slot.client, std::move(reply)});
            reply = packet();
        }
    }

    void release_due() {
        const auto now = steady::now();
        while (!_held.empty() && _held.front().release <= now) {
            const held_reply& r = _held.front();
            ::sendto(_clients.get(), r.message.data(), r.message.size(), MSG_DONTWAIT,
                     reinterpret_cast<const sockaddr*>(&r.client), sizeof r.client);
            ++_replies;
            _held.pop_front();
        }
    }

    const options _options;
    unique_fd _clients;
    unique_fd _upstream;
    // std::mt19937's output is fixed by the standard: the same drops on every machine.
    std::mt19937 _drop;
    std::array<forwarded, 65536> _forwarded{};
    std::uint16_t _next_id = 0;
    std::deque<held_reply> _held;
    std::array<unsigned char, 65535> _buffer{};
    unsigned long long _queries = 0;
    unsigned long long _dropped = 0;
    unsigned long long _never_answered = 0;
    unsigned long long _replies = 0;
};

}  // namespace

int main(int argc, char** argv) try {
    const options o = parse(argc, argv);
    struct sigaction action{};
    action.sa_handler = on_signal;
    sigset_t stops;
    sigemptyset(&stops);
    for (const int signal : {SIGTERM, SIGINT}) {
        ::sigaction(signal, &action, nullptr);
        sigaddset(&stops, signal);
    }
    sigset_t waiting_mask;
    ::sigprocmask(SIG_BLOCK, &stops, &waiting_mask);
    // Its tables are too large for the stack.
    std::make_unique<proxy>(o)->run(waiting_mask);
    return 0;
} catch (const std::exception& e) {
    std::fprintf(stderr, "delay_proxy: %s\n", e.what());
    return 2;
}
