#pragma once
// The teach-in dialog ("TeachIn Calibration") and its two small windows: the
// vertex property window (TDlgSetCalibProperties) and the scanner type list
// (TDlgSelectQENScanner). Thin views over TTechInCalibModel: the picture is
// drawn by a drawing thread of its own in teach-in mode, created each time
// the dialog is shown and freed when it closes.
#include "calibration/TechInCalibModel.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace tarvix {

class CDrawingThread;
class IMessagePresenter;
class TLivePictureWidget;

// The vertex property window: borderless, stays on top. "Ok" runs the two
// callbacks of the opener and closes; "X" only closes.
class TDlgSetCalibProperties : public QWidget {
    Q_OBJECT
public:
    explicit TDlgSetCalibProperties(QWidget* parent = nullptr);

    // Shows the window at `globalPosition` with the vertex's values.
    void Open(QPoint globalPosition, const TTeachInVertexProperties& values,
              std::function<bool()> first, std::function<void()> second);

    QLineEdit* EditXPos = nullptr;
    QLineEdit* EditZPos = nullptr;
    QComboBox* ComboBoxScanner = nullptr;
    QPushButton* ButtonOk = nullptr;
    QPushButton* ButtonClose = nullptr;

private:
    void ButtonOkClick();

    std::function<bool()> first_;
    std::function<void()> second_;
};

// "Select scanner": the scanner types with their measuring fields.
class TDlgSelectQENScanner : public QDialog {
    Q_OBJECT
public:
    explicit TDlgSelectQENScanner(QWidget* parent = nullptr);
    // The selected row of kQenScannerTypes, if any.
    std::optional<int> SelectedRow() const;

    QTreeWidget* ListViewScannersAndRanges = nullptr;
};

class TDlgTechInCalib : public QDialog {
    Q_OBJECT
public:
    TDlgTechInCalib(std::shared_ptr<TDlgProgramSettings> settings, IMessagePresenter& messages,
                    QWidget* parent = nullptr);
    ~TDlgTechInCalib() override;

    TTechInCalibModel& Model() { return model_; }
    // The drawing thread while the dialog is shown (null otherwise).
    CDrawingThread* DrawingThread() const { return thread_.get(); }

    // The choosers behind the menu commands; the defaults are the standard
    // file dialogs and TDlgSelectQENScanner. An empty name or no row means
    // the operator cancelled.
    using FileChooser = std::function<QString()>;
    using ScannerTypeChooser = std::function<std::optional<int>()>;
    void SetOpenFileChooser(FileChooser chooser) { openChooser_ = std::move(chooser); }
    void SetSaveFileChooser(FileChooser chooser) { saveChooser_ = std::move(chooser); }
    void SetScannerTypeChooser(ScannerTypeChooser c) { scannerTypeChooser_ = std::move(c); }

    // The pop-up menu of the picture, enabled as it would be at this moment.
    QMenu* PopupMenu() const { return popup_; }

    TLivePictureWidget* Picture = nullptr;
    QPushButton* ButtonResetView = nullptr;
    QSpinBox* SpinEditZoom = nullptr;
    QLabel* LabelPosition = nullptr;
    TDlgSetCalibProperties* PropertiesWindow = nullptr;

    QAction* ActionDeleteCurrentPoint = nullptr;
    QMenu* MenuSetCenterPoint = nullptr;
    QAction* ActionUseCurrentVertexAsZero = nullptr;
    QAction* ActionUseCenterOfMass = nullptr;
    QAction* ActionDeleteScheme = nullptr;
    QAction* ActionLoad = nullptr;
    QAction* ActionSave = nullptr;
    QAction* ActionAddSameScannerToAll = nullptr;
    QAction* ActionAddScannerToCurrent = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildPopupMenu();
    void EnableVertexCommands();
    void PictureMouseDown(Qt::MouseButton button, QPoint position);
    void PictureMouseMove(QPoint position);
    // The model's view (offset, zoom) and scheme to the drawing thread.
    void PushView();
    void ShowPosition();
    bool TakeProperties();
    void SaveCouple();
    void LoadCouple();
    void AddScanners(bool allEdges);
    void StopDrawingThread();

    std::shared_ptr<TDlgProgramSettings> settings_;
    IMessagePresenter& messages_;
    TTechInCalibModel model_;
    std::unique_ptr<CDrawingThread> thread_;
    QMenu* popup_ = nullptr;
    bool shownOnce_ = false;
    FileChooser openChooser_, saveChooser_;
    ScannerTypeChooser scannerTypeChooser_;
};

} // namespace tarvix
