/*
 * Takes SIGINT and SIGTERM from a signalfd on a watching thread and hands each signal number to
 * the callback there, so no code runs in a signal handler. The signals reach the signalfd only
 * while blocked, hence Block() before any thread exists. The destructor writes to an eventfd to
 * end the watch, then joins the thread before closing both descriptors. EndBy restores the default
 * action and raises the signal again, so the process dies by it.
 */
#include "platform/StopSignals.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace {

sigset_t StopSignalSet()
{
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGINT);
    ::sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

void TStopSignals::Block()
{
    const sigset_t set = StopSignalSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void TStopSignals::EndBy(int signal)
{
    ::signal(signal, SIG_DFL);
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signal);
    // Reached only if the raise did not end the process; 128 + signal is the status a shell
    // reports for death by that signal, e.g. 143 for SIGTERM (15).
    std::_Exit(128 + signal);
}

TStopSignals::TStopSignals(std::function<void(int signal)> onSignal) : onSignal_(std::move(onSignal))
{
    const sigset_t set = StopSignalSet();
    signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    // Whichever descriptor did open is closed before the throw, so a failed construction leaks
    // nothing.
    if (signalFd_ < 0 || wakeFd_ < 0) {
        if (signalFd_ >= 0)
            ::close(signalFd_);
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
        throw std::runtime_error("Cannot watch for stop signals");
    }
    // The thread starts only once both descriptors are valid, since Watch polls them at once.
    thread_ = std::thread([this] { Watch(); });
}

TStopSignals::~TStopSignals()
{
    const uint64_t one = 1;
    // Adding 1 to the eventfd's counter wakes the poll; the thread is joined before the
    // descriptors are closed so it never polls a closed one.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    ::close(signalFd_);
    ::close(wakeFd_);
}

void TStopSignals::Watch()
{
    for (;;) {
        pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake is checked before the signal, so a signal pending at destruction is not passed
        // on.
        if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLNVAL)) != 0)
            return;
        signalfd_siginfo info;
        // A short read calls nothing.
        if (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            onSignal_(static_cast<int>(info.ssi_signo));
    }
}
