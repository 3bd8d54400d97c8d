#pragma once
#include "platform/Thread.h"

namespace tarvix {

class Program;

// The scanner control thread: starts, stops and synchronises the scanners and
// watches their data.
class CScannerThread : public CThread {
public:
    explicit CScannerThread(Program& program) : program_(program) {}

protected:
    // Runs its supervision loop in 2 ms steps.
    void Execute() override;

    Program& program_;
};

} // namespace tarvix
