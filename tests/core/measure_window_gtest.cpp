// The main window under the offscreen platform with the simulated scanners
// streaming a scene: it shows the scanners connected and a measured object's
// volume, answers its message boxes through the presenter, and a real close
// saves the settings and stops every thread in the shutdown order.
#include "config/ProgramSettings.h"
#include "core/Program.h"
#include "core/ui/TDlgCommunicationView.h"
#include "core/ui/TDlgMeasureWindow.h"
#include "measure/MeasureManager.h"
#include "plc/TcpServerLoopThread.h"
#include "scanner/ui/TDlgScannerPositionsControl.h"
#include "scanner/ui/TDlgScannerSettings.h"
#include "tests/e2e/E2eSession.h"
#include "tests/support/NoDisplays.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <deque>
#include <netinet/in.h>
#include <sys/socket.h>

namespace tarvix {
namespace {

using namespace std::chrono_literals;

// Answers every message box with the next prepared answer and keeps what was
// asked.
class ScriptedPresenter : public IMessagePresenter {
public:
    // Records every call, then returns the next queued answer, or Ok once the queue is empty.
    MessageAnswer Show(const std::string& text, const std::string& caption, MessageIcon icon,
                       MessageButtons) override {
        shown.push_back({text, caption, icon});
        if (answers.empty())
            return MessageAnswer::Ok;
        const MessageAnswer a = answers.front();
        answers.pop_front();
        return a;
    }
    // What one message box showed; the buttons argument is not kept.
    struct Shown {
        std::string text, caption;
        MessageIcon icon;
    };
    std::vector<Shown> shown;
    // Answers the test sets up in advance, used first in, first out.
    std::deque<MessageAnswer> answers;
};

// One application for all tests, destroyed before the program ends.
class QtEnvironment : public ::testing::Environment {
public:
    // An offscreen platform is set only when none is given, so a run can still choose its own, and
    // the tests need no display.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // argc_ and argv_ are members because QApplication keeps a reference to argc and uses argv
        // for as long as it lives.
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    // The application is destroyed here, while the test framework is still running, not after main
    // returns.
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    // Twenty characters plus the terminating NUL fit in the 22-byte buffer.
    char name_[22] = "measure_window_gtest";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Registered at static initialisation; the test framework takes ownership of the environment.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Checks the condition before each round, so one already true returns at once; each round handles
// events for up to 20 ms, then sleeps 10 ms.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        // The deadline is only checked while the condition is false, so a condition that turns
        // true late still counts as success.
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// A config dir written by the simulator for `scene`, and the simulator
// streaming it; the PLC servers stay off, so the operator runs the station.
class StreamingStation {
public:
    StreamingStation() {
        // The directory name includes the process id, and any leftover from an earlier run is
        // removed first.
        dir_ = std::filesystem::temp_directory_path() /
               ("tarvix_window_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        // Four consecutive ports for the ring4 scene's four scanners, which the simulator numbers
        // up from the base.
        base_ = e2e::FreePortBlock(4);
        // The loop port is requested with the four scanner ports as the second argument; the
        // result port's request adds the loop port to that list.
        const int loop = e2e::FreePortBlock(1, {base_, base_ + 1, base_ + 2, base_ + 3});
        const int result = e2e::FreePortBlock(1, {base_, base_ + 1, base_ + 2, base_ + 3, loop});
        std::vector<std::string> write{
            "--port-base",    std::to_string(base_), "--scene",     "ring4",
            "--write-config", dir_.string(),         "--loop-port", std::to_string(loop),
            "--result-port",  std::to_string(result)};
        // A first simulator run only writes the config files; Written() reports whether it exited
        // with 0 within 30 s.
        e2e::Child writer("tarvix_scanner_sim", write, dir_, "write");
        written_ = writer.Wait(30s) == 0;
        // A second run with the same port base and scene streams scanner data; it gets no loop or
        // result port, so the PLC side is never simulated.
        sim_.emplace("tarvix_scanner_sim",
                     std::vector<std::string>{"--port-base", std::to_string(base_), "--scene",
                                              "ring4", "--log-level", "info"},
                     dir_, "sim");
    }
    ~StreamingStation() {
        // The streaming child is stopped before the directory it runs in is removed.
        sim_.reset();
        std::filesystem::remove_all(dir_);
    }
    bool Written() const { return written_; }
    const std::filesystem::path& Dir() const { return dir_; }
    // The scene's true object volumes, taken from whatever the streaming simulator has printed so
    // far.
    std::vector<e2e::Truth> Truths() const { return e2e::ParseTruths(sim_->Out()); }

private:
    std::filesystem::path dir_;
    int base_ = 0;
    bool written_ = false;
    std::optional<e2e::Child> sim_;
};

TEST(MeasureWindow, ShowsConnectedScannersAndAMeasuredVolumeThenClosesInOrder) {
    StreamingStation station;
    ASSERT_TRUE(station.Written());

    Program program(station.Dir().string());
    TDlgProgramSettings& settings = *program.DlgProgramSettings;
    settings.LoadSettings();
    // No PLC server starts and measuring does not start by itself, so the start/stop menu item
    // stays with the operator.
    for (auto& start : settings.StartServerAutomaticaly)
        start = false;
    settings.CheckBoxStartMeasureAutomatically = false;
    ScriptedPresenter presenter;
    // Allocated on the heap and deleted at the end of the test, after its close has run.
    auto* window = new TDlgMeasureWindow(program, presenter);
    // The window's close hands over to Program::FormClose, which saves and stops the threads
    // checked below.
    window->SetCloseHandler([&program] { program.FormClose(); });
    test_support::ConnectNoDisplays(program);
    program.FormShow();
    window->show();
    window->FormShow();

    EXPECT_TRUE(window->windowTitle().contains(" Ver: "));
    ASSERT_TRUE(window->StartStopItem->isEnabled());
    ASSERT_NE(program.MeasureManagerThread.load(), nullptr);
    EXPECT_FALSE(program.MeasureManagerThread.load()->Measuring);
    // One trigger starts measuring and switches the item's caption to the stop action.
    window->StartStopItem->trigger();
    EXPECT_TRUE(program.MeasureManagerThread.load()->Measuring);
    EXPECT_EQ(window->StartStopItem->text(), "Stop measurement");

    EXPECT_TRUE(PumpUntil([&] { return window->Supervision().View().ScannerConnected[0]; }, 30s))
        << "scanner 1 never showed as connected";
    EXPECT_EQ(window->LabelSpeed[0]->isVisible(), true);

    // The first object that passes gives its volume on the "Volume" page.
    ASSERT_TRUE(PumpUntil(
        [&] {
            // A label that still reads "0.0" or "0" means no object has been measured yet.
            return window->LabelVolume[0]->text() != "0.0" && window->LabelVolume[0]->text() != "0";
        },
        60s))
        << "no volume was shown";
    const double shown = window->LabelVolume[0]->text().toDouble();
    // The simulator may print its truths after the volume is shown, so the test waits for at least
    // one.
    ASSERT_TRUE(PumpUntil([&] { return !station.Truths().empty(); }, 10s));
    bool matches = false;
    for (const auto& t : station.Truths())
        matches = matches || std::abs(e2e::ErrorPct(shown, t.volume)) < 2.0;
    EXPECT_TRUE(matches) << "shown volume " << shown << " matches no object of the scene";

    // The service groups: a wrong code is refused through the presenter.
    window->EditPassword->setText("guess");
    window->ButtonEnableDisableFeatures->click();
    // The wrong code makes exactly one message box, an error, and the service group stays hidden.
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_EQ(presenter.shown[0].text, "Wrong password");
    EXPECT_EQ(presenter.shown[0].caption, "Error");
    EXPECT_FALSE(window->GroupBox3->isVisible());
    window->EditPassword->setText("QARDOLINE");
    window->ButtonEnableDisableFeatures->click();
    EXPECT_TRUE(window->GroupBox3->isVisible());
    EXPECT_EQ(window->ButtonEnableDisableFeatures->text(), "Deactivate");
    // After a successful code the field is cleared and the button offers to deactivate.
    EXPECT_TRUE(window->EditPassword->text().isEmpty());

    // A real close saves the settings and stops producers before consumers.
    std::filesystem::remove(settings.SettingsFileName());
    window->close();
    EXPECT_TRUE(std::filesystem::exists(settings.SettingsFileName()));
    const auto& log = program.LifeCycleLog();
    // Gives an entry's position in the lifecycle log, or log.size() when it is absent.
    auto at = [&](const std::string& entry) {
        return std::find(log.begin(), log.end(), entry) - log.begin();
    };
    // This first requires the entry to exist; otherwise two missing entries would both equal
    // log.size() and the ordering checks would mean nothing.
    ASSERT_LT(at("stop MeasureManagerThread"), static_cast<long>(log.size()));
    // The manager stops before the per-scanner measure thread, and that one stops before the
    // volume thread.
    EXPECT_LT(at("stop MeasureManagerThread"), at("stop MeasureThreads[0]"));
    EXPECT_LT(at("stop MeasureThreads[0]"), at("stop VolumeMeasureThread[0]"));
    delete window;
}

// The scanner dialogs open from the "Settings..." menu and from the "..."
// button of each scanner panel, modally, on that scanner's tab.
TEST(MeasureWindow, OpensTheScannerDialogsFromTheMenuAndTheScannerPanels) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tarvix_scannerdlg_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        Program program(dir.string());
        // Four scanners, so a settings button exists for index 2.
        program.DlgProgramSettings->AmountOfScanners = 4;
        ScriptedPresenter presenter;
        TDlgMeasureWindow window(program, presenter);

        QMenu* settingsMenu = nullptr;
        for (QAction* a : window.menuBar()->actions())
            if (a->text() == "Settings...")
                settingsMenu = a->menu();
        ASSERT_NE(settingsMenu, nullptr);
        QStringList items;
        for (QAction* a : settingsMenu->actions())
            items << a->text();
        // The exact captions and their order are part of what is checked.
        EXPECT_EQ(items, (QStringList{"Program settings", "Job settings", "Interface settings",
                                      "Scanner hardware parameters...", "Align scanners..."}));

        // While the modal loop runs: what is shown, then close it.
        int shownTab = -1;
        bool modal = false;
        // click and trigger only return once the modal loop ends, so a timer queued 50 ms ahead
        // runs inside that loop, records what it sees through the captured references, and then
        // rejects the dialog to end the loop.
        auto closeWhenShown = [&](QDialog* dialog, bool readTab) {
            QTimer::singleShot(50, &window, [&, dialog, readTab] {
                modal = dialog->isVisible() && dialog->isModal();
                if (readTab)
                    shownTab = window.ScannerSettingsDialog()->ParentTabControl->currentIndex();
                dialog->reject();
            });
        };
        closeWhenShown(window.ScannerSettingsDialog(), true);
        window.ScannerSettingsButton[2]->click();
        EXPECT_TRUE(modal);
        EXPECT_EQ(shownTab, 2);
        // Closing the dialog leaves no live view running.
        EXPECT_FALSE(window.ScannerSettingsDialog()->Model().LiveViewActive());

        closeWhenShown(window.ScannerSettingsDialog(), true);
        // The menu item passes no tab, so the dialog reopens on tab 2, the one last shown.
        window.ScannerHardwareItem->trigger(); // on the tab last shown
        EXPECT_EQ(shownTab, 2);

        // Reset, so only this dialog's check can make modal true again.
        modal = false;
        closeWhenShown(window.ScannerPositionsDialog(), false);
        window.AlignScannersItem->trigger();
        EXPECT_TRUE(modal);
    }
    std::filesystem::remove_all(dir);
}

// "Edit" > "Areas" (also the live picture's context menu) turns the polygon
// being drawn into a measuring area; the mouse wheel zooms the 3D view only
// when it turns over the main window, never in another window.
TEST(MeasureWindow, AreaCommandsAndTheWheelReachOnlyWhatTheyAreFor) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("tarvix_areas_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        Program program(dir.string());
        ScriptedPresenter presenter;
        TDlgMeasureWindow window(program, presenter);
        QStringList captions;
        for (QAction* a : window.AreaMenu->actions())
            if (!a->isSeparator())
                captions << a->text();
        EXPECT_EQ(
            captions,
            (QStringList{"New area for calibration", "Same area for calibration for all scanners",
                         "Delete area for calibration", "New area for measurement...",
                         "Delete area for measurement", "Delete current selection",
                         "Delete translation parameters..."}));

        // SetCurrentSelection stands in for a polygon the operator has drawn.
        const TPolygon triangle{{0, 0}, {100, 0}, {50, 80}};
        program.DlgProgramSettings->SetCurrentSelection(triangle);
        std::string asked;
        int repaints = 0;
        using Area = CMeasureWindowCommands::AreaCommand;
        window.Commands().RunAreaCommand(
            Area::NewAreaForMeasurement,
            [&](const std::string& caption) -> std::optional<int> {
                asked = caption;
                return 2;
            },
            [&] { ++repaints; });
        EXPECT_EQ(asked, "Index of measuring area");
        EXPECT_GE(repaints, 1);
        program.DlgProgramSettings->WithRegions([&](TSettingsRegions& r) {
            EXPECT_EQ(r.MeasuringArea[1].Polygon, triangle);
            EXPECT_TRUE(r.MeasuringArea[0].Polygon.empty());
        });
        window.Commands().RunAreaCommand(
            Area::DeleteCurrentSelection, [](const std::string&) { return std::nullopt; }, [] {});
        EXPECT_TRUE(program.DlgProgramSettings->GetCurrentSelection().empty());

        // A 3D view that only records each scale step it is asked for.
        struct Counting3D : I3DViewControl {
            void SetPaused(bool) override {}
            void AddToScale(double delta) override { scaled.push_back(delta); }
            void RequestErase() override {}
            std::vector<double> scaled;
        } view3D;
        window.Set3DWidget(new QWidget, &view3D);
        window.show();
        // Sends one vertical wheel step of the given angle delta straight to the widget, at point
        // (5, 5) inside it.
        auto wheelAt = [](QWidget* target, int delta) {
            QWheelEvent wheel(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(),
                              QPoint(0, delta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                              false);
            QApplication::sendEvent(target, &wheel);
        };
        wheelAt(window.PanelJobNumber, 120);
        wheelAt(window.PanelJobNumber, -120);
        // One step of 120 over the main window scales the 3D view by 20, and -120 by -20.
        EXPECT_EQ(view3D.scaled, (std::vector<double>{20.0, -20.0}));
        // A separate top-level spin box; a wheel over it must not reach the main window's 3D view.
        QSpinBox elsewhere;
        elsewhere.setRange(0, 10);
        elsewhere.setValue(5);
        elsewhere.show();
        wheelAt(&elsewhere, 120);
        EXPECT_EQ(view3D.scaled.size(), 2u);
        // view3D is declared after the window and is destroyed before it, so the window is given a
        // null control before then.
        window.Set3DWidget(new QWidget, nullptr);
        window.close();
    }
    std::filesystem::remove_all(dir);
}

// The PLC of server 2 sends an input block; the communication view shows its
// bytes, and while a loop server runs the operator's start/stop is disabled.
TEST(CommunicationView, ShowsTheBytesThePlcSent) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("tarvix_commview_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    {
        Program program(dir.string());
        TDlgProgramSettings& settings = *program.DlgProgramSettings;
        settings.LoadSettings();
        settings.StartScannersAutomaticaly = false;
        // Server index 1 is the one named server 2; only it is started.
        settings.StartServerAutomaticaly[1] = true;
        // Port 0 lets the system pick any free port, which the test reads back from BoundPort.
        settings.ServerLoopPort[1] = 0; // any free port
        settings.ServerResultPort[1] = 0;
        ScriptedPresenter presenter;
        TDlgMeasureWindow window(program, presenter);
        window.SetCloseHandler([&program] { program.FormClose(); });
        test_support::ConnectNoDisplays(program);
        program.FormShow();
        window.show();
        window.FormShow();

        // Waits until the loop server is bound and reports its real port.
        ASSERT_TRUE(PumpUntil(
            [&] {
                auto* loop = program.TcpServerLoopThreads[1].load();
                return loop && loop->BoundPort.load() != 0;
            },
            10s));
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(program.TcpServerLoopThreads[1].load()->BoundPort.load());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The test acts as the PLC and connects over loopback to the loop server.
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        // Eleven bytes: the 7 shows in row 1 of the received view and the 42 in its EchoReq row.
        const uint8_t request[11] = {0, 7, 0, 255, 42, 0, 0, 0, 0, 0, 0};
        ASSERT_EQ(::send(fd, request, sizeof request, 0), 11);
        uint8_t answer[14];
        // MSG_WAITALL blocks until all 14 bytes of the answer have arrived.
        ASSERT_EQ(::recv(fd, answer, sizeof answer, MSG_WAITALL), 14);

        TDlgCommunicationView* view = window.CommunicationView();
        view->show();
        EXPECT_TRUE(view->ViewVisible());
        EXPECT_TRUE(PumpUntil(
            [&] { return view->ListViewSPSToQENServer[1]->item(4, 1)->text() == "42"; }, 5s))
            << "EchoReq shows "
            << view->ListViewSPSToQENServer[1]->item(4, 1)->text().toStdString();
        EXPECT_EQ(view->ListViewSPSToQENServer[1]->item(1, 1)->text(), "7");
        // Row 12 of the sent view lists its field at bytes 13-14.
        EXPECT_EQ(view->ListViewQENToSPSServer[1]->item(12, 2)->text(), "13-14");
        EXPECT_TRUE(PumpUntil(
            [&] { return view->ListViewQENToSPSServer[1]->item(10, 1)->text() == "42"; }, 5s))
            << "EchoResp answers the echo";
        view->hide();
        EXPECT_FALSE(view->ViewVisible());

        // While a loop server runs, start and stop come from the PLC, so the operator's item is
        // disabled.
        EXPECT_TRUE(PumpUntil([&] { return !window.StartStopItem->isEnabled(); }, 2s))
            << "a running loop server leaves start/stop to the PLC";
        ::close(fd);
        // The socket is closed first, so the server sees the PLC leave before the window's close
        // stops the threads.
        window.close();
    }
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace tarvix
