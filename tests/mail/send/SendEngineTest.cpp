// The send engine against a real SMTP peer: the send ranges, refusals by the
// server, a server that is down or mute, addresses that must never reach the
// wire, what is recorded (history, counters, mail row, log, known-bad list)
// and the test send.
#include "tests/mail/send/SendFixture.h"

#include "foundation/AddrErr.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <map>

namespace tmv::test {
namespace {

using mail::SendJob;

const std::vector<std::string> kBody{"★Ａ★様", "  　会員番号 ★k★ カード ★L★", "ご来店お待ちしております。"};

class SendEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::addrErrReset();
        sys.addCustomers({{"0000001", "山田　太郎", "ヤマダ　タロウ", "taro@example.jp"},
                          {"0000002", "佐藤花子", "サトウ　ハナコ", "hanako@example.jp"},
                          {"0000003", "鈴木　一", "スズキ　ハジメ", "hajime@example.jp"},
                          {"0000004", "田中　次郎", "タナカ　ジロウ", "jiro@example.jp"}});
        sys.addMail("00001", "★B★様へ　秋のご案内", kBody, {"0000001", "0000002", "0000003", "0000004"});
    }
    mail::RunOutcome run(SmtpPeer& peer, const std::string& mode, int n = 0, int from = 0, int to = 0) {
        mail::SendEngine engine(sys.context());
        SendJob job{"00001", "00001", mode, n, from, to};
        return engine.run(job, senderFor(peer), {"00001 秋のご案内", "条件", "0001 本店 shop@example.jp"});
    }
    SendSystem sys;
};

TEST_F(SendEngineTest, UnsentCustomersGetTheirOwnMessageAndEverySendIsRecorded) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.started());
    const auto outcome = run(peer, "2");
    EXPECT_EQ(outcome.summary.message, "4件　送信しました");
    const auto mails = peer.messages();
    ASSERT_EQ(mails.size(), 4u);
    EXPECT_EQ(mails[0].envelopeTo, "taro@example.jp");
    EXPECT_EQ(mails[0].subject, "山田様へ　秋のご案内");
    EXPECT_EQ(mails[0].body,
              "山田　太郎様\r\n会員番号 0000001 カード 0001-01-0000001\r\nご来店お待ちしております。\r\n");
    EXPECT_EQ(mails[1].subject, "佐藤花子様へ　秋のご案内");
    EXPECT_EQ(peer.connections(), 1);
    for (const char* m : {"0000001", "0000002", "0000003", "0000004"}) {
        EXPECT_EQ(sys.historyDate("00001", m).size(), 8u) << m;
        EXPECT_EQ(sys.counter(m), 1) << m;
    }
    EXPECT_EQ(sys.mailCount("00001"), 4);
    const auto log = sys.logLines();
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(log[0], "");
    EXPECT_EQ(log[1].rfind("※リンナＶ１：Ｅメールログ：", 0), 0u);
    EXPECT_EQ(log[2], "　メール番号：00001 秋のご案内");
    EXPECT_EQ(log[3], "　条　　　件：条件");
    EXPECT_EQ(log[4], "　差　出　人：0001 本店 shop@example.jp");
    EXPECT_EQ(log[5].substr(0, 6), "00001,");
    EXPECT_NE(log[5].find(" ,ST-OK                ,0000001 ,0001,taro@example.jp"), std::string::npos)
        << log[5];

    // A second run of range 2 finds nobody left; range 1 sends again and
    // leaves the counters as they are.
    EXPECT_EQ(run(peer, "2").summary.message, "条件にあてはまるデータはありませんでした");
    EXPECT_EQ(run(peer, "1").summary.message, "4件　送信しました");
    EXPECT_EQ(peer.messages().size(), 8u);
    EXPECT_EQ(sys.counter("0000001"), 1);
    EXPECT_EQ(sys.mailCount("00001"), 4);
}

TEST_F(SendEngineTest, RangeThreeCountsSuccessesAndRangeFourCountsPositions) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.started());
    sys.master.execute("UPDATE \"M1_お客様マスタ\" SET M1EmaAdr = 'bad address' WHERE M1KaiBan = '0000001'");
    auto outcome = run(peer, "3", 2);
    EXPECT_EQ(outcome.summary.message, "1件　アドレス不備で送信出来ませんでした");
    ASSERT_EQ(peer.messages().size(), 2u);
    EXPECT_EQ(peer.messages()[1].envelopeTo, "hajime@example.jp");
    EXPECT_EQ(sys.historyDate("00001", "0000001"), "none");

    outcome = run(peer, "4", 0, 3, 4);
    EXPECT_EQ(outcome.summary.message, "2件　送信しました");
    ASSERT_EQ(peer.messages().size(), 4u);
    EXPECT_EQ(peer.messages()[2].envelopeTo, "hajime@example.jp");
    EXPECT_EQ(peer.messages()[3].envelopeTo, "jiro@example.jp");
    EXPECT_EQ(sys.counter("0000003"), 1); // resent: still one mail received
    EXPECT_EQ(sys.counter("0000004"), 1);
}

TEST_F(SendEngineTest, ARefusedRecipientIsLoggedAndQueuedAndTheRunGoesOn) {
    SmtpPeerOptions peerOptions;
    peerOptions.refuseRcpt = "hanako@";
    SmtpPeer peer(peerOptions);
    ASSERT_TRUE(peer.started());
    EXPECT_EQ(run(peer, "2").summary.message, "1件　ドメインエラーで送信出来ませんでした");
    EXPECT_EQ(peer.messages().size(), 3u);
    EXPECT_EQ(sys.historyDate("00001", "0000002"), "none");
    const auto log = sys.logLines();
    EXPECT_NE(log[6].find("ST-DE ドメインエラー ,0000002 ,0001,hanako@example.jp"), std::string::npos)
        << log[6];
    const auto bad = foundation::readMailErrCheckFile(sys.system() / "ELOG" / "EMLCHKFL.DAT");
    ASSERT_EQ(bad.lines.size(), 1u);
    EXPECT_EQ(foundation::mailErrAddressOf(bad.lines[0].text), "hanako@example.jp");
    EXPECT_EQ(bad.lines[0].text.substr(0, 2), "DE");
}

TEST_F(SendEngineTest, ARefusedMessageStopsTheRunAndKeepsWhatWasSent) {
    SmtpPeerOptions peerOptions;
    peerOptions.refuseData = "hajime@";
    SmtpPeer peer(peerOptions);
    ASSERT_TRUE(peer.started());
    EXPECT_EQ(run(peer, "2").summary.message, "2件　送信したのちメールサーバーに断られて送信出来なくなりました");
    EXPECT_EQ(peer.messages().size(), 2u);
    EXPECT_EQ(sys.counter("0000002"), 1);
    EXPECT_EQ(sys.historyDate("00001", "0000004"), "none");
    EXPECT_EQ(sys.mailCount("00001"), 2);
    ASSERT_EQ(sys.notices.size(), 1u);
}

TEST_F(SendEngineTest, AServerThatIsDownOrMuteEndsTheRunWithNothingRecorded) {
    SmtpPeerOptions muteOptions;
    muteOptions.mode = SmtpPeerOptions::Mode::Mute;
    SmtpPeer mute(muteOptions);
    ASSERT_TRUE(mute.started());
    auto sender = senderFor(mute);
    for (int port : {mute.port(), 1}) {
        sender.port = port;
        sys.notices.clear();
        mail::SendEngine engine(sys.context());
        const auto started = std::chrono::steady_clock::now();
        const auto outcome = engine.run({"00001", "00001", "2"}, sender, {"m", "c", "s"});
        EXPECT_LT(std::chrono::steady_clock::now() - started, tmv::test::scaled(std::chrono::seconds(6)));
        EXPECT_EQ(outcome.summary.message, "接続エラーでメール送信出来ませんでした");
        ASSERT_EQ(sys.notices.size(), 1u);
        EXPECT_EQ(sys.notices[0].rfind("接続できませんでした。店番情報の設定を確認してください。", 0), 0u);
        EXPECT_EQ(engine.state().sent, 0);
    }
    EXPECT_EQ(sys.historyDate("00001", "0000001"), "none");
    // Two headers, each followed by the customer its run left unsent and the
    // closing line in words, no raw reply code.
    const auto log = sys.logLines();
    ASSERT_EQ(log.size(), 14u);
    for (std::size_t i : {5u, 12u})
        EXPECT_NE(log[i].find("ST-NG 未送信"), std::string::npos) << log[i];
    for (std::size_t i : {6u, 13u}) {
        EXPECT_EQ(log[i].rfind("　結　　　果：接続エラーでメール送信出来ませんでした ", 0), 0u) << log[i];
        EXPECT_EQ(log[i].find("(DATA"), std::string::npos) << log[i];
    }
}

// The server breaks the connection in the middle of the dialogue, or refuses
// a recipient for now: a break is tried once more on a new connection; what
// stays unsent stops the run, is logged and is told as what happened.
TEST_F(SendEngineTest, ABrokenConnectionOrATemporaryRefusalNeverSkipsACustomerSilently) {
    struct Case {
        const char* name;
        SmtpPeerOptions options;
        std::size_t messages;
        const char* summary;
        const char* unsent; // the member logged "ST-NG", "" none
        const char* notice; // part of the message box, "" none
    } cases[] = {
        {"reset once", SmtpPeerOptions{.resetAtMail = "2"}, 4, "4件　送信しました", "", ""},
        {"reset again on the new connection", SmtpPeerOptions{.resetAtMail = "2,3"}, 1,
         "1件　送信したのち接続エラーで送信出来なくなりました", "0000002", "SMTPサーバーとの接続が切れました"},
        {"450 at RCPT", SmtpPeerOptions{.deferRcpt = "hanako@"}, 1,
         "1件　送信したのちメールサーバーに断られて送信出来なくなりました", "0000002", "宛先を受け付けませんでした"},
    };
    for (const Case& c : cases) {
        SendSystem fresh;
        fresh.addCustomers({{"0000001", "山田　太郎", "ヤマダ　タロウ", "taro@example.jp"},
                            {"0000002", "佐藤花子", "サトウ　ハナコ", "hanako@example.jp"},
                            {"0000003", "鈴木　一", "スズキ　ハジメ", "hajime@example.jp"},
                            {"0000004", "田中　次郎", "タナカ　ジロウ", "jiro@example.jp"}});
        fresh.addMail("00001", "ご案内", kBody, {"0000001", "0000002", "0000003", "0000004"});
        SmtpPeer peer(c.options);
        ASSERT_TRUE(peer.started());
        mail::SendEngine engine(fresh.context());
        const auto outcome = engine.run({"00001", "00001", "2"}, senderFor(peer), {"m", "c", "s"});
        EXPECT_EQ(outcome.summary.message, c.summary) << c.name;
        std::map<std::string, int> got;
        for (const auto& m : peer.messages())
            ++got[m.envelopeTo];
        EXPECT_EQ(peer.messages().size(), c.messages) << c.name;
        EXPECT_EQ(got.size(), c.messages) << c.name << ": nobody twice";
        EXPECT_EQ(fresh.mailCount("00001"), static_cast<std::int64_t>(c.messages)) << c.name;
        std::string unsent;
        for (const auto& line : fresh.logLines())
            if (line.find("ST-NG 未送信") != std::string::npos)
                unsent += line.substr(line.find("ST-NG 未送信") + std::string("ST-NG 未送信").size() + 10, 7);
        EXPECT_EQ(unsent, c.unsent) << c.name;
        if (*c.notice) {
            ASSERT_EQ(fresh.notices.size(), 1u) << c.name;
            EXPECT_NE(fresh.notices[0].find(c.notice), std::string::npos) << c.name << ": " << fresh.notices[0];
            EXPECT_EQ(fresh.notices[0].find("差出人"), std::string::npos) << c.name << ": " << fresh.notices[0];
        } else {
            EXPECT_TRUE(fresh.notices.empty()) << c.name;
        }
    }
}

TEST_F(SendEngineTest, AnAddressThatCouldAddARecipientNeverReachesTheWire) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.started());
    const char* hostile[] = {"x@example.jp>\r\nRCPT TO:<postmaster", "x@example.jp\tz", "山田@example.jp",
                             "x@exa<mple.jp"};
    int i = 0;
    for (const char* address : hostile)
        sys.master.execute("UPDATE \"M1_お客様マスタ\" SET M1EmaAdr = ? WHERE M1KaiBan = ?",
                           {std::string(address), "000000" + std::to_string(++i)});
    EXPECT_EQ(run(peer, "2").summary.message, "0件　送信、　4件　アドレス不備で送信出来ませんでした");
    EXPECT_TRUE(peer.rcptAttempts().empty());
    EXPECT_EQ(peer.connections(), 0);
    const auto log = sys.logLines();
    EXPECT_NE(log[5].find("ST-AE アドレス不備   ,0000001 ,0001,"), std::string::npos) << log[5];
}

TEST_F(SendEngineTest, ControlCharactersOfAValueBecomeBlanksAndCountersStopAtTheirLimit) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.started());
    sys.master.execute(
        "UPDATE \"M1_お客様マスタ\" SET M1KhNamZ = ?, M1SakEka = NULL WHERE M1KaiBan = '0000001'",
        {std::string("山田\r\nBcc: x@example.jp")});
    sys.master.execute("UPDATE \"M1_お客様マスタ\" SET M1SakEka = 32767 WHERE M1KaiBan = '0000002'");
    EXPECT_EQ(run(peer, "2").summary.message, "4件　送信しました");
    const auto mails = peer.messages();
    ASSERT_EQ(mails.size(), 4u);
    EXPECT_EQ(mails[0].subject, "山田  Bcc: x@example.jp様へ　秋のご案内");
    EXPECT_EQ(mails[0].headers.count("Bcc"), 0u);
    EXPECT_EQ(sys.counter("0000001"), 1);
    EXPECT_EQ(sys.counter("0000002"), 32767);
}

TEST_F(SendEngineTest, ATestSendUsesTheSampleValuesAndWritesNoHistory) {
    SmtpPeerOptions peerOptions;
    peerOptions.refuseRcpt = "typo@";
    SmtpPeer peer(peerOptions);
    ASSERT_TRUE(peer.started());
    mail::SendEngine engine(sys.context());
    auto outcome = engine.runTest("00001", "00001", senderFor(peer), "1", "", {"00001 秋", "", "0001 本店"});
    EXPECT_EQ(outcome.summary.message, "テスト送信しました。受信してご確認ください");
    ASSERT_EQ(peer.messages().size(), 1u);
    EXPECT_EQ(peer.messages()[0].envelopeTo, "shop@example.jp");
    const auto& sample = mail::samplePlaceholderValues();
    EXPECT_EQ(peer.messages()[0].subject, sample.familyName + "様へ　秋のご案内");
    EXPECT_EQ(sys.historyDate("00001", "0000001"), "none");

    outcome =
        engine.runTest("00001", "00001", senderFor(peer), "2", "typo@example.jp", {"00001 秋", "", "0001"});
    EXPECT_EQ(outcome.summary.message, "テスト送信での宛先メールアドレスをご確認ください");
    const auto log = sys.logLines();
    EXPECT_EQ(log[3], "　条　　　件：テスト送信");
    EXPECT_NE(log.back().find("ST-DE ドメインエラー , ,,typo@example.jp"), std::string::npos) << log.back();
    EXPECT_FALSE(std::filesystem::exists(sys.system() / "ELOG" / "EMLCHKFL.DAT"));
}

TEST_F(SendEngineTest, AMailWithoutBodyOrSubjectIsNotSent) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.started());
    sys.addMail("00002", "", kBody, {"0000001"});
    mail::SendEngine engine(sys.context());
    EXPECT_EQ(engine.run({"00002", "00002", "1"}, senderFor(peer), {"m", "c", "s"}).summary.message,
              "メール本文かタイトルにエラーがあります\rメールの見出しがありません。\rメール準備で見出しを入力してください。");
    EXPECT_EQ(engine.run({"00009", "00009", "1"}, senderFor(peer), {"m", "c", "s"}).end,
              mail::RunEnd::NoMail);
    EXPECT_TRUE(peer.messages().empty());
}

TEST(SendSummary, TheMessageNamesTheErrorsAloneOnceSomethingWasSent) {
    struct Case {
        int sent, ae, de;
        const char* text;
    };
    for (const auto& c : std::initializer_list<Case>{
             {3, 0, 0, "3件　送信しました"},
             {0, 2, 0, "0件　送信、　2件　アドレス不備で送信出来ませんでした"},
             {0, 0, 1, "0件　送信、　1件　ドメインエラーで送信出来ませんでした"},
             {0, 2, 1, "0件　送信、　1件　ドメインエラー、　2件　アドレス不備で送信出来ませんでした"},
             {5, 2, 1, "1件　ドメインエラー、　2件　アドレス不備で送信出来ませんでした"},
             {0, 0, 0, "条件にあてはまるデータはありませんでした"}}) {
        mail::MailSendRunState s;
        s.sent = c.sent;
        s.addressErrors = c.ae;
        s.domainErrors = c.de;
        EXPECT_EQ(mail::sendSummary(s).message, c.text);
    }
}

// A failed encryption is told in words, not as a bare number, with the
// detail after; no message goes out and no history is written.
TEST_F(SendEngineTest, AFailedEncryptionIsToldInWordsWithTheDetailAfter) {
    struct Case {
        const char* name;
        SmtpPeerOptions::Mode mode;
        const char* auth;
        bool untrustedCa;
        std::string opening;
        const char* detail;
    } cases[] = {
        {"untrusted certificate", SmtpPeerOptions::Mode::StartTls, "1", true,
         "SMTPサーバーの証明書を確認できなかったため、暗号化接続(TLS)ができませんでした。\n", "証明書の確認"},
        {"no STARTTLS offered", SmtpPeerOptions::Mode::Plain, "2", false,
         "SMTPサーバーとの暗号化接続(TLS)ができませんでした。\n", "（コード 64）"},
    };
    for (const Case& c : cases) {
        SmtpPeerOptions o;
        o.mode = c.mode;
        o.login = true;
        SmtpPeer peer(o);
        ASSERT_TRUE(peer.started()) << c.name;
        auto ctx = sys.context();
        if (c.untrustedCa)
            ctx.extras.caFile = testCertificates().otherCa.string();
        auto sender = senderFor(peer);
        sender.auth = c.auth;
        sender.account = o.user;
        sender.password = o.password;
        sys.notices.clear();
        mail::SendEngine engine(ctx);
        engine.run({"00001", "00001", "2"}, sender, {"m", "c", "s"});
        ASSERT_EQ(sys.notices.size(), 1u) << c.name;
        const std::string& notice = sys.notices[0];
        EXPECT_EQ(notice.rfind(c.opening, 0), 0u) << notice;
        EXPECT_NE(notice.find("詳細: "), std::string::npos) << notice;
        EXPECT_NE(notice.find(c.detail), std::string::npos) << notice;
        EXPECT_EQ(notice.find('\r'), std::string::npos) << notice;
        EXPECT_EQ(notice.find("peer-secret"), std::string::npos) << notice;
        EXPECT_TRUE(peer.messages().empty()) << c.name;
        EXPECT_EQ(sys.historyDate("00001", "0000001"), "none") << c.name;
    }
}

} // namespace
} // namespace tmv::test
