// live_picture_viewer: the live 2D picture of a running measuring program in a
// window, for looking at it (and taking screenshots) before the main window
// hosts it. It runs the program's threads on a config dir (for instance one
// written by `tarvix_scanner_sim --write-config`), feeds the picture from the
// measure manager, and plays the cross-section workers' part for the picture:
// the contour, the fitted circle and the width of each measure way.
//
//   live_picture_viewer --config-dir DIR [--seconds S] [--png FILE] [--zoom POS]
//                       [--reset-view]
#include "config/ProgramSettings.h"
#include "core/Program.h"
#include "geometry/MessTools.h"
#include "measure/CrossSection.h"
#include "measure/InsidePolygon.h"
#include "platform/Thread.h"
#include "view/ui/DrawingThread.h"
#include "view/ui/LivePictureWidget.h"

#include <CLI/CLI.hpp>

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace tarvix;

// The live picture as the measure manager feeds it, with the workers'
// picture results played from each profile; what the program's own workers
// hand over is left out.
class ViewerPicture : public ILivePictureSink {
public:
    // Runs the measuring program from a config dir and shows its live picture in a Qt window. Each
    // profile from the measure manager goes to the drawing thread and then, for every measure way
    // whose measuring area has at least three corners, through what a worker would hand over: the
    // cross-section contour of the points inside the area, a fitted circle and the left-to-right
    // width. The program's own worker results end in empty overrides. main parses the options,
    // sets the view from the settings or the flags, pumps the program's timer every 100 ms and,
    // after the event loop ends, stops the program and the drawing thread before saving the last
    // image.
    ViewerPicture(Program& program, CDrawingThread& picture)
        : program_(program), picture_(picture), wayPoints_(kSnapshotPoints) {}

    void ShowScannerRange(int scanner, const Point corners[4]) override {
        picture_.ShowScannerRange(scanner, corners);
    }
    // The raw profile goes to the picture first, then each way computes its own results from the
    // same points.
    void ShowLiveProfile(const Point* points, int count) override {
        picture_.ShowLiveProfile(points, count);
        for (int way = 0; way < kMaxWays; ++way)
            ShowWay(way, points, count);
    }
    void ShowContour(int, const std::vector<Point>&, bool) override {}
    void ClearResultDisplay(int) override {}
    void ShowProofCheck(int, const structProofCheckResult&) override {}
    void ShowDiameterCircle(int, const double*) override {}
    void ShowSingleMeasurement(int, const structSingleMeasDataForDrawing*) override {}

private:
    // What the way's worker would hand to the picture.
    void ShowWay(int way, const Point* points, int count) {
        // The regions are read for each profile, so an area edited in the settings applies from
        // the next profile on.
        const TSettingsRegions regions = program_.DlgProgramSettings->GetRegions();
        const TPolygon& polygon = regions.MeasuringArea[way].Polygon;
        // With fewer than three corners there is no area: the way is skipped and whatever it
        // showed before stays.
        if (polygon.size() < 3)
            return;
        // The buffer keeps the profile's indexes: points outside the area, or missing, stay
        // Point(). count must not exceed kSnapshotPoints, the buffer's size.
        std::fill(wayPoints_.begin(), wayPoints_.end(), Point());
        std::vector<Point> inside;
        for (int i = 0; i < count; ++i)
            if (!IsNoPoint(points[i]) && InsidePolygon(polygon, points[i])) {
                wayPoints_[i] = points[i];
                inside.push_back(points[i]);
            }
        CrossSectionSettings s;
        s.FillHolesInContour = true;
        // Build reads the whole kSnapshotPoints buffer, not only the first count entries.
        cross_.Build(wayPoints_.data(), s);
        // Only a closed cross-section hands a contour; otherwise the way's old contour stays.
        if (cross_.Closed())
            picture_.ShowContour(way, cross_.Contour(), cross_.Flat());

        double cx = 0, cz = 0, r = 0;
        // With fewer than 10 points inside, or a negative CircleFit result, the circle and the
        // width are cleared; the short-circuit keeps CircleFit from running on too few points.
        if (inside.size() < 10 ||
            MessTools.CircleFit(inside.data(), static_cast<int>(inside.size()), &cx, &cz, &r) < 0) {
            picture_.ShowDiameterCircle(way, nullptr);
            picture_.ShowSingleMeasurement(way, nullptr);
            return;
        }
        // Same layout as the picture reads: diameter at index 0, centre X and Z at 3 and 4. For r
        // = 50, cx = 10 and cz = 200 this gives {100, 100, 100, 10, 200}.
        const double circle[5] = {2 * r, 2 * r, 2 * r, cx, cz};
        picture_.ShowDiameterCircle(way, circle);
        // Ordered by X, so left is the first point with the smallest X and right the last with the
        // largest; for X from -50 to 60 the width is 110.
        const auto [left, right] =
            std::minmax_element(inside.begin(), inside.end(),
                                [](const Point& a, const Point& b) { return a.real() < b.real(); });
        const structSingleMeasDataForDrawing width{*left, *right, right->real() - left->real(),
                                                   true};
        picture_.ShowSingleMeasurement(way, &width);
    }

    Program& program_;
    CDrawingThread& picture_;
    std::vector<Point> wayPoints_;
    CCrossSection cross_;
};

// Written only by the signal handlers and polled by the timer tick, which is why it is a volatile
// sig_atomic_t.
volatile std::sig_atomic_t g_stop = 0;

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"live_picture_viewer - the live 2D picture of a running measuring program"};
    std::string configDir, png;
    double seconds = 0;
    int zoom = 0, width = 1400, height = 800;
    bool resetView = false;
    app.add_option("--config-dir", configDir, "settings and jobs")->required();
    app.add_option("--seconds", seconds, "close after S seconds (0: on SIGINT/SIGTERM)");
    app.add_option("--png", png, "save the picture's last frame into FILE when closing");
    app.add_option("--zoom", zoom, "zoom position (tenths of a pixel per mm); 0: the job's");
    app.add_flag("--reset-view", resetView,
                 "origin in the middle of the bottom half, as \"Reset view\"");
    app.add_option("--width", width, "window width")->capture_default_str();
    app.add_option("--height", height, "window height")->capture_default_str();
    // Returns from main on a parse error or --help.
    CLI11_PARSE(app, argc, argv);

    QApplication qt(argc, argv);
    // The handlers only set g_stop; the 100 ms tick then quits the event loop.
    std::signal(SIGINT, [](int) { g_stop = 1; });
    std::signal(SIGTERM, [](int) { g_stop = 1; });
    // Ignored, so a write to a closed pipe returns an error instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    // Calls posted for the main thread wake it by queuing a Drain on the Qt event loop, where they
    // then run.
    MainThreadCalls::Instance().SetWakeHook([] {
        QMetaObject::invokeMethod(
            qApp, [] { MainThreadCalls::Instance().Drain(); }, Qt::QueuedConnection);
    });

    Program program(configDir);
    TDlgProgramSettings& settings = *program.DlgProgramSettings;
    settings.LoadSettings();
    // Every scanner range is shown, whatever the loaded settings say.
    for (auto& shown : settings.ShowScannerRanges)
        shown = true;

    CDrawingThread picture(program.DlgProgramSettings);
    // --zoom overrides the job's zoom factor; 0 or less keeps it.
    picture.Zoom = ZoomOfPosition(zoom > 0 ? zoom : static_cast<int>(settings.ZoomFactor));
    picture.OffsetX = static_cast<int>(settings.XPictureOffset);
    // Reset view: with height 800, OffsetY becomes -400 and OffsetX 0.
    picture.OffsetY = resetView ? -(height / 2) : static_cast<int>(settings.ZPictureOffset);
    if (resetView)
        picture.OffsetX = 0;
    picture.SetRoiPolygon(settings.GetCurrentSelection());
    picture.SetPolynomCoefsForBottom(settings.GetCoefsForBottomPolynom());

    TLivePictureWidget widget;
    widget.setWindowTitle("Tarvix live picture");
    widget.resize(width, height);
    // The widget gets the drawing thread before it starts.
    widget.SetDrawingThread(&picture);
    widget.show();
    picture.Start();

    ViewerPicture viewerPicture(program, picture);
    CNoDisplays none;
    program.SetDisplaySinks(viewerPicture, none.View3D, none.Diagrams);
    program.FormShow();

    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Runs the program's timer work on the GUI thread, then checks for a signal.
        program.Timer1Timer();
        if (g_stop)
            qt.quit();
    });
    tick.start(100);
    if (seconds > 0)
        QTimer::singleShot(static_cast<int>(seconds * 1000), &qt, &QApplication::quit);
    qt.exec();

    // Stop feeding, detach the widget, then end the drawing thread, so nothing draws into the
    // image that is saved.
    program.FormClose();
    widget.SetDrawingThread(nullptr);
    picture.Terminate();
    picture.WaitFor();
    // A failed save is reported on stderr, but the exit code stays 0.
    if (!png.empty() && !picture.LatestImage().save(QString::fromStdString(png)))
        std::fprintf(stderr, "live_picture_viewer: cannot write %s\n", png.c_str());
    return 0;
}
