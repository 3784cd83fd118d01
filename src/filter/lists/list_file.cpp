#include "list_file.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// What is kept of one line. Longer lines are cut: a name, an address and
// the space between them fit many times over, so a cut line holds names only
// when its cut part lies inside a comment.
constexpr std::size_t KEPT_LINE = 4096;
constexpr std::size_t SHOWN_BYTES = 120;
constexpr std::size_t CHUNK = 1 << 16;
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using file_handle = std::unique_ptr<std::FILE, file_closer>;

// Gathers a list's lines and what they hold into `report` and `names`.
class list_collector {
  public:
    list_collector(list_report& report, std::vector<std::string>& names)
        : report_(report), names_(names) {}

    // Takes `bytes`, the next piece of the file.
    void take(std::string_view bytes) {
        while (!bytes.empty()) {
            const std::size_t end = bytes.find('\n');
            append(bytes.substr(0, end));
            if (end == std::string_view::npos) {
                return;
            }
            finish_line();
            bytes.remove_prefix(end + 1);
        }
    }

    // The file has ended; a last line without '\n' counts too.
    void finish() {
        if (started_) {
            finish_line();
        }
    }

  private:
    void append(std::string_view piece) {
        started_ = true;
        const std::size_t room = KEPT_LINE - std::min(KEPT_LINE, line_.size());
        line_.append(piece.substr(0, room));
        cut_ = cut_ || piece.size() > room;
    }

    void finish_line() {
        ++report_.lines;
        // Editors on some systems start a text file with a byte order mark.
        if (report_.lines == 1 && line_.starts_with(BYTE_ORDER_MARK)) {
            line_.erase(0, BYTE_ORDER_MARK.size());
        }
        list_line read = cut_ && !holds_comment(line_) ? list_line{line_kind::invalid, {}, 0}
                                                       : read_list_line(line_);
        if (read.kind == line_kind::filter_rule || read.kind == line_kind::invalid) {
            ++report_.skipped;
            if (report_.first_skipped.size() < SHOWN_SKIPPED) {
                report_.first_skipped.push_back(
                    {report_.lines, read.kind, escape_for_report(line_)});
            }
        }
        report_.entries += read.names.size();
        report_.machine_names += read.machine_names;
        for (std::string& name : read.names) {
            names_.push_back(std::move(name));
        }
        line_.clear();
        cut_ = false;
        started_ = false;
    }

    list_report& report_;
    std::vector<std::string>& names_;
    std::string line_;
    bool cut_ = false;
    bool started_ = false;
};

}  // namespace

list_report read_list_text(const std::string& path, std::string_view text,
                           std::vector<std::string>& names) {
    list_report report;
    report.path = path;
    list_collector collector(report, names);
    collector.take(text);
    collector.finish();
    return report;
}

list_report read_list_file(const std::string& path, std::vector<std::string>& names) {
    const file_handle file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw list_error(path + ": cannot open it: " + std::strerror(errno));
    }
    list_report report;
    report.path = path;
    list_collector collector(report, names);
    const auto buffer = std::make_unique<char[]>(CHUNK);
    for (;;) {
        const std::size_t got = std::fread(buffer.get(), 1, CHUNK, file.get());
        collector.take(std::string_view(buffer.get(), got));
        if (got < CHUNK) {
            break;
        }
    }
    if (std::ferror(file.get()) != 0) {
        throw list_error(path + ": cannot read it: " + std::strerror(errno));
    }
    collector.finish();
    return report;
}

std::string escape_for_report(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (const char c : text.substr(0, SHOWN_BYTES)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E && byte != '\\') {
            out += c;
        } else {
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 0xF];
        }
    }
    if (text.size() > SHOWN_BYTES) {
        out += "...";
    }
    return out;
}
