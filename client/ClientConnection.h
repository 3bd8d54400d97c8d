#pragma once
// The two TCP connections of the result client: the loop connection, which
// sends the request block and repeats it after every answer, and the result
// connection, whose bytes are collected in the record stream.

#include "client/ClientWire.h"
#include "client/RecordStream.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include <vector>

namespace tarvix::client {

class ClientConnection : public QObject {
    Q_OBJECT
public:
    explicit ClientConnection(QObject* parent = nullptr);
    // Closes both connections without signalling anybody.
    ~ClientConnection() override;

    // Connecting is asynchronous; loopConnected() / resultConnected() follow.
    void OpenLoop(const QString& host, quint16 port);
    void CloseLoop();
    void OpenResult(const QString& host, quint16 port);
    void CloseResult();
    // A socket is active from the connect attempt until it is closed or lost.
    bool LoopActive() const;
    bool ResultActive() const;

    // The block that goes out with the next request of the loop.
    void SetRequest(const RequestBlock& request) { request_ = request; }
    const RequestBlock& Request() const { return request_; }
    // The last answer (InitialAnswerBlock() until the first one).
    const AnswerBlock& Answer() const { return answer_; }
    RecordStream& Stream() { return stream_; }

    QTcpSocket& ClientSocketLoop() { return loopSocket_; }
    QTcpSocket& ClientSocketResult() { return resultSocket_; }

signals:
    void loopConnected();
    void loopDisconnected();
    void answerReceived();
    void resultConnected();
    void resultDisconnected();
    // New bytes are in Stream(); droppedBytes > 0 when it had to resynchronise.
    void resultDataArrived(qint64 droppedBytes);
    void socketError(const QString& connection, const QString& message);

private:
    void OnLoopReadyRead();
    void OnShortAnswerTimeout();
    void FinishAnswer();
    void SendRequest();
    void OnResultReadyRead();

    QTcpSocket loopSocket_;
    QTcpSocket resultSocket_;
    RequestBlock request_ = InitialRequestBlock();
    AnswerBlock answer_ = InitialAnswerBlock();
    AnswerBlock pendingAnswer_{};
    std::size_t pendingFill_ = 0;
    QTimer shortAnswerTimer_;
    RecordStream stream_;
    std::vector<char> readChunk_;
};

} // namespace tarvix::client
