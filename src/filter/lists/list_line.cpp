#include "list_line.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>

#include "name_text.hpp"
#include "tavrin_dns/constants.hpp"

namespace {

// RFC 2181 11: a name of MAX_NAME octets on the wire is 253 in dotted text
// without the trailing dot.
constexpr std::size_t MAX_TEXT_NAME = MAX_NAME - 2;

// Bytes that mark syntax of filter lists: options, exceptions, wildcards,
// paths, regexes, element hiding, section headers.
constexpr std::string_view FILTER_MARKS = "|@^$*/#[]~,=";
constexpr std::string_view IMPORTANT = "$important";
constexpr std::string_view RULE = "||";
constexpr std::string_view EXCEPTION_RULE = "@@||";
// The first line of a filter list names the syntax it needs: "[Adblock Plus 2.0]".
constexpr std::string_view FILTER_HEADER = "[adblock";

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_blank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Where the comment starts, or npos.
std::size_t comment_at(std::string_view line) {
    const std::string_view text = trimmed(line);
    if (!text.empty() && (text.front() == '#' || text.front() == '!')) {
        return line.find(text.front());
    }
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] == '#' && is_blank(line[i - 1])) {
            return i;
        }
    }
    return std::string_view::npos;
}

std::vector<std::string_view> tokens(std::string_view text) {
    std::vector<std::string_view> out;
    for (;;) {
        text = trimmed(text);
        if (text.empty()) {
            return out;
        }
        const auto end = std::find_if(text.begin(), text.end(), is_blank);
        const auto size = static_cast<std::size_t>(end - text.begin());
        out.push_back(text.substr(0, size));
        text.remove_prefix(size);
    }
}

// inet_pton reads a C string: a token holding a NUL must not end early there.
bool is_address(std::string_view token) {
    if (token.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::string text(token);
    std::array<unsigned char, 16> octets{};
    return ::inet_pton(AF_INET, text.c_str(), octets.data()) == 1 ||
           ::inet_pton(AF_INET6, text.c_str(), octets.data()) == 1;
}

// Adds the names of `tokens` to `line`; false when one is not a name.
bool take_names(const std::vector<std::string_view>& names, list_line& line) {
    for (const std::string_view token : names) {
        std::optional<std::string> name = list_name(token);
        if (!name) {
            return false;
        }
        if (is_machine_name(*name)) {
            ++line.machine_names;
        } else {
            line.names.push_back(std::move(*name));
        }
    }
    return true;
}

list_line of_kind(line_kind kind) {
    list_line line;
    line.kind = kind;
    return line;
}

bool is_filter_header(std::string_view text) {
    return text.size() > FILTER_HEADER.size() && text.back() == ']' &&
           std::equal(FILTER_HEADER.begin(), FILTER_HEADER.end(), text.begin(), [](char h, char c) {
               return static_cast<unsigned char>(h) ==
                      fold_case(static_cast<unsigned char>(c));
           });
}

// "||name^", "||name^$important" or the exception "@@||name^": the name and
// its subdomains. An exception with options is not read: "$important" on
// one asks to beat important rules, which no exception here does.
list_line read_filter(std::string_view text) {
    const bool exception = text.starts_with(EXCEPTION_RULE);
    const std::string_view body = text.substr(exception ? EXCEPTION_RULE.size() : RULE.size());
    const std::size_t caret = body.find('^');
    if (caret == std::string_view::npos) {
        return of_kind(line_kind::filter_rule);
    }
    const std::string_view options = body.substr(caret + 1);
    list_line line = of_kind(line_kind::names);
    if (options.empty()) {
        line.effect = exception ? match_image::effect::exception : match_image::effect::block;
    } else if (!exception && options == IMPORTANT) {
        line.effect = match_image::effect::important;
    } else {
        return of_kind(line_kind::filter_rule);
    }
    if (!take_names({body.substr(0, caret)}, line)) {
        return of_kind(line_kind::filter_rule);
    }
    return line;
}

}  // namespace

bool holds_comment(std::string_view line) {
    return comment_at(line) != std::string_view::npos;
}

list_line read_list_line(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    const std::string_view text = trimmed(line.substr(0, comment_at(line)));
    if (text.empty() || is_filter_header(text)) {
        return of_kind(line_kind::comment);
    }
    if (text.starts_with(RULE) || text.starts_with(EXCEPTION_RULE)) {
        return read_filter(text);
    }
    const std::vector<std::string_view> words = tokens(text);
    list_line read = of_kind(line_kind::names);
    if (is_address(words.front())) {
        // A hosts line: an address, then one or more names.
        const std::vector<std::string_view> names(words.begin() + 1, words.end());
        if (!names.empty() && take_names(names, read)) {
            return read;
        }
        return of_kind(line_kind::invalid);
    }
    if (words.size() == 1 && take_names(words, read)) {
        return read;
    }
    const bool filter_syntax = text.find_first_of(FILTER_MARKS) != std::string_view::npos;
    return of_kind(filter_syntax ? line_kind::filter_rule : line_kind::invalid);
}

std::optional<std::string> list_name(std::string_view text) {
    if (!text.empty() && text.back() == '.') {
        text.remove_suffix(1);
    }
    if (text.empty() || text.size() > MAX_TEXT_NAME) {
        return std::nullopt;
    }
    std::string name;
    name.reserve(text.size());
    std::size_t label = 0;
    for (const char c : text) {
        if (c == '.') {
            if (label == 0) {
                return std::nullopt;
            }
            label = 0;
        } else if (++label > MAX_LABEL) {
            return std::nullopt;
        }
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!letter && !other) {
            return std::nullopt;
        }
        // RFC 4343: names compare without regard to ASCII letter case.
        name += letter ? static_cast<char>(c | 0x20) : c;
    }
    if (label == 0) {
        return std::nullopt;
    }
    return name;
}

bool is_machine_name(std::string_view name) {
    static constexpr std::array<std::string_view, 17> MACHINE{
        "localhost",     "localhost.localdomain",
        "local",         "broadcasthost",
        "localhost4",    "localhost4.localdomain4",
        "localhost6",    "localhost6.localdomain6",
        "ip6-localhost", "ip6-loopback",
        "ip6-localnet",  "ip6-mcastprefix",
        "ip6-allnodes",  "ip6-allrouters",
        "ip6-allhosts",  "localdomain",
        "0.0.0.0",
    };
    return std::find(MACHINE.begin(), MACHINE.end(), name) != MACHINE.end();
}
