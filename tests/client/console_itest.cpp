// tarvix_client --console against a PLC-side server pair on loopback.

#include "ClientProcess.h"
#include "TestPlcServer.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace tarvix::client {
namespace {

using namespace std::chrono_literals;
using testing::ClientProcess;
using testing::MakeRecord;
using testing::TestPlcServer;

using test_support::Eventually;

std::vector<std::string> PortArgs(const TestPlcServer& server) {
    return {"--console",
            "--host",
            "127.0.0.1",
            "--loop-port",
            std::to_string(server.LoopPort()),
            "--result-port",
            std::to_string(server.ResultPort())};
}

// The left vector is taken by value, so the caller's vector is left unchanged and a new list is
// returned.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(ConsoleModeTest, FollowsFinishedObjectsPrintsJsonAndExitsAfterCount) {
    TestPlcServer server;
    server.SetRecord(0, MakeRecord(0, {4.0f, 9.0f}, 1.0f, 6.25f, 2.0f));
    server.SetRecord(1, MakeRecord(1, {2.0f, 2.0f, 2.0f}, 0.5f, 2.0f, 1.5f));
    const auto areasFile = std::filesystem::temp_directory_path() /
                           ("tarvix_client_itest_areas_" + std::to_string(::getpid()) + ".txt");
    // --count 2 ends the run after two records, --areas-file names the file checked at the end,
    // and --start, --job 7, --echo 44 and --laser-off set the request block checked below.
    ClientProcess client(PortArgs(server) +
                         std::vector<std::string>{"--follow", "--json", "--count", "2", "--start",
                                                  "--job", "7", "--echo", "44", "--laser-off",
                                                  "--timeout", "30", "--areas-file",
                                                  areasFile.string()});

    // The loop runs with the request block of the options.
    ASSERT_TRUE(client.LineWith(R"("type":"answer")", 10s)) << client.Seen();
    ASSERT_TRUE(Eventually([&] { return server.ResultClient(); }, 10s));
    // Element 0 is 1 from --start, element 1 is job 7, element 3 is GetResultX 255 because no
    // object has finished yet, element 4 is echo 44 and element 5 is 1 from --laser-off.
    EXPECT_EQ(server.LastRequest(), (RequestBlock{1, 7, 0, 255, 44, 1, 0, 0, 0, 0, 0}));

    // A change of the answer block is printed.
    server.SetAnswer(SystemReady, 1);
    server.SetAnswer(EchoResp, 44);
    // The client prints an answer line when the block changes, so LineWith skips ahead to the
    // first line showing SystemReady 1.
    const auto changed = client.LineWith(R"("SystemReady":1)", 10s);
    ASSERT_TRUE(changed) << client.Seen();
    EXPECT_EQ(nlohmann::json::parse(*changed)["EchoResp"], 44);

    // Object 0 finishes: the client asks for it and prints it.
    server.SetAnswer(LastMeasuredObj, 0);
    const auto first = client.LineWith(R"("type":"record")", 10s);
    ASSERT_TRUE(first) << client.Seen();
    const auto record0 = nlohmann::json::parse(*first);
    EXPECT_EQ(record0["index"], 0);
    EXPECT_EQ(record0["areas"], 2);
    EXPECT_EQ(record0["volume"], 6.25);
    EXPECT_EQ(record0["length"], 2.0);
    // Areas 4 and 9 with length 2 are expected to give 19/3 + 6.5, about 12.833, the same value
    // follower_test checks in the text format.
    EXPECT_DOUBLE_EQ(record0["calc_volume"].get<double>(), 19.0 / 3 + 6.5);
    EXPECT_EQ(record0["calc_length"], 2.0);
    EXPECT_EQ(record0["start"], 1250.5);
    EXPECT_EQ(record0["end"], 1260.25);
    // The server sends a record only when GetResultX changes to its index.
    // (The current request is not checked: on a slow machine the client may
    // already be re-asking, which passes through 255.)
    // The server counts a record once its send returned, which may be after
    // the client has printed it.
    EXPECT_TRUE(Eventually([&] { return server.RecordsSent() >= 1; }, 5s));

    // Moving to 1 changes GetResultX from 0 to 1, which the server takes as a request for record
    // 1.
    server.SetAnswer(LastMeasuredObj, 1);
    const auto second = client.LineWith(R"("type":"record")", 10s);
    ASSERT_TRUE(second) << client.Seen();
    const auto record1 = nlohmann::json::parse(*second);
    EXPECT_EQ(record1["index"], 1);
    // Three equal areas of 2 over length 1.5 give 2 × 1.5 = 3.
    EXPECT_DOUBLE_EQ(record1["calc_volume"].get<double>(), 3.0); // area x length
    EXPECT_DOUBLE_EQ(record1["calc_length"].get<double>(), 1.5);

    // The second record reaches --count, so the client exits by itself with code 0.
    EXPECT_EQ(client.WaitExit(10s), 0) << client.Seen();
    EXPECT_GE(server.RecordsSent(), 2);
    std::ifstream in(areasFile, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The file holds record 1, the last record printed: its three areas of 2, then its volume 2.0
    // and length 1.5 with three decimals.
    EXPECT_EQ(text.str(), "Amount of areas: 3\nAreas:\n2.000000\n2.000000\n2.000000\n"
                          "Volume: 2.000\nLength: 1.500\n");
    std::filesystem::remove(areasFile);
}

TEST(ConsoleModeTest, AnswersArrivingInPiecesStayAligned) {
    TestPlcServer server;
    // Every answer arrives as 5 bytes and then, 20 ms later, the rest; the client has to join the
    // pieces into one block.
    server.SplitAnswers(true);
    server.SetAnswer(IsInRealTime, 1);
    server.SetAnswer(EchoResp, 33);
    server.SetAnswer(AnswerGetResultX, 255);
    ClientProcess client(PortArgs(server));

    const auto line = client.LineWith("answer ", 10s);
    ASSERT_TRUE(line) << client.Seen();
    // AnswerGetResultX is printed as GetResultX, and LastMeasuredObj 255 comes from the server's
    // constructor.
    EXPECT_EQ(*line, "answer SystemReady=0 IsInRealTime=1 IsBusyAndMeasurementNotReady=0 "
                     "ScannerStatus0=0 ScannerStatus1=0 ScannerStatus2=0 ScannerStatus3=0 "
                     "SystemError=0 SystemNustBeCalibrated=0 HeartbitSignal=0 EchoResp=33 "
                     "GetResultX=255 LastMeasuredObj=255 GotSettingsOk=0");
    // The loop keeps going: one request per whole answer.
    const int requests = server.Requests();
    ASSERT_TRUE(Eventually([&] { return server.Requests() >= requests + 5; }, 10s));
    // Nothing else was printed: every answer was the same whole block.
    EXPECT_FALSE(client.NextLine(200ms)) << client.Seen();
}

TEST(ConsoleModeTest, ShortAnswersFillTheFirstElementsAndTheLoopGoesOn) {
    TestPlcServer server;
    // Only elements 0 to 4 go out, yet the client still treats each short answer as an answer and
    // sends the next request.
    server.ShortAnswers(5);
    server.SetAnswer(IsInRealTime, 1);
    server.SetAnswer(EchoResp, 33);
    ClientProcess client(PortArgs(server));

    const auto line = client.LineWith("answer ", 10s);
    ASSERT_TRUE(line) << client.Seen();
    // Elements 5 ... 13 keep the values shown before the first answer.
    EXPECT_EQ(*line, "answer SystemReady=0 IsInRealTime=1 IsBusyAndMeasurementNotReady=0 "
                     "ScannerStatus0=0 ScannerStatus1=0 ScannerStatus2=0 ScannerStatus3=0 "
                     "SystemError=0 SystemNustBeCalibrated=0 HeartbitSignal=0 EchoResp=0 "
                     "GetResultX=0 LastMeasuredObj=255 GotSettingsOk=0");
    const int requests = server.Requests();
    // Three more requests show that the loop is not stuck waiting for the missing bytes.
    ASSERT_TRUE(Eventually([&] { return server.Requests() >= requests + 3; }, 10s));
}

TEST(ConsoleModeTest, ReconnectsWhenTheServerDropsTheConnections) {
    TestPlcServer server;
    server.SetRecord(0, MakeRecord(0, {1.0f}, 1.0f, 1.0f, 1.0f));
    ClientProcess client(PortArgs(server) + std::vector<std::string>{"--follow"});
    ASSERT_TRUE(client.LineWith("answer ", 10s)) << client.Seen();
    ASSERT_TRUE(Eventually([&] { return server.ResultClient(); }, 10s));
    server.SetAnswer(LastMeasuredObj, 0);
    // Record lines in the default text format start with "record index=".
    ASSERT_TRUE(client.LineWith("record index=0", 10s)) << client.Seen();

    server.DropClients();
    // A count of 2 means the client connected again after the drop.
    ASSERT_TRUE(Eventually([&] { return server.LoopConnections() == 2; }, 10s)) << client.Seen();
    const int requests = server.Requests();
    EXPECT_TRUE(Eventually([&] { return server.Requests() >= requests + 3; }, 10s));
    EXPECT_TRUE(Eventually([&] { return server.ResultClient(); }, 10s));
    // The record it already has is not asked for again on the new connection.
    EXPECT_EQ(server.LastRequest()[GetResultX], 255);
    EXPECT_EQ(server.RecordsSent(), 1);
}

TEST(ConsoleModeTest, TimesOutWhenNoRecordArrives) {
    TestPlcServer server;
    ClientProcess client(PortArgs(server) +
                         std::vector<std::string>{"--follow", "--timeout", "0.5"});
    // Exit code 1 marks the timeout, and the reason is written to standard error.
    EXPECT_EQ(client.WaitExit(10s), 1) << client.Seen();
    EXPECT_NE(client.Stderr().find("no record within 0.5 s"), std::string::npos) << client.Seen();
}

TEST(ConsoleModeTest, TimesOutWithoutServer) {
    // Ports of servers that are gone: the client keeps retrying until the timeout.
    std::uint16_t loopPort = 0;
    std::uint16_t resultPort = 0;
    {
        // Leaving this scope stops the server and closes its listeners, so this test process no
        // longer serves those ports.
        TestPlcServer gone;
        loopPort = gone.LoopPort();
        resultPort = gone.ResultPort();
    }
    // No --host is given, so the client's default host is used.
    ClientProcess client({"--console", "--loop-port", std::to_string(loopPort), "--result-port",
                          std::to_string(resultPort), "--timeout", "1.5"});
    EXPECT_EQ(client.WaitExit(10s), 1) << client.Seen();
    const std::string err = client.Stderr();
    EXPECT_NE(err.find("no loop answer within 1.5 s"), std::string::npos) << err;
    EXPECT_NE(err.find("loop connection"), std::string::npos) << err;
}

TEST(ConsoleModeTest, SigtermAndSigintCloseTheConnectionsAndExitZero) {
    // Each signal gets a fresh server and client, since each run ends the client.
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        TestPlcServer server;
        ClientProcess client(PortArgs(server) + std::vector<std::string>{"--follow"});
        ASSERT_TRUE(client.LineWith("answer ", 10s)) << client.Seen();
        ASSERT_TRUE(Eventually([&] { return server.ResultClient(); }, 10s));
        client.Signal(signalNumber);
        // Both signals are expected to give exit 0 rather than 128 plus the signal, so the client
        // has to catch them and stop by itself.
        EXPECT_EQ(client.WaitExit(5s), 0) << client.Seen();
        EXPECT_NE(
            client.Stderr().find("signal " + std::to_string(signalNumber) + " received, stopping"),
            std::string::npos)
            << client.Seen();
        // LoopClient turns false once the server's recv sees the closed connection.
        EXPECT_TRUE(Eventually([&] { return !server.LoopClient(); }, 10s));
    }
}

TEST(ConsoleModeTest, BadArgumentsAreRefused) {
    // The cases are a loop port above 65535, a negative job, an unknown option, and --follow
    // without --console.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--console", "--loop-port", "70000"},
          std::vector<std::string>{"--console", "--job", "-1"},
          std::vector<std::string>{"--console", "--bogus"}, std::vector<std::string>{"--follow"}}) {
        ClientProcess client(args);
        const auto code = client.WaitExit(10s);
        ASSERT_TRUE(code) << args.back();
        // Refused arguments are expected to give a code of 100 or more, kept apart from the 1 that
        // the timeout tests expect.
        EXPECT_GE(*code, 100) << args.back() << "\n" << client.Seen();
    }
}

} // namespace
} // namespace tarvix::client
