#pragma once
#include <complex>

namespace tarvix {

// The seven alignment values of one scanner, as stored in its settings
// section. OwnAngle and SensorAngle are radians, AdditionAngle is degrees.
struct CalibrationParameters {
    double XTranslation = 0.0;
    double YTranslation = 0.0;
    double XOffset = 0.0;
    double YOffset = 0.0;
    double OwnAngle = 0.0;
    double SensorAngle = 0.0;
    double AdditionAngle = 0.0;

    bool operator==(const CalibrationParameters&) const = default;
};

// Moves the points of one scanner into the common coordinate system. The
// sines and cosines are computed once in Set(), so Apply() is cheap enough
// for every point of every snapshot.
class CCalibrationTransform {
public:
    // `useOldCalibration`: true for the rectangle-body method, false for the
    // method with a drawing transformation file.
    void Set(const CalibrationParameters& params, bool useOldCalibration);

    // Transformed point. The "no point" value (0, 0) is returned unchanged.
    std::complex<double> Apply(std::complex<double> p) const;

private:
    bool old_ = true;
    double xt_ = 0.0, yt_ = 0.0, xo_ = 0.0, yo_ = 0.0;
    double cosOwn_ = 1.0, sinOwn_ = 0.0;       // rotation by OwnAngle * -0.5
    double cosSensor_ = 1.0, sinSensor_ = 0.0; // SensorAngle (new method)
    bool addRotation_ = false;                 // AdditionAngle != 0 (new method)
    double cosAdd_ = 1.0, sinAdd_ = 0.0;       // AdditionAngle (new method)
    double cosTheta_ = 1.0, sinTheta_ = 0.0;   // SensorAngle + AdditionAngle (old method)
};

inline std::complex<double> CCalibrationTransform::Apply(std::complex<double> p) const {
    if (p == std::complex<double>(0.0, 0.0))
        return p;
    // Into the scanner's corner frame: translate to the corner, turn by half
    // the own angle.
    const double dx = p.real() - xt_;
    const double dz = p.imag() - yt_;
    const double x1 = dx * cosOwn_ - dz * sinOwn_;
    const double z1 = dx * sinOwn_ + dz * cosOwn_;
    if (old_) {
        // Rectangle body: the corner sits YOffset above the body's centre.
        const double zs = z1 + yo_;
        return {x1 * cosTheta_ - zs * sinTheta_, x1 * sinTheta_ + zs * cosTheta_};
    }
    double x2 = x1 * cosSensor_ - z1 * sinSensor_ + xo_;
    double z2 = x1 * sinSensor_ + z1 * cosSensor_ + yo_;
    if (addRotation_) {
        const double x3 = x2 * cosAdd_ - z2 * sinAdd_;
        z2 = x2 * sinAdd_ + z2 * cosAdd_;
        x2 = x3;
    }
    return {x2, z2};
}

// Display mirroring: X negated when `mirrorX`, Z negated when `mirrorY`.
// (0, 0) stays (0, 0) with positive zeros, so a recorded file shows no "-0".
inline std::complex<double> Mirror(std::complex<double> p, bool mirrorX, bool mirrorY) {
    if (p == std::complex<double>(0.0, 0.0))
        return {0.0, 0.0};
    return {mirrorX ? -p.real() : p.real(), mirrorY ? -p.imag() : p.imag()};
}

} // namespace tarvix
