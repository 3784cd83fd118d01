/*
 * Walks the first question once, at construction, and keeps where it ends or why the walk failed.
 */
#include "message_view.hpp"

#include "records.hpp"

message_view::message_view(const unsigned char* data, std::size_t size) : _data(data), _size(size) {
    if (qdcount() == 0) {
        return;
    }
    const walk q = question::walk_at(data, size, DNS_HEADER_END);
    _fault = q.fault;
    if (q.fault == wire_fault::none) {
        // Both fields are read back from the end, whatever the name's length.
        _question = question_ref{q.end, read_u16(data + q.end - QUESTION_FIXED),
                                 read_u16(data + q.end - 2)};
    }
}
