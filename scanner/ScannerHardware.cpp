/*
 * Implements IScannerHardware over the real links. Each call looks up the link or control thread
 * through the injected functions at the moment of the call, so nothing is cached between calls. A
 * missing link, whether its index is out of range or the function gives nullptr, makes queries
 * return fixed defaults (false, 2048, empty range and field of view) and makes commands do
 * nothing.
 */
#include "scanner/ScannerHardware.h"

#include "scanner/Q3LNFormScanner.h"
#include "scanner/ScannerThread.h"

namespace tarvix {

CScannerLinks::CScannerLinks(LinkOf link, ControlThreadOf controlThread)
    : link_(std::move(link)), controlThread_(std::move(controlThread)) {}

TpQ3LNFormScanner* CScannerLinks::Link(int scanner) const {
    // The range check comes first, so link_ is only ever asked for an index from 0 to kMaxScanners
    // - 1.
    if (scanner < 0 || scanner >= kMaxScanners)
        return nullptr;
    return link_(scanner);
}

bool CScannerLinks::IsConnected(int scanner) const {
    const TpQ3LNFormScanner* link = Link(scanner);
    return link && link->IsConnected();
}

bool CScannerLinks::LaserIsOn(int scanner) const {
    const TpQ3LNFormScanner* link = Link(scanner);
    return link && link->LaserIsOn;
}

void CScannerLinks::TurnLaserOn(int scanner) {
    if (TpQ3LNFormScanner* link = Link(scanner))
        link->TurnLaserOnUnsafe();
}

void CScannerLinks::TurnLaserOff(int scanner) {
    if (TpQ3LNFormScanner* link = Link(scanner))
        link->TurnLaserOffUnsafe();
}

void CScannerLinks::SetMaxPeakMethod(int scanner, int doSortPics) {
    if (TpQ3LNFormScanner* link = Link(scanner))
        link->SetMaxPeakMethod(doSortPics);
}

void CScannerLinks::SendCommand(int scanner, const ScannerRegisterCommand& command) {
    if (TpQ3LNFormScanner* link = Link(scanner))
        link->SendCommand(command.data(), command.size());
}

int CScannerLinks::GetTypeOfScanner(int scanner) const {
    const TpQ3LNFormScanner* link = Link(scanner);
    // With no link, the result is the value for a scanner whose table is not the 1280-column kind.
    return link ? link->GetTypeOfScanner() : 2048;
}

LinRange CScannerLinks::Range(int scanner) const {
    const TpQ3LNFormScanner* link = Link(scanner);
    return link ? link->Range() : LinRange{};
}

FieldOfView CScannerLinks::FieldOfViewCorners(int scanner) const {
    const TpQ3LNFormScanner* link = Link(scanner);
    return link ? link->FieldOfViewCorners() : FieldOfView{};
}

void CScannerLinks::AttachLiveView(ILiveProfileSink* sink) {
    // Each link's own detach waits for its hand-overs in progress. Going through every link in
    // turn therefore makes a nullptr call return only once no link is handing over. Absent links
    // are skipped.
    for (int s = 0; s < kMaxScanners; ++s) {
        if (TpQ3LNFormScanner* link = Link(s))
            link->AttachLiveView(sink);
    }
}

void CScannerLinks::RequestSettingsChanged() {
    // Each request only sets a flag for the control thread to pick up; with no control thread, the
    // request is dropped.
    if (CScannerThread* control = controlThread_())
        control->SettingsChanged = true;
}

void CScannerLinks::RequestApplyMatrixSettings() {
    if (CScannerThread* control = controlThread_())
        control->ApplyMatrixSettingsRequest = true;
}

void CScannerLinks::RequestRestart() {
    if (CScannerThread* control = controlThread_())
        control->RestartRequest = true;
}

} // namespace tarvix
