// Writes a hosts list of ad and tracking names shaped like the public lists:
// registered domains whose host counts follow a heavy tail (most hold one
// host, a few hold thousands), the top-level domains in the shares such
// lists show, two to seven labels, first labels of counters, hex groups and
// words with numbers. The same seed gives the same list.
//   synthetic_list <names> <seed> <output>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

struct weighted {
    const char* text;
    double weight;
};

// Shares of the top-level domains in a public list of 42,531 ad hosts.
const std::vector<weighted> TLDS{
    {"com", 640}, {"net", 232}, {"io", 36}, {"tv", 19},  {"ru", 14},   {"co", 6.5},
    {"org", 6.2}, {"eu", 4.3},  {"in", 4},  {"de", 3.5}, {"us", 2.6},  {"media", 2.6},
    {"info", 2},  {"co.uk", 2}, {"jp", 2},  {"fr", 2},   {"xyz", 1.5}, {"cn", 1.5},
};
// Labels beyond the registered domain: 0 to 5, as in that list.
const std::vector<double> EXTRA_LABELS{3, 67, 24, 3.2, 1.3, 1.7};

class generator {
  public:
    explicit generator(unsigned seed) : random_(seed) {}

    // The hosts of one registered domain.
    std::vector<std::string> domain() {
        const std::string registered = word(3 + below(10), true) + '.' + pick(TLDS);
        // Pareto with shape 1.1: a mean near the 12.5 hosts per domain of the
        // public list, half of the domains with a single host.
        const double u = 1.0 - uniform();
        const auto hosts = static_cast<std::size_t>(std::min(20000.0, std::pow(u, -1.0 / 1.1)));
        std::vector<std::string> vocabulary;
        for (std::size_t i = 0, n = 1 + below(6); i < n; ++i) {
            vocabulary.push_back(below(3) == 0 ? word(1, false) + std::to_string(below(20))
                                               : word(2 + below(6), false));
        }
        std::vector<std::string> out;
        for (std::size_t i = 0; i < hosts; ++i) {
            std::string name = registered;
            const std::size_t extra = pick_index(EXTRA_LABELS);
            for (std::size_t l = 1; l < extra; ++l) {
                name = vocabulary[below(vocabulary.size())] + '.' + name;
            }
            if (extra > 0) {
                name = first_label(vocabulary) + '.' + name;
            }
            out.push_back(std::move(name));
        }
        return out;
    }

  private:
    std::size_t below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }
    double uniform() { return std::uniform_real_distribution<double>(0, 1)(random_); }

    std::size_t pick_index(const std::vector<double>& weights) {
        return std::discrete_distribution<std::size_t>(weights.begin(), weights.end())(random_);
    }
    const char* pick(const std::vector<weighted>& table) {
        std::vector<double> weights;
        for (const weighted& w : table) {
            weights.push_back(w.weight);
        }
        return table[pick_index(weights)].text;
    }

    // Letters in syllables, now and then a digit or a hyphen.
    std::string word(std::size_t length, bool registered) {
        static const std::string consonants = "bcdfghjklmnprstvwxz";
        static const std::string vowels = "aeiou";
        std::string w;
        while (w.size() < length) {
            w += consonants[below(consonants.size())];
            w += vowels[below(vowels.size())];
        }
        w.resize(length);
        if (registered && below(10) == 0) {
            w += std::to_string(below(100));
        }
        if (registered && below(20) == 0 && w.size() > 3) {
            w = w.substr(0, w.size() / 2) + '-' + w.substr(w.size() / 2);
        }
        return w;
    }

    std::string hex(std::size_t length) {
        std::string h;
        for (std::size_t i = 0; i < length; ++i) {
            h += "0123456789abcdef"[below(16)];
        }
        return h;
    }

    // Counters, hex groups, words with numbers, or a plain word.
    std::string first_label(const std::vector<std::string>& vocabulary) {
        switch (below(4)) {
            case 0:
                return below(2) == 0 ? hex(4) + '-' + hex(4) + '-' + hex(4) + '-' + hex(4)
                                     : hex(6 + below(4));
            case 1:
                return word(1 + below(4), false) + std::to_string(below(1000000));
            case 2:
                return vocabulary[below(vocabulary.size())] + std::to_string(below(100));
            default:
                return word(2 + below(12), false);
        }
    }

    std::mt19937_64 random_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: synthetic_list <names> <seed> <output>\n");
        return 2;
    }
    const auto wanted = std::strtoull(argv[1], nullptr, 10);
    generator gen(static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)));
    std::ofstream out(argv[3], std::ios::trunc);
    out << "# A synthetic list of " << wanted << " ad and tracking hosts\n";
    std::unordered_set<std::string> seen;
    seen.reserve(wanted);
    while (seen.size() < wanted) {
        for (std::string& name : gen.domain()) {
            if (seen.size() < wanted && seen.insert(name).second) {
                out << "0.0.0.0 " << name << '\n';
            }
        }
    }
    return out.flush() ? 0 : 1;
}
