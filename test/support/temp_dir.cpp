/*
 * Creates a uniquely named directory and deletes its tree in the destructor, where failures are
 * ignored.
 */
#include "temp_dir.hpp"

#include <stdlib.h>

#include <string>
#include <system_error>

temp_dir::temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in `pattern`.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    path_ = pattern;
}

temp_dir::~temp_dir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}
