// tarvix_scanner_sim: stand-in laser line scanners and a conveyor scene with
// known objects, on the scanner side of the wire.
#include "sim/Config.h"
#include "sim/Scene.h"
#include "sim/Simulator.h"

#include <CLI/CLI.hpp>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <pthread.h>

using namespace tarvix::sim;

namespace {

// The help text shown by the CLI11 parser.
const char* kDescription = R"(Stand-in laser line scanners and conveyor for tarvix.

Every scanner of the scene listens on its own TCP port (127.0.0.1, ports from
--port-base on) or on its own loopback address (--distinct-addresses). After a
client sends the connection greeting the scanner sends its linearisation table
as a type-7 frame. It follows the commands of the measuring program:
SetAcquisitionStart/Stop (nothing is sent while stopped), SetTriggerSource
(0 = own line clock, 1 = external trigger), SetEA3Function (2 = trigger output,
3 = trigger input), SetAcquisitionLineTime (us), laser on/off (no peaks while
off), register 0x9A (2 = profile counter reset, 1 = encoder reset) and the row
window registers 0x01..0x04; other commands are accepted. Scanners triggered by
the master deliver the same profile counter and the conveyor's encoder count.

Scenes: "ring4" (four 1280-column scanners at 90 degree steps around the pass
line, objects pass freely), "belt1" (one 2048-column scanner above a belt,
objects lie on it) or a JSON file. Shapes: box, cylinder, frustum,
elliptic_cylinder, heap, sphere. As each object leaves the laser plane one JSON
line with its true volume, length and encoder span goes to stdout (or --truth).

Alignment: --body puts a calibration body into the laser plane in place of the
objects: a prism standing still whose cross-section is the square (side 100 or
SIDE, centred on the pass line, one corner at each 90 degree step from the top,
so that each scanner of ring4 looks at one corner) or any polygon from a JSON
file {"vertices": [[x, z], ...]}. --write-config with --unaligned writes the
station before its alignment: every alignment value 0, job 0 measuring, job 1
the calibration method with a calibration area around each scanner's corner,
body.ccpl for a polygon body (the taught-in method), and alignment_truth.json
with the values a perfect alignment gives each scanner. --write-couple FILE
writes the couple file of the --body alone (each scanner assigned to the corner
it looks at), for the teach-in dialog or a station of one's own.)";

} // namespace

// Parses the options, builds the scene, and either writes files and exits or runs the scanners
// until SIGINT or SIGTERM. Input and usage errors exit with 2, a failure to write files or to
// start exits with 1.
int main(int argc, char** argv) {
    CLI::App app{kDescription, "tarvix_scanner_sim"};
    std::string sceneName = "ring4";
    int scannerCount = 0;
    SimOptions opt;
    std::string format = "legacy";
    // Negative noise and dropout, and zero speed and rate, mean "not given", so the scene's own
    // values are kept. For noise and dropout, 0 is a valid override.
    double rate = 0, speed = 0, noise = -1, dropout = -1;
    // -1 marks "not given", so --random 0 still reaches GenerateObjects.
    int randomCount = -1;
    uint64_t seed = 1;
    bool once = false;
    std::string truthFile, configDir, coupleFile, logLevel = "info", bodyName;
    bool unaligned = false;
    int loopPort = 5000, resultPort = 6000;

    app.add_option("--scene", sceneName, "ring4, belt1 or a JSON scene file")
        ->capture_default_str();
    app.add_option("--scanners", scannerCount, "use only the first N scanners of the scene")
        ->check(CLI::Range(1, 4));
    app.add_option("--address", opt.address, "listen address (of scanner 0)")
        ->capture_default_str();
    app.add_option("--port-base", opt.portBase,
                   "port of scanner 0; scanner i listens on port-base + i (0: free ports)")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    app.add_flag("--distinct-addresses", opt.distinctAddresses,
                 "scanner i listens on address + i (127.0.0.1, 127.0.0.2, ...), all on port-base");
    app.add_option("--format", format, "frame format: legacy (type-2 frames) or container")
        ->check(CLI::IsMember({"legacy", "container"}))
        ->capture_default_str();
    app.add_option("--rate", rate, "line rate in Hz; overrides SetAcquisitionLineTime")
        ->check(CLI::Range(0.1, 50000.0));
    app.add_option("--speed", speed, "conveyor speed in mm/s (default: the scene's)")
        ->check(CLI::PositiveNumber);
    app.add_flag("--prerender", opt.prerender,
                 "render one scene pass ahead and cycle it (cheap at high rates)");
    app.add_option("--noise", noise, "standard deviation of the range noise in mm")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--dropout", dropout, "probability that a column has no peak")
        ->check(CLI::Range(0.0, 1.0));
    app.add_option("--random", randomCount, "replace the objects by N random objects")
        ->check(CLI::Range(0, 100000));
    app.add_option("--seed", seed, "seed of the random objects and of the noise")
        ->capture_default_str();
    app.add_flag("--once", once, "let the scene pass once instead of repeating it");
    app.add_option("--truth", truthFile, "write the truth lines to FILE instead of stdout");
    app.add_option("--write-config", configDir,
                   "write ProgramSettings.ini and JobNr0.ini for tarvix into DIR and exit");
    app.add_option("--write-couple", coupleFile,
                   "write the couple file (.ccpl) of the --body (default square) to FILE and exit");
    app.add_flag("--unaligned", unaligned,
                 "with --write-config: the station before its alignment, for the --body (default "
                 "square)");
    app.add_option("--body", bodyName,
                   "calibration body in the laser plane instead of the objects: square, "
                   "square:SIDE or a JSON file");
    app.add_option("--loop-port", loopPort, "with --write-config: port of loop server 0")
        ->capture_default_str()
        ->check(CLI::Range(1, 65535));
    app.add_option("--result-port", resultPort, "with --write-config: port of result server 0")
        ->capture_default_str()
        ->check(CLI::Range(1, 65535));
    app.add_option("--corrupt-crc", opt.corruptCrc, "fault: every N-th frame has a wrong CRC")
        ->check(CLI::NonNegativeNumber);
    app.add_flag("--split", opt.split, "fault: send frames in random chunks down to 1 byte");
    app.add_option("--drop", opt.drop, "fault: every N-th frame is not sent")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--garbage", opt.garbage,
                   "fault: every N-th frame is preceded by 1..64 random bytes")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--disconnect-after", opt.disconnectAfter,
                   "fault: close each connection S seconds after it was accepted")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--disconnect-in-object", opt.disconnectInObject,
                   "fault: close the last scanner's connection once, when the middle of the "
                   "object with this truth index passes the laser plane")
        ->check(CLI::NonNegativeNumber);
    app.add_option("--log-level", logLevel, "log level")
        ->check(CLI::IsMember({"trace", "debug", "info", "warn", "error", "off"}))
        ->capture_default_str();
    // Returns from main when parsing fails or help is requested.
    CLI11_PARSE(app, argc, argv);

    // The log goes to stderr, which keeps stdout free for the truth lines when --truth is not
    // given.
    auto logger = spdlog::stderr_color_mt("sim");
    spdlog::set_default_logger(logger);
    spdlog::set_level(spdlog::level::from_str(logLevel));

    Scene scene;
    try {
        // Scene and body files that cannot be loaded are reported here through exceptions.
        scene = LoadScene(sceneName);
        if (randomCount >= 0)
            GenerateObjects(scene, randomCount, seed);
        if (!bodyName.empty())
            scene.body = LoadBody(bodyName);
    } catch (const std::exception& e) {
        std::cerr << "tarvix_scanner_sim: " << e.what() << "\n";
        return 2;
    }
    if (scannerCount > 0) {
        if (static_cast<size_t>(scannerCount) > scene.scanners.size()) {
            std::cerr << "tarvix_scanner_sim: the scene has only " << scene.scanners.size()
                      << " scanners\n";
            return 2;
        }
        // Keeps the first N scanners in scene order.
        scene.scanners.resize(static_cast<size_t>(scannerCount));
    }
    if (speed > 0)
        scene.speed = speed;
    if (noise >= 0)
        scene.noise = noise;
    if (dropout >= 0)
        scene.dropout = dropout;
    if (once)
        scene.repeat = false;
    if (rate > 0)
        opt.rate = rate;
    // The format was checked against the two names, so anything other than "container" is
    // "legacy".
    opt.format = format == "container" ? FrameFormat::Container : FrameFormat::Legacy;
    // One seed drives both the random objects and the noise.
    opt.noiseSeed = seed;

    if (!coupleFile.empty()) {
        std::string error;
        if (!WriteCouple(scene, coupleFile, error)) {
            std::cerr << "tarvix_scanner_sim: " << error << "\n";
            return 1;
        }
        spdlog::info("wrote the couple file of the {} body to {}",
                     bodyName.empty() ? "square" : bodyName, coupleFile);
        // Without --write-config the program ends after the couple file; with it, the config is
        // written as well.
        if (configDir.empty())
            return 0;
    }
    if (!configDir.empty()) {
        // Port base 0 lets the listeners take free ports at run time, which a config written
        // beforehand cannot know.
        if (opt.portBase == 0) {
            std::cerr << "tarvix_scanner_sim: --write-config needs a fixed --port-base\n";
            return 2;
        }
        ConfigTarget target;
        target.loopPort = loopPort;
        target.resultPort = resultPort;
        // Without --rate, the config takes the scene's rate.
        target.rate = rate > 0 ? rate : scene.rate;
        for (size_t i = 0; i < scene.scanners.size(); ++i) {
            const auto address = ScannerAddress(opt, i);
            if (!address) {
                std::cerr << "tarvix_scanner_sim: cannot use address \"" << opt.address << "\"\n";
                return 2;
            }
            target.addresses.push_back(*address);
            target.ports.push_back(ScannerPort(opt, i));
        }
        std::string error;
        // --unaligned chooses the station before alignment, otherwise the aligned one is written.
        if (unaligned ? !WriteUnalignedConfig(scene, target, configDir, error)
                      : !WriteConfig(scene, target, configDir, error)) {
            std::cerr << "tarvix_scanner_sim: " << error << "\n";
            return 1;
        }
        spdlog::info("wrote the {} station into {}", unaligned ? "unaligned" : "aligned",
                     configDir);
        return 0;
    }
    // This check is reached only without --write-config and without --write-couple, since both
    // return earlier.
    if (unaligned) {
        std::cerr << "tarvix_scanner_sim: --unaligned goes with --write-config\n";
        return 2;
    }
    // The calibration body stands in the plane while nothing passes.
    if (!scene.body.empty())
        scene.objects.clear();

    // The truth file is truncated at start. A file that cannot be opened stops the program before
    // any scanner listens.
    std::ofstream truthOut;
    if (!truthFile.empty()) {
        truthOut.open(truthFile, std::ios::trunc);
        if (!truthOut) {
            std::cerr << "tarvix_scanner_sim: cannot open \"" << truthFile << "\"\n";
            return 2;
        }
    }
    std::mutex truthMu;
    // The callback may run on the simulator's threads, so the mutex keeps lines whole, and
    // flushing after each line lets a reader see every object as soon as it leaves the plane. It
    // refers to truthOut and truthMu, which are declared before sim and so outlive it.
    opt.truth = [&](const std::string& line) {
        std::lock_guard lock(truthMu);
        std::ostream& out = truthFile.empty() ? std::cout : truthOut;
        out << line << "\n";
        out.flush();
    };

    // SIGINT and SIGTERM are taken by the main thread only.
    sigset_t signals;
    // The mask is set before Start creates the threads, so every thread inherits it and the two
    // signals stay pending until sigwait below. Without it, the default handling in any thread
    // would end the process without Stop.
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // The scene is passed by value, so main keeps its own copy for the log lines below.
    Simulator sim(scene, opt);
    std::string error;
    if (!sim.Start(error)) {
        std::cerr << "tarvix_scanner_sim: " << error << "\n";
        return 1;
    }
    // Address and port come from the simulator, because with port base 0 the ports are known only
    // after binding.
    for (size_t i = 0; i < sim.ScannerCount(); ++i)
        spdlog::info("scanner {} ({} columns) listening on {}:{}", i,
                     scene.scanners[i].type.columns, sim.Address(i), sim.Port(i));
    spdlog::info("scene {}: {} objects, {:.0f} mm/s, {:.0f} counts/mm", scene.name,
                 scene.objects.size(), scene.speed, scene.countsPerMm);
    if (!scene.body.empty())
        spdlog::info("calibration body with {} vertices in the laser plane", scene.body.size());
    int sig = 0;
    // Blocks until SIGINT or SIGTERM arrives. sig receives its number.
    sigwait(&signals, &sig);
    spdlog::info("stopping on signal {}", sig);
    // Ends the threads before sim and the truth stream are destroyed.
    sim.Stop();
    return 0;
}
