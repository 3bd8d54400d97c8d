/*
 * Runs the command-line result client. It builds the request from the options, opens both
 * connections through ClientConnection, and writes each changed answer and each accepted record to
 * out as a text or JSON line, with status messages going to err. Lost connections are retried
 * after one second until Finish has run. In follow mode a RecordFollower picks GetResultX for
 * every request and judges every record; otherwise a record needs only its marks. A timeout, or
 * reaching Count, ends the run through the finished signal, which is emitted at most once.
 */
#include "client/ConsoleClient.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <charconv>
#include <cstdlib>

namespace tarvix::client {

namespace {

constexpr int kReconnectMs = 1000;

// The shortest decimal text of a float, as a double (12.345f -> 12.345).
double Shortest(float value) {
    char text[32];
    // to_chars writes the shortest text that reads back as the same float, and one byte is kept
    // for the terminator. Parsing that text as a double gives 12.345 instead of the
    // 12.3450002670288… that double(float) would show in JSON.
    const auto result = std::to_chars(text, text + sizeof text - 1, value);
    *result.ptr = '\0';
    return std::strtod(text, nullptr);
}

} // namespace

RequestBlock RequestFromOptions(const ConsoleOptions& options) {
    // Starts from InitialRequestBlock, so GetResultX stays 255 (no record requested) unless follow
    // mode sets it. The uint8 casts keep the low 8 bits: Job 300 is sent as 44.
    RequestBlock block = InitialRequestBlock();
    block[StartStopMeasure] = options.StartMeasure ? 1 : 0;
    block[JobIndex] = std::uint8_t(options.Job);
    block[EchoReq] = std::uint8_t(options.Echo);
    block[LaserOff] = options.LaserOff ? 1 : 0;
    return block;
}

std::string FormatAnswer(const AnswerBlock& answer, bool json) {
    const auto& names = AnswerElementNames();
    if (json) {
        // ordered_json keeps insertion order, so "type" comes first and the elements follow block
        // order.
        nlohmann::ordered_json line;
        line["type"] = "answer";
        for (std::size_t i = 0; i < answer.size(); ++i) {
            // The bytes are stored as JSON numbers, not as characters.
            line[names[i]] = answer[i];
        }
        return line.dump();
    }
    std::string line = "answer";
    for (std::size_t i = 0; i < answer.size(); ++i) {
        line += fmt::format(" {}={}", names[i], answer[i]);
    }
    return line;
}

std::string FormatRecord(const ObjectRecord& record, bool json) {
    if (json) {
        nlohmann::ordered_json line;
        line["type"] = "record";
        line["index"] = record.ObjectIndex();
        line["areas"] = record.UsableAreaCount();
        // Received floats go through Shortest; the calculated values are already doubles.
        line["volume"] = Shortest(record.Volume());
        line["length"] = Shortest(record.Length());
        line["calc_volume"] = CalculatedVolume(record);
        line["calc_length"] = CalculatedLength(record);
        line["start"] = record.StartPosition();
        line["end"] = record.EndPosition();
        line["incomplete"] = record.Incomplete();
        return line.dump();
    }
    return fmt::format("record index={} areas={} volume={:.3f} length={:.3f} calc_volume={:.3f} "
                       "calc_length={:.3f} start={} end={} incomplete={}",
                       record.ObjectIndex(), record.UsableAreaCount(), record.Volume(),
                       record.Length(), CalculatedVolume(record), CalculatedLength(record),
                       record.StartPosition(), record.EndPosition(), record.Incomplete() ? 1 : 0);
}

ConsoleClient::ConsoleClient(ConsoleOptions options, std::FILE* out, std::FILE* err,
                             QObject* parent)
    : QObject(parent), options_(std::move(options)), out_(out), err_(err),
      request_(RequestFromOptions(options_)) {
    clock_.start();
    timeout_.setSingleShot(true);
    connect(&timeout_, &QTimer::timeout, this, &ConsoleClient::OnTimeout);

    const QString host = QString::fromStdString(options_.Host);
    connect(&connection_, &ClientConnection::loopConnected, this, [this] {
        lastLoopError_.clear();
        // ClientConnection emits loopConnected before it sends its first request, so this handler
        // runs first and every reconnection opens with the follower's choice of record.
        if (options_.Follow) {
            request_[GetResultX] = follower_.OnLoopConnected();
            connection_.SetRequest(request_);
        }
        Line(err_, fmt::format("tarvix_client: loop connected to {}:{}", options_.Host,
                               options_.LoopPort));
    });
    connect(&connection_, &ClientConnection::resultConnected, this, [this] {
        lastResultError_.clear();
        Line(err_, fmt::format("tarvix_client: result connected to {}:{}", options_.Host,
                               options_.ResultPort));
    });
    connect(&connection_, &ClientConnection::loopDisconnected, this, [this, host] {
        if (!finished_) {
            // The retry is skipped if the run has finished, or if the loop was reopened in the
            // meantime, for example by an earlier retry.
            QTimer::singleShot(kReconnectMs, this, [this, host] {
                if (!finished_ && !connection_.LoopActive()) {
                    connection_.OpenLoop(host, options_.LoopPort);
                }
            });
        }
    });
    connect(&connection_, &ClientConnection::resultDisconnected, this, [this, host] {
        if (!finished_) {
            QTimer::singleShot(kReconnectMs, this, [this, host] {
                if (!finished_ && !connection_.ResultActive()) {
                    connection_.OpenResult(host, options_.ResultPort);
                }
            });
        }
    });
    connect(&connection_, &ClientConnection::socketError, this,
            [this](const QString& which, const QString& message) {
                // Each failure is reported once, not at every retry.
                QString& last = which == "loop" ? lastLoopError_ : lastResultError_;
                const QString text = which + " connection: " + message;
                if (text != last && !finished_) {
                    last = text;
                    Line(err_, "tarvix_client: " + text.toStdString() + " (retrying)");
                }
            });
    connect(&connection_, &ClientConnection::answerReceived, this, &ConsoleClient::OnAnswer);
    connect(&connection_, &ClientConnection::resultDataArrived, this, &ConsoleClient::OnResultData);
}

void ConsoleClient::Start() {
    const QString host = QString::fromStdString(options_.Host);
    connection_.SetRequest(request_);
    connection_.OpenResult(host, options_.ResultPort);
    connection_.OpenLoop(host, options_.LoopPort);
    RestartTimeout();
}

void ConsoleClient::Line(std::FILE* stream, const std::string& text) {
    std::fputs(text.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void ConsoleClient::OnAnswer() {
    const AnswerBlock& answer = connection_.Answer();
    // The loop repeats answers every round, so only answers that differ from the last one printed
    // are written.
    if (!lastPrinted_ || *lastPrinted_ != answer) {
        lastPrinted_ = answer;
        Line(out_, FormatAnswer(answer, options_.Json));
    }
    if (options_.Follow) {
        // ClientConnection sends the next request right after answerReceived returns, so the
        // follower's choice goes out with it.
        request_[GetResultX] = follower_.OnAnswer(answer, NowMs());
        connection_.SetRequest(request_);
        ReportAbandoned();
    }
    // Only when neither Follow nor Count is set do loop answers keep the timeout running;
    // otherwise only records restart it.
    if (!options_.Follow && options_.Count == 0) {
        RestartTimeout();
    }
}

void ConsoleClient::OnResultData(qint64 droppedBytes) {
    if (droppedBytes > 0) {
        Line(err_, fmt::format("tarvix_client: result stream overflow, {} bytes dropped, "
                               "resynchronised on the next record start",
                               droppedBytes));
    }
    ObjectRecord record;
    // Stops taking records once finished, so records after the Count-th are not printed.
    while (!finished_ && connection_.Stream().TakeRecord(record)) {
        HandleRecord(record);
    }
}

void ConsoleClient::HandleRecord(const ObjectRecord& record) {
    if (options_.Follow) {
        switch (follower_.OnRecord(record, NowMs())) {
        case RecordFollower::Verdict::Incomplete:
            Line(err_, "tarvix_client: record without STA/END marks dropped, asking again");
            return;
        case RecordFollower::Verdict::Unrequested:
            Line(err_,
                 fmt::format("tarvix_client: unrequested record {} skipped", record.ObjectIndex()));
            return;
        case RecordFollower::Verdict::Wanted:
            break;
        }
        ReportAbandoned();
    } else if (!record.HasMarks()) {
        Line(err_, "tarvix_client: record without STA/END marks dropped");
        return;
    }
    Line(out_, FormatRecord(record, options_.Json));
    // The areas file is rewritten for every record, so it holds only the latest one.
    if (!options_.AreasFile.empty() && !WriteAreasFile(options_.AreasFile, record)) {
        Line(err_, fmt::format("tarvix_client: cannot write {}", options_.AreasFile));
    }
    ++records_;
    // A Count of 0 means no limit.
    if (options_.Count > 0 && records_ >= options_.Count) {
        Finish(0);
        return;
    }
    RestartTimeout();
}

void ConsoleClient::ReportAbandoned() {
    for (const std::uint8_t index : follower_.Abandoned()) {
        Line(err_, fmt::format("tarvix_client: record {} did not arrive, given up", index));
    }
    // Cleared after printing, so each abandoned index is reported only once.
    follower_.Abandoned().clear();
}

void ConsoleClient::RestartTimeout() {
    // A timeout of 0 or less turns the watchdog off; otherwise start() restarts the single-shot
    // timer from the full interval.
    if (options_.TimeoutSeconds > 0) {
        timeout_.start(int(options_.TimeoutSeconds * 1000));
    }
}

void ConsoleClient::OnTimeout() {
    const bool waitingForRecords = options_.Follow || options_.Count > 0;
    Line(err_, fmt::format("tarvix_client: no {} within {} s",
                           waitingForRecords ? "record" : "loop answer", options_.TimeoutSeconds));
    Finish(1);
}

void ConsoleClient::Finish(int exitCode) {
    // Both the Count limit and the timeout call this; the flag makes sure finished is emitted only
    // once.
    if (finished_) {
        return;
    }
    finished_ = true;
    timeout_.stop();
    emit finished(exitCode);
}

} // namespace tarvix::client
