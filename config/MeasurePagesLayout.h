#pragma once
// Which pages of the settings dialog's job settings a measuring method shows:
// the pages of `PageControlMeasureSettings` and `PageControlMeasureType`, their
// captions, and for a single-measurement method the sub-pages of its
// measurements and where their dynamic parameter controls stand. Plain data,
// so the rules are tested without a display; the dialog only applies it.
#include "config/SingleMeasurements.h"

#include <array>
#include <string>
#include <vector>

namespace tarvix {

// Pages of `PageControlMeasureSettings`, in order.
enum TMeasureSettingsPage : int {
    PageMeasuringSettings = 0, // holds `PageControlMeasureType`
    PageBottomSettings = 1,
    PageCalibrationSettings = 2,
    PageSavingOptions = 3,
};
constexpr int kMeasureSettingsPages = 4;

// Pages of `PageControlMeasureType`, in order.
enum TMeasureTypePage : int {
    PageVolume = 0,
    PageProofCheck = 1,
    PageDiameter = 2,
    PageAverageMedian = 3, // always shown, with its own caption
    PageSingleMeasurements = 4,
};
constexpr int kMeasureTypePages = 5;

// Where one dynamic parameter's controls stand on its measurement's sub-page:
// the label at (LabelLeft, Top), the value control at the same top,
// kDynamicParamGap pixels right of the label.
struct TDynamicParamPlacement {
    int Measurement = 0; // sub-page k
    int Parameter = 0;   // p
    int LabelLeft = 0;
    int Top = 0;

    bool operator==(const TDynamicParamPlacement&) const = default;
};
constexpr int kDynamicParamGap = 10;

struct TMeasurePagesLayout {
    std::array<bool, kMeasureSettingsPages> SettingsPageVisible{};
    int ActiveSettingsPage = -1; // the first visible page, -1 if none
    // `PageControlMeasureSettings` itself: visible while one of its pages is.
    bool MeasureSettingsVisible = false;

    std::array<bool, kMeasureTypePages> TypePageVisible{};
    // Captions of the pages other than "Average/Median settings": the method's
    // name + " settings" when visible, empty when hidden.
    std::array<std::string, kMeasureTypePages> TypePageCaption{};

    // Single-measurement method: sub-page k shows measurement k.
    std::array<bool, kMaxMeasurementsPerDefinition> SingleSubPageVisible{};
    std::array<std::string, kMaxMeasurementsPerDefinition> SingleSubPageCaption{};
    std::vector<TDynamicParamPlacement> DynamicParams;
};

// The pages for the method `type` offered as `methodName` in the selector.
// `definition` is the single-measurement definition of that name (nullptr when
// there is none); it is used only for the single-measurement method.
TMeasurePagesLayout LayoutMeasurePages(int type, const std::string& methodName,
                                       const structCoupleOfSingleMeasurements* definition);

} // namespace tarvix
