#pragma once
// The four value-over-time diagrams: tab pages "X-t Diagram 1" … "X-t Diagram 4",
// each a line chart of its way's last values with a title label, redrawn by a
// 50 ms timer from the histories.
#include "view/XTDiagrams.h"

#include <QTabWidget>

#include <array>

class QChart;
class QLabel;
class QLineSeries;
class QTimer;

namespace tarvix {

class TDlgProgramSettings;

class TXTDiagramPages : public QTabWidget {
    Q_OBJECT

public:
    static constexpr int kRedrawMs = 50;

    TXTDiagramPages(TXTDiagrams& diagrams, const TDlgProgramSettings& settings,
                    QWidget* parent = nullptr);

    // Shows or hides the tab of way `way` (the supervision hides the ways
    // without a measuring polygon).
    void SetWayVisible(int way, bool visible);

    // The timer's work, for a caller that drives it by hand.
    void TimerDrawXTTimer();

    QLineSeries* Series(int way) const { return series_[static_cast<size_t>(way)]; }
    QLabel* TitleLabel(int way) const { return titles_[static_cast<size_t>(way)]; }
    QChart* Chart(int way) const { return charts_[static_cast<size_t>(way)]; }

private:
    void Apply(int way, const TXTChartUpdate& update);

    TXTDiagrams& diagrams_;
    const TDlgProgramSettings& settings_;
    QTimer* timer_ = nullptr;
    std::array<QChart*, kXTDiagramWays> charts_{};
    std::array<QLineSeries*, kXTDiagramWays> series_{};
    std::array<QLabel*, kXTDiagramWays> titles_{};
    std::array<TXTChartUpdate, kXTDiagramWays> updates_;
};

} // namespace tarvix
