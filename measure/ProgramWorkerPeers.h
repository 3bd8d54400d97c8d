#pragma once
#include "measure/WorkerPeers.h"

namespace tarvix {

class Program;

// The peers of the workers and volume threads as the program wires them: the
// measure manager's flags and display fields, and the way's server pair as far
// as the program's thread table knows it. The views and the PLC records are
// left to their owners (the base class's defaults) until they take part.
class CProgramWorkerPeers : public IMeasureWorkerPeers {
public:
    explicit CProgramWorkerPeers(Program& program) : program_(program) {}

    bool ServerPairRuns(int way) const override;

private:
    Program& program_;
};

} // namespace tarvix
