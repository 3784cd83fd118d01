#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bytes.hpp"

class tcp_server_socket;

// An upstream on 127.0.0.1 port 53 over TCP, scripted in a thread of its
// own, for a test that runs the exchange in its own thread. It takes one
// connection, reads one message, writes each of `writes` in turn, then closes
// at once (`close_after`) or once the other end has, within 5 s.
// Its users see no socket type of the test support, so the relay's headers
// can stand beside it.
class scripted_tcp_upstream {
  public:
    struct script {
        std::vector<bytes> writes;
        bool close_after = false;
    };

    explicit scripted_tcp_upstream(script s);
    scripted_tcp_upstream(const scripted_tcp_upstream&) = delete;
    scripted_tcp_upstream& operator=(const scripted_tcp_upstream&) = delete;
    ~scripted_tcp_upstream();

    // Waits for the script's end; what follows may be read after it.
    void finish();
    // The message it read, behind its length as it came.
    const bytes& received() const { return received_; }
    // What went wrong in the script; empty when nothing did.
    const std::string& fault() const { return fault_; }

  private:
    void run(const script& s);

    bytes received_;
    std::string fault_;
    std::unique_ptr<tcp_server_socket> server_;  // listening before the constructor returns
    std::thread thread_;
};
