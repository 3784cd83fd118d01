#include "service.hpp"

#include <poll.h>

#include <array>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <system_error>

#include "listening_socket.hpp"
#include "log_output.hpp"
#include "peer.hpp"
#include "relay.hpp"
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

}  // namespace

void serve() {
    log_output console;
    const asio::ip::udp::endpoint local(asio::ip::make_address(LISTEN_ADDRESS()), LISTEN_PORT);
    listening_socket socket(local);
    const stop_signals stop;
    relay queries;
    const auto query = std::make_unique<datagram>();
    VORN_LOG(INFO, "Serving %s over UDP; upstream %s port %d; %d disallowed entries",
             describe(local).c_str(), DNS_SERVER_IP().c_str(), static_cast<int>(UPSTREAM_PORT),
             static_cast<int>(DISALLOWED_DOMAINS.size()));

    enum { STOP, UDP };
    std::array<pollfd, 2> fds{};
    fds[STOP] = {stop.fd(), POLLIN, 0};
    fds[UDP] = {socket.fd(), POLLIN, 0};
    for (;;) {
        // What the log's reader takes now is written before the loop waits;
        // the rest waits for a later turn.
        console.flush();
        wait_for(fds, queries.next_report());
        // A datagram that comes with the stop signal is left unserved.
        if (stop_signals::stop_requested()) {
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
