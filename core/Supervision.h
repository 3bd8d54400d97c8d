#pragma once
// The main window's 100 ms supervision tick as a plain object: it ties the
// PLC to the rest (start/stop consistency, scanner states to the PLC, the
// PLC's laser request to the scanners), coarsens the 3D step while the 3D
// view is navigated, and gathers everything the window shows into one
// `SupervisionView`. The headless program runs the same tick and ignores the
// view; the window copies the view into its controls.
#include "core/MeasureWindowRules.h"

#include <array>
#include <cstdint>
#include <string>

namespace tarvix {

class Program;

// The result pages of the main window, in order: 0 "Cross section",
// 1 "Volume", 2 "Proof check", 3 "Diameter", 4 "Single ", 5 "Amount of
// points", 6 "Intensity".
struct MeasurePages {
    std::array<bool, 7> Visible{};
    int Selected = 5;
    // Method 7: the names of the selected definition's values joined by "/"
    // and as many "0.00"; empty otherwise.
    std::string SingleNames;
    std::string SingleZeros;
};

// Which result pages the measuring method shows.
MeasurePages PagesForMethod(int method);

// What the window shows after a tick. Fields that need a thread or object
// that does not exist keep their last value and say so in the *Known flags.
struct SupervisionView {
    // The start/stop command.
    bool StartStopEnabled = true;
    std::string StartStopCaption = "Start measurement";
    // Job.
    int JobSelector = 0;
    std::string JobText;
    // Ways.
    std::array<bool, 4> WayVisible{true, true, true, true};
    std::array<int, 4> WayColor{};      // 0x00BBGGRR
    std::array<int, 4> BufferUse{};     // percent, truncated
    std::array<bool, 4> WayActive{};    // measuring switched on for the way
    std::array<std::string, 4> CurrentResult, AmountOfPoints, Volume, Intensity, OutInDist,
        DiamMeas, SingleMeas;
    // Scanners.
    std::array<bool, 4> ScannerConnected{};
    std::array<int, 4> ScannerBufferPos{};
    std::array<int, 4> FramesPerSecond{};
    std::string PictureErrors;
    bool SyncKnown = false;
    int SyncFailures = 0;
    // Measure manager.
    bool ManagerKnown = false;
    int ManagerReadPos = 0;
    unsigned SnapsPerSecond = 0;
    std::string Encoder, EncoderMm;
    // PLC servers: whether each exists, its connection and (result server)
    // the number of connections so far.
    std::array<bool, 4> LoopExists{}, ResultExists{};
    std::array<bool, 4> LoopConnected{}, ResultConnected{};
    std::array<int, 4> ConnectionCount{};
};

class CSupervision {
public:
    explicit CSupervision(Program& program);

    // One tick; does nothing once the program is closing. `nowMs` is the
    // tick counter (GetTickCount in the program).
    void Tick(uint32_t nowMs);
    const SupervisionView& View() const { return view_; }

    // The operator's commands that share state with the tick.
    CStartStopCommand& StartStop() { return startStop_; }
    const CStartStopCommand& StartStop() const { return startStop_; }
    C3DStepAdaptation& Step3D() { return step3D_; }
    void SetDragging3D(bool dragging);
    bool Dragging3D() const { return dragging3D_; }

    // Runs the start/stop command's action on the measure manager.
    void Apply(CStartStopCommand::Action action);
    // Whether any loop server runs (a command interpreter exists).
    bool AnyLoopServer() const;

private:
    void KeepStartStopConsistent();
    void Adapt3DStep(uint32_t nowMs);
    void GatherDisplay();
    void ScannerStatusToPlc();
    void LaserHandOver();

    Program& program_;
    SupervisionView view_;
    CStartStopCommand startStop_;
    C3DStepAdaptation step3D_;
    bool dragging3D_ = false;
};

} // namespace tarvix
