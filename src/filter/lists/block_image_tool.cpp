// Reads the block lists, the allow lists and the built-in entries and writes
// the matcher image the relay links in. Run by the build:
//   tavrin_block_image --rule substring|label --output <image>
//                      [--entry <name>]... [--allow <list>]... [--] [<list>...]
// The lists after the options block; those of --allow are never blocked.
// Prints what it took from each list; exits 1, naming the file, when a list
// cannot be read, yields no entry or is not a list at all.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "image_writer.hpp"
#include "list_file.hpp"

namespace {

// What the command line asks for. The rule stays substring unless --rule changes it, and entries
// hold what list_name returned, not the text as typed.
struct arguments {
    match_image::rule rule = match_image::rule::substring;
    std::string output;
    std::vector<std::string> entries;
    std::vector<std::string> lists;
    std::vector<std::string> allow_lists;
};

// Goes left to right: a repeated --rule or --output overrides the earlier one, while --entry,
// --allow and plain lists add up. Until a bare --, an argument that starts with two dashes must be
// a known option; after it, even --odd.txt is the path of a list.
arguments parse(int argc, char** argv) {
    arguments args;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // An option in last place has no value, so it falls through its own branch to the error
        // for a missing value.
        const bool has_value = i + 1 < argc;
        if (options && arg == "--") {
            options = false;
        } else if (options && arg == "--rule" && has_value) {
            const std::string_view rule = argv[++i];
            if (rule != "substring" && rule != "label") {
                throw std::invalid_argument("--rule takes substring or label");
            }
            args.rule = rule == "label" ? match_image::rule::label : match_image::rule::substring;
        } else if (options && arg == "--output" && has_value) {
            args.output = argv[++i];
        } else if (options && arg == "--entry" && has_value) {
            const std::string_view text = argv[++i];
            const std::optional<std::string> name = list_name(text);
            if (!name) {
                throw std::invalid_argument("--entry '" + std::string(text) + "' is not a name");
            }
            args.entries.push_back(*name);
        } else if (options && arg == "--allow" && has_value) {
            args.allow_lists.emplace_back(argv[++i]);
        } else if (options && arg.starts_with("--")) {
            throw std::invalid_argument("unknown option or missing value: " + std::string(arg));
        } else {
            args.lists.emplace_back(arg);
        }
    }
    if (args.output.empty()) {
        throw std::invalid_argument("--output is missing");
    }
    return args;
}

const char* describe(line_kind kind) {
    return kind == line_kind::filter_rule ? "filter syntax not read" : "not a list line";
}

// Entries that reach far past what a list can mean: under the label rule a
// single label, a whole top-level domain; under the substring rule a few
// characters, which countless names hold.
constexpr std::size_t SHORT_ENTRY = 4;
constexpr std::size_t SHOWN_WIDE = 10;

// Under the label rule com is wide and example.com is not; under the substring rule ads is wide
// and adsx, at 4 characters, is not. print_wide spells out the 4 in its text, so that has to
// change with SHORT_ENTRY.
bool is_wide(std::string_view entry, match_image::rule rule) {
    return rule == match_image::rule::label ? entry.find('.') == std::string_view::npos
                                            : entry.size() < SHORT_ENTRY;
}

void print_wide(const std::string& path, const std::set<std::string>& names, const char* what,
                const char* does, match_image::rule rule) {
    if (names.empty()) {
        return;
    }
    const bool label = rule == match_image::rule::label;
    std::printf("%s: %zu %s %s, which %s %s:", path.c_str(), names.size(), what,
                label ? "are a single label" : "are shorter than 4 characters", does,
                label ? "a whole top-level domain under the label rule"
                      : "every name that holds one under the substring rule");
    std::size_t shown = 0;
    for (const std::string& name : names) {
        // The test sees the count before this name, so ten names print in full and an eleventh
        // prints the dots and ends the loop.
        if (shown++ == SHOWN_WIDE) {
            std::printf(", ...");
            break;
        }
        std::printf("%s %s", shown == 1 ? "" : ",", name.c_str());
    }
    std::printf("\n");
}

// What a list gave: its counts, its first skipped lines, and the entries
// that reach far (`taken`, what it added).
void print(const list_report& r, list_role role, std::span<const list_entry> taken,
           match_image::rule rule) {
    std::printf(
        "%s: %zu lines: %zu entries taken, %zu skipped, %zu of the machine's own names left out\n",
        r.path.c_str(), r.lines, r.entries, r.skipped, r.machine_names);
    if (role == list_role::allow) {
        std::printf("%s: an allow list: no list blocks its entries\n", r.path.c_str());
    } else if (r.exceptions != 0 || r.important != 0) {
        std::printf("%s: of them %zu exceptions (@@||name^) and %zu important ($important)\n",
                    r.path.c_str(), r.exceptions, r.important);
    }
    for (const skipped_line& line : r.first_skipped) {
        std::printf("%s:%zu: %s: %s\n", r.path.c_str(), line.number, describe(line.kind),
                    line.text.c_str());
    }
    if (r.skipped > r.first_skipped.size()) {
        std::printf("%s: %zu more lines skipped\n", r.path.c_str(),
                    r.skipped - r.first_skipped.size());
    }
    // Sets, so a name the list gives twice is counted and shown once, and names print in sorted
    // order.
    std::set<std::string> wide_blocking;
    std::set<std::string> wide_exceptions;
    for (const list_entry& entry : taken) {
        if (is_wide(entry.name, rule)) {
            (match_image::blocks(entry.effect) ? wide_blocking : wide_exceptions)
                .insert(entry.name);
        }
    }
    print_wide(r.path, wide_blocking, "entries", "blocks", rule);
    print_wide(r.path, wide_exceptions, "exceptions", "unblocks", rule);
}

// Writes beside `path`, then renames: a failed run leaves no image behind.
void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // The flush brings out errors that buffered bytes would hide, and a failed open shows here
        // too, since the stream stays in its failed state. Leaving the block closes the file
        // before the rename.
        if (!out.flush()) {
            throw std::runtime_error(partial + ": cannot write it");
        }
    }
    std::filesystem::rename(partial, path);
}

int run(const arguments& args) {
    std::vector<list_entry> entries;
    // These come first and belong to list 0. Of two equal entries with the same effect build_image
    // keeps the earlier, so a name that a block list repeats stays credited to the built-in list.
    for (const std::string& name : args.entries) {
        entries.push_back({name, match_image::effect::block, 0});
    }
    // The image numbers the lists in this order.
    std::vector<std::string> list_names{std::string(BUILT_IN_LIST)};
    std::vector<list_source> sources;
    // Block lists are numbered before allow lists: two of the first and one of the second get 1, 2
    // and 3.
    for (const auto& [paths, role] : {std::pair{&args.lists, list_role::block},
                                      std::pair{&args.allow_lists, list_role::allow}}) {
        for (const std::string& path : *paths) {
            // The next number is the current size and must fit 16 bits, so 65535 is the last one
            // given out.
            if (list_names.size() > 0xFFFF) {
                throw std::invalid_argument("more lists than an image numbers");
            }
            sources.push_back({path, role, static_cast<std::uint16_t>(list_names.size())});
            list_names.push_back(path);
        }
    }
    for (const list_source& source : sources) {
        // Marks where this list's entries begin. The span over them is made after the read,
        // because growth of the vector would leave an earlier one dangling.
        const std::size_t before = entries.size();
        const list_report report = read_list_file(source, entries);
        print(report, source.role, std::span(entries).subspan(before), args.rule);
        // Tested after print, so the report of a refused list, with its skipped lines, still comes
        // out.
        if (const std::optional<std::string> why = refusal(report)) {
            throw list_error(*why);
        }
    }
    // Taken before the entries are moved away. A distinct name counts in either head.entries or
    // head.exceptions, so 10 read, 7 blocking and 1 exception make 2 duplicates.
    const std::size_t read = entries.size();
    const std::vector<unsigned char> image = build_image(std::move(entries), list_names, args.rule);
    match_image::header head{};
    std::memcpy(&head, image.data(), sizeof head);
    std::printf(
        "Block image %s: %u distinct entries (%zu built in, %zu duplicates dropped), "
        "%s rule, %zu bytes\n",
        args.output.c_str(), head.entries, args.entries.size(),
        read - head.entries - head.exceptions,
        args.rule == match_image::rule::label ? "label" : "substring", image.size());
    if (head.exceptions != 0) {
        std::printf("Block image %s: %u distinct exceptions\n", args.output.c_str(),
                    head.exceptions);
    }
    // Comes last, so an exception from a list or from build_image leaves an earlier image at this
    // path as it was.
    write_file(args.output, image);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(parse(argc, argv));
    } catch (const std::exception& e) {
        // Reports may still sit in the buffer of stdout; flushing puts them ahead of the error
        // when both streams go to one place.
        std::fflush(stdout);
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}
