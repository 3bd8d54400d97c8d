/*
 * Stores address, port, callbacks and the receive time-out, and runs one receive thread that
 * connects, reads and reconnects until it is stopped. Each round, the thread creates a
 * non-blocking TCP socket and connects in 200 ms waits. It then moves the socket into the member
 * under SocketLock, raises the connected notification and reads until an error, a close or the
 * idle time-out; after that it closes, reports and starts over. Senders share the socket through
 * SocketLock, and StopRequest together with Wake lets other threads end the thread's waits.
 */
#include "scanner/Ethernet.h"

#include "platform/Tick.h"

#include <spdlog/spdlog.h>

#include <charconv>

namespace tarvix {

CEthernet::~CEthernet() {
    TCPClientStop();
}

void CEthernet::InitVariablen(void* owner, void* sender) {
    OnConnected = nullptr;
    OnDisconnected = nullptr;
    OnReceivedData = nullptr;
    OwnerObject = owner;
    SenderObject = sender;
    ConnectedFlag = 0;
    {
        std::lock_guard lock(AddressLock);
        IPAddress.clear();
        PortText.clear();
    }
    RecvTimeOut = kDefaultRecvTimeOut;
}

void CEthernet::TCPClientSetFunctionsPointer(NotifyCallback connected, NotifyCallback disconnecting,
                                             NotifyCallback disconnected,
                                             ReceivedCallback received) {
    OnConnected = connected;
    OnDisconnecting = disconnecting;
    OnDisconnected = disconnected;
    OnReceivedData = received;
}

void CEthernet::TCPClientStart(const std::string& address, const std::string& port) {
    ConnectedFlag = 0;
    {
        std::lock_guard lock(AddressLock);
        IPAddress = address;
        PortText = port;
    }
    StopRequest = false;
    // A running thread is not restarted; it picks up the new address and port through Address()
    // and Port() at its next connect attempt.
    if (ReadThread)
        return;
    LastActivityTick = GetTickCount();
    ReadThread = std::make_unique<CEthernetReadThread>(*this, ThreadNameText);
    ReadThread->Start();
}

void CEthernet::TCPClientStop(unsigned) {
    StopRequest = true;
    // Wake is signalled before the join so that a thread blocked in WaitReadable returns at once
    // instead of sleeping out the rest of its time-out.
    Wake.Signal();
    if (!ReadThread)
        return;
    ReadThread->Terminate();
    ReadThread->WaitFor();
    ReadThread.reset();
}

void CEthernet::TCPClientSetRecvTimeOut(uint32_t milliseconds) {
    LastActivityTick = GetTickCount();
    RecvTimeOut = milliseconds;
    Wake.Signal();
}

long CEthernet::TCPClientSendData(const void* bytes, size_t count) {
    // The socket is held here only while connected; the connected callback
    // sends (the greeting) before the flag tells other threads.
    std::lock_guard lock(SocketLock);
    if (!Socket.Valid())
        return 0;
    const SocketIo io = Socket.Send(bytes, count);
    return io.error == SocketError::None ? long(io.bytes) : -1;
}

void CEthernet::TCPClientConnected() {
    if (OnConnected)
        OnConnected(SenderObject);
    // The flag is raised only after the callback returns, so other threads see the connection only
    // once the callback's own sends are done.
    ConnectedFlag = 1;
}

void CEthernet::TCPClientDisconnecting() {
    ConnectedFlag = 0;
    if (OnDisconnecting)
        OnDisconnecting(SenderObject);
}

void CEthernet::TCPClientDisconnected() {
    ConnectedFlag = 0;
    if (OnDisconnected)
        OnDisconnected(SenderObject);
}

void CEthernet::TCPClientReceivedData(const uint8_t* bytes, size_t count) {
    if (OnReceivedData)
        OnReceivedData(SenderObject, bytes, count);
}

std::string CEthernet::Address() const {
    std::lock_guard lock(AddressLock);
    return IPAddress;
}

uint16_t CEthernet::Port() const {
    std::lock_guard lock(AddressLock);
    unsigned port = 0;
    const auto [end, ec] =
        std::from_chars(PortText.data(), PortText.data() + PortText.size(), port);
    // from_chars reads the leading digits only: "502" gives 502, "70000" gives 0 and an empty or
    // non-numeric text gives 0.
    return ec == std::errc() && port <= 0xFFFF ? uint16_t(port) : 0;
}

void CEthernet::CloseAndReport() {
    {
        // Closing under SocketLock means a concurrent TCPClientSendData either finishes first or
        // finds the socket invalid and returns 0.
        std::lock_guard lock(SocketLock);
        Socket.Close();
    }
    TCPClientDisconnected();
}

void CEthernetReadThread::Execute() {
    CEthernet& c = Owner;
    const auto running = [&] { return !Terminated() && !c.StopRequest; };
    auto buffer = std::make_unique<uint8_t[]>(CEthernet::kReceiveBufferSize);
    while (running()) {
        tarvix::Socket socket = tarvix::Socket::CreateTcp();
        if (!socket.Valid() || !socket.SetNonBlocking(true)) {
            SleepFor(CEthernet::kReconnectPauseMs);
            continue;
        }
        const uint32_t attemptStart = GetTickCount();
        ConnectState state = socket.ConnectStart(c.Address(), c.Port());
        // Waits in 200 ms slices, so a stop is seen within one slice.
        while (state == ConnectState::InProgress && running())
            state = socket.ConnectWait(CEthernet::kConnectRetryMs);
        if (!running())
            break;
        if (state == ConnectState::Failed) {
            // Refused or unreachable: report it and try again when this attempt's
            // 200 ms are over.
            socket.Close();
            c.TCPClientDisconnected();
            // Example: a refusal after 50 ms sleeps another 150 ms, so attempts stay 200 ms apart.
            const uint32_t spent = TicksSince(attemptStart);
            if (spent < CEthernet::kConnectRetryMs)
                SleepFor(CEthernet::kConnectRetryMs - spent);
            continue;
        }
        {
            std::lock_guard lock(c.SocketLock);
            // The socket becomes visible to senders only here, after the connect has completed.
            c.Socket = std::move(socket);
        }
        c.LastActivityTick = GetTickCount();
        c.TCPClientConnected();

        while (running()) {
            const SocketIo io = c.Socket.Recv(buffer.get(), CEthernet::kReceiveBufferSize);
            if (io.bytes > 0) {
                c.TCPClientReceivedData(buffer.get(), io.bytes);
                c.LastActivityTick = GetTickCount();
                // A full buffer means more is waiting; otherwise the next
                // frames gather for one read interval.
                if (io.bytes < CEthernet::kReceiveBufferSize)
                    SleepToNextMultipleOf(CEthernet::kReadInterval);
                continue;
            }
            if (io.error == SocketError::WouldBlock) {
                // Unsigned subtraction keeps the idle time right across a tick wrap-around.
                // Example: with a 5000 ms time-out and 1200 ms idle, the wait below lasts at most
                // 3800 ms; a time-out of 0 closes at once.
                const uint32_t idle = GetTickCount() - c.LastActivityTick.load();
                const uint32_t timeOut = c.RecvTimeOut.load();
                if (idle >= timeOut) {
                    c.LastActivityTick = GetTickCount();
                    c.CloseAndReport();
                    break; // reconnect at once
                }
                if (WaitReadable(c.Socket.Fd(), c.Wake, timeOut - idle) == SocketWait::Woken)
                    c.Wake.Clear(); // the flags are looked at again before the next wait
                continue;
            }
            if (io.error == SocketError::Closed)
                spdlog::debug("dwReceived = 0 ");
            else
                spdlog::debug("scanner connection lost: errno {}", io.sysError);
            c.CloseAndReport();
            SleepFor(CEthernet::kReconnectPauseMs);
            break;
        }
    }
    // Runs on every exit path, so TCPClientStop returns only after the disconnected callback, even
    // when no socket was open.
    c.CloseAndReport();
}

} // namespace tarvix
