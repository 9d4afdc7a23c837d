#pragma once

// SIGTERM delivered on the main thread: the signal handler only writes a byte
// into a pipe; a socket notifier on the pipe's other end emits received() in
// the event loop, once for all signals that arrived since it last ran.

#include <QObject>

#include <csignal>

class QSocketNotifier;

namespace quillaro {

class TerminationSignal : public QObject {
    Q_OBJECT
public:
    // Installs the handler; the previous one is put back on destruction.
    // At most one instance may exist at a time.
    explicit TerminationSignal(QObject* parent = nullptr);
    ~TerminationSignal() override;

    bool isInstalled() const { return installed_; }

Q_SIGNALS:
    void received();

private:
    void drain();

    int fds_[2] = {-1, -1};
    bool installed_ = false;
    struct sigaction previous_ {};
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace quillaro
