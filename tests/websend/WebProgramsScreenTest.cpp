// The screens of the bounce fetch (WBXL110), the unsubscribe notice
// (WBXL030) and the address correction (WBXL210) in this process, driven by
// keys and scripted answers, against a real dovecot and a real SMTP peer.
#include "foundation/OpenDoc.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "mail/send/LogViewer.h"
#include "menus/UserSettings.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/ImText.h"
#include "tests/customers/RegistrationFixture.h"
#include "tests/support/OpenedUrls.h"
#include "tests/support/Pop3Peer.h"
#include "tests/support/SmtpPeer.h"
#include "tests/support/TextFits.h"
#include "websend/AddrCorrectionForms.h"
#include "websend/BounceFetchProgram.h"
#include "websend/StopNotice.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include <chrono>
#include <cstdlib>

namespace tmv::websend {
namespace {

namespace fs = std::filesystem;
using test::activate;
using test::key;
using test::typeInto;
using Strings = std::vector<std::string>;

// ASSERT_TRUE needs a function that returns void, and it leaves this helper only. After a failed
// write the caller runs on with the failure recorded.
void setService(const char* key, const std::string& value) {
    ASSERT_TRUE(menus::UserSettings::setValue("Service", key, value));
}

// Gives "(null)" for a NULL flag and also for a customer who does not exist, so tests use it to
// see that a deleted customer has not come back.
std::string flagOf(db::Database& master, const std::string& member) {
    auto v = master.scalar("SELECT M1EmaOsr FROM \"M1_お客様マスタ\" WHERE M1KaiBan = ?", {member});
    return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : "(null)";
}

// An empty optional stores NULL, while a flag of " " is stored as text, so both kinds of unset
// flag can be built. The fixed '0001' and '01' are the source of the "0001-01-" at the front of
// the keys in the correction lists.
void addCustomer(db::Database& master, const std::string& member, const std::string& address,
                 const std::optional<std::string>& flag, const std::string& name = "見本　花子") {
    master.execute("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1EmaAdr, M1EmaOsr, M1MisBan, M1KikBan) "
                   "VALUES (?, ?, ?, ?, '0001', '01')",
                   {member, name, address, flag ? db::Value(*flag) : db::Value()});
}

// Returns the decoded text of the first file whose name begins with the prefix, or an empty string
// if there is none. The directory order is not defined, so a test should have only one log per
// prefix. A missing log folder makes the iterator throw.
std::string logText(const test::Installation& site, const char* prefix) {
    for (const auto& entry : fs::directory_iterator(site.paths.ElogDir))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            return codec::fromCp932(test::readFile(entry.path()));
    return "";
}

// ---- WBXL110 ----------------------------------------------------------------------------------------------

class FetchScreenTest : public ::testing::Test {
protected:
    // The port comes from the running peer, so the peer must have started before the settings are
    // written. A failed ASSERT here keeps the test body from running. Both customers begin with
    // flag "1", so a change to "2" or "3" must come from the fetch.
    void SetUp() override {
        ASSERT_TRUE(peer.started());
        setService("WebAccount", "A1234567890");
        setService("Pop3Host", "127.0.0.1");
        setService("Pop3Port", std::to_string(peer.port()));
        setService("Pop3Tls", "implicit");
        setService("Pop3User", peer.options().user);
        setService("Pop3Password", peer.options().password);
        setService("CaFile", test::testCertificates().caFile.string());
        setService("ConnectTimeoutSeconds", "5");
        addCustomer(site.master(), "0000001", "gone@example.jp", "1");
        addCustomer(site.master(), "0000002", "stop@example.jp", "1");
    }
    // Destroys the program while the other members still exist. opened is declared after program,
    // so without this reset it would be destroyed first.
    void TearDown() override { program.reset(); }
    // Kept apart from SetUp so that a test can deliver mails and change settings before the
    // program exists. The fixed date makes runs independent of the real day, and onLeave just
    // counts, so a test can see that the program wanted to end.
    void start() {
        program = std::make_unique<BounceFetchProgram>(foundation::WorkDb());
        program->onLeave = [this] { ++leaves; };
        program->today = [] { return std::string("20261217"); };
        program->start();
        ASSERT_TRUE(activate(program->mainForm()));
    }
    Strings results() { return customers::listLines(program->mainForm().List1); }

    test::Installation site;
    test::Messages messages;
    test::Pop3Peer peer;
    std::unique_ptr<BounceFetchProgram> program;
    test::OpenedUrls opened;
    int leaves = 0;
};

TEST_F(FetchScreenTest, F12FetchesAppliesLogsAndEmptiesTheMailbox) {
    // One mail of each kind. The address in angle brackets in the failure notice leads to flag
    // "3", and the one after "sendstopqxweb:" leads to flag "2".
    peer.deliver("Subject: failure notice\r\n\r\n<gone@example.jp>:\r\nSorry, no mailbox here by that name.\r\n");
    peer.deliver("Subject: stop\r\n\r\nsendstopqxweb: stop@example.jp\r\n");
    start();
    test::expectTextFits(program->mainForm());
    test::saveShot(program->mainForm(), "FRM_WBXL1101");
    bool sawProgress = false;
    // The whole fetch runs inside key(), so this hook is the one chance to see the progress dialog
    // while it is up. sawProgress limits the click to one, because a second click on the label
    // would close the details again.
    program->onIdle = [&] {
        if (program->progressForm().isVisible() && !sawProgress) {
            sawProgress = true;
            test::expectTextFits(program->progressForm());
            test::saveShot(program->progressForm(), "FRM_RcvTyu");
            Q_EMIT program->progressForm().lblSyo->clicked(); // the details: the trace from now on
        }
    };
    key(Qt::Key_F12);
    EXPECT_TRUE(sawProgress);
    EXPECT_GT(program->progressForm().List1->count(), 3);
    // The details were opened in the middle of the run, yet the list holds as many lines as were
    // ever traced. Opening it must therefore also bring in the lines from before the click.
    EXPECT_EQ(static_cast<std::uint64_t>(program->progressForm().List1->count()), program->trace().total());
    EXPECT_EQ(messages.texts(), Strings{});
    // Bounces come first and unsubscribes second, each under its own heading. The headings are not
    // part of the count of 2 shown below.
    EXPECT_EQ(results(), (Strings{"エラーメールアドレスデータ", "gone@example.jp", "配信停止メールアドレスデータ",
                                  "stop@example.jp"}));
    EXPECT_EQ(program->mainForm().lblWebRcv->text().toStdString(), "処理結果 データ数：2件");
    EXPECT_TRUE(program->mainForm().isVisible());
    EXPECT_FALSE(program->progressForm().isVisible());
    EXPECT_EQ(flagOf(site.master(), "0000001"), "3");
    EXPECT_EQ(flagOf(site.master(), "0000002"), "2");
    EXPECT_EQ(peer.mailCount(), 0);
    const std::string log = logText(site, "WER");
    EXPECT_NE(log.find("※リンナＶ１：宛先エラーメール："), std::string::npos) << log;
    // The numbering runs on across both blocks of the log: the bounce is 00001 and the unsubscribe
    // 00002.
    EXPECT_NE(log.find("00001,"), std::string::npos);
    EXPECT_NE(log.find("00002,"), std::string::npos);
    EXPECT_NE(log.find("配信停止メール"), std::string::npos);
    test::saveShot(program->mainForm(), "FRM_WBXL1101_result");

    // A second run finds the mailbox empty.
    key(Qt::Key_F12);
    // With nothing found, each heading stays and gets "なし" at its end, so the list is not simply
    // empty.
    EXPECT_EQ(results(), (Strings{"エラーメールアドレスデータなし", "配信停止メールアドレスデータなし"}));
    EXPECT_EQ(program->mainForm().lblWebRcv->text().toStdString(), "処理結果 データ数：0件");

    // The trace reaches the trace form when it is opened, and goes from
    // there into WORK.TXT of the private temporary folder, never at a fixed root path.
    EXPECT_EQ(program->traceForm().List1->count(), 0);
    program->mainForm().cmdDbg1->click();
    const int traced = program->traceForm().List1->count();
    EXPECT_GT(traced, 3);
    program->traceForm().Command2->click();
    const fs::path work = foundation::privateTempFolder() / "WORK.TXT";
    ASSERT_TRUE(fs::exists(work));
    const std::string dumped = test::readFile(work);
    // One line feed for each listed line: the dump holds as many lines as the form shows.
    EXPECT_EQ(std::count(dumped.begin(), dumped.end(), '\n'), traced);
    // The login is part of the traced session, so the password has to be kept out of the trace
    // before it can reach a file.
    EXPECT_EQ(dumped.find(peer.options().password), std::string::npos);
    // Command2 also opens one document. The recorder catches the request, so no viewer starts
    // during the test.
    ASSERT_EQ(opened.size(), 1u);

    key(Qt::Key_Escape);
    EXPECT_EQ(leaves, 1);
}

// A mailbox of normal size: 15 small mails and one delivery report of
// 288 KB that lists 1,615 recipients. The whole run with its screens takes
// seconds (the goal is under 2 s; the bound leaves room for a busy machine),
// the trace holds a few lines per command rather than one per network piece,
// and no list is filled while nobody looks at it. The fetch log is complete
// before the QUIT that makes the deletions take effect.
TEST_F(FetchScreenTest, ALargeReportIsFetchedInSecondsAndTheTraceCostsNothingUnseen) {
    constexpr int kRecipients = 1615;
    // Adding 100000 gives every address the same length, from r100000 to r101614, so no address is
    // the beginning of another.
    auto reported = [](int i) { return "r" + std::to_string(100000 + i) + "@example.jp"; };
    std::string report =
        "From: MAILER-DAEMON@service.example\r\nSubject: Undelivered Mail Returned to Sender\r\n"
        "Content-Type: multipart/report; report-type=delivery-status; boundary=\"b1\"\r\n\r\n--b1\r\n"
        "Content-Type: message/delivery-status\r\n\r\n";
    // Each recipient is named twice, once as Final-Recipient and once in the Diagnostic-Code text,
    // but must appear once in the result.
    for (int i = 0; i < kRecipients; ++i)
        report += "Final-Recipient: rfc822; " + reported(i) +
                  "\r\nAction: failed\r\nStatus: 5.1.1\r\nDiagnostic-Code: smtp; 550 5.1.1 <" + reported(i) +
                  ">: Recipient address rejected: User unknown in virtual mailbox table\r\n\r\n";
    report += "--b1--\r\n";
    ASSERT_GT(report.size(), 280u * 1024);
    // Seven notices, the report and eight stop mails make the 16 mails counted below. The report
    // lies in the middle, so mails after it must still be read correctly.
    for (int i = 0; i < 7; ++i)
        peer.deliver("Subject: failure notice\r\n\r\n<gone@example.jp>:\r\nSorry, no mailbox here by that name.\r\n");
    peer.deliver(report);
    for (int i = 0; i < 8; ++i)
        peer.deliver("Subject: stop\r\n\r\nsendstopqxweb: stop@example.jp\r\n");
    start();
    std::string logAtQuit = "(no QUIT)";
    program->onTrace = [&](const std::string& line) {
        // "SendData QUIT" is 13 characters long, and only the end of the line is compared, so
        // whatever precedes it does not matter. The log file is read at the moment the first such
        // line is traced, so the entries must already be on disk and not just in a buffer.
        if (line.size() >= 13 && line.compare(line.size() - 13, 13, "SendData QUIT") == 0 &&
            logAtQuit == "(no QUIT)")
            logAtQuit = logText(site, "WER");
    };
    const auto began = std::chrono::steady_clock::now();
    key(Qt::Key_F12);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    EXPECT_EQ(messages.texts(), Strings{});
    EXPECT_LT(seconds, 30.0) << "the quadratic trace took minutes here";
    // Stored with the test's result, so the real time can be followed even though the bound above
    // is wide.
    RecordProperty("fetch_seconds", std::to_string(seconds));
    EXPECT_EQ(peer.mailCount(), 0);
    EXPECT_EQ(program->mainForm().lblWebRcv->text().toStdString(), "処理結果 データ数：16件");
    // The seven notices for gone@ fold into one row, but the eight stop mails stay eight rows.
    // That gives 1 + 1 + 1615 + 1 + 8 = 1626, which is 1615 + 11.
    const Strings shown = results();
    // The headings, gone@ and the 1,615 reported, the heading of the unsubscribes and their eight notices.
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(kRecipients) + 11) << ::testing::PrintToString(shown);
    EXPECT_EQ(shown[1], "gone@example.jp");
    EXPECT_EQ(shown[2], reported(0));
    // Row 0 is the heading and row 1 is gone@, so recipient i stands in row i + 2. The last one,
    // 1614, is in row 1616, which is kRecipients + 1.
    EXPECT_EQ(shown[kRecipients + 1], reported(kRecipients - 1));
    EXPECT_EQ(flagOf(site.master(), "0000001"), "3");
    EXPECT_EQ(flagOf(site.master(), "0000002"), "2");

    // Nobody looked: no list holds a line. The trace form, opened now,
    // shows a few lines per command (about ten per mail), never one per piece.
    EXPECT_EQ(program->progressForm().List1->count(), 0);
    EXPECT_EQ(program->traceForm().List1->count(), 0);
    program->mainForm().cmdDbg1->click();
    test::saveShot(program->traceForm(), "FRM_MrcvWeb");
    const int traced = program->traceForm().List1->count();
    // For 16 mails the two bounds allow 65 to 191 lines.
    EXPECT_GT(traced, 16 * 4);
    EXPECT_LT(traced, 16 * 12) << "a trace line per network piece";

    // The fetch log held every address before the QUIT went out.
    EXPECT_NE(logAtQuit.find("gone@example.jp"), std::string::npos) << logAtQuit;
    EXPECT_NE(logAtQuit.find(reported(kRecipients - 1)), std::string::npos);
    EXPECT_NE(logAtQuit.find("stop@example.jp"), std::string::npos);
}

// The kept trace is bounded: the newest lines stay, and the dump says how
// many older ones were left out. A list brought up to date takes only the
// lines it lacks, or is filled anew when they moved past it.
TEST(FetchTraceStore, KeepsTheNewestLinesAndSaysHowManyWereDropped) {
    FetchTrace trace(3);
    for (int i = 1; i <= 5; ++i)
        trace.add("line " + std::to_string(i));
    EXPECT_EQ(trace.total(), 5u);
    EXPECT_EQ(trace.first(), 2u);
    EXPECT_EQ(trace.at(4), "line 5");
    EXPECT_EQ(trace.lines(), (Strings{"（古い 2 行は省略しました）", "line 3", "line 4", "line 5"}));
    // Clearing also forgets how many lines were dropped, or the notice about omitted lines would
    // stand before "again".
    trace.clear();
    trace.add("again");
    EXPECT_EQ(trace.lines(), Strings{"again"});
}

// A failed login must change nothing: no result rows, the flag still "1" and the mail still in the
// mailbox. The message names the login step but must not show the password that was tried.
TEST_F(FetchScreenTest, AWrongPasswordSaysSoAndKeepsTheMails) {
    peer.deliver("Subject: stop\r\n\r\nsendstopqxweb: stop@example.jp\r\n");
    setService("Pop3Password", "wrong");
    start();
    key(Qt::Key_F12);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.last().rfind(" エラー発生\n", 0), 0u) << messages.last();
    EXPECT_NE(messages.last().find("ログイン"), std::string::npos);
    EXPECT_EQ(messages.last().find("wrong"), std::string::npos);
    EXPECT_TRUE(results().empty());
    EXPECT_TRUE(program->mainForm().isVisible());
    EXPECT_EQ(flagOf(site.master(), "0000002"), "1");
    EXPECT_EQ(peer.mailCount(), 1);
}

TEST_F(FetchScreenTest, MissingSettingsAreNamedAndNothingStarts) {
    // An empty value counts as not set, so the run ends with a message naming the setting before a
    // connection is tried.
    menus::UserSettings::setValue("Service", "Pop3Password", "");
    start();
    key(Qt::Key_F12);
    EXPECT_EQ(messages.texts(), Strings{"配信サービスの受信(POP3)のパスワードが設定されていません"});
    EXPECT_TRUE(program->mainForm().isVisible());
}

// Stopping during the connection ends the whole program, seen as one leave, where a failed login
// goes back to the main form. The mail and the flag stay as they were, so a later run can still
// process them.
TEST_F(FetchScreenTest, ConnectionStopEndsTheProgramAndDeletesNothing) {
    peer.deliver("Subject: stop\r\n\r\nsendstopqxweb: stop@example.jp\r\n");
    start();
    bool pressed = false;
    program->onIdle = [&] {
        // The guard keeps it to one click, since the hook may run again while the dialog is still
        // visible.
        if (!pressed && program->connectingForm().isVisible()) {
            pressed = true;
            test::expectTextFits(program->connectingForm());
            test::saveShot(program->connectingForm(), "FRM_RcvTyu2");
            program->connectingForm().Command1->click();
        }
    };
    key(Qt::Key_F12);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(leaves, 1);
    EXPECT_EQ(peer.mailCount(), 1);
    EXPECT_EQ(flagOf(site.master(), "0000002"), "1");
}

TEST(FetchScreen, DebugButtonsFollowTheFlagAndAClickOnTheForm) {
    // Each pass builds its own installation with the debug flag off or on, which is why this test
    // does not use the fixture.
    for (int debug : {0, 1}) {
        test::Installation site(debug, "SCR");
        BounceFetchProgram program(foundation::WorkDb());
        program.start();
        auto& form = program.mainForm();
        ASSERT_TRUE(activate(form));
        EXPECT_EQ(form.cmdDbg1->isVisible(), debug == 1);
        EXPECT_EQ(form.findChild<QWidget*>("pnlOUT")->isVisible(), true);
        // The event is sent straight to the form, so no child widget can take it, whatever lies at
        // that point. The first press hides the panel and the buttons and the second shows them
        // again, the buttons only with the debug flag on.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, form.height() - 200), form.mapToGlobal(QPointF(5, form.height() - 200)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form, &press);
        EXPECT_FALSE(form.cmdDbg1->isVisible());
        EXPECT_FALSE(form.findChild<QWidget*>("pnlOUT")->isVisible());
        QApplication::sendEvent(&form, &press);
        EXPECT_EQ(form.cmdDbg2->isVisible(), debug == 1);
        // "詳細" opens the detail list of the progress dialog and closes it again.
        auto& progress = program.progressForm();
        const int closed = progress.height();
        Q_EMIT progress.lblSyo->clicked();
        // The first click grows the dialog to a fixed height, and the second must give back
        // exactly the height it had before.
        EXPECT_EQ(progress.height(), customers::tw(6350));
        Q_EMIT progress.lblSyo->clicked();
        EXPECT_EQ(progress.height(), closed);
    }
    // At a width of 25600 the dialog is centred in the left half: (12800 - 7800) / 2 = 2500. At
    // 19200 the full width counts: (19200 - 7800) / 2 = 5700.
    EXPECT_EQ(fetchDialogLeft(25600, 7800), (12800 - 7800) / 2);
    EXPECT_EQ(fetchDialogLeft(19200, 7800), (19200 - 7800) / 2);
}

// ---- WBXL030 ----------------------------------------------------------------------------------------------

class NoticeScreenTest : public ::testing::Test {
protected:
    // The six customers cover the cases of the selection. Flags "2" and "3" are to be notified;
    // "1", NULL and a blank flag are not, and neither is a customer with flag "2" whose address is
    // blank. One address has an ordinary blank before it and a full-width blank after it, to show
    // that both are trimmed.
    void SetUp() override {
        ASSERT_TRUE(smtp.started());
        setService("WebAccount", "A1234567890");
        setService("WebHost", "https://svc.example.jp");
        setService("ServiceAddress", "desk@svc.example.jp");
        setService("SmtpHost", "127.0.0.1");
        setService("SmtpPort", std::to_string(smtp.port()));
        setService("SmtpTls", "starttls");
        setService("SmtpUser", "shop@example.jp");
        setService("SmtpPassword", "peer-secret");
        setService("CaFile", test::testCertificates().caFile.string());
        setService("ConnectTimeoutSeconds", "5");
        addCustomer(site.master(), "0000001", "keep@example.jp", "1");
        addCustomer(site.master(), "0000002", " no@example.jp　", "2");
        addCustomer(site.master(), "0000003", "bad@example.jp", "3");
        addCustomer(site.master(), "0000004", "   ", "2");
        addCustomer(site.master(), "0000005", "never@example.jp", std::nullopt);
        addCustomer(site.master(), "0000006", "unset@example.jp", std::string(" "));
        program = std::make_unique<StopNoticeProgram>(foundation::WorkDb());
        program->onLeave = [this] { ++leaves; };
        program->start();
        ASSERT_TRUE(activate(program->mainForm()));
    }
    // As in the fetch fixture, the program goes first because opened is declared after it.
    void TearDown() override { program.reset(); }

    test::Installation site;
    test::Messages messages;
    test::SmtpPeer smtp{test::SmtpPeerOptions::startTlsLogin()};
    std::unique_ptr<StopNoticeProgram> program;
    test::OpenedUrls opened;
    int leaves = 0;
};

// Follows one confirmed run to its end: the question, a single mail for both customers, the list
// on the form, the log and the result page.
TEST_F(NoticeScreenTest, F12SendsOneNoticeLogsItAndOpensTheResultPage) {
    test::expectTextFits(program->mainForm());
    test::saveShot(program->mainForm(), "FRM_WBXL0301");
    key(Qt::Key_F12);
    EXPECT_EQ(messages.texts(), Strings{"配信停止メールアドレスをサーバに通知してもよろしいですか？"});
    const auto mails = smtp.messages();
    ASSERT_EQ(mails.size(), 1u);
    // Sender and recipient are both the configured service address. The shop's own address serves
    // only as the SMTP login.
    EXPECT_EQ(mails[0].envelopeFrom, "desk@svc.example.jp");
    EXPECT_EQ(mails[0].envelopeTo, "desk@svc.example.jp");
    EXPECT_EQ(mails[0].subject, "ネットで送信");
    // The first line holds the last eight characters of A1234567890, and each address follows on a
    // line of its own after "%:".
    EXPECT_EQ(mails[0].body, "0:34567890\r\n%:no@example.jp\r\n%:bad@example.jp\r\n");
    EXPECT_EQ(customers::listLines(program->mainForm().List1),
              (Strings{"0000002:no@example.jp", "0000003:bad@example.jp"}));
    const std::string log = logText(site, "STP");
    EXPECT_NE(log.find("※リンナＶ１：Webで送信:配信停止通知ログ："), std::string::npos);
    EXPECT_NE(log.find("00002,"), std::string::npos);
    EXPECT_NE(log.find(",0001,bad@example.jp"), std::string::npos) << log;
    ASSERT_EQ(opened.size(), 1u);
    // The page address is built from the WebHost setting. Only its beginning is compared, because
    // the value after "sil=" is not fixed here.
    EXPECT_EQ(opened[0].rfind("https://svc.example.jp/mhcm_tmv/tq_rm_39st.php?sil=", 0), 0u);
    EXPECT_NE(opened[0].find("&pec=1"), std::string::npos);
    EXPECT_EQ(program->notified(), 2u);
    program->mainForm().cmdEsc->click(); // the window went behind the browser
    EXPECT_EQ(leaves, 1);
}

TEST_F(NoticeScreenTest, CancelAndAFailedSendSendNothingAndOpenNoPage) {
    messages.answers = {ui::Answer::Cancel};
    key(Qt::Key_F12);
    EXPECT_TRUE(smtp.messages().empty());
    messages.clear();
    // Changed while the program is already running, so the settings must be read anew at each F12
    // and not once at the start.
    setService("SmtpPassword", "wrong");
    key(Qt::Key_F12);
    // Two messages since the clear: the question again, then the report of the failure.
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.last().rfind("この処理はインターネット通信を行います。\n", 0), 0u) << messages.last();
    EXPECT_TRUE(smtp.messages().empty());
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(program->notified(), 0u);
    // The customers are listed although the send failed, so a filled list does not mean that the
    // notice went out. notified() stays 0 and tells the two apart.
    EXPECT_EQ(customers::listLines(program->mainForm().List1).size(), 2u);
    const std::string log = logText(site, "STP");
    EXPECT_EQ(log.find("00001,"), std::string::npos) << "a failed send logs the header only";
}

TEST_F(NoticeScreenTest, NobodyToNotifySaysSo) {
    site.master().execute("UPDATE \"M1_お客様マスタ\" SET M1EmaOsr = '1'");
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last(), "条件にあてはまるデータはありませんでした");
    EXPECT_TRUE(smtp.messages().empty());
    // With nobody selected the run ends before the log is written, so not even a header appears.
    EXPECT_EQ(logText(site, "STP"), "");
}

// ---- WBXL210 ----------------------------------------------------------------------------------------------

class CorrectionScreenTest : public ::testing::Test {
protected:
    // Customers 1, 2 and 4 have flag "3", and the second of them has a blank address. Customer 3
    // has flag "2", so a filter of "3" must pass over it.
    void SetUp() override {
        fs::create_directories(site.paths.ElogDir);
        addCustomer(site.master(), "0000001", "a@example.jp", "3", "山田　太郎");
        addCustomer(site.master(), "0000002", "  ", "3", "ﾔﾏﾀﾞ");
        addCustomer(site.master(), "0000003", "c@example.jp", "2");
        addCustomer(site.master(), "0000004", "d@example.jp", "3");
        program = std::make_unique<AddrCorrectionProgram>(foundation::WorkDb());
        // Leaving saves the selection here, so a test can read the state file back after Escape.
        program->onLeave = [this] {
            ++leaves;
            program->SP_SaveWBXL210Prm();
        };
        program->start();
        ASSERT_TRUE(activate(sel()));
    }
    void TearDown() override { program.reset(); }
    FRM_WBXL2101& sel() { return program->selectForm(); }
    FRM_WBXL2102& cor() { return program->correctForm(); }
    // Fills the selection form for all customers with the given flag. The radio buttons come
    // before the typing because they decide which fields are enabled: txtEmaOsrX takes the new
    // flag and is used for the bulk action only.
    void choose(const QString& filter, bool bulk, const QString& state = {}) {
        sel().optHizuke2->setChecked(true);
        bulk ? sel().optAction2->setChecked(true) : sel().optAction1->setChecked(true);
        typeInto(sel().txtEmaOsr, filter);
        if (bulk)
            typeInto(sel().txtEmaOsrX, state);
    }

    test::Installation site;
    test::Messages messages;
    std::unique_ptr<AddrCorrectionProgram> program;
    int leaves = 0;
};

TEST_F(CorrectionScreenTest, SelectionChecksAndTheStateFile) {
    test::expectTextFits(sel());
    test::saveShot(sel(), "FRM_WBXL2101");
    // Starting the program is enough to create the state file; no selection has been made yet.
    EXPECT_TRUE(fs::exists(fs::path(site.paths.LocalDir) / "WBXL210.PRM"));
    EXPECT_TRUE(sel().optHizuke1->isChecked());
    EXPECT_EQ(sel().txtJyunb->Text(), "1");
    // F12 checks one field after another and stops at the first fault: the flag filter is missing,
    // then the mail number, and then mail 9 does not exist. Each step below mends one fault to
    // reach the next message.
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last(), "選択してください");
    typeInto(sel().txtEmaOsr, "3");
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last(), "指定してください");
    typeInto(sel().txtEmlBan, "9");
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last(), "該当№のデータはありません。");
    sel().optHizuke2->setChecked(true);
    // The second target needs no mail number, so the field and its F2 button are switched off. The
    // "9" typed before stays in the field and is still saved on leaving.
    EXPECT_FALSE(sel().txtEmlBan->isEnabled());
    EXPECT_FALSE(sel().cmdF2->isEnabled());
    sel().optAction2->setChecked(true);
    // The bulk action enables the field for the new flag. It is empty, so the next F12 asks for a
    // choice again, now for this field; messages were cleared to tell the two apart.
    EXPECT_TRUE(sel().txtEmaOsrX->isEnabled());
    messages.clear();
    key(Qt::Key_F12);
    EXPECT_EQ(messages.texts(), Strings{"選択してください"});
    key(Qt::Key_Escape);
    EXPECT_EQ(leaves, 1);
    const auto prm = loadWbxl210Prm(fs::path(site.paths.LocalDir) / "WBXL210.PRM");
    EXPECT_EQ(prm.target, "2");
    EXPECT_EQ(prm.mailNo, "9");
    EXPECT_EQ(prm.filter, "3");
    EXPECT_EQ(prm.action, "2");
}

TEST_F(CorrectionScreenTest, BulkOneSkipsBlankAddressesAndTellsOfDeletedCustomers) {
    choose("3", true, "1");
    // Another PC deletes a chosen customer while the question is up.
    ui::setMessageHook([this](const ui::MessageRequest& r) {
        messages.shown.push_back(r);
        if (r.text == "一括自動設定を行います。よろしいですか？") {
            site.otherPc().execute("DELETE FROM \"M1_お客様マスタ\" WHERE M1KaiBan = '0000004'");
            return ui::Answer::Yes;
        }
        return ui::defaultAnswer(r);
    });
    key(Qt::Key_F12);
    // The count of 1 covers the deleted customer alone. The customer skipped for having no address
    // is not part of it.
    EXPECT_EQ(messages.texts(), (Strings{"一括自動設定を行います。よろしいですか？",
                                         "1件のお客様はほかの端末で削除されていたため、設定しませんでした。"}));
    EXPECT_EQ(flagOf(site.master(), "0000001"), "1");
    EXPECT_EQ(flagOf(site.master(), "0000002"), "3") << "no address: the flag stays";
    EXPECT_EQ(flagOf(site.master(), "0000003"), "2") << "not chosen by the filter";
    EXPECT_EQ(flagOf(site.master(), "0000004"), "(null)");
    EXPECT_TRUE(sel().isVisible());
    EXPECT_FALSE(foundation::KEIKADS2::instance().isVisible());
}

TEST_F(CorrectionScreenTest, OneByOneCorrectsTwiceAndRefusesADeletedCustomer) {
    choose("3", false);
    key(Qt::Key_F12);
    ASSERT_TRUE(activate(cor()));
    // Customer 3 is missing because of the filter, so the third row is customer 4. Names are
    // padded to ten full-width characters, and the half-width ﾔﾏﾀﾞ is shown in full width. A
    // customer without an address is listed too, unlike in the bulk run, which skips it.
    EXPECT_EQ(customers::listLines(cor().List1),
              (Strings{"    1:0001-01-0000001 山田　太郎　　　　　 a@example.jp",
                       "    2:0001-01-0000002 ヤマダ　　　　　　　 ",
                       "    3:0001-01-0000004 見本　花子　　　　　 d@example.jp"}));
    test::expectTextFits(cor());
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last(), "選択してください");

    cor().List1->setCurrentRow(0);
    // Making a row current does not pick it, so the click is sent as a signal. That is what loads
    // the customer into the entry fields.
    Q_EMIT cor().List1->itemClicked(cor().List1->item(0));
    EXPECT_EQ(cor().lblKey->text().toStdString(), "0001-01-0000001");
    EXPECT_EQ(cor().txtEmaAdr->Text().toStdString(), "a@example.jp");
    EXPECT_EQ(cor().lblErrMad->text().toStdString(), "a@example.jp");
    test::saveShot(cor(), "FRM_WBXL2102");
    messages.answers = {ui::Answer::No}; // no kind set from the guess
    key(Qt::Key_F12);
    // With the guess refused and nothing typed, the entries equal the stored values, so there is
    // nothing to write.
    EXPECT_EQ(messages.last(), "どれも修正入力をおこなっていません");
    typeInto(cor().txtEmaOsr, "1");
    typeInto(cor().txtEmaSbt, "1");
    messages.clear();
    key(Qt::Key_F12);
    EXPECT_EQ(messages.texts(), Strings{});
    EXPECT_TRUE(cor().lblSTS->isVisible());
    EXPECT_EQ(flagOf(site.master(), "0000001"), "1");
    ASSERT_EQ(cor().List2->count(), 1);
    // The row shows each changed value as old->new. The kind had no value before, so nothing
    // stands in front of its arrow.
    EXPECT_EQ(cor().List2->item(0)->text().toStdString(),
              "    1:0001-01-0000001 山田　太郎　　　　　 a@example.jp ---> メールお知らせ 3->1 メール種類 ->1 ");
    // A corrected customer moves from List1 to List2, so List1 goes from three rows to two.
    EXPECT_EQ(cor().List1->count(), 2);

    // The same customer again, from the corrected list: one row, the newest values.
    cor().List2->setCurrentRow(0);
    Q_EMIT cor().List2->itemClicked(cor().List2->item(0));
    typeInto(cor().txtEmaOsr, "2");
    key(Qt::Key_F12);
    ASSERT_EQ(cor().List2->count(), 1);
    // The second correction replaces the row instead of adding one. It now lists the plain values
    // 2 and 1 without an old value, and no longer shows the step from 3 to 1.
    EXPECT_EQ(cor().List2->item(0)->text().toStdString(),
              "    1:0001-01-0000001 山田　太郎　　　　　 a@example.jp ---> a@example.jp メールお知らせ 2 メール種類 1 ");
    EXPECT_EQ(flagOf(site.master(), "0000001"), "2");

    // A customer deleted on another PC after it was shown: nothing written, a notice, the row stays.
    cor().List1->setCurrentRow(1);
    Q_EMIT cor().List1->itemClicked(cor().List1->item(1));
    typeInto(cor().txtEmaOsr, "2");
    site.otherPc().execute("DELETE FROM \"M1_お客様マスタ\" WHERE M1KaiBan = '0000004'");
    messages.clear();
    messages.answers = {ui::Answer::No};
    key(Qt::Key_F12);
    // The question about the guessed kind, answered with No, and then the notice that the customer
    // is gone.
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_NE(messages.last().find("削除されているため、修正できませんでした"), std::string::npos);
    EXPECT_EQ(cor().List1->count(), 2);
    EXPECT_EQ(cor().List2->count(), 1);
    // Three of the four customers remain: the write must not bring the deleted one back as a new
    // row.
    EXPECT_EQ(std::get<std::int64_t>(*site.master().scalar("SELECT COUNT(*) FROM \"M1_お客様マスタ\"")), 3);

    // Choosing it again says it is gone and shows nothing.
    messages.clear();
    Q_EMIT cor().List1->itemClicked(cor().List1->item(1));
    EXPECT_NE(messages.last().find("削除されています"), std::string::npos);
    // The key of the customer shown before is cleared too, so F12 has no old customer left to
    // write to.
    EXPECT_TRUE(cor().lblKey->text().isEmpty());

    key(Qt::Key_Escape);
    EXPECT_TRUE(sel().isVisible());
    EXPECT_FALSE(cor().isVisible());
}

// The customer shown, changed on another PC before the write (here deleted
// and someone else registered under the number): nothing written, a notice,
// the entries kept.
TEST_F(CorrectionScreenTest, ACustomerChangedAfterItWasShownIsNotCorrected) {
    choose("3", false);
    key(Qt::Key_F12);
    ASSERT_TRUE(activate(cor()));
    // Nothing has been corrected yet, so customer 4 is still in row 2.
    cor().List1->setCurrentRow(2);
    Q_EMIT cor().List1->itemClicked(cor().List1->item(2));
    ASSERT_EQ(cor().lblKey->text().toStdString(), "0001-01-0000004");
    typeInto(cor().txtEmaOsr, "2");
    {
        auto other = site.otherPc();
        other.execute("DELETE FROM \"M1_お客様マスタ\" WHERE M1KaiBan = '0000004'");
        // The number and the flag "3" are the same as before, and only the name and address
        // differ. A check that the row exists, or that its flag is unchanged, would not notice the
        // exchange.
        addCustomer(other, "0000004", "new@example.jp", "3", "別人　花子");
    }
    messages.clear();
    messages.answers = {ui::Answer::No};
    key(Qt::Key_F12);
    EXPECT_NE(messages.last().find("変更されているため、修正できませんでした"), std::string::npos)
        << messages.last();
    // This "3" belongs to the newly registered customer, who must not receive the "2" meant for
    // the former one.
    EXPECT_EQ(flagOf(site.master(), "0000004"), "3");
    EXPECT_EQ(cor().txtEmaOsr->Text().toStdString(), "2");
    EXPECT_EQ(cor().List2->count(), 0);
}

// The customer list works by the keyboard: the first row current and
// selected with the focus in the list, arrows move without picking, Enter
// picks the row and goes on to the entries; after a write the list has the
// focus again for the next customer.
TEST_F(CorrectionScreenTest, TheCustomerListIsWorkedByArrowsAndEnter) {
    choose("3", false);
    key(Qt::Key_F12);
    ASSERT_TRUE(activate(cor()));
    EXPECT_EQ(QApplication::focusWidget(), cor().List1);
    ASSERT_EQ(cor().List1->currentRow(), 0);
    EXPECT_TRUE(cor().List1->item(0)->isSelected());
    key(Qt::Key_Down);
    EXPECT_EQ(cor().List1->currentRow(), 1);
    EXPECT_TRUE(cor().lblKey->text().isEmpty()) << "an arrow only moves";
    // Down and up again end on row 1, so Enter has to pick the row that is current at that moment,
    // customer 2.
    key(Qt::Key_Down);
    key(Qt::Key_Up);
    key(Qt::Key_Return);
    EXPECT_EQ(cor().lblKey->text().toStdString(), "0001-01-0000002");
    EXPECT_NE(QApplication::focusWidget(), cor().List1);
    test::expectTextFits(cor());
    test::saveShot(cor(), "FRM_WBXL2102_keys");

    typeInto(cor().txtEmaOsr, "2");
    key(Qt::Key_F12);
    EXPECT_TRUE(cor().lblSTS->isVisible());
    // A customer without an address can be given a new flag here, while the bulk run leaves such a
    // customer alone.
    EXPECT_EQ(flagOf(site.master(), "0000002"), "2");
    ASSERT_EQ(cor().List1->count(), 2);
    EXPECT_EQ(QApplication::focusWidget(), cor().List1);
    key(Qt::Key_Enter); // the keypad's Enter picks as well
    // Customer 2 has left the list, so customers 1 and 4 remain. The pick gives 4, so the current
    // row is the one that followed the corrected customer and not the top of the list.
    EXPECT_EQ(cor().lblKey->text().toStdString(), "0001-01-0000004");

    // The corrected list answers Enter too.
    cor().List2->setFocus(Qt::OtherFocusReason);
    cor().List2->setCurrentRow(0);
    messages.answers = {ui::Answer::Yes}; // nothing was changed: no question expected
    key(Qt::Key_Return);
    EXPECT_EQ(cor().lblKey->text().toStdString(), "0001-01-0000002");
    // The label tells that the customer was picked from the corrected list and not from the open
    // one.
    EXPECT_EQ(cor().lblSyu->text().toStdString(), "2:修正済み情報");
}

} // namespace
} // namespace tmv::websend
