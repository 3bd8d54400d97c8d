#include "measure/MeasureManager.h"

#include "core/Program.h"

namespace tarvix {

void CMeasureManager::Execute() {
    const ProfileHandOff handOff = program_.ProfileHandOffView();
    while (!Terminated()) {
        uint32_t scanIndex = 0;
        if (!handOff.TakeReadyIndex(ReadPosition, scanIndex))
            SleepFor(1);
    }
}

} // namespace tarvix
