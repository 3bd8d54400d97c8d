/*
 * Sets up and runs the GUI program: a QApplication, a pipe that turns SIGINT and SIGTERM into a
 * window close, the Program with its settings, and the main window with the live picture, the 3D
 * view and the diagrams attached. The close handler given to the window detaches every view before
 * Program::FormClose stops the threads. The locals it captures by reference live until RunWindow
 * returns, after the event loop. An optional screenshot tour then shows the window's pages and
 * dialogs one after another.
 */
#include "core/ui/WindowMain.h"

#include "calibration/CalibrationRun.h"
#include "calibration/ui/TDlgCalibWindow.h"
#include "calibration/ui/TDlgTechInCalib.h"
#include "config/ProgramSettings.h"
#include "config/ui/TDlgProgramSettingsForm.h"
#include "core/Program.h"
#include "core/ui/QtMessagePresenter.h"
#include "core/ui/ScreenshotTour.h"
#include "core/ui/TDlgCommunicationView.h"
#include "core/ui/TDlgMeasureWindow.h"
#include "core/ui/TDlgTCPServer.h"
#include "measure/MeasureManager.h"
#include "scanner/ui/TDlgScannerMatrixSettings.h"
#include "scanner/ui/TDlgScannerPositionsControl.h"
#include "scanner/ui/TDlgScannerSettings.h"
#include "view/View3DFiles.h"
#include "view/View3DNavigation.h"
#include "view/View3DThread.h"
#include "view/ui/DrawingThread.h"
#include "view/ui/LivePictureWidget.h"
#include "view/ui/View3DControls.h"
#include "view/ui/View3DWidget.h"
#include "view/ui/XTDiagramPages.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spdlog/spdlog.h>
#include <unistd.h>

namespace tarvix {

namespace {

// Index 0 is the read end and index 1 the write end; both stay -1 until pipe2 succeeds.
int g_signalPipe[2] = {-1, -1};

// This runs in signal context, so it only writes one byte, the signal number, for the event loop
// to read later. The pipe is non-blocking, so if it is full the byte is dropped instead of the
// handler hanging.
void OnStopSignal(int sig) {
    const char byte = static_cast<char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM close the window, which saves and stops everything.
void InstallSignalPipe() {
    // If the pipe cannot be made, no handler is installed and both signals keep their default
    // action.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // With SIGPIPE ignored, writing to a closed connection fails with EPIPE instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

// What the window sets on the live picture, on its drawing thread.
class TLivePictureControl : public ILivePictureControl {
public:
    // Holds a reference, so the drawing thread has to outlive this control. Offsets, zoom and
    // pause are written straight into the thread's fields, while the polygon and the polynomial go
    // through its setters.
    explicit TLivePictureControl(CDrawingThread& thread) : thread_(thread) {}
    void SetOffsets(int offsetX, int offsetY) override {
        thread_.OffsetX = offsetX;
        thread_.OffsetY = offsetY;
    }
    void SetZoom(double pixelsPerMm) override { thread_.Zoom = pixelsPerMm; }
    void SetRoiPolygon(const TPolygon& polygon) override { thread_.SetRoiPolygon(polygon); }
    void SetPolynomCoefsForBottom(const std::vector<double>& coefs) override {
        thread_.SetPolynomCoefsForBottom(coefs);
    }
    void SetPaused(bool paused) override { thread_.Paused = paused; }

private:
    CDrawingThread& thread_;
};

int RunWindow(int& argc, char** argv, const ProgramOptions& options) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvix"));
    InstallSignalPipe();

    Program program(options.configDir);
    program.DlgProgramSettings->LoadSettings();
    TQtMessagePresenter presenter;
    TDlgMeasureWindow window(program, presenter);
    presenter.SetParent(&window);
    // The live picture: its drawing thread is the measuring threads' sink
    // and renders the frames the widget shows; the program stops it in the
    // shutdown order.
    auto* drawing = new CDrawingThread(program.DlgProgramSettings);
    // Registering the thread with the program lets the shutdown order stop it.
    program.DrawingThread = drawing;
    // The diagrams and the 3D view are the program's own (the histories, and
    // the 3D view thread while it exists).
    program.SetDisplaySinks(*drawing, program.View3DSink, program.XTDiagramSink);
    auto* picture = new TLivePictureWidget;
    picture->SetDrawingThread(drawing);
    TLivePictureControl pictureControl(*drawing);
    window.SetLivePictureWidget(picture, &pictureControl);
    // The thread is started only after the widget and the control are attached.
    drawing->Start();

    // An alignment run shows its progress window, whose timer drives the run.
    auto* calibWindow = new TDlgCalibWindow(
        program.Calibration(), *program.DlgProgramSettings,
        [&program] { program.TimerCalibTimer(); }, &window);
    program.Calibration().SetMessagePresenter(&presenter);
    // Each calibration start opens the progress window, whose timer then calls TimerCalibTimer.
    program.OnCalibrationStarted = [calibWindow] { calibWindow->Open(); };
    // The teach-in of calibration bodies, opened from the settings dialog's
    // "Define calibration object".
    auto* teachIn = new TDlgTechInCalib(program.DlgProgramSettings, presenter, &window);
    // The settings dialog is looked up among the window's children; without it only a warning is
    // logged.
    if (auto* settingsForm = window.findChild<TDlgProgramSettingsForm*>())
        settingsForm->SetCalibrationObjectOpener([teachIn] { teachIn->exec(); });
    else
        spdlog::warn("tarvix: no settings dialog; \"Define calibration object\" stays disabled");
    // The 3D view: its thread keeps the ring of snapshots, the panel draws it
    // and the navigation keeps the camera in 3DTranslation.ini.
    const auto cameraFile = std::filesystem::path(options.configDir) / k3DTranslationFile;
    T3DNavigation navigation;
    // The camera is loaded now but is bound to a view only after CreateOpenGLThread has made one.
    navigation.Load(cameraFile);
    auto* panel3D = new TView3DPanel(presenter);
    // The control starts with no view and gets one only if the 3D thread exists.
    TView3DControl control3D(nullptr);
    window.Set3DWidget(panel3D, &control3D, new TView3DNavigationButtons(navigation));
    QObject::connect(panel3D, &TView3DPanel::dragging3DChanged, &window,
                     [&window](bool dragging) { window.Supervision().SetDragging3D(dragging); });
    window.SetDiagramWidget(new TXTDiagramPages(program.XTDiagrams, *program.DlgProgramSettings));

    window.SetCloseHandler(
        [&window, &program, picture, panel3D, &navigation, &control3D, cameraFile] {
            // The window's commands outlive the picture and 3D controls.
            window.Commands().SetLivePicture(nullptr);
            window.Commands().Set3DView(nullptr);
            picture->SetDrawingThread(nullptr);
            program.XTDiagrams.Closing = true;
            // The camera is saved while the navigation still has its view; a failed write is only
            // logged and the shutdown goes on.
            if (!navigation.Save(cameraFile))
                spdlog::warn("tarvix: the 3D view's camera could not be written to {}",
                             cameraFile.string());
            panel3D->SetView(nullptr);
            navigation.SetView(nullptr);
            control3D.SetView(nullptr);
            // This comes last, once no widget or command refers to the threads it stops.
            program.FormClose();
            spdlog::info("tarvix: settings saved, all threads stopped");
        });

    // The signal byte wakes the event loop, and the slot reads it and closes the window, so a
    // signal takes the same path, close handler included, as a close by hand.
    QSocketNotifier stopNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &window, [&window] {
        char sig = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &sig, 1);
        spdlog::info("tarvix: signal {} received, closing the window", int(sig));
        window.close();
    });

    program.FormShow();
    program.CreateOpenGLThread();
    // The 3D panel, navigation and control are wired only if the program created the 3D thread.
    if (TOpenGLThread* view = program.OpenGLThread.load()) {
        navigation.SetView(view);
        panel3D->SetNavigation(&navigation);
        panel3D->SetView(view);
        control3D.SetView(view);
    }
    if (CMeasureManager* manager = program.MeasureManagerThread.load()) {
        // With a replay file, the manager loads that file offline and repeats it; the path is made
        // absolute first.
        if (!options.replay.empty()) {
            manager->SetLoadFileName(std::filesystem::absolute(options.replay).string());
            manager->ContinuousReplay = true;
            manager->LoadOffline = true;
        }
    }
    window.show();
    // Runs after show(), since it is the window's first-show step that starts the 100 ms tick.
    window.FormShow();
    // StartStopClick is skipped when the manager is already measuring.
    if (options.startMeasuring && !program.MeasureManagerThread.load()->Measuring)
        window.Commands().StartStopClick();
    spdlog::info("tarvix: running with its window (instance {}, config dir {})", options.instance,
                 options.configDir);
    if (!options.screenshots.empty()) {
        auto* tour = new CScreenshotTour(window, QString::fromStdString(options.screenshots), 8000);
        tour->Add(
            QStringLiteral("main_2d"),
            [&window] {
                // The whole ring at 1 pixel per millimetre, centred.
                window.PageControl2D3D->setCurrentIndex(0);
                window.UpDownZoomFactorForMainPicture->setValue(10);
                window.Commands().ResetView(window.PageControl2D3D->currentWidget()->height());
            },
            [&window] { return &window; }, nullptr, 1500);
        tour->Add(
            QStringLiteral("main_3d"), [&window] { window.PageControl2D3D->setCurrentIndex(1); },
            [&window] { return &window; },
            [&window] { window.PageControl2D3D->setCurrentIndex(0); }, 4000);
        tour->Add(
            QStringLiteral("communication_view"), [&window] { window.CommunicationView()->show(); },
            [&window] { return window.CommunicationView(); },
            [&window] { window.CommunicationView()->hide(); }, 800);
        tour->Add(
            QStringLiteral("server_settings"),
            [&window] {
                // Prepare fills the dialog as Execute would, but show() keeps it non-modal so the
                // tour is not blocked.
                window.ServerDialog()->Prepare();
                window.ServerDialog()->show();
            },
            [&window] { return window.ServerDialog(); },
            [&window] { window.ServerDialog()->hide(); }, 800);
        // The scanner dialogs, shown without their modal loop so the tour goes on.
        // The live picture is taken while an object passes the scanner.
        tour->AddWhenReady(
            QStringLiteral("scanner_settings"),
            [&window] {
                window.ScannerSettingsDialog()->SetStartTab(0);
                window.ScannerSettingsDialog()->show();
            },
            [&window] { return window.ScannerSettingsDialog(); },
            [&window] { window.ScannerSettingsDialog()->hide(); }, 1500,
            [&window] {
                // The picture is taken once the current profile holds more than 200 points.
                return window.ScannerSettingsDialog()->Model().Picture().Profile.size() > 200;
            },
            15000);
        tour->Add(
            QStringLiteral("scanner_matrix"),
            [&window] {
                window.ScannerMatrixDialog()->ScannerIndex = 0;
                // Scanner 0's picture is loaded before the dialog is shown.
                window.ScannerMatrixDialog()->LoadPicture();
                window.ScannerMatrixDialog()->show();
            },
            [&window] { return window.ScannerMatrixDialog(); },
            [&window] { window.ScannerMatrixDialog()->hide(); }, 800);
        tour->Add(
            QStringLiteral("scanner_alignment"),
            [&window] {
                // Scanner 2 turned in the working copy, so both pictures show;
                // hiding is a cancel and writes nothing.
                window.ScannerPositionsDialog()->show();
                window.ScannerPositionsDialog()->SpeedButtonScanner[1]->click();
            },
            [&window] { return window.ScannerPositionsDialog(); },
            [&window] { window.ScannerPositionsDialog()->hide(); }, 800);
        tour->Add(
            QStringLiteral("teach_in"),
            [teachIn] {
                // A pentagon body with four of its corners assigned to the
                // scanners, each with the smallest scanner type's field.
                std::vector<structCalibTeachInProperty> scheme;
                for (int k = 0; k < 5; ++k) {
                    structCalibTeachInProperty v;
                    // Corner k lies at radius 60 and angle 90° + k·72°, so k = 0 gives (0, 60),
                    // straight up the z axis; the fifth corner gets no scanner.
                    v.point = std::polar(60.0, 1.5707963267948966 + k * 1.2566370614359172);
                    v.ScannerIndex = k < 4 ? k : kNoTeachInScanner;
                    const structQenScannerType& t = kQenScannerTypes[0];
                    v.ScannerXRangeAtStart = t.XRangeAtBegin;
                    v.ScannerXRangeAtEnd = t.XRangeAtEnd;
                    v.ScannerZRange = t.ZRange;
                    v.ScannerZRangeBegin = t.ZRangeBegin;
                    scheme.push_back(v);
                }
                // The angles are filled in before the scheme goes to the dialog's model.
                ComputeTeachInAngles(scheme);
                teachIn->Model().SetCoupleScheme(scheme);
                teachIn->SpinEditZoom->setValue(20);
                teachIn->show();
            },
            [teachIn] { return teachIn; }, [teachIn] { teachIn->hide(); }, 1500);
        tour->Start();
    }
    // The pipe ends are closed only after the event loop returns; the signal handlers stay
    // installed.
    const int code = app.exec();
    if (g_signalPipe[0] >= 0) {
        ::close(g_signalPipe[0]);
        ::close(g_signalPipe[1]);
    }
    return code;
}

} // namespace tarvix
