#pragma once
// The main window: the operator's console and the supervisor of the worker
// threads. A thin view over CSupervision (the 100 ms tick) and
// CMeasureWindowCommands (the operator commands); it only moves values
// between them and its controls.
#include "core/MeasureWindowCommands.h"
#include "core/Supervision.h"

#include <QMainWindow>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTimer;
class QToolButton;
class QWidget;

namespace tarvix {

class Program;
class CScannerLinks;
class TDlgCommunicationView;
class TDlgScannerMatrixSettings;
class TDlgScannerPositionsControl;
class TDlgScannerSettings;
class TDlgProgramSettingsForm;
class TDlgTCPServer;
class TLivePictureWidget;
class TXTDiagramPages;

class TDlgMeasureWindow : public QMainWindow {
    Q_OBJECT
public:
    TDlgMeasureWindow(Program& program, IMessagePresenter& presenter, QWidget* parent = nullptr);
    ~TDlgMeasureWindow() override;

    CSupervision& Supervision() { return supervision_; }
    CMeasureWindowCommands& Commands() { return commands_; }

    // The live picture, the 3D view and the diagrams, hosted on their pages.
    void SetLivePictureWidget(TLivePictureWidget* widget, ILivePictureControl* control);
    // `navigation` (may be null) goes at the top of the 3D navigation panel.
    void Set3DWidget(QWidget* widget, I3DViewControl* control, QWidget* navigation = nullptr);
    // The diagrams' tabs follow the ways that have a measuring polygon.
    void SetDiagramWidget(TXTDiagramPages* diagrams);

    // Runs once when the window is first shown (the threads are created by
    // the program); starts the 100 ms tick.
    void FormShow();
    // Called by the close: saves and stops everything (the program's close),
    // exactly once.
    void SetCloseHandler(std::function<void()> handler) { closeHandler_ = std::move(handler); }

    // The controls that carry state (kept public for the tests).
    QAction* StartStopItem = nullptr;
    QMenu* AreaMenu = nullptr; // "Edit" > "Areas", also the live picture's context menu
    QSpinBox* UpDownChangeJob = nullptr;
    QLabel* PanelJobNumber = nullptr;
    QSpinBox* UpDownZoomFactorForMainPicture = nullptr;
    std::array<QCheckBox*, 4> CheckBoxStartScanner{};
    std::array<QLineEdit*, 4> EdtIP{};
    std::array<QLineEdit*, 4> EditPort{};
    std::array<QFrame*, 4> PanelScannerStatus{};
    std::array<QLabel*, 4> ScannerStatusImage{};
    std::array<QLabel*, 4> LabelSpeed{};
    std::array<QProgressBar*, 4> ProgressBarBufPosScanner{};
    QLineEdit* EditPassword = nullptr;
    QPushButton* ButtonEnableDisableFeatures = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QGroupBox* GroupBox5 = nullptr;
    QGroupBox* GroupBoxTrackBarAdditionalAngle = nullptr;
    QPushButton* ButtonSaveOffline = nullptr;
    QPushButton* ButtonStartLoad = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QSlider* TrackBarAdditionalAngle = nullptr;
    QLineEdit* EditPicError = nullptr;
    QTabWidget* PageControlMeasure = nullptr;
    QTabWidget* PageControl2D3D = nullptr;
    QCheckBox* CheckBoxUseIntensityFor3D = nullptr;
    QLabel* LabelCurrentEncoder = nullptr;
    QLabel* LabelCurrentEncoderMm = nullptr;
    QProgressBar* ProgressBarManagerPos = nullptr;
    QLabel* StaticTextManagerSpeed = nullptr;
    QLabel* LabelSyncErrors = nullptr;
    std::array<QLabel*, 4> LabelCurrentResult{}, LabelAmountOfPoints{}, LabelVolume{},
        LabelIntensity{}, LabelOutInDist{}, LabelDiamMeas{}, LabelSingleMeas{},
        LabelNameSingleMeas{};
    std::array<QProgressBar*, 4> ProgressBarBufferUse{};
    std::array<QLabel*, 4> LabelBufferUse{};
    std::array<QLabel*, 4> PanelMeasuringStatus{};
    std::array<QAction*, 4> MnuDrawScanner{};
    QTimer* Timer1 = nullptr;
    TDlgCommunicationView* CommunicationView() { return communicationView_; }
    TDlgTCPServer* ServerDialog() { return serverDialog_; }
    // The scanner hardware dialogs: "Scanner hardware parameters..." and the
    // "..." button of each scanner panel (ScannerSettingsButton), the "?"
    // window of its matrix settings, and "Align scanners...".
    TDlgScannerSettings* ScannerSettingsDialog() { return scannerSettings_; }
    TDlgScannerMatrixSettings* ScannerMatrixDialog() { return scannerMatrix_; }
    TDlgScannerPositionsControl* ScannerPositionsDialog() { return scannerPositions_; }
    std::array<QPushButton*, 4> ScannerSettingsButton{};
    QAction* ScannerHardwareItem = nullptr;
    QAction* AlignScannersItem = nullptr;

public slots:
    void Timer1Timer();
    void UpdateMeasurePages();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The object an event goes to belongs to this window (not a dialog).
    bool InThisWindow(QObject* watched) const;
    void RunAreaCommand(CMeasureWindowCommands::AreaCommand command);

private:
    void BuildMenus();
    QWidget* BuildToolPanel();
    QWidget* BuildScannerPanel(int s);
    QWidget* BuildResultPages();
    QWidget* Build3DPage();
    void LayOutScannerPanels();
    void ApplyView(const SupervisionView& v);
    void ButtonEnableDisableFeaturesClick();
    // "Settings..." > "Program settings" (0), "Job settings" (1), "Interface settings" (2).
    void Programsettings3Click(int page);
    void SetPanelCollapsed(int panel, bool collapsed);

    Program& program_;
    IMessagePresenter& presenter_;
    CSupervision& supervision_;
    CMeasureWindowCommands commands_;
    std::function<void()> closeHandler_;
    bool closed_ = false;
    bool shown_ = false;

    TDlgProgramSettingsForm* settingsDialog_ = nullptr;
    TDlgCommunicationView* communicationView_ = nullptr;
    TDlgTCPServer* serverDialog_ = nullptr;
    std::unique_ptr<CScannerLinks> scannerLinks_;
    TDlgScannerSettings* scannerSettings_ = nullptr;
    TDlgScannerMatrixSettings* scannerMatrix_ = nullptr;
    TDlgScannerPositionsControl* scannerPositions_ = nullptr;
    int jobChangedHandler_ = 0;
    QWidget* toolPanel_ = nullptr;
    QWidget* bottomPanel_ = nullptr;
    QWidget* navigationPanel_ = nullptr;
    QWidget* page2D_ = nullptr;
    QWidget* view3DHost_ = nullptr;
    QWidget* diagramHost_ = nullptr;
    TXTDiagramPages* diagrams_ = nullptr;
    std::array<int, 4> diagramWayShown_{-1, -1, -1, -1};
    QWidget* livePicture_ = nullptr;
    std::array<QToolButton*, 3> collapse_{};
    std::array<std::array<QLabel*, 7>, 4> waySwatches_{};
    std::array<std::array<QLabel*, 7>, 4> wayCaptions_{};
    std::array<int, 4> swatchColor_{-1, -1, -1, -1};
    std::array<int, 4> statusColor_{-1, -1, -1, -1};
};

} // namespace tarvix
