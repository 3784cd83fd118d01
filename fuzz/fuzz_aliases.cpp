// Arbitrary bytes as an upstream's response to CNAME inspection: every name
// read with its pointers followed is the name a plain reader finds, one that
// follows any pointer it has not followed before; the aliases a chain reads
// are those a plain walk of the answers finds; and the inspection's log
// lines stay clean.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "alias_chain.hpp"
#include "cname_inspection.hpp"
#include "image_writer.hpp"
#include "log_capture.hpp"
#include "message_view.hpp"
#include "name_decision.hpp"
#include "reply_model.hpp"
#include "vorn/std/logging.hpp"

namespace {

void require(bool property) {
    if (!property) {
        std::abort();
    }
}

const log_capture& capture() {
    static const log_capture c;
    return c;
}

struct inspection_parts {
    std::vector<unsigned char> image =
        build_image({reply_model::DISALLOWED.begin(), reply_model::DISALLOWED.end()},
                    match_image::rule::substring);
    name_matcher matcher{image};
    cname_inspection inspection{matcher};
};

const inspection_parts& parts() {
    static const inspection_parts made;
    return made;
}

// The labels of the name at `pos`, each behind its length byte, read the
// plain way; none when it leaves the message, loops, holds another label
// type or passes 255 octets.
std::optional<std::string> plain_name(const std::uint8_t* data, std::size_t size, std::size_t pos) {
    std::string labels;
    std::set<std::size_t> followed;
    while (pos < size) {
        const std::uint8_t length = data[pos];
        if (length >= 0xC0) {
            if (pos + 1 >= size || !followed.insert(pos).second) {
                return std::nullopt;
            }
            pos = (length & 0x3Fu) << 8 | data[pos + 1];
            continue;
        }
        if (length == 0) {
            return labels;
        }
        if (length > 63 || pos + 1 + length > size || labels.size() + 1 + length + 1 > 255) {
            return std::nullopt;
        }
        labels.append(reinterpret_cast<const char*>(data + pos), 1 + length);
        pos += 1 + length;
    }
    return std::nullopt;
}

// `labels` as dotted text.
std::string dotted(const std::string& labels) {
    std::string text;
    for (std::size_t at = 0; at < labels.size(); at += 1 + static_cast<std::uint8_t>(labels[at])) {
        text += (at == 0 ? "" : ".") + labels.substr(at + 1, static_cast<std::uint8_t>(labels[at]));
    }
    return text;
}

struct plain_alias {
    std::uint16_t type;
    std::string owner;
    std::string target;

    bool operator==(const plain_alias&) const = default;
};

// The CNAME and DNAME records among the `count` answers from `pos`, walked
// and read the plain way; none when an answer or one of their names cannot be.
std::optional<std::vector<plain_alias>> plain_aliases(const std::uint8_t* data, std::size_t size,
                                                      std::size_t pos, std::size_t count) {
    std::vector<plain_alias> found;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t owner = pos;
        while (pos < size && data[pos] != 0 && data[pos] < 0xC0) {
            pos += 1 + data[pos];
        }
        pos += pos < size && data[pos] >= 0xC0 ? 2 : 1;
        if (pos + 10 > size) {
            return std::nullopt;
        }
        const auto type = static_cast<std::uint16_t>(data[pos] << 8 | data[pos + 1]);
        const std::size_t rdata = pos + 10;
        pos = rdata + (data[pos + 8] << 8 | data[pos + 9]);
        if (pos > size) {
            return std::nullopt;
        }
        if (type == 5 || type == 39) {
            const auto from = plain_name(data, size, owner);
            const auto to = plain_name(data, size, rdata);
            if (!from || !to) {
                return std::nullopt;
            }
            found.push_back({type, dotted(*from), dotted(*to)});
        }
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    capture();
    vorn::logging::setLogOutputFormat("<${{STR}}>\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Held in a buffer of exactly its size, as AddressSanitizer watches it.
    const auto exact = std::make_unique<unsigned char[]>(size);
    std::copy(data, data + size, exact.get());

    // A name the reader takes is the plain reader's, wherever it starts.
    name_labels labels;
    for (std::size_t pos = 0; pos < std::min<std::size_t>(size, 64); ++pos) {
        const name_read read = read_name(exact.get(), size, pos, labels);
        if (read.fault == name_fault::none) {
            const std::optional<std::string> plain = plain_name(data, size, pos);
            require(plain.has_value() && *plain == labels.view());
            require(read.end > pos && read.end <= size);
        }
    }

    const message_view response(exact.get(), size);
    const alias_chain chain(response);
    if (response.first_question() && chain.fault() == nullptr) {
        const auto plain =
            plain_aliases(data, size, response.first_question()->end, response.ancount());
        require(plain.has_value());
        std::vector<plain_alias> read;
        for (const alias& a : chain.aliases()) {
            read.push_back({a.type, std::string(a.owner), std::string(a.target)});
        }
        require(read == *plain);
    }
    if (response.first_question()) {
        parts().inspection.inspect(response, "example.com", decide(parts().matcher, "example.com"));
    }
    if (const std::string log = capture().take(); !lines_are_clean(log)) {
        std::abort();
    }
    return 0;
}
