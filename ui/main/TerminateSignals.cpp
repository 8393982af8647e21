/*
 * Turns the termination signals into a window close on the event loop. The signal handler only
 * writes one byte into a socket pair. A socket notifier on the read end empties it and closes the
 * window, if that window still exists. The destructor restores the default actions before it
 * closes the sockets.
 */
#include "ui/main/TerminateSignals.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <atomic>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT};

// Where the handler writes: the one thing a signal handler may touch.
std::atomic<int> g_signalWriteFd{-1};

void OnTerminateSignal(int)
{
    const int fd = g_signalWriteFd.load();
    if (fd < 0)
        return;
    char byte = 1;
    // The result is ignored: when the non-blocking socket is full, a byte is already waiting and
    // the notifier will still fire.
    [[maybe_unused]] ssize_t n = ::write(fd, &byte, 1);
}

}  // namespace

TTerminateSignals::TTerminateSignals(QWidget* window, QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0)
        return;
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this, target = QPointer<QWidget>(window)] {
        char bytes[16];
        // Every waiting byte is read, so several signals close the window once; the non-blocking
        // read ends the loop when the socket is empty.
        while (::read(fds_[0], bytes, sizeof(bytes)) > 0) {
        }
        if (target)
            target->close();
    });
    // The descriptor is stored before the handlers are installed, so the first signal already
    // finds it.
    g_signalWriteFd.store(fds_[1]);
    struct sigaction action {};
    action.sa_handler = OnTerminateSignal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

TTerminateSignals::~TTerminateSignals()
{
    if (fds_[0] < 0)
        return;
    // The defaults come back before the descriptor is cleared and the sockets closed, so a late
    // signal never writes into a closed descriptor.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    ::sigemptyset(&action.sa_mask);
    for (int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
    g_signalWriteFd.store(-1);
    delete notifier_;
    ::close(fds_[0]);
    ::close(fds_[1]);
}
