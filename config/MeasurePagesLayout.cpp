/*
 * Works out, from a measuring method's type, which job-settings pages and type pages are visible,
 * which page opens first and their captions, and for a single-measurement method the sub-pages and
 * pixel positions of each dynamic parameter. ShowSingleMeasurements fills that per-measurement
 * part, and LayoutMeasurePages calls it only for that method; the result is returned by value and
 * touches no widget.
 */
#include "config/MeasurePagesLayout.h"

#include "config/ProgramSettings.h"

#include <algorithm>

namespace tarvix {

namespace {

// Parameter p's row is 30 px below that of p - 1, starting at 110, so p = 0, 1, 2 stand at 110,
// 140 and 170.
constexpr int kDynamicParamLeft = 10;
constexpr int kDynamicParamFirstTop = 110;
constexpr int kDynamicParamStep = 30;

void ShowSingleMeasurements(const structCoupleOfSingleMeasurements& definition,
                            TMeasurePagesLayout& layout) {
    // Clamped so a bad count never indexes past the fixed-size sub-page and measurement arrays; a
    // negative count shows nothing.
    const int count = std::clamp(definition.AmountOfMeasurements, 0, kMaxMeasurementsPerDefinition);
    for (int k = 0; k < count; ++k) {
        const structSingleMeasurement& m = definition.Measurements[k];
        layout.SingleSubPageVisible[k] = true;
        layout.SingleSubPageCaption[k] = m.Name + " settings";
        const int params = std::clamp(m.AmountOfDynamicParams, 0, kMaxDynamicParameters);
        for (int p = 0; p < params; ++p) {
            layout.DynamicParams.push_back(
                {k, p, kDynamicParamLeft, kDynamicParamFirstTop + kDynamicParamStep * p});
        }
    }
}

} // namespace

TMeasurePagesLayout LayoutMeasurePages(int type, const std::string& methodName,
                                       const structCoupleOfSingleMeasurements* definition) {
    TMeasurePagesLayout layout;
    // Both calibration types hide the measuring page, and the calibration page is shown only for
    // plain calibration, so the virtual-bottom type shows none of the four pages and gets
    // ActiveSettingsPage -1.
    const bool calibration = type == MeasureTypeCalibration || type == MeasureTypeVirtualBottom;
    auto& pages = layout.SettingsPageVisible;
    pages[PageMeasuringSettings] = !calibration;
    pages[PageBottomSettings] = !calibration && type != MeasureTypeProofCheck &&
                                type != MeasureTypeDiameter && type != MeasureTypeSingleMeasurement;
    pages[PageCalibrationSettings] = type == MeasureTypeCalibration;
    pages[PageSavingOptions] = type == MeasureTypeProofCheck || type == MeasureTypeDiameter ||
                               type == MeasureTypeSingleMeasurement;
    // Proof check, for instance, shows pages 0 and 3, so page 0 opens first.
    const auto first = std::find(pages.begin(), pages.end(), true);
    layout.ActiveSettingsPage =
        first == pages.end() ? -1 : static_cast<int>(std::distance(pages.begin(), first));
    layout.MeasureSettingsVisible = first != pages.end();

    auto& typePages = layout.TypePageVisible;
    typePages[PageAverageMedian] = true;
    switch (type) {
    case MeasureTypeVolumeLinearClosed:
    case MeasureTypeVolumeCircularClosed:
        typePages[PageVolume] = true;
        break;
    case MeasureTypeProofCheck:
        typePages[PageProofCheck] = true;
        break;
    case MeasureTypeDiameter:
        typePages[PageDiameter] = true;
        break;
    case MeasureTypeSingleMeasurement:
        typePages[PageSingleMeasurements] = true;
        if (definition != nullptr) {
            ShowSingleMeasurements(*definition, layout);
        }
        break;
    default:
        break;
    }
    // Only visible pages get the method name as caption; hidden ones keep an empty string.
    for (int page = 0; page < kMeasureTypePages; ++page) {
        if (page != PageAverageMedian && typePages[page]) {
            layout.TypePageCaption[page] = methodName + " settings";
        }
    }
    return layout;
}

} // namespace tarvix
