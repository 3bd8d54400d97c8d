/*
 * Backs the server settings dialog. ServerDialogShow reads which server pairs run and the stored
 * ports. ServerDialogPortWarning checks the edited loop ports for a clash. ServerDialogApply
 * writes the ports back and brings each pair in line, using the values shown before the edit to
 * spot a port change.
 */
#include "core/ServerSettings.h"

#include "config/ProgramSettings.h"
#include "core/Program.h"

namespace tarvix {

ServerDialogValues ServerDialogShow(const Program& program) {
    ServerDialogValues v;
    const TDlgProgramSettings& s = *program.DlgProgramSettings;
    for (int i = 0; i < 4; ++i) {
        // A pair counts as active only when both its loop and its result thread exist.
        v.Active[i] = program.TcpServerLoopThreads[i].load() != nullptr &&
                      program.TcpServerResultThreads[i].load() != nullptr;
        v.LoopPort[i] = s.ServerLoopPort[i];
        v.ResultPort[i] = s.ServerResultPort[i];
    }
    return v;
}

std::string ServerDialogPortWarning(const ServerDialogValues& values) {
    for (int a = 0; a < 3; ++a)
        for (int b = a + 1; b < 3; ++b)
            if (values.LoopPort[a] == values.LoopPort[b])
                return "Please use different port numbers";
    return {};
}

void ServerDialogApply(Program& program, const ServerDialogValues& before,
                       const ServerDialogValues& after) {
    TDlgProgramSettings& s = *program.DlgProgramSettings;
    for (int i = 0; i < 4; ++i) {
        s.ServerLoopPort[i] = after.LoopPort[i];
        s.ServerResultPort[i] = after.ResultPort[i];
    }
    for (int i = 0; i < 4; ++i) {
        if (!after.Active[i]) {
            program.DeleteTCPThreads(i);
            continue;
        }
        // A running pair with unchanged ports is left alone; a port change restarts it, e.g.
        // result port 5001 changed to 5002 deletes the pair and creates it again.
        if (program.TcpServerLoopThreads[i].load()) {
            if (after.LoopPort[i] == before.LoopPort[i] &&
                after.ResultPort[i] == before.ResultPort[i])
                continue;
            program.DeleteTCPThreads(i);
        }
        program.CreateTCPThreads(after.LoopPort[i], after.ResultPort[i], i);
    }
}

} // namespace tarvix
