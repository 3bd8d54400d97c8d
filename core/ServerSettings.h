#pragma once
// What the server settings dialog does, without the dialog: the values it
// shows, the port check of its OK button and the create / re-create / remove
// rule that runs after OK.
#include <array>
#include <string>

namespace tarvix {

class Program;

struct ServerDialogValues {
    std::array<bool, 4> Active{};    // "Activate"
    std::array<int, 4> LoopPort{};   // "Port of loop-server"
    std::array<int, 4> ResultPort{}; // "Port of result-server"
};

// The values shown when the dialog opens: a server is active when both its
// loop and its result server run; the ports come from the settings.
ServerDialogValues ServerDialogShow(const Program& program);

// The warning of the OK button: "Please use different port numbers" when two of
// the first three loop ports are equal, else empty. It does not keep the
// dialog open.
std::string ServerDialogPortWarning(const ServerDialogValues& values);

// OK: stores the eight ports in the settings, then for each server in order:
// inactive -> the pair is removed; active and running -> re-created when a port
// differs from `before`; active and not running -> created.
void ServerDialogApply(Program& program, const ServerDialogValues& before,
                       const ServerDialogValues& after);

} // namespace tarvix
