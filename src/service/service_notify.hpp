#pragma once

#include <string>

// Tells the service manager that started the relay how it stands, through the
// socket that NOTIFY_SOCKET names (a unit with Type=notify). Without
// NOTIFY_SOCKET, as when started by hand, each does nothing; none ever fails
// or throws, since the relay serves on whether the manager listens or not.

// The listening socket is bound: the relay has started.
void notify_ready() noexcept;
// The relay has been asked to stop and is stopping.
void notify_stopping() noexcept;
// A line for `systemctl status`: the first line of `text`, cut to the size
// a notification may have.
void notify_status(const std::string& text) noexcept;
// The errno of the failure that ends the relay, which `systemctl status`
// shows with its meaning.
void notify_errno(int error) noexcept;
