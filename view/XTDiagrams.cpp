/*
 * Keeps one bounded ring of values per measure way and turns changes into chart updates for a
 * timer. TakeOver appends under lock_ and bumps the way's update counter. TimerDrawXTTimer
 * compares each counter with the last drawn one, copies changed histories oldest first, and then
 * applies the clear requests.
 */
#include "view/XTDiagrams.h"

#include "config/ProgramSettings.h"

namespace tarvix {

std::optional<std::string> XTDiagramTitle(const TDlgProgramSettings& settings) {
    switch (settings.GetCurrentMeasuringType()) {
    case MeasureTypeVolumeLinearClosed:
    case MeasureTypeVolumeCircularClosed:
        return "Cross sections (mm²)";
    case MeasureTypeProofCheck:
        return "Dents (mm)";
    case MeasureTypeDiameter:
        return "Diameters (mm)";
    case MeasureTypeSingleMeasurement: {
        const std::string name = settings.GetMeasurementName();
        // A single measurement gets a title only when its name matches a non-empty definition
        // name.
        for (const auto& definition : settings.SingleMeasurements)
            if (!definition.Name.empty() && definition.Name == name)
                return definition.Name;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

TXTDiagrams::TXTDiagrams() = default;

void TXTDiagrams::TakeOver(int way, double value) {
    if (!ValidWay(way))
        return;
    const auto w = static_cast<size_t>(way);
    {
        std::lock_guard guard(lock_);
        History& h = histories_[w];
        // Until full, a value goes after the last one; once full, it overwrites the oldest at
        // first and first advances: with length 4 and first 0, the fifth value lands at index 0
        // and first becomes 1.
        if (h.count < kXTHistoryLength) {
            h.values[static_cast<size_t>((h.first + h.count) % kXTHistoryLength)] = value;
            ++h.count;
        } else {
            h.values[static_cast<size_t>(h.first)] = value;
            h.first = (h.first + 1) % kXTHistoryLength;
        }
    }
    const uint32_t counter = updateCounter_[w].load();
    // Wraps to 0 past kXTCounterMax; the timer only checks for a different value.
    updateCounter_[w].store(counter >= kXTCounterMax ? 0 : counter + 1);
}

void TXTDiagrams::RequestClear(int way) {
    if (ValidWay(way))
        clearDiagram_[static_cast<size_t>(way)] = true;
}

void TXTDiagrams::RequestClearAll() {
    for (auto& flag : clearDiagram_)
        flag = true;
}

uint32_t TXTDiagrams::UpdateCounter(int way) const {
    return ValidWay(way) ? updateCounter_[static_cast<size_t>(way)].load() : 0;
}

void TXTDiagrams::CopyHistory(int way, std::vector<double>& out) const {
    out.clear();
    if (!ValidWay(way))
        return;
    std::lock_guard guard(lock_);
    const History& h = histories_[static_cast<size_t>(way)];
    out.reserve(kXTHistoryLength);
    for (int i = 0; i < h.count; ++i)
        out.push_back(h.values[static_cast<size_t>((h.first + i) % kXTHistoryLength)]);
}

void TXTDiagrams::TimerDrawXTTimer(const TDlgProgramSettings& settings,
                                   std::array<TXTChartUpdate, kXTDiagramWays>& updates) {
    for (auto& u : updates) {
        // Reset first, so a Closing return leaves no stale update.
        u.Title.reset();
        u.Redraw = false;
        u.Clear = false;
    }
    if (Closing)
        return;
    const std::optional<std::string> title = XTDiagramTitle(settings);
    for (int way = 0; way < kXTDiagramWays; ++way) {
        const auto w = static_cast<size_t>(way);
        TXTChartUpdate& u = updates[w];
        u.Title = title;
        const uint32_t counter = updateCounter_[w].load();
        if (drawnCounter_[w] != counter) {
            // Stored even when there are too few values to draw, so the chart waits for the next
            // change.
            drawnCounter_[w] = counter;
            CopyHistory(way, u.Values);
            if (static_cast<int>(u.Values.size()) >= kXTMinValuesToDraw) {
                u.Redraw = true;
                u.Colour = settings.ColorsForMeasureWays[way];
            }
        }
    }
    for (int way = 0; way < kXTDiagramWays; ++way) {
        const auto w = static_cast<size_t>(way);
        // Clears run after the copy, so one tick can report Redraw with old values and Clear
        // together; only first and count are reset, and the update counter stays.
        if (!clearDiagram_[w].exchange(false))
            continue;
        {
            std::lock_guard guard(lock_);
            histories_[w].first = 0;
            histories_[w].count = 0;
        }
        updates[w].Clear = true;
    }
}

} // namespace tarvix
