/*
 * Creates and stops the measuring program's threads around the stores it inherits. FormShow
 * creates them so that each thread exists before another needs it, and StopThreads stops them so
 * that every object outlives the threads that may still use it. Each thread sits in an atomic slot
 * that is set before Start and cleared before delete, so the create and delete functions can check
 * or skip empty slots. Modbus releases a way while that way's TCP server pair runs and takes it
 * back when the pair stops. Once Closing is set, the MQTT status and the calibration timer are
 * skipped.
 */
#include "core/Program.h"

#include "calibration/CalibrationRun.h"
#include "config/ProgramSettings.h"
#include "core/ProgramCalibrationPeers.h"
#include "core/ProgramManagerPeers.h"
#include "core/Supervision.h"
#include "geometry/GradientSpace.h"
#include "measure/MeasureManager.h"
#include "measure/MeasureThread.h"
#include "measure/VolumeMeasureThread.h"
#include "platform/Tick.h"
#include "plc/ModbusServer.h"
#include "plc/MqttPublisher.h"
#include "plc/ServerGuardSettings.h"
#include "plc/TcpServerLoopThread.h"
#include "plc/TcpServerResultThread.h"
#include "scanner/Q3LNFormScanner.h"
#include "scanner/ScannerThread.h"
#include "view/View3DThread.h"
#include "view/XTDiagrammThread.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <stdexcept>

namespace tarvix {

namespace {
// Terminates a thread, waits for it, frees it and clears its pointer; a null
// pointer is left alone. Returns whether there was a thread.
template <typename T> bool StopAndFree(std::atomic<T*>& slot) {
    // Terminate asks the thread to stop and WaitFor blocks until it ends; the slot is cleared
    // before the delete so that a later load never returns the freed object.
    T* thread = slot.load();
    if (!thread)
        return false;
    thread->Terminate();
    thread->WaitFor();
    slot = nullptr;
    delete thread;
    return true;
}
} // namespace

Program::Program(std::string configDir)
    : CMeasureStores(std::move(configDir)),
      managerPeers_(std::make_unique<CProgramManagerPeers>(*this)),
      supervision_(std::make_unique<CSupervision>(*this)),
      calibrationPeers_(std::make_unique<CProgramCalibrationPeers>(*this)),
      calibration_(std::make_unique<CCalibrationRun>(*DlgProgramSettings, *calibrationPeers_)) {
    // Each scanner slot gets its own link, and every link is given the whole slot array.
    for (auto& link : pQ3LNFormScanner)
        link = new TpQ3LNFormScanner(*this, pQ3LNFormScanner);
}

Program::~Program() {
    // Normally FormClose has stopped everything already; after an error
    // between FormShow and FormClose this stops what still runs before the
    // objects the threads use go away.
    StopThreads();
}

void Program::Log(const std::string& entry) {
    spdlog::debug("life cycle: {}", entry);
    // Besides going to the debug output, every entry is kept in order in lifeCycleLog_.
    lifeCycleLog_.push_back(entry);
}

void Program::ResetForSynchronisedStart() {
    // Given to the scanner thread as its callback; zeroes the read positions of the hand-off view,
    // the manager (when one exists) and the display.
    ProfileHandOffView().ResetForSynchronisedStart();
    if (CMeasureManager* manager = MeasureManagerThread.load()) {
        manager->ReadPosition = 0;
        manager->LastEncoder = 0;
    }
    Display.ReadPosition = 0;
}

void Program::SetDisplaySinks(ILivePictureSink& livePicture, I3DViewSink& view3D,
                              IDiagramSink& diagrams) {
    displays_.emplace(DisplaySinks{livePicture, view3D, diagrams});
}

void Program::FormShow() {
    // Checked before anything is created, so a missing SetDisplaySinks leaves no thread running.
    if (!displays_)
        throw std::logic_error("program: no displays are connected; SetDisplaySinks (with the "
                               "CNo... sinks on a station without a screen) comes before FormShow");
    const DisplaySinks& displays = *displays_;
    TDlgProgramSettings& settings = *DlgProgramSettings;
    spdlog::info("program: job {} loaded, measuring type {}", settings.GetCurrentJob(),
                 settings.GetCurrentMeasuringType());

    CreateScannerThread();

    // Only ways marked for automatic start get their loop and result server pair; these come
    // before the Modbus server, so it leaves those ways to them.
    for (int i = 0; i < kMaxWays; ++i) {
        if (settings.StartServerAutomaticaly[i])
            CreateTCPThreads(settings.ServerLoopPort[i], settings.ServerResultPort[i], i);
    }
    if (settings.ModbusEnabled)
        CreateModbusServer();
    // The broker link takes results before the first volume thread makes one.
    if (settings.MqttEnabled)
        CreateMqttPublisher();

    auto* diagrams = new CXTDiagrammThread(XTDiagrams);
    XTDiagrammThread = diagrams;
    Log("create XTDiagrammThread");
    diagrams->Start();

    // Volume threads exist before the workers because each worker keeps its way's volume thread.
    for (int way = 0; way < kMaxWays; ++way) {
        auto* volume = new CVolumeMeasureThread(*this, PlcLinks[way]);
        volume->Way = way;
        VolumeMeasureThread[way] = volume;
        Log("create VolumeMeasureThread[" + std::to_string(way) + "]");
        volume->Start();
    }

    // The worker table holds ten per way; any other count is clamped.
    const int requested = settings.MAX_MEASURE_THREADS;
    // Example: MAX_MEASURE_THREADS=12 runs ten workers per way with a warning, and 0 runs one.
    maxMeasureThreads_ = std::clamp(requested, 1, kMaxWorkersPerWay);
    if (maxMeasureThreads_ != requested)
        spdlog::warn("program: MAX_MEASURE_THREADS={} is outside 1..{}; using {}", requested,
                     kMaxWorkersPerWay, maxMeasureThreads_);
    for (int way = 0; way < kMaxWays; ++way) {
        for (int j = 0; j < maxMeasureThreads_; ++j) {
            auto* worker = new CMeasureThread(*this, PlcLinks[way], displays);
            worker->Index = j;
            worker->Way = way;
            worker->WorkersOfWay = maxMeasureThreads_;
            worker->Volume = VolumeMeasureThread[way].load();
            worker->cs_for_measure_thread = &cs_for_measure_thread[way];
            worker->cs_for_fill_results_measure_thread = &cs_for_fill_results_measure_thread[way];
            worker->cs_for_saving_in_meas_thread = &cs_for_saving_in_meas_thread[way];
            // Each way owns a block of kMaxWorkersPerWay entries, used or not; with ten per way,
            // way 1's third worker is entry 12.
            const int entry = way * kMaxWorkersPerWay + j;
            MeasureThreads[entry] = worker;
            Log("create MeasureThreads[" + std::to_string(entry) + "]");
            worker->Start();
        }
    }

    // Created only when none exists; it gets every way's PLC link and shares each way's critical
    // section with that way's workers.
    if (!MeasureManagerThread.load()) {
        WayPlcTable plc{};
        for (int way = 0; way < kMaxWays; ++way)
            plc[static_cast<size_t>(way)] = &PlcLinks[way];
        auto* manager = new CMeasureManager(*this, plc, *managerPeers_, displays);
        for (int way = 0; way < kMaxWays; ++way)
            manager->cs_for_measure_thread[way] = &cs_for_measure_thread[way];
        MeasureManagerThread = manager;
        Log("create MeasureManagerThread");
        manager->Start();
    }

    // As the window's start check boxes of the configured scanners being
    // switched on, one after the other.
    if (settings.StartScannersAutomaticaly) {
        // An AmountOfScanners of 0 or below still switches on scanner 0, and larger values are cut
        // to kMaxScanners; slots without a link are skipped.
        const int amount = std::clamp(int(settings.AmountOfScanners), 1, kMaxScanners);
        for (int s = 0; s < amount; ++s) {
            if (TpQ3LNFormScanner* link = pQ3LNFormScanner[s].load())
                link->SwitchOn(settings.IPScanner[s], unsigned(int(settings.PortScanner[s])), s);
        }
    }
}

void Program::FormClose() {
    TDlgProgramSettings& settings = *DlgProgramSettings;
    // The settings, and the current job only when one is selected (job >= 0), are saved before any
    // thread stops.
    settings.SaveSettings();
    if (settings.GetCurrentJob() >= 0)
        settings.SaveJob(settings.GetCurrentJob());
    StopThreads();
}

void Program::StopThreads() {
    // Set first: DeleteTCPThreads then hands no way back to Modbus, and the timers skip the status
    // and calibration work.
    Closing = true;

    // Modbus goes first, so removing the TCP servers below has no Modbus server to hand ways to.
    DeleteModbusServer();
    for (int i = 0; i < kMaxWays; ++i)
        DeleteTCPThreads(i);
    DeleteScannerThread();
    // The manager stops before the workers, but its object is freed only after
    // them: a worker may still be reading the manager's switches.
    CMeasureManager* manager = MeasureManagerThread.load();
    if (manager) {
        manager->Terminate();
        manager->WaitFor();
        // The job switch or calibration start it posted last still runs
        // while the manager exists.
        MainThreadCalls::Instance().Drain();
        Log("stop MeasureManagerThread");
    }

    // Every worker is told to stop (and released if paused) before the first
    // wait, so that they all wind down together.
    for (auto& entry : MeasureThreads) {
        if (CMeasureThread* worker = entry.load()) {
            worker->StopRequest = true;
            worker->Resume();
            worker->Terminate();
        }
    }
    for (int entry = 0; entry < kMaxWays * kMaxWorkersPerWay; ++entry) {
        if (StopAndFree(MeasureThreads[entry]))
            Log("stop MeasureThreads[" + std::to_string(entry) + "]");
    }
    if (manager) {
        MeasureManagerThread = nullptr;
        delete manager;
    }

    if (StopAndFree(XTDiagrammThread))
        Log("stop XTDiagrammThread");

    // As with the workers, every volume thread is asked to stop before the first wait.
    for (auto& volume : VolumeMeasureThread) {
        if (CVolumeMeasureThread* thread = volume.load())
            thread->Terminate();
    }
    for (int way = 0; way < kMaxWays; ++way) {
        if (StopAndFree(VolumeMeasureThread[way]))
            Log("stop VolumeMeasureThread[" + std::to_string(way) + "]");
    }

    // Every producer of results has stopped: the broker link goes.
    DeleteMqttPublisher();

    DeleteDrawingThread();

    // Every link gets a zero receive timeout and a stop request before any link is switched off or
    // freed.
    for (auto& entry : pQ3LNFormScanner) {
        if (TpQ3LNFormScanner* link = entry.load()) {
            link->TCPClientSetRecvTimeOut(0);
            link->RequestConnectionStop();
        }
    }
    // As the window's start check boxes being switched off; every connection
    // ends before the first link is freed.
    for (int s = 0; s < kMaxScanners; ++s) {
        TpQ3LNFormScanner* link = pQ3LNFormScanner[s].load();
        // A link still switched on is switched off as its check box would do; any other only has
        // its connect thread stopped.
        if (link && link->IsSwitchedOn())
            link->SwitchOff();
        else if (link)
            link->StopScannerConnectThread(s);
    }
    for (int s = 0; s < kMaxScanners; ++s) {
        // exchange clears the slot and takes the pointer in one step, so each link is deleted
        // once.
        if (TpQ3LNFormScanner* link = pQ3LNFormScanner[s].exchange(nullptr)) {
            delete link;
            Log("free pQ3LNFormScanner[" + std::to_string(s) + "]");
        }
    }

    DeleteOpenGLThread();
}

bool Program::StartStopEnabled() const {
    return supervision_->StartStop().Enabled();
}

void Program::Timer1Timer() {
    // Supervision ticks on every call; only the MQTT status below depends on a publisher and on
    // Closing.
    supervision_->Tick(GetTickCount());
    CMqttPublisher* mqtt = MqttPublisherThread.load();
    if (!mqtt || Closing)
        return;
    const SupervisionView& view = supervision_->View();
    StationStatus status;
    // Clamped as in FormShow, so 0 configured scanners reports one.
    status.Scanners = std::clamp(int(DlgProgramSettings->AmountOfScanners), 1, kMaxScanners);
    for (int i = 0; i < 4; ++i) {
        status.ScannerConnected[i] = view.ScannerConnected[i];
        status.Measuring[i] = view.WayActive[i];
        // SystemError becomes true when any of the four ways has a nonzero SystemError entry in
        // its PLC output block.
        status.SystemError = status.SystemError || PlcLinks[i].OutputBlock[SystemError] != 0;
    }
    status.SnapshotsPerSecond = view.SnapsPerSecond;
    status.SyncFailures = view.SyncFailures;
    mqtt->UpdateStatus(status);
}

void Program::CreateMqttPublisher() {
    // A second call keeps the running publisher and its settings.
    if (MqttPublisherThread.load())
        return;
    const TDlgProgramSettings& s = *DlgProgramSettings;
    MqttSettings m;
    m.Host = s.MqttHost.load();
    m.Port = s.MqttPort;
    m.Station = s.MqttStation.load();
    m.User = s.MqttUser.load();
    m.Password = s.MqttPassword.load();
    m.CaFile = s.MqttCaFile.load();
    m.CertFile = s.MqttCertFile.load();
    m.KeyFile = s.MqttKeyFile.load();
    // Floors: an interval below 100 ms becomes 100 ms, and a queue limit below 1 becomes 1.
    m.StatusIntervalMs = static_cast<uint32_t>(std::max(int(s.MqttStatusIntervalMs), 100));
    m.QueueLimit = static_cast<size_t>(std::max(int(s.MqttQueueLimit), 1));
    auto settings = DlgProgramSettings;
    // The callback reads the measuring type on each call, so it follows job changes.
    auto* mqtt = new CMqttPublisher(m, [settings] { return settings->GetCurrentMeasuringType(); });
    MqttPublisherThread = mqtt;
    ResultFeed = mqtt;
    Log("create MqttPublisherThread");
    mqtt->Start();
}

void Program::DeleteMqttPublisher() {
    // Cleared before the stop, so ResultFeed never points at the publisher once it is stopped and
    // freed.
    ResultFeed = nullptr;
    if (StopAndFree(MqttPublisherThread))
        Log("stop MqttPublisherThread");
}

void Program::DoCalibration() {
    // OnCalibrationStarted runs only when the run reports a start and a handler is set.
    if (calibration_->DoCalibration(GetTickCount()) && OnCalibrationStarted)
        OnCalibrationStarted();
}

void Program::TimerCalibTimer() {
    if (!Closing)
        calibration_->TimerCalibTimer(GetTickCount());
}

void Program::CreateScannerThread() {
    // A running scanner thread is stopped and replaced, so a second call restarts it.
    if (StopAndFree(ScannerControlThread))
        Log("stop ScannerControlThread");
    auto* thread = new CScannerThread(*this, pQ3LNFormScanner, ScannerControl,
                                      [this] { ResetForSynchronisedStart(); });
    ScannerControlThread = thread;
    Log("create ScannerControlThread");
    thread->Start();
}

void Program::DeleteScannerThread() {
    if (StopAndFree(ScannerControlThread))
        Log("stop ScannerControlThread");
}

void Program::CreateTCPThreads(int loopPort, int resultPort, int index) {
    // An index outside 0..kMaxWays-1, or a way whose loop server already runs, is ignored; Modbus
    // releases the way before the pair is built.
    if (index < 0 || index >= kMaxWays || TcpServerLoopThreads[index].load())
        return;
    if (CModbusServer* modbus = ModbusServerThread.load())
        modbus->ReleaseWay(index);
    // One guard is computed for the way and given to both servers.
    const ServerGuard guard = ServerGuardOf(*DlgProgramSettings, index);
    auto* loop = new CTcpServerLoopThread(
        PlcLinks[index], MeasureBuffer[static_cast<size_t>(index)], ScannerControl);
    loop->Port = loopPort;
    loop->ServerIndex = index;
    loop->Guard = guard;
    TcpServerLoopThreads[index] = loop;
    Log("create TcpServerLoopThreads[" + std::to_string(index) + "]");
    loop->Start();

    auto* result = new CTcpServerResultThread(PlcLinks[index], DlgProgramSettings);
    result->ServerIndex = index;
    result->Port = resultPort;
    result->Guard = guard;
    TcpServerResultThreads[index] = result;
    Log("create TcpServerResultThreads[" + std::to_string(index) + "]");
    result->Start();
}

void Program::DeleteTCPThreads(int index) {
    if (index < 0 || index >= kMaxWays)
        return;
    if (StopAndFree(TcpServerLoopThreads[index]))
        Log("stop TcpServerLoopThreads[" + std::to_string(index) + "]");
    if (StopAndFree(TcpServerResultThreads[index]))
        Log("stop TcpServerResultThreads[" + std::to_string(index) + "]");
    // Once the pair is gone, Modbus takes the way back, except while closing.
    if (CModbusServer* modbus = ModbusServerThread.load(); modbus && !Closing)
        modbus->TakeWay(index);
}

void Program::CreateModbusServer() {
    if (ModbusServerThread.load())
        return;
    const TDlgProgramSettings& settings = *DlgProgramSettings;
    std::array<CModbusServer::Way, kMaxWays> ways;
    for (int w = 0; w < kMaxWays; ++w) {
        int unit = settings.ModbusUnitId[w];
        // Unit 0 means no unit. Out-of-range and repeated ids become 0 with a warning. Example:
        // ids 1, 1, 300, 2 give way 0 unit 1, no unit for ways 1 and 2, and unit 2 for way 3.
        if (unit < 0 || unit > 247) {
            spdlog::warn("{}: ModbusUnitId{}={} is outside 1..247 (0 = none); way {} has no "
                         "Modbus unit",
                         settings.SettingsFileName().string(), w, unit, w);
            unit = 0;
        }
        for (int v = 0; v < w && unit != 0; ++v) {
            if (ways[v].UnitId == unit) {
                spdlog::warn("{}: ModbusUnitId{}={} is way {}'s already; way {} has no Modbus "
                             "unit",
                             settings.SettingsFileName().string(), w, unit, v, w);
                unit = 0;
            }
        }
        std::vector<std::string> rejected;
        CAllowedAddresses allowed =
            CAllowedAddresses::Parse(settings.AllowedPlcAddresses[w].load(), rejected);
        // Rejected entries are reported only for a way that has a unit.
        for (const std::string& entry : rejected)
            if (unit != 0)
                spdlog::warn("{}: AllowedPlcAddresses{}: \"{}\" is not an IPv4 address or "
                             "network; left out for Modbus unit {}",
                             settings.SettingsFileName().string(), w, entry, unit);
        if (unit != 0 && !allowed.Anyone())
            spdlog::info("Modbus unit {} (way {}): only {} may use it", unit, w, allowed.Text());
        ways[w] = {&PlcLinks[w], &MeasureBuffer[static_cast<size_t>(w)], unit, std::move(allowed)};
    }
    auto* modbus = new CModbusServer(ways, ScannerControl, DlgProgramSettings);
    modbus->Port = settings.ModbusPort;
    modbus->IdleTimeoutMs = static_cast<uint32_t>(std::max(int(settings.ModbusIdleTimeoutMs), 0));
    // A way whose server pair runs stays with it.
    for (int w = 0; w < kMaxWays; ++w) {
        if (TcpServerLoopThreads[w].load())
            modbus->ReleaseWay(w);
        else
            modbus->TakeWay(w);
    }
    ModbusServerThread = modbus;
    Log("create ModbusServerThread");
    modbus->Start();
}

void Program::DeleteModbusServer() {
    if (StopAndFree(ModbusServerThread))
        Log("stop ModbusServerThread");
}

void Program::DeleteDrawingThread() {
    if (StopAndFree(DrawingThread))
        Log("stop DrawingThread");
}

void Program::CreateOpenGLThread() {
    if (OpenGLThread.load())
        return;
    auto* view = new TOpenGLThread(ConfigDir(), *DlgProgramSettings);
    // The thread starts paused, with its gradient already set.
    view->StopRequest = false;
    view->SetGradient(TGradientSpace::CreateGradient());
    view->Paused = true;
    OpenGLThread = view;
    Log("create OpenGLThread");
    view->Start();
}

void Program::DeleteOpenGLThread() {
    if (TOpenGLThread* thread = OpenGLThread.load()) {
        // A paused thread is resumed and told to stop before StopAndFree waits for it.
        thread->Resume();
        thread->StopRequest = true;
    }
    if (StopAndFree(OpenGLThread))
        Log("stop OpenGLThread");
}

} // namespace tarvix
