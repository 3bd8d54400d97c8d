/*
 * Builds one tab per way, each with a title label and a line chart. A 50 ms timer asks TXTDiagrams
 * to fill one TXTChartUpdate per way, then applies each update to its tab. The update objects are
 * members reused on every tick, so their value storage is reserved once. An update can set the
 * title, replace all points together with the colour and axis ranges, or clear the series. The
 * diagrams and settings are held by reference and must outlive the pages.
 */
#include "view/ui/XTDiagramPages.h"

#include "config/ProgramSettings.h"

#include <QChart>
#include <QChartView>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QLocale>
#include <QPen>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace tarvix {

namespace {

QColor WayColour(int bgr) {
    // Settings colours are 0x00BBGGRR, with red in the low byte. For example, 0x0000FF gives
    // QColor(255, 0, 0).
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// 2×2-pixel rectangle markers in the series' colour.
void SetColour(QLineSeries* series, const QColor& colour) {
    QPen pen = series->pen();
    pen.setColor(colour);
    pen.setWidth(1);
    series->setPen(pen);
    QImage marker(2, 2, QImage::Format_ARGB32);
    marker.fill(colour);
    series->setLightMarker(marker);
}

QValueAxis* AxisOf(QChart* chart, Qt::Orientation orientation) {
    const auto axes = chart->axes(orientation);
    // Returns null when the chart has no axis of that orientation or it is not a QValueAxis; the
    // callers then skip that axis.
    return axes.isEmpty() ? nullptr : qobject_cast<QValueAxis*>(axes.first());
}

} // namespace

TXTDiagramPages::TXTDiagramPages(TXTDiagrams& diagrams, const TDlgProgramSettings& settings,
                                 QWidget* parent)
    : QTabWidget(parent), diagrams_(diagrams), settings_(settings) {
    for (int way = 0; way < kXTDiagramWays; ++way) {
        const auto w = static_cast<size_t>(way);
        auto* page = new QWidget(this);
        auto* layout = new QVBoxLayout(page);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->setSpacing(0);

        auto* title = new QLabel("Cross sections", page);
        title->setObjectName(QString("LabelMeasureName%1").arg(way));
        title->setAlignment(Qt::AlignHCenter);
        layout->addWidget(title);

        auto* chart = new QChart;
        chart->legend()->hide();
        chart->setMargins(QMargins(10, 15, 10, 10));
        chart->setPlotAreaBackgroundVisible(false); // transparent back wall
        chart->setLocalizeNumbers(true);
        // A fixed English (US) locale gives the same decimal point and grouping whatever the
        // system locale is.
        chart->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));

        auto* series = new QLineSeries(chart);
        series->setPointsVisible(true);
        series->setMarkerSize(2);
        chart->addSeries(series);
        // Each series starts black; the first redraw switches it to its way's colour.
        SetColour(series, WayColour(0));

        auto* x = new QValueAxis(chart);
        x->setTitleText("Scanns");
        x->setLabelFormat("%.0f");
        // Before any data arrives, the x axis spans the minimum number of values to draw.
        x->setRange(0, kXTMinValuesToDraw - 1);
        auto* y = new QValueAxis(chart);
        y->setLabelFormat("%.2f"); // localised: "#,##0.00"
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(x);
        series->attachAxis(y);

        auto* view = new QChartView(chart, page);
        view->setRenderHint(QPainter::Antialiasing, false);
        layout->addWidget(view, 1);

        // Tab index equals way number, which SetWayVisible relies on.
        addTab(page, QString("X-t Diagram %1").arg(way + 1));
        charts_[w] = chart;
        series_[w] = series;
        titles_[w] = title;
        updates_[w].Values.reserve(kXTHistoryLength);
    }
    timer_ = new QTimer(this);
    timer_->setInterval(kRedrawMs);
    connect(timer_, &QTimer::timeout, this, &TXTDiagramPages::TimerDrawXTTimer);
    timer_->start();
}

void TXTDiagramPages::SetWayVisible(int way, bool visible) {
    // Ways outside 0..kXTDiagramWays-1 are ignored.
    if (way >= 0 && way < kXTDiagramWays)
        setTabVisible(way, visible);
}

void TXTDiagramPages::TimerDrawXTTimer() {
    // TXTDiagrams fills all the updates first; then each one is applied to its own tab.
    diagrams_.TimerDrawXTTimer(settings_, updates_);
    for (int way = 0; way < kXTDiagramWays; ++way)
        Apply(way, updates_[static_cast<size_t>(way)]);
}

void TXTDiagramPages::Apply(int way, const TXTChartUpdate& u) {
    const auto w = static_cast<size_t>(way);
    QLineSeries* series = series_[w];
    if (u.Title) {
        const QString title = QString::fromStdString(*u.Title);
        // The label is set only when the text differs, so an unchanged title causes no relayout on
        // each tick.
        if (titles_[w]->text() != title)
            titles_[w]->setText(title);
    }
    if (u.Redraw) {
        const QColor colour = WayColour(u.Colour);
        // The pen and marker image are rebuilt only when the colour changes.
        if (series->pen().color() != colour)
            SetColour(series, colour);
        QList<QPointF> points;
        points.reserve(static_cast<qsizetype>(u.Values.size()));
        for (size_t i = 0; i < u.Values.size(); ++i)
            points.append(QPointF(static_cast<double>(i), u.Values[i]));
        series->replace(points);
        const auto [lo, hi] = std::minmax_element(u.Values.begin(), u.Values.end());
        // The margin is 5% of the spread, or 1 when all values are equal. Values from 10 to 30
        // give a range of 9..31 before nice numbers; all 5 gives 4..6.
        const double margin = *hi > *lo ? (*hi - *lo) * 0.05 : 1.0;
        if (QValueAxis* y = AxisOf(charts_[w], Qt::Vertical)) {
            y->setRange(*lo - margin, *hi + margin);
            y->applyNiceNumbers();
        }
        if (QValueAxis* x = AxisOf(charts_[w], Qt::Horizontal))
            x->setRange(0, static_cast<double>(u.Values.size() - 1));
    }
    // Clear is checked after Redraw, so an update with both flags leaves the series empty. The
    // count test avoids clearing an already empty series.
    if (u.Clear && series->count() > 0)
        series->clear();
}

} // namespace tarvix
