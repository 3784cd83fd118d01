#pragma once

#include <vector>

#include "bytes.hpp"

// The queries of a load run's file, one "name type" a line: recursive, with
// ID 0, for the client to write its own ID in per send. Throws when the file
// cannot be read, holds no query or names an unknown type.
std::vector<bytes> read_queries(const char* path);

// Writes `id` into `query`'s header.
void set_id(bytes& query, unsigned id);
