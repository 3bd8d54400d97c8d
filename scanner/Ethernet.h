#pragma once
// The TCP client of one scanner. A receive thread connects (non-blocking, retried
// every 200 ms), hands every received chunk to a callback, drops the connection
// when the scanner has been silent for the receive time-out, and reconnects for as
// long as the client is started. While the scanner streams, the thread reads
// every few milliseconds whatever has arrived; while it is silent, the thread
// sleeps until data, the time-out or a stop. Any thread may send while the
// connection is up. The client knows nothing of the scanner protocol.
#include "platform/Socket.h"
#include "platform/Thread.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace tarvix {

class CEthernet;

// The receive thread of one client.
class CEthernetReadThread : public CThread {
public:
    CEthernetReadThread(CEthernet& owner, std::string name) : Owner(owner), Name(std::move(name)) {}

protected:
    void Execute() override;
    std::string ThreadName() const override { return Name; }

private:
    CEthernet& Owner;
    std::string Name;
};

class CEthernet {
public:
    using NotifyCallback = void (*)(void* sender);
    using ReceivedCallback = void (*)(void* sender, const uint8_t* bytes, size_t count);

    // Bytes per receive call, about twenty one-field 2048-column frames; a
    // read that fills it is followed by the next at once.
    static constexpr size_t kReceiveBufferSize = 256 * 1024;
    static constexpr uint32_t kDefaultRecvTimeOut = 5000; // ms
    static constexpr uint32_t kConnectRetryMs = 200;      // one connect attempt
    // While a scanner streams, frames gather between two reads, so that a
    // read takes a few frames instead of waking the thread for each. The reads
    // of all scanners fall on the same whole multiples of this interval, so
    // that the scan indexes they complete reach the measure manager together.
    // A frame that fails its check costs only itself: the stream searches the
    // rest of the read for the next frame start.
    static constexpr std::chrono::microseconds kReadInterval{8000};
    static constexpr uint32_t kReconnectPauseMs = 100; // after a lost connection

    CEthernet() = default;
    virtual ~CEthernet();
    CEthernet(const CEthernet&) = delete;
    CEthernet& operator=(const CEthernet&) = delete;

    // Clears the connected, disconnected and received-data callbacks (the
    // disconnecting one is kept), stores owner and sender, and resets address,
    // port, connection state and the receive time-out (5000 ms).
    void InitVariablen(void* owner, void* sender);

    // Stores the four callbacks; call while the client is stopped. Each is
    // called with the sender object; any may be null.
    void TCPClientSetFunctionsPointer(NotifyCallback connected, NotifyCallback disconnecting,
                                      NotifyCallback disconnected, ReceivedCallback received);

    // Stores the address (dotted IPv4, no name lookup) and the port (decimal
    // text) and starts the receive thread unless it runs; a running thread uses
    // the new address at its next (re)connect.
    void TCPClientStart(const std::string& address, const std::string& port);

    // Ends the receive thread; returns after it closed the socket and called
    // the disconnected callback. Not to be called from the receive thread.
    void TCPClientStop(unsigned ignored = 0);

    // Restarts the idle clock and sets the receive time-out; 0 drops the
    // connection at the next idle poll.
    void TCPClientSetRecvTimeOut(uint32_t milliseconds);

    // One send call with the whole buffer while connected: the bytes accepted,
    // or -1 on a socket error; 0 (nothing sent) while not connected.
    long TCPClientSendData(const void* bytes, size_t count);

    int32_t TCPClientIsConnected() const { return ConnectedFlag.load(); }

    // The notifications the receive thread raises.
    void TCPClientConnected();
    void TCPClientDisconnecting();
    void TCPClientDisconnected();
    void TCPClientReceivedData(const uint8_t* bytes, size_t count);

    // Name of the receive thread started next (top -H, profilers).
    void SetThreadName(std::string name) { ThreadNameText = std::move(name); }

    // Asks the receive thread to finish (without waiting for it).
    void RequestStop() {
        StopRequest = true;
        Wake.Signal();
    }

    void* OwnerObject = nullptr;
    void* SenderObject = nullptr;

private:
    friend class CEthernetReadThread;

    // Receive thread: closes the socket and reports the lost connection.
    void CloseAndReport();
    std::string Address() const;
    uint16_t Port() const;

    NotifyCallback OnConnected = nullptr;
    NotifyCallback OnDisconnecting = nullptr;
    NotifyCallback OnDisconnected = nullptr;
    ReceivedCallback OnReceivedData = nullptr;

    // The socket is opened and closed by the receive thread and used for sends
    // by any thread; SocketLock keeps a send from using a descriptor that is
    // being closed (and possibly reused).
    mutable std::mutex SocketLock;
    tarvix::Socket Socket;

    mutable std::mutex AddressLock;
    std::string IPAddress;
    std::string PortText;

    std::atomic<int32_t> ConnectedFlag{0};
    std::atomic<uint32_t> RecvTimeOut{kDefaultRecvTimeOut};
    std::atomic<uint32_t> LastActivityTick{0};
    std::atomic<bool> StopRequest{false};
    // Ends the receive thread's wait for data when it must look at the flags
    // above (a stop, a new time-out).
    WakeUpFd Wake;
    std::unique_ptr<CEthernetReadThread> ReadThread;
    std::string ThreadNameText;
};

} // namespace tarvix
