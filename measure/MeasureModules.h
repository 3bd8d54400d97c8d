#pragma once
// The measuring methods besides the volume: the teach-in of the virtual
// conveyor bottom, the proof check (heights and holes against a reference
// line, polynomial or circle), the diameter (circle fit with minimum, maximum
// and ovality) and the single measurement (width between two edges).
//
// Every cross-section worker of every way calls the same instance, so the
// only state kept between calls, the coefficient histories of the proof
// check's polynomial, lives under `cs_for_vectors`. Each method works on the
// compacted non-zero points of one snapshot and reports "no result" by
// returning false.
#include "geometry/Point.h"
#include "measure/MeasuringMethods.h"
#include "platform/Sync.h"

#include <functional>
#include <memory>
#include <vector>

namespace tarvix {

class TDlgProgramSettings;

// The most coefficients the proof check's polynomial uses (order 6).
inline constexpr int kMaxProofCheckCoefficients = 7;

class CMeasureModules : public IMeasuringMethods {
public:
    // The settings object held by `settings` (looked up at every call, so that
    // the owner may replace it) receives the taught bottom and names the
    // selected single measurement; `csForVectors` guards the coefficient
    // histories. Both references outlive the methods.
    CMeasureModules(const std::shared_ptr<TDlgProgramSettings>& settings,
                    CriticalSection& csForVectors);

    // Fits a parabola to the points, stores it as the settings' bottom
    // polynomial, hands it to the live picture and saves the program settings.
    // False (nothing stored) with fewer than 10 points, when no parabola can
    // be fitted or without a settings object.
    bool MeasureVirtualBottom(const Point* points, int count) override;

    // The proof check. True when the deviations (or, for an unknown reference
    // type, only the hole) were determined.
    bool GetHeightAndOkNotOk(const structProofCheckParameters& params, const Point* points,
                             int count, structProofCheckResult& result) override;

    // Diameter of the Landau circle through the points, with the smallest and
    // largest diameter after leaving out a fifteenth of the distances at each
    // end. False with fewer than 20 points, for a profile that hardly curves
    // (flatter than an arc of about six degrees) or when the fit does not
    // converge.
    bool GetDiameterResult(structMeasureDiameterResult& result, const Point* points,
                           int count) override;

    // The single measurement of the definition selected in the settings
    // (false without a settings object).
    bool GetSingleResult(structSingleMeasurementResults& result,
                         structSingleMeasDataForDrawing& drawing, const Point* points,
                         int count) override;

    // The same for an explicit definition: 0 the width (with `surfaceLength`
    // the length of the surface line instead of the edge distance), 1 the
    // constant 4.0, anything else no result.
    static bool SingleResultOf(int definition, bool surfaceLength,
                               structSingleMeasurementResults& result,
                               structSingleMeasDataForDrawing& drawing, const Point* points,
                               int count);

    // Receives the taught bottom polynomial (the live picture). Empty: none.
    void SetBottomPolynomSink(std::function<void(std::vector<double>)> sink);

private:
    // Polynomial reference of the proof check; false when no polynomial fits.
    bool PolynomReference(const structProofCheckParameters& params, std::vector<Point>& pts,
                          structProofCheckResult& result);
    // Replaces the coefficients by the means of their histories.
    void AverageCoefficients(int size, int order, double* coefs);

    const std::shared_ptr<TDlgProgramSettings>& settings_;
    CriticalSection& cs_for_vectors;
    std::vector<double> coefficientHistory_[kMaxProofCheckCoefficients]; // under cs_for_vectors

    std::mutex sinkCS_;
    std::function<void(std::vector<double>)> bottomSink_;
};

} // namespace tarvix
