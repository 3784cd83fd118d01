#pragma once

// While it lives, SIGTERM and SIGINT ask the relay to stop instead of ending
// the process: the handler shuts the listening socket down for reading, so a
// receive blocked on it returns at once, and so does every later one. Linux
// does this for an unconnected UDP socket too (the call itself reports
// ENOTCONN), so a signal that comes between a look at stop_requested() and
// the next receive is not missed. Datagrams already queued are still
// returned; the loop looks at stop_requested() after each receive.
class stop_signals {
  public:
    explicit stop_signals(int listening_fd);
    stop_signals(const stop_signals&) = delete;
    stop_signals& operator=(const stop_signals&) = delete;
    // Back to the default actions.
    ~stop_signals();

    // Whether a stop signal has come.
    static bool stop_requested();
};
