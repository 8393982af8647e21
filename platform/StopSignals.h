#pragma once
// SIGINT and SIGTERM read on a thread of their own, never in a signal handler: the two signals
// are blocked in every thread and taken from a signalfd, so what follows a signal may lock,
// allocate and post like any other code.
#include <functional>
#include <thread>

class TStopSignals {
public:
    // Blocks SIGINT and SIGTERM in the calling thread. Threads inherit the mask: call it before
    // any thread is made, so that no thread takes the signals' default action.
    static void Block();
    // Ends the process as the signal's default action does (the caller's parent sees the
    // signal), whatever the mask.
    [[noreturn]] static void EndBy(int signal);

    // Calls onSignal with each SIGINT or SIGTERM that arrives, on the watching thread, until
    // destroyed. Block() must have been called.
    explicit TStopSignals(std::function<void(int signal)> onSignal);
    ~TStopSignals();
    TStopSignals(const TStopSignals&) = delete;
    TStopSignals& operator=(const TStopSignals&) = delete;

private:
    void Watch();

    std::function<void(int)> onSignal_;
    int signalFd_ = -1;
    int wakeFd_ = -1;  // an eventfd written to end the watch
    std::thread thread_;
};
