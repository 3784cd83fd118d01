#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/std/logging.hpp"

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
