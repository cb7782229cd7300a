// The report dialogs TMVP010, TMVP030 and TMVP040 on their screens in this
// process, driven by keys: remembered values, checks, pick lists, the
// extraction and the hand-over (the print programs are not in this process's
// program folder, so a hand-over ends with the plain-words message and the
// dialog stays), and the settings mark written under the settings lock.
#include "extraction/CondForm.h"
#include "extraction/CondFormControl.h"
#include "extraction/PickList.h"
#include "reports/dialogs/CustReport.h"
#include "reports/dialogs/RangeReport.h"

#include "foundation/HandOver.h"
#include "foundation/SettingsFile.h"
#include "foundation/SysStartUp.h"
#include "platform/ui/ImText.h"
#include "tests/customers/RegistrationFixture.h"
#include "tests/foundation/FileTestSupport.h"
#include "tests/reports/ReportFixture.h"
#include "tests/support/TextFits.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <fcntl.h>
#include <sys/file.h>
#include <thread>
#include <unistd.h>

namespace tmv::test {
namespace {

using reports::RangeReport;

// Holds the dialog programs a test opens as members, so that each one outlives the keys sent to it
// and is destroyed at a point the test chooses. A test opens a dialog with openRange or openCust,
// drives its form, then reads the files the dialog left through the path helpers.
class DialogTest : public ReportTest {
protected:
    void SetUp() override {
        ReportTest::SetUp();
    }
    void TearDown() override {
        // The programs and their forms go first, then the condition form, which is kept outside
        // any one dialog, and the base fixture last, the reverse of SetUp.
        range.reset();
        cust.reset();
        extraction::unloadCondForm();
        ReportTest::TearDown();
    }
    fs::path handOverFile() const { return pc->local() / "Fctykn1.SYS"; }
    std::vector<std::string> handedOver() const {
        // The vector gets its full number of slots before the read, so callers can index any slot.
        // A failed read is noted as a test failure but does not stop the test.
        std::vector<std::string> handed(foundation::HandOverRec::kSlots);
        EXPECT_EQ(foundation::readHandOverFile(handOverFile(), handed), foundation::HandOverIo::Ok);
        return handed;
    }
    fs::path settingsFile() const { return pc->system() / "INI" / "F0SysCmTMV.QXS"; }

    RangeReport& openRange(const reports::RangeReportConfig& config) {
        // The new program is built before the assignment destroys the one held before. A test that
        // wants the old dialog gone first calls range.reset() itself, as the loop over both
        // configurations does. The returned reference ends with the next open or reset.
        range = std::make_unique<RangeReport>(config, foundation::MasterDb());
        range->start();
        // Only an active window has the keyboard focus, which the key-driven tests and their
        // focusWidget checks depend on.
        EXPECT_TRUE(activate(range->form()));
        return *range;
    }
    reports::CustReport& openCust() {
        cust = std::make_unique<reports::CustReport>();
        cust->start();
        EXPECT_TRUE(activate(cust->form()));
        return *cust;
    }

    // Replies queued here are used for the questions a dialog asks. The F12 test queues a single
    // Cancel and relies on the second question, with nothing queued, letting the printing go on.
    std::deque<ui::Answer>& answers = recorder.answers;
    std::unique_ptr<RangeReport> range;
    std::unique_ptr<reports::CustReport> cust;
};

// Where a picture of a dialog is kept for review: <build>/screenshots.
std::string screenshotPath(const std::string& name) {
    const fs::path folder = fs::path(TMV_BIN_DIR).parent_path() / "screenshots";
    fs::create_directories(folder);
    return (folder / (name + ".png")).string();
}

// ---------------------------------------------------------------- TMVP030 / TMVP040

TEST_F(DialogTest, FirstStartOfBothRangeDialogs) {
    // One form class serves both dialogs, so the same first-start values must hold for either
    // configuration; the field name, caption and file name come from the configuration.
    for (const auto* config : {&reports::dmReportConfig(), &reports::mailReportConfig()}) {
        auto& f = openRange(*config).form();
        EXPECT_TRUE(f.optContents->isChecked());
        EXPECT_EQ(f.txtFrom->objectName().toStdString(), config->fromField);
        EXPECT_TRUE(f.txtFrom->Text().isEmpty());
        EXPECT_TRUE(f.txtTo->Text().isEmpty());
        EXPECT_EQ(f.txtJyunb->Text(), "1");
        EXPECT_EQ(f.lblFrmmemo->text(), "未登録");
        EXPECT_EQ(f.lblFrmmemoA->text(), "未登録");
        // The 11 counts UTF-8 bytes, not characters. A caption changed near its start must still
        // have a character boundary there, or the cut character decodes to a replacement mark and
        // the title no longer matches.
        EXPECT_TRUE(f.windowTitle().contains(QString::fromUtf8(config->caption.data(), 11)));
        EXPECT_TRUE(textFitProblems(&f).isEmpty()) << textFitProblems(&f).join("\n").toStdString();
        f.grab().save(QString::fromStdString(screenshotPath(std::string(config->code))));
        EXPECT_FALSE(fs::exists(pc->local() / (std::string(config->code) + ".PRM"))); // reading made no file
        range.reset();
    }
}

TEST_F(DialogTest, TheRangeIsCheckedAsNumbersBeforeTheHandOver) {
    // The only row this test adds is 00005, yet the range 9 to 10 below is accepted: the check
    // looks at the numbers, not at whether they are registered.
    addRow("M4_ＤＭマスタ", {{"M4DmmBan", "00005"}, {"M4KihMem", "五番"}});
    auto& f = openRange(reports::dmReportConfig()).form();
    // An empty message marks a range that must be handed over. Zero counts as not given: "0" with
    // an empty end gets the message for the from field, so that field is checked before the other.
    // A reversed range sends the focus to the to field instead.
    struct Case {
        QString from, to;
        std::string message;
        std::string focus; // the field at fault
    } cases[] = {
        {"5", "5", "", ""},
        {"00006", "00005", "範囲の指定が間違っています", "txtDmmBanA"},
        {"", "00005", "ＤＭ番号（から）を指定してください", "txtDmmBan"},
        {"0", "", "ＤＭ番号（から）を指定してください", "txtDmmBan"},
        {"00001", "", "ＤＭ番号（まで）を指定してください", "txtDmmBanA"},
        {"9", "10", "", ""}, // 9 < 10 as numbers ("00009" < "00010")
    };
    for (const Case& c : cases) {
        shown.clear();
        // The first case writes this file and the second expects none, so a leftover would make a
        // correct refusal look like a hand-over.
        fs::remove(handOverFile());
        typeInto(f.txtFrom, c.from);
        typeInto(f.txtTo, c.to);
        key(Qt::Key_F7);
        if (c.message.empty()) {
            // The hand-over was written; the missing program is told; the dialog stays.
            EXPECT_EQ(shown, std::vector<std::string>{"この機能はまだ使えません"}) << c.from.toStdString();
            const auto handed = handedOver();
            EXPECT_EQ(handed[0], "TMVP030");
            EXPECT_EQ(handed[1], "SCR");
            EXPECT_EQ(handed[2], "OUT");
            EXPECT_EQ(handed[3], foundation::Sys().settings.outputFile);
            // Compared with the field as it stands after the key, not with the typed text: "5" has
            // become "00005" by then.
            EXPECT_EQ(handed[4], f.txtFrom->Text().toStdString());
            EXPECT_EQ(handed[5], f.txtTo->Text().toStdString());
            EXPECT_EQ(handed[4].size(), 5u); // reformatted when the focus left the field
            EXPECT_TRUE(f.isVisible());
        } else {
            EXPECT_EQ(shown, std::vector<std::string>{c.message})
                << c.from.toStdString() << "-" << c.to.toStdString();
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), c.focus);
            EXPECT_FALSE(fs::exists(handOverFile()));
        }
    }
    // Five digits at most: a sixth is not taken.
    typeInto(f.txtFrom, "123456");
    EXPECT_EQ(f.txtFrom->Text(), "12345");
}

TEST_F(DialogTest, F12AsksFirstAndUsesTheSettingsDevice) {
    foundation::Sys().settings.outputDevice = "SCR";
    auto& f = openRange(reports::mailReportConfig()).form();
    f.optHistory->setChecked(true);
    typeInto(f.txtFrom, "3");
    typeInto(f.txtTo, "7");
    // One answer for the first F12 only. The Cancel must leave neither a hand-over file nor
    // remembered values, so both have to be written after the question, not before it.
    answers = {ui::Answer::Cancel};
    key(Qt::Key_F12);
    EXPECT_EQ(shown, std::vector<std::string>{"印刷してもよろしいですか？"});
    EXPECT_FALSE(fs::exists(handOverFile()));
    EXPECT_FALSE(fs::exists(pc->local() / "TMVP040.PRM"));
    shown.clear();
    key(Qt::Key_F12);
    EXPECT_EQ(shown, (std::vector<std::string>{"印刷してもよろしいですか？", "この機能はまだ使えません"}));
    const auto handed = handedOver();
    EXPECT_EQ(handed[0], "TMVP040");
    EXPECT_EQ(handed[1], "SCR"); // the settings' device, not "LPT"
    EXPECT_EQ(handed[4], "00003");
    EXPECT_EQ(handed[5], "00007");
    // The print program depends on the chosen kind as well as on the dialog; this asks for the
    // name directly, with the history kind still checked.
    EXPECT_EQ(reports::rangeReportProgram(reports::mailReportConfig(), f.kind()), "TMVP270P");
}

TEST_F(DialogTest, RememberedValuesRoundTripAndTheMarkKeepsTheRest) {
    // A file written before: kind 07, then the length-prefixed texts, and
    // bytes further on that the dialog does not know.
    std::string bytes = "07";
    // Each text follows a two-byte length, low byte first: "00002" is 05 00 and five digits. The
    // braces matter, as parentheses would build a string of that many NULs. The five texts take 7,
    // 3, 7, 2 and 2 bytes, 23 with the kind.
    for (const std::string& t :
         {std::string("00002"), std::string("2"), std::string("00009"), std::string(), std::string()})
        bytes += std::string{static_cast<char>(t.size()), '\0'} + t;
    // Blanks up to 100 put XYZ well past the 23 bytes the dialog knows, so its survival shows that
    // saving keeps the tail of the file.
    bytes.resize(100, ' ');
    bytes += "XYZ";
    writeFile(pc->local() / "TMVP030.PRM", bytes);
    addRow("M4_ＤＭマスタ", {{"M4DmmBan", "00002"}, {"M4KihMem", " 二番 "}});
    // Puts a month and count into the shared record first, so the byte comparison at the end has
    // another program's data to protect.
    ASSERT_TRUE(foundation::putWebSendCount(settingsFile(), "202405", "000012"));
    const std::string settingsBefore = readFile(settingsFile());

    auto& program = openRange(reports::dmReportConfig());
    auto& f = program.form();
    EXPECT_TRUE(f.optHistory->isChecked());
    EXPECT_EQ(f.txtFrom->Text(), "00002");
    EXPECT_EQ(f.txtJyunb->Text(), "2");
    EXPECT_EQ(f.txtTo->Text(), "00009");
    // The stored memo has a blank on either side and is shown trimmed. 00009 has no row, so the
    // other label says it is unregistered.
    EXPECT_EQ(f.lblFrmmemo->text(), "二番");
    EXPECT_EQ(f.lblFrmmemoA->text(), "未登録");

    f.optContents->setChecked(true);
    typeInto(f.txtTo, "12");
    // Tab takes the focus out of the to field, which pads "12" to "00012" before savePrm writes
    // it.
    key(Qt::Key_Tab);
    program.savePrm();
    const std::string saved = readFile(pc->local() / "TMVP030.PRM");
    std::string expected = "10";
    for (const std::string& t :
         {std::string("00002"), std::string("2"), std::string("00012"), std::string(), std::string()})
        expected += std::string{static_cast<char>(t.size()), '\0'} + t;
    EXPECT_EQ(saved.substr(0, expected.size()), expected);
    EXPECT_EQ(saved.substr(100, 3), "XYZ");
    EXPECT_EQ(reports::readRangeReportPrm(pc->local() / "TMVP030.PRM").to, "00012");

    // The mark: the two bytes at 932, nothing else of the shared record.
    const std::string settingsAfter = readFile(settingsFile());
    // Equal sizes show that the mark did not lengthen or cut the file, and keep the index in the
    // loop below valid for both strings.
    ASSERT_EQ(settingsAfter.size(), settingsBefore.size());
    EXPECT_EQ(settingsAfter.substr(932, 2), "KN");
    for (std::size_t i = 0; i < settingsAfter.size(); ++i) {
        if (i != 932 && i != 933) {
            ASSERT_EQ(settingsAfter[i], settingsBefore[i]) << "byte " << i;
        }
    }
}

TEST_F(DialogTest, TheMarkWaitsForAConcurrentCountUpdateAndKeepsIt) {
    // A web-sending program holds the settings lock while it rewrites its
    // month count: the mark written meanwhile must neither be lost nor undo it.
    const int fd = ::open(settingsFile().c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const std::string before = readFile(settingsFile());
    bool marked = false;
    std::thread mark([&] { marked = reports::setSettingsMark(settingsFile(), "KN"); });
    // Gives the thread time to reach the lock. Were it slower than this, the test would still pass
    // but would not have exercised the wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The sender's read-modify-write, from what it read under the lock.
    auto record = foundation::SysSettingsRec(records::FixedRecord(foundation::SysSettingsRec::kRecordLength));
    // Built from the bytes read before the thread started. A mark written without waiting would be
    // overwritten by this older copy, and the check for KN would fail.
    record.record().bytes() = before.substr(0, foundation::SysSettingsRec::kRecordLength);
    record.record().bytes().resize(foundation::SysSettingsRec::kRecordLength, ' ');
    record.setWebSendMonth("202406");
    record.setWebSendCount("000345");
    // Runs while this test holds the lock, so it must not lock the file again through another
    // open, which would wait for ever.
    foundation::writeSettingsRecord(settingsFile(), record);
    ::flock(fd, LOCK_UN);
    ::close(fd);
    // The join has to follow the unlock, since the thread may be waiting for that lock. Only after
    // it may marked be read.
    mark.join();
    EXPECT_TRUE(marked);
    const auto after = foundation::readSettingsRecord(settingsFile());
    ASSERT_TRUE(after);
    EXPECT_EQ(after->ruledLineOption(), "KN");
    EXPECT_EQ(after->webSendMonth(), "202406");
    EXPECT_EQ(after->webSendCount(), "000345");
}

TEST_F(DialogTest, PickListsAndTheQuickButtons) {
    for (const char* no : {"00001", "00004", "00009"})
        addRow("M4_ＤＭマスタ", {{"M4DmmBan", no}, {"M4KihMem", std::string("メモ") + no}});
    auto& f = openRange(reports::dmReportConfig()).form();
    // A start mode other than 1 or 2 opens no list.
    typeInto(f.txtJyunb, "3");
    key(Qt::Key_F2);
    EXPECT_EQ(shown, std::vector<std::string>{"その値は選択できません"});
    shown.clear();

    f.Command4->click(); // "最新を"
    EXPECT_EQ(f.txtFrom->Text(), "00009");
    EXPECT_EQ(f.txtTo->Text(), "00009");
    EXPECT_EQ(f.lblFrmmemoA->text(), "メモ00009");
    // F3 lists from the from number upwards: the newest alone.
    int listed = -1;
    // Set up before the key goes out, because the list is handled while the key is being
    // processed. With the from number at 00009 one row is expected; a list that ignored it would
    // hold all three.
    WindowScript script({{"FRM_TBLBRSM4", [&](QWidget* w) {
                              auto* list = static_cast<extraction::PickListForm*>(w);
                              listed = list->lstITIRAN()->count();
                              list->cancel();
                          }}});
    key(Qt::Key_F3);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(listed, 1);

    f.Command3->click(); // "最初から"
    EXPECT_EQ(f.txtFrom->Text(), "00001");
    EXPECT_EQ(f.lblFrmmemo->text(), "メモ00001");
    f.Command1->click(); // "からと同じ"
    EXPECT_EQ(f.txtTo->Text(), "00001");
    EXPECT_EQ(f.lblFrmmemoA->text(), "メモ00001");
    // The end is the fixed top number 99999, not the highest row 00009, and its memo is left empty
    // rather than shown as unregistered.
    f.Command2->click(); // "最後まで"
    EXPECT_EQ(f.txtTo->Text(), "99999");
    EXPECT_TRUE(f.lblFrmmemoA->text().isEmpty());

    // F2 from the top, a pick fills the from number and its memo.
    ASSERT_TRUE(activate(f));
    // Puts back a valid start mode, as the "3" typed at the beginning is still in the field.
    typeInto(f.txtJyunb, "1");
    WindowScript pick({{"FRM_TBLBRSM4", [&](QWidget* w) {
                            auto* list = static_cast<extraction::PickListForm*>(w);
                            list->lstITIRAN()->setCurrentRow(1); // highest first: 00009, 00004, 00001
                            list->choose();
                        }}});
    key(Qt::Key_F2);
    EXPECT_TRUE(pick.finished());
    EXPECT_EQ(f.txtFrom->Text(), "00004");
    EXPECT_EQ(f.lblFrmmemo->text(), "メモ00004");
}

// ---------------------------------------------------------------- TMVP010

TEST_F(DialogTest, CustomerDialogFirstStartAndHandMadeValues) {
    {
        auto& f = openCust().form();
        EXPECT_TRUE(f.optPrnSybt(1)->isChecked());
        EXPECT_TRUE(f.optPrnJyun(1)->isChecked());
        EXPECT_FALSE(f.chk3->isChecked()); // only a stored "1" sets them
        EXPECT_FALSE(f.chk4->isChecked());
        EXPECT_TRUE(f.optSjyun2->isChecked()); // only a stored "1" is ascending
        EXPECT_TRUE(textFitProblems(&f).isEmpty()) << textFitProblems(&f).join("\n").toStdString();
        f.grab().save(QString::fromStdString(screenshotPath("TMVP010")));
        // Both go before the next opening, so that the cases below start from their own files and
        // not from state left by this dialog.
        cust.reset();
        extraction::unloadCondForm();
    }
    // The eight bytes are kind (2), sort key (2), direction, a reserved byte and the two row
    // switches. "05091X01" gives kind 5, key 9, ascending, X kept, first switch off and second on.
    // In "03152 11" both 03 and 15 fall back to 1, and the direction 2 means descending.
    struct Case {
        std::string prm;
        int kind, key;
        bool ascending, row2, row3, switchesUsable;
    } cases[] = {
        {"05091X01", 5, 9, true, false, true, false}, // a hidden sort key stays in effect
        {"03152 11", 1, 1, false, true, true, true},  // no such kind or key: the first
        {"0212    ", 2, 12, false, false, false, false},
    };
    for (const Case& c : cases) {
        // Written before the dialog opens, since opening is when the remembered values are read.
        writeFile(pc->local() / "TMVP010.PRM", c.prm);
        auto& f = openCust().form();
        EXPECT_EQ(f.kind(), c.kind) << c.prm;
        EXPECT_EQ(f.sortKey(), c.key) << c.prm;
        EXPECT_EQ(f.ascending(), c.ascending) << c.prm;
        EXPECT_EQ(f.chk3->isChecked(), c.row2) << c.prm;
        EXPECT_EQ(f.chk4->isChecked(), c.row3) << c.prm;
        EXPECT_EQ(f.chk3->isEnabled(), c.switchesUsable) << c.prm;
        cust->savePrm();
        // The reserved byte is written back as it was read.
        EXPECT_EQ(readFile(pc->local() / "TMVP010.PRM").substr(5, 1), c.prm.substr(5, 1)) << c.prm;
        cust.reset();
        extraction::unloadCondForm();
    }
}

TEST_F(DialogTest, CustomerDialogExtractsThenHandsOver) {
    // Nobody to print: the message, the dialog stays, and the old key file is gone.
    writeReportKeys({"0000099"});
    auto& program = openCust();
    auto& f = program.form();
    key(Qt::Key_F7);
    EXPECT_EQ(shown, std::vector<std::string>{"抽出件数が０件です\n抽出条件を見直してください"});
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(fs::exists(pc->local() / "TMVP010.KEY"));
    EXPECT_FALSE(fs::exists(handOverFile()));

    addCustomer("0000002", {{"M1KhNamZ", "二郎"}});
    addCustomer("0000001", {{"M1KhNamZ", "一郎"}});
    f.optPrnSybt(4)->setChecked(true);
    EXPECT_FALSE(f.chk3->isEnabled());
    // Disabling a box stops only the user; setChecked still changes it from code.
    f.chk3->setChecked(true);
    f.optPrnJyun(12)->setChecked(true);
    f.optSjyun1->setChecked(true);
    shown.clear();
    // The button is clicked here where the first attempt used the F7 key, so both ways into the
    // extraction are covered.
    f.cmdF7->click();
    EXPECT_EQ(shown, std::vector<std::string>{"この機能はまだ使えません"});
    EXPECT_TRUE(f.isVisible());
    // One 48-byte record for each of the two customers, so the stale key written at the start is
    // not among them.
    EXPECT_EQ(fs::file_size(pc->local() / "TMVP010.KEY"), 2u * 48);
    const auto handed = handedOver();
    // Slot 4 carries the path of the key file, not the keys themselves; 6 and 7 carry the sort key
    // 12 and the ascending choice. Slots 8 to 14 are not checked.
    const std::vector<std::pair<std::size_t, std::string>> expected = {
        {0, "TMVP010"},
        {1, "SCR"},
        {2, "OUT"},
        {3, foundation::Sys().settings.outputFile},
        {4, (pc->local() / "TMVP010.KEY").string()},
        {5, ""},
        {6, "12"},
        {7, "1"},
        {15, "0"},
        {16, "1"},
        {17, "0"}};
    for (const auto& [slot, value] : expected)
        EXPECT_EQ(handed[slot], value) << slot;
    EXPECT_EQ(reports::custReportProgram(f.kind()), "TMVP510P");
}

} // namespace
} // namespace tmv::test
