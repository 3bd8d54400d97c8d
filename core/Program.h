#pragma once
#include "measure/DisplaySinks.h"
#include "measure/Limits.h"
#include "measure/MeasureStores.h"
#include "platform/Thread.h"
#include "plc/PlcLink.h"
#include "scanner/Q3LNFormScanner.h"
#include "scanner/ScannerControlStatus.h"
#include "view/View3DThread.h"
#include "view/XTDiagrammThread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvix {

class CMeasureManager;
class CMeasureThread;
class CVolumeMeasureThread;
class CScannerThread;
class CTcpServerLoopThread;
class CTcpServerResultThread;
class CModbusServer;
class CMqttPublisher;
class CProgramManagerPeers;
class CSupervision;
class CProgramCalibrationPeers;
class CCalibrationRun;

// The measuring program: the stores the measuring threads share (its base),
// the PLC link of each way, the scanner links and the table of worker
// threads. It is the one place that knows every worker and hands each the
// parts it uses. One exists per process (a test may build its own). Only the
// main thread creates, starts and frees worker threads; other threads read the
// thread pointers (atomics) and must tolerate null.
//
// Life cycle, in the order it runs:
//   Program(configDir)  locks, snapshot buffers, profile store, scanner links
//   SetDisplaySinks()   the window's displays, or the CNo... sinks without a screen
//   FormShow()          creates and starts the workers (the settings and job are loaded)
//   FormClose()         saves settings and job, stops the workers producers first
//   ~Program()          frees the stores
class Program : public CMeasureStores {
public:
    explicit Program(std::string configDir);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // --- threads and scanner links ----------------------------------------
    std::atomic<CMeasureThread*> MeasureThreads[kMaxWays * kMaxWorkersPerWay] = {};
    std::atomic<CMeasureManager*> MeasureManagerThread{nullptr};
    std::atomic<CVolumeMeasureThread*> VolumeMeasureThread[kMaxWays] = {};
    std::atomic<CScannerThread*> ScannerControlThread{nullptr};
    ScannerLinkTable pQ3LNFormScanner{};
    std::atomic<CXTDiagrammThread*> XTDiagrammThread{nullptr};
    // The value-over-time histories the diagram thread fills.
    TXTDiagrams XTDiagrams;
    // The diagrams as a display sink for the whole life of the program: values
    // reach the histories while the diagram thread runs (from FormShow).
    CXTDiagramSink XTDiagramSink{XTDiagrams, XTDiagrammThread};
    std::atomic<CTcpServerLoopThread*> TcpServerLoopThreads[kMaxWays] = {};
    std::atomic<CTcpServerResultThread*> TcpServerResultThreads[kMaxWays] = {};
    // The PLC side of each way; the server pair of the same index attaches to it.
    CPlcLink PlcLinks[kMaxWays];
    // Whether a scanner control thread exists and has all scanners running;
    // the control thread keeps it, the command interpreters read it.
    CScannerControlStatus ScannerControl;
    // The Modbus TCP server (setting "ModbusEnabled"); it drives the ways
    // whose server pair does not run.
    std::atomic<CModbusServer*> ModbusServerThread{nullptr};
    // The MQTT publisher (setting "MqttEnabled").
    std::atomic<CMqttPublisher*> MqttPublisherThread{nullptr};
    // The live 2D picture and the 3D view exist only with a window.
    std::atomic<CThread*> DrawingThread{nullptr};
    std::atomic<TOpenGLThread*> OpenGLThread{nullptr};
    // The 3D view as a display sink for the whole life of the program: it
    // exists while the 3D view thread does (CreateOpenGLThread).
    CView3DSink View3DSink{OpenGLThread};

    // Cross-section workers per way in force since FormShow (1..10).
    int MaxMeasureThreads() const { return maxMeasureThreads_; }

    // Set by FormClose: the supervision tick leaves the threads alone.
    std::atomic<bool> Closing{false};

    // The operator's start/stop command: disabled while any loop server runs
    // (the PLC alone starts and stops measuring then). Main thread only.
    bool StartStopEnabled() const;

    // After a synchronised start of all scanners: clears the profile store, the
    // ready ring and its write position, and the measure manager's read
    // position and last encoder value.
    void ResetForSynchronisedStart();

    // --- thread life cycle (main thread only) ------------------------------
    // The displays every measuring thread talks to: the window's views
    // (XTDiagramSink and View3DSink for the program's own diagrams and 3D
    // view), or the CNo... sinks of a station without a screen. Before
    // FormShow; the sinks outlive FormClose.
    void SetDisplaySinks(ILivePictureSink& livePicture, I3DViewSink& view3D,
                         IDiagramSink& diagrams);
    // Creates and starts the worker threads in this order: scanner control,
    // the server pairs marked for automatic start, the diagram thread, the four
    // volume threads, MAX_MEASURE_THREADS cross-section workers per way, the
    // measure manager. The settings (and with them the job) are loaded before.
    // Without a window the 2D and 3D drawing threads are not created. Throws
    // std::logic_error when no display sinks were set.
    void FormShow();
    // Saves settings and job, then stops the threads producers first: server
    // pairs, scanner control, measure manager, cross-section workers, diagram
    // thread, volume threads, drawing thread, scanner connections, 3D view.
    void FormClose();

    // Replaces a running scanner control thread by a new one.
    void CreateScannerThread();
    void DeleteScannerThread();
    // Creates the server pair `index` (0..3) unless it exists; port 0 binds any
    // free port.
    // A server pair takes its way from the Modbus server; when the pair
    // goes, the Modbus server drives the way again.
    void CreateTCPThreads(int loopPort, int resultPort, int index);
    void DeleteTCPThreads(int index);
    // The Modbus server with the port, unit ids and idle time-out of the
    // settings ("ModbusPort" 0 binds any free port).
    void CreateModbusServer();
    void DeleteModbusServer();
    // The MQTT publisher with the broker and station of the settings; it is
    // the stores' result feed while it runs.
    void CreateMqttPublisher();
    void DeleteMqttPublisher();
    // The drawing thread may be the measuring threads' live picture: it goes
    // only after they stopped, as in FormClose.
    void DeleteDrawingThread();
    // Creates the 3D view thread unless it exists: the colour table, paused,
    // lowest priority, started; View3DSink reaches it from then on. A window
    // hands it its panel and camera. Freed only by DeleteOpenGLThread, which
    // runs after the measuring threads stopped (FormClose) or before FormShow.
    void CreateOpenGLThread();
    void DeleteOpenGLThread();

    // The main window's 100 ms supervision tick (run by the headless loop too).
    // Does nothing once Closing is set.
    void Timer1Timer();
    // The tick's state: the operator's start/stop command, the 3D step and
    // what the window shows.
    CSupervision& Supervision() { return *supervision_; }
    const CSupervision& Supervision() const { return *supervision_; }

    // --- scanner alignment (main thread only) -------------------------------
    // The run object; the progress window and the headless loop drive it.
    CCalibrationRun& Calibration() { return *calibration_; }
    // Starts a run (the measure manager asks for it on the main thread), then
    // calls OnCalibrationStarted, with which the window shows its progress window.
    void DoCalibration();
    std::function<void()> OnCalibrationStarted;
    // One 10 ms tick of a run; nothing once Closing is set.
    void TimerCalibTimer();

    // Every create and stop of a worker thread in the order it happened, e.g.
    // "create MeasureThreads[10]", "stop MeasureManagerThread". Main thread only.
    const std::vector<std::string>& LifeCycleLog() const { return lifeCycleLog_; }

private:
    // FormClose's shutdown order without the saving; a no-op for every thread
    // that does not exist.
    void StopThreads();
    void Log(const std::string& entry);

    int maxMeasureThreads_ = 1;
    std::optional<DisplaySinks> displays_;
    std::unique_ptr<CProgramManagerPeers> managerPeers_;
    // The 100 ms tick: it ties the PLC to the rest and gathers the display.
    std::unique_ptr<CSupervision> supervision_;
    std::unique_ptr<CProgramCalibrationPeers> calibrationPeers_;
    std::unique_ptr<CCalibrationRun> calibration_;
    std::vector<std::string> lifeCycleLog_;
};

} // namespace tarvix
