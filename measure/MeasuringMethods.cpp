/*
 * Provides one shared instance of the base methods, which fail every call.
 */
#include "measure/MeasuringMethods.h"

namespace tarvix {

IMeasuringMethods& NotBuiltMeasuringMethods() {
    static IMeasuringMethods notBuilt;
    return notBuilt;
}

} // namespace tarvix
