// The mail sending program on its screens, driven by keys and scripted
// message answers, against a real SMTP peer: the checks of the send screen,
// a send, the test send with its dialog, the hand-over record and the
// remembered values, and the send log viewer with its take-out.
#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/Dates.h"
#include "foundation/OpenDoc.h"
#include "foundation/TextUtil.h"
#include "mail/prepare/MailBody.h"
#include "mail/prepare/MailMaster.h"
#include "mail/send/LogViewer.h"
#include "mail/send/MailSend.h"
#include "mail/send/MailSendCore.h"
#include "mail/send/SendLog.h"
#include "menus/UserSettings.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/ImText.h"
#include "settings/ShopMaster.h"
#include "tests/customers/RegistrationFixture.h"
#include "tests/mail/send/SendFixture.h"
#include "tests/support/SmtpPeer.h"
#include "tests/support/TextFits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tmv::mail {
namespace {

namespace fs = std::filesystem;
using test::activate;
using test::key;
using test::typeInto;

// The shop row keeps a port of four digits: the peer listens below 10000.
test::SmtpPeerOptions lowPort() {
    test::SmtpPeerOptions options;
    options.lowPort = true;
    return options;
}

// Every test starts from three customers, mail 00007 with its body, and a key file naming those
// three as recipients. Shops are left to the test: it adds them before start(), and their order
// gives the index in cmbShop. The peer's port has to be known by then, because it is stored in the
// shop row.
class MailSendScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The body and the key file are written into these folders further down, so they have to
        // exist first.
        for (const std::string& folder : {site.paths.ElhbDir, site.paths.EldtDir, site.paths.ElogDir})
            fs::create_directories(folder);
        menus::UserSettings::setValue("Mail", "ConnectTimeoutSeconds", "3");
        for (const char* m : {"0000001", "0000002", "0000003"})
            site.master().execute(
                "INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1EmaAdr, M1MisBan, M1KikBan)"
                " VALUES (?, '見本　花子', ?, '0001', '01')",
                {std::string(m), std::string("c") + m + "@example.jp"});
        MailMstRec rec;
        rec.EmlBan = "00007";
        rec.KihMem = "春のご案内";
        // The folder strings are joined to file names without a separator, so they must end in
        // one.
        rec.HbnFnm = site.paths.ElhbDir + "HN00007.TXT";
        SP_StoreMailMstRec(site.master(), rec, StoreMode::Add);
        std::string status;
        SP_WriteMailBody(rec.HbnFnm, {"★Ａ★様", "本文です。"}, status);
        // The writer takes its time stamp from this function; a fixed one gives the same key file
        // on each run.
        extraction::ExtractKeyFileWriter writer([] { return std::string("20250101000000"); });
        for (const char* m : {"0000001", "0000002", "0000003"})
            writer.add(m);
        writer.save(site.paths.EldtDir + "EM00007.DAT");
    }
    void TearDown() override {
        // A test's hook may hold references to its local variables, which are gone by now. It is
        // cleared before anything else is torn down.
        foundation::setOpenUrlHook({});
        program.reset();
    }
    void addShop(const std::string& code, int port, const std::string& from = "shop@example.jp",
                 const std::string& server = "127.0.0.1", const std::string& account = "shop@example.jp") {
        settings::ShopMstRec shop = test::testShop(code, from, port);
        shop.M3EmaSMP = server;
        shop.M3EmaPOP = account;
        settings::storeShopMstRec(site.master(), shop);
    }
    // An ASSERT in a helper leaves only the helper. If the screen does not become active, the test
    // is marked failed but its next lines still run.
    void start() {
        program = std::make_unique<MailSend>(site.master(), foundation::WorkDb());
        program->start();
        ASSERT_TRUE(activate(screen()));
    }
    FRM_TMVL0201& screen() { return program->sendForm(); }
    // The screen started with shop 0001 on `peer` and mail 00007 filled in
    // for `range`.
    void startOn(const test::SmtpPeer& peer, const std::string& range) {
        addShop("0001", peer.port());
        start();
        fill(range);
    }
    // Mail 00007 sent to the customers not sent to yet, the question answered OK.
    void sendToTheRest(const test::SmtpPeer& peer) {
        startOn(peer, "2");
        // The answer has to be in place before F12, since the question is asked while the key is
        // being handled.
        messages.answers = {ui::Answer::Ok};
        key(Qt::Key_F12);
    }
    // Mail 00007, the shop chosen, the range given.
    void fill(const std::string& range = "2", int shop = 0) {
        // The number is typed without its leading zeros; the program pads it, as the question and
        // the hand-over record show 00007.
        typeInto(screen().txtMailBan, "7");
        screen().cmbShop->setCurrentIndex(shop);
        screen().setRange(range);
    }
    // Gives the stored send date of mail 00007 for one customer, or "none" when the query yields
    // nothing. Tests use it to tell whether a send was recorded.
    std::string history(const std::string& member) {
        const auto v = site.master().scalar(
            "SELECT MCPrnYMD FROM \"MC_お客様メール履歴\" WHERE MCEmlBan = '00007' AND MCKaiBan = ?",
            {member});
        return v ? std::get<std::string>(*v) : std::string("none");
    }

    test::Installation site;
    test::Messages messages;
    // Declared last because it is built on site.master() and shows its boxes through messages;
    // both have to outlive it.
    std::unique_ptr<MailSend> program;
};

TEST_F(MailSendScreenTest, FirstRunStartsWithTheDefaultsAndEveryWindowShowsItsTexts) {
    addShop("0001", 25);
    start();
    EXPECT_EQ(screen().mailNo(), "");
    EXPECT_EQ(screen().txtJyunb->Text(), "1");
    EXPECT_EQ(screen().range(), "1");
    EXPECT_EQ(screen().cmbShop->currentIndex(), 0); // the only shop comes chosen
    EXPECT_EQ(screen().cmbShop->itemText(0), "0001 本店");
    EXPECT_FALSE(screen().txtKEn->isEnabled());
    // Range 4 takes a from and a to, so these fields open while the single count field stays
    // closed.
    screen().setRange("4");
    EXPECT_TRUE(screen().txtKeFr->isEnabled());
    EXPECT_FALSE(screen().txtKEn->isEnabled());
    EXPECT_TRUE(test::textFitProblems(&screen()).isEmpty())
        << test::textFitProblems(&screen()).join("\n").toStdString();
    test::saveShot(screen(), "FRM_TMVL0201");
    // No number has been typed yet, so F12 must stop at the mail lookup and ask nothing.
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last(), "該当№のデータはありません。");
    // The windows are shown directly here, without the keys that normally open them, because only
    // their layout is looked at.
    program->testForm().show();
    test::saveShot(program->testForm(), "FRM_TMVL0204");
    EXPECT_TRUE(test::textFitProblems(&program->testForm()).isEmpty())
        << test::textFitProblems(&program->testForm()).join("\n").toStdString();
    program->testForm().hide();
    program->bodyForm().show();
    program->bodyForm().txtHonBun->setPlainText(QStringLiteral("★Ａ★様\nいつもご来店ありがとうございます。"));
    test::saveShot(program->bodyForm(), "FRM_TMVL0209");
    EXPECT_TRUE(test::textFitProblems(&program->bodyForm()).isEmpty());
    program->bodyForm().hide();

    // The viewer on a month with a block of this day.
    const std::time_t now = std::time(nullptr);
    // The log is a CP932 file with CR LF line ends, so each line is converted on its own and the
    // line end added afterwards.
    std::string block;
    for (const auto& line :
         mailLogHeader(logTimeText(now), "00007 春のご案内", "未送信のもの全て", "0001 本店 shop@example.jp"))
        block += codec::toCp932(line) + "\r\n";
    block += codec::toCp932(
                 formatMailLogLine(1, logTimeText(now), "OK", "0000001", "0001", "c0000001@example.jp")) +
             "\r\n";
    block += codec::toCp932(
                 formatMailLogLine(2, logTimeText(now), "DE", "0000002", "0001", "c0000002@example.jp")) +
             "\r\n";
    // The file is named after the month of the same instant as its lines, so that the viewer's
    // button for the current month finds it.
    test::writeFile(monthLogPath(site.paths.ElogDir, kMailLogPrefix, logMonthText(now)), block);
    program->SP_ShowSendLog();
    program->logForm().cmdTuk0->click();
    EXPECT_EQ(program->logForm().List1->count(), 7);
    test::saveShot(program->logForm(), "FRM_TMVL0202");
    // The take-out panel lies on the viewer itself; it is opened for the second picture and the
    // fit check, then closed without taking anything out.
    program->logForm().cmdOut->click();
    test::saveShot(program->logForm(), "FRM_TMVL0202_takeout");
    EXPECT_TRUE(test::textFitProblems(&program->logForm()).isEmpty());
    program->logForm().cmdOutCan->click();
}

TEST_F(MailSendScreenTest, TheChecksStopAtTheirFirstFinding) {
    addShop("0001", 25);
    // A line break inside the sender's address must be refused before any mail is built. This shop
    // gets index 1, and the one without a server name index 2.
    addShop("0002", 25, "bad\r\n@example.jp");
    addShop("0003", 25, "shop@example.jp", "");
    // This mail exists in the master only. It has no key file, so its number is found but its
    // recipients count as 0.
    MailMstRec unprepared;
    unprepared.EmlBan = "00008";
    unprepared.KihMem = "準備前";
    SP_StoreMailMstRec(site.master(), unprepared, StoreMode::Add);
    start();
    EXPECT_EQ(screen().cmbShop->currentIndex(), -1); // of several shops none is taken for granted
    // One pair of values serves all ranges: a goes into the count, from and automatic count
    // fields, b into the to and interval fields. The range decides which are checked. With range
    // 4, a = 5 and b = 3 mean from 5 to 3, which is reported as a wrong range.
    struct Case {
        const char* number;
        int shop;
        const char* range;
        const char* a;
        const char* b;
        const char* message;
    };
    for (const auto& c : std::initializer_list<Case>{
             {"8", 0, "1", "", "", "まだメールの準備がなされていません(対象件数が０です）"},
             {"7", -1, "1", "", "", "店を選択してください"},
             {"7", 0, "3", "0", "", "件数を指定してください"},
             {"7", 0, "4", "0", "0", "範囲を指定してください"},
             {"7", 0, "4", "5", "3", "範囲の指定が間違っています"},
             {"7", 0, "5", "0", "", "送信件数を指定してください"},
             {"7", 0, "5", "10", "0", "送信間隔を指定してください"},
             {"7", 1, "1", "", "", "差出人アドレスにエラーがあります"},
             {"7", 2, "1", "", "", "差出人情報が不完全です。\n店情報設定の差出人情報を調べてください。\n"}}) {
        // Each pass ends in a message box, so the screen is made active again before typing;
        // otherwise the keys might not reach it.
        ASSERT_TRUE(activate(screen()));
        typeInto(screen().txtMailBan, c.number);
        screen().cmbShop->setCurrentIndex(c.shop);
        screen().setRange(c.range);
        screen().txtKEn->SetText(c.a);
        screen().txtKeFr->SetText(c.a);
        screen().txtKeTo->SetText(c.b);
        screen().txtJdoKEn->SetText(c.a);
        screen().txtJdoFun->SetText(c.b);
        // Cleared so that last() can only be the box of this pass, not one left from the case
        // before.
        messages.shown.clear();
        key(Qt::Key_F12);
        EXPECT_EQ(messages.last(), c.message) << c.number << " range " << c.range;
        EXPECT_TRUE(screen().isVisible());
    }
    // After nine refused attempts no send may be recorded for the customer.
    EXPECT_EQ(history("0000001"), "none");
}

TEST_F(MailSendScreenTest, F12SendsAfterTheQuestionAndReturnsToTheScreen) {
    test::SmtpPeer peer(lowPort());
    ASSERT_TRUE(peer.started());
    sendToTheRest(peer);
    ASSERT_GE(messages.shown.size(), 2u);
    // The question names the mail, the range and the count.
    EXPECT_EQ(messages.shown[0].text, "メール番号 00007「春のご案内」\n送信範囲：未送信のもの全て\n"
                                      "このメールの対象：3 件\n\nメール送信してもよろしいですか？");
    EXPECT_EQ(messages.last(), "3件　送信しました");
    EXPECT_TRUE(screen().isVisible());
    EXPECT_EQ(peer.messages().size(), 3u);
    // ★Ａ★ has become the customer's full name, and the two body lines arrive joined by CR LF.
    EXPECT_EQ(peer.messages()[0].body, "見本　花子様\r\n本文です。\r\n");
    // A recorded date has eight characters, while the "none" of a missing row has four, so the
    // length alone tells them apart.
    EXPECT_EQ(history("0000003").size(), 8u);
    // The record has 25 slots. Those checked carry the program, the mail number, the range, the
    // mail's title and the shop as the list shows it.
    std::array<std::string, 25> handed;
    ASSERT_EQ(foundation::readHandOverFile(fs::path(site.paths.LocalDir) / "Fctykn1.SYS", handed),
              foundation::HandOverIo::Ok);
    EXPECT_EQ(handed[0], "TMVL020");
    EXPECT_EQ(handed[1], "SOU");
    EXPECT_EQ(handed[4], "00007");
    EXPECT_EQ(handed[11], "2");
    EXPECT_EQ(handed[20], "春のご案内");
    EXPECT_EQ(handed[22], "0001 本店");
    EXPECT_EQ(handed[23], "0");

    // Cancelling the question sends nothing.
    messages.shown.clear();
    messages.answers = {ui::Answer::Cancel};
    // All three customers have been sent to, so range 2, those not sent to yet, would have nobody
    // left. Range 1 still leads to the question.
    screen().setRange("1");
    key(Qt::Key_F12);
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(peer.messages().size(), 3u);
}

// A server that refuses the mail: one box after the question, in words (what
// failed, what to do), and the log's closing line says the same.
TEST_F(MailSendScreenTest, ARefusedSendIsToldInOneBoxInWordsAndTheLogSaysTheSame) {
    test::SmtpPeerOptions options = lowPort();
    // The peer refuses the data of the second recipient. The first mail is delivered, the second
    // fails and the third is not delivered either, hence 1件 in the box and one message at the
    // peer.
    options.refuseData = "c0000002@";
    test::SmtpPeer peer(options);
    ASSERT_TRUE(peer.started());
    sendToTheRest(peer);
    ASSERT_EQ(messages.shown.size(), 2u) << messages.last(); // the question, then one box
    const std::string box = messages.last();
    EXPECT_EQ(box.rfind("1件　送信したのちメールサーバーに断られて送信出来なくなりました\n\n", 0), 0u) << box;
    EXPECT_NE(box.find("メールサーバーがメールを受け付けませんでした。"), std::string::npos) << box;
    EXPECT_NE(box.find("確認してください"), std::string::npos) << box;
    EXPECT_NE(box.find("（サーバーの応答：DATA 554 5.6.0 Message refused）"), std::string::npos) << box;
    EXPECT_EQ(messages.shown[1].icon, ui::Icon::Exclamation);
    EXPECT_EQ(peer.messages().size(), 1u);

    // The file name contains the current month, so the log is found by its prefix instead of being
    // worked out from the clock.
    std::vector<std::string> log;
    for (const auto& entry : fs::directory_iterator(site.paths.ElogDir))
        if (entry.path().filename().string().rfind("ELG", 0) == 0)
            log = readMonthLog(entry.path()).lines;
    // The log keeps the box text on one line: a run of line breaks becomes a single blank. For
    // "\n\n" the first break adds the blank and the second sees it and adds nothing. flat.back()
    // needs text before the first break, which the box has.
    std::string flat;
    for (char c : box)
        if (c != '\n')
            flat += c;
        else if (flat.back() != ' ')
            flat += ' ';
    const std::string expected = "　結　　　果：" + flat;
    EXPECT_NE(std::find(log.begin(), log.end(), expected), log.end())
        << "wanted: " << expected << "\nlog:\n" << ::testing::PrintToString(log);
}

TEST_F(MailSendScreenTest, TheTestSendDialogOpensOnItsFirstChoiceEveryTime) {
    test::SmtpPeer peer(lowPort());
    ASSERT_TRUE(peer.started());
    startOn(peer, "1");
    auto& dialog = program->testForm();
    QWidget* first = nullptr;
    QWidget* second = nullptr;
    // First opening: Enter on the focused cancel button closes it (keys only).
    QTimer::singleShot(0, [&] {
        // The focus is noted before it is moved, since the next line puts it on the cancel button.
        first = dialog.focusWidget();
        dialog.cmdESC->setFocus();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(dialog.cmdESC, &enter);
    });
    // F9 does not return until the dialog is closed. The timer set beforehand therefore fires
    // inside the dialog's own event loop, and its references to local variables are still valid
    // then.
    key(Qt::Key_F9);
    EXPECT_FALSE(dialog.isVisible());
    QTimer::singleShot(0, [&] {
        second = dialog.focusWidget();
        dialog.cmdESC->click();
    });
    key(Qt::Key_F9);
    EXPECT_EQ(first, dialog.optM1);
    // The first opening ended with the focus on the cancel button. The second must not inherit
    // that, or Enter would close the dialog at once.
    EXPECT_EQ(second, dialog.optM1) << (second ? second->objectName().toStdString() : "none");
    EXPECT_TRUE(peer.messages().empty());
}

TEST_F(MailSendScreenTest, TheTestSendGoesToTheTypedAddressAndRemembersIt) {
    test::SmtpPeer peer(lowPort());
    ASSERT_TRUE(peer.started());
    startOn(peer, "1");
    auto& dialog = program->testForm();
    // This has to be queued before F9 for the same reason as in the test above: nothing after the
    // key runs while the dialog is open.
    QTimer::singleShot(0, [&] {
        dialog.optM2->setChecked(true);
        dialog.txtM2->SetText("tester@example.jp");
        dialog.cmdF9->click();
    });
    key(Qt::Key_F9);
    EXPECT_EQ(messages.last(), "テスト送信しました。受信してご確認ください");
    // The mail has three recipients, but a test goes once, to the typed address. It leaves no
    // history, so the customers still count as not sent to.
    ASSERT_EQ(peer.messages().size(), 1u);
    EXPECT_EQ(peer.messages()[0].envelopeTo, "tester@example.jp");
    EXPECT_EQ(history("0000001"), "none");

    // The next test opens on the typed address; a cancel sends nothing.
    QTimer::singleShot(0, [&] {
        // These checks run while the dialog is open, so they see what it offers and not what is
        // left after closing.
        EXPECT_TRUE(dialog.optM2->isChecked());
        EXPECT_EQ(dialog.txtM2->Text(), "tester@example.jp");
        EXPECT_EQ(dialog.lblM1->text(), "shop@example.jp");
        dialog.cmdESC->click();
    });
    key(Qt::Key_F9);
    EXPECT_EQ(peer.messages().size(), 1u);
    // Two files are read back after this call: TMVL020.PR2 with the test send's choice and
    // address, and TMVL020.PRM with the values of the send screen.
    program->SP_SaveMailSendPrm();
    const auto saved = readTestSendPrm(fs::path(site.paths.LocalDir) / "TMVL020.PR2");
    EXPECT_EQ(saved.target, "2");
    EXPECT_EQ(saved.address, "tester@example.jp");
    const auto prm = readMailSendPrm(fs::path(site.paths.LocalDir) / "TMVL020.PRM");
    EXPECT_EQ(prm.mailNo, "00007");
    // The shop is remembered by its code, not by its place in the list or its shown text "0001
    // 本店".
    EXPECT_EQ(prm.shop, "0001");
    EXPECT_EQ(prm.range, "1");
}

TEST_F(MailSendScreenTest, TheProviderRuleRefusesATestToTheShopsOwnAccount) {
    EXPECT_TRUE(providerRefusesTest("shop@gmail.com", "1", "", "@gmail.com"));
    // Blanks around the typed address do not get it past the rule. A different address is let
    // through, and the ending is compared with its case, so GMAIL does not match.
    EXPECT_TRUE(providerRefusesTest("shop@gmail.com", "2", " shop@gmail.com ", "@gmail.com"));
    EXPECT_FALSE(providerRefusesTest("shop@gmail.com", "2", "other@example.jp", "@gmail.com"));
    EXPECT_FALSE(providerRefusesTest("shop@GMAIL.com", "1", "", "@gmail.com"));
    test::SmtpPeer peer(lowPort());
    ASSERT_TRUE(peer.started());
    // The server is the local peer and only the addresses end in @gmail.com, so the refusal here
    // depends on the account and not on the server name.
    addShop("0001", peer.port(), "shop@gmail.com", "127.0.0.1", "shop@gmail.com");
    start();
    fill("1");
    // The choice is left untouched: the dialog opens on the first one, which is the shop's own
    // address.
    QTimer::singleShot(0, [&] { program->testForm().cmdF9->click(); });
    key(Qt::Key_F9);
    EXPECT_EQ(messages.last(), "Gmailを使用する場合は、店情報のアドレスには送れません。");
    EXPECT_TRUE(peer.messages().empty());
}

TEST_F(MailSendScreenTest, TheLogViewerShowsTheMonthJumpsToADayAndTakesTheFileOut) {
    test::SmtpPeer peer(lowPort());
    ASSERT_TRUE(peer.started());
    sendToTheRest(peer);
    ASSERT_EQ(messages.last(), "3件　送信しました");
    ASSERT_TRUE(activate(screen()));
    key(Qt::Key_F1);
    auto& viewer = program->logForm();
    ASSERT_TRUE(viewer.isVisible());
    EXPECT_FALSE(screen().isVisible());
    EXPECT_TRUE(test::textFitProblems(&viewer).isEmpty())
        << test::textFitProblems(&viewer).join("\n").toStdString();
    // The current month comes shown at once; its button shows it again.
    ASSERT_EQ(viewer.List1->count(), 8);
    EXPECT_TRUE(viewer.lblSts->text().startsWith("表示中年月   "));
    viewer.cmdTuk0->click();
    ASSERT_EQ(viewer.List1->count(), 8);
    viewer.cmdJmp0->click();
    // Row 0 is the blank line in front of the block, so the jump lands on row 1, the header
    // carrying the date.
    EXPECT_EQ(viewer.List1->currentRow(), 1);
    test::saveShot(viewer, "FRM_TMVL0202");
    viewer.cmdTuk1->click();
    EXPECT_EQ(messages.last(), "その月のデータはありません");
    // A month without a log leaves the month already shown in the list.
    EXPECT_EQ(viewer.List1->count(), 8);

    std::string opened;
    // The hook stands in for the desktop's opener: it notes the address and reports success, so
    // nothing is started.
    foundation::setOpenUrlHook([&](const std::string& url) {
        opened = url;
        return true;
    });
    viewer.cmdOut->click();
    ASSERT_TRUE(viewer.pic2->isVisible());
    viewer.cmdOutRun->click();
    const fs::path copy = foundation::privateTempFolder() / "リンナメール送信ログ.TXT";
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_NE(opened.find("TMV/TEMP"), std::string::npos) << opened;
    EXPECT_FALSE(viewer.pic2->isVisible());
    // The log lines hold customers' mail addresses, so the copy must not be readable by other
    // users of the machine.
    EXPECT_EQ(fs::status(copy).permissions() & fs::perms::others_read, fs::perms::none);

    // Nothing can open the copy: one box says so, and the take-out stays.
    foundation::setOpenUrlHook([](const std::string&) { return false; });
    // The successful take-out closed its panel, so it has to be opened again before the failing
    // run.
    viewer.cmdOut->click();
    messages.shown.clear();
    viewer.cmdOutRun->click();
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.last().rfind("関連づけされたプログラムが無いためとりだせません", 0), 0u) << messages.last();
    // The panel stays open after a failure, so the user can try again without starting over.
    EXPECT_TRUE(viewer.pic2->isVisible());
    viewer.cmdESC->click();
    EXPECT_TRUE(screen().isVisible());
}

TEST_F(MailSendScreenTest, TheLogViewerWithoutALogThisMonthWaitsForAChoice) {
    addShop("0001", 25);
    start();
    ASSERT_TRUE(activate(screen()));
    // Boxes from the start are dropped, so that the check below speaks for opening the viewer
    // alone.
    messages.shown.clear();
    key(Qt::Key_F1);
    auto& viewer = program->logForm();
    ASSERT_TRUE(viewer.isVisible());
    EXPECT_TRUE(messages.shown.empty()); // opening tells nothing
    EXPECT_EQ(viewer.List1->count(), 0);
    EXPECT_EQ(viewer.lblSts->text(), "表示したい月のボタンをクリックしてください。");
    // With no month loaded there is nothing to copy, and the panel's button answers with a
    // message.
    viewer.cmdOut->click();
    EXPECT_EQ(messages.last(), "取り出すデータはありません");
    viewer.cmdTuk0->click();
    EXPECT_EQ(messages.last(), "その月のデータはありません");
    viewer.cmdESC->click();
}

// The take-out reads the month's log again: a link or FIFO put in its place
// since it was loaded is refused by name, never read through or waited on.
TEST(LogViewerCore, TheTakeOutRefusesALinkOrFifoInTheLogsPlace) {
    test::TempHome home;
    const fs::path elog = home / "ELOG";
    const fs::path victim = home / "private.txt";
    const fs::path out = home / "out";
    fs::create_directories(out);
    for (const bool fifo : {false, true}) {
        SCOPED_TRACE(fifo ? "FIFO" : "link");
        test::writeFile(elog / "ELG202503.TXT", "line 1\r\n");
        test::writeFile(victim, "mine");
        // A new core each round, because one that already holds the month may answer Kept instead
        // of Read.
        LogViewerCore core(mailSendLogMember());
        ASSERT_EQ(core.load(elog, "202503"), LogViewerCore::Load::Read);
        fs::remove(elog / "ELG202503.TXT");
        // Opening a FIFO for reading normally waits until someone writes to it. No writer exists
        // here, so a take-out that simply opened the path would hang the test.
        if (fifo)
            ASSERT_EQ(::mkfifo((elog / "ELG202503.TXT").c_str(), 0600), 0);
        else
            fs::create_symlink(victim, elog / "ELG202503.TXT");
        // The returned text names the refused path. The link's target must stay unchanged and no
        // copy may appear in the out folder.
        const std::string refusal = core.takeOut(elog, out);
        EXPECT_NE(refusal.find((elog / "ELG202503.TXT").string()), std::string::npos) << refusal;
        EXPECT_EQ(test::readFile(victim), "mine");
        EXPECT_FALSE(fs::exists(out / mailSendLogMember().takeOutName));
        // The link or FIFO has to go before the next round writes a plain file at the same path;
        // through a leftover link that write could land in private.txt.
        fs::remove(elog / "ELG202503.TXT");
    }
}

TEST(LogViewerCore, MonthsDaysAndTheLinesShown) {
    const auto months = LogViewerCore::monthChoices({2008, 1, 15});
    EXPECT_EQ(months, std::vector<std::string>{"2008/01"});
    // The choices start no earlier than 2008/01 and are limited in number. From 2008/01 to 2030/06
    // there would be 270 months; 241 is twenty years of twelve plus the current one.
    EXPECT_EQ(LogViewerCore::monthChoices({2030, 6, 1}).size(), 241u);
    const auto days = LogViewerCore::dayCaptions({2025, 3, 1});
    EXPECT_EQ(days[0], "01日");
    // The captions run backwards from the given day, across the month's end: the day before 1
    // March 2025 is the 28th.
    EXPECT_EQ(days[1], "28日");
    std::vector<std::string> lines{
        "", "※リンナＶ１：Ｅメールログ：2025/03/05 10:00:00", "00001,2025/03/05 10:00:01 ,x",
        "※リンナＶ１：Ｅメールログ：2025/03/05 11:00:00", "※リンナＶ１：Ｅメールログ：2025/03/06 09:00:00"};
    // Two headers carry day 05, at indexes 1 and 3, and the later one wins. The entry line at
    // index 2 has the same date but is not a header. A day without a header gives -1.
    EXPECT_EQ(LogViewerCore::findDay(lines, "05"), 3);
    EXPECT_EQ(LogViewerCore::findDay(lines, "07"), -1);

    test::TempHome home;
    const fs::path elog = home / "ELOG";
    fs::create_directories(elog);
    std::string big;
    for (int i = 1; i <= 100001; ++i)
        big += "line " + std::to_string(i) + "\r\n";
    test::writeFile(elog / "ELG202503.TXT", big);
    LogViewerCore core(mailSendLogMember());
    ASSERT_EQ(core.load(elog, "202503"), LogViewerCore::Load::Read);
    EXPECT_EQ(core.lines().size(), 100000u);
    const auto shown = core.shown();
    EXPECT_EQ(shown.size(), 32001u);
    EXPECT_EQ(shown.front(), "line 68000");
    EXPECT_EQ(shown.back(), "line 100000");
    EXPECT_TRUE(core.overLimit());
    // Asking again for the month already held answers Kept instead of Read, while a month without
    // a file answers Missing.
    EXPECT_EQ(core.load(elog, "202503"), LogViewerCore::Load::Kept);
    EXPECT_EQ(core.load(elog, "202502"), LogViewerCore::Load::Missing);
}

} // namespace
} // namespace tmv::mail
