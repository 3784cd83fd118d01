#pragma once

#include <cstddef>

// What walking one record of a received message found.
enum class wire_fault {
    none,
    past_end,    // the record runs past the received bytes
    label_type,  // a length byte the name may not hold there (RFC 1035 4.1.4)
};

struct walk {
    wire_fault fault;
    std::size_t end;  // with no fault, the offset behind the record
};
