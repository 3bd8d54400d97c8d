#pragma once
// The rules of the scanner hardware dialogs, without a display:
//  - TScannerSettingsModel: "Scanner settings", one tab per configured
//    scanner (exposure, laser, peak selection, camera-matrix rows,
//    sensitivity, live picture) and the settings for all scanners;
//  - MatrixPictureTab: which picture "Matrix settings" shows;
//  - TScannerPositionsModel: "Scanner alignment", the working copy of the
//    four inversion flags.
// The widgets only move values between these objects and their controls;
// every message goes through the presenter. Values changed here act at once
// in the settings object; the dialogs never save the settings file.
#include "scanner/ScannerHardware.h"
#include "scanner/ScannerLivePicture.h"
#include "scanner/ScannerLiveView.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace tarvix {

class CScannerSettingsDrawingThread;
class IMessagePresenter;
class TDlgProgramSettings;

inline constexpr int kShutterTimeMax = 5700; // range of the exposure bar: 0 .. 5700

// What the controls of one scanner tab show.
struct TScannerTabControls {
    bool TabVisible = false;
    int ShutterPosition = 0; // ScrollBarShutter
    std::string ShutterText; // EditShutter ("%i" of the position)
    bool ShutterEnabled = false;
    std::string LaserCaption = "Laser Off";
    bool LaserEnabled = false;
    bool SortPicsChecked = false;
    bool SortPicsEnabled = false;
    std::string StartZText;        // "Start Z"
    std::string AmountOfLinesText; // "Amount of lines to read"
    std::string SensibilityText;   // "Sensibility (0-255)"
};

class TScannerSettingsModel {
public:
    TScannerSettingsModel(TDlgProgramSettings& settings, IScannerHardware& hardware,
                          IMessagePresenter& presenter);
    ~TScannerSettingsModel();
    TScannerSettingsModel(const TScannerSettingsModel&) = delete;
    TScannerSettingsModel& operator=(const TScannerSettingsModel&) = delete;

    // The controls' contents (the widget shows them and writes back what the
    // operator typed into the text fields).
    std::array<TScannerTabControls, kMaxScanners> Tabs;
    std::string FrequencyText; // "Measurement rate"
    std::string AllLasersCaption = "All lasers off";
    int AllLasersTag = 0; // 0: the next press switches the lasers off, 1: on
    int ActiveTab = 0;

    // Showing the dialog on tab `tab` (a tab of a scanner that is not
    // configured gives the first): tabs of the configured scanners only, the
    // fields from the settings, the connection state; then the live view
    // starts: the links hand their profiles over (LiveViewActive) and a
    // drawing thread calls `drawAll` on the main thread about every 30 ms.
    void FormShow(int tab, std::function<void()> drawAll);
    // Closing: the live view stops (no link hands over anything any more) and
    // the drawing thread is ended and freed.
    void FormClose();
    bool LiveViewActive() const { return liveViewActive_; }
    bool DrawingThreadRuns() const { return drawingThread_ != nullptr; }

    // Another tab became active.
    void ParentTabControlChange(int tab);
    // The 100 ms timer: each scanner's exposure bar, laser button and peak
    // check box are enabled only while it is connected.
    void Timer1Timer();

    // --- the controls of scanner tab `scanner`
    void ScrollBarShutterChange(int scanner, int position);
    void ButtonLaserOnOffClick(int scanner);
    void CheckBoxSortPicsScannerClick(int scanner, bool checked);
    // "Set" of the camera matrix and of the measurement rate: the active
    // tab's "Start Z" and "Amount of lines to read", the rate for all four
    // scanners, then the control thread sends them. False (with the
    // conversion message, nothing stored, nothing requested) when a field is
    // not an integer.
    bool ButtonActivateMatrixSettingsClick();
    // "Set for all scanners": the active tab's two values (and its texts) for
    // every scanner, the rate for all four, then the control thread sends
    // them. False as above.
    bool ButtonSetMatrixSettingsForAllScannersClick();
    // "Set" of the active tab's sensitivity: 256 or more, taken as unsigned
    // (so any negative value too), becomes 255. Sent at the next start.
    bool ButtonSetSensibilityClick();

    // --- "Settings for all scanners"
    void ButtonAllLaserOffClick();
    // "Reset all scanners": register 0x99 := 2 to every connected scanner,
    // then the control thread runs its start sequence again.
    void Button12Click();

    // --- the live picture of the active tab's scanner on a width x height
    // picture, with the newest profile handed over.
    const TLivePicture& DrawAll(int width, int height);
    const TLivePicture& Picture() const { return picture_; } // the last DrawAll's
    CScannerLiveBuffers& LiveBuffers() { return *live_; }

private:
    void ShowShutter(int scanner);

    TDlgProgramSettings& settings_;
    IScannerHardware& hardware_;
    IMessagePresenter& presenter_;
    std::unique_ptr<CScannerLiveBuffers> live_;
    std::unique_ptr<CScannerSettingsDrawingThread> drawingThread_;
    bool liveViewActive_ = false;
    TLivePicture picture_;
};

// "Matrix settings": the tab whose picture is shown for scanner `scanner`:
// -1 none (the scanner is not connected), 1 for a 1280-column sensor, else 0.
int MatrixPictureTab(const IScannerHardware& hardware, int scanner);

// "Scanner alignment": a working copy of the four `ScannerInverted` flags.
class TScannerPositionsModel {
public:
    explicit TScannerPositionsModel(TDlgProgramSettings& settings) : settings_(settings) {}

    // The working copy := the settings.
    void FormShow();
    // The speed button of `scanner` flips its copy.
    void SpeedButtonScannerClick(int scanner);
    bool Inverted(int scanner) const { return copy_[static_cast<size_t>(scanner)]; }
    // "Inverted" or "Not inverted".
    static const char* Caption(bool inverted) { return inverted ? "Inverted" : "Not inverted"; }
    // "Ok": the copy is written to the settings (the links mirror from their
    // next profile). "Cancel" and Escape just close.
    void ButtonOkClick();

private:
    TDlgProgramSettings& settings_;
    std::array<bool, kMaxScanners> copy_{};
};

} // namespace tarvix
