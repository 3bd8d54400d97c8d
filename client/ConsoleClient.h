#pragma once
// The result client without a window, for scripts and commissioning: keeps
// the loop running with a fixed request block, prints every change of the
// answer block and every object record, and optionally follows the
// measurement by requesting each object that finishes.

#include "client/ClientConnection.h"
#include "client/RecordFollower.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <cstdio>
#include <optional>
#include <string>

namespace tarvix::client {

struct ConsoleOptions {
    std::string Host = "127.0.0.1";
    quint16 LoopPort = 5000;
    quint16 ResultPort = 6000;
    bool StartMeasure = false;
    int Job = 0;
    bool LaserOff = false;
    int Echo = 33;
    bool Follow = false;
    int Count = 0;         // exit 0 after this many records; 0 = run until stopped
    std::string AreasFile; // rewritten with the areas of every record; empty = none
    bool Json = false;
    double TimeoutSeconds = 0; // 0 = wait forever
};

// The request block the options ask for (GetResultX 255: no record).
RequestBlock RequestFromOptions(const ConsoleOptions& options);
// One output line (without the newline) for an answer block and a record.
std::string FormatAnswer(const AnswerBlock& answer, bool json);
std::string FormatRecord(const ObjectRecord& record, bool json);

class ConsoleClient : public QObject {
    Q_OBJECT
public:
    ConsoleClient(ConsoleOptions options, std::FILE* out, std::FILE* err,
                  QObject* parent = nullptr);

    // Opens both connections; lost or refused connections are retried every second.
    void Start();

signals:
    void finished(int exitCode);

private:
    void OnAnswer();
    void OnResultData(qint64 droppedBytes);
    void HandleRecord(const ObjectRecord& record);
    void ReportAbandoned();
    void RestartTimeout();
    void OnTimeout();
    void Finish(int exitCode);
    void Line(std::FILE* stream, const std::string& text);
    std::uint32_t NowMs() const { return std::uint32_t(clock_.elapsed()); }

    ConsoleOptions options_;
    std::FILE* out_;
    std::FILE* err_;
    ClientConnection connection_;
    RecordFollower follower_;
    RequestBlock request_;
    std::optional<AnswerBlock> lastPrinted_;
    QString lastLoopError_;
    QString lastResultError_;
    int records_ = 0;
    bool finished_ = false;
    QElapsedTimer clock_;
    QTimer timeout_;
};

} // namespace tarvix::client
