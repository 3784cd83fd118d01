#pragma once

#include <cstddef>

// Linking this replaces the program's operator new with one that counts, so
// that a test can show that a call allocates nothing.
namespace test_support {

// Allocations made so far by every thread of the program.
std::size_t allocations_so_far();

}  // namespace test_support
