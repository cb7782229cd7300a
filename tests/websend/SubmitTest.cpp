// The submission of a prepared mail to the delivery service against the real
// SMTP peer (STARTTLS with login, certificate checked): its checks, the mail
// format read back from the peer, the batches and their recording.
#include "extraction/KeyFile.h"
#include "foundation/AddrErr.h"
#include "foundation/SettingsFile.h"
#include "foundation/SysStartUp.h"
#include "mail/prepare/MailBody.h"
#include "mail/prepare/Placeholders.h"
#include "mail/send/SendLock.h"
#include "mail/send/SendLog.h"
#include "platform/mail/SmtpSession.h"
#include "platform/records/FileOps.h"
#include "tests/mail/send/SendFixture.h"
#include "tests/support/OneLineServer.h"
#include "tests/support/SmtpPeer.h"
#include "websend/InFlight.h"
#include "websend/Submission.h"
#include "websend/WebLogs.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <tuple>

namespace tmv::test {
namespace {

namespace fs = std::filesystem;
using websend::SubmitEnd;

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find("\r\n", pos);
        if (end == std::string::npos) {
            out.push_back(text.substr(pos));
            break;
        }
        out.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

std::string member(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%07d", n);
    return buf;
}

class SubmitTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::addrErrReset();
        foundation::SysSettingsRec rec;
        rec.setWebSendMonth(month());
        rec.setWebSendCount("000000");
        foundation::writeSettingsRecord(settingsFile(), rec);
    }
    void TearDown() override { foundation::addrErrReset(); }

    static std::string month() {
        const std::time_t now = std::time(nullptr);
        return mail::logMonthText(now);
    }
    fs::path settingsFile() const { return sys.home / "F0SysCmTMV.QXS"; }

    websend::ServiceSettings service(const SmtpPeer& peer) const {
        websend::ServiceSettings s;
        s.accountNo = "QX0012345678";
        s.serviceAddress = "entry@service.example";
        s.smtp.host = "127.0.0.1";
        s.smtp.port = peer.port();
        s.smtp.user = "shop@example.jp";
        s.smtp.password = "peer-secret";
        s.caFile = testCertificates().caFile.string();
        s.connectTimeoutSeconds = 5;
        s.replyTimeoutSeconds = 10;
        return s;
    }

    websend::SubmitContext context(const SmtpPeer& peer) {
        return {sys.master,
                sys.work,
                sys.dir("ELHB"),
                sys.dir("ELDT"),
                sys.dir("ELOG"),
                sys.dir("LOCAL"),
                settingsFile(),
                service(peer),
                {},
                {},
                {}};
    }
    // The note a run leaves when it ends between the end of mail 1 (the
    // records of members 700..201 of 700) and the recording of its answer.
    websend::InFlightMail firstOfSevenHundred(websend::InFlightMail::Stage stage) {
        websend::InFlightMail m;
        m.stage = stage;
        m.mailNo = "00001";
        m.mailIndex = 1;
        m.records = 500;
        m.planned = 700;
        m.restartCount = true;
        m.month = month();
        m.startedAt = "2026/12/17 10:11:12";
        for (int i = 700; i > 200; --i)
            m.entries.push_back({"OK", member(i), "c" + std::to_string(i) + "@example.jp", "0001"});
        return m;
    }
    fs::path inFlight() { return sys.dir("ELDT") + "WB00001.SND"; }
    // Members whose records reached the peer, each as often as it did.
    std::map<std::string, int> delivered(const SmtpPeer& peer) {
        std::map<std::string, int> seen;
        for (const auto& mail : peer.messages())
            for (const auto& line : splitLines(mail.body))
                if (line.rfind("L:0001-01-", 0) == 0)
                    ++seen[line.substr(10)];
        return seen;
    }

    websend::SubmitOutcome submit(const SmtpPeer& peer, const std::string& mailNo = "00001",
                                  int special = 0) {
        auto ctx = context(peer);
        return submitWith(ctx, mailNo, special);
    }
    static websend::SubmitOutcome submitWith(websend::SubmitContext& ctx, const std::string& mailNo = "00001",
                                             int special = 0) {
        websend::SubmitRequest request;
        request.mailNo = mailNo;
        request.memo = "春の案内";
        request.dateText = "2027年03月05日";
        request.options = {"20270305", "10", "15", special, "-03", " from@shop.example "};
        return websend::runSubmission(ctx, request);
    }

    // n customers 1..n with their own addresses, all chosen for mail 00001.
    void manyCustomers(int n) {
        std::vector<TestCustomer> customers;
        std::vector<std::string> members;
        for (int i = 1; i <= n; ++i) {
            customers.push_back({member(i), "顧客　" + std::to_string(i), "コキャク",
                                 "c" + std::to_string(i) + "@example.jp"});
            members.push_back(member(i));
        }
        db::Transaction tx(sys.master);
        sys.addCustomers(customers);
        tx.commit();
        sys.addMail("00001", "お知らせ", {"本文"}, members);
    }

    long storedMonthCount() { return websend::monthCountNow(settingsFile(), month()); }
    std::string mailDate(const std::string& mailNo) {
        const auto v =
            sys.master.scalar("SELECT M6PrnYMD FROM \"M6_メールマスタ\" WHERE M6EmlBan = ?", {mailNo});
        return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : std::string();
    }
    std::vector<std::string> webLog() {
        return mail::readMonthLog(mail::monthLogPath(sys.dir("ELOG"), "WEB", month())).lines;
    }

    SendSystem sys;
};

TEST_F(SubmitTest, EveryWrittenFormOfAPlaceholderFoldsIntoTheFullWidthCapital) {
    for (const auto& form : mail::placeholderForms()) {
        const auto& canonical =
            mail::placeholderForms()[static_cast<std::size_t>(&form - &mail::placeholderForms()[0]) % 7];
        EXPECT_EQ(websend::foldMarks("様" + std::string(form.text) + "へ"),
                  "様" + std::string(canonical.text) + "へ")
            << form.text;
    }
    // Only the subject uses A; the body B (small full-width) and K (half-width).
    const auto folded = websend::foldMail("★a★様へ", {"★ｂ★さん", "番号★K★", "☆Ａ☆ ★Z★"});
    EXPECT_EQ(folded.subject, "★Ａ★様へ");
    EXPECT_EQ(folded.body, (std::vector<std::string>{"★Ｂ★さん", "番号★Ｋ★", "☆Ａ☆ ★Z★"}));
    EXPECT_EQ(folded.used, (websend::FieldFlags{true, true, false, false, true, true, true}));
}

TEST_F(SubmitTest, ChecksRefuseOverLimitsUnpreparedAndAlreadySubmittedMails) {
    auto keys = [&](const std::string& mailNo, int n) {
        extraction::ExtractKeyFileWriter writer([] { return std::string("20260101000000"); });
        for (int i = 1; i <= n; ++i)
            writer.add(member(i));
        writer.save(sys.dir("ELDT") + "EM" + mailNo + ".DAT");
    };
    sys.addMail("00001", "件名", {"本文"}, {});
    keys("00001", 3000);
    sys.addMail("00002", "件名", {"本文"}, {});
    keys("00002", 3001);
    sys.addMail("00003", "件名", {"本文"}, {});
    keys("00003", 1000);
    sys.addMail("00004", "件名", {"本文"}, {});
    keys("00004", 1001);
    sys.addMail("00005", "件名", std::vector<std::string>(4991, "行"), {});
    keys("00005", 1);
    sys.addMail("00006", "件名", {"本文"}, {});
    keys("00006", 1);
    sys.master.execute(
        "UPDATE \"M6_メールマスタ\" SET M6PrnYMD = '20100930', M6PrnHMS = '140509' WHERE M6EmlBan = '00006'");

    const websend::CheckPaths paths{sys.dir("ELDT"), sys.dir("ELFR"), sys.dir("ELHB")};
    struct Case {
        std::string mailNo;
        long month;
        std::string mode;
        std::string result, text;
    };
    const std::vector<Case> cases{
        {"00001", 0, "SOU", "OK", ""},
        {"00002", 0, "SOU", "NG", "このメール番号のメール数 3,001 件"},
        {"00003", 29000, "SOU", "OK", ""},
        {"00004", 29000, "SOU", "NG",
         "今月の送信済み数 29,000 件 このメール番号の件数 1,001 件 合計 30,001 件でオーバします。"},
        {"00009", 0, "DSP", "NG", "まだメールの準備がなされていません(対象件数が０です）"},
        {"00005", 0, "SOU", "NG",
         "メール本文が 4,990 行を超えているため、Webで送信できません。\r本文を短くしてください。"},
        {"00005", 0, "DSP", "OK", ""},
        {"00006", 0, "SOU", "NG", "既に配信依頼済みです。\r配信依頼日時:2010/09/30 14:05 "},
        {"00006", 0, "PRN", "OK", ""},
    };
    for (const auto& c : cases) {
        const auto r =
            websend::webSendChecks(sys.master, paths, {c.mode, c.mailNo, 0, "20270305", "10", "15", c.month});
        EXPECT_EQ(r.result, c.result) << c.mailNo << " " << c.mode;
        EXPECT_EQ(r.notice ? r.lblNowKen : r.message, c.text) << c.mailNo << " " << c.mode;
    }
    // Birthday sending needs the birth-date condition "指定（かつ）".
    const auto birthday =
        websend::webSendChecks(sys.master, paths, {"SOU", "00001", 1, "20270305", "10", "15", 0});
    EXPECT_EQ(birthday.result, "NG");
    EXPECT_EQ(birthday.message.substr(0, std::string("誕生日指定の場合は、").size()), "誕生日指定の場合は、");
    const auto noDate = websend::webSendChecks(sys.master, paths, {"SOU", "00001", 0, "0", "10", "15", 0});
    EXPECT_EQ(noDate.message, "年月日を指定してください");
    EXPECT_EQ(noDate.focus, websend::CheckResult::Focus::Date);
}

TEST_F(SubmitTest, OneMailCarriesHeaderAndRecordsOverStartTlsWithLogin) {
    SmtpPeer peer(SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    sys.addCustomers({
        {"0000005", "佐藤　一郎", "サトウ　イチロウ", "same@example.jp"},
        {"0000009", "佐藤　二郎", "サトウ　ジロウ", "same@example.jp"},
        {"0000012", "佐藤　三郎", "サトウ　サブロウ", "same@example.jp"},
        {"0000020", "空欄　一", "カラ", ""},
        {"0000021", "空欄　二", "カラ", "  "},
        {"0000030", "O'Neil\r\nS:\r\nA:偽", "オニール", "o\"neil@example.jp"},
    });
    sys.addMail("00001", "★a★様 ご案内", {"★ｂ★さん、こんにちは", "会員番号 ★K★", "It's \"fine\""},
                {"0000005", "0000009", "0000012", "0000020", "0000021", "0000030"});

    const auto out = submit(peer);
    ASSERT_EQ(out.end, SubmitEnd::Done) << out.message;
    EXPECT_EQ(out.submitted, 3);
    ASSERT_EQ(out.duplicates.size(), 3u);
    // Highest member number first: the second blank address, then the shared one.
    EXPECT_EQ(out.duplicates[0].memberNo, "0000020");
    EXPECT_EQ(out.duplicates[1].memberNo, "0000009");
    EXPECT_EQ(out.duplicates[2].memberNo, "0000005");

    const auto mails = peer.messages();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].envelopeFrom, "entry@service.example");
    EXPECT_EQ(mails[0].envelopeTo, "entry@service.example");
    EXPECT_EQ(mails[0].subject, "ネットで送信(QX0012345678)");
    const std::vector<std::string> expected{"0:12345678",
                                            "1:00001",
                                            "2:3",
                                            "3:2027/03/05 10:15:00",
                                            "4:全て",
                                            "5:from@shop.example",
                                            "6:DUMMY",
                                            "7:★Ａ★様 ご案内",
                                            "8:001:★Ｂ★さん、こんにちは",
                                            "8:002:会員番号 ★Ｋ★",
                                            "8:003:It s  fine ",
                                            "X:0",
                                            "G:-03",
                                            "9:",
                                            "S:",
                                            "A:O Neil  S:  A:偽",
                                            "B:O Neil  S:  A:偽",
                                            "K:0000030",
                                            "L:0001-01-0000030",
                                            "E:o neil@example.jp",
                                            "@:",
                                            "S:",
                                            "A:空欄　二",
                                            "B:空欄　",
                                            "K:0000021",
                                            "L:0001-01-0000021",
                                            "E:",
                                            "@:",
                                            "S:",
                                            "A:佐藤　三郎",
                                            "B:佐藤　",
                                            "K:0000012",
                                            "L:0001-01-0000012",
                                            "E:same@example.jp",
                                            "@:"};
    EXPECT_EQ(splitLines(mails[0].body), expected);

    // Everyone handled has the history and the stamp; the mail row is stamped.
    for (const char* m : {"0000005", "0000009", "0000012", "0000020", "0000021", "0000030"}) {
        EXPECT_NE(sys.historyDate("00001", m), "none") << m;
        EXPECT_EQ(sys.counter(m), 1) << m;
    }
    EXPECT_EQ(sys.mailCount("00001"), 3);
    EXPECT_FALSE(mailDate("00001").empty());
    EXPECT_EQ(storedMonthCount(), 3);
    const auto log = webLog();
    ASSERT_EQ(log.size(), 5u + 6u);
    EXPECT_NE(log[1].find("※リンナＶ１：Webで送信:ログ："), std::string::npos);
    EXPECT_EQ(log[2], "　メール番号：00001 春の案内");
    EXPECT_EQ(log[3], "　条　　　件：送信日時　2027年03月05日 10時15分頃 特定日指定なし");
    EXPECT_NE(log[5].find("ST-OK"), std::string::npos);
    EXPECT_NE(log[9].find("ST-TY 重複メール     ,0000009 ,佐藤　二郎,same@example.jp"), std::string::npos)
        << log[9];
    EXPECT_FALSE(fs::exists(sys.system() / "ELOG" / foundation::kMailErrCheckFileName));

    // Already stamped: a second run finds nothing left to send.
    sys.master.execute("UPDATE \"M6_メールマスタ\" SET M6PrnYMD = NULL WHERE M6EmlBan = '00001'");
    const auto again = submit(peer);
    EXPECT_EQ(again.end, SubmitEnd::Stopped);
    EXPECT_EQ(again.message, "未送信のメールデータはありませんでした");
    EXPECT_EQ(peer.messages().size(), 1u);
}

TEST_F(SubmitTest, ThreeThousandRecipientsGoToThePeerAndOneMoreIsRefused) {
    SmtpPeer peer(SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    manyCustomers(3001); // mail 00001: all of them
    std::vector<std::string> members;
    for (int i = 2; i <= 3001; ++i)
        members.push_back(member(i));
    sys.addMail("00002", "お知らせ", {"本文"}, members);
    const websend::CheckPaths paths{sys.dir("ELDT"), sys.dir("ELFR"), sys.dir("ELHB")};
    auto check = [&](const char* mailNo) {
        return websend::webSendChecks(sys.master, paths,
                                      {"SOU", mailNo, 0, "20270305", "10", "15", storedMonthCount()});
    };
    const auto refused = check("00001");
    EXPECT_TRUE(refused.notice);
    EXPECT_EQ(refused.lblNowKen, "このメール番号のメール数 3,001 件");
    ASSERT_EQ(check("00002").result, "OK");
    const auto out = submit(peer, "00002");
    ASSERT_EQ(out.end, SubmitEnd::Done) << out.message;
    EXPECT_EQ(out.submitted, 3000);
    EXPECT_EQ(peer.messages().size(), 6u);
    EXPECT_EQ(storedMonthCount(), 3000);
}

TEST_F(SubmitTest, RecordsGoFiveHundredToAMailWithTheWholeCountInEveryHeader) {
    SmtpPeer peer(SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    manyCustomers(2001); // mail 00001 goes to all of them; 00002 and 00003 to parts
    for (const auto& [mailNo, first, last] :
         std::vector<std::tuple<std::string, int, int>>{{"00002", 1, 1000}, {"00003", 1001, 2001}}) {
        std::vector<std::string> members;
        for (int i = first; i <= last; ++i)
            members.push_back(member(i));
        sys.addMail(mailNo, "お知らせ", {"本文"}, members);
    }
    struct Case {
        std::string mailNo;
        std::vector<std::size_t> records;
    };
    long total = 0;
    for (const auto& c : std::vector<Case>{{"00002", {500, 500}}, {"00003", {500, 500, 1}}}) {
        const std::size_t before = peer.messages().size();
        const auto out = submit(peer, c.mailNo);
        ASSERT_EQ(out.end, SubmitEnd::Done) << out.message;
        const auto mails = peer.messages();
        ASSERT_EQ(mails.size() - before, c.records.size()) << c.mailNo;
        long count = 0;
        for (auto n : c.records)
            count += static_cast<long>(n);
        for (std::size_t i = 0; i < c.records.size(); ++i) {
            const auto lines = splitLines(mails[before + i].body);
            EXPECT_EQ(lines[1], "1:" + c.mailNo);
            EXPECT_EQ(lines[2], "2:" + std::to_string(count));
            EXPECT_EQ(static_cast<std::size_t>(std::count(lines.begin(), lines.end(), "S:")), c.records[i]);
        }
        total += count;
        EXPECT_EQ(storedMonthCount(), total);
        EXPECT_EQ(sys.mailCount(c.mailNo), count);
    }
}

TEST_F(SubmitTest, ARefusedThirdMailRecordsOnlyTheFirstTwoAndARetrySendsTheRest) {
    SmtpPeerOptions o = SmtpPeerOptions::startTlsLogin();
    o.failDataAt = 3;
    SmtpPeer peer(o);
    ASSERT_TRUE(peer.started());
    manyCustomers(1201);
    // The month already holds other submissions; they are kept.
    ASSERT_TRUE(foundation::addWebSendCount(settingsFile(), month(), 29000));

    const auto first = submit(peer);
    EXPECT_EQ(first.end, SubmitEnd::Failed);
    EXPECT_EQ(first.submitted, 1000);
    // Refused after its end: known not to be at the service, so not in doubt.
    EXPECT_FALSE(fs::exists(inFlight()));
    EXPECT_NE(first.message.find("451"), std::string::npos) << first.message;
    EXPECT_EQ(peer.messages().size(), 2u);
    EXPECT_EQ(storedMonthCount(), 30000);
    EXPECT_TRUE(mailDate("00001").empty()) << "not every batch went: the mail row stays open";
    EXPECT_NE(sys.historyDate("00001", member(1201)), "none"); // highest member numbers go first
    EXPECT_NE(sys.historyDate("00001", member(202)), "none");
    EXPECT_EQ(sys.historyDate("00001", member(201)), "none");
    EXPECT_EQ(webLog().size(), 5u + 1000u);

    const auto retry = submit(peer);
    ASSERT_EQ(retry.end, SubmitEnd::Done) << retry.message;
    EXPECT_EQ(retry.submitted, 201);
    const auto mails = peer.messages();
    ASSERT_EQ(mails.size(), 3u);
    const auto lines = splitLines(mails[2].body);
    EXPECT_EQ(lines[2], "2:201");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "L:0001-01-" + member(1001)), 0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "L:0001-01-" + member(201)), 1);
    EXPECT_EQ(storedMonthCount(), 30201);
    EXPECT_EQ(sys.mailCount("00001"), 1201);
    EXPECT_FALSE(mailDate("00001").empty());
    for (int m : {1, 201, 202, 1201})
        EXPECT_EQ(sys.counter(member(m)), 1) << m;
}

TEST_F(SubmitTest, NoLoginTravelsWithoutTlsOrToAnUntrustedServer) {
    SmtpPeerOptions plain;
    plain.login = true;
    SmtpPeer clear(plain);
    ASSERT_TRUE(clear.started());
    sys.addCustomers({{"0000001", "一", "イチ", "a@example.jp"}});
    sys.addMail("00001", "件名", {"本文"}, {"0000001"});
    const auto out = submit(clear);
    EXPECT_EQ(out.end, SubmitEnd::Failed);
    EXPECT_EQ(out.submitted, 0);
    EXPECT_TRUE(clear.messages().empty());
    EXPECT_EQ(sys.historyDate("00001", "0000001"), "none");
    EXPECT_EQ(storedMonthCount(), 0);
    EXPECT_EQ(out.message.find("peer-secret"), std::string::npos);

    SmtpPeer tls(SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(tls.started());
    auto ctx = context(tls);
    ctx.service.caFile = testCertificates().otherCa.string();
    websend::SubmitRequest request;
    request.mailNo = "00001";
    request.options = {"20270305", "10", "15", 0, "+00", "from@shop.example"};
    EXPECT_EQ(websend::runSubmission(ctx, request).end, SubmitEnd::Failed);
    EXPECT_TRUE(tls.messages().empty());
}

TEST_F(SubmitTest, MissingServiceSettingsStopBeforeAnythingIsWritten) {
    SmtpPeer peer(SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    sys.addCustomers({{"0000001", "一", "イチ", "a@example.jp"}});
    sys.addMail("00001", "件名", {"本文"}, {"0000001"});
    auto ctx = context(peer);
    ctx.service.smtp.password.clear();
    websend::SubmitRequest request;
    request.mailNo = "00001";
    const auto out = websend::runSubmission(ctx, request);
    EXPECT_EQ(out.end, SubmitEnd::Stopped);
    EXPECT_EQ(out.message, "配信サービスの送信(SMTP)のパスワードが設定されていません");
    EXPECT_TRUE(webLog().empty());
    EXPECT_FALSE(fs::exists(sys.dir("LOCAL") + "12345678.TXT"));
}

// The end of a mail is noted before it goes out: the hook runs while the
// server does not have the message yet, and a hook that cannot note it stops
// the message, which then never arrives.
TEST_F(SubmitTest, TheNoteComesBeforeTheEndOfTheMailAndWithoutItNothingIsSent) {
    SmtpPeer peer(SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    smtp::Session session(websend::submitServer(service(peer)));
    std::string wire = "From: <entry@service.example>\r\nTo: <entry@service.example>\r\nSubject: x\r\n\r\n";
    for (int i = 0; i < 2000; ++i) // 200 KB: the end comes in a later piece than the start
        wire += std::string(98, 'a') + "\r\n";
    std::vector<std::size_t> atHook;
    session.setEndOfDataHook([&] {
        atHook.push_back(peer.messages().size());
        return true;
    });
    for (int i = 0; i < 2; ++i) {
        const auto r = session.send("entry@service.example", "entry@service.example", wire);
        ASSERT_EQ(r.outcome, smtp::Outcome::Sent) << r.text;
        EXPECT_TRUE(r.dataEnded);
    }
    EXPECT_EQ(atHook, (std::vector<std::size_t>{0, 1}));

    session.setEndOfDataHook([] { return false; });
    const auto refused = session.send("entry@service.example", "entry@service.example", wire);
    EXPECT_NE(refused.outcome, smtp::Outcome::Sent);
    EXPECT_FALSE(refused.inDoubt());
    EXPECT_EQ(refused.text, "送信の記録ができないため、このメールの送信を中止しました");
    EXPECT_EQ(peer.messages().size(), 2u);
}

// A mail in doubt stops every run until the user chose; "count as sent"
// records it as the service's acceptance would have, and the next run sends
// only the rest.
TEST_F(SubmitTest, AMailInDoubtCountedAsSentIsRecordedAndNotSentAgain) {
    SmtpPeer peer(SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    manyCustomers(700);
    ASSERT_TRUE(
        websend::writeInFlight(inFlight(), firstOfSevenHundred(websend::InFlightMail::Stage::Sending)));
    auto ctx = context(peer);
    const auto check = websend::checkInFlight(ctx, "00001");
    ASSERT_EQ(check.state, websend::InFlightState::InDoubt);
    EXPECT_EQ(check.mail.mailNo, "00001");
    EXPECT_EQ(check.mail.records, 500);
    EXPECT_EQ(check.mail.startedAt, "2026/12/17 10:11:12");

    const auto refused = submit(peer);
    EXPECT_EQ(refused.end, SubmitEnd::Stopped);
    EXPECT_TRUE(peer.messages().empty()) << "nothing goes out while a mail is in doubt";

    const auto resolved = websend::resolveInDoubt(ctx, check.mail, websend::InDoubtChoice::CountAsSent);
    ASSERT_TRUE(resolved.ok) << resolved.message;
    EXPECT_TRUE(resolved.warnings.empty());
    EXPECT_FALSE(fs::exists(inFlight()));
    EXPECT_NE(sys.historyDate("00001", member(201)), "none");
    EXPECT_EQ(sys.historyDate("00001", member(200)), "none");
    EXPECT_EQ(sys.mailCount("00001"), 500);
    EXPECT_EQ(storedMonthCount(), 500);
    const auto log = webLog();
    ASSERT_EQ(log.size(), 2u + 500u);
    EXPECT_NE(log[1].find(
                  "メール番号 00001 第1便 500件 (2026/12/17 10:11:12 送信) 利用者の選択: 送信済みとして記録"),
              std::string::npos)
        << log[1];

    const auto rest = submit(peer);
    ASSERT_EQ(rest.end, SubmitEnd::Done) << rest.message;
    EXPECT_EQ(rest.submitted, 200);
    const auto seen = delivered(peer);
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_EQ(seen.count(member(201)), 0u);
    EXPECT_EQ(seen.count(member(200)), 1u);
    EXPECT_EQ(sys.mailCount("00001"), 700);
    EXPECT_EQ(storedMonthCount(), 700);
    EXPECT_FALSE(mailDate("00001").empty());
}

// "Submit again" records nothing: the next run submits those records again,
// and the choice is in the log.
TEST_F(SubmitTest, AMailInDoubtSubmittedAgainGoesOutWithTheRest) {
    SmtpPeer peer(SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    manyCustomers(700);
    const auto note = firstOfSevenHundred(websend::InFlightMail::Stage::Sending);
    ASSERT_TRUE(websend::writeInFlight(inFlight(), note));
    auto ctx = context(peer);
    const auto resolved = websend::resolveInDoubt(ctx, note, websend::InDoubtChoice::SubmitAgain);
    ASSERT_TRUE(resolved.ok) << resolved.message;
    EXPECT_FALSE(fs::exists(inFlight()));
    EXPECT_EQ(sys.historyDate("00001", member(700)), "none");
    EXPECT_EQ(storedMonthCount(), 0);
    ASSERT_EQ(webLog().size(), 2u);
    EXPECT_NE(webLog()[1].find("利用者の選択: もう一度送信する"), std::string::npos) << webLog()[1];

    const auto all = submit(peer);
    ASSERT_EQ(all.end, SubmitEnd::Done) << all.message;
    EXPECT_EQ(all.submitted, 700);
    EXPECT_EQ(delivered(peer).size(), 700u);
    EXPECT_EQ(sys.mailCount("00001"), 700);
}

// Two PCs on one system folder. PC A's line drops at the end of its second
// mail (500 customers), after the service stored it or before; A leaves the
// choice for later. PC B, with a local folder of its own, opens the same mail
// number: it is told which mail is in doubt on which PC, and submits nothing
// until the doubt is settled, from either PC, as the service's records say.
// In the end every customer is at the service once, and the month count and
// the mail row hold what the service holds.
struct AcrossPCs {
    bool stored;     // the service stored A's second mail before the line dropped
    bool settledOnB; // else A settles it, after B was refused
};

void PrintTo(const AcrossPCs& c, std::ostream* out) {
    *out << (c.stored ? "stored" : "lost") << (c.settledOnB ? "_settledOnB" : "_settledOnA");
}

class SubmitAcrossPCsTest : public SubmitTest, public ::testing::WithParamInterface<AcrossPCs> {};

TEST_P(SubmitAcrossPCsTest, AMailInDoubtOnOnePCStopsEveryPCUntilItIsSettled) {
    const AcrossPCs c = GetParam();
    SmtpPeerOptions o = SmtpPeerOptions::startTlsLogin();
    (c.stored ? o.cutAfterDataAt : o.cutAtDataAt) = 2;
    SmtpPeer peer(o);
    ASSERT_TRUE(peer.started());
    constexpr int kCustomers = 1100;
    manyCustomers(kCustomers);
    auto ctxA = context(peer);
    auto ctxB = context(peer);
    const fs::path localB = sys.home / "PCB" / "LOCAL";
    fs::create_directories(localB);
    ctxB.localDir = localB.string() + "/";

    const auto first = submitWith(ctxA);
    ASSERT_EQ(first.end, SubmitEnd::InDoubt) << first.message;
    EXPECT_EQ(first.submitted, 500);
    EXPECT_EQ(storedMonthCount(), 500);
    EXPECT_FALSE(fs::exists(fs::path(sys.dir("LOCAL")) / "WBXL020.SND")) << "the note is the shop's";

    // B is told, and sends nothing.
    const auto onB = websend::checkInFlight(ctxB, "00001");
    ASSERT_EQ(onB.state, websend::InFlightState::InDoubt) << onB.message;
    EXPECT_EQ(onB.mail.mailIndex, 2);
    EXPECT_EQ(onB.mail.records, 500);
    EXPECT_EQ(onB.mail.pc, websend::thisPcName());
    EXPECT_EQ(onB.mail.user, websend::thisUserName());
    const int connections = peer.connections();
    const auto refused = submitWith(ctxB);
    EXPECT_EQ(refused.end, SubmitEnd::Stopped);
    EXPECT_NE(refused.message.find("第2便"), std::string::npos) << refused.message;
    EXPECT_NE(refused.message.find("ＰＣ「" + websend::thisPcName() + "」"), std::string::npos) << refused.message;
    EXPECT_EQ(peer.connections(), connections);

    // The user looks at the service's records and settles it on one PC; the
    // other finds nothing left to settle.
    auto& settler = c.settledOnB ? ctxB : ctxA;
    auto& other = c.settledOnB ? ctxA : ctxB;
    const auto check = websend::checkInFlight(settler, "00001");
    ASSERT_EQ(check.state, websend::InFlightState::InDoubt);
    const auto resolved = websend::resolveInDoubt(
        settler, check.mail, c.stored ? websend::InDoubtChoice::CountAsSent : websend::InDoubtChoice::SubmitAgain);
    ASSERT_TRUE(resolved.ok) << resolved.message;
    EXPECT_FALSE(websend::resolveInDoubt(other, onB.mail, websend::InDoubtChoice::CountAsSent).ok)
        << "a doubt settled on one PC is not settled again on the other";
    EXPECT_EQ(websend::checkInFlight(other, "00001").state, websend::InFlightState::None);

    const auto rest = submitWith(other);
    ASSERT_EQ(rest.end, SubmitEnd::Done) << rest.message;
    const auto seen = delivered(peer);
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kCustomers));
    for (const auto& [m, times] : seen)
        EXPECT_EQ(times, 1) << "member " << m << " submitted " << times << " times";
    EXPECT_EQ(storedMonthCount(), kCustomers);
    EXPECT_EQ(sys.mailCount("00001"), kCustomers);
    EXPECT_EQ(websend::checkInFlight(ctxA, "00001").state, websend::InFlightState::None);
}

INSTANTIATE_TEST_SUITE_P(Cases, SubmitAcrossPCsTest,
                         ::testing::Values(AcrossPCs{true, true}, AcrossPCs{false, true}, AcrossPCs{true, false},
                                           AcrossPCs{false, false}),
                         [](const ::testing::TestParamInfo<AcrossPCs>& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

// A mail in doubt is accepted only on its own evidence: history rows of its
// mail number that its members got otherwise (another run, another program)
// neither settle it nor add to the month count. An accepted mail whose rows
// were not yet written is recorded, even when other rows of its members are
// there, and its count added once.
TEST_F(SubmitTest, OtherRowsOfTheMailNumberAreNoEvidenceOfAMailsAcceptance) {
    SmtpPeer peer(SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    manyCustomers(700);
    auto ctx = context(peer);
    for (int i = 201; i <= 700; ++i)
        sys.master.execute("INSERT INTO \"MC_お客様メール履歴\" (MCEmlBan, MCKaiBan, MCPrnYMD, MCPrnHMS)"
                           " VALUES ('00001', ?, '20261201', '090000')",
                           {member(i)});
    ASSERT_TRUE(websend::writeInFlight(inFlight(), firstOfSevenHundred(websend::InFlightMail::Stage::Sending)));
    const auto check = websend::checkInFlight(ctx, "00001");
    EXPECT_EQ(check.state, websend::InFlightState::InDoubt);
    EXPECT_EQ(storedMonthCount(), 0);
    EXPECT_TRUE(webLog().empty());

    auto accepted = firstOfSevenHundred(websend::InFlightMail::Stage::Accepted);
    accepted.recordAt = "20261217101113";
    ASSERT_TRUE(websend::writeInFlight(inFlight(), accepted));
    const auto done = websend::checkInFlight(ctx, "00001");
    ASSERT_EQ(done.state, websend::InFlightState::Completed) << done.message;
    EXPECT_EQ(sys.historyDate("00001", member(700)), "20261217");
    EXPECT_EQ(sys.mailCount("00001"), 500);
    EXPECT_EQ(storedMonthCount(), 500);
}

// The mail screens find a web part in doubt by the note's name: the same
// name the submission writes.
TEST(InFlightNoteName, IsTheNameTheMailScreensLookFor) {
    const std::string saved = foundation::Sys().paths.EldtDir;
    foundation::Sys().paths.EldtDir = "/shop/TMV/ELDT/";
    for (const char* mailNo : {"00001", "12345", "99999"})
        EXPECT_EQ(websend::inFlightNoteFile("/shop/TMV/ELDT", mailNo).string(), foundation::SP_EldtWbSndPath(mailNo));
    foundation::Sys().paths.EldtDir = saved;
}

// A service that answers "not now" (421) at its greeting: told as a
// temporary refusal with its reply, never as a missing internet line.
TEST_F(SubmitTest, AServiceRefusingForNowAtItsGreetingIsToldAsTemporary) {
    SmtpPeer peer(SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    manyCustomers(3);
    OneLineServer notNow("421 4.3.2 Service not available, try later\r\n");
    ASSERT_GT(notNow.port(), 0);
    auto ctx = context(peer);
    ctx.service.smtp.port = notNow.port();
    const auto run = submitWith(ctx);
    EXPECT_NE(run.end, SubmitEnd::Done);
    EXPECT_NE(run.message.find("一時的な拒否"), std::string::npos) << run.message;
    EXPECT_EQ(run.message.find("インターネットが接続されていません"), std::string::npos) << run.message;
    EXPECT_NE(run.message.find("421"), std::string::npos) << run.message;
    EXPECT_EQ(sys.mailCount("00001"), 0);
    EXPECT_EQ(storedMonthCount(), 0);
}

// A note of a mail in doubt that is damaged, empty, a link, a FIFO or a
// folder: every PC is told its name, nothing is submitted, nothing is
// followed, waited on or recorded, and it is left for the user to look at.
TEST_F(SubmitTest, ADamagedNoteOfAMailInDoubtIsNamedAndStopsEveryPC) {
    SmtpPeer peer(SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    manyCustomers(20);
    const fs::path victim = sys.home / "private.txt";
    test::writeFile(victim, "private\n");
    const std::string whole = websend::inFlightContent(firstOfSevenHundred(websend::InFlightMail::Stage::Accepted));
    const std::pair<const char*, std::function<void()>> plants[] = {
        {"empty", [&] { test::writeFile(inFlight(), ""); }},
        {"cut short", [&] { test::writeFile(inFlight(), whole.substr(0, whole.size() / 2)); }},
        {"not a note", [&] { test::writeFile(inFlight(), "stage=accepted\r\n"); }},
        {"a link", [&] { fs::create_symlink(victim, inFlight()); }},
        {"a link to a note", [&] {
             test::writeFile(victim, whole);
             fs::create_symlink(victim, inFlight());
         }},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(inFlight().c_str(), 0666), 0); }},
        {"a folder", [&] { fs::create_directories(inFlight()); }},
    };
    for (const auto& [what, plant] : plants) {
        SCOPED_TRACE(what);
        fs::remove_all(inFlight());
        test::writeFile(victim, "private\n");
        plant();
        const std::string before = test::readFile(victim);
        auto ctx = context(peer);
        const auto check = websend::checkInFlight(ctx, "00001");
        EXPECT_EQ(check.state, websend::InFlightState::Unreadable);
        EXPECT_NE(check.message.find(inFlight().string()), std::string::npos) << check.message;
        const auto run = submit(peer);
        EXPECT_EQ(run.end, SubmitEnd::Stopped);
        EXPECT_NE(run.message.find(inFlight().string()), std::string::npos) << run.message;
        EXPECT_EQ(peer.connections(), 0);
        EXPECT_EQ(sys.mailCount("00001"), 0);
        EXPECT_EQ(storedMonthCount(), 0);
        EXPECT_TRUE(fs::exists(fs::symlink_status(inFlight()))) << "left for the user";
        EXPECT_EQ(test::readFile(victim), before);
    }
}

// A note an older build left in the local folder moves beside the claim, so
// every PC sees it, and is asked about at once.
TEST_F(SubmitTest, ANoteOfAnOlderBuildInTheLocalFolderMovesToTheSystemFolder) {
    SmtpPeer peer(SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    manyCustomers(700);
    auto ctx = context(peer);
    const fs::path local = fs::path(sys.dir("LOCAL")) / "WBXL020.SND";
    ASSERT_TRUE(websend::writeInFlight(local, firstOfSevenHundred(websend::InFlightMail::Stage::Sending)));
    const auto check = websend::checkInFlight(ctx, "");
    ASSERT_EQ(check.state, websend::InFlightState::InDoubt) << check.message;
    EXPECT_EQ(check.mail.mailNo, "00001");
    EXPECT_FALSE(fs::exists(local));
    websend::InFlightMail moved;
    ASSERT_EQ(websend::readInFlight(inFlight(), moved), websend::InFlightRead::Found);
    EXPECT_EQ(moved.pc, websend::thisPcName());
    EXPECT_EQ(moved.entries.size(), 500u);
    EXPECT_EQ(submit(peer).end, SubmitEnd::Stopped);
    EXPECT_TRUE(peer.messages().empty());
}

// A mail the service is known to have accepted (the run ended before its
// recording) is recorded at the next check without asking; a note nobody
// can read stops every run.
TEST_F(SubmitTest, AnAcceptedMailIsRecordedWithoutAskingAndABrokenNoteStopsTheRun) {
    SmtpPeer peer(SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    manyCustomers(700);
    auto ctx = context(peer);
    ASSERT_TRUE(
        websend::writeInFlight(inFlight(), firstOfSevenHundred(websend::InFlightMail::Stage::Accepted)));
    const auto check = websend::checkInFlight(ctx, "00001");
    ASSERT_EQ(check.state, websend::InFlightState::Completed) << check.message;
    EXPECT_TRUE(check.warnings.empty());
    EXPECT_FALSE(fs::exists(inFlight()));
    EXPECT_NE(sys.historyDate("00001", member(700)), "none");
    EXPECT_EQ(sys.mailCount("00001"), 500);
    EXPECT_EQ(storedMonthCount(), 500);
    EXPECT_EQ(websend::checkInFlight(ctx, "00001").state, websend::InFlightState::None);

    // Cut short: fewer record lines than it announces.
    auto content = websend::inFlightContent(firstOfSevenHundred(websend::InFlightMail::Stage::Sending));
    writeFile(inFlight(), content.substr(0, content.size() / 2));
    EXPECT_EQ(websend::checkInFlight(ctx, "00001").state, websend::InFlightState::Unreadable);
    EXPECT_EQ(submit(peer).end, SubmitEnd::Stopped);
    EXPECT_TRUE(peer.messages().empty());
    EXPECT_TRUE(fs::exists(inFlight())) << "a note that cannot be read is never dropped";
}

// A run ended after any step of a recorded mail leaves the note at that
// step; the next check completes only what is left: the log lines and the
// month count are never written twice.
TEST_F(SubmitTest, TheNoteSaysWhatIsDoneAndTheCheckCompletesOnlyTheRest) {
    SmtpPeer peer(SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    manyCustomers(700);
    auto ctx = context(peer);
    using Stage = websend::InFlightMail::Stage;
    // The master holds mail 1 of 00001 (a completed accepted note), its 500 log lines and count.
    ASSERT_TRUE(websend::writeInFlight(inFlight(), firstOfSevenHundred(Stage::Accepted)));
    ASSERT_EQ(websend::checkInFlight(ctx, "00001").state, websend::InFlightState::Completed);
    auto okLines = [&] {
        long n = 0;
        for (const auto& line : webLog())
            n += line.find("ST-OK") != std::string::npos ? 1 : 0;
        return n;
    };
    const long logged = okLines();
    ASSERT_GE(logged, 500);
    struct Case {
        Stage stage;
        bool logDone, countDone;
    };
    for (const Case c : {Case{Stage::Recorded, false, false}, Case{Stage::Logged, true, false},
                         Case{Stage::Counted, true, true}}) {
        SCOPED_TRACE(static_cast<int>(c.stage));
        // What the ended run had done: the count is 500 only when it got that far.
        ASSERT_TRUE(foundation::putWebSendCount(settingsFile(), month(), c.countDone ? "000500" : "000000"));
        const long linesBefore = okLines();
        ASSERT_TRUE(websend::writeInFlight(inFlight(), firstOfSevenHundred(c.stage)));
        const auto check = websend::checkInFlight(ctx, "00001");
        ASSERT_EQ(check.state, websend::InFlightState::Completed) << check.message;
        EXPECT_EQ(storedMonthCount(), 500);
        EXPECT_EQ(okLines() - linesBefore, c.logDone ? 0 : logged);
        EXPECT_FALSE(fs::exists(inFlight()));
        EXPECT_EQ(sys.mailCount("00001"), 500);
    }
    EXPECT_TRUE(peer.messages().empty());
}

// A run ended (as a kill would: the test hook ends the process) at each
// point of the month count's write, restarted after another PC added to the
// count and the start screen swept stale temporaries: the mail is counted
// exactly once, and no staged settings file is left behind.
TEST_F(SubmitTest, ARunEndedAnywhereInTheMonthCountsWriteCountsTheMailOnce) {
    using Stage = websend::InFlightMail::Stage;
    struct Case {
        const char* point;
        Stage left;        // the note's stage after the end
        long countAtEnd;   // the month count after the end
    };
    const Case cases[] = {{"staged", Stage::Logged, 0},
                          {"noted", Stage::Counting, 0},
                          {"renamed", Stage::Counting, 500},
                          {"counted", Stage::Counted, 500}};
    manyCustomers(700);
    websend::SubmitContext ctx{sys.master,       sys.work, sys.dir("ELHB"), sys.dir("ELDT"), sys.dir("ELOG"),
                               sys.dir("LOCAL"), settingsFile(), {}, {}, {}, {}};
    auto stagedLeft = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(settingsFile().parent_path()))
            n += foundation::isStagedSettingsName(e.path().filename().string()) ? 1 : 0;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point);
        ASSERT_TRUE(foundation::putWebSendCount(settingsFile(), month(), "000000"));
        ASSERT_TRUE(websend::writeInFlight(inFlight(), firstOfSevenHundred(Stage::Recorded)));
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::setenv("TMV_TEST_WBXL020_END_AT", c.point, 1);
            websend::checkInFlight(ctx, "00001");
            ::_exit(0); // the hook never ended it
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 9) << "status " << status;
        websend::InFlightMail left;
        ASSERT_EQ(websend::readInFlight(inFlight(), left), websend::InFlightRead::Found);
        EXPECT_EQ(left.stage, c.left);
        EXPECT_EQ(storedMonthCount(), c.countAtEnd);

        ASSERT_TRUE(foundation::addWebSendCount(settingsFile(), month(), 7)); // another PC
        records::removeStaleTemporaries(settingsFile().parent_path(), std::chrono::seconds(0));
        const auto check = websend::checkInFlight(ctx, "00001");
        ASSERT_EQ(check.state, websend::InFlightState::Completed) << check.message;
        EXPECT_TRUE(check.warnings.empty()) << check.warnings.front();
        EXPECT_EQ(storedMonthCount(), 507);
        EXPECT_FALSE(fs::exists(inFlight()));
        EXPECT_EQ(stagedLeft(), 0);
    }
}

// The note names the staged file it may remove: any other name (the settings
// file itself, a path) makes the note unreadable, and nothing is removed.
TEST_F(SubmitTest, ANoteNamingAnyOtherFileThanAStagedSettingsFileIsRefused) {
    const std::string staged = foundation::newStagedSettingsName();
    for (const std::string& name : std::vector<std::string>{"F0SysCmTMV.QXS", "../LOCAL/WBXL020.SND", staged + "/x",
                                    "." + std::string(foundation::kSettingsFileName) + ".ABCDEF"}) {
        SCOPED_TRACE(name);
        auto note = firstOfSevenHundred(websend::InFlightMail::Stage::Counting);
        note.countFile = name;
        note.countDevice = 1;
        note.countInode = 2;
        ASSERT_TRUE(websend::writeInFlight(inFlight(), note));
        websend::InFlightMail read;
        EXPECT_EQ(websend::readInFlight(inFlight(), read), websend::InFlightRead::Unreadable);
    }
    // The same note with a staged name reads back whole.
    auto note = firstOfSevenHundred(websend::InFlightMail::Stage::Counting);
    note.countFile = staged;
    note.countDevice = 66307;
    note.countInode = 1234567890123ULL;
    ASSERT_TRUE(websend::writeInFlight(inFlight(), note));
    websend::InFlightMail read;
    ASSERT_EQ(websend::readInFlight(inFlight(), read), websend::InFlightRead::Found);
    EXPECT_EQ(read.stage, websend::InFlightMail::Stage::Counting);
    EXPECT_EQ(read.countFile, staged);
    EXPECT_EQ(read.countDevice, 66307u);
    EXPECT_EQ(read.countInode, 1234567890123ULL);
    EXPECT_TRUE(fs::exists(settingsFile()));
}

// Another PC holds the shop-wide claim of the mail: the run and the settling
// of a note of that mail are refused with the name of that PC; nothing is
// sent, counted or recorded.
TEST_F(SubmitTest, AMailClaimedByAnotherPCIsNeitherSubmittedNorRecordedHere) {
    SmtpPeer peer(SmtpPeerOptions::startTlsLogin());
    ASSERT_TRUE(peer.started());
    manyCustomers(3);
    auto ctx = context(peer);
    std::string refusal;
    auto other = mail::MailSendLock::acquire(sys.dir("ELDT"), "00001", "TMVL020", refusal);
    ASSERT_TRUE(other) << refusal;
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string told = std::string("メール番号 00001 は、ＰＣ「") + host + "」で送信中です。";

    const auto out = submit(peer);
    EXPECT_EQ(out.end, SubmitEnd::Stopped);
    EXPECT_EQ(out.message.rfind(told, 0), 0u) << out.message;
    EXPECT_EQ(storedMonthCount(), 0);
    EXPECT_EQ(peer.connections(), 0);

    ASSERT_TRUE(websend::writeInFlight(inFlight(), firstOfSevenHundred(websend::InFlightMail::Stage::Accepted)));
    const auto check = websend::checkInFlight(ctx, "00001");
    EXPECT_EQ(check.state, websend::InFlightState::Unreadable);
    EXPECT_EQ(check.message.rfind(told, 0), 0u) << check.message;
    EXPECT_TRUE(fs::exists(inFlight()));
    EXPECT_EQ(sys.mailCount("00001"), 0);

    other.reset(); // that PC is done: the note is settled and the mail goes out
    EXPECT_EQ(websend::checkInFlight(ctx, "00001").state, websend::InFlightState::Completed);
    EXPECT_EQ(submit(peer).end, SubmitEnd::Done);
    EXPECT_EQ(peer.messages().size(), 1u);
}

// A server that takes the whole mail and its end, then drops the line
// without an answer: the mail is in doubt. One that answers 554 to it is not.
TEST_F(SubmitTest, ALineDroppedAfterTheEndOfAMailLeavesItInDoubt) {
    for (const bool answer : {false, true}) {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::listen(listener, 1);
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        std::thread server([listener, answer] {
            const int c = ::accept(listener, nullptr, nullptr);
            auto say = [c](const std::string& line) { ::send(c, line.data(), line.size(), MSG_NOSIGNAL); };
            std::string got;
            char buf[4096];
            auto until = [&](const std::string& end) {
                while (got.find(end) == std::string::npos) {
                    const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                    if (n <= 0)
                        return;
                    got.append(buf, static_cast<std::size_t>(n));
                }
            };
            say("220 peer\r\n");
            for (const char* reply : {"250 peer\r\n", "250 ok\r\n", "250 ok\r\n"}) {
                until("\r\n");
                got.clear();
                say(reply);
            }
            until("\r\n");
            got.clear();
            say("354 go on\r\n");
            until("\r\n.\r\n");
            if (answer)
                say("554 no\r\n");
            ::close(c);
        });
        smtp::ServerSettings settings;
        settings.server = "127.0.0.1";
        settings.port = ntohs(addr.sin_port);
        settings.connectTimeout = std::chrono::seconds(5);
        settings.messageTimeout = std::chrono::seconds(10);
        smtp::Session session(settings);
        const auto r = session.send("entry@service.example", "entry@service.example",
                                    "Subject: x\r\n\r\nbody\r\n");
        server.join();
        ::close(listener);
        EXPECT_NE(r.outcome, smtp::Outcome::Sent);
        EXPECT_TRUE(r.dataEnded);
        EXPECT_EQ(r.inDoubt(), !answer) << r.text << " " << r.replyCode;
    }
}

} // namespace
} // namespace tmv::test
