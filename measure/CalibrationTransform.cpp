#include "measure/CalibrationTransform.h"

#include <cmath>
#include <numbers>

namespace tarvix {

void CCalibrationTransform::Set(const CalibrationParameters& params, bool useOldCalibration) {
    old_ = useOldCalibration;
    xt_ = params.XTranslation;
    yt_ = params.YTranslation;
    xo_ = params.XOffset;
    yo_ = params.YOffset;
    const double a = params.OwnAngle * -0.5;
    cosOwn_ = std::cos(a);
    sinOwn_ = std::sin(a);
    cosSensor_ = std::cos(params.SensorAngle);
    sinSensor_ = std::sin(params.SensorAngle);
    const double c = params.AdditionAngle * std::numbers::pi / 180.0;
    addRotation_ = c != 0.0;
    cosAdd_ = std::cos(c);
    sinAdd_ = std::sin(c);
    const double theta = params.SensorAngle + c;
    cosTheta_ = std::cos(theta);
    sinTheta_ = std::sin(theta);
}

std::complex<double> CCalibrationTransform::Apply(std::complex<double> p) const {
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

} // namespace tarvix
