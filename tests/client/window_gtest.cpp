// The client window under the offscreen platform, against a PLC-side server
// pair on loopback.

#include "TestPlcServer.h"
#include "client/TFormClient.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QLegend>
#include <QLineEdit>
#include <QLineSeries>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace tarvix::client {
namespace {

using testing::MakeRecord;
using testing::TestPlcServer;

// One application for all tests, destroyed before the program ends.
class QtEnvironment : public ::testing::Environment {
public:
    // The offscreen platform is chosen only when QT_QPA_PLATFORM is unset, so a caller can still
    // run the tests on a real display.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        // QApplication keeps using argc and argv for its whole life, which is why they are members
        // of this object and outlive it.
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

private:
    int argc_ = 1;
    // 13 bytes hold the 12 letters of the name and its terminating zero; a writable array is
    // needed because argv is char*.
    char name_[13] = "window_gtest";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// gtest takes the environment and calls SetUp before the first test and TearDown after the last,
// so every test here shares one QApplication.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Finds the child by object name as a label, a button, a line edit or a check box, in that order,
// and returns the first one's text; a missing name gives a placeholder, so the failed EXPECT shows
// which element was not found.
QString Text(const QWidget& form, const char* name) {
    if (const auto* label = form.findChild<QLabel*>(name)) {
        return label->text();
    }
    if (const auto* button = form.findChild<QPushButton*>(name)) {
        return button->text();
    }
    if (const auto* edit = form.findChild<QLineEdit*>(name)) {
        return edit->text();
    }
    if (const auto* box = form.findChild<QCheckBox*>(name)) {
        return box->text();
    }
    return "<no element " + QString(name) + ">";
}

// Reads the whole file as bytes; a file that cannot be opened yields an empty string, which then
// fails the comparison instead of throwing.
std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ClientWindowTest, ElementsStartWithTheirCaptionsRangesAndValues) {
    TFormClient form;
    EXPECT_EQ(form.windowTitle(), "TARVIX_CLIENT");
    EXPECT_EQ(Text(form, "Edit1"), "127.0.0.1");
    EXPECT_EQ(Text(form, "EditLoopPort"), "5000");
    EXPECT_EQ(Text(form, "EditResultPort"), "6000");
    EXPECT_EQ(Text(form, "ButtonLoopServer"), "Connect to loop server");
    EXPECT_EQ(Text(form, "ButtonResultServer"), "Connect to result server");
    EXPECT_EQ(Text(form, "Button1"), "Click on both");
    EXPECT_EQ(Text(form, "Button2"), "Send");
    EXPECT_EQ(Text(form, "Button3"), "Save as txt...");
    EXPECT_EQ(Text(form, "CheckBoxStartStomMeasure"), "Start/Stop measure");
    EXPECT_EQ(Text(form, "CheckBoxResetBuffer"), "Reset buffer");
    EXPECT_EQ(Text(form, "CheckBoxLaserOn"), "Laser off");
    EXPECT_TRUE(form.findChild<QCheckBox*>("CheckBoxLaserOn")->isChecked());
    EXPECT_FALSE(form.findChild<QCheckBox*>("CheckBoxStartStomMeasure")->isChecked());
    // The fourteen answer labels start from the initial answer block: element 2 shows 1, element
    // 12 shows 255, all others 0.
    for (int n = 0; n < 14; ++n) {
        const QString expected = n == 2 ? "1" : n == 12 ? "255" : "0";
        EXPECT_EQ(Text(form, QString("Lbli%1").arg(n).toLatin1()), expected) << n;
    }
    struct Range {
        const char* upDown;
        const char* label;
        int minimum, maximum, value;
    };
    // For each spin box the range and start value are checked, then the paired label must show the
    // value both at the start and after it is set to the maximum, so the label follows the spin
    // box.
    for (const Range r : {Range{"UpDownJob", "LabelJobIndex", 0, 99, 0},
                          Range{"UpDownGetResultX", "LabelGetResultX", -1, 9, -1},
                          Range{"UpDownEcho", "LabelEcho", 0, 255, 33}}) {
        auto* upDown = form.findChild<QSpinBox*>(r.upDown);
        ASSERT_NE(upDown, nullptr) << r.upDown;
        EXPECT_EQ(upDown->minimum(), r.minimum) << r.upDown;
        EXPECT_EQ(upDown->maximum(), r.maximum) << r.upDown;
        EXPECT_EQ(upDown->value(), r.value) << r.upDown;
        EXPECT_EQ(Text(form, r.label), QString::number(r.value)) << r.label;
        upDown->setValue(r.maximum);
        EXPECT_EQ(Text(form, r.label), QString::number(r.maximum)) << r.label;
    }
    for (const char* name :
         {"LabelVolumen", "LabelLength", "LabelCalcVolume", "LabelCalcLength", "LabelStart0",
          "LabelEnd0", "LabelIntens0", "LabelIntens3", "LabelTemp0", "LabelTemp3", "LabelMedian"}) {
        EXPECT_NE(form.findChild<QLabel*>(name), nullptr) << name;
    }
    // The timer exists with a 100 ms interval but is stopped while nothing is connected.
    auto* timer = form.findChild<QTimer*>("Timer1");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 100);
    EXPECT_FALSE(timer->isActive());
    auto* dialog = form.findChild<QFileDialog*>("SaveDialog1");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->nameFilters(), QStringList{"Text files (*.txt)"});
    EXPECT_EQ(dialog->defaultSuffix(), "txt");
    auto* chart = form.findChild<QChartView*>("Chart1");
    ASSERT_NE(chart, nullptr);
    // The chart has exactly one series; the later test reads the areas from it.
    ASSERT_EQ(chart->chart()->series().size(), 1);
    EXPECT_EQ(chart->chart()->series()[0]->objectName(), "Series1");
    EXPECT_FALSE(chart->chart()->legend()->isVisible());
}

TEST(ClientWindowTest, ConnectsRequestsARecordShowsAndSavesIt) {
    // Held by unique_ptr so the server can be destroyed in the middle of the test to close its
    // connections.
    auto server = std::make_unique<TestPlcServer>();
    // Record 0: object index 0, areas 4 and 9, distance 1, stored volume 6.25 and stored length 2.
    server->SetRecord(0, MakeRecord(0, {4.0f, 9.0f}, 1.0f, 6.25f, 2.0f));
    server->SetAnswer(EchoResp, 33);
    server->SetAnswer(AnswerGetResultX, 255);
    server->SetAnswer(LastMeasuredObj, 0);

    TFormClient form;
    form.show();
    form.EditLoopPort->setText(QString::number(server->LoopPort()));
    form.EditResultPort->setText(QString::number(server->ResultPort()));
    // "Click on both" starts both connections; the waits below see each button switch to its
    // disconnect caption.
    form.Button1->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form.ButtonLoopServer->text() == "Disconnect from Loop Server"; }, 10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form.ButtonResultServer->text() == "Disconnect from result server"; }, 10000));
    // The echo answer 33 matches the default of UpDownEcho, so the first request reached the
    // server and its answer came back.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.Lbli[EchoResp]->text() == "33"; }, 10000));
    EXPECT_EQ(form.Lbli[IsBusyAndMeasurementNotReady]->text(), "0");
    EXPECT_EQ(form.Lbli[LastMeasuredObj]->text(), "0");
    // Before any "Send", the only request the server has seen is the initial block.
    EXPECT_EQ(server->LastRequest(), InitialRequestBlock());

    // "Send" puts the controls into the request block: -1 becomes 255 (no
    // record), the ticked "Laser off" 1.
    form.Button2->click();
    // Waits for the new request to arrive, seen by its Laser off element turning 1.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->LastRequest()[LaserOff] == 1; }, 10000));
    // GetResultX -1 goes out as 255, so no record is sent.
    EXPECT_EQ(server->LastRequest(), (RequestBlock{0, 0, 0, 255, 33, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(server->RecordsSent(), 0);

    // GetResultX 0 asks for record 0.
    form.UpDownGetResultX->setValue(0);
    form.UpDownJob->setValue(12);
    form.CheckBoxStartStomMeasure->setChecked(true);
    form.Button2->click();
    // The shown volume is the stored 6.25 with three decimals.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.LabelVolumen->text() == "6.250"; }, 10000));
    // Element 0 is the ticked start/stop box, element 1 the job 12, element 3 the record number 0.
    EXPECT_EQ(server->LastRequest(), (RequestBlock{1, 12, 0, 0, 33, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(server->RecordsSent(), 1);
    EXPECT_EQ(form.LabelLength->text(), "2.000");
    // Recomputed from the areas: the frustum (4 + 9 + sqrt(4 x 9)) / 3 x 1 = 6.333 plus half a
    // distance of each end area, (4 + 9) / 2 = 6.5, gives 12.833; the length is 2 areas x distance
    // 1.
    EXPECT_EQ(form.LabelCalcVolume->text(), "12.833");
    EXPECT_EQ(form.LabelCalcLength->text(), "2.000");
    // Start, end, intensities, temperatures and median are the values MakeRecord puts into the
    // record's other fields.
    EXPECT_EQ(form.LabelStart0->text(), "1250.5");
    EXPECT_EQ(form.LabelEnd0->text(), "1260.25");
    EXPECT_EQ(form.LabelIntens[0]->text(), "100");
    EXPECT_EQ(form.LabelIntens[3]->text(), "103");
    EXPECT_EQ(form.LabelTemp[2]->text(), "0");
    EXPECT_EQ(form.LabelMedian->text(), "5");
    EXPECT_EQ(form.LabelRecordStatus->text(), "COMPLETE");
    // Showing a record does not start the timer.
    EXPECT_FALSE(form.Timer1->isActive());
    // One chart point per area: x is the area's index, y its value.
    ASSERT_EQ(form.Series1->count(), 2);
    EXPECT_EQ(form.Series1->at(0), QPointF(0.0, 4.0));
    EXPECT_EQ(form.Series1->at(1), QPointF(1.0, 9.0));

    // "Save as txt...": a cancelled dialog writes nothing, an accepted one the areas file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("tarvix_client_window_" + std::to_string(::getpid()) + ".txt");
    std::filesystem::remove(path);
    // The non-native dialog can be driven from timers under the offscreen platform and has the
    // fileNameEdit child used below.
    form.SaveDialog1->setOption(QFileDialog::DontUseNativeDialog);
    // A dialog that does not close as expected is closed after 5 s, so that
    // the test fails instead of hanging.
    QTimer::singleShot(5000, form.SaveDialog1, &QFileDialog::reject);
    // The 0 ms timer fires once the dialog's modal loop runs and rejects it, so the click returns
    // as a cancel.
    QTimer::singleShot(0, form.SaveDialog1, &QFileDialog::reject);
    form.Button3->click();
    EXPECT_FALSE(std::filesystem::exists(path));
    // Fills in the directory and file name inside the open dialog and accepts it, as a user would.
    QTimer::singleShot(0, form.SaveDialog1, [&] {
        form.SaveDialog1->setDirectory(QString::fromStdString(path.parent_path().string()));
        auto* name = form.SaveDialog1->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(path.filename().string()));
        static_cast<QDialog*>(form.SaveDialog1)->accept();
    });
    form.Button3->click();
    // The areas file has the count, each area with six decimals, then the record's stored volume
    // and length with three.
    EXPECT_EQ(ReadFile(path), "Amount of areas: 2\nAreas:\n4.000000\n9.000000\n"
                              "Volume: 6.250\nLength: 2.000\n");
    std::filesystem::remove(path);

    // A record whose status bit says it is incomplete is marked.
    ObjectRecord cut = MakeRecord(1, {4.0f}, 1.0f, 3.0f, 1.0f);
    // Setting 0x01 in byte 4 sets the status bit the window reads as an incomplete record.
    cut.Bytes[4] = 0x01;
    server->SetRecord(1, cut);
    form.UpDownGetResultX->setValue(1);
    form.Button2->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form.LabelRecordStatus->text() == "INCOMPLETE"; }, 10000));
    // An incomplete status is also coloured red.
    EXPECT_TRUE(form.LabelRecordStatus->styleSheet().contains("red"));

    // Disconnecting by button, and the server going away.
    form.ButtonLoopServer->click();
    // The button caption changes at once on the click; the server sees the loop client go only
    // later, hence the wait.
    EXPECT_EQ(form.ButtonLoopServer->text(), "Connect to loop server");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server->LoopClient(); }, 10000));
    // Destroying the server closes the result connection, and the window answers by resetting its
    // button caption.
    server.reset();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return form.ButtonResultServer->text() == "Connect to result server"; }, 10000));
}

// Only the result connection is used; a record with volume equal to the send count goes out every
// 50 ms, and the window must show one while the records keep coming.
TEST(ClientWindowTest, RecordsArrivingEvery50MsAreShownWhileTheyKeepComing) {
    TestPlcServer server;
    TFormClient form;
    form.EditResultPort->setText(QString::number(server.ResultPort()));
    form.ButtonResultServer->click();
    // Sending starts only once the server has accepted the client, so no record is lost before the
    // connection exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.ResultClient(); }, 10000));

    int sent = 0;
    QTimer sender;
    QObject::connect(&sender, &QTimer::timeout, [&] {
        ++sent;
        const ObjectRecord record = MakeRecord(0, {1.0f}, 1.0f, float(sent), 1.0f);
        server.SendRaw({record.Bytes.begin(), record.Bytes.end()});
    });
    sender.start(50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.LabelVolumen->text() != "0"; }, 1000))
        << "nothing shown after " << sent << " records";
    EXPECT_GT(sent, 0);
    // 1 s at one record per 50 ms is about 20 records, so a volume below 21 means a record sent
    // during that second was shown.
    EXPECT_LT(form.LabelVolumen->text().toDouble(), 21.0);
}

// A screenshot of the window showing an incomplete record, for people to
// look at.
TEST(ClientWindowTest, Screenshots) {
    // Without the variable the test is skipped and writes nothing.
    const QString outDir = qEnvironmentVariable("TARVIX_SCREENSHOT_DIR");
    if (outDir.isEmpty()) {
        GTEST_SKIP() << "set TARVIX_SCREENSHOT_DIR to write the screenshots";
    }
    std::filesystem::create_directories(outDir.toStdString());
    TestPlcServer server;
    std::vector<float> areas;
    // 120 areas: the first 70 rise by 20 from 2000 to 3380, the remaining 50 are zero.
    for (int i = 0; i < 120; ++i)
        areas.push_back(i < 70 ? 2000.0f + 20.0f * i : 0.0f);
    ObjectRecord cut = MakeRecord(0, areas, 2.0f, 412345.5f, 240.0f);
    // Same status bit as above, so the screenshot shows the INCOMPLETE mark.
    cut.Bytes[4] = 0x01;
    server.SetRecord(0, cut);
    server.SetAnswer(LastMeasuredObj, 0);
    TFormClient form;
    form.resize(1200, 760);
    form.show();
    form.EditLoopPort->setText(QString::number(server.LoopPort()));
    form.EditResultPort->setText(QString::number(server.ResultPort()));
    form.Button1->click();
    form.UpDownGetResultX->setValue(0);
    form.Button2->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form.LabelRecordStatus->text() == "INCOMPLETE"; }, 10000));
    // Lets pending layout and paint events run so the grab shows the finished window.
    QApplication::processEvents();
    const QString file = outDir + "/client_incomplete_record.png";
    // grab renders the widget into a pixmap, saved as PNG.
    EXPECT_TRUE(form.grab().save(file)) << file.toStdString();
}

} // namespace
} // namespace tarvix::client
