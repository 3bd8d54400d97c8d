#pragma once
// SIGINT and SIGTERM as a Qt signal: the handler only writes the signal number
// into a pipe; a socket notifier on the pipe's other end emits `received` on
// the event loop, where it is safe to close connections and quit.

#include <QObject>

class QSocketNotifier;

namespace tarvix::client {

class StopSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; one object per process.
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

signals:
    void received(int signalNumber);

private:
    void OnReadable();
    QSocketNotifier* notifier_ = nullptr;
};

} // namespace tarvix::client
