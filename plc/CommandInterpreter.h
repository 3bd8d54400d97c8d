#pragma once
#include "platform/Thread.h"

#include <atomic>

namespace tarvix {

class Program;

// The command interpreter of one server pair: turns the PLC's input block into
// actions and recomputes the output block every 5 ms. Created, owned and freed
// by the loop server thread of the same index.
class CCommandInterpreter : public CThread {
public:
    explicit CCommandInterpreter(Program& program) : program_(program) {}

    std::atomic<int> ServerIndex{0};

protected:
    // A 5 ms cycle until terminated.
    void Execute() override;

    Program& program_;
};

} // namespace tarvix
