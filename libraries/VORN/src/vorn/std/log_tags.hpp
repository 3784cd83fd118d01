#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vorn/std/logging.hpp"

// The tag table of the line templates and the small text helpers it uses.
namespace vorn::logging {

// What every tag function receives. The references live for one expansion.
struct tag_func_param {
    log_level level;
    const std::string& file;
    const std::string& line;
    const std::string& raw_string;
    const std::string& formatted_string;
};

struct tag {
    std::string tag;
    std::function<std::string(const tag_func_param&)> func;
    // When set, writes the same output straight onto the line; the expansion
    // prefers it, sparing a temporary string per tag.
    void (*append)(const tag_func_param&, std::string& out) = nullptr;
};

// Fixed table of tags addressed by a slot computed from a name's first two
// characters; names are never compared.
class tag_map {
  public:
    explicit tag_map(const std::vector<vorn::logging::tag>& tags);
    tag_map(const tag_map& other);
    tag_map& operator=(const tag_map&) = delete;

    static std::uint64_t hash(const vorn::logging::tag& t);
    void insert(const vorn::logging::tag& t);
    // A name outside the table writes "Tag out of bounds" to standard error
    // and yields an empty tag.
    const vorn::logging::tag& operator[](const std::string& name) const;
    const vorn::logging::tag& find(std::string_view name) const;
    // The same lookup without the report: null for a name outside the table.
    const vorn::logging::tag* at(std::string_view name) const;

  private:
    std::unique_ptr<vorn::logging::tag[]> tags;
    std::uint64_t size = 0;
};

// `str` without its colour codes: each run from "\x1b" through the next "m",
// or through the end when no "m" follows.
std::string stripANSI(const std::string& str);
// `current` in decimal, with leading zeros up to `digits` characters.
std::string ensureHasDigits(int current, int digits);
// What the FILE tag shows for `path`.
std::string filename(const std::string& path);

}  // namespace vorn::logging
