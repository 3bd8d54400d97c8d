/*
 * Reports whether a way's command interpreter and result server threads are both present in the
 * program's thread table.
 */
#include "measure/ProgramWorkerPeers.h"

#include "core/Program.h"

namespace tarvix {

bool CProgramWorkerPeers::ServerPairRuns(int way) const {
    if (way < 0 || way >= kMaxWays)
        return false;
    return program_.CommandInterpreterThreads[way].load() != nullptr &&
           program_.TcpServerResultThreads[way].load() != nullptr;
}

} // namespace tarvix
