// What deciding one name costs the matcher, with the three built-in entries,
// with a real public list and with a synthetic list of a million names,
// under both matching rules: names from the list and names not in it, each
// decision timed on its own. Prints the median and the mean. The synthetic
// list is decided once more with 10^4 of its names in an allow list, by
// count() and by match(), which names the entry and its list.
//   filter_bench <real list, or - for none> <synthetic list> <names not listed>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "image_writer.hpp"
#include "list_file.hpp"
#include "name_matcher.hpp"

namespace {

using steady = std::chrono::steady_clock;
using match_image::rule;

// These go into the image of every run, ahead of the listed names, so the rows for the real and
// the synthetic list include them too.
const std::vector<std::string> BUILT_IN{"doubleclick.net", "googlesyndication.com",
                                        "google-analytics.com"};
// A cap, not a fixed size: a shorter list is used whole. A full sample over 5 passes gives 20000 *
// 5 = 100000 timings.
constexpr std::size_t SAMPLE = 20000;
// Must not exceed SAMPLE, because the allow list is cut from a sample already limited to that many
// names.
constexpr std::size_t EXCEPTIONS = 10000;
constexpr int PASSES = 5;

// Keeps only the names; run() gives each one a fresh effect and source number, so those read here
// play no part in the images.
std::vector<std::string> read_names(const std::string& path) {
    std::vector<list_entry> entries;
    read_list_file({path, list_role::block, 1}, entries);
    std::vector<std::string> names;
    names.reserve(entries.size());
    for (list_entry& entry : entries) {
        names.push_back(std::move(entry.name));
    }
    return names;
}

// Names, their registered domains (the last two labels), mean length and
// how many labels they have: to set a synthetic list beside a real one.
void describe(const char* what, const std::string& path, const std::vector<std::string>& names) {
    std::set<std::string> registered;
    std::map<std::size_t, std::size_t> labels;
    double length = 0;
    for (const std::string& name : names) {
        // For "a.b.example.com" the last dot is at 11 and the one before it at 3, so "example.com"
        // is kept. A name with fewer than two dots counts as its own registered domain. The test
        // for 0 matters because last - 1 would wrap round and search the whole name again.
        const auto last = name.rfind('.');
        const auto before =
            last == std::string::npos || last == 0 ? std::string::npos : name.rfind('.', last - 1);
        registered.insert(before == std::string::npos ? name : name.substr(before + 1));
        // Six labels or more share one bucket, printed as "6+": a name with seven dots has eight
        // labels and is counted under 6.
        ++labels[std::min<std::size_t>(6, std::count(name.begin(), name.end(), '.') + 1)];
        length += static_cast<double>(name.size());
    }
    std::printf(
        "%s: %s, %zu bytes: %zu names under %zu registered domains, %.1f bytes long on "
        "average; labels",
        what, path.c_str(), static_cast<std::size_t>(std::filesystem::file_size(path)),
        names.size(), registered.size(), length / static_cast<double>(names.size()));
    for (const auto& [count, names_with] : labels) {
        std::printf(" %zu%s: %.1f%%", count, count == 6 ? "+" : "",
                    100.0 * static_cast<double>(names_with) / static_cast<double>(names.size()));
    }
    std::printf("\n");
}

// Shuffles a copy and cuts it, so the caller's list keeps its order. The same list and seed give
// the same names again, which lets the rows of both rules be compared.
std::vector<std::string> sample(const std::vector<std::string>& names, unsigned seed) {
    std::vector<std::string> out = names;
    std::shuffle(out.begin(), out.end(), std::mt19937(seed));
    out.resize(std::min(out.size(), SAMPLE));
    return out;
}

// An image in memory aligned to a cache line.
class aligned_image {
  public:
    explicit aligned_image(const std::vector<unsigned char>& image)
        : size_(image.size()), bytes_(new (std::align_val_t{64}) unsigned char[image.size()]) {
        std::copy(image.begin(), image.end(), bytes_.get());
    }
    // The span points into this object's memory, so the object must outlive whatever reads through
    // it.
    std::span<const unsigned char> bytes() const { return {bytes_.get(), size_}; }

  private:
    // Memory from the aligned form of new must be freed with the same alignment, which
    // unique_ptr's default deleter would not pass on.
    struct release {
        void operator()(unsigned char* bytes) const {
            ::operator delete[](bytes, std::align_val_t{64});
        }
    };
    std::size_t size_;
    std::unique_ptr<unsigned char[], release> bytes_;
};

// Nanoseconds per decision. The median hides rare slow decisions such as an interrupted one, while
// the mean shows them.
struct timing {
    double median;
    double mean;
};

// Each decision timed alone, less what reading the clock costs.
template <typename Decide>
timing time_names(Decide decide, const std::vector<std::string>& names, std::size_t& matched) {
    std::vector<double> ns;
    // Room for all passes at once, so that storing a timing never reallocates between two clock
    // readings.
    ns.reserve(names.size() * PASSES);
    std::vector<double> empty;
    for (int pass = 0; pass < PASSES; ++pass) {
        for (const std::string& name : names) {
            const auto start = steady::now();
            const std::size_t found = decide(name);
            const auto end = steady::now();
            // Adds up over all passes, so the caller divides by PASSES to get a number of names.
            matched += found > 0 ? 1 : 0;
            ns.push_back(std::chrono::duration<double, std::nano>(end - start).count());
            const auto again = steady::now();
            empty.push_back(std::chrono::duration<double, std::nano>(again - end).count());
        }
    }
    // Takes its vector by value because nth_element reorders it. The vector must not be empty;
    // with an even count the upper of the two middle values is returned, for example the third
    // smallest of four.
    const auto median = [](std::vector<double> v) {
        std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
        return v[v.size() / 2];
    };
    const double clock = median(empty);
    double sum = 0;
    for (const double t : ns) {
        // The same median clock cost is taken from each timing, so a single very short one can
        // contribute a negative amount.
        sum += t - clock;
    }
    return {median(ns) - clock, sum / static_cast<double>(ns.size())};
}

// What one row measured: listed names, then names not listed.
struct row {
    timing listed;
    timing other;
};

// Times count() and, with `with_match`, match() too; `allowed` go in an
// allow list.
std::vector<row> run(const char* what, const std::vector<std::string>& blocked,
                     const std::vector<std::string>& allowed,
                     const std::vector<std::string>& listed, const std::vector<std::string>& others,
                     rule r, bool with_match) {
    std::vector<list_entry> entries;
    // The last field, 0, 1 or 2 in these three loops, matches the position of the source names
    // handed to build_image below.
    for (const std::string& name : BUILT_IN) {
        entries.push_back({name, match_image::effect::block, 0});
    }
    for (const std::string& name : blocked) {
        entries.push_back({name, match_image::effect::block, 1});
    }
    for (const std::string& name : allowed) {
        entries.push_back({name, match_image::effect::allowed, 2});
    }
    // Started after the entries are filled in, so the build time covers build_image and not the
    // copying of names.
    const auto start = steady::now();
    const std::vector<unsigned char> built =
        build_image(std::move(entries), {"built in", "list.txt", "allow.txt"}, r);
    const double build_s = std::chrono::duration<double>(steady::now() - start).count();
    // Aligned as the relay links it in, to a cache line.
    const aligned_image image(built);
    // Declared after the image, so it is destroyed first and its bytes stay valid for as long as
    // it exists.
    const name_matcher matcher(image.bytes());
    std::vector<std::string> unmatched;
    for (const std::string& name : others) {
        // Names that do match are left out, so the second pair of columns times misses only. This
        // is redone in each run because the outcome depends on the entries and the rule.
        if (matcher.match(name).entry.empty()) {
            unmatched.push_back(name);
        }
    }
    // Both samples go through the same callable, and the result is printed as well as returned.
    // With 20000 listed names all matched, hits reaches 100000 and is printed as 100000 / 5 =
    // 20000.
    const auto measure = [&](const char* call, auto decide) {
        std::size_t hits = 0;
        std::size_t misses = 0;
        const row measured{time_names(decide, listed, hits), time_names(decide, unmatched, misses)};
        std::printf(
            "%-22s %9u %10u %-9s %-6s %11zu %6.2f s %8.0f %8.0f %8.0f %8.0f  %zu of %zu, %zu of "
            "%zu\n",
            what, matcher.entries(), matcher.exceptions(), r == rule::label ? "label" : "substring",
            call, built.size(), build_s, measured.listed.median, measured.listed.mean,
            measured.other.median, measured.other.mean, hits / PASSES, listed.size(),
            misses / PASSES, unmatched.size());
        return measured;
    };
    // The count() row comes first and a match() row, if asked for, last; main() relies on this
    // order through [0] and back().
    std::vector<row> rows{
        measure("count", [&](const std::string& name) { return matcher.count(name); })};
    if (with_match) {
        rows.push_back(
            measure("match", [&](const std::string& name) { return matcher.match(name).entries; }));
    }
    return rows;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: filter_bench <real list> <synthetic list> <names not listed>\n");
        return 2;
    }
    try {
        // With "-" the real list stays empty, and both its description and its runs are skipped.
        const bool has_real = std::string(argv[1]) != "-";
        const std::vector<std::string> real =
            has_real ? read_names(argv[1]) : std::vector<std::string>{};
        const std::vector<std::string> synthetic = read_names(argv[2]);
        const std::vector<std::string> others = sample(read_names(argv[3]), 2);
        if (has_real) {
            describe("Real list", argv[1], real);
        }
        describe("Synthetic list", argv[2], synthetic);
        std::printf(
            "\nFilter cost per name, ns (each decision timed alone, %d passes over up to %zu "
            "names)\n",
            PASSES, SAMPLE);
        // The column widths repeat those of the rows printed in run(): there "%6.2f s" fills the
        // eight places of "build".
        std::printf("%-22s %9s %10s %-9s %-6s %11s %8s %8s %8s %8s %8s  %s\n", "entries from",
                    "entries", "exceptions", "rule", "call", "image bytes", "build", "listed",
                    "(mean)", "other", "(mean)", "blocked: listed, other");
        // Each lies below one of the three built-in entries instead of equalling it. Five names
        // over five passes make only 25 timings.
        const std::vector<std::string> built_in_names{
            "ad.doubleclick.net", "stats.g.doubleclick.net", "pagead2.googlesyndication.com",
            "www.google-analytics.com", "ssl.google-analytics.com"};
        // False positives a household would allow again: names of the list.
        std::vector<std::string> allowed = sample(synthetic, 3);
        allowed.resize(std::min(allowed.size(), EXCEPTIONS));
        const std::vector<std::string> listed = sample(synthetic, 1);
        std::vector<std::pair<rule, std::pair<row, row>>> compared;
        for (const rule r : {rule::label, rule::substring}) {
            run("the three built in", {}, {}, built_in_names, others, r, false);
            if (has_real) {
                run("the real list", real, {}, sample(real, 1), others, r, false);
            }
            // The row is copied out of the returned vector, which is gone at the end of the
            // statement.
            const row plain = run("the synthetic list", synthetic, {}, listed, others, r, false)[0];
            const std::vector<row> excepted =
                run("the synthetic list", synthetic, allowed, listed, others, r, true);
            // Pairs count() without exceptions with match() with them, so the ratio below carries
            // the cost of both the allow list and the richer call.
            compared.push_back({r, {plain, excepted.back()}});
        }
        std::printf("\nWith %zu exceptions, match() against count() without them (median):\n",
                    allowed.size());
        for (const auto& [r, rows] : compared) {
            // Below 1 means the second was faster: 30 ns against 20 ns prints as 1.50x.
            std::printf("  %-9s listed %.2fx, other %.2fx\n",
                        r == rule::label ? "label" : "substring",
                        rows.second.listed.median / rows.first.listed.median,
                        rows.second.other.median / rows.first.other.median);
        }
    } catch (const std::exception& e) {
        // Exit status 1 marks a run that failed, 2 a wrong number of arguments.
        std::fprintf(stderr, "filter_bench: %s\n", e.what());
        return 1;
    }
}
