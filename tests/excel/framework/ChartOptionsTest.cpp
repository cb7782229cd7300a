// The chart options: EXCELOP.PRM read, written whole and kept where it is not
// ours; the dialog preset, masked and answered with keys and clicks; its use
// by the DM analysis front end (report 9 asks first, "CAN" stops; a
// remembered report the screen cannot show is not carried). With
// TMV_SHOT_DIR set, the dialog is saved there as a PNG.
#include "excel/framework/Analysis.h"
#include "excel/framework/ChartOptions.h"
#include "foundation/Databases.h"
#include "foundation/SysStartUp.h"
#include "launcher/WorkDbBuild.h"
#include "platform/db/Database.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "tests/excel/ExcelHome.h"
#include "tests/support/TextFits.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace tmv::excel {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Runs `step` on the dialog once it is shown modally.
void whenShown(const std::function<void(Frm_excelGopt&)>& step) {
    QTimer::singleShot(50, [step] {
        auto* d = qobject_cast<Frm_excelGopt*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr) << "the chart options dialog is not shown";
        step(*d);
    });
}

// The mask with all four options open to change, which the tests use unless they check a fixed
// option.
ChartOptionMask all() {
    ChartOptionMask m;
    SP_ChartMaskAll(m);
    return m;
}

// The record starts with the mark "YUK" and one character each for the kind (1 line, 2 column),
// the Y gridlines, the X gridlines and the data table. What follows is filler that a write has to
// preserve.
TEST(ChartOptionsFile, DefaultsChoiceAndForeignBytesKept) {
    test::TempHome home;
    const fs::path file = home / "EXCELOP.PRM";
    ChartOptionRec none = SP_ReadChartOptions(file);
    EXPECT_FALSE(none.saved);
    EXPECT_FALSE(fs::exists(file)) << "reading never creates it";
    EXPECT_EQ(all(), (ChartOptionMask{"1", "1", "1", "1"}));

    // foreign or damaged contents read as the defaults
    for (const std::string& bad : {std::string("YU"), std::string("NOT2111"), std::string(4096, '\0')}) {
        writeFile(file, bad);
        ChartOptionRec r = SP_ReadChartOptions(file);
        EXPECT_FALSE(r.saved || r.column || r.gridY || r.gridX || r.dataTable) << bad.size();
    }
    // With a good mark each character is judged by itself: 9 is no known kind and gives the line
    // chart, x and ? count as off, and the 1 between them still switches the X gridlines on.
    writeFile(file, "YUK9x1?");
    ChartOptionRec odd = SP_ReadChartOptions(file);
    EXPECT_TRUE(odd.saved);
    EXPECT_FALSE(odd.column);
    EXPECT_FALSE(odd.gridY);
    EXPECT_TRUE(odd.gridX);
    EXPECT_FALSE(odd.dataTable);

    // the filler and bytes past the record are written back as they were
    std::string old = "YUK1000" + std::string(4089, 'f') + "tail";
    writeFile(file, old);
    writeChartOptions(file, {true, true, true, false, true});
    std::string now = readFile(file);
    EXPECT_EQ(now.substr(0, 7), "YUK2101");
    EXPECT_EQ(now.substr(7), old.substr(7));
    fs::remove(file);
    // Without an existing file there is nothing to preserve, so a whole record is written with the
    // default options and a filler of blanks.
    writeChartOptions(file, {});
    now = readFile(file);
    EXPECT_EQ(now.size(), kChartOptionLength);
    EXPECT_EQ(now.substr(0, 7), "YUK1000");
    EXPECT_EQ(now.substr(7), std::string(kChartOptionLength - 7, ' '));
    // A folder that does not exist is reported by an exception, so a choice that was not saved
    // cannot pass unnoticed.
    EXPECT_THROW(writeChartOptions(home / "無い" / "EXCELOP.PRM", {}), std::runtime_error);
}

// The three calls share one file, and each starts from what the one before left there. The result
// tells them apart: "OK" after the choice was written, "CAN" after a cancel that leaves the file
// alone.
TEST(ChartOptionsDialog, FirstUseSaveRecallAndCancel) {
    test::TempHome home;
    const fs::path file = home / "EXCELOP.PRM";
    std::string result;
    // first use: line chart, nothing checked; F12 writes the defaults
    whenShown([](Frm_excelGopt& d) {
        EXPECT_TRUE(d.optGS1->isChecked());
        EXPECT_FALSE(d.chkMY->isChecked() || d.chkMX->isChecked() || d.chkDT->isChecked());
        EXPECT_TRUE(test::textFitProblems(&d).isEmpty()) << test::textFitProblems(&d).join("\n").toStdString();
        if (const char* dir = std::getenv("TMV_SHOT_DIR")) d.grab().save(QString(dir) + "/Frm_excelGopt.png");
        QTest::keyClick(&d, Qt::Key_F12);
    });
    SP_ChartOptionsDialog(all(), result, file);
    EXPECT_EQ(result, "OK");
    EXPECT_EQ(readFile(file).substr(0, 7), "YUK1000");

    // column chart, Y gridlines and the data table, chosen through the pictures
    whenShown([](Frm_excelGopt& d) {
        QTest::mouseClick(d.imgGS2, Qt::LeftButton);
        QTest::mouseClick(d.imgMY, Qt::LeftButton);
        QTest::mouseClick(d.imgDT, Qt::LeftButton);
        // Two clicks on the same picture cancel out, so the X gridlines stay off and the third
        // option character is 0 in YUK2101.
        QTest::mouseClick(d.imgMX, Qt::LeftButton);
        QTest::mouseClick(d.imgMX, Qt::LeftButton); // toggled back
        d.cmdF12->click();
    });
    SP_ChartOptionsDialog(all(), result, file);
    EXPECT_EQ(result, "OK");
    EXPECT_EQ(readFile(file).substr(0, 7), "YUK2101");

    // the next call shows exactly these; Esc after changing everything keeps them
    whenShown([](Frm_excelGopt& d) {
        EXPECT_TRUE(d.optGS2->isChecked());
        EXPECT_TRUE(d.chkMY->isChecked());
        EXPECT_FALSE(d.chkMX->isChecked());
        EXPECT_TRUE(d.chkDT->isChecked());
        // Every one of these differs from the saved choice, so a cancel that wrote anything would
        // show in the file.
        d.optGS1->setChecked(true);
        d.chkMX->setChecked(true);
        d.chkDT->setChecked(false);
        QTest::keyClick(&d, Qt::Key_Escape);
    });
    SP_ChartOptionsDialog(all(), result, file);
    EXPECT_EQ(result, "CAN");
    EXPECT_EQ(readFile(file).substr(0, 7), "YUK2101");
}

TEST(ChartOptionsDialog, AMaskKeepsOptionsAsSaved) {
    test::TempHome home;
    const fs::path file = home / "EXCELOP.PRM";
    // The saved record is YUK2010: column chart, Y gridlines off, X gridlines on, no data table.
    writeChartOptions(file, {true, true, false, true, false});
    std::string result;
    whenShown([](Frm_excelGopt& d) {
        EXPECT_FALSE(d.picSyu->isVisible()) << "the kind is fixed: its panel is out of view";
        EXPECT_TRUE(d.optGS2->isChecked());
        EXPECT_FALSE(d.chkMY->isEnabled());
        EXPECT_TRUE(d.chkMX->isChecked());
        QTest::mouseClick(d.imgMY, Qt::LeftButton); // a disabled option's picture does nothing
        EXPECT_FALSE(d.chkMY->isChecked());
        QTest::mouseClick(d.imgDT, Qt::LeftButton);
        EXPECT_TRUE(d.chkDT->isChecked());
        EXPECT_TRUE(test::textFitProblems(&d).isEmpty()) << test::textFitProblems(&d).join("\n").toStdString();
        d.cmdF12->click();
    });
    // The mask has the order of the record: the kind and the Y gridlines are fixed, the X
    // gridlines and the data table are free. Only the data table is clicked, so 2010 becomes 2011.
    SP_ChartOptionsDialog({"0", "0", "1", "1"}, result, file);
    EXPECT_EQ(result, "OK");
    EXPECT_EQ(readFile(file).substr(0, 7), "YUK2011") << "the fixed kind is written back as saved";
    // a later call that lets the kind be changed shows its panel again
    whenShown([](Frm_excelGopt& d) {
        EXPECT_TRUE(d.picSyu->isVisible());
        EXPECT_TRUE(d.optGS1->isEnabled());
        d.cmdEsc->click();
    });
    SP_ChartOptionsDialog(all(), result, file);
    EXPECT_EQ(result, "CAN");
}

// ---- the DM analysis front end ------------------------------------------------------

class AnalysisChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::openExcelDatabases(pc);
        // A failed ASSERT inside the helper only leaves the helper, so the failure has to be asked
        // for here before the databases are used.
        if (HasFatalFailure()) return;
        // The remembered range below runs from 00003 to 00003, so this row gives it a matching DM.
        foundation::MasterDb().execute("INSERT INTO \"M4_ＤＭマスタ\" (M4DmmBan, M4KihMem) VALUES ('00003', '春')");
        // Messages are recorded and answered at once; a real message box would wait for a click
        // that never comes.
        ui::setMessageHook([this](const ui::MessageRequest& r) {
            shown.push_back(r.text);
            return ui::Answer::Ok;
        });
        fs::create_directories(pc.home() / "Documents");
    }
    // The hook points to this fixture and is taken away first; the form is destroyed before the
    // databases are closed under it.
    void TearDown() override {
        ui::setMessageHook({});
        form.reset();
        foundation::SP_CloseDataBases();
    }
    void open(const AnalysisPrmRec& rec) {
        form = std::make_unique<FRM_TMVYP031>(analysisSpec(AnalysisKind::Dm));
        form->showValues(rec);
        // The form really has to be shown, because a widget counts as visible only while its
        // window is, and the tests ask for that.
        form->show();
        QApplication::processEvents();
    }
    static AnalysisPrmRec remembered(int report) {
        AnalysisPrmRec r;
        r.report = report;
        r.from = r.to = "00003";
        r.order = "1";
        r.months = r.days = "6";
        r.sheets = "250";
        r.book = "分析";
        return r;
    }
    fs::path chartFile() const { return pc.local() / "EXCELOP.PRM"; }
    fs::path jobFile() const { return pc.local() / "Fctykn1.SYS"; }

    test::InstalledHome pc;
    std::unique_ptr<FRM_TMVYP031> form;
    std::vector<std::string> shown;
};

TEST_F(AnalysisChartTest, ARememberedReportTheScreenCannotShowIsNotCarried) {
    // None of these can be chosen on the screen, and all fall back to 10. Report 9 does have a
    // button, but a hidden one, so it must not be restored from the remembered values either.
    for (int report : {8, 9, 0, 42}) {
        SCOPED_TRACE(report);
        open(remembered(report));
        EXPECT_TRUE(form->findChild<QRadioButton*>("optPrnSybt_10")->isChecked());
        EXPECT_EQ(form->values().report, 10) << "the report that runs is the one the screen shows";
        EXPECT_TRUE(form->field("txtYum")->isEnabled());
        EXPECT_FALSE(form->findChild<QRadioButton*>("optPrnSybt_9")->isVisible());
    }
    // A report the screen does offer is taken over unchanged, so the fallback is not applied to
    // everything.
    open(remembered(7));
    EXPECT_EQ(form->values().report, 7);
}

TEST_F(AnalysisChartTest, Report9AsksForTheChartOptionsAndCancelStops) {
    open(remembered(10));
    // The button is hidden on this screen, so it is set directly instead of by a click.
    form->findChild<QRadioButton*>("optPrnSybt_9")->setChecked(true);
    EXPECT_TRUE(form->field("txtZeg")->isEnabled());
    whenShown([](Frm_excelGopt& d) {
        // The tick is made only to be dropped: the second run saves YUK2000, with the X gridlines
        // off, so nothing of the cancelled dialog is carried over.
        d.chkMX->setChecked(true);
        d.cmdEsc->click();
    });
    form->run();
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_FALSE(fs::exists(chartFile())) << "a cancel never writes the choice";
    EXPECT_FALSE(fs::exists(jobFile())) << "nothing handed over";
    EXPECT_TRUE(form->isVisible());

    // OK: the choice is saved, then the hand-off (no generator for report 9 here)
    whenShown([](Frm_excelGopt& d) {
        d.optGS2->setChecked(true);
        d.cmdF12->click();
    });
    form->run();
    // The choice is in the file although the hand-off fails afterwards, which shows that saving
    // comes first.
    EXPECT_EQ(readFile(chartFile()).substr(0, 7), "YUK2000");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "ｴﾗｰ53:TMVYP19Xがありません");
}

TEST_F(AnalysisChartTest, OtherReportsDoNotAsk) {
    open(remembered(7));
    bool asked = false;
    // If the dialog did appear, run would wait for it without end; the timer notes it and closes
    // it, so a mistake ends in a failed check instead of a hanging test.
    QTimer::singleShot(50, [&] {
        if (auto* d = qobject_cast<Frm_excelGopt*>(QApplication::activeModalWidget())) {
            asked = true;
            d->cmdEsc->click();
        }
    });
    form->run();
    // The timer may still be pending when run returns. Waiting 100 ms lets it fire at 50 ms,
    // before the flag is checked and while the variable it refers to still exists.
    QTest::qWait(100);
    EXPECT_FALSE(asked);
    EXPECT_FALSE(fs::exists(chartFile()));
}

} // namespace
} // namespace tmv::excel
