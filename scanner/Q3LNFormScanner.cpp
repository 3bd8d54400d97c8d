/*
 * Links one scanner to the measuring stores: a TCP client delivers received bytes to a
 * CFrameStream whose sink is this object, and decoded profiles are linearised into the hand-off
 * record of their scan index. Connect and disconnect callbacks drop the stream's synchronisation,
 * so a new connection searches for a frame start afresh. The callbacks are static and get the link
 * back through their sender argument. Start and stop always go through StopClient, so the stream
 * and counters are only reset while no receive thread runs. Commands are sent as text or byte
 * sequences over the same client.
 */
#include "scanner/Q3LNFormScanner.h"

#include "config/ProgramSettings.h"
#include "measure/MeasureStores.h"
#include "scanner/ScannerCommands.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <thread>

namespace tarvix {

// The stream is built with this object as its sink, so decoded profiles come back here on the
// receive thread.
TpQ3LNFormScanner::TpQ3LNFormScanner(CMeasureStores& stores, ScannerLinkTable& links)
    : stores_(stores), links_(links), Stream(*this) {
    Client.InitVariablen(&stores, this);
    Client.TCPClientSetFunctionsPointer(
        &Q3LNEthernetScannerClientConnected, &Q3LNEthernetScannerClientDisconnecting,
        &Q3LNEthernetScannerClientDisconnected, &Q3LNEthernetScannerClientReceivedData);
}

TpQ3LNFormScanner::~TpQ3LNFormScanner() {
    StopClient();
}

void TpQ3LNFormScanner::StopClient() {
    // stopping_ is read by the Disconnected callback, which logs a close during a stop as info
    // instead of a lost link.
    stopping_ = true;
    Client.TCPClientStop();
    stopping_ = false;
}

void TpQ3LNFormScanner::StartScannerConnectThread(const std::string& address, unsigned port,
                                                  int scannerIndex) {
    StopClient(); // the link state below belongs to the receive thread
    // Safe to reset here because StopClient has just ended the receive thread; HoldPublication
    // makes the first PublishProfile calls report Held until it is cleared.
    Stream.Reset();
    HandedOffFrames = 0;
    CurrentSlot = 0;
    HoldPublication = true;
    // An index out of range is clamped: a negative one becomes 0, one beyond the last becomes
    // kMaxScanners - 1.
    ScannerIndex = std::clamp(scannerIndex, 0, kMaxScanners - 1);
    Client.SetThreadName("tarvix-rx" + std::to_string(ScannerIndex.load()));
    QenGLScannerStart(address, port);
}

void TpQ3LNFormScanner::QenGLScannerStart(const std::string& address, unsigned port) {
    Client.TCPClientStart(address, std::to_string(port));
}

void TpQ3LNFormScanner::StopScannerConnectThread(int) {
    StopClient();
}

void TpQ3LNFormScanner::SwitchOn(const std::string& address, unsigned port, int scannerIndex) {
    // Set before RequestStop so that the old connection's close is logged as intended; StopClient
    // clears it again afterwards.
    stopping_ = true;
    Client.TCPClientSetRecvTimeOut(3000);
    Client.RequestStop();
    StopScannerConnectThread(scannerIndex);
    StartScannerConnectThread(address, port, scannerIndex);
    SwitchedOn = true;
}

void TpQ3LNFormScanner::SwitchOff() {
    stopping_ = true;
    Client.TCPClientSetRecvTimeOut(0);
    Client.RequestStop();
    StopScannerConnectThread(ScannerIndex);
    SwitchedOn = false;
}

// ---- commands ----

void TpQ3LNFormScanner::SendText(const std::string& text) {
    Client.TCPClientSendData(text.data(), text.size());
}

void TpQ3LNFormScanner::SendCommand(const void* bytes, size_t count) {
    Client.TCPClientSendData(bytes, count);
}

void TpQ3LNFormScanner::SetCameraOnDelay(int delay) {
    SendText(TriggerDelayText(delay));
}
void TpQ3LNFormScanner::SetExposure(int shutterTime) {
    SendText(ExposureText(shutterTime));
}
void TpQ3LNFormScanner::SetMaxPeakMethod(int doSortPics) {
    SendText(SignalSelectionText(doSortPics));
}
void TpQ3LNFormScanner::SendSomeCommand(const std::string& text) {
    SendText(text);
}

void TpQ3LNFormScanner::SetFrequency(int frequency) {
    // Nothing is sent when the frequency yields no line time.
    if (const auto lineTime = LineTimeFromFrequency(frequency))
        SendText(LineTimeText(*lineTime));
}

void TpQ3LNFormScanner::SetSoftTrigger(int) {
    SendText(kInternalTriggerText);
}

void TpQ3LNFormScanner::TurnLaserOnUnsafe() {
    SendCommand(kLaserOnCommand.data(), kLaserOnCommand.size());
    LaserIsOn = true;
}

void TpQ3LNFormScanner::TurnLaserOffUnsafe() {
    SendCommand(kLaserOffCommand.data(), kLaserOffCommand.size());
    LaserIsOn = false;
}

int TpQ3LNFormScanner::GetTypeOfScanner() const {
    // Any width other than 1280, including 0 before a table has arrived, counts as a 2048-column
    // sensor.
    return Stream.SensorWidth() == 1280 ? 1280 : 2048;
}

// ---- receive thread ----

void TpQ3LNFormScanner::Q3LNEthernetScannerClientConnected(void* sender) {
    auto* link = static_cast<TpQ3LNFormScanner*>(sender);
    // linkUp_ lets the Disconnected callback tell a lost connection from a failed attempt.
    link->linkUp_ = true;
    link->Stream.LoseSync();
    link->SendCommand(kGreetingCommand.data(), kGreetingCommand.size());
}

void TpQ3LNFormScanner::Q3LNEthernetScannerClientDisconnecting(void*) {}

void TpQ3LNFormScanner::Q3LNEthernetScannerClientDisconnected(void* sender) {
    auto* link = static_cast<TpQ3LNFormScanner*>(sender);
    link->Stream.LoseSync();
    // Failed connection attempts end here as well; only a connection that
    // was up is lost.
    if (!link->linkUp_.exchange(false))
        return;
    link->LinksLost.fetch_add(1);
    if (link->stopping_)
        spdlog::info("scanner {}: connection closed", link->ScannerIndex.load());
    else
        spdlog::warn("scanner {}: connection lost; measuring pauses until the scanners run in "
                     "step again, and objects passing meanwhile are reported incomplete",
                     link->ScannerIndex.load());
}

void TpQ3LNFormScanner::Q3LNEthernetScannerClientReceivedData(void* sender, const uint8_t* bytes,
                                                              size_t count) {
    auto* self = static_cast<TpQ3LNFormScanner*>(sender);
    // Feed may decode several profiles from one chunk; each announced one sets WakeOwed, and the
    // manager is woken once afterwards.
    self->Stream.Feed(bytes, count);
    // The scan indexes this read completed wake the measure manager once.
    if (self->WakeOwed) {
        self->WakeOwed = false;
        self->stores_.ProfileHandOffView().WakeReaderIfSleeping();
    }
}

// After this returns, no receive thread is still inside the previous sink, so the caller may
// release it.
void TpQ3LNFormScanner::AttachLiveView(ILiveProfileSink* sink) {
    LiveView.store(sink);
    // A receive thread that read the old sink has announced itself before
    // reading it (both sequentially consistent), so it is seen here.
    while (LiveViewCalls.load() != 0)
        std::this_thread::yield();
}

void TpQ3LNFormScanner::HandToLiveView(int scanner, const ProfileRecord& record) {
    // A relaxed read only skips the counter when no sink is attached; the sink used is reread
    // after the counter has been raised.
    if (LiveView.load(std::memory_order_relaxed) == nullptr)
        return;
    LiveViewCalls.fetch_add(1);
    if (ILiveProfileSink* sink = LiveView.load())
        sink->LiveProfile(scanner, record.points, record.intensities);
    LiveViewCalls.fetch_sub(1, std::memory_order_release);
}

void TpQ3LNFormScanner::ReadMmCoordinates(const _DECODEDSCAN& scan, const LinDat& table) {
    // While acquisition is off, profiles are dropped before any counter or slot changes.
    if (!AcquisitionActive)
        return;
    const TDlgProgramSettings* settings = stores_.DlgProgramSettings.get();
    const int scanner = ScannerIndex;
    const uint32_t slot = ScanIndexOf(scan.ProfileCounter);
    HandedOffFrames.fetch_add(1);
    CurrentSlot = slot;
    // exchange answers each request exactly once, even if several profiles arrive meanwhile.
    if (SlotReportRequest.exchange(false)) {
        ReportedSlot = slot;
        spdlog::debug("Scanner {}: {}", scanner, slot);
    }

    const ProfileHandOff handOff = stores_.ProfileHandOffView();
    ProfileRecord& record = handOff.RecordToOverwrite(scanner, slot);
    const bool inverted = settings && settings->ScannerInverted[scanner];
    // A 2048-column sensor gives every second column, a 1280-column one every column.
    const uint32_t step = table.SensorWidth == 2048 ? 2 : 1;
    ProfilePoints(scan, table, step, inverted, record.points, record.intensities,
                  uint32_t(kProfilePoints));
    // The encoder bits are read as signed, so a count past 2^31 appears negative before any
    // reversal.
    const int32_t encoder = static_cast<int32_t>(scan.EncoderValue);
    const bool reverse = settings && settings->CheckBoxChangeEncoderDirection;
    // Negating INT32_MIN would overflow; it stays as it is.
    record.encoder = reverse && encoder != INT32_MIN ? -encoder : encoder;
    record.scanIndex = slot;
    record.temperature = 0;
    HandToLiveView(scanner, record);

    // Without settings a single scanner is assumed, so publication does not wait for other links.
    const int amount = settings ? int(settings->AmountOfScanners) : 1;
    const PublishResult result =
        handOff.PublishProfile(scanner, slot, amount, HoldPublication, ResyncPending, true);
    if (result == PublishResult::Held) {
        // Only a Held result sets PublicationHeld; other results leave it unchanged.
        PublicationHeld = true;
    } else if (result == PublishResult::Announced) {
        WakeOwed = true;
        // The older records were cleared once, by this announcement; the other
        // links must not clear them again (the manager may be reading them).
        for (auto& other : links_) {
            if (TpQ3LNFormScanner* link = other.load())
                link->ResyncPending = false;
        }
    }
}

} // namespace tarvix
