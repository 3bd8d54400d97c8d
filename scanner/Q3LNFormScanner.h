#pragma once
// The link to one scanner: its TCP client, the reassembly and decoding of its
// frames, the hand-off of its profiles into the profile store, and the commands
// that configure it. Four exist for the life of the program.
#include "measure/Limits.h"
#include "scanner/Ethernet.h"
#include "scanner/FrameStream.h"
#include "scanner/ScannerLiveView.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tarvix {

class CMeasureStores;
class TpQ3LNFormScanner;
struct ProfileRecord;

// The program's four scanner links, indexed by scanner.
using ScannerLinkTable = std::array<std::atomic<TpQ3LNFormScanner*>, kMaxScanners>;

class TpQ3LNFormScanner : public IFrameSink {
public:
    // The link writes into the profile store of `stores` and, once its
    // announcement clears older records, tells the other links of `links`.
    // Both outlive it.
    TpQ3LNFormScanner(CMeasureStores& stores, ScannerLinkTable& links);
    ~TpQ3LNFormScanner() override;
    TpQ3LNFormScanner(const TpQ3LNFormScanner&) = delete;
    TpQ3LNFormScanner& operator=(const TpQ3LNFormScanner&) = delete;

    // --- connection -----------------------------------------------------------
    // Stops a running client, resets the link for a fresh start (no frame,
    // nothing collected, counters 0, publication held), stores the scanner index
    // and starts the client.
    void StartScannerConnectThread(const std::string& address, unsigned port, int scannerIndex);
    // Starts (or re-addresses) the client with the port as decimal text.
    void QenGLScannerStart(const std::string& address, unsigned port);
    // Stops the client; returns once its receive thread has ended.
    void StopScannerConnectThread(int scannerIndex);

    // What the main window's start check box of this scanner does: switched on
    // (receive time-out 3000 ms, stop, start with the given address and port) or
    // off (time-out 0, stop).
    void SwitchOn(const std::string& address, unsigned port, int scannerIndex);
    void SwitchOff();
    bool IsSwitchedOn() const { return SwitchedOn; }

    // Receive idle time-out of the connection in ms; 0 drops the connection at
    // the next idle poll.
    void TCPClientSetRecvTimeOut(uint32_t ms) {
        if (ms == 0)
            stopping_ = true;
        Client.TCPClientSetRecvTimeOut(ms);
    }
    // Connection stop flag: asks the receive thread to finish.
    void RequestConnectionStop() {
        stopping_ = true;
        Client.RequestStop();
    }
    bool IsConnected() const { return Client.TCPClientIsConnected() != 0; }

    // --- commands (sent only while connected; nothing is reported) -----------
    void SetCameraOnDelay(int delay);
    void SetExposure(int shutterTime);
    void SetMaxPeakMethod(int doSortPics);
    void SetFrequency(int frequency);
    void SetSoftTrigger(int ignored);
    void SendSomeCommand(const std::string& text);
    void TurnLaserOnUnsafe();
    void TurnLaserOffUnsafe();
    void SendCommand(const void* bytes, size_t count);
    // 1280 for a table of a 1280-column sensor, else 2048.
    int GetTypeOfScanner() const;

    // --- decoding ---------------------------------------------------------------
    // Writes a decoded profile into the profile store and announces its scan
    // index once every configured scanner has delivered it. Does nothing while
    // acquisition is not active.
    void ReadMmCoordinates(const _DECODEDSCAN& scan, const LinDat& table);
    void ProfileDecoded(const _DECODEDSCAN& scan, const LinDat& table) override {
        ReadMmCoordinates(scan, table);
    }

    // The receive thread's callbacks (sender = the link).
    static void Q3LNEthernetScannerClientConnected(void* sender);
    static void Q3LNEthernetScannerClientDisconnecting(void* sender);
    static void Q3LNEthernetScannerClientDisconnected(void* sender);
    static void Q3LNEthernetScannerClientReceivedData(void* sender, const uint8_t* bytes,
                                                      size_t count);

    FieldOfView FieldOfViewCorners() const { return Stream.GetFieldOfView(); }
    // The range block of the scanner's table (all 0 without one).
    LinRange Range() const { return Stream.GetRange(); }
    bool LinDataLoaded() const { return Stream.LinDataIsLoaded(); }
    // Tables that did not parse ("Linerizaton error"); the window shows a new one.
    uint32_t LinearisationErrors() const { return Stream.LinearisationErrors.load(); }

    // --- state shared with the control thread and the window ------------------
    std::atomic<int> ScannerIndex{0};
    std::atomic<bool> AcquisitionActive{false}; // frames reach the profile store
    std::atomic<bool> HoldPublication{false};   // store, but do not announce
    std::atomic<bool> PublicationHeld{false};   // a frame arrived while held
    std::atomic<bool> ResyncPending{false};     // first announcement clears older records
    std::atomic<uint32_t> HandedOffFrames{0};   // frames handed off since the last count
    bool WakeOwed = false; // receive thread: an announcement of this read has not woken the manager
    std::atomic<uint32_t> CurrentSlot{0};       // scan index of the last frame
    std::atomic<bool> SlotReportRequest{false}; // report the next frame's slot
    std::atomic<uint32_t> ReportedSlot{0};
    std::atomic<int32_t> FramesPerSecond{0};
    // Shown beside the picture and reset by the operator or a scanner start.
    std::atomic<int32_t> PictureErrorCount{0};
    std::atomic<bool> LaserIsOn{false};
    // --- live view of the scanner settings dialog ------------------------------
    // While a sink is attached, each profile written into the profile store is
    // handed to it right after, on the receive thread; with none attached the
    // link does nothing more than look at the pointer. nullptr detaches, and
    // returns once no hand-over to the old sink is in progress any more.
    void AttachLiveView(ILiveProfileSink* sink);
    bool LiveViewAttached() const { return LiveView.load() != nullptr; }

    // Connections lost (or closed) after they were up, since the link was made.
    std::atomic<uint32_t> LinksLost{0};
    // Chunks received, saturating at 255; the control thread resets it.
    std::atomic<uint8_t>& ChunkCounter() { return Stream.ChunkCounter; }

    CEthernet Client;

private:
    void SendText(const std::string& text);
    void HandToLiveView(int scanner, const ProfileRecord& record);

    CMeasureStores& stores_;
    ScannerLinkTable& links_;
    CFrameStream Stream;
    std::atomic<bool> SwitchedOn{false}; // the start check box
    std::atomic<ILiveProfileSink*> LiveView{nullptr};
    std::atomic<int> LiveViewCalls{0}; // hand-overs to LiveView in progress
    // Receive thread: the connection is up (between the two callbacks).
    std::atomic<bool> linkUp_{false};
    // The client is being stopped on purpose: its end is no loss.
    std::atomic<bool> stopping_{false};
    // Stops the client on purpose.
    void StopClient();
};

} // namespace tarvix
