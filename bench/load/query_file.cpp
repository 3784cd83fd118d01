#include "query_file.hpp"

#include <cstdint>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "dns_builder.hpp"

namespace {

std::uint16_t type_code(const std::string& name) {
    static const std::map<std::string, std::uint16_t> codes{
        {"A", dns::A},   {"NS", dns::NS},   {"CNAME", dns::CNAME}, {"SOA", dns::SOA},
        {"MX", dns::MX}, {"TXT", dns::TXT}, {"AAAA", dns::AAAA}};
    const auto it = codes.find(name);
    if (it == codes.end()) {
        throw std::invalid_argument("unknown query type: " + name);
    }
    return it->second;
}

}  // namespace

std::vector<bytes> read_queries(const char* path) {
    std::ifstream in(path);
    if (!in) {
        throw std::runtime_error(std::string("cannot read ") + path);
    }
    std::vector<bytes> queries;
    std::string name;
    std::string type;
    while (in >> name >> type) {
        queries.push_back(dns::query(0, dns::name(name), type_code(type)));
    }
    if (queries.empty()) {
        throw std::runtime_error(std::string("no queries in ") + path);
    }
    return queries;
}

void set_id(bytes& query, unsigned id) {
    query[0] = static_cast<unsigned char>(id >> 8 & 0xFF);
    query[1] = static_cast<unsigned char>(id & 0xFF);
}
