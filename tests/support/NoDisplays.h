#pragma once
// Connects the display sinks of a station without a screen to a program, as
// the headless program does; they stay for the whole test program.
#include "core/Program.h"
#include "measure/DisplaySinks.h"

namespace tarvix::test_support {

inline void ConnectNoDisplays(Program& program) {
    static CNoDisplays none;
    program.SetDisplaySinks(none.LivePicture, none.View3D, none.Diagrams);
}

} // namespace tarvix::test_support
