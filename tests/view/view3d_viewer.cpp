// view3d_viewer: the 3D view and the value-over-time diagrams of a running
// measuring program in a window, for looking at them (and taking
// screenshots) before the main window hosts them. It runs the program's
// threads on a config dir (for instance one written by `tarvix_scanner_sim
// --write-config`) with the 3D view shown, as the main window's 3D page does.
//
//   view3d_viewer --config-dir DIR [--seconds S] [--step N] [--png FILE]
#include "config/ProgramSettings.h"
#include "core/Program.h"
#include "platform/MessagePresenter.h"
#include "platform/Thread.h"
#include "view/View3DFiles.h"
#include "view/View3DNavigation.h"
#include "view/View3DThread.h"
#include "view/ui/View3DControls.h"
#include "view/ui/View3DWidget.h"
#include "view/ui/XTDiagramPages.h"

#include <CLI/CLI.hpp>

#include <QApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <csignal>
#include <cstdio>
#include <filesystem>

namespace {

using namespace tarvix;

// Set only by the signal handlers and polled by the 100 ms tick, which then quits the Qt loop.
volatile std::sig_atomic_t g_stop = 0;

// Operator messages go to the terminal.
class PrintingPresenter : public IMessagePresenter {
public:
    // Prints the message to stderr and always answers Ok, so no dialog waits for an operator.
    MessageAnswer Show(const std::string& text, const std::string& caption, MessageIcon,
                       MessageButtons) override {
        std::fprintf(stderr, "view3d_viewer: %s: %s\n", caption.c_str(), text.c_str());
        return MessageAnswer::Ok;
    }
};

} // namespace

// Options are parsed before QApplication is built. Help output or bad options end main inside
// CLI11_PARSE.
int main(int argc, char** argv) {
    CLI::App app("The 3D view and the diagrams of a running measuring program");
    std::string configDir;
    double seconds = 0;
    int step = 0;
    std::string png;
    app.add_option("--config-dir", configDir, "the program's config dir")->required();
    app.add_option("--seconds", seconds, "close after this long (0: stay)");
    app.add_option("--step", step, "StepFor3DDrawing (0: as configured)");
    app.add_option("--png", png, "write a screenshot of the window here at the end");
    CLI11_PARSE(app, argc, argv);

    QApplication qt(argc, argv);
    // The handlers only set the flag; quitting happens on the next timer tick in the main thread.
    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    // Ignored so that writing to a closed pipe does not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Calls queued for the main thread are drained from the Qt event loop each time the hook is
    // woken.
    MainThreadCalls::Instance().SetWakeHook([] {
        QMetaObject::invokeMethod(
            qApp, [] { MainThreadCalls::Instance().Drain(); }, Qt::QueuedConnection);
    });

    Program program(configDir);
    TDlgProgramSettings& settings = *program.DlgProgramSettings;
    settings.LoadSettings();
    // A positive step replaces both the configured step and the step in use.
    if (step > 0)
        settings.StepFor3DDrawing = settings.StepFor3DDrawingInUse = step;

    PrintingPresenter messages;
    T3DNavigation navigation;
    const auto cameraFile = std::filesystem::path(configDir) / k3DTranslationFile;
    navigation.Load(cameraFile);

    QWidget window;
    window.setWindowTitle("Tarvix 3D view and diagrams");
    // The layouts and widgets are parented to the window, which owns them.
    auto* column = new QVBoxLayout(&window);
    auto* row = new QHBoxLayout;
    auto* panel = new TView3DPanel(messages);
    auto* buttons = new TView3DNavigationButtons(navigation);
    buttons->setFixedWidth(200);
    row->addWidget(panel, 1);
    row->addWidget(buttons, 0, Qt::AlignTop);
    column->addLayout(row, 3);
    // The diagram pages get one part of the height against three for the 3D row.
    column->addWidget(new TXTDiagramPages(program.XTDiagrams, settings), 1);
    window.resize(1200, 900);

    CNoLivePicture noLivePicture;
    // The sinks are connected before FormShow and before the 3D thread is created.
    program.SetDisplaySinks(noLivePicture, program.View3DSink, program.XTDiagramSink);
    program.FormShow();
    program.CreateOpenGLThread();
    TOpenGLThread* view = program.OpenGLThread.load();
    navigation.SetView(view);
    panel->SetNavigation(&navigation);
    panel->SetView(view);
    TView3DControl control(view);
    // Unpausing matches the 3D page being shown; a paused view thread only waits.
    control.SetPaused(false); // the 3D page is shown
    QObject::connect(panel, &TView3DPanel::dragging3DChanged,
                     [&program](bool d) { program.Supervision().SetDragging3D(d); });
    window.show();

    QTimer tick;
    // Runs the program's periodic timer every 100 ms and quits once a signal has set g_stop.
    QObject::connect(&tick, &QTimer::timeout, [&] {
        program.Timer1Timer();
        if (g_stop)
            qt.quit();
    });
    tick.start(100);
    if (seconds > 0)
        QTimer::singleShot(static_cast<int>(seconds * 1000), &qt, &QApplication::quit);
    qt.exec();

    // The screenshot is taken after the event loop ends, while the window still exists.
    if (!png.empty() &&
        !window.screen()->grabWindow(window.winId()).save(QString::fromStdString(png)))
        std::fprintf(stderr, "view3d_viewer: cannot write %s\n", png.c_str());
    // The camera is saved, and the panel, navigation and control drop their view pointer before
    // FormClose is called.
    navigation.Save(cameraFile);
    panel->SetView(nullptr);
    navigation.SetView(nullptr);
    control.SetView(nullptr);
    program.FormClose();
    return 0;
}
