#pragma once

// While it lives, SIGTERM and SIGINT ask the relay to stop instead of ending
// the process. The handler notes which signal came and makes fd() readable,
// so a wait that includes it wakes at once, and a signal that comes between
// a look at stop_requested() and the next wait is not missed.
class stop_signals {
  public:
    stop_signals();
    stop_signals(const stop_signals&) = delete;
    stop_signals& operator=(const stop_signals&) = delete;
    // Back to the default actions.
    ~stop_signals();

    // Readable once a stop signal has come.
    int fd() const;
    // Whether a stop signal has come.
    static bool stop_requested();
    // The name of the signal that came ("SIGTERM"), once one has.
    static const char* signal_name();
};
