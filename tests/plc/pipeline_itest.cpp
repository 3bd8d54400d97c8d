// A test PLC drives the whole program: it starts measuring on way 0 while a
// recorded object is replayed, waits for LastMeasuredObj, requests the record
// through the loop and checks the 9744 bytes that arrive on the result port.
#include "PlcTestSupport.h"

#include "measure/MeasureManager.h"
#include "measure/OfflineSnapshotFile.h"
#include "plc/PlcBlocks.h"
#include "plc/TcpServerLoopThread.h"
#include "plc/TcpServerResultThread.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace tarvix {
namespace {

using test::TestClient;

// Reads a value of type T at any byte offset, even an unaligned one, in the host's byte order.
template <typename T> T At(const std::vector<uint8_t>& bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// Checks bytes [from, from + count); callers keep the range within the 9744-byte record.
bool AllZero(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
        if (bytes[i] != 0)
            return false;
    return true;
}

TEST(PlcPipeline, PlcStartsMeasuringAndReceivesTheObjectRecord) {
    test::ProgramOnTempDir env;
    TDlgProgramSettings& s = env.settings();
    ASSERT_TRUE(env.SelectMethod("Volume linear closed"));
    s.StartScannersAutomaticaly = false;
    s.StartServerAutomaticaly[0] = true;
    s.ServerLoopPort[0] = 0; // any free port
    s.ServerResultPort[0] = 0;
    s.AmountOfScanners = 1;
    s.RadioGroupEncoderOderTime = 0; // encoder counts of 1 mm
    s.EncoderCoef = 1.0;
    s.EncoderResolution = 1.0;
    s.SizeOfMedian = 3;
    s.MoveToCenter = true;
    s.MinAreaToSayThatObjectDetected = 50;
    s.MinAmountGoodCoordinates = 10;
    s.MinAmountOfGoodSnapsToSayThatObjectDetected = 10;
    s.CheckBoxUseVirtualBottom = true;
    s.SetCoefsForBottomPolynom({0.0, 0.0, 0.0, 0.0});
    s.BottomDistanceForFilter = 5.0;
    s.FillHolesInContour = true;
    s.WithRegions([](TSettingsRegions& r) {
        // The square spans ±500 mm, so the whole replayed profile, which starts at x = −160, lies
        // inside the measuring area.
        r.MeasuringArea[0].Polygon = {{-500, -500}, {500, -500}, {500, 500}, {-500, 500}};
    });

    // A box 100 mm wide, 50 mm high and 200 mm long under one scanner.
    const int first = 20, length = 200, count = 260;
    const std::string file = (std::filesystem::path(env.program().ConfigDir()) / "box.txt");
    {
        std::FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::vector<Point> p(kSnapshotPoints);
        const std::vector<uint8_t> intensities(kSnapshotPoints, 100);
        for (int i = 0; i < count; ++i) {
            const bool box = i >= first && i < first + length;
            for (int k = 0; k < kProfilePoints; ++k) {
                const double x = -160.0 + k * 0.25;
                // Points with |x| ≤ 50 are 50 mm above the virtual bottom at height 0, giving a
                // cross-section of 100 × 50 = 5000 mm².
                p[k] = Point(x, box && std::fabs(x) <= 50.0 ? 50.0 : 0.0);
            }
            WriteOfflineSnapshot(f, p.data(), intensities.data(), 1, i);
        }
        std::fclose(f);
    }

    Program& program = env.program();
    program.FormShow();
    auto* loop = program.TcpServerLoopThreads[0].load();
    auto* result = program.TcpServerResultThreads[0].load();
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(result, nullptr);
    // Both servers were given port 0, so the test waits until each has bound a real port before
    // connecting.
    ASSERT_TRUE(test::Eventually([&] { return loop->BoundPort && result->BoundPort; }));

    TestClient results;
    ASSERT_TRUE(results.Connect(result->BoundPort));
    TestClient plc;
    ASSERT_TRUE(plc.Connect(loop->BoundPort));
    // InGetResultX 255 asks for no record yet. EchoReq 1 lets the test see when the loop has
    // processed this request.
    std::vector<uint8_t> request(kInputBlockSize, 0);
    request[StartStopMeasure] = 1;
    request[InGetResultX] = 255;
    request[EchoReq] = 1;
    std::vector<uint8_t> answer;
    // Each try runs the queued main-thread calls, exchanges the request and succeeds only on a
    // full 14-byte answer that meets `done`.
    auto exchangeUntil = [&](const std::function<bool()>& done, int ms) {
        return test::Eventually(
            [&] {
                MainThreadCalls::Instance().Drain(); // the job switch runs on the main thread
                answer = plc.Exchange(request);
                return answer.size() == 14 && done();
            },
            std::chrono::milliseconds(ms));
    };
    ASSERT_TRUE(exchangeUntil([&] { return answer[EchoResp] == 1; }, 10000));
    CMeasureManager* manager = program.MeasureManagerThread.load();
    ASSERT_TRUE(test::Eventually([&] { return manager->WayActive[0].load(); }));
    EXPECT_EQ(answer[LastMeasuredObj], 255);

    manager->SetLoadFileName(file);
    manager->LoadOffline = true;
    // LastMeasuredObj leaves 255 for 0 when object 0 is finished from the replayed file; the limit
    // is 60 s.
    ASSERT_TRUE(exchangeUntil([&] { return answer[LastMeasuredObj] == 0; }, 60000))
        << "no object finished";
    EXPECT_EQ(answer[IsBusyAndMeasurementNotReady], 0);

    // Asking for object 0 makes OutGetResultX echo 0, and the record is then sent on the result
    // port.
    request[InGetResultX] = 0;
    ASSERT_TRUE(exchangeUntil([&] { return answer[OutGetResultX] == 0; }, 10000));
    const auto bytes = results.Receive(9744);
    ASSERT_EQ(bytes.size(), 9744u);

    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 3), "STA");
    EXPECT_EQ(bytes[3], 0);
    EXPECT_TRUE(AllZero(bytes, 4, 3));
    EXPECT_LT(bytes[7], 24);
    EXPECT_LT(bytes[8], 60);
    EXPECT_LT(bytes[9], 61);
    const int16_t n = At<int16_t>(bytes, 10);
    EXPECT_NEAR(n, length, 1);
    for (int i = 0; i < n; ++i)
        ASSERT_NEAR(At<float>(bytes, 12 + 4 * i), 5000.0f, 100.0f) << "area " << i;
    // The 2400 float slots from offset 12 end at 12 + 9600 = 9612; every slot after the n used
    // ones is zero.
    EXPECT_TRUE(AllZero(bytes, 12 + 4 * size_t(n), 4 * (2400 - size_t(n))));
    EXPECT_EQ(At<float>(bytes, 9612), 1.0f);
    EXPECT_EQ(At<double>(bytes, 9616), 1.0);
    const double truth = 100.0 * 50.0 * length;
    // 100 × 50 × 200 gives 1,000,000 mm³, within 1 %.
    EXPECT_NEAR(At<float>(bytes, 9624), truth, truth * 0.01);
    // With 1 mm encoder counts the length equals the area count times 1.0.
    EXPECT_FLOAT_EQ(At<float>(bytes, 9628), float(n) * 1.0f);
    EXPECT_EQ(bytes[9632], 127); // replayed snapshots carry intensity 127
    EXPECT_TRUE(AllZero(bytes, 9633, 3));
    EXPECT_TRUE(AllZero(bytes, 9636, 4)); // no temperature source
    EXPECT_EQ(bytes[9640], 3);
    EXPECT_TRUE(AllZero(bytes, 9641, 7));
    // The start position matches the first box snapshot (20) and the end position matches the last
    // one (219).
    EXPECT_NEAR(At<double>(bytes, 9648), first, 1.0);
    EXPECT_TRUE(AllZero(bytes, 9656, 8));
    EXPECT_NEAR(At<double>(bytes, 9664), first + length - 1, 1.0);
    EXPECT_TRUE(AllZero(bytes, 9672, 68));
    // "END" fills bytes 9740–9742 and byte 9743 is zero, so the record ends exactly at 9744 bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()) + 9740, 3), "END");
    EXPECT_EQ(bytes[9743], 0);

    // The PLC resets the way: LastMeasuredObj goes back to 255.
    request[ResetBuffer] = 1;
    EXPECT_TRUE(exchangeUntil([&] { return answer[LastMeasuredObj] == 255; }, 10000));
    program.FormClose();
}

} // namespace
} // namespace tarvix
