#include "service.hpp"

#include <poll.h>

#include <array>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "listening_socket.hpp"
#include "log_output.hpp"
#include "peer.hpp"
#include "relay.hpp"
#include "service_manager.hpp"
#include "settings.hpp"
#include "stop_signals.hpp"
#include "tavrin_dns/constants.hpp"
#include "upstream_exchange.hpp"
#include "vorn/std/logging.hpp"

namespace {

// How long poll may wait: until `due`, or for ever without one.
int wait_ms(const std::optional<relay::clock::time_point>& due) {
    if (!due) {
        return -1;
    }
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(*due - relay::clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Waits until one of `fds` has something or `due` comes.
template <std::size_t N>
void wait_for(std::array<pollfd, N>& fds, const std::optional<relay::clock::time_point>& due) {
    if (::poll(fds.data(), fds.size(), wait_ms(due)) < 0 && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "poll");
    }
}

// Says what to do where the port is most often taken: by the stub listener
// of systemd-resolved on 127.0.0.53:53.
class port_53_taken : public std::system_error {
  public:
    explicit port_53_taken(const std::system_error& bind)
        : std::system_error(bind.code(), std::string(bind.what()) + ". " + HINT) {}

  private:
    static constexpr const char* HINT =
        "Port 53 is taken, perhaps by systemd-resolved's stub listener on 127.0.0.53: build with "
        "a listening address of its own (TAVRIN_LISTEN_ADDRESS) or set DNSStubListener=no in "
        "resolved.conf";
};

}  // namespace

void serve() {
    log_output console;
    relay queries;
    const asio::ip::udp::endpoint local(asio::ip::make_address(LISTEN_ADDRESS()), LISTEN_PORT);
    std::optional<listening_socket> bound;
    try {
        bound.emplace(local);
    } catch (const std::system_error& e) {
        if (e.code() == std::errc::address_in_use && local.port() == 53) {
            throw port_53_taken(e);
        }
        throw;
    }
    listening_socket& socket = *bound;
    const stop_signals stop;
    const auto query = std::make_unique<datagram>();
    VORN_LOG(INFO, "Serving %s over UDP; upstream %s port %d; %d disallowed entries",
             describe(local).c_str(), DNS_SERVER_IP().c_str(), static_cast<int>(UPSTREAM_PORT),
             static_cast<int>(DISALLOWED_DOMAINS.size()));
    notify_ready();

    enum { STOP, UDP, LOG };
    std::array<pollfd, 3> fds{};
    fds[STOP] = {stop.fd(), POLLIN, 0};
    fds[UDP] = {socket.fd(), POLLIN, 0};
    for (;;) {
        // What the log's reader takes now is written before the loop waits;
        // the rest goes once the reader takes more, so an idle relay too
        // catches up (poll passes over a negative fd).
        console.flush();
        fds[LOG] = {console.waiting() ? console.fd() : -1, POLLOUT, 0};
        wait_for(fds, queries.next_report());
        // A datagram that comes with the stop signal is left unserved.
        if (stop_signals::stop_requested()) {
            notify_stopping();
            break;
        }
        queries.report_drops(relay::clock::now());
        if ((fds[UDP].revents & POLLIN) != 0) {
            client remote;
            if (const auto bytes = socket.receive(query->data(), query->size(), remote)) {
                const peer from(remote.endpoint.address(), remote.endpoint.port(), transport::udp);
                if (queries.serve(query->data(), *bytes, from, exchange_over_udp)) {
                    socket.reply(queries.reply().data(), queries.reply().size(), remote);
                }
            }
        }
    }
    VORN_LOG(INFO, "Stopping on %s", stop_signals::signal_name());
    console.finish();
}
