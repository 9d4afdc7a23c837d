/*
 * Turns SIGTERM into a Qt signal through a self-pipe. The constructor creates a non-blocking pipe,
 * watches its read end and publishes the write end for the handler. The handler writes one byte,
 * and drain() empties the pipe and emits received() on the event loop. The destructor restores the
 * earlier disposition before closing the pipe.
 */
#include "ui/TerminationSignal.h"

#include <QSocketNotifier>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace quillaro {

namespace {

// The write end of the pipe of the installed instance; -1 when there is none.
volatile sig_atomic_t signalWriteFd = -1;

// Runs in signal context, so it only reads the published fd and calls write.
extern "C" void onTerminationSignal(int)
{
    // Restores errno so the interrupted code does not see a value changed by write.
    const int savedErrno = errno;
    const int fd = signalWriteFd;
    if (fd >= 0) {
        const char byte = 1;
        // A full pipe already holds a pending wake-up; the byte may be lost.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

} // namespace

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent)
{
    // A second instance while one is active stays uninstalled; isInstalled() reports false.
    if (signalWriteFd >= 0) {
        qWarning("TerminationSignal: a handler is already installed");
        return;
    }
    // Non-blocking ends let the handler's write never stall and let drain's read loop stop once
    // the pipe is empty.
    if (::pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("TerminationSignal: pipe2 failed: %s", strerror(errno));
        fds_[0] = fds_[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
    // Published before sigaction, so a signal arriving right after installation already finds the
    // pipe.
    signalWriteFd = fds_[1];

    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupts instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &action, &previous_) != 0) {
        qWarning("TerminationSignal: sigaction failed: %s", strerror(errno));
        signalWriteFd = -1;
        return;
    }
    installed_ = true;
}

TerminationSignal::~TerminationSignal()
{
    if (installed_)
        ::sigaction(SIGTERM, &previous_, nullptr);
    // Clears the shared fd only if it is still this instance's.
    if (fds_[1] >= 0 && signalWriteFd == fds_[1])
        signalWriteFd = -1;
    delete notifier_;
    for (int fd : fds_)
        if (fd >= 0)
            ::close(fd);
}

void TerminationSignal::drain()
{
    char buffer[64];
    bool any = false;
    // Reads until the pipe is empty, so a burst of signals yields one received().
    while (::read(fds_[0], buffer, sizeof buffer) > 0)
        any = true;
    if (any)
        Q_EMIT received();
}

} // namespace quillaro
