// tarvix_client: stands in for the PLC on one loop server and one result
// server of tarvix. Opens its window, or with --console runs without one.

#include "client/ConsoleClient.h"
#include "client/StopSignals.h"
#include "client/TFormClient.h"

#include <CLI/CLI.hpp>

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>

namespace {

// Printed as the footer of --help, after the option list, so the help shows the console output
// format and the exit codes that ConsoleClient and the code below produce.
const char* const kConsoleHelp = R"(Console output (one line per event, flushed at once):
  answer ...   whenever the answer block of the loop server changes:
               "answer SystemReady=.. IsInRealTime=.. ... GotSettingsOk=.." or with --json
               {"type":"answer","SystemReady":..,...,"LastMeasuredObj":..,"GotSettingsOk":..}
  record ...   for every object record received:
               "record index=.. areas=.. volume=.. length=.. calc_volume=.. calc_length=..
               start=.. end=.." or with --json
               {"type":"record","index":..,"areas":..,"volume":..,"length":..,
                "calc_volume":..,"calc_length":..,"start":..,"end":..}
    index        object index 0..9 in the result server's ring
    areas        number of cross-sections
    volume       volume sent by tarvix; length: length sent by tarvix
    calc_volume  volume recomputed from the areas (frustum formula, half a
                 distance of the first and the last area at the ends)
    calc_length  recomputed length: areas x distance between cross-sections
    start, end   position of the first and last cross-section
Messages (connections, retries, errors) go to standard error.
SIGINT or SIGTERM closes the connections and exits 0 (console and window).
Exit codes: 0 after --count records or when stopped by a signal, 1 on --timeout,
106 and up on bad arguments.)";

} // namespace

int main(int argc, char** argv) {
    tarvix::client::ConsoleOptions options;
    bool console = false;

    CLI::App cli{"tarvix_client: PLC stand-in for one loop server and one result server of "
                 "tarvix"};
    // Unknown arguments are kept instead of failing the parse, so Qt's window options reach
    // QApplication; in console mode they are rejected further down with exit code 106.
    cli.allow_extras(); // Qt's own window options
    cli.footer(kConsoleHelp);
    cli.add_flag("--console", console, "Run without a window");
    auto* host = cli.add_option("--host", options.Host, "Server address (default 127.0.0.1)");
    auto* loopPort =
        cli.add_option("--loop-port", options.LoopPort, "Loop server port (default 5000)")
            ->check(CLI::Range(1, 65535));
    auto* resultPort =
        cli.add_option("--result-port", options.ResultPort, "Result server port (default 6000)")
            ->check(CLI::Range(1, 65535));
    auto* start = cli.add_flag(
        "--start", options.StartMeasure,
        "Request measuring (StartStopMeasure = 1); without it the way is asked to stop");
    auto* job =
        cli.add_option(
               "--job", options.Job,
               "Job number to request (JobIndex, default 0); server pair 1 switches tarvix to it")
            ->check(CLI::Range(0, 255));
    auto* laserOff =
        cli.add_flag("--laser-off", options.LaserOff, "Request the lasers off (Laser Off = 1)");
    auto* echo =
        cli.add_option("--echo", options.Echo, "Echo byte (default 33)")->check(CLI::Range(0, 255));
    auto* follow =
        cli.add_flag("--follow", options.Follow,
                     "Request every object that finishes (LastMeasuredObj changes to 0..9; "
                     "when the client starts, the last one finished before)");
    auto* count = cli.add_option("--count", options.Count, "Exit 0 after N records")
                      ->check(CLI::Range(0, 1000000000));
    auto* areasFile = cli.add_option("--areas-file", options.AreasFile,
                                     "Write the areas file of the last record to F");
    auto* json = cli.add_flag("--json", options.Json, "One JSON object per line");
    auto* timeout =
        cli.add_option("--timeout", options.TimeoutSeconds,
                       "Exit 1 when no record (with --follow or --count; else no loop answer) "
                       "arrives within S seconds")
            ->check(CLI::Range(0.0, 1000000.0));
    // Every console-only option needs --console, so giving one of them without it is a parse error
    // rather than something the window silently ignores.
    for (CLI::Option* option : {host, loopPort, resultPort, start, job, laserOff, echo, follow,
                                count, areasFile, json, timeout}) {
        option->needs("--console");
    }
    try {
        cli.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // cli.exit prints the message, or the help text for --help, and returns the matching exit
        // code, which main returns unchanged.
        return cli.exit(error);
    }

    if (console) {
        // Qt's extra arguments mean nothing without a window, so the first one is reported and the
        // process ends before the client is created.
        if (!cli.remaining().empty()) {
            std::fprintf(stderr, "tarvix_client: unknown argument %s\n",
                         cli.remaining().front().c_str());
            return 106;
        }
        // QCoreApplication gives the sockets and timers an event loop without needing a display.
        QCoreApplication app(argc, argv);
        tarvix::client::ConsoleClient client(options, stdout, stderr);
        // The client's finished code becomes the return value of app.exec(), which is how --count
        // and --timeout reach the exit status.
        QObject::connect(&client, &tarvix::client::ConsoleClient::finished, &app,
                         [&app](int code) { app.exit(code); });
        // Declared before exec and kept alive for the whole event loop; on SIGINT or SIGTERM the
        // loop ends with 0 and the client is destroyed as main returns.
        tarvix::client::StopSignals stop;
        QObject::connect(&stop, &tarvix::client::StopSignals::received, &app,
                         [&app](int signalNumber) {
                             std::fprintf(stderr, "tarvix_client: signal %d received, stopping\n",
                                          signalNumber);
                             app.exit(0);
                         });
        client.Start();
        return app.exec();
    }

    QApplication app(argc, argv);
    tarvix::client::TFormClient form;
    tarvix::client::StopSignals stop;
    // In window mode a signal closes the form first and then quits, so the process also exits with
    // 0 here.
    QObject::connect(&stop, &tarvix::client::StopSignals::received, &app,
                     [&form](int signalNumber) {
                         std::fprintf(stderr, "tarvix_client: signal %d received, stopping\n",
                                      signalNumber);
                         form.close();
                         QApplication::quit();
                     });
    form.show();
    return app.exec();
}
