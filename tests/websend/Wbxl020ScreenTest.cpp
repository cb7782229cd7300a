// The submission program WBXL020 on its screens, driven by keys and scripted
// message answers, against the real SMTP peer (STARTTLS, login): the first
// start, the checks, a submission with its result and duplicate list, the
// month count across two submissions of one run, the remembered screen, and
// the web-send log viewer.
#include "extraction/KeyFile.h"
#include "foundation/Dates.h"
#include "foundation/OpenDoc.h"
#include "foundation/SettingsFile.h"
#include "mail/prepare/MailBody.h"
#include "mail/prepare/MailMaster.h"
#include "mail/prepare/MailPrepCore.h"
#include "mail/send/SendLog.h"
#include "menus/UserSettings.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"
#include "tests/customers/RegistrationFixture.h"
#include "tests/support/OpenedUrls.h"
#include "tests/support/SmtpPeer.h"
#include "tests/support/TextFits.h"
#include "websend/InFlight.h"
#include "websend/Wbxl020.h"
#include "websend/Wbxl020Core.h"
#include "websend/WebLogViewer.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace tmv::websend {
namespace {

namespace fs = std::filesystem;
using test::activate;
using test::key;
using test::typeInto;

// Runs `act` once the window is shown and has the keys (a modal window's own
// event loop): a key pressed before then would reach the window below.
std::unique_ptr<QTimer> whenShown(QWidget& window, std::function<void()> act) {
    // The caller has to keep the returned timer: destroying or replacing it ends the watch.
    // `window` and whatever `act` captures by reference must outlive it as well.
    auto timer = std::make_unique<QTimer>();
    // The callback gets the raw pointer because the unique_ptr itself moves out to the caller; the
    // timer object stays at the same address.
    QTimer* t = timer.get();
    QObject::connect(t, &QTimer::timeout, [t, &window, act] {
        // Visible alone is not enough: the window must also be active and hold the focus widget,
        // or a key sent by `act` would go elsewhere. Until then each tick just returns and the
        // next one looks again.
        if (!window.isVisible() || !window.isActiveWindow() || !QApplication::focusWidget() ||
            QApplication::focusWidget()->window() != &window)
            return;
        // Stopped before acting, since `act` may run events itself or close the window, and a
        // further tick would then run it a second time.
        t->stop();
        act();
    });
    // Polls every 5 ms; ticks arrive only while some event loop runs, which includes the loop of a
    // modal window opened by a key press.
    t->start(5);
    return timer;
}

// Fixture with an installation of its own per test. A test prepares mails, settings and month
// count, calls start(), then fills the screen and presses keys. The helpers use ASSERT, which
// leaves only the helper: the test body goes on after a failed one, with the failure recorded.
class Wbxl020ScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& folder : {site.paths.ElhbDir, site.paths.EldtDir, site.paths.ElogDir})
            fs::create_directories(folder);
        // The settings file lies in the folder named by the location file, so the tests write
        // counts to the same path that start() hands to the program.
        const auto folder = foundation::readLocationFile(foundation::fallbackLocationFile(site.home.path()));
        ASSERT_TRUE(folder);
        settingsFile = *folder + std::string(foundation::kSettingsFileName);
    }
    // The program goes first, while the database, the message script and the URL recorder are
    // still there; by member order alone `opened` would be destroyed before it.
    void TearDown() override { program.reset(); }
    // Lays down the parts that make a mail ready for submission: customer rows, the key file
    // listing them, the mail master record and the body text. Customers are inserted anew on each
    // call, so tests use fresh member numbers for each mail.
    void addMail(const std::string& number,
                 const std::vector<std::pair<std::string, std::string>>& customers) {
        // A fixed clock for the key file, so its content does not depend on when the test runs.
        extraction::ExtractKeyFileWriter writer([] { return std::string("20250101000000"); });
        for (const auto& [m, address] : customers) {
            site.master().execute(
                "INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1EmaAdr, M1MisBan, M1KikBan)"
                " VALUES (?, '見本　花子', ?, '0001', '01')",
                {m, address});
            writer.add(m);
        }
        // Plain string joining: the folder must already end in a separator, and the name carries
        // the five-digit mail number, as in EM00007.DAT.
        writer.save(site.paths.EldtDir + "EM" + number + ".DAT");
        mail::MailMstRec rec;
        rec.EmlBan = number;
        rec.KihMem = "春のご案内";
        // The master record names the very file the body is written to below; a test that wants
        // another body overwrites HN plus the number in this folder.
        rec.HbnFnm = site.paths.ElhbDir + "HN" + number + ".TXT";
        mail::SP_StoreMailMstRec(site.master(), rec, mail::StoreMode::Add);
        std::string status;
        mail::SP_WriteMailBody(rec.HbnFnm, {"★Ａ★様", "本文です。"}, status);
    }
    // Points the service settings at the local peer. The peer has to be started first, because its
    // port goes into the settings, and its test CA file is named so that STARTTLS can verify the
    // certificate.
    void serviceFor(const test::SmtpPeer& peer) {
        for (const auto& [k, v] : std::vector<std::pair<const char*, std::string>>{
                 {"WebAccount", "QX0012345678"},
                 {"WebHost", "service.example"},
                 {"ServiceAddress", "entry@service.example"},
                 {"SmtpHost", "127.0.0.1"},
                 {"SmtpPort", std::to_string(peer.port())},
                 {"SmtpUser", "shop@example.jp"},
                 {"SmtpPassword", "peer-secret"},
                 {"CaFile", test::testCertificates().caFile.string()},
                 {"ConnectTimeoutSeconds", "5"}})
            ASSERT_TRUE(menus::UserSettings::setValue("Service", k, v));
    }
    // Sets the count for the current month by the real clock, as six digits of text such as
    // "029996". The month key is built as in the other count calls of these tests, so they meet in
    // the same entry.
    void setMonthCount(const char* count) {
        ASSERT_TRUE(foundation::putWebSendCount(settingsFile, mail::logMonthText(std::time(nullptr)), count));
    }
    // The settings file is set before the program starts, and the screen is activated at the end
    // so that the keys that follow reach it.
    void start() {
        program = std::make_unique<Wbxl020>(site.master(), foundation::WorkDb());
        program->setSettingsFile(settingsFile);
        program->start();
        ASSERT_TRUE(activate(screen()));
    }
    FRM_WBXL0201& screen() { return program->form(); }
    // Enters a complete set of valid input; a test then spoils one field to reach one check. The
    // number is typed without leading zeros.
    void fill(const char* number) {
        // When activation fails, the message names the active and the modal window, which shows a
        // dialog left open by an earlier step.
        const bool active = activate(screen());
        ASSERT_TRUE(active) << (QApplication::activeWindow()
                                    ? QApplication::activeWindow()->objectName().toStdString()
                                    : std::string("none"))
                            << " modal="
                            << (QApplication::activeModalWidget()
                                    ? QApplication::activeModalWidget()->objectName().toStdString()
                                    : std::string("none"));
        typeInto(screen().txtMailBan, number);
        // The date control takes the date as one number, year, month and day: 20270305 is 5 March
        // 2027. Zero means no date.
        screen().imdYMD->SetNumber(20270305);
        screen().cmbHH->setCurrentIndex(10);
        screen().cmbMM->setCurrentIndex(1);
        screen().txtEmaAdr->SetText("from@shop.example");
    }

    test::Installation site;
    // `answers` scripts the replies to coming questions and `shown` collects what was displayed.
    // Tests clear `shown` before a step, so that last() or texts() cannot pass on an older
    // message.
    test::Messages messages;
    std::unique_ptr<Wbxl020> program;
    fs::path settingsFile;
    // Records what the program opens outside itself: the result page and the taken-out list both
    // add an entry.
    test::OpenedUrls opened;
};

// Each step repairs what the step before complained about, so the next message shows how far the
// checks got. The order matters: number without customers, missing date, missing sender, missing
// service account, and last a mail with nobody left to send to.
TEST_F(Wbxl020ScreenTest, FirstStartShowsTheDefaultsAndTheChecksStopAtTheFirstFinding) {
    start();
    EXPECT_EQ(screen().mailNo(), "");
    EXPECT_EQ(screen().txtJyunb->Text(), "1");
    EXPECT_EQ(screen().imdYMD->Number(), 0);
    EXPECT_EQ(screen().cmbHH->currentText(), "00");
    EXPECT_EQ(screen().cmbMM->currentText(), "00");
    EXPECT_TRUE(screen().optToK_0->isChecked());
    EXPECT_EQ(screen().cmbDD->currentText(), "+00");
    EXPECT_FALSE(screen().cmbDD->isEnabled());
    // The offsets run from -99 to +99: 99 + 1 + 99 = 199 items, with +00 in the middle at index
    // 99.
    EXPECT_EQ(screen().cmbDD->count(), 199);
    EXPECT_FALSE(screen().cmdTyo->isEnabled());
    // The day offset is open only with the second option; clicking back restores the default state
    // for the screenshot and the steps below.
    screen().optToK_1->click();
    EXPECT_TRUE(screen().cmbDD->isEnabled());
    screen().optToK_0->click();
    test::expectTextFits(screen());
    test::saveShot(screen(), "FRM_WBXL0201");

    // Leaving the field with Tab pads the number to five digits, 7 to 00007. There is no key file
    // for it yet, hence the message about zero customers.
    typeInto(screen().txtMailBan, "7");
    key(Qt::Key_Tab);
    EXPECT_EQ(screen().mailNo(), "00007");
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last(), "まだメールの準備がなされていません(対象件数が０です）");

    addMail("00007", {{"0000001", "a@example.jp"}});
    fill("7");
    screen().imdYMD->SetNumber(0);
    // Cleared because the message of the previous F12 is still recorded.
    messages.shown.clear();
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last(), "年月日を指定してください");
    fill("7");
    screen().txtEmaAdr->SetText("");
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last(), "指定してください");
    // No service settings: told, nothing asked, nothing sent.
    fill("7");
    messages.shown.clear();
    key(Qt::Key_F12);
    // The whole list is compared, not just the last entry: a confirmation question asked before
    // this message would fail the test.
    EXPECT_EQ(messages.texts(), std::vector<std::string>{menus::missingWebAccountMessage()});
    EXPECT_TRUE(screen().isVisible());

    // Every customer already has the mail: nothing is sent and the result says zero.
    test::SmtpPeer peer(test::SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    // Written while the program is already running; the next F12 has to see them without a
    // restart.
    serviceFor(peer);
    // A history row for this mail and its only customer leaves nobody unsent. The question is
    // still asked, because the empty result is found only after it.
    site.master().execute(
        "INSERT INTO \"MC_お客様メール履歴\" VALUES ('00007', '0000001', '20250101', '120000')");
    fill("7");
    messages.shown.clear();
    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_F12);
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{"メールをＷebで送信してもよろしいですか？",
                                                          "未送信のメールデータはありませんでした"}));
    // The label holds a line feed where resultText() returns a carriage return.
    EXPECT_EQ(screen().lblTyo->text(), "送信依頼を行ったメール 合計　０ 件\n");
    EXPECT_FALSE(screen().cmdTyo->isEnabled());
    EXPECT_TRUE(peer.messages().empty());
    EXPECT_TRUE(opened.empty());
}

// One run against the monthly limit of 30,000. The starting count is chosen so that the first mail
// brings 29,996 to 29,998, the second mail's 2 customers land exactly on the limit, and a single
// extra one puts them over it.
TEST_F(Wbxl020ScreenTest, ASubmissionShowsItsResultDuplicatesAndPageAndASecondOneSeesTheMonthCount) {
    test::SmtpPeer peer(test::SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    serviceFor(peer);
    setMonthCount("029996");
    // Three customers but two addresses: 2 are submitted and 1 is listed as a duplicate.
    addMail("00007",
            {{"0000001", "same@example.jp"}, {"0000002", "same@example.jp"}, {"0000003", "c@example.jp"}});
    addMail("00008", {{"0000004", "d@example.jp"}, {"0000005", "e@example.jp"}});
    start();
    fill("7");
    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_F12);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"メールをＷebで送信してもよろしいですか？"});
    // Both addresses travel in one SMTP message; the peer counts messages, not customers.
    ASSERT_EQ(peer.messages().size(), 1u);
    EXPECT_TRUE(screen().isVisible());
    EXPECT_TRUE(screen().cmdTyo->isEnabled());
    EXPECT_TRUE(screen().lblTyo->text().startsWith(
        "送信依頼を行ったメール 合計　２ 件\n重複していたメールアドレスが１件ありました。"))
        << screen().lblTyo->text().toStdString();
    ASSERT_EQ(opened.size(), 1u);
    // rfind with position 0 returns 0 only when the text starts with the prefix; the rest of the
    // address varies and is left out.
    EXPECT_EQ(opened[0].rfind("https://service.example/mhcm_tmv/tq_rm_39.php?sil=", 0), 0u) << opened[0];
    EXPECT_NE(opened[0].find("&pec=1"), std::string::npos);
    // The page address with its `sil` value belongs in the browser only and must not turn up in a
    // message.
    for (const auto& m : messages.texts())
        EXPECT_EQ(m.find("sil="), std::string::npos);
    test::expectTextFits(screen());
    test::saveShot(screen(), "FRM_WBXL0201_result");

    // The duplicate list and its take-out.
    screen().cmdTyo->click();
    auto& dup = program->dupForm();
    ASSERT_TRUE(dup.isVisible());
    // Row 0 is the heading, so one duplicate makes two rows.
    ASSERT_EQ(dup.List1->count(), 2);
    // The name fills ten full-width places: five characters here, then five full-width blanks,
    // before the address column.
    EXPECT_EQ(dup.List1->item(1)->text(), "   1: 0000001   見本　花子　　　　　  same@example.jp");
    test::expectTextFits(dup);
    test::saveShot(dup, "FRM_WBXL0203");
    dup.cmdOut->click();
    const auto file = fs::path(site.paths.LocalDir) / "WEBで送信重複メール.TXT";
    // The file is CP932 on disk and is decoded before comparing. Unlike the list on screen, its
    // sequence number has no leading blanks.
    const std::string content = codec::fromCp932(test::readFile(file));
    EXPECT_EQ(content, "Seq: 会員番号  お名前                メールアドレス\r\n"
                       "1: 0000001   見本　花子　　　　　  same@example.jp\r\n");
    EXPECT_EQ(opened.size(), 2u);
    dup.Command1->click();

    // The same run, another mail: the month now holds 29,998 and 2 more pass...
    messages.shown.clear();
    fill("8");
    bool noticeShown = false;
    auto& notice = program->limitForm();
    // Armed before F12, since the key call does not return while a modal notice is open; without
    // the watch a notice would block the test.
    auto watch = whenShown(notice, [&] {
        noticeShown = true;
        notice.cmdESC->click();
    });
    // Cancel at the question keeps the mail unsent and the count at 29,998, which the next step
    // builds on.
    messages.answers = {ui::Answer::Cancel};
    key(Qt::Key_F12);
    EXPECT_FALSE(noticeShown) << "29,998 + 2 is exactly the limit";
    // The notice did not come, so this timer is still polling and would act on the next one.
    watch.reset();
    EXPECT_EQ(messages.last(), "メールをＷebで送信してもよろしいですか？");

    // ...but once another PC has submitted one more, the limit notice stops it.
    ASSERT_TRUE(foundation::addWebSendCount(settingsFile, mail::logMonthText(std::time(nullptr)), 1));
    fill("8");
    messages.shown.clear();
    watch = whenShown(notice, [&] {
        noticeShown = true;
        EXPECT_EQ(notice.lblNowKen->text().toStdString(),
                  "今月の送信済み数 29,999 件 このメール番号の件数 2 件 合計 30,001 件でオーバします。");
        test::expectTextFits(notice);
        test::saveShot(notice, "FRM_WBXL0205");
        notice.cmdESC->click();
    });
    key(Qt::Key_F12);
    EXPECT_TRUE(noticeShown);
    // The limit is tested before the confirmation, so the user is not asked about a mail that
    // cannot go.
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(peer.messages().size(), 1u);

    // A mail already submitted is refused by F12.
    setMonthCount("000000");
    fill("7");
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last().rfind("既に配信依頼済みです。", 0), 0u);
}

TEST_F(Wbxl020ScreenTest, ThePreparedNumberAndTheBodyViewShowTheMail) {
    addMail("00012", {{"0000001", "a@example.jp"}});
    mail::PrepNoPrmRec prepared;
    prepared.mailNo = "00012";
    // The write functions return an error text; empty means success.
    ASSERT_EQ(mail::writePrepPrm(fs::path(site.paths.LocalDir) / "TMVL010.PRM", prepared), "");
    start();
    // This button takes over the mail number left in TMVL010.PRM, and the subject beside it then
    // comes from the mail master.
    screen().cmdA1->click();
    EXPECT_EQ(screen().mailNo(), "00012");
    EXPECT_EQ(screen().lblFrmmemo->text(), "春のご案内");
    screen().cmdHonDisp->click();
    auto& body = program->bodyForm();
    ASSERT_TRUE(body.isVisible());
    // The CRLF lines of the body appear with plain line feeds, and the last line keeps its line
    // end.
    EXPECT_EQ(body.txtHonBun->toPlainText(), "★Ａ★様\n本文です。\n");
    EXPECT_EQ(body.txtKeitai02->toPlainText(), body.txtHonBun->toPlainText());
    body.cmdEsc->click();
    // With an unknown number the button must give the message and leave the body window closed,
    // not show the previous mail's text.
    screen().setMailNo("00099");
    screen().cmdHonDisp->click();
    EXPECT_EQ(messages.last(), "該当№のデータはありません。");
    EXPECT_FALSE(body.isVisible());
}

// Covers both directions: a stored record is shown on the screen, changed there, saved and read
// back. Values are stored looser than shown, such as offset "5" for the item "+05".
TEST_F(Wbxl020ScreenTest, TheScreenIsRememberedAsItWasLeft) {
    Wbxl020PrmRec stored;
    stored.mailNo = "00042";
    stored.listMode = "2";
    stored.reserved = "AB C";
    stored.date = "20270305";
    // Hour 09 exists in its list but minute 10 does not; the minute box is then left without a
    // selection instead of on a wrong value.
    stored.time = "0910";
    stored.specialDay = "1";
    stored.dayOffset = "5";
    stored.sender = "from@shop.example";
    ASSERT_EQ(writeWbxl020Prm(fs::path(site.paths.LocalDir) / "WBXL020.PRM", stored), "");
    start();
    EXPECT_EQ(screen().mailNo(), "00042");
    EXPECT_EQ(screen().txtJyunb->Text(), "2");
    EXPECT_EQ(screen().imdYMD->Number(), 20270305);
    EXPECT_EQ(screen().cmbHH->currentText(), "09");
    EXPECT_EQ(screen().cmbMM->currentIndex(), -1) << "10 is no item of the minute list";
    EXPECT_TRUE(screen().optToK_1->isChecked());
    EXPECT_EQ(screen().cmbDD->currentText(), "+05");
    EXPECT_TRUE(screen().cmbDD->isEnabled());
    addMail("00042", {{"0000001", "a@example.jp"}});
    // The list starts at -99, so index 94 is -99 + 94 = -5.
    screen().cmbDD->setCurrentIndex(94); // -05
    screen().cmbMM->setCurrentIndex(2);
    program->SP_SaveWbxl020Prm();
    const auto back = readWbxl020Prm(fs::path(site.paths.LocalDir) / "WBXL020.PRM");
    EXPECT_EQ(back.dayOffset, "-05");
    EXPECT_EQ(back.time, "0930");
    // This field is not set anywhere on the screen by the test; saving must carry it over
    // unchanged, with its inner blank.
    EXPECT_EQ(back.reserved, "AB C");
    EXPECT_EQ(back.sender, "from@shop.example");
    EXPECT_EQ(back.specialDay, "1");
}

TEST_F(Wbxl020ScreenTest, TheLogViewerShowsAMonthUpTo32000LinesAndFindsTheDayBeforeTheFirst) {
    start();
    const std::string month = "202503";
    // An empty line and the heading make two lines; with the 31,998 below the file has exactly
    // 32,000, the most that is shown without the notice. The heading is dated 28 February although
    // it stands in the March file.
    std::string text = "\r\n※リンナＶ１：Webで送信:ログ：2025/02/28 10:00:00\r\n";
    for (int i = 1; i <= 31998; ++i)
        text += "line\r\n";
    test::writeFile(fs::path(site.paths.ElogDir) / ("WEB" + month + ".TXT"), codec::toCp932(text));
    auto& viewer = program->logForm();
    // Today is fixed at 1 March 2025, so the day before falls in another month, on the 28th. It is
    // set before F1 opens the viewer, whose button is labelled from it.
    viewer.setToday([] { return foundation::Ymd{2025, 3, 1}; });
    key(Qt::Key_F1);
    ASSERT_TRUE(viewer.isVisible());
    EXPECT_FALSE(screen().isVisible());
    EXPECT_EQ(viewer.cmdJmp1->text(), "28日");
    viewer.cmdTuk0->click();
    ASSERT_EQ(viewer.List1->count(), 32000);
    EXPECT_NE(messages.last(), "１月の送信数が３２０００件を超えています。途中までしか表示していません");
    viewer.cmdJmp1->click(); // 前日 on the first: the 28th of February
    // Row 0 is the empty line, row 1 the heading of 28 February: the jump finds the day inside the
    // March file.
    EXPECT_EQ(viewer.List1->currentRow(), 1);
    test::expectTextFits(viewer);
    test::saveShot(viewer, "FRM_WBXL0204");
    viewer.cmdESC->click();
    EXPECT_TRUE(screen().isVisible());

    // One line more: the newest 32,000 are shown, with the notice.
    test::writeFile(fs::path(site.paths.ElogDir) / ("WEB" + month + ".TXT"),
                    codec::toCp932(text + "last\r\n"));
    // F1 goes to the window with the focus, so the main screen must be active again after the
    // viewer closed.
    ASSERT_TRUE(activate(screen()));
    key(Qt::Key_F1);
    viewer.cmdTuk0->click();
    ASSERT_EQ(viewer.List1->count(), 32000);
    EXPECT_EQ(viewer.List1->item(31999)->text(), "last");
    // Of 32,001 lines the oldest is dropped: the empty first line goes, and the heading moves from
    // row 1 to row 0.
    EXPECT_EQ(viewer.List1->item(0)->text(), "※リンナＶ１：Webで送信:ログ：2025/02/28 10:00:00");
    EXPECT_EQ(messages.last(), "１月の送信数が３２０００件を超えています。途中までしか表示していません");
    viewer.cmdESC->click();
}

// Checks the functions behind the screen with plain values, without a window, database or peer.
TEST(Wbxl020Core, HandOverListsAndResultTexts) {
    foundation::SysSettings settings;
    settings.outputFile = "OUT.TXT";
    struct Case {
        const char* device;
        int debug;
        const char* handed;
    };
    // The printer is replaced by the screen when the debug flag is set: LPT with flag 1 is handed
    // over as SCR.
    for (const auto& c :
         std::initializer_list<Case>{{"SCR", 0, "SCR"}, {"LPT", 0, "LPT"}, {"LPT", 1, "SCR"}}) {
        foundation::HandOverRec record;
        // A leftover value in a slot that is expected to be empty shows that the record is cleared
        // before it is filled.
        record.slot[7] = "stale";
        settings.debugFlag = static_cast<std::int16_t>(c.debug);
        fillListHandOver(record, c.device, settings, "00007");
        EXPECT_EQ(record.slot[1], c.handed);
        EXPECT_EQ(record.slot[0], "WBXL020");
        EXPECT_EQ(record.slot[3], "OUT.TXT");
        EXPECT_EQ(record.slot[4], "00007");
        EXPECT_EQ(record.slot[5], "00007");
        EXPECT_EQ(record.slot[11], "1");
        EXPECT_EQ(record.slot[23], "0");
        EXPECT_EQ(record.slot[7], "");
    }
    EXPECT_EQ(resultText(0, 0), "送信依頼を行ったメール 合計　０ 件\r");
    // Only the start is compared, cut to the byte length of the expected text, since more text
    // follows when there are duplicates. The two numbers differ in form: the total 1234 has no
    // separator, the duplicate count 1001 gets one.
    EXPECT_EQ(
        resultText(1234, 1001)
            .substr(0,
                    std::string(
                        "送信依頼を行ったメール 合計　１２３４ 件\r重複していたメールアドレスが１，００１件")
                        .size()),
        "送信依頼を行ったメール 合計　１２３４ 件\r重複していたメールアドレスが１，００１件");
    const auto offsets = dayOffsetItems();
    EXPECT_EQ(offsets[itemIndexByValue(offsets, "-05", true)], "-05");
    // Items are matched by numeric value, not by text: "5" finds "+05", and an empty value counts
    // as 0 and finds "+00".
    EXPECT_EQ(offsets[itemIndexByValue(offsets, "5", true)], "+05");
    EXPECT_EQ(offsets[itemIndexByValue(offsets, "", true)], "+00");
    // Half-width kana and Latin letters are widened, then the name is padded or cut to ten
    // characters: the first gets two blanks, the second loses its last three characters.
    const auto lines = dupListLines(
        {{"a@x.jp", "0000009", "ｻﾄｳ Taro"}, {"b@x.jp", "0000010", "長い名前の十一文字のお客様"}});
    EXPECT_EQ(lines[1], "   1: 0000009   サトウ　Ｔａｒｏ　　  a@x.jp");
    EXPECT_EQ(lines[2], "   2: 0000010   長い名前の十一文字の  b@x.jp");
    // The result page: https unless the setting says otherwise; never without the account.
    EXPECT_EQ(resultPageUrl("service.example", "12345678")
                  ->rfind("https://service.example/mhcm_tmv/tq_rm_39.php?sil=", 0),
              0u);
    // A scheme given in the setting is kept, so an explicit http address stays http.
    EXPECT_EQ(resultPageUrl("http://old.example", "12345678")->rfind("http://old.example/", 0), 0u);
    // No address comes back for an empty host, a host with user data in it, or an account that
    // would change the path; callers must test the result before using it.
    EXPECT_FALSE(resultPageUrl("", "12345678"));
    EXPECT_FALSE(resultPageUrl("https://u:p@evil.example", "12345678"));
    EXPECT_FALSE(resultPageUrl("service.example", "../x"));
}

// A mail left in doubt by a killed run: the window tells which mail it was
// and asks at the start; Esc leaves it, and F12 then asks again before
// anything else, F5 counts it as sent, and the run sends only the rest.
TEST_F(Wbxl020ScreenTest, AMailInDoubtIsAskedAboutByKeysAtTheStartAndBeforeARun) {
    test::SmtpPeer peer(test::SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    serviceFor(peer);
    addMail("00003", {{"0000001", "a@example.jp"}, {"0000002", "b@example.jp"}, {"0000003", "c@example.jp"}});
    // The note describes 2 customers of 3 in an unfinished submission. Its entries name 0000003
    // and 0000002, which leaves 0000001 for the later run.
    InFlightMail note;
    note.mailNo = "00003";
    note.mailIndex = 1;
    note.records = 2;
    note.planned = 3;
    note.restartCount = true;
    note.month = mail::logMonthText(std::time(nullptr));
    note.startedAt = "2026/12/17 10:11:12";
    note.entries = {{"OK", "0000003", "c@example.jp", "0001"}, {"OK", "0000002", "b@example.jp", "0001"}};
    note.pc = "RECEPTION-PC";
    note.user = "tanaka";
    // Left by another PC, in the system folder beside the mail's claim.
    const fs::path noteFile = inFlightNoteFile(site.paths.EldtDir, "00003");
    ASSERT_TRUE(writeInFlight(noteFile, note));
    setMonthCount("000000");
    Wbxl020PrmRec screenState; // the screen opens on that mail number
    screenState.mailNo = "00003";
    screenState.reserved = "    ";
    ASSERT_EQ(writeWbxl020Prm(fs::path(site.paths.LocalDir) / "WBXL020.PRM", screenState), "");

    // Does the work of start() by hand, because the watch on the dialog has to be armed before the
    // program starts and asks.
    program = std::make_unique<Wbxl020>(site.master(), foundation::WorkDb());
    program->setSettingsFile(settingsFile);
    InDoubtDialog& dialog = program->inDoubtForm();
    int asked = 0;
    auto atStart = whenShown(dialog, [&] {
        ++asked;
        EXPECT_EQ(dialog.lblMail->text().toStdString(),
                  "メール番号：00003　春のご案内\n送信分　　：第１便　２ 件（全 ３ 件のうち）\n"
                  "送信時刻　：2026/12/17 10:11:12（ＰＣ「RECEPTION-PC」　tanaka）");
        test::expectTextFits(dialog);
        test::saveShot(dialog, "InDoubtDialog");
        key(Qt::Key_Escape);
    });
    program->start();
    // The question may come only once events run, so they are pumped here. The loop is bounded at
    // 200 passes: a dialog that fails to appear ends in the failed check below, not in a hang.
    for (int i = 0; i < 200 && asked == 0; ++i)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    ASSERT_EQ(asked, 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(fs::exists(noteFile)) << "Esc decides nothing";

    fill("3");
    messages.shown.clear();
    // One answer is enough: the dialog is a window of its own, answered by its key, and does not
    // use up a scripted message answer.
    messages.answers = {ui::Answer::Ok};
    auto atRun = whenShown(dialog, [&] {
        ++asked;
        key(Qt::Key_F5);
    });
    key(Qt::Key_F12);
    EXPECT_EQ(asked, 2);
    // F5 settles the doubt, so the note is removed and the next start has nothing to ask.
    EXPECT_FALSE(fs::exists(noteFile));
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"メールをＷebで送信してもよろしいですか？"});
    ASSERT_EQ(peer.messages().size(), 1u);
    const std::string body = peer.messages()[0].body;
    // The line joins the customer's M1MisBan, M1KikBan and member number: 0001, 01 and 0000001, as
    // addMail() stored them.
    EXPECT_NE(body.find("L:0001-01-0000001"), std::string::npos);
    EXPECT_EQ(body.find("L:0001-01-0000002"), std::string::npos) << "counted as sent: not sent again";
    EXPECT_EQ(program->lastOutcome().submitted, 1);
    // The month gets both parts: 0 + 2 counted by F5 + 1 sent now = 3, while lastOutcome() counts
    // just the 1 of this run.
    EXPECT_EQ(foundation::readSettingsRecord(settingsFile)->webSendCount(), "000003");
}

TEST_F(Wbxl020ScreenTest, ABodyThatIsNoTextIsRefusedBeforeTheSubmission) {
    test::SmtpPeer peer(test::SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    serviceFor(peer);
    setMonthCount("000000");
    addMail("00007", {{"0000001", "a@example.jp"}});
    // Replaces the good body written by addMail(). The length 14 is given because the data
    // contains a zero byte, at which a plain C string would end after two bytes.
    test::writeFile(site.paths.ElhbDir + "HN00007.TXT", std::string("\xFF\xFE\x00\x01\x9F\xFD garbage", 14));
    start();
    fill("7");
    // One answer more than needed, so a question asked by mistake would be confirmed and the mail
    // would reach the peer.
    messages.answers = {ui::Answer::Ok, ui::Answer::Ok};
    key(Qt::Key_F12);
    // Exactly one message: the refusal comes without the confirmation question before it.
    ASSERT_EQ(messages.texts().size(), 1u);
    EXPECT_NE(messages.texts()[0].find("文字として読めないデータが含まれているため、送信できません"), std::string::npos)
        << messages.texts()[0];
    EXPECT_TRUE(peer.messages().empty());
}

// The subject goes to the service as the tagged line "7:", whose control
// characters are blanked: a subject with a tab or a line break is submitted
// with blanks, one of nothing but control characters is blank and refused.
TEST_F(Wbxl020ScreenTest, ControlCharactersOfTheSubjectAreBlankedNotRefused) {
    test::SmtpPeer peer(test::SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    serviceFor(peer);
    setMonthCount("000000");
    struct Case {
        const char* number;
        std::string subject;
        std::string line; // the "7:" line sent; "" when nothing may be sent
    };
    // Each control character becomes one blank: the tab gives one, CR and LF give two. The DEL at
    // the end of the second subject leaves no trailing blank in the line.
    const std::vector<Case> cases{{"00021", "春の\tご案内", "7:春の ご案内"},
                                  {"00022", "春の\r\nご案内\x7F", "7:春の  ご案内"},
                                  {"00023", "\t\t", ""}};
    // Counts on across the cases, so every customer row has its own member number; the address is
    // built from the mail number and differs too.
    int member = 0;
    start();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        char m[16];
        std::snprintf(m, sizeof m, "%07d", ++member);
        addMail(c.number, {{m, std::string("s") + c.number + "@example.jp"}});
        // addMail() stores a fixed subject, so the one under test is put straight into the master
        // row afterwards.
        site.master().execute("UPDATE \"M6_メールマスタ\" SET M6KihMem = ? WHERE M6EmlBan = ?", {c.subject, c.number});
        // The peer keeps the messages of earlier cases, so each case is judged by the increase.
        const std::size_t before = peer.messages().size();
        messages.shown.clear();
        messages.answers = {ui::Answer::Ok, ui::Answer::Ok, ui::Answer::Ok};
        fill(c.number);
        key(Qt::Key_F12);
        const auto sent = peer.messages();
        if (c.line.empty()) {
            EXPECT_EQ(sent.size(), before);
            ASSERT_FALSE(messages.texts().empty());
            // With answers still in the script, the refusal must already be the first message
            // shown.
            EXPECT_NE(messages.texts()[0].find("見出しがありません"), std::string::npos) << messages.texts()[0];
            continue;
        }
        ASSERT_EQ(sent.size(), before + 1) << ::testing::PrintToString(messages.texts());
        // The line ends on both sides make this a match of the whole line: a stray blank or
        // control character at its end would fail.
        EXPECT_NE(sent.back().body.find("\r\n" + c.line + "\r\n"), std::string::npos) << sent.back().body;
    }
}

} // namespace
} // namespace tmv::websend
