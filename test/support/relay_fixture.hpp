#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "child_process.hpp"
#include "fake_upstream.hpp"
#include "relay_log.hpp"
#include "udp_socket.hpp"

// A test in a network namespace of its own: the fixed ports on loopback are
// free, and nothing it sends can leave the machine.
class private_network_test : public testing::Test {
  protected:
    void SetUp() override;
    // Whether SetUp gave up on the test (skipped or failed); it returns then.
    static bool set_up_stopped() { return IsSkipped() || HasFatalFailure(); }
};

inline const endpoint RELAY_V4{"127.0.0.1", 5555};
inline const endpoint RELAY_V6{"::1", 5555};

// The relay executable, started with no arguments as a user would.
extern const std::vector<std::string> RELAY_COMMAND;

// The relay running in that namespace; its output is shown when the test fails.
class running_relay_test : public private_network_test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // The build of the relay that SetUp starts.
    virtual std::vector<std::string> command() const { return RELAY_COMMAND; }
    // Where its standard output goes.
    virtual child_process::output relay_output() const { return child_process::output::pipe; }

    // The relay's log, without its start line, once `done(lines)` holds;
    // throws when it does not in time.
    std::vector<log_line> log_until(const std::function<bool(const std::vector<log_line>&)>& done);
    // The relay's log once it holds at least `count` lines.
    std::vector<log_line> log_lines(std::size_t count);

    std::optional<child_process> relay;
};

// The running relay with its upstream scripted by the test, and one client.
class relay_test : public running_relay_test {
  protected:
    void SetUp() override;

    // Sends `query` from the client, checks that it reaches the upstream
    // unchanged, answers it with `response` and returns the reply.
    bytes exchange(const bytes& query, const bytes& response);
    // The next reply to the client; checks that it comes from the relay's port.
    bytes reply();
    // The client as the relay's log lines name it: "127.0.0.1#40000 over UDP".
    std::string client_name() const;

    std::optional<fake_upstream> upstream;
    std::optional<udp_socket> client;
};
