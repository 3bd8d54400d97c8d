#pragma once
// What the cross-section workers ask of the measuring methods (virtual bottom
// teach-in, proof check, diameter, single measurement), and the result records
// the methods fill. The methods themselves implement IMeasuringMethods; the
// base class answers every call with failure, and the worker then produces
// nothing for that snapshot.
#include <complex>
#include <vector>

namespace tarvix {

// Diameter and ovality of a round cross-section, millimetres.
struct structMeasureDiameterResult {
    double Diameter; // twice the fitted radius
    double MinDiameter;
    double MaxDiameter;
    double CenterX;
    double CenterZ;
    double Ovality; // MaxDiameter - MinDiameter
};

// The values of the selected single measurement (at most four).
struct structSingleMeasurementResults {
    double Values[4];
};

// What the live picture draws for a single measurement.
struct structSingleMeasDataForDrawing {
    std::complex<double> LeftEdge;
    std::complex<double> RightEdge;
    double Value;
    bool Valid;
};

// Inputs of the proof check, taken from the job.
struct structProofCheckParameters {
    int TypeOfProofCheckMeasurement = 1; // 0 line, 1 polynomial, 2 circle
    int PolynomOrderForProofCheck = 2;
    double SmallestHoleTolerance = 2.0;
    double HeightUpperTolerance = 1.0;
    double HeightLowerTolerance = -1.0;
    int PolynomBufferSize = 1;
    bool UsePolynomBufferSize = false;
};

// Outputs of the proof check.
struct structProofCheckResult {
    double HighestDeviation = 0.0;
    double LowestDeviation = 0.0;
    std::complex<double> HighestPoint;
    std::complex<double> LowestPoint;
    bool Hole = false;
    double HoleSize = 0.0;
    std::complex<double> HolePosition;
    bool TooHigh = false;
    bool TooLow = false;
    double LineSlope = 0.0;
    double LineOffset = 0.0;
    bool LineXOverZ = false;
    double Polynom[10] = {};
    double CircleX = 0.0;
    double CircleZ = 0.0;
    double CircleRadius = 0.0;
};

// The measuring methods as the workers call them: `points` are the compacted
// non-zero points of one snapshot. Each returns false when it produced no
// result. The base class reports failure for every method.
class IMeasuringMethods {
public:
    virtual ~IMeasuringMethods() = default;

    // Teaches the virtual bottom from one snapshot (stores and saves it).
    virtual bool MeasureVirtualBottom(const std::complex<double>* points, int count) {
        (void)points;
        (void)count;
        return false;
    }
    virtual bool GetHeightAndOkNotOk(const structProofCheckParameters& params,
                                     const std::complex<double>* points, int count,
                                     structProofCheckResult& result) {
        (void)params;
        (void)points;
        (void)count;
        (void)result;
        return false;
    }
    virtual bool GetDiameterResult(structMeasureDiameterResult& result,
                                   const std::complex<double>* points, int count) {
        (void)result;
        (void)points;
        (void)count;
        return false;
    }
    virtual bool GetSingleResult(structSingleMeasurementResults& result,
                                 structSingleMeasDataForDrawing& drawing,
                                 const std::complex<double>* points, int count) {
        (void)result;
        (void)drawing;
        (void)points;
        (void)count;
        return false;
    }
};

} // namespace tarvix
