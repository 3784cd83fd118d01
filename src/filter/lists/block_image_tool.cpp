// Reads the block lists and the built-in entries and writes the matcher image
// the relay links in. Run by the build:
//   tavrin_block_image --rule substring|label --output <image>
//                      [--entry <name>]... [--] [<list>...]
// Prints what it took from each list; exits 1, naming the file, when a list
// cannot be read or yields no entry.
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "image_writer.hpp"
#include "list_file.hpp"

namespace {

struct arguments {
    match_image::rule rule = match_image::rule::substring;
    std::string output;
    std::vector<std::string> entries;
    std::vector<std::string> lists;
};

arguments parse(int argc, char** argv) {
    arguments args;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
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

void print(const list_report& r) {
    std::printf(
        "%s: %zu lines: %zu entries taken, %zu skipped, %zu of the machine's own names left out\n",
        r.path.c_str(), r.lines, r.entries, r.skipped, r.machine_names);
    for (const skipped_line& line : r.first_skipped) {
        std::printf("%s:%zu: %s: %s\n", r.path.c_str(), line.number, describe(line.kind),
                    line.text.c_str());
    }
    if (r.skipped > r.first_skipped.size()) {
        std::printf("%s: %zu more lines skipped\n", r.path.c_str(),
                    r.skipped - r.first_skipped.size());
    }
}

// Writes beside `path`, then renames: a failed run leaves no image behind.
void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            throw std::runtime_error(partial + ": cannot write it");
        }
    }
    std::filesystem::rename(partial, path);
}

int run(const arguments& args) {
    std::vector<std::string> names = args.entries;
    for (const std::string& path : args.lists) {
        const list_report report = read_list_file(path, names);
        print(report);
        if (report.entries == 0) {
            throw list_error(path + ": yields no entry");
        }
    }
    const std::size_t read = names.size();
    const std::vector<unsigned char> image = build_image(std::move(names), args.rule);
    match_image::header head{};
    std::memcpy(&head, image.data(), sizeof head);
    std::printf(
        "Block image %s: %u distinct entries (%zu built in, %zu duplicates dropped), "
        "%s rule, %zu bytes\n",
        args.output.c_str(), head.entries, args.entries.size(), read - head.entries,
        args.rule == match_image::rule::label ? "label" : "substring", image.size());
    write_file(args.output, image);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(parse(argc, argv));
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
}
