#pragma once

#include <cerrno>
#include <string>
#include <system_error>

// The failure `error` (an errno value) of a system call, as an exception
// whose text starts with `what`.
inline std::system_error system_failure(int error, const std::string& what) {
    return std::system_error(error, std::generic_category(), what);
}

// The failure of the system call that just set errno.
[[noreturn]] inline void throw_system_error(const char* what) {
    throw system_failure(errno, what);
}

// `result` of a system call, or its errno as an exception naming `what`.
inline int checked(int result, const char* what) {
    if (result < 0) {
        throw_system_error(what);
    }
    return result;
}
