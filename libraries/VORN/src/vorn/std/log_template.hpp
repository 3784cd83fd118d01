#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "log_tags.hpp"
#include "vorn/std/logging.hpp"

namespace vorn::logging {

// Reads a text from the start, one character or a run at a time.
class string_parser {
  public:
    explicit string_parser(std::string str) : _str(std::move(str)) {}
    // At the end yields the text's terminating zero character.
    char next() { return _pos < _str.size() ? _str[_pos++] : (++_pos, '\0'); }
    bool has_next() const { return _pos < _str.size(); }
    // The text not read yet, and a way to consume it in bulk.
    std::string_view rest() const {
        return has_next() ? std::string_view(_str).substr(_pos) : std::string_view();
    }
    void skip(std::size_t count) { _pos += count; }

  private:
    std::string _str;
    std::uint64_t _pos = 0;
};

// The template entry points. applyFormatString expands the template in use
// for `str`; parseString expands what `parser` has left and moves it past what
// was read; tagOpening reads what follows a "$", copying it to `out` unless it
// opens a tag.
std::string applyFormatString(const std::string& str, log_level level, const char* file, int line);
void parseString(string_parser& parser, std::string& out, const std::string& userStr,
                 log_level level, const char* file, int line);
bool tagOpening(string_parser& parser, std::string& out);

}  // namespace vorn::logging

namespace vorn::logging::detail {

// After a "$": true when `rest` opens a tag with "{{". `used` is how many
// characters of `rest` were looked at: two for a tag, else the one or two that
// are copied with the "$".
bool opensTag(std::string_view rest, std::size_t& used);

// A template read once into the steps of its expansion: plain runs, tags, and
// the errors that reading it reports. Expanding it writes what reading the
// text afresh would, on standard error too, but parses nothing.
class compiled_template {
  public:
    compiled_template() = default;
    explicit compiled_template(std::string_view text);

    const std::string& text() const { return _text; }
    // How much of the text an expansion reads: all of it unless a tag is not
    // closed.
    std::size_t read() const { return _read; }
    void expand(std::string& out, const std::string& message, log_level level, const char* file,
                int line) const;

  private:
    enum class step_kind : std::uint8_t { plain, tag, str, out_of_bounds, not_closed };
    struct step {
        step_kind kind;
        std::size_t offset = 0;  // plain: the run within _plain
        std::size_t length = 0;
        const tag* found = nullptr;
    };
    void addPlain(std::string_view text);

    std::string _text;
    // The plain runs, with the output of constant tags in place.
    std::string _plain;
    std::vector<step> _steps;
    std::size_t _read = 0;
};

// The last template asked for, compiled again only when its text changes,
// however it was changed.
class template_cache {
  public:
    const compiled_template& get(const std::string& text) {
        if (text != _compiled.text()) {
            _compiled = compiled_template(text);
        }
        return _compiled;
    }

  private:
    compiled_template _compiled;
};

}  // namespace vorn::logging::detail
