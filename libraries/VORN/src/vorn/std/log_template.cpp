// Reading a line template into steps, and expanding it.
#include "log_template.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "logging_internal.hpp"

namespace vorn::logging::detail {

namespace {

constexpr std::string_view NOT_CLOSED = "Error processing tag, is not closed with two '}'!\n";

}  // namespace

// The loop stops after two braces, so what follows a tag opening is not looked at. For "{a" it
// counts the brace and then the "a", returning false with `used` at 2; a lone "{" at the end gives
// 1, and an empty `rest` gives 0.
bool opensTag(std::string_view rest, std::size_t& used) {
    used = 0;
    while (used < 2 && used < rest.size() && rest[used] == '{') {
        ++used;
    }
    if (used == 2) {
        return true;
    }
    if (used < rest.size()) {
        ++used;  // the character that was not a "{"
    }
    return false;
}

compiled_template::compiled_template(std::string_view text) : _text(text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t dollar = text.find('$', pos);
        if (dollar == std::string_view::npos) {
            addPlain(text.substr(pos));
            pos = text.size();
            break;
        }
        addPlain(text.substr(pos, dollar - pos));
        std::size_t used = 0;
        const bool opened = opensTag(text.substr(dollar + 1), used);
        if (!opened) {
            // A "$" that was itself the character looked at goes out here as text and can no
            // longer open a tag: "$${{STR}}" gives the plain runs "$$" and "{{STR}}".
            addPlain(text.substr(dollar, 1 + used));  // "$" and what was looked at
        }
        pos = dollar + 1 + used;
        if (!opened) {
            continue;
        }
        // Without a closing brace the name is all the remaining text; the two clamps keep `pos`
        // from passing the end.
        const std::size_t close = std::min(text.find('}', pos), text.size());
        const std::string_view name = text.substr(pos, close - pos);
        pos = std::min(close + 1, text.size());
        // The second closing brace, left unexamined when it ends the template.
        if (pos < text.size()) {
            const char second = text[pos++];
            // A wrong second character matters only when more text follows it. "${{STR}x" still
            // reads as a tag, while one more character after the "x" makes it unclosed and ends
            // the reading, with `_read` just past the "x".
            if (pos < text.size() && second != '}') {
                _steps.push_back({step_kind::not_closed});
                break;
            }
        }
        const tag* found = tagMap.at(name);
        if (found == nullptr) {
            _steps.push_back({step_kind::out_of_bounds});
        } else if (const auto constant = constantOutput(*found)) {
            addPlain(*constant);
        } else if (name == "STR") {
            // Only the exact name STR gets the aligning step. The table goes by a name's first two
            // characters, so another name reaching the same slot becomes an ordinary tag step
            // without padding.
            _steps.push_back({step_kind::str, 0, 0, found});
        } else if (found->append || found->func) {
            _steps.push_back({step_kind::tag, 0, 0, found});
        }
    }
    _read = pos;
}

void compiled_template::addPlain(std::string_view text) {
    if (text.empty()) {
        return;
    }
    // Runs are appended to _plain in order, so a run after a run continues it.
    if (_steps.empty() || _steps.back().kind != step_kind::plain) {
        // The offset must be taken before the text is appended. Being an offset and not a pointer,
        // it stays valid when `_plain` grows or the template is moved.
        _steps.push_back({step_kind::plain, _plain.size()});
    }
    _steps.back().length += text.size();
    _plain.append(text);
}

void compiled_template::expand(std::string& out, const std::string& message, log_level level,
                               const char* file, int line) const {
    // Reused, so that a line costs no allocation for them.
    thread_local std::string shownFile;
    thread_local std::string lineText;
    shownFile.assign(shownFileName(file));
    char digits[16];
    // The longest int, a minus sign and ten digits, takes 11 of the 16 characters, so the
    // conversion cannot fail.
    lineText.assign(digits, std::to_chars(digits, digits + sizeof digits, line).ptr);
    const tag_func_param param{level, shownFile, lineText, message, message};

    for (const step& s : _steps) {
        switch (s.kind) {
            case step_kind::plain:
                out.append(_plain.data() + s.offset, s.length);
                break;
            case step_kind::str:
                if (loggingFormat.ensureAlignment) {
                    auto& width = loggingFormat.currentWidth;
                    // The column only grows, and it counts every byte already in `out`. With a
                    // width of 20, a prefix of 12 gets 8 spaces; a prefix of 25 gets none and
                    // raises the width to 25 for later lines.
                    width = std::max<std::uint64_t>(width, out.size());
                    out.append(width - out.size(), ' ');
                }
                [[fallthrough]];
            case step_kind::tag:
                if (s.found->append) {
                    s.found->append(param, out);
                } else if (s.found->func) {
                    out += s.found->func(param);
                }
                break;
            case step_kind::out_of_bounds:
                reportTagOutOfBounds();
                break;
            case step_kind::not_closed:
                std::fwrite(NOT_CLOSED.data(), 1, NOT_CLOSED.size(), stderr);
                break;
        }
    }
}

}  // namespace vorn::logging::detail
