#include "rebuild.hpp"

#include "header.hpp"
#include "message_view.hpp"
#include "send_buffer.hpp"
#include "tavrin_dns/constants.hpp"
#include "tavrin_dns/util.hpp"
#include "vorn/std/logging.hpp"

decoded_response decode_response(const message_view& response) {
    // The reader only reads. The checks kept every record within the
    // response; the reader's own bound is the buffer's whole capacity.
    const vorn::byte_reader reader(const_cast<unsigned char*>(response.data()), DATAGRAM_CAPACITY);
    question q(reader);
    const std::size_t question_end = reader.last();
    std::vector<answer> answers;
    answers.reserve(response.ancount());
    for (int i = 0; i < response.ancount(); ++i) {
        answers.emplace_back(reader);
    }
    return {std::move(q), question_end, std::move(answers), reader.last()};
}

void write_rebuilt(const message_view& response, const decoded_response& decoded,
                   const send_buffer& send) {
    send.reset();
    write_header(send, read_header(response.data()));
    // The question goes back in its own labels: its dotted text would split a
    // label that holds a '.'. Owner names go back as received, pointers
    // included, so CNAME chains stay intact.
    send.write(response.data() + DNS_HEADER_END, decoded.question_end - DNS_HEADER_END);
    for (const answer& a : decoded.answers) {
        VORN_LOG(TRACE, "Writing answer with type of %d", a.type());
        send.write(a);
    }
    send.write(response.data() + decoded.tail_at, response.size() - decoded.tail_at);
}

void write_truncated(const message_view& response, const send_buffer& send) {
    send.reset();
    dns_header header = read_header(response.data());
    header.qdcount = 1;
    header.ancount = header.nscount = header.arcount = 0;
    write_header(send, header);
    const std::size_t question_end = response.first_question()->end;
    send.write(response.data() + DNS_HEADER_END, question_end - DNS_HEADER_END);
}
