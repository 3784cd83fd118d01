#include "relay.hpp"

#include <array>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "filter.hpp"
#include "ip.hpp"
#include "listening_socket.hpp"
#include "log_output.hpp"
#include "reply.hpp"
#include "response.hpp"
#include "send_buffer.hpp"
#include "servfail.hpp"
#include "settings.hpp"
#include "stop_signals.hpp"
#include "tavrin_dns/constants.hpp"
#include "tavrin_dns/util.hpp"
#include "vorn/std/logging.hpp"

namespace {

using datagram = std::array<unsigned char, RESPONSE_CAPACITY>;

// What the loop keeps for its whole life. Zero-filled once; past the current
// datagram's length the buffers hold what earlier ones left, which is why
// nothing is ever read there.
struct buffers {
    datagram recv_buf{};
    datagram mod_recv_buf{};
    send_buffer send;
};

// Serves one client datagram into `b.send`; false when it gets no reply.
bool relay(buffers& b, std::size_t bytes) {
    if (bytes < DNS_HEADER_END) {
        VORN_LOG(WARN, "Ignoring a datagram of %d bytes: too short for a DNS header",
                 static_cast<int>(bytes));
        return false;
    }
    const unsigned char* query = b.recv_buf.data();
    // A response forwarded as a query would be answered, and two relays (or
    // a relay and any UDP echo) would bounce one datagram between them for ever.
    if ((query[FLAGS_AT] & FLAG_QR) != 0) {
        VORN_LOG(WARN, "Ignoring a datagram of %d bytes: QR is set, so it is a response",
                 static_cast<int>(bytes));
        return false;
    }
    const std::uint16_t questions = read_u16(query + QDCOUNT_AT);
    VORN_LOG(INFO, "Bytes received: %d with %d questions", static_cast<int>(bytes),
             static_cast<int>(questions));

    std::size_t out_bytes = 0;
    try {
        sendUDPMessage(DNS_SERVER_IP(), query, bytes, b.mod_recv_buf, out_bytes);
    } catch (const std::exception& e) {
        VORN_LOG(WARN, "Upstream exchange failed, answering SERVFAIL: %s", e.what());
        build_servfail(query, bytes, b.send);
        return true;
    }
    build_reply(query, bytes, b.mod_recv_buf.data(), out_bytes, b.send);
    return true;
}

}  // namespace

void serve() {
    log_output console;
    listening_socket socket(
        asio::ip::udp::endpoint(asio::ip::make_address(LISTEN_ADDRESS()), LISTEN_PORT));
    const stop_signals stop(socket.fd());
    const auto b = std::make_unique<buffers>();

    for (;;) {
        // What the log's reader takes now is written before the loop waits
        // for the next datagram; the rest waits for a later turn.
        console.flush();
        client remote;
        const std::size_t bytes = socket.receive(b->recv_buf.data(), b->recv_buf.size(), remote);
        // A datagram taken after the stop signal is left unserved; the one
        // in progress when it came has been served.
        if (stop_signals::stop_requested()) {
            return;
        }
        if (relay(*b, bytes)) {
            socket.reply(b->send.data(), b->send.size(), remote);
        }
    }
}
