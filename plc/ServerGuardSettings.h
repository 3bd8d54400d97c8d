#pragma once
#include "plc/ClientGate.h"

namespace tarvix {

class TDlgProgramSettings;

// The guard of server pair `pair` (0..3) from the settings: its allowed PLC
// addresses and the loop server's receive time-out. Entries of the address
// list that do not parse are left out with a warning.
ServerGuard ServerGuardOf(const TDlgProgramSettings& settings, int pair);

} // namespace tarvix
