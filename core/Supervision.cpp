/*
 * Runs one supervision pass over the shared Program and keeps the result in a view member. Tick
 * always brings the start/stop command in line with whether any PLC link runs. Unless the program
 * is closing, it then adapts the 3D drawing step and fills the view from the settings, the server
 * threads, the scanner links, the measure buffers and the station display. It also copies scanner
 * states into every running PLC link and hands one PLC's laser request to the scanners. The view
 * is overwritten field by field, so a field a pass does not reach keeps its earlier value.
 */
#include "core/Supervision.h"

#include "config/ProgramSettings.h"
#include "core/Program.h"
#include "measure/MeasureManager.h"
#include "plc/TcpServerLoopThread.h"
#include "plc/TcpServerResultThread.h"
#include "scanner/Q3LNFormScanner.h"

#include <algorithm>
#include <fmt/format.h>

namespace tarvix {

// Pages 5 and 6 are always visible, and page 5 is selected unless the method has a page of its
// own. For example, MeasureTypeDiameter gives pages 3, 5 and 6 with page 3 selected, and the two
// closed volume methods show pages 0 and 1 and select page 0. The two text fields stay empty here.
MeasurePages PagesForMethod(int method) {
    MeasurePages pages;
    pages.Visible[5] = pages.Visible[6] = true;
    pages.Selected = 5;
    switch (method) {
    case MeasureTypeVolumeLinearClosed:
    case MeasureTypeVolumeCircularClosed:
        pages.Visible[0] = pages.Visible[1] = true;
        pages.Selected = 0;
        break;
    case MeasureTypeProofCheck:
        pages.Visible[2] = true;
        pages.Selected = 2;
        break;
    case MeasureTypeDiameter:
        pages.Visible[3] = true;
        pages.Selected = 3;
        break;
    case MeasureTypeSingleMeasurement:
        pages.Visible[4] = true;
        pages.Selected = 4;
        break;
    default: // the calibration methods and unknown ones show only pages 5 and 6
        break;
    }
    return pages;
}

CSupervision::CSupervision(Program& program) : program_(program) {}

// While dragging, the step in use is the fixed navigation step; on release it returns to the
// configured StepFor3DDrawing.
void CSupervision::SetDragging3D(bool dragging) {
    dragging3D_ = dragging;
    TDlgProgramSettings& settings = *program_.DlgProgramSettings;
    settings.StepFor3DDrawingInUse =
        dragging ? C3DStepAdaptation::kNavigationStep : settings.StepFor3DDrawing.load();
}

// Stops at the first link whose PLC runs; with no running link, or no links at all, the answer is
// false.
bool CSupervision::AnyLoopServer() const {
    for (const CPlcLink& plc : program_.PlcLinks) {
        if (plc.PlcRuns())
            return true;
    }
    return false;
}

// Without a measure manager the action is dropped; an action that is neither Start nor Stop does
// nothing.
void CSupervision::Apply(CStartStopCommand::Action action) {
    CMeasureManager* manager = program_.MeasureManagerThread.load();
    if (!manager)
        return;
    if (action == CStartStopCommand::Action::Start)
        manager->StartMeasurement();
    else if (action == CStartStopCommand::Action::Stop)
        manager->StopMeasurement();
}

void CSupervision::Tick(uint32_t nowMs) {
    // Runs before the closing check, so the start/stop state is kept up even while the program
    // closes.
    KeepStartStopConsistent();
    if (program_.Closing)
        return;
    Adapt3DStep(nowMs);
    GatherDisplay();
    ScannerStatusToPlc();
    LaserHandOver();
}

void CSupervision::KeepStartStopConsistent() {
    // The command gets whether a loop server runs and answers with an action to carry out; the
    // enabled state and caption are read afterwards, so they match the state after that action.
    Apply(startStop_.KeepConsistent(AnyLoopServer()));
    view_.StartStopEnabled = startStop_.Enabled();
    view_.StartStopCaption = startStop_.Caption();
}

void CSupervision::Adapt3DStep(uint32_t nowMs) {
    TDlgProgramSettings& settings = *program_.DlgProgramSettings;
    const int step = step3D_.Tick(nowMs, dragging3D_, settings.StepFor3DDrawing);
    // A result of zero or less leaves the step in use as it is.
    if (step > 0)
        settings.StepFor3DDrawingInUse = step;
}

void CSupervision::GatherDisplay() {
    TDlgProgramSettings& settings = *program_.DlgProgramSettings;
    // A negative current job shows as 0 in the selector, while the job text gets the unchanged
    // number.
    view_.JobSelector = std::max(settings.GetCurrentJob(), 0);
    view_.JobText = JobNumberText(settings.GetCurrentJob());

    const TSettingsRegions regions = settings.GetRegions();
    // A way whose measuring area polygon has no points is hidden.
    for (int w = 0; w < 4; ++w)
        view_.WayVisible[static_cast<size_t>(w)] = !regions.MeasuringArea[w].Polygon.empty();

    // Without a scanner control thread the sync fields keep their last values.
    if (program_.ScannerControl.ControlThreadExists()) {
        view_.SyncKnown = true;
        view_.SyncFailures = program_.ScannerControl.SyncFailures;
    }

    for (int n = 0; n < 4; ++n) {
        const auto i = static_cast<size_t>(n);
        const CTcpServerLoopThread* loop = program_.TcpServerLoopThreads[n].load();
        const CTcpServerResultThread* result = program_.TcpServerResultThreads[n].load();
        view_.LoopExists[i] = loop != nullptr;
        view_.ResultExists[i] = result != nullptr;
        // A server counts as connected only when ClientConnected reads exactly 1; a missing thread
        // counts as not connected.
        view_.LoopConnected[i] = loop && loop->ClientConnected.load() == 1;
        view_.ResultConnected[i] = result && result->ClientConnected.load() == 1;
        // Without a result server the connection count keeps its last value.
        if (result)
            view_.ConnectionCount[i] = result->ConnectionCount;
    }

    // A missing scanner gives 0 picture errors, buffer position 0, 0 frames and not connected.
    int32_t pictureErrors[4] = {};
    for (int s = 0; s < 4; ++s) {
        const auto i = static_cast<size_t>(s);
        const TpQ3LNFormScanner* link = program_.pQ3LNFormScanner[s].load();
        view_.ScannerBufferPos[i] = link ? static_cast<int>(link->CurrentSlot.load()) : 0;
        view_.ScannerConnected[i] = link && link->IsConnected();
        view_.FramesPerSecond[i] = link ? link->FramesPerSecond.load() : 0;
        pictureErrors[s] = link ? link->PictureErrorCount.load() : 0;
    }
    view_.PictureErrors = PictureErrorText(pictureErrors);

    for (int w = 0; w < 4; ++w) {
        const auto i = static_cast<size_t>(w);
        view_.WayColor[i] = settings.ColorsForMeasureWays[w];
        // The loading factor is truncated to a whole number.
        view_.BufferUse[i] = static_cast<int>(program_.MeasureBuffer[i].GetLoadingFactor());
    }

    // What the measuring threads published; the plug outlives them all.
    const CStationDisplay& shown = program_.Display;
    view_.ManagerKnown = shown.ManagerExists;
    // Without a manager every field below keeps its last value.
    if (!view_.ManagerKnown)
        return;
    view_.ManagerReadPos = static_cast<int>(shown.ReadPosition.load());
    view_.SnapsPerSecond = static_cast<unsigned>(shown.SnapsPerSecond.load());
    const int single = settings.GetSelectedSingleMeasurement();
    const int singleCount =
        single >= 0 ? settings.SingleMeasurements[single].AmountOfMeasurements : 0;
    for (int w = 0; w < 4; ++w) {
        const auto i = static_cast<size_t>(w);
        view_.WayActive[i] = program_.Switches.WayActive[w];
        view_.CurrentResult[i] = fmt::format("{:.1f}", shown.WayArea[w].load());
        view_.AmountOfPoints[i] = fmt::format("{}", shown.WayPointCount[w].load());
        view_.Volume[i] = fmt::format("{:.1f}", shown.ResultsForShowing[w].load());
        view_.Intensity[i] = fmt::format("{}", static_cast<unsigned>(shown.MeanIntensity[w]));
        double proof[3], diameter[3], singles[4];
        for (int k = 0; k < 3; ++k)
            proof[k] = shown.ProofCheckDisplay[w][k];
        // Diameter, largest and smallest diameter in this order.
        diameter[0] = shown.DiameterDisplay[w][0];
        // Positions 1 and 2 are swapped between the stored and the shown order: stored {d, a, b}
        // is shown as d, b, a.
        diameter[1] = shown.DiameterDisplay[w][2];
        diameter[2] = shown.DiameterDisplay[w][1];
        for (int k = 0; k < 4; ++k)
            singles[k] = shown.SingleDisplay[w][k];
        view_.OutInDist[i] = JoinFixed(proof, 3, 2);
        view_.DiamMeas[i] = JoinFixed(diameter, 3, 2);
        if (singleCount > 0)
            view_.SingleMeas[i] = JoinFixed(singles, std::min(singleCount, 4), 2);
    }
    view_.Encoder = fmt::format("{}", shown.CurrentEncoder.load());
    view_.EncoderMm = EncoderMmText(shown.CurrentEncoder, settings.EncoderCoef);
}

// Each running PLC link gets 1 for every connected scanner and 0 for a missing or disconnected
// one; links whose PLC does not run are left untouched.
void CSupervision::ScannerStatusToPlc() {
    for (CPlcLink& plc : program_.PlcLinks) {
        if (!plc.PlcRuns())
            continue;
        for (int s = 0; s < 4; ++s) {
            const TpQ3LNFormScanner* link = program_.pQ3LNFormScanner[s].load();
            plc.ScannerStatus[s] = link && link->IsConnected() ? 1 : 0;
        }
    }
}

void CSupervision::LaserHandOver() {
    const CPlcLink* plc = nullptr;
    for (const CPlcLink& link : program_.PlcLinks) {
        if (link.PlcRuns()) {
            plc = &link;
            break;
        }
    }
    if (!plc)
        return;
    // Only the first running link in PlcLinks order decides, and a nonzero LaserOff input means
    // the laser is to be off. Without any running link no scanner gets a command.
    const bool laserOff = plc->InputBlock[LaserOff].load() != 0;
    for (int s = 0; s < 4; ++s) {
        TpQ3LNFormScanner* link = program_.pQ3LNFormScanner[s].load();
        if (!link)
            continue;
        if (!link->IsConnected()) {
            link->LaserIsOn = false;
            continue;
        }
        // The commands go out only on a change; a reconnected scanner lost
        // its mark above and gets the command again.
        if (laserOff && link->LaserIsOn)
            link->TurnLaserOffUnsafe();
        else if (!laserOff && !link->LaserIsOn)
            link->TurnLaserOnUnsafe();
    }
}

} // namespace tarvix
