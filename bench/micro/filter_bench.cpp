// What deciding one name costs the matcher, with the three built-in entries,
// with a real public list and with a synthetic list of a million names,
// under both matching rules: names from the list and names not in it, each
// decision timed on its own. Prints the median and the mean. The synthetic
// list is decided again with 10^4 of its names in an allow list, by count()
// and by match(), which names the entry and its list, name by name in turn
// with the image without them, so that what else the machine does weighs
// on all three alike.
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

const std::vector<std::string> BUILT_IN{"doubleclick.net", "googlesyndication.com",
                                        "google-analytics.com"};
constexpr std::size_t SAMPLE = 20000;
constexpr std::size_t EXCEPTIONS = 10000;
constexpr int PASSES = 5;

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
        const auto last = name.rfind('.');
        const auto before =
            last == std::string::npos || last == 0 ? std::string::npos : name.rfind('.', last - 1);
        registered.insert(before == std::string::npos ? name : name.substr(before + 1));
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

std::vector<std::string> sample(const std::vector<std::string>& names, unsigned seed) {
    std::vector<std::string> out = names;
    std::shuffle(out.begin(), out.end(), std::mt19937(seed));
    out.resize(std::min(out.size(), SAMPLE));
    return out;
}

// An image in memory aligned to a cache line.
class aligned_image {
  public:
    explicit aligned_image(std::span<const unsigned char> image)
        : size_(image.size()), bytes_(new (std::align_val_t{64}) unsigned char[image.size()]) {
        std::copy(image.begin(), image.end(), bytes_.get());
    }
    std::span<const unsigned char> bytes() const { return {bytes_.get(), size_}; }

  private:
    struct release {
        void operator()(unsigned char* bytes) const {
            ::operator delete[](bytes, std::align_val_t{64});
        }
    };
    std::size_t size_;
    std::unique_ptr<unsigned char[], release> bytes_;
};

struct timing {
    double median;
    double mean;
};

// An image of the built-in entries, `blocked` and `allowed` (an allow list),
// as the relay links it in, and its matcher.
class bench_image {
  public:
    bench_image(const std::vector<std::string>& blocked, const std::vector<std::string>& allowed,
                rule r)
        : image_(build(blocked, allowed, r)), matcher_(image_.bytes()) {}
    // A copy elsewhere in memory, so that deciding a name on one leaves
    // nothing in the caches for the other.
    bench_image(const bench_image& other)
        : build_seconds_(other.build_seconds_),
          image_(other.image_.bytes()),
          matcher_(image_.bytes()) {}
    bench_image& operator=(const bench_image&) = delete;

    const name_matcher& matcher() const { return matcher_; }
    std::size_t size() const { return image_.bytes().size(); }
    double build_seconds() const { return build_seconds_; }

  private:
    aligned_image build(const std::vector<std::string>& blocked,
                        const std::vector<std::string>& allowed, rule r) {
        std::vector<list_entry> entries;
        for (const std::string& name : BUILT_IN) {
            entries.push_back({name, match_image::effect::block, 0});
        }
        for (const std::string& name : blocked) {
            entries.push_back({name, match_image::effect::block, 1});
        }
        for (const std::string& name : allowed) {
            entries.push_back({name, match_image::effect::allowed, 2});
        }
        const auto start = steady::now();
        const std::vector<unsigned char> built =
            build_image(std::move(entries), {"built in", "list.txt", "allow.txt"}, r);
        build_seconds_ = std::chrono::duration<double>(steady::now() - start).count();
        return aligned_image(built);
    }

    double build_seconds_ = 0;
    aligned_image image_;
    name_matcher matcher_;
};

// One way of deciding names: an image, and count() or match().
struct contender {
    const bench_image* image;
    bool by_match;

    std::size_t decide(const std::string& name) const {
        return by_match ? image->matcher().match(name).entries : image->matcher().count(name);
    }
};

double median(std::vector<double> v) {
    std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// Each decision timed alone, less what reading the clock costs; for each
// name the contenders in turn, the first one changing from pass to pass.
// Adds to `blocked` how many names each blocked in one pass.
std::vector<timing> time_names(const std::vector<contender>& contenders,
                               const std::vector<std::string>& names,
                               std::vector<std::size_t>& blocked) {
    std::vector<std::vector<double>> ns(contenders.size());
    std::vector<double> empty;
    blocked.assign(contenders.size(), 0);
    for (int pass = 0; pass < PASSES; ++pass) {
        for (const std::string& name : names) {
            for (std::size_t turn = 0; turn < contenders.size(); ++turn) {
                const std::size_t k = (turn + static_cast<std::size_t>(pass)) % contenders.size();
                const auto start = steady::now();
                const std::size_t found = contenders[k].decide(name);
                const auto end = steady::now();
                blocked[k] += pass == 0 && found > 0 ? 1 : 0;
                ns[k].push_back(std::chrono::duration<double, std::nano>(end - start).count());
                const auto again = steady::now();
                empty.push_back(std::chrono::duration<double, std::nano>(again - end).count());
            }
        }
    }
    const double clock = median(empty);
    std::vector<timing> out;
    for (const std::vector<double>& times : ns) {
        double sum = 0;
        for (const double t : times) {
            sum += t - clock;
        }
        out.push_back({median(times) - clock, sum / static_cast<double>(times.size())});
    }
    return out;
}

// What one row measured: listed names, then names not listed.
struct row {
    timing listed;
    timing other;
};

// Times the contenders over `listed` and over the names of `others` that
// none of them matches, and prints a row for each.
std::vector<row> run(const char* what, const std::vector<contender>& contenders,
                     const std::vector<std::string>& listed,
                     const std::vector<std::string>& others) {
    std::vector<std::string> unmatched;
    for (const std::string& name : others) {
        if (std::all_of(contenders.begin(), contenders.end(), [&](const contender& c) {
                return c.image->matcher().match(name).entry.empty();
            })) {
            unmatched.push_back(name);
        }
    }
    std::vector<std::size_t> hits;
    std::vector<std::size_t> misses;
    const std::vector<timing> on_listed = time_names(contenders, listed, hits);
    const std::vector<timing> on_others = time_names(contenders, unmatched, misses);
    std::vector<row> rows;
    for (std::size_t k = 0; k < contenders.size(); ++k) {
        const bench_image& image = *contenders[k].image;
        const name_matcher& matcher = image.matcher();
        std::printf(
            "%-22s %9u %10u %-9s %-6s %11zu %6.2f s %8.0f %8.0f %8.0f %8.0f  %zu of %zu, %zu of "
            "%zu\n",
            what, matcher.entries(), matcher.exceptions(),
            matcher.rule() == rule::label ? "label" : "substring",
            contenders[k].by_match ? "match" : "count", image.size(), image.build_seconds(),
            on_listed[k].median, on_listed[k].mean, on_others[k].median, on_others[k].mean, hits[k],
            listed.size(), misses[k], unmatched.size());
        rows.push_back({on_listed[k], on_others[k]});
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
        std::printf("%-22s %9s %10s %-9s %-6s %11s %8s %8s %8s %8s %8s  %s\n", "entries from",
                    "entries", "exceptions", "rule", "call", "image bytes", "build", "listed",
                    "(mean)", "other", "(mean)", "blocked: listed, other");
        const std::vector<std::string> built_in_names{
            "ad.doubleclick.net", "stats.g.doubleclick.net", "pagead2.googlesyndication.com",
            "www.google-analytics.com", "ssl.google-analytics.com"};
        // False positives a household would allow again: names of the list.
        std::vector<std::string> allowed = sample(synthetic, 3);
        allowed.resize(std::min(allowed.size(), EXCEPTIONS));
        const std::vector<std::string> listed = sample(synthetic, 1);
        std::vector<std::pair<rule, std::vector<row>>> compared;
        for (const rule r : {rule::label, rule::substring}) {
            const bench_image built_in({}, {}, r);
            run("the three built in", {{&built_in, false}}, built_in_names, others);
            if (has_real) {
                const bench_image real_image(real, {}, r);
                run("the real list", {{&real_image, false}}, sample(real, 1), others);
            }
            const bench_image plain(synthetic, {}, r);
            const bench_image excepted(synthetic, allowed, r);
            const bench_image excepted_copy(excepted);
            compared.emplace_back(
                r,
                run("the synthetic list",
                    {{&plain, false}, {&excepted, false}, {&excepted_copy, true}}, listed, others));
        }
        std::printf("\nWith %zu exceptions, against count() without them (median):\n",
                    allowed.size());
        for (const auto& [r, rows] : compared) {
            for (std::size_t k = 1; k < rows.size(); ++k) {
                std::printf("  %-9s %s  listed %.2fx, other %.2fx\n",
                            r == rule::label ? "label" : "substring", k == 1 ? "count" : "match",
                            rows[k].listed.median / rows[0].listed.median,
                            rows[k].other.median / rows[0].other.median);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "filter_bench: %s\n", e.what());
        return 1;
    }
}
