/*
 * Precomputes the sines and cosines that CCalibrationTransform::Apply uses, so each point costs
 * only multiplications and additions.
 */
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
    // AdditionAngle is in degrees, so 90 becomes pi/2; a zero angle lets Apply skip its third
    // rotation.
    const double c = params.AdditionAngle * std::numbers::pi / 180.0;
    addRotation_ = c != 0.0;
    cosAdd_ = std::cos(c);
    sinAdd_ = std::sin(c);
    const double theta = params.SensorAngle + c;
    cosTheta_ = std::cos(theta);
    sinTheta_ = std::sin(theta);
}

} // namespace tarvix
