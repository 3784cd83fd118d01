#include "relay.hpp"

#include <poll.h>

#include <array>
#include <asio/buffer.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "filter.hpp"
#include "ip.hpp"
#include "log_escape.hpp"
#include "records.hpp"
#include "response.hpp"
#include "send_buffer.hpp"
#include "settings.hpp"
#include "tavrin_dns/constants.hpp"
#include "tavrin_dns/util.hpp"
#include "vorn/std/logging.hpp"
#include "vorn/std/memory.hpp"

namespace {

constexpr unsigned short LISTEN_PORT = 5555;
constexpr std::size_t BUFFER_SIZE = 65535;

using datagram = std::array<unsigned char, BUFFER_SIZE>;

// What the loop keeps for its whole life. Zero-filled once; past the current
// datagram's length the buffers hold what earlier ones left, which is why
// nothing is ever read there.
struct buffers {
    datagram recv_buf{};
    datagram mod_recv_buf{};
    send_buffer send;
};

std::uint16_t read_u16(const unsigned char* at) {
    std::uint16_t value = 0;
    vorn::mem::fromBytes<false>(at, value);
    return value;
}

bool servfail(const datagram& query, std::size_t bytes, const send_buffer& send) {
    send.reset();
    write_servfail(query.data(), bytes, send);
    return true;
}

// Rebuilds a validated response: header and question as received, each
// answer re-encoded after the filter, then the rest copied raw. Owner names
// keep the pointers the upstream chose, so CNAME chains stay intact.
void rebuild(const unsigned char* response, std::size_t question_end,
             const std::vector<answer>& answers, vorn::byte_reader& reader, std::size_t out_bytes,
             const send_buffer& send) {
    send.write(response, DNS_HEADER_END);
    // The question goes back in its own labels: its dotted text would split a
    // label that holds a '.'.
    send.write(response + DNS_HEADER_END, question_end - DNS_HEADER_END);
    for (const answer& a : answers) {
        VORN_LOG(TRACE, "Writing answer with type of %d", a.type());
        send.write(a);
    }
    send.write(reader.from(), out_bytes - reader.last());
}

// Serves one client datagram into `send`; false when it gets no reply.
bool relay(buffers& b, std::size_t bytes) {
    const send_buffer& send = b.send;
    send.reset();
    if (bytes < DNS_HEADER_END) {
        VORN_LOG(WARN, "Ignoring a datagram of %d bytes: too short for a DNS header",
                 static_cast<int>(bytes));
        return false;
    }
    const std::uint16_t questions = read_u16(b.recv_buf.data() + 4);
    VORN_LOG(INFO, "Bytes received: %d with %d questions", static_cast<int>(bytes),
             static_cast<int>(questions));

    std::size_t out_bytes = 0;
    try {
        const unsigned char* query = b.recv_buf.data();
        sendUDPMessage(DNS_SERVER_IP(), query, bytes, b.mod_recv_buf, out_bytes);
    } catch (const std::exception& e) {
        VORN_LOG(WARN, "Upstream exchange failed, answering SERVFAIL: %s", e.what());
        return servfail(b.recv_buf, bytes, send);
    }

    unsigned char* response = b.mod_recv_buf.data();
    const std::uint16_t num_of_answers = read_u16(response + 6);
    VORN_LOG(INFO, "Bytes answered %d with %d answers", static_cast<int>(out_bytes),
             static_cast<int>(num_of_answers));
    if (const response_fault fault = check_response(response, out_bytes);
        fault != response_fault::none) {
        VORN_LOG(WARN, "Malformed response from the upstream, answering SERVFAIL: %s",
                 describe(fault));
        return servfail(b.recv_buf, bytes, send);
    }

    // Bounded by the capacity, which no IPv4 datagram reaches: a record that
    // ends exactly at the received length must still pass the copy check.
    vorn::byte_reader reader(response, BUFFER_SIZE);
    const question q(reader);
    const std::size_t question_end = reader.last();
    std::vector<answer> answers;
    answers.reserve(num_of_answers);
    for (int i = 0; i < num_of_answers; ++i) {
        answers.emplace_back(reader);
    }

    VORN_LOG(INFO, "DOMAIN: %s", escape_for_log(q()).c_str());
    if (!filter_answers(q(), answers)) {
        VORN_LOG(WARN,
                 "Malformed response from the upstream, answering SERVFAIL: "
                 "an A record of a disallowed name is not 4 bytes long");
        return servfail(b.recv_buf, bytes, send);
    }

    try {
        rebuild(response, question_end, answers, reader, out_bytes, send);
    } catch (const std::length_error& e) {
        VORN_LOG(WARN, "Reply does not fit, answering SERVFAIL: %s", e.what());
        return servfail(b.recv_buf, bytes, send);
    }
    return true;
}

bool datagram_waiting(asio::ip::udp::socket& socket) {
    pollfd pfd{socket.native_handle(), POLLIN, 0};
    return ::poll(&pfd, 1, 0) > 0;
}

}  // namespace

void serve() {
    asio::io_context io_context;
    asio::ip::udp::socket socket(io_context,
                                 asio::ip::udp::endpoint(asio::ip::udp::v6(), LISTEN_PORT));
    const auto b = std::make_unique<buffers>();

    for (;;) {
        asio::ip::udp::endpoint remote_endpoint;
        const std::size_t bytes = socket.receive_from(asio::buffer(b->recv_buf), remote_endpoint);
        if (relay(*b, bytes)) {
            std::error_code ignored_error;
            socket.send_to(b->send.buffer(), remote_endpoint, 0, ignored_error);
        }
        // Lines stay buffered under load but never sit unwritten while the
        // loop blocks waiting for the next datagram.
        if (!datagram_waiting(socket)) {
            vorn::logging::flush();
        }
    }
}
