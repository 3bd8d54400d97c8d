#include "client/ClientConnection.h"

#include <algorithm>

namespace tarvix::client {

namespace {
// An answer that stays incomplete this long is taken as a short answer: its
// bytes replace the first elements and the loop goes on with the next request.
// tarvix sends whole answers; the wait only has to outlast a busy machine
// delaying the rest of one that arrived in pieces.
constexpr int kShortAnswerMs = 500;
constexpr qint64 kResultReadChunk = 1 << 20;
} // namespace

ClientConnection::ClientConnection(QObject* parent)
    : QObject(parent), readChunk_(kResultReadChunk) {
    shortAnswerTimer_.setSingleShot(true);
    shortAnswerTimer_.setInterval(kShortAnswerMs);
    connect(&shortAnswerTimer_, &QTimer::timeout, this, &ClientConnection::OnShortAnswerTimeout);

    connect(&loopSocket_, &QTcpSocket::connected, this, [this] {
        pendingFill_ = 0;
        emit loopConnected();
        SendRequest();
    });
    connect(&loopSocket_, &QTcpSocket::readyRead, this, &ClientConnection::OnLoopReadyRead);
    connect(&loopSocket_, &QAbstractSocket::stateChanged, this,
            [this](QAbstractSocket::SocketState state) {
                if (state == QAbstractSocket::UnconnectedState) {
                    shortAnswerTimer_.stop();
                    pendingFill_ = 0;
                    emit loopDisconnected();
                }
            });
    connect(&loopSocket_, &QAbstractSocket::errorOccurred, this,
            [this] { emit socketError("loop", loopSocket_.errorString()); });

    connect(&resultSocket_, &QTcpSocket::connected, this, [this] { emit resultConnected(); });
    connect(&resultSocket_, &QTcpSocket::readyRead, this, &ClientConnection::OnResultReadyRead);
    connect(&resultSocket_, &QAbstractSocket::stateChanged, this,
            [this](QAbstractSocket::SocketState state) {
                if (state == QAbstractSocket::UnconnectedState) {
                    emit resultDisconnected();
                }
            });
    connect(&resultSocket_, &QAbstractSocket::errorOccurred, this,
            [this] { emit socketError("result", resultSocket_.errorString()); });
}

ClientConnection::~ClientConnection() {
    loopSocket_.disconnect(this);
    resultSocket_.disconnect(this);
    loopSocket_.abort();
    resultSocket_.abort();
}

void ClientConnection::OpenLoop(const QString& host, quint16 port) {
    loopSocket_.abort();
    loopSocket_.connectToHost(host, port);
}

void ClientConnection::CloseLoop() {
    loopSocket_.abort();
}

void ClientConnection::OpenResult(const QString& host, quint16 port) {
    resultSocket_.abort();
    resultSocket_.connectToHost(host, port);
}

void ClientConnection::CloseResult() {
    resultSocket_.abort();
}

bool ClientConnection::LoopActive() const {
    return loopSocket_.state() != QAbstractSocket::UnconnectedState;
}

bool ClientConnection::ResultActive() const {
    return resultSocket_.state() != QAbstractSocket::UnconnectedState;
}

void ClientConnection::SendRequest() {
    loopSocket_.write(reinterpret_cast<const char*>(request_.data()), qint64(request_.size()));
}

void ClientConnection::OnLoopReadyRead() {
    // Answers are 14-byte blocks; one that arrives in pieces is put together
    // so that the blocks stay aligned, and each whole answer sends one request.
    while (loopSocket_.bytesAvailable() > 0) {
        const qint64 want = qint64(kAnswerBlockSize - pendingFill_);
        const qint64 got =
            loopSocket_.read(reinterpret_cast<char*>(pendingAnswer_.data() + pendingFill_), want);
        if (got <= 0) {
            break;
        }
        pendingFill_ += std::size_t(got);
        if (pendingFill_ == kAnswerBlockSize) {
            FinishAnswer();
        }
    }
    if (pendingFill_ > 0) {
        if (!shortAnswerTimer_.isActive()) {
            shortAnswerTimer_.start();
        }
    } else {
        shortAnswerTimer_.stop();
    }
}

void ClientConnection::OnShortAnswerTimeout() {
    // On a busy machine the timer can come before the notification of bytes
    // that have already arrived: take those in first (this reads what is
    // there without waiting and completes the answer if it can).
    loopSocket_.waitForReadyRead(0);
    if (pendingFill_ > 0) {
        FinishAnswer();
    }
}

void ClientConnection::FinishAnswer() {
    std::copy_n(pendingAnswer_.begin(), pendingFill_, answer_.begin());
    pendingFill_ = 0;
    emit answerReceived();
    if (loopSocket_.state() == QAbstractSocket::ConnectedState) {
        SendRequest();
    }
}

void ClientConnection::OnResultReadyRead() {
    qint64 dropped = 0;
    while (resultSocket_.bytesAvailable() > 0) {
        const qint64 got = resultSocket_.read(readChunk_.data(), qint64(readChunk_.size()));
        if (got <= 0) {
            break;
        }
        dropped += qint64(stream_.Append(reinterpret_cast<const std::uint8_t*>(readChunk_.data()),
                                         std::size_t(got)));
    }
    emit resultDataArrived(dropped);
}

} // namespace tarvix::client
