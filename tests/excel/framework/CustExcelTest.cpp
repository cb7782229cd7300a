// The customer-contents front end TMVYP01: its screen driven offscreen in
// this process (defaults, checks, the condition sources, the extraction and
// the job), and the road Excel menu → TMVYP01 → generator as real processes.
// With TMV_SHOT_DIR set, the screen is saved there as a PNG.
//
// The condition record's header must come before any Qt header.
#include "exchange/CondSources.h"
#include "extraction/CondFormControl.h"
#include "extraction/ExtractCondRec.h"

#include "excel/framework/CustExcel.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/HandOver.h"
#include "foundation/SysStartUp.h"
#include "launcher/WorkDbBuild.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "tests/excel/ExcelHome.h"
#include "tests/support/TextFits.h"

#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <cstdlib>

namespace tmv::excel {
namespace {

namespace fs = std::filesystem;

// Round trip of the settings record: saveCustExcelPrm writes the file and loadCustExcelPrm reads
// it back. A missing file gives a false result, and each field set here must return unchanged
// except lastMail, whose text holds a letter and so returns empty. The leading zeros of lastDm
// survive as well, because the number is kept as text.
TEST(CustExcelPrm, RecordKeepsEveryFieldAndRefusesBadNumbers) {
    test::InstalledHome pc(false);
    const fs::path file = pc.home() / "TMVYP01.PRM";
    EXPECT_FALSE(loadCustExcelPrm(file)) << "no file: the designed defaults";
    CustExcelPrmRec r;
    r.kind = 2;
    r.link = "1";
    r.sheets = "12";
    r.suffix = "1";
    r.book = "/home/花子/一覧.xlsx";
    r.lastDm = "00012";
    r.lastMail = "12a45"; // not a number: forgotten on the way back
    saveCustExcelPrm(file, r);
    auto back = loadCustExcelPrm(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, 2);
    EXPECT_EQ(back->link, "1");
    EXPECT_EQ(back->sheets, "12");
    EXPECT_EQ(back->suffix, "1");
    EXPECT_EQ(back->book, r.book);
    EXPECT_EQ(back->lastDm, "00012");
    EXPECT_EQ(back->lastMail, "");
}

// custExcelTarget turns the kind and the typed book into the generator's code and the book's name.
// The table fixes the pairing of kind and program that the screen tests below rely on, and kind 0
// gives no program and no added name.
TEST(CustExcelTarget, ReportNameIsAddedOnceBeforeTheExtension) {
    struct Case {
        int kind;
        const char* book;
        bool suffix;
        const char* program;
        const char* expected;
    };
    // With the suffix on, kind 1 turns /d/一覧.XLS into /d/一覧_ポイント顧客一覧.XLS: an underscore and the
    // report name go before the extension, which keeps its spelling. A book already called
    // ポイント顧客一覧 gets nothing added, and blanks around the typed text are dropped.
    const Case cases[] = {
        {1, "/d/一覧.XLS", true, "TMVYP40X", "/d/一覧_ポイント顧客一覧.XLS"},
        {1, "/d/一覧", true, "TMVYP40X", "/d/一覧_ポイント顧客一覧"},
        {1, "/d/ポイント顧客一覧.xlsx", true, "TMVYP40X", "/d/ポイント顧客一覧.xlsx"},
        {2, "  /d/台帳.xlsx ", true, "TMVYP41X", "/d/台帳_ポイント顧客内容.xlsx"},
        {4, "/d/x", false, "TMVYP51X", "/d/x"},
        {5, "/d/x", true, "TMVYP52X", "/d/x_ポイント顧客メール履歴"},
        {3, "/d/x", false, "TMVYP50X", "/d/x"},
        {0, "/d/x", true, "", "/d/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.book);
        CustExcelTarget t = custExcelTarget(c.kind, c.book, c.suffix);
        EXPECT_EQ(t.program, c.program);
        EXPECT_EQ(t.book, c.expected);
    }
    // For kind 2 the count must lie from 1 to 999, so both edges and the values just outside them
    // are tried. Empty text is refused too.
    EXPECT_FALSE(sheetsPerBookOk(2, "0"));
    EXPECT_FALSE(sheetsPerBookOk(2, "1000"));
    EXPECT_FALSE(sheetsPerBookOk(2, ""));
    EXPECT_TRUE(sheetsPerBookOk(2, "999"));
    EXPECT_TRUE(sheetsPerBookOk(2, "1"));
    EXPECT_TRUE(sheetsPerBookOk(4, "0")) << "other kinds do not use it";
}

// Runs the screen in the test process on its own home and databases. Message texts collect in
// shown, so a test can tell both that a message came and that no other one did.
class CustExcelScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::openExcelDatabases(pc);
        // A fatal assertion inside the helper leaves only the helper, so the rest of the setup
        // must be skipped here by hand.
        if (HasFatalFailure()) return;
        extraction::SP_ReadExtractClassGroups();
        extraction::ExtractCondRec unused;
        extraction::SP_ExtractCondForm("JB", "", unused);
        // The hook answers each message with Ok at once, which lets a click that raises a message
        // return without a user. It captures this fixture and must therefore be taken off before
        // the fixture goes.
        ui::setMessageHook([this](const ui::MessageRequest& r) {
            shown.push_back(r.text);
            return ui::Answer::Ok;
        });
    }
    // The hooks go first, so that nothing calls into a test that has ended. The screen is
    // destroyed before the condition form is unloaded, and the databases are closed last, when
    // neither form is left to use them.
    void TearDown() override {
        ui::setMessageHook({});
        extraction::setCondFormHooks({});
        form.reset();
        extraction::unloadCondForm();
        foundation::SP_CloseDataBases();
    }
    // What the screen should find at its start, such as a remembered TMVYP01.PRM, has to be
    // written before this call. Pending events are processed after show, so that the checks meet a
    // screen that has settled.
    void open(const exchange::CondSourceSettings* settings = nullptr) {
        form = std::make_unique<FRM_TMVYP011>(settings);
        form->loadScreen();
        form->show();
        QApplication::processEvents();
    }
    void addCustomer(const std::string& no) {
        foundation::MasterDb().execute("INSERT INTO M1_お客様マスタ (M1KaiBan) VALUES (?)", {no});
    }
    // The number in the button's object name is also the kind saved in the settings: option(1)
    // leads to kind 1. An unknown number gives a null pointer.
    QRadioButton* option(int i) { return form->findChild<QRadioButton*>(QString("optPrnSybt_%1").arg(i)); }
    ui::ImText* box(const char* name) { return form->findChild<ui::ImText*>(name); }
    fs::path local(const char* name) { return pc.local() / name; }

    test::InstalledHome pc;
    std::vector<std::string> shown;
    std::unique_ptr<FRM_TMVYP011> form;
};

TEST_F(CustExcelScreenTest, NewInstallationShowsTheDesignedDefaultsAndEveryTextFits) {
    open();
    EXPECT_TRUE(option(4)->isChecked());
    // Button 3 exists but stays hidden, so the lookup succeeds and only its visibility is tested.
    EXPECT_FALSE(option(3)->isVisible());
    EXPECT_EQ(box("txtExs")->Text(), "250");
    EXPECT_FALSE(box("txtExs")->isEnabled());
    EXPECT_TRUE(box("txtOtFname")->Text().isEmpty());
    EXPECT_FALSE(form->findChild<QCheckBox*>("chkNama")->isChecked());
    EXPECT_FALSE(form->findChild<QCheckBox*>("chkNama")->isEnabled());
    // Kind 2 is the one that uses the sheet count, and choosing it enables the count box and
    // chkNama. The fit of the texts is then measured in this state.
    option(2)->click();
    EXPECT_TRUE(box("txtExs")->isEnabled());
    EXPECT_TRUE(form->findChild<QCheckBox*>("chkNama")->isEnabled());
    const QStringList problems = test::textFitProblems(form.get());
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    if (const char* dir = std::getenv("TMV_SHOT_DIR")) form->grab().save(QString::fromUtf8(dir) + "/TMVYP011.png");
}

TEST_F(CustExcelScreenTest, SheetsOutOfRangeBlockTheRunAndTheConditionButtons) {
    open();
    // The range is checked for kind 2 only; under the default kind 4 both bad values would pass.
    option(2)->click();
    for (const char* bad : {"0", "1000"}) {
        SCOPED_TRACE(bad);
        shown.clear();
        box("txtExs")->SetText(bad);
        form->findChild<QPushButton*>("cmdNew")->click();
        EXPECT_TRUE(form->isVisible()) << "the condition form was not opened";
        form->findChild<QPushButton*>("cmdF12")->click();
        // One message is expected from each of the two buttons. The size is asserted fatally
        // because the next lines index both entries.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[0], "１～９９９の範囲で指定してください");
        EXPECT_EQ(shown[1], "１～９９９の範囲で指定してください");
    }
    // Neither refused run may have got as far as writing the job file.
    EXPECT_FALSE(fs::exists(local("Fctykn1.SYS")));
}

// No customer is inserted, so the extraction finds none. The key file planted first shows that a
// run without a result clears it; left in place, it would still name the customers of an earlier
// job.
TEST_F(CustExcelScreenTest, NobodyFoundRemovesTheOldKeyFileAndWritesNoJob) {
    test::writeFile(local("TMVYP01.KEY"), "an older job's customers");
    open();
    // The book box starts empty on a new installation. A full path is given so that the count of
    // zero is the only thing left to complain about.
    box("txtOtFname")->SetText(QString::fromStdString((pc.home() / "顧客").string()));
    form->findChild<QPushButton*>("cmdF12")->click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "抽出件数が０件です\n抽出条件を見直してください");
    EXPECT_FALSE(fs::exists(local("TMVYP01.KEY")));
    EXPECT_FALSE(fs::exists(local("Fctykn1.SYS")));
    EXPECT_TRUE(form->isVisible());
}

TEST_F(CustExcelScreenTest, HandOverExtractsIntoTheKeyFileAndFormsTheJob) {
    addCustomer("0000001");
    addCustomer("0000002");
    open();
    option(1)->click();
    form->findChild<QCheckBox*>("chkAddFuka")->setChecked(true);
    // a checked link box stays handed over while another kind disables it
    option(2)->click();
    // chkNama can be ticked only while kind 2 has it enabled, hence the detour through that kind
    // before returning to kind 1.
    form->findChild<QCheckBox*>("chkNama")->setChecked(true);
    option(1)->click();
    // This name passes two steps: the report name makes it 一覧_ポイント顧客一覧.XLS, then the old extension
    // becomes .xlsx. The folder stays as typed.
    box("txtOtFname")->SetText(QString::fromStdString((pc.home() / "一覧.XLS").string()));
    // Called directly instead of through F12, so that the program and the job slots can be read
    // from the returned value.
    auto p = form->prepareHandOver("EXC");
    ASSERT_TRUE(p);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(p->program, "TMVYP40X");
    EXPECT_EQ(fs::file_size(local("TMVYP01.KEY")), 2u * 48) << "one 48-byte record per customer";
    const auto& s = p->job.slot;
    EXPECT_EQ(s[job::ReturnProgram], "TMVYP01");
    EXPECT_EQ(s[job::OutputDevice], "EXC");
    EXPECT_EQ(s[job::OpenMode], "OUT");
    // The range start carries the path of the key file instead of a number, and the range end
    // stays empty.
    EXPECT_EQ(s[job::RangeFrom], local("TMVYP01.KEY").string());
    EXPECT_EQ(s[job::RangeTo], "");
    EXPECT_EQ(s[job::ValidMonths], "");
    EXPECT_EQ(s[job::CondSheetLink], "1");
    // The count box still holds its default of 250 and is handed over as it stands, although kind
    // 1 does not use it.
    EXPECT_EQ(s[job::SheetsPerBook], "250");
    // formed once: the report name before the extension, the new format
    EXPECT_EQ(s[job::BookName], (pc.home() / "一覧_ポイント顧客一覧.xlsx").string());
    // The settings are read back only after this call, which stores the choices made on the screen
    // for the next start.
    form->saveOnLeave();
    EXPECT_TRUE(fs::exists(local("TMVYP01.KQX")));
    auto prm = loadCustExcelPrm(local("TMVYP01.PRM"));
    ASSERT_TRUE(prm);
    EXPECT_EQ(prm->kind, 1);
    EXPECT_EQ(prm->link, "1");
}

// The purchase history's entry is never offered (its generator is not part of
// the system): a remembered choice of it does not run it behind the kind the
// screen shows.
TEST_F(CustExcelScreenTest, ARememberedKindTheScreenDoesNotOfferIsNotCarried) {
    // One customer must exist, or the hand-over would end with the message about zero hits and
    // return no job.
    addCustomer("0000001");
    CustExcelPrmRec remembered;
    remembered.kind = 3;
    remembered.book = (pc.home() / "履歴.xlsx").string();
    saveCustExcelPrm(local("TMVYP01.PRM"), remembered);
    open();
    EXPECT_FALSE(option(3)->isChecked());
    EXPECT_TRUE(option(4)->isChecked()) << "the designed default stays";
    auto p = form->prepareHandOver("EXC");
    ASSERT_TRUE(p);
    // TMVYP51X belongs to kind 4, the button shown as checked, and not to the remembered kind 3.
    EXPECT_EQ(p->program, "TMVYP51X");
    form->saveOnLeave();
    // Leaving the screen replaces the remembered 3 with the kind that really ran.
    EXPECT_EQ(loadCustExcelPrm(local("TMVYP01.PRM"))->kind, 4);
}

TEST_F(CustExcelScreenTest, PickedDmNumberNamesTheNextPickListEvenAfterACancel) {
    // The name is needed as well as the number, since the title of the second pick list shows
    // both.
    foundation::MasterDb().execute("INSERT INTO \"M4_ＤＭマスタ\" (M4DmmBan, M4KihMem) VALUES ('00007', '夏のご案内')");
    std::vector<std::string> titles;
    std::string answer = "00007";
    exchange::CondSourceSettings settings;
    // Stands in for the pick list: it notes the title it was given and reports a choice, or a
    // cancel when answer is empty. It reads answer by reference, so clearing that variable later
    // turns the next call into a cancel.
    settings.openDmList = [&](extraction::PickListParam& p) {
        titles.push_back(p.title);
        p.state = answer.empty() ? "CAN" : "SEN";
        p.picked = answer;
    };
    open(&settings);
    form->findChild<QPushButton*>("cmdDM")->click();
    EXPECT_FALSE(form->isVisible());
    form->conditions().cancelled(); // Esc on the condition form
    EXPECT_TRUE(form->isVisible());
    answer.clear();
    form->findChild<QPushButton*>("cmdDM")->click();
    ASSERT_EQ(titles.size(), 2u);
    // Nothing has been picked before the first list, so its title is empty.
    EXPECT_EQ(titles[0], "");
    EXPECT_EQ(titles[1], "(前回指定したのは 00007 夏のご案内)");
    form->saveOnLeave();
    // The second list was cancelled, yet the number picked earlier is still the one saved.
    EXPECT_EQ(loadCustExcelPrm(local("TMVYP01.PRM"))->lastDm, "00007");
}

// Excel menu → TMVYP01 → F12 → the generator (a stand-in) with the job and
// the key file; the menu marker stays for the generator.
TEST(CustExcelRoad, MenuToFrontEndToGenerator) {
    test::InstalledHome pc;
    pc.writeLogin("taro", "1");
    const fs::path master = pc.system() / "DATA" / "TMV_MST.MDB";
    ASSERT_TRUE(launcher::createWorkDb(pc.local() / "TMV_TRN.MDB", master).ok);
    {
        // The inner block ends this connection before the real processes start to work with the
        // same database file.
        auto db = db::Database::open(master);
        db.execute("INSERT INTO M1_お客様マスタ (M1KaiBan) VALUES ('0000001')");
    }
    ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVM010", "TMVYM10"), foundation::ModoriWrite::Written);
    // The same driver binary is installed under both program codes; each copy gets its own script
    // through the variable named after its code.
    for (const char* code : {"TMVYM10", "TMVYP01"})
        pc.addExecutable(fs::path(TMV_EXCEL_TOOLS_DIR) / "tmv_excel_driver", code);
    pc.addStandIn("TMVYP52X");
    fs::create_directories(pc.home() / "Documents");
    const fs::path shot = pc.home() / "TMVYP011.png";
    // The scripts must be in the environment before the menu starts, because child processes
    // inherit them from there.
    setenv("TMV_DRIVE_TMVYM10", "click:cmdTMVYP01", 1);
    setenv("TMV_DRIVE_TMVYP01",
           ("click:optPrnSybt_5|text:txtOtFname=メール履歴|shot:" + shot.string() + "|click:cmdF12").c_str(), 1);
    ASSERT_TRUE(foundation::writeMenuDat(pc.local().string() + "/", "TMVM010"));
    ASSERT_GT(test::startDetached(pc.programs() / "TMVYM10", {}), 0);
    // A message may or may not have come by the time the wait runs out, so the failure text tests
    // for an empty list before taking the first entry.
    ASSERT_TRUE(test::waitFor([&] { return !pc.standInLines().empty(); }, std::chrono::seconds(60)))
        << (pc.messages().empty() ? std::string("-") : pc.messages().front());
    // Programs started by later tests would otherwise inherit these scripts.
    unsetenv("TMV_DRIVE_TMVYM10");
    unsetenv("TMV_DRIVE_TMVYP01");
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(pc.standInLines().front().rfind("TMVYP52X marker=", 0), 0u) << pc.standInLines().front();
    EXPECT_TRUE(pc.messages().empty()) << pc.messages().front();
    ExcelJobRec job;
    ASSERT_EQ(foundation::readHandOverFile(pc.local() / "Fctykn1.SYS", job.slot), foundation::HandOverIo::Ok);
    EXPECT_EQ(job.slot[job::ReturnProgram], "TMVYP01");
    // The script typed a bare メール履歴, so the job must name it inside the documents folder and with
    // .xlsx added.
    EXPECT_EQ(job.slot[job::BookName], (pc.home() / "Documents" / "メール履歴.xlsx").string());
    // One customer makes one record of 48 bytes.
    EXPECT_EQ(fs::file_size(pc.local() / "TMVYP01.KEY"), 48u);
    EXPECT_TRUE(fs::exists(pc.local() / "TMVYP01.KQX"));
    EXPECT_EQ(loadCustExcelPrm(pc.local() / "TMVYP01.PRM")->kind, 5);
    if (const char* keep = std::getenv("TMV_SHOT_DIR"))
        fs::copy_file(shot, fs::path(keep) / "TMVYP011_road.png", fs::copy_options::overwrite_existing);
}

} // namespace
} // namespace tmv::excel
