#pragma once
// The value-over-time diagrams of the four measure ways: per way the last 1000
// values the cross-section workers reported, an update counter, a clear
// request, and the rules of the main window's 50 ms redraw (titles by
// measuring method, redraw only when new values arrived and from 3 values on).
//
// Threads: the collector thread appends values; workers and the measure
// manager request clears; the main thread's timer reads. The histories are
// guarded by a lock between the collector and the main thread only; workers
// never take it.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarvix {

class TDlgProgramSettings;

inline constexpr int kXTDiagramWays = 4;
inline constexpr int kXTHistoryLength = 1000;
// The update counter runs 0 … 65535, then starts at 0 again.
inline constexpr uint32_t kXTCounterMax = 65535;
// A way's chart is drawn from this many values on.
inline constexpr int kXTMinValuesToDraw = 3;

// The chart title of a measuring method: "Cross sections (mm²)" for the volume
// methods, "Dents (mm)" for the proof check, "Diameters (mm)" for the diameter,
// the name of the chosen single-measurement definition; none (the label stays
// as it is) for the others.
std::optional<std::string> XTDiagramTitle(const TDlgProgramSettings& settings);

// What one timer tick asks of a way's chart.
struct TXTChartUpdate {
    std::optional<std::string> Title; // set the title label
    bool Redraw = false;              // replace the series by Values
    std::vector<double> Values;       // the history, oldest first
    int Colour = 0;                   // the way's colour, 0x00BBGGRR
    bool Clear = false;               // empty the series
};

class TXTDiagrams {
public:
    TXTDiagrams();

    // Collector thread: counts the value and appends it; a full history drops
    // its oldest value first.
    void TakeOver(int way, double value);

    // Any thread: the way's history is emptied at the next timer tick.
    void RequestClear(int way);
    void RequestClearAll();

    uint32_t UpdateCounter(int way) const;
    // Copies the history of `way`, oldest first, into `out` (resized).
    void CopyHistory(int way, std::vector<double>& out) const;

    // Set when the main window closes: the timer does nothing any more.
    std::atomic<bool> Closing{false};

    // Main thread, every 50 ms: fills one update per way (TimerDrawXTTimer).
    void TimerDrawXTTimer(const TDlgProgramSettings& settings,
                          std::array<TXTChartUpdate, kXTDiagramWays>& updates);

private:
    struct History {
        std::array<double, kXTHistoryLength> values{};
        int first = 0; // index of the oldest value
        int count = 0;
    };
    static bool ValidWay(int way) { return way >= 0 && way < kXTDiagramWays; }

    mutable std::mutex lock_;
    std::array<History, kXTDiagramWays> histories_;
    std::array<std::atomic<uint32_t>, kXTDiagramWays> updateCounter_{};
    std::array<std::atomic<bool>, kXTDiagramWays> clearDiagram_{};
    // Main thread only; none until the first redraw, so the first tick differs.
    std::array<std::optional<uint32_t>, kXTDiagramWays> drawnCounter_{};
};

} // namespace tarvix
