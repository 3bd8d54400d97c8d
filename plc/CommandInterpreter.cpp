#include "plc/CommandInterpreter.h"

namespace tarvix {

void CCommandInterpreter::Execute() {
    while (!Terminated())
        SleepFor(5);
}

} // namespace tarvix
