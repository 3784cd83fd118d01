/*
 * Turns the bytes of one list into entries for the image and a report of counts. Text and files
 * take the same path: a collector joins the pieces it is handed into lines, has read_list_line
 * read each finished one, and moves the names into the caller's vector. Its finish call must
 * follow the last piece, or a last line without a newline would be lost. Whether the result is fit
 * to build with is decided separately, by refusal, from the report alone.
 */
#include "list_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "tavrin_dns/unique_fd.hpp"

namespace {

using match_image::effect;

// What is kept of one line. Longer lines are cut: a name, an address and
// the space between them fit many times over, so a cut line holds names only
// when its cut part lies inside a comment.
constexpr std::size_t KEPT_LINE = 4096;
constexpr std::size_t SHOWN_BYTES = 120;
constexpr std::size_t CHUNK = 1 << 16;
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Gathers a list's lines and what they hold into `report` and `entries`.
class list_collector {
  public:
    // Keeps references: the source, report and vector must outlive the collector. Entries already
    // in the vector stay, so several lists can share it.
    list_collector(const list_source& source, list_report& report, std::vector<list_entry>& entries)
        : source_(source), report_(report), entries_(entries) {
        report_.path = source.path;
    }

    // Takes `bytes`, the next piece of the file.
    void take(std::string_view bytes) {
        // A piece may end anywhere, even inside a name; its unfinished line then waits in line_.
        // The pieces "a.com\nb.c" and "om\n" give the lines "a.com" and "b.com".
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
        // Not set right after a newline, so a text that ends in one gains no empty extra line.
        if (started_) {
            finish_line();
        }
    }

  private:
    void append(std::string_view piece) {
        started_ = true;
        // With 4090 bytes kept, a piece of 10 has room for 6: the other 4 are dropped and cut_
        // stays set until the line ends.
        const std::size_t room = KEPT_LINE - std::min(KEPT_LINE, line_.size());
        line_.append(piece.substr(0, room));
        cut_ = cut_ || piece.size() > room;
    }

    void finish_line() {
        ++report_.lines;
        // Editors on some systems start a text file with a byte order mark.
        if (report_.lines == 1 && line_.starts_with(BYTE_ORDER_MARK)) {
            // Left in place, the mark would spoil a name on the first line or hide a '#' that
            // opens it.
            line_.erase(0, BYTE_ORDER_MARK.size());
        }
        list_line read = cut_ && !holds_comment(line_)
                             ? list_line{line_kind::invalid, {}, effect::block, 0}
                             : read_list_line(line_);
        if (read.kind == line_kind::filter_rule || read.kind == line_kind::invalid) {
            ++report_.skipped;
            if (report_.first_skipped.size() < SHOWN_SKIPPED) {
                const std::string_view shown = std::string_view(line_).substr(
                    0, line_.size() - (line_.ends_with('\r') ? 1 : 0));
                report_.first_skipped.push_back(
                    {report_.lines, read.kind, escape_for_report(shown)});
            }
        }
        report_.comments += read.kind == line_kind::comment ? 1 : 0;
        report_.entries += read.names.size();
        // Counts go by what the line says, so "@@||name^" in an allow list counts as an exception
        // although its entry becomes allowed.
        report_.exceptions += read.effect == effect::exception ? read.names.size() : 0;
        report_.important += read.effect == effect::important ? read.names.size() : 0;
        report_.machine_names += read.machine_names;
        const effect taken = source_.role == list_role::allow ? effect::allowed : read.effect;
        for (std::string& name : read.names) {
            entries_.push_back({std::move(name), taken, source_.number});
        }
        line_.clear();
        cut_ = false;
        started_ = false;
    }

    const list_source& source_;
    list_report& report_;
    std::vector<list_entry>& entries_;
    std::string line_;
    bool cut_ = false;
    bool started_ = false;
};

}  // namespace

list_report read_list_text(const list_source& source, std::string_view text,
                           std::vector<list_entry>& entries) {
    list_report report;
    list_collector collector(source, report, entries);
    collector.take(text);
    collector.finish();
    return report;
}

list_report read_list_file(const list_source& source, std::vector<list_entry>& entries) {
    const std::string& path = source.path;
    // Not blocking: opening a FIFO would wait for a writer.
    const unique_fd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file) {
        throw list_error(path + ": cannot open it: " + std::strerror(errno));
    }
    struct stat status {};
    // Asks the open descriptor, not the path, so the file checked is the one read even if the path
    // is replaced meanwhile.
    if (::fstat(file.get(), &status) != 0) {
        throw list_error(path + ": cannot read it: " + std::strerror(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        throw list_error(path + ": is not a regular file");
    }
    list_report report;
    list_collector collector(source, report, entries);
    const auto buffer = std::make_unique<char[]>(CHUNK);
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.get(), CHUNK);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // Names from earlier pieces are already in `entries` and stay there when this throws.
            throw list_error(path + ": cannot read it: " + std::strerror(errno));
        }
        if (got == 0) {
            break;
        }
        collector.take(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
    }
    collector.finish();
    return report;
}

std::optional<std::string> refusal(const list_report& report) {
    // A line counts as a comment or as skipped, never both, so this cannot wrap. 120 skipped
    // against 119 read is refused, 120 against 120 is not.
    const std::size_t read = report.lines - report.comments - report.skipped;
    if (report.skipped >= FOREIGN_LINES && report.skipped > read) {
        return report.path + ": is not a list: " + std::to_string(report.skipped) + " of its " +
               std::to_string(report.lines - report.comments) +
               " lines that are not comments skipped";
    }
    // Machine names are not entries, so a hosts file with only localhost lines ends here too.
    if (report.entries == 0) {
        return report.path + ": yields no entry";
    }
    return std::nullopt;
}

std::string escape_for_report(std::string_view text) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    for (const char c : text.substr(0, SHOWN_BYTES)) {
        // A plain char may be negative and would then index HEX out of bounds. A tab becomes \x09.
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
