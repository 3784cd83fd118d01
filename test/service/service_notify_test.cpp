// The notifications the relay sends to the service manager, read from a
// notification socket of the test's own.
#include "service_notify.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstddef>
#include <functional>
#include <string>

#include "notify_socket.hpp"

namespace {

const std::string LONG_LINE(2000, 'x');

// `count` two-byte UTF-8 sequences ("é").
std::string accented(std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += "\xc3\xa9";
    }
    return text;
}

struct notification {
    const char* what;
    std::function<void()> send;
    std::string expected;
};

// Sent one after the other to one socket, so each call must also leave
// NOTIFY_SOCKET for the next.
TEST(service_manager, sends_each_notification_as_one_assignment) {
    // 1024 bytes: "STATUS=", then as much text as fits before the final NUL.
    const std::size_t text_room = 1024 - 8;
    const notification cases[] = {
        {"ready", notify_ready, "READY=1"},
        {"stopping", notify_stopping, "STOPPING=1"},
        {"status", [] { notify_status("Serving on port 53"); }, "STATUS=Serving on port 53"},
        {"status of two lines", [] { notify_status("bind failed\nREADY=1"); },
         "STATUS=bind failed"},
        {"long status", [] { notify_status(LONG_LINE); },
         "STATUS=" + LONG_LINE.substr(0, text_room)},
        // The room ends inside the 508th "é", which is left out whole.
        {"long UTF-8 status", [] { notify_status("a" + accented(1000)); },
         "STATUS=a" + accented((text_room - 1) / 2)},
        {"errno", [] { notify_errno(EADDRINUSE); }, "ERRNO=98"},
    };
    const notify_socket manager;
    for (const notification& c : cases) {
        c.send();
        EXPECT_EQ(manager.receive(), c.expected) << c.what;
    }
}

// A relay started by hand, or by a manager that has gone, serves on.
TEST(service_manager, without_a_manager_each_call_does_nothing) {
    const auto send_all = [] {
        notify_ready();
        notify_status("Serving");
        notify_errno(EADDRINUSE);
        notify_stopping();
    };
    ::unsetenv("NOTIFY_SOCKET");
    send_all();
    ::setenv("NOTIFY_SOCKET", "/nonexistent/notify", 1);
    send_all();
    ::unsetenv("NOTIFY_SOCKET");
}

}  // namespace
