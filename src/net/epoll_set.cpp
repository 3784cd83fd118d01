/*
 * Wraps one epoll descriptor: add and change go through control, which throws on failure, and wait
 * collects events in a buffer that the object reuses.
 */
#include "epoll_set.hpp"

#include <cerrno>

#include "tavrin_dns/system_call.hpp"

epoll_set::epoll_set() : _fd(checked(::epoll_create1(EPOLL_CLOEXEC), "epoll_create1")) {}

void epoll_set::add(int fd, std::uint32_t events, std::uint64_t key) {
    control(EPOLL_CTL_ADD, fd, events, key);
}

void epoll_set::change(int fd, std::uint32_t events, std::uint64_t key) {
    control(EPOLL_CTL_MOD, fd, events, key);
}

bool epoll_set::add_if_waitable(int fd, std::uint32_t events, std::uint64_t key) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = key;
    if (::epoll_ctl(_fd.get(), EPOLL_CTL_ADD, fd, &event) == 0) {
        return true;
    }
    // This is how epoll refuses a regular file. control would throw for it, so the call is made
    // directly here.
    if (errno == EPERM) {
        return false;
    }
    throw_system_error("epoll_ctl");
}

void epoll_set::remove(int fd) {
    checked(::epoll_ctl(_fd.get(), EPOLL_CTL_DEL, fd, nullptr), "epoll_ctl");
}

void epoll_set::control(int operation, int fd, std::uint32_t events, std::uint64_t key) {
    epoll_event event{};
    event.events = events;
    event.data.u64 = key;
    checked(::epoll_ctl(_fd.get(), operation, fd, &event), "epoll_ctl");
}

// The span views _ready, so the next wait overwrites its events. One call gives at most 64;
// further ready descriptors come with later calls.
std::span<const epoll_event> epoll_set::wait(int timeout_ms) {
    const int count =
        ::epoll_wait(_fd.get(), _ready.data(), static_cast<int>(_ready.size()), timeout_ms);
    if (count < 0) {
        if (errno == EINTR) {
            return {};
        }
        throw_system_error("epoll_wait");
    }
    return {_ready.data(), static_cast<std::size_t>(count)};
}
