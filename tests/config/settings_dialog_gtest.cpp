// The settings dialog and the measuring-area question under the offscreen
// platform, on a loaded job in a temporary config dir.
//
// With TARVIX_SCREENSHOT_DIR set, SettingsDialogScreenshots writes a PNG of
// every page into that directory (run it with QT_QPA_PLATFORM=xcb on a
// display to see the real rendering).
#include "config/ui/TDlgProgramSettingsForm.h"
#include "config/ui/TDlgSelectMesswayNumber.h"

#include "tests/config/RecordingPresenter.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>

namespace tarvix {
namespace {

using test_support::ReadText;
using test_support::RecordingPresenter;
using test_support::TempDir;
using test_support::WriteText;

// One application for all tests, destroyed before the program ends.
class QtEnvironment : public ::testing::Environment {
public:
    // The offscreen platform is chosen only when QT_QPA_PLATFORM is unset, so a run can still ask
    // for xcb to see the real rendering. The variable has to be in place before the QApplication
    // is constructed, because the platform is picked at construction.
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    // Runs after every test, when the fixtures have already destroyed their forms, so no widget
    // outlives the application.
    void TearDown() override { app_.reset(); }

private:
    // QApplication takes argc by reference and keeps argv, so both live here next to app_ and stay
    // valid as long as it does.
    int argc_ = 1;
    // 22 bytes hold the 21 letters of the name plus its terminator; it is a writable array because
    // argv entries are char*.
    char name_[22] = "settings_dialog_gtest";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// Runs during static initialisation, before the tests start; Google Test takes ownership of the
// environment and the pointer is not used again.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using IniValues = std::map<std::string, std::string>; // "SECTION/Key" -> value

// Reads an INI file into flat "SECTION/Key" pairs. A line starting with '[' sets the section to
// the text up to ']'; any other line with '=' splits at its first '='; all other lines are
// skipped. For example "[MEASURE_SETTINGS]" followed by "EncoderCoef=0.025" gives
// "MEASURE_SETTINGS/EncoderCoef" -> "0.025". A key read twice keeps its later value, a key before
// any section gets the prefix "/", and nothing is trimmed.
IniValues ReadIni(const std::filesystem::path& file) {
    IniValues values;
    std::ifstream in(file);
    std::string line;
    std::string section;
    while (std::getline(in, line)) {
        if (!line.empty() && line.front() == '[') {
            section = line.substr(1, line.find(']') - 1);
        } else if (const auto eq = line.find('='); eq != std::string::npos) {
            values[section + "/" + line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return values;
}

// The keys whose value differs between two readings, with the later value.
IniValues Changes(const IniValues& before, const IniValues& after) {
    // Added and altered keys carry their new value; keys missing from the later reading are
    // reported as "<removed>", so a deletion also counts as a difference.
    IniValues changed;
    for (const auto& [key, value] : after) {
        const auto it = before.find(key);
        if (it == before.end() || it->second != value) {
            changed[key] = value;
        }
    }
    for (const auto& [key, value] : before) {
        if (!after.contains(key)) {
            changed[key] = "<removed>";
        }
    }
    return changed;
}

// One character per tab, '1' when visible, so three tabs with only the last one shown read "001".
std::string Visible(const QTabWidget& tabs) {
    std::string text;
    for (int i = 0; i < tabs.count(); ++i) {
        text += tabs.isTabVisible(i) ? '1' : '0';
    }
    return text;
}

// Job 3 loaded from files whose decimals go beyond what the dialog shows.
class SettingsFormTest : public ::testing::Test {
protected:
    // The files are written before LoadSettings, so job 3 is the loaded job. Their decimals go
    // beyond what the dialog shows, so tests can check both the display formats and that untouched
    // fields keep their full value. JobNr5.ini sets only EncoderResolution, so job 5 gives
    // defaults everywhere else.
    SettingsFormTest() {
        WriteText(dir.path() / "ProgramSettings.ini",
                  "[PROGRAM_SETTINGS]\nUpDownSelectJob=3\nTimeResolution=1.23456\n"
                  "[MEASURE_SETTINGS]\nEncoderCoef=0.0123456789\n");
        WriteText(dir.path() / "JobNr3.ini",
                  "[MEASURE_SETTINGS]\nComboBoxMeasuringMethods=1\nEncoderResolution=0.123456\n"
                  "MinAreaToSayThatObjectDetected=40\n"
                  "[PROGRAM_SETTINGS]\nBottomDistanceForFilter=4.56789\n");
        WriteText(dir.path() / "JobNr5.ini", "[MEASURE_SETTINGS]\nEncoderResolution=2.5\n");
        settings.LoadSettings();
        // Added after loading, so notified starts empty and records only the job changes the tests
        // cause.
        settings.AddJobChangedHandler([this](int job) { notified.push_back(job); });
        // The form is built last, on settings that are already loaded.
        form = std::make_unique<TDlgProgramSettingsForm>(settings, presenter);
    }

    // Throws instead of returning null, so a renamed or missing control fails the test with its
    // object name; findChild searches all descendants of the form.
    template <class T = QWidget> T& Get(const char* name) const {
        auto* widget = form->findChild<T*>(name);
        if (widget == nullptr) {
            throw std::runtime_error(std::string("no control ") + name);
        }
        return *widget;
    }
    QString Text(const char* edit) const { return Get<QLineEdit>(edit).text(); }
    void SelectMethod(const QString& name) const {
        auto& combo = Get<QComboBox>("ComboBoxMeasuringMethods");
        // findText gives -1 when the selector does not offer the text, which fails the assertion
        // with that name.
        const int index = combo.findText(name);
        ASSERT_GE(index, 0) << name.toStdString();
        combo.setCurrentIndex(index);
    }
    // Taking QAbstractButton lets one helper click push buttons, radio buttons and check boxes
    // alike; click() emits the same signals as a mouse click.
    void Click(const char* button) const { Get<QAbstractButton>(button).click(); }

    // Declaration order matters: settings is built from dir's path, and the form refers to
    // settings and presenter. Members are destroyed in reverse order, so the form goes first while
    // both are still alive.
    TempDir dir;
    TDlgProgramSettings settings{dir.path()};
    RecordingPresenter presenter;
    std::vector<int> notified;
    std::unique_ptr<TDlgProgramSettingsForm> form;
};

TEST_F(SettingsFormTest, OkSavesExactlyTheValuesChangedOnEachPage) {
    ASSERT_EQ(settings.GetCurrentJob(), 3);
    // Saving first gives baseline files that already hold every key the settings write. The
    // comparison after OK then shows only what the dialog changed, not the keys a first save would
    // add.
    settings.SaveSettings();
    settings.SaveJob(3);
    const IniValues programBefore = ReadIni(settings.SettingsFileName());
    const IniValues jobBefore = ReadIni(settings.JobFileName(3));
    form->Prepare(TDlgProgramSettingsForm::PageProgramSettings, false);
    form->show();
    // One format per field: EncoderCoef with seven decimals (0.0123456789 -> "0.0123457"),
    // TimeResolution with three, and EncoderResolution and BottomDistance with two. CalibWidth is
    // in neither file and shows its default with three.
    EXPECT_EQ(Text("EditEncoderCoef"), "0.0123457");
    EXPECT_EQ(Text("EditTimeResolution"), "1.235");
    EXPECT_EQ(Text("EditEncoderResolution"), "0.12");
    EXPECT_EQ(Text("EditBottomDistance"), "4.57");
    EXPECT_EQ(Text("EditMinArea"), "40");
    EXPECT_EQ(Text("EditCalibWidth"), "100.000");

    // One change on each page of the dialog, named in the trailing comments.
    Get<QLineEdit>("EditEncoderCoef").setText("0.0250000"); // "Program settings"
    Get<QLineEdit>("EditMinArea").setText("123");           // volume settings
    Get<QSpinBox>("UpDownMedian").setValue(5);              // "Average/Median settings"
    Get<QLineEdit>("EditBottomDistance").setText("7.25");   // "Bottom settings"
    Get<QSpinBox>("UpDownStepFor3DDrawing").setValue(3);    // "Interface"
    Get<QCheckBox>("CheckBoxUseIntensityAsColor").setChecked(true);
    QTest::mouseClick(&Get<QPushButton>("ButtonOk"), Qt::LeftButton);

    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(presenter.Messages.empty()) << presenter.Texts().front();
    // OK reports the current job once to the job-changed handlers.
    EXPECT_EQ(notified, std::vector<int>{3});
    // The job file takes only the job values; the program file, compared below, takes these same
    // three keys plus the program-only ones.
    const IniValues jobChanges = {
        {"MEASURE_SETTINGS/MinAreaToSayThatObjectDetected", "123"},
        {"PROGRAM_SETTINGS/BottomDistanceForFilter", "7.25"},
        {"PROGRAM_SETTINGS/SizeOfMedian", "5"},
    };
    EXPECT_EQ(Changes(jobBefore, ReadIni(settings.JobFileName(3))), jobChanges);
    IniValues programChanges = jobChanges;
    // Typed as "0.0250000" and written as "0.025".
    programChanges["MEASURE_SETTINGS/EncoderCoef"] = "0.025";
    programChanges["PROGRAM_SETTINGS/StepFor3DDrawing"] = "3";
    programChanges["PROGRAM_SETTINGS/CheckBoxUseIntensityAsColor"] = "1";
    EXPECT_EQ(Changes(programBefore, ReadIni(settings.SettingsFileName())), programChanges);
}

// The main window's use: one page, the other tabs hidden while it is open;
// "Use intensity as color for 3D" goes in and comes back out by the settings.
TEST_F(SettingsFormTest, ExecuteShowsOnlyThePageAskedForAndCancelTakesNothing) {
    // Set on the settings object without saving, to show that the dialog reads the object and not
    // the files.
    settings.CheckBoxUseIntensityAsColor = true;
    auto& tabs = Get<QTabWidget>("PageControl1");
    std::string visibleWhileOpen;
    bool shownChecked = false;
    // A zero-delay timer fires once Execute's modal loop is running, so the lambda acts on the
    // open dialog and then closes it; the form as context object ties the timer to the form.
    QTimer::singleShot(0, form.get(), [&] {
        visibleWhileOpen = Visible(tabs);
        shownChecked = Get<QCheckBox>("CheckBoxUseIntensityAsColor").isChecked();
        Get<QCheckBox>("CheckBoxUseIntensityAsColor").setChecked(false);
        Click("ButtonCancel");
    });

    // PageInterface is the third tab, so only it shows while the dialog is open ("001"); all three
    // tabs are visible again once Execute returns.
    EXPECT_EQ(form->Execute(TDlgProgramSettingsForm::PageInterface, true), QDialog::Rejected);
    EXPECT_EQ(visibleWhileOpen, "001");
    EXPECT_TRUE(shownChecked);
    // Cancel leaves the setting as it was, although the box was unchecked.
    EXPECT_TRUE(settings.CheckBoxUseIntensityAsColor);
    EXPECT_EQ(Visible(tabs), "111");

    QTimer::singleShot(0, form.get(), [&] {
        visibleWhileOpen = Visible(tabs);
        Get<QCheckBox>("CheckBoxUseIntensityAsColor").setChecked(false);
        Click("ButtonOk");
    });
    // PageJobSettings is the second tab ("010"); OK takes the unchecked box into the settings.
    EXPECT_EQ(form->Execute(TDlgProgramSettingsForm::PageJobSettings, true), QDialog::Accepted);
    EXPECT_EQ(visibleWhileOpen, "010");
    EXPECT_FALSE(settings.CheckBoxUseIntensityAsColor);
}

TEST_F(SettingsFormTest, CancelKeepsOnlyTheChangesThatTookEffectAtOnce) {
    // The injected chooser answers at once with (1, 2, 3), so no color dialog opens.
    form->SetColorChooser([](const QColor&) { return std::optional<QColor>(QColor(1, 2, 3)); });
    const std::string programBefore = ReadText(settings.SettingsFileName());
    const std::string jobBefore = ReadText(settings.JobFileName(3));
    form->Prepare(TDlgProgramSettingsForm::PageProgramSettings, false);
    form->show();
    Get<QLineEdit>("EditEncoderCoef").setText("0.5000000");
    Get<QLineEdit>("EditMinArea").setText("99");
    // The radio button, the method and the color take effect as soon as they are used; the two
    // typed fields take effect only on OK. Cancel below shows the difference.
    Get<QRadioButton>("RadioGroupEncoderOderTime0").click(); // "Use encoder"
    SelectMethod("Calibration");
    Click("ImageColor1");
    EXPECT_EQ(Text("EditEncoderCoef"), "0.5000000") << "a method change keeps typed values";

    Click("ButtonCancel");

    EXPECT_EQ(form->result(), QDialog::Rejected);
    EXPECT_EQ(settings.RadioGroupEncoderOderTime, 0);
    EXPECT_EQ(settings.GetCurrentMeasuringType(), MeasureTypeCalibration);
    // QColor(1, 2, 3) is stored with red in the lowest byte and blue in the highest, giving
    // 0x030201.
    EXPECT_EQ(settings.ColorsForMeasureWays[1], 0x030201);
    EXPECT_EQ(settings.EncoderCoef, 0.0123456789);
    EXPECT_EQ(settings.MinAreaToSayThatObjectDetected, 40);
    // Changes that take effect at once stay in memory; neither file is written.
    EXPECT_EQ(ReadText(settings.SettingsFileName()), programBefore);
    EXPECT_EQ(ReadText(settings.JobFileName(3)), jobBefore);

    // Shown again, the dialog shows the settings, not what was typed.
    form->Prepare(TDlgProgramSettingsForm::PageProgramSettings, false);
    // The typed "0.5000000" is gone, because Prepare refills the edits from the settings.
    EXPECT_EQ(Text("EditEncoderCoef"), "0.0123457");
}

TEST_F(SettingsFormTest, TheMethodSelectorShapesThePages) {
    // The four measure-settings tabs are measuring, bottom, calibration and saving; the five type
    // tabs are volume, proof check, diameter, average/median and single measurements.
    form->Prepare(TDlgProgramSettingsForm::PageJobSettings, false);
    form->show();
    auto& measureSettings = Get<QTabWidget>("PageControlMeasureSettings");
    auto& measureType = Get<QTabWidget>("PageControlMeasureType");

    SelectMethod("Calibration");
    // Calibration shows only the calibration tab and makes it current.
    EXPECT_EQ(Visible(measureSettings), "0010");
    EXPECT_EQ(measureSettings.currentIndex(), PageCalibrationSettings);

    SelectMethod("Volume linear closed");
    EXPECT_EQ(Visible(measureSettings), "1100");
    EXPECT_EQ(Visible(measureType), "10010");
    EXPECT_EQ(measureType.tabText(PageVolume), "Volume linear closed settings");
    EXPECT_EQ(measureType.tabText(PageAverageMedian), "Average/Median settings");

    SelectMethod("Calibration virtual bottom");
    // Virtual bottom hides the whole measure-settings tab widget, not single tabs.
    EXPECT_TRUE(measureSettings.isHidden());

    // The single measurement "Width": its sub-page and its one check box
    // parameter at (10, 110), the box 10 pixels right of its label.
    SelectMethod("Width");
    EXPECT_FALSE(measureSettings.isHidden());
    EXPECT_EQ(measureType.tabText(PageSingleMeasurements), "Width settings");
    auto& sub = Get<QTabWidget>("PageControlSingleMeas");
    // Width is a single measurement, so only one of the four sub-pages shows, captioned with its
    // name.
    EXPECT_EQ(Visible(sub), "1000");
    EXPECT_EQ(sub.tabText(0), "Width settings");
    const auto& label = Get<QLabel>("LabelDynamicParam00");
    const auto& box = Get<QCheckBox>("CheckBoxDynamicParam00");
    EXPECT_EQ(label.text(), "Calc. length of surface");
    EXPECT_EQ(label.pos(), QPoint(10, 110));
    // The box's x is the label's x (10) plus the label's width plus a 10-pixel gap, on the same y.
    EXPECT_EQ(box.pos(), QPoint(10 + label.width() + 10, 110));
    EXPECT_EQ(box.width(), 15);
    EXPECT_TRUE(box.isVisibleTo(&sub));
    // The parameter is a check box, so the edit with the same index stays hidden.
    EXPECT_FALSE(Get<QLineEdit>("EditDynamicParam00").isVisibleTo(&sub));
}

TEST_F(SettingsFormTest, OkStoppedByAFieldStaysOpenWithTheCursorInIt) {
    form->Prepare(TDlgProgramSettingsForm::PageProgramSettings, false);
    form->show();
    const std::string jobBefore = ReadText(settings.JobFileName(3));

    // Zero is refused: the dialog stays open, focus goes to the field, and the job file is not
    // written.
    Get<QLineEdit>("EditEncoderCoef").setText("0");
    Click("ButtonOk");
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(presenter.Texts(),
              std::vector<std::string>{"Encoder coefficient must be bigger than 0"});
    EXPECT_EQ(form->focusWidget(), &Get("EditEncoderCoef"));
    EXPECT_EQ(ReadText(settings.JobFileName(3)), jobBefore);

    // A band on a single-measurement sub-page: its pages come forward.
    Get<QLineEdit>("EditEncoderCoef").setText("0.5");
    // A valid factor comes first, so OK gets past it. Choosing Width and then moving to the
    // Interface tab puts the failing field on a hidden page.
    SelectMethod("Width");
    Get<QTabWidget>("PageControl1").setCurrentIndex(TDlgProgramSettingsForm::PageInterface);
    // "1.2.3" does not convert, which stops OK at this field.
    Get<QLineEdit>("EditSingleUpperTolerance0").setText("1.2.3");
    Click("ButtonOk");
    EXPECT_TRUE(form->isVisible());
    // The earlier message plus one for this field.
    EXPECT_EQ(presenter.Messages.size(), 2u);
    // OK brings forward every enclosing tab, from the top page down to the single-measurements
    // type page.
    EXPECT_EQ(Get<QTabWidget>("PageControl1").currentIndex(),
              TDlgProgramSettingsForm::PageJobSettings);
    EXPECT_EQ(Get<QTabWidget>("PageControlMeasureSettings").currentIndex(), PageMeasuringSettings);
    EXPECT_EQ(Get<QTabWidget>("PageControlMeasureType").currentIndex(), PageSingleMeasurements);
    EXPECT_EQ(form->focusWidget(), &Get("EditSingleUpperTolerance0"));
    EXPECT_EQ(ReadText(settings.JobFileName(3)), jobBefore);
}

TEST_F(SettingsFormTest, TheJobSelectorLoadsTheJobAndKeepsTypedProgramValues) {
    form->Prepare(TDlgProgramSettingsForm::PageJobSettings, false);
    form->show();
    // A program value typed but not yet taken, to see whether the job change keeps it.
    Get<QLineEdit>("EditTimeResolution").setText("9.000");

    // Changing the spin box loads job 5 at once and notifies the handlers, before any OK.
    Get<QSpinBox>("UpDownSelectJob").setValue(5);

    EXPECT_EQ(settings.GetCurrentJob(), 5);
    EXPECT_EQ(notified, std::vector<int>{5});
    // The job fields are refilled from job 5: 2.5 shows as "2.50", and MinArea, absent from
    // JobNr5.ini, shows the default 50. The typed program field keeps "9.000".
    EXPECT_EQ(Text("EditEncoderResolution"), "2.50");
    EXPECT_EQ(Text("EditMinArea"), "50") << "the job default";
    EXPECT_EQ(Text("EditTimeResolution"), "9.000");
}

TEST_F(SettingsFormTest, TheSameResultFileForTwoWaysIsRefusedForTheSecond) {
    const QString file = QString::fromStdString((dir.path() / "results.txt").string());
    // Both buttons get the same path, so the second choice collides with the first.
    form->SetResultFileChooser([&](const QString&) { return file; });
    form->Prepare(TDlgProgramSettingsForm::PageJobSettings, false);
    form->show();

    Click("ButtonSelectFileForSavingMeasurementResults"); // way 1
    Click("Button1");                                     // way 2

    EXPECT_EQ(Text("EditFileNameForSavingResults0"), file);
    // The refused way keeps its empty edit, and one error message gives the reason.
    EXPECT_EQ(Text("EditFileNameForSavingResults1"), "");
    ASSERT_EQ(presenter.Messages.size(), 1u);
    EXPECT_EQ(presenter.Messages[0].Text,
              "Such file name allready defined for another measuring way");
    EXPECT_EQ(presenter.Messages[0].Caption, "Error");
}

TEST_F(SettingsFormTest, DefineCalibrationObjectOpensWhatTheProgramGives) {
    // The button stays disabled until an opener is given; SetCalibrationObjectOpener enables it.
    EXPECT_FALSE(Get<QPushButton>("Button4").isEnabled());
    int opened = 0;
    form->SetCalibrationObjectOpener([&] { ++opened; });
    EXPECT_TRUE(Get<QPushButton>("Button4").isEnabled());
    EXPECT_EQ(Get<QPushButton>("Button4").text(), "Define calibration object");
    Click("Button4");
    EXPECT_EQ(opened, 1);
}

TEST(SelectMesswayNumberTest, AsksForANumberFromOneToFour) {
    TDlgSelectMesswayNumber dialog;
    EXPECT_EQ(dialog.windowTitle(), "Index of measuring area");
    auto* upDown = dialog.findChild<QSpinBox*>("UpDown1");
    auto* edit = dialog.findChild<QLineEdit*>("EditIndexOfWay");
    ASSERT_NE(upDown, nullptr);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->isReadOnly());
    EXPECT_EQ(upDown->minimum(), 1);
    EXPECT_EQ(upDown->maximum(), 4);
    EXPECT_EQ(dialog.Index(), 1);

    QTimer::singleShot(0, &dialog, [&] {
        // Five steps from 1 would reach 6, but the spin box clamps at its maximum, so OK makes
        // Execute return 4.
        upDown->stepBy(5);
        dialog.findChild<QPushButton*>("ButtonOk")->click();
    });
    EXPECT_EQ(dialog.Execute(), std::optional<int>(4));

    // Escape rejects the dialog, and Execute then returns no value.
    QTimer::singleShot(0, &dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_EQ(dialog.Execute(), std::nullopt);
}

// Screenshots of every page, for people to look at.
TEST_F(SettingsFormTest, Screenshots) {
    // GTEST_SKIP ends the test here when no directory is given, so ordinary runs write nothing.
    const QString outDir = qEnvironmentVariable("TARVIX_SCREENSHOT_DIR");
    if (outDir.isEmpty()) {
        GTEST_SKIP() << "set TARVIX_SCREENSHOT_DIR to write the screenshots";
    }
    std::filesystem::create_directories(outDir.toStdString());
    // processEvents lets pending layout and paint events run, so the grab shows the page as it now
    // stands.
    const auto shoot = [&](QWidget& widget, const QString& name) {
        QApplication::processEvents();
        const QString file = outDir + "/" + name + ".png";
        EXPECT_TRUE(widget.grab().save(file)) << file.toStdString();
    };
    // A file name and four distinct colors, so the saving page and the color buttons have
    // something to show.
    settings.FileNameForSavingResults[0] = (dir.path() / "way1.txt").string();
    settings.ColorsForMeasureWays[0] = 0x0000FF;
    settings.ColorsForMeasureWays[1] = 0x00FF00;
    settings.ColorsForMeasureWays[2] = 0xFF0000;
    settings.ColorsForMeasureWays[3] = 0x800080;
    form->Prepare(TDlgProgramSettingsForm::PageProgramSettings, false);
    form->show();
    shoot(*form, "settings_program");
    Get<QTabWidget>("PageControl1").setCurrentIndex(TDlgProgramSettingsForm::PageInterface);
    shoot(*form, "settings_interface");
    Get<QTabWidget>("PageControl1").setCurrentIndex(TDlgProgramSettingsForm::PageJobSettings);
    auto& combo = Get<QComboBox>("ComboBoxMeasuringMethods");
    auto& measureSettings = Get<QTabWidget>("PageControlMeasureSettings");
    auto& measureType = Get<QTabWidget>("PageControlMeasureType");
    // For each method in the selector, every visible measure-settings tab is shot. The file names
    // use the method text in lower case with underscores plus the tab index, e.g. "Volume linear
    // closed" -> "volume_linear_closed".
    for (int m = 0; m < combo.count(); ++m) {
        combo.setCurrentIndex(m);
        const QString method = combo.itemText(m).replace(' ', '_').toLower();
        for (int page = 0; page < measureSettings.count(); ++page) {
            if (!measureSettings.isTabVisible(page)) {
                continue;
            }
            measureSettings.setCurrentIndex(page);
            // The calibration tab is shot once with option 0 selected, under a name ending in
            // "_file". Option 1 is then selected again before the plain shot below.
            if (page == PageCalibrationSettings) {
                Click("RadioGroupCalibType0"); // the transformation file
                shoot(*form, QString("settings_job_%1_%2_file").arg(method).arg(page));
                Click("RadioGroupCalibType1");
            }
            if (page != PageMeasuringSettings) {
                shoot(*form, QString("settings_job_%1_%2").arg(method).arg(page));
                continue;
            }
            // The measuring tab is shot once for each visible type tab, not once for itself.
            for (int type = 0; type < measureType.count(); ++type) {
                if (measureType.isTabVisible(type)) {
                    measureType.setCurrentIndex(type);
                    shoot(*form, QString("settings_job_%1_0_%2").arg(method).arg(type));
                }
            }
        }
        // Methods that hide the measure-settings tabs get a single shot of the job page.
        if (measureSettings.isHidden()) {
            shoot(*form, "settings_job_" + method);
        }
    }
    TDlgSelectMesswayNumber question;
    question.show();
    shoot(question, "select_messway_number");
}

} // namespace
} // namespace tarvix
