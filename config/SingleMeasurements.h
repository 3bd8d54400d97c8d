#pragma once
// User-defined single measurements (measuring method 7). The program fixes the
// definitions, their measurements and parameters; a job holds only the bands
// and the parameter values, which workers and servers read while the GUI
// thread may change them.
#include "config/Setting.h"

#include <string>

namespace tarvix {

constexpr int kMaxSingleMeasurementDefinitions = 4;
constexpr int kMaxMeasurementsPerDefinition = 4;
constexpr int kMaxDynamicParameters = 5;

enum class TDynamicParamType { Bool = 0, Int = 1, Float = 2 };

struct structDynamicParameter {
    std::string Name;
    TDynamicParamType Type = TDynamicParamType::Bool;
    // The value of its type: a bool is 0 or 1, an int a whole number.
    Setting<double> Value{0.0};
};

struct structSingleMeasurement {
    std::string Name; // the settings page shows Name + " settings"
    std::string SecondName;
    Setting<double> UpperTolerance{0.0};
    Setting<double> LowerTolerance{0.0};
    Setting<double> UpperWarning{0.0};
    Setting<double> LowerWarning{0.0};
    int AmountOfDynamicParams = 0;
    structDynamicParameter DynamicParams[kMaxDynamicParameters];
};

struct structCoupleOfSingleMeasurements {
    std::string Name; // offered under this name in the method selector
    int AmountOfMeasurements = 0;
    structSingleMeasurement Measurements[kMaxMeasurementsPerDefinition];
};

} // namespace tarvix
