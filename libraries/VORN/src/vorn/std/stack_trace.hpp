#pragma once

#include <string>

namespace vorn {

// Logs one ERROR line per frame of `messages`, skipping frame 0.
void printStacktrace(char** messages, int size, const char* path, int line);

// The text after the last "/" of `path`.
std::string _macro_filename(const std::string& path);

}  // namespace vorn
