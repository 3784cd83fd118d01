// A block list as arbitrary bytes through the reader the build runs: every
// name it takes is a valid, folded entry that the list really holds, and
// every line is counted; then the image made of them matches each of them,
// and counts as it decides.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "image_writer.hpp"
#include "list_file.hpp"
#include "name_matcher.hpp"

namespace {

void require(bool property) {
    if (!property) {
        std::abort();
    }
}

// Sets bit 0x20 on A to Z alone, so 'A' (0x41) becomes 'a' (0x61) and any other byte keeps its
// value.
std::string folded(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; });
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<list_entry> entries;
    const list_report report = read_list_text({"fuzz.txt", list_role::block, 1}, text, entries);

    const auto newlines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    // A last line without its newline still counts: "a\nb" has one newline and two lines, "a\n"
    // one of each, and empty text none.
    require(report.lines == newlines + (text.empty() || text.back() == '\n' ? 0 : 1));
    require(report.skipped <= report.lines);
    require(report.comments + report.skipped <= report.lines);
    require(report.entries == entries.size());
    require(report.exceptions + report.important <= report.entries);
    require(report.first_skipped.size() == std::min(report.skipped, SHOWN_SKIPPED));
    // Names are expected in lower case, so the raw text has to be folded before they can be found
    // in it.
    const std::string source = folded(text);
    for (const list_entry& entry : entries) {
        // Passing a taken name through list_name again must change nothing.
        require(list_name(entry.name) == entry.name);
        require(!is_machine_name(entry.name));
        require(source.find(entry.name) != std::string::npos);
        // The 1 is the list number given to read_list_text above and also the index of "fuzz.txt"
        // in the names passed to build_image, so these must change together.
        require(entry.list == 1 && entry.effect != match_image::effect::allowed);
    }
    for (const skipped_line& line : report.first_skipped) {
        require(std::all_of(line.text.begin(), line.text.end(),
                            [](char c) { return c >= 0x20 && c <= 0x7E; }));
    }

    for (const match_image::rule rule : {match_image::rule::substring, match_image::rule::label}) {
        const std::vector<unsigned char> image =
            build_image(entries, {"built in", "fuzz.txt"}, rule);
        const name_matcher matcher(image);
        for (const list_entry& entry : entries) {
            const name_match decided = matcher.match(entry.name);
            // No entry carries list 0, so a match credited to "built in" would mean a wrong index.
            require(decided.list == "fuzz.txt" && !decided.entry.empty());
            require(matcher.count(entry.name) == decided.entries);
        }
    }
    return 0;
}
