#pragma once
// What the scanner dialogs act on: the four scanner links (their connection,
// laser, commands, table and field of view) and the requests to the scanner
// control thread. The dialogs' rules see only this, so they are tested without
// sockets; the program hands them CScannerLinks.
#include "scanner/FrameDecode.h"
#include "scanner/FrameStream.h"
#include "scanner/ScannerCommands.h"
#include "scanner/ScannerLiveView.h"

#include <functional>

namespace tarvix {

class CScannerThread;
class TpQ3LNFormScanner;

class IScannerHardware {
public:
    virtual ~IScannerHardware() = default;

    // --- scanner `scanner` (0..3); commands go out only while it is connected
    virtual bool IsConnected(int scanner) const = 0;
    virtual bool LaserIsOn(int scanner) const = 0;
    virtual void TurnLaserOn(int scanner) = 0;
    virtual void TurnLaserOff(int scanner) = 0;
    virtual void SetMaxPeakMethod(int scanner, int doSortPics) = 0;
    virtual void SendCommand(int scanner, const ScannerRegisterCommand& command) = 0;
    // 1280 or 2048 (the sensor type of the scanner's table).
    virtual int GetTypeOfScanner(int scanner) const = 0;
    virtual LinRange Range(int scanner) const = 0;
    virtual FieldOfView FieldOfViewCorners(int scanner) const = 0;

    // Every link hands its profiles to `sink` from now on; nullptr stops that
    // and returns once no link is still handing one over.
    virtual void AttachLiveView(ILiveProfileSink* sink) = 0;

    // --- requests to the control thread (lost while it does not run)
    virtual void RequestSettingsChanged() = 0;
    virtual void RequestApplyMatrixSettings() = 0;
    virtual void RequestRestart() = 0;
};

// The real scanner links and control thread, found through the two functions
// each time (either may give nullptr: no such link, no control thread).
class CScannerLinks : public IScannerHardware {
public:
    using LinkOf = std::function<TpQ3LNFormScanner*(int scanner)>;
    using ControlThreadOf = std::function<CScannerThread*()>;
    CScannerLinks(LinkOf link, ControlThreadOf controlThread);

    bool IsConnected(int scanner) const override;
    bool LaserIsOn(int scanner) const override;
    void TurnLaserOn(int scanner) override;
    void TurnLaserOff(int scanner) override;
    void SetMaxPeakMethod(int scanner, int doSortPics) override;
    void SendCommand(int scanner, const ScannerRegisterCommand& command) override;
    int GetTypeOfScanner(int scanner) const override;
    LinRange Range(int scanner) const override;
    FieldOfView FieldOfViewCorners(int scanner) const override;
    void AttachLiveView(ILiveProfileSink* sink) override;
    void RequestSettingsChanged() override;
    void RequestApplyMatrixSettings() override;
    void RequestRestart() override;

private:
    TpQ3LNFormScanner* Link(int scanner) const;

    LinkOf link_;
    ControlThreadOf controlThread_;
};

} // namespace tarvix
