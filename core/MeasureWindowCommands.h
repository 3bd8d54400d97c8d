#pragma once
// The main window's operator commands and what each does to the rest of the
// program, without the window: the widget calls these on a click and shows
// what they return. Main thread only.
#include "core/MeasureWindowRules.h"
#include "core/Supervision.h"
#include "platform/MessagePresenter.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvix {

class Program;

// The live picture's parameters that the window sets (the drawing thread's
// `OffsetX`, `OffsetY`, `Zoom`, `RoiPolygon`, bottom polynomial, `Paused`).
class ILivePictureControl {
public:
    virtual ~ILivePictureControl() = default;
    virtual void SetOffsets(int offsetX, int offsetY) = 0;
    virtual void SetZoom(double pixelsPerMm) = 0;
    virtual void SetRoiPolygon(const TPolygon& polygon) = 0;
    virtual void SetPolynomCoefsForBottom(const std::vector<double>& coefs) = 0;
    virtual void SetPaused(bool paused) = 0;
};

// What the window tells the 3D view.
class I3DViewControl {
public:
    virtual ~I3DViewControl() = default;
    virtual void SetPaused(bool paused) = 0;
    // Adds `delta` to each component of the view's scale.
    virtual void AddToScale(double delta) = 0;
    // Zeroes the snapshot ring at the view's next cycle ("Erase picture").
    virtual void RequestErase() = 0;
};

class CMeasureWindowCommands {
public:
    CMeasureWindowCommands(Program& program, CSupervision& supervision,
                           IMessagePresenter& presenter);

    // The pictures, once they exist; null: none.
    void SetLivePicture(ILivePictureControl* picture) { picture_ = picture; }
    void Set3DView(I3DViewControl* view) { view3D_ = view; }
    bool Has3DView() const { return view3D_ != nullptr; }

    // Hands zoom, offsets, the selection and the bottom polynomial to the
    // live picture (start-up and after a job change).
    void HandViewToPicture();

    // "Start measurement" / "Stop measurement".
    void StartStopClick();
    // The job selector: without a loop server the measurement stops first;
    // then job `job` is loaded and its view handed to the picture.
    void ChangeJob(int job);
    // "Reset": the encoder-reset register write to the encoder scanner, then,
    // after `pause(100)` let the message loop run, the manager's reset
    // request. Nothing without a connected encoder scanner.
    void ResetEncoder(const std::function<void(int ms)>& pause);
    // A scanner's start check box.
    void StartScanner(int scanner, bool on, const std::string& address, unsigned port);
    // "Activate"/"Deactivate" with the code typed; shows "Wrong password".
    bool ToggleServiceAccess(const std::string& code);
    CServiceAccess& ServiceAccess() { return service_; }

    // Recording and replay. `chooseFile` shows the file dialog and returns
    // the chosen name, or nothing when cancelled.
    void SaveOfflineClick();
    void LoadClick(const std::function<std::optional<std::string>()>& chooseFile);
    bool SaveOn() const { return saveOn_; }
    bool LoadOn() const { return loadOn_; }
    const char* SaveCaption() const { return saveOn_ ? "Stop save" : "Begin save"; }
    const char* LoadCaption() const { return loadOn_ ? "Stop load" : "Start load"; }

    void HideObject(bool hide);
    void AdditionalAngle(int degrees);
    void ResetPictureErrors();
    // "Delete current virtual bottom", after the question.
    void DeleteVirtualBottom();

    // Zoom arrows (`save`: the job is saved) and the zoom edit (not saved).
    void Zoom(int position, bool save);
    int ZoomPosition() const { return view_.ZoomPosition; }
    // "Reset view" with the picture's height.
    void ResetView(int pictureHeight);
    // The 2D/3D page control: page 1 draws the 3D view, page 0 the picture.
    void PageChange(int page);
    // A mouse wheel message while the 3D view exists.
    void Wheel(int delta);
    // "Erase picture" on the 3D page.
    void ErasePicture();

    // "View" > "Draw measuring ranges".
    void DrawScannerRange(int scanner, bool on);
    void DrawAllScannerRanges(bool on);
    // "File" > "Save current setting" with the four address and port edits.
    void SaveCurrentSetting(const std::array<std::string, 4>& addresses,
                            const std::array<std::string, 4>& ports);

    // The live picture's mouse (pixel positions, the picture's size).
    CSelectionEditor::Effect PicturePress(int x, int y, int width, int height, uint32_t nowMs);
    CSelectionEditor::Effect PictureMove(int x, int y, int width, int height);
    CSelectionEditor::Effect PictureRelease();
    // The context menu opens: marks the areas under the mouse.
    void PicturePopup();

    // The area and alignment commands of the live picture's context menu
    // and the "Areas" menu. `askNumber` is the number-entry dialog (nothing
    // when cancelled); `repaint` repaints the live picture.
    enum class AreaCommand {
        NewAreaForCalibration,
        SameAreaForCalibrationForAllScanners,
        DeleteAreaForCalibration,
        NewAreaForMeasurement,
        DeleteAreaForMeasurement,
        DeleteCurrentSelection,
        DeleteTranslationParameters,
    };
    static const char* AreaCommandCaption(AreaCommand command);
    void RunAreaCommand(AreaCommand command,
                        const std::function<std::optional<int>(const std::string&)>& askNumber,
                        const std::function<void()>& repaint);
    CSelectionEditor& Selection() { return editor_; }
    const PictureView& View() const { return view_; }

private:
    void SaveJob();

    Program& program_;
    CSupervision& supervision_;
    IMessagePresenter& presenter_;
    ILivePictureControl* picture_ = nullptr;
    I3DViewControl* view3D_ = nullptr;
    CServiceAccess service_;
    CSelectionEditor editor_;
    PictureView view_;
    bool saveOn_ = false;
    bool loadOn_ = false;
};

} // namespace tarvix
