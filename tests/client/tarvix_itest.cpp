// tarvix_client --console against a real tarvix --headless with server pair 1
// started from its settings file.

#include "ClientProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace tarvix::client {
namespace {

using namespace std::chrono_literals;
using testing::ClientProcess;

// Binds a TCP socket to loopback with a zeroed port, so the kernel picks an unused one, reads that
// number back with getsockname and closes the socket again, so the port is only reported, not
// held, until tarvix binds it.
std::uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

TEST(RealTarvixTest, ConsoleKeepsTheLoopOfAHeadlessTarvixRunning) {
    // The process id in the name keeps concurrent runs from sharing one settings directory.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tarvix_client_real_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::uint16_t loopPort = FreePort();
    const std::uint16_t resultPort = FreePort();
    // Server pair index 0 is told to start by itself and to listen on the two ports just found,
    // the same ports the client is given below.
    std::ofstream(dir / "ProgramSettings.ini")
        << "[PROGRAM_SETTINGS]\nStartServerAutomaticaly0=1\nServerLoopPort0=" << loopPort
        << "\nServerResultPort0=" << resultPort << "\n";

    // The instance name also carries the process id, so it differs from any other tarvix running
    // at the same time.
    ClientProcess tarvix({"--headless", "--config-dir", dir.string(), "--instance",
                          "client_itest_" + std::to_string(::getpid())},
                         "tarvix");
    // The client sends echo 77 on the loop connection and gives up after 20 (passed as --timeout).
    ClientProcess client({"--console", "--json", "--echo", "77", "--loop-port",
                          std::to_string(loopPort), "--result-port", std::to_string(resultPort),
                          "--timeout", "20"});
    // Seeing 77 echoed back shows that a request went round the loop of the running tarvix and
    // came back as an answer.
    const auto line = client.LineWith(R"("EchoResp":77)", 20s);
    // On failure both processes' output is printed, so it shows which side stopped.
    ASSERT_TRUE(line) << client.Seen() << "\n--- tarvix:\n" << tarvix.Seen();
    const auto answer = nlohmann::json::parse(*line);
    EXPECT_EQ(answer["type"], "answer");
    EXPECT_EQ(answer["GetResultX"], 255);
    EXPECT_EQ(answer["LastMeasuredObj"], 255);
    EXPECT_EQ(answer["SystemNustBeCalibrated"], 0);
    EXPECT_EQ(answer["GotSettingsOk"], 0);

    // Terminate is followed by a wait of up to 20 s that must end in exit code 0.
    tarvix.Terminate();
    EXPECT_EQ(tarvix.WaitExit(20s), 0) << tarvix.Seen();
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace tarvix::client
