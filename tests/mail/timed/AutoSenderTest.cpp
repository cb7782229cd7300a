// The sending side of the tray sender against a real SMTP peer: batches and
// the resume point, what is passed over and what is tried again, what is
// recorded, the log per batch and across a month end.
#include "mail/timed/AutoSender.h"
#include "mail/timed/AutoSendProgram.h"
#include "foundation/AddrErr.h"
#include "foundation/Clock.h"
#include "mail/prepare/MailBody.h"
#include "tests/mail/send/SendFixture.h"
#include "tests/mail/timed/road/SendRoad.h"

#include <gtest/gtest.h>

#include <map>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tmv::test {
namespace {

using mail::AutoSender;
using mail::BatchEnd;
namespace fs = std::filesystem;

// A loopback port nobody listens on.
int deadPort() {
    // The port field is left at zero, so bind lets the system choose a free port and getsockname
    // reads back which one. Closing the socket gives the port up again, so a connection to it is
    // refused at once instead of waiting for a timeout.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

using sendroad::member;

// Each test starts with twelve customers, c1 to c12, all chosen for mail 00005, and one malformed
// address among them. The AutoSender works on the real databases and folders of sys, while the
// clock and the status lines belong to the fixture, so a test can move the time and read what was
// reported.
class AutoSenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::addrErrReset();
        std::vector<TestCustomer> customers;
        std::vector<std::string> members;
        for (int i = 1; i <= 12; ++i) {
            customers.push_back({member(i), "客" + std::to_string(i), "キャク", "c" + std::to_string(i) + "@example.jp"});
            members.push_back(member(i));
        }
        // The index counts from 0 and the members from 1. With this address, a run over all twelve
        // can deliver to eleven at most.
        customers[7].address = "bad address@"; // member 0000008
        sys.addCustomers(customers);
        sys.addMail("00005", "★B★様　冬のご案内", {"★A★様", "ご来店お待ちしております。"}, members);
    }
    // Claims mail 00005 for a sender with batches of n every 10 minutes. A refused claim fails the
    // test but the sender is still returned. Its callbacks point into this fixture, so it must not
    // outlive the test.
    std::unique_ptr<AutoSender> sender(const mail::SmtpSenderRec& rec, int n) {
        mail::AutoSendJob job;
        job.mailNo = "00005";
        job.n = n;
        job.m = 10;
        job.subject = "冬のご案内";
        job.title = "時刻指定メール送信";
        job.timedFlag = "1";
        mail::AutoSendContext ctx{sys.master,
                                  sys.work,
                                  sys.dir("ELHB"),
                                  sys.dir("ELDT"),
                                  sys.dir("ELOG"),
                                  {},
                                  [this](const std::string& line) { status.push_back(line); },
                                  {},
                                  [this] { return now; },
                                  0,
                                  sys.dir("LOCAL")};
        auto s = std::make_unique<AutoSender>(std::move(ctx), job, rec);
        std::string refusal;
        EXPECT_TRUE(s->claim(refusal)) << refusal;
        return s;
    }
    // The month is given as YYYYMM, so "202612" reads ELG202612.TXT.
    std::vector<std::string> logOf(const char* month) {
        return mail::readMonthLog(sys.system() / "ELOG" / ("ELG" + std::string(month) + ".TXT")).lines;
    }
    SendSystem sys;
    std::vector<std::string> status;
    // Ten minutes before midnight at the year's end: adding 600 seconds lands exactly on
    // 2027/01/01 00:00:00. Tests that leave it alone log to December only.
    std::time_t now = foundation::parseClockText("2026/12/31 23:50:00");
};

TEST_F(AutoSenderTest, BatchesOfNFromTheResumePointUntilNothingIsLeft) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.started());
    // Member 3 has the mail already; member 4 only has a history row without a date.
    sys.master.execute("INSERT INTO \"MC_お客様メール履歴\" (MCEmlBan, MCKaiBan, MCPrnYMD) VALUES "
                       "('00005', '0000003', '20261201'), ('00005', '0000004', '  ')");
    auto s = sender(senderFor(peer), 5);
    ASSERT_EQ(s->loadMail(), "OK");
    s->buildUnsentTable();
    // Twelve customers less member 3. A history row counts as sent only when its date is filled,
    // so the blank date of member 4 leaves that customer in the table.
    EXPECT_EQ(s->counters().total, 11);
    EXPECT_EQ(s->countSentInTable(), 0);
    ASSERT_TRUE(s->writeHeader(nullptr));

    // Members 1, 2, 4, 5 and 6 fill the batch of five, which is why it ends as Over and the resume
    // point is 6.
    EXPECT_EQ(s->sendBatch().end, BatchEnd::Over);
    EXPECT_EQ(s->counters().sent, 5);
    EXPECT_EQ(s->counters().resumePoint, "0000006");
    EXPECT_EQ(sys.mailCount("00005"), 4); // member 4 had a row already: not a first send
    // Member 9 gets the mail from another program between two batches.
    sys.master.execute("INSERT INTO \"MC_お客様メール履歴\" (MCEmlBan, MCKaiBan, MCPrnYMD) VALUES "
                       "('00005', '0000009', '20261231')");
    now += 600; // into the next month
    // Only four of the remaining customers can be sent to, so the table runs out before the fifth.
    // Ended comes one call later, from a batch that finds nothing to do.
    EXPECT_EQ(s->sendBatch().end, BatchEnd::RanOut);
    EXPECT_EQ(s->counters().sent, 9);          // 7, 10, 11, 12; 8 is malformed, 9 passed over
    EXPECT_EQ(s->counters().addressErrors, 1);
    EXPECT_EQ(s->sendBatch().end, BatchEnd::Ended);
    ASSERT_TRUE(s->writeEndLine("終了状態：正常終了", nullptr));

    const auto mails = peer.messages();
    ASSERT_EQ(mails.size(), 9u);
    // ★B★様 in the subject and ★A★様 in the body are both replaced by the customer's name with 様.
    EXPECT_EQ(mails[0].subject, "客1様　冬のご案内");
    EXPECT_EQ(mails[0].body, "客1様\r\nご来店お待ちしております。\r\n");
    EXPECT_EQ(sys.historyDate("00005", "0000008"), "none");
    // The history takes its date from the sender's clock, which has passed into January by the
    // second batch.
    EXPECT_EQ(sys.historyDate("00005", "0000012"), "20270101");
    EXPECT_EQ(sys.counter("0000001"), 1);
    // Nine mails went out, less member 4 with the earlier row. The two rows inserted by hand do
    // not count here either.
    EXPECT_EQ(sys.mailCount("00005"), 8);
    // December: the header and the first batch numbered from 00001; January:
    // the second batch numbered afresh, then the end line.
    const auto december = logOf("202612"), january = logOf("202701");
    // One empty line, four header lines and five message lines, so the first message is at index
    // 5.
    ASSERT_EQ(december.size(), 10u);
    EXPECT_EQ(december[3], "　条　　　件：自動送信  5件づつ10分毎に送信");
    EXPECT_EQ(december[5].substr(0, 6), "00001,");
    EXPECT_EQ(december[9].substr(0, 6), "00005,");
    // Five message lines for members 7, 8, 10, 11 and 12, then the end line. The malformed address
    // takes a number and a line of its own, and member 9, passed over, has none. The header is not
    // repeated in the new month.
    ASSERT_EQ(january.size(), 6u);
    EXPECT_EQ(january[0].substr(0, 6), "00001,");
    EXPECT_NE(january[1].find("ST-AE"), std::string::npos);
    EXPECT_EQ(january[5], "終了状態：正常終了");
    EXPECT_NE(test::readFile(sys.system() / "ELOG" / "EMLCHKFL.DAT").find("bad address@"), std::string::npos);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(status[0].rfind("0001:送信OK 2026/12/31 23:50:00 0000001 客1 c1@example.jp", 0), 0u) << status[0];
}

TEST_F(AutoSenderTest, ACustomerMetByAConnectionFailureIsTriedAgainByTheNextBatch) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.started());
    mail::SmtpSenderRec down = senderFor(peer);
    down.port = deadPort();
    auto s = sender(down, 3);
    ASSERT_EQ(s->loadMail(), "OK");
    s->buildUnsentTable();
    // A server that cannot be reached says nothing about the customer, so the batch stops with the
    // resume point still empty and member 1 remains next in line.
    EXPECT_EQ(s->sendBatch().end, BatchEnd::Failed);
    EXPECT_EQ(s->counters().sent, 0);
    EXPECT_EQ(s->counters().resumePoint, "");
    EXPECT_EQ(status.back().rfind("0000:エラー ", 0), 0u) << status.back();
    // Only the server settings change. The same object keeps its table and resume point, so the
    // next batch begins with member 1 again.
    s->setSender(senderFor(peer));
    EXPECT_EQ(s->sendBatch().end, BatchEnd::Over);
    ASSERT_FALSE(peer.messages().empty());
    EXPECT_EQ(peer.messages()[0].envelopeTo, "c1@example.jp");
    // Eight characters are a date as YYYYMMDD; a customer without a history row would give "none".
    EXPECT_EQ(sys.historyDate("00005", "0000001").size(), 8u);
}

TEST_F(AutoSenderTest, AnotherServerErrorPassesTheCustomerOver) {
    SmtpPeerOptions options;
    options.refuseData = "c2@";
    SmtpPeer peer(options);
    ASSERT_TRUE(peer.started());
    auto s = sender(senderFor(peer), 5);
    ASSERT_EQ(s->loadMail(), "OK");
    s->buildUnsentTable();
    // The failure ends this batch too, but here the resume point moves onto member 2, so the next
    // batch would start behind that customer. After a connection failure it stays where it was.
    EXPECT_EQ(s->sendBatch().end, BatchEnd::Failed);
    EXPECT_EQ(s->counters().sent, 1);
    EXPECT_EQ(s->counters().otherErrors, 1);
    EXPECT_EQ(s->counters().resumePoint, "0000002");
}

TEST_F(AutoSenderTest, ARecipientRefusedForNowIsTriedAgainInTheNextBatchesAndNeverSkippedSilently) {
    SmtpPeerOptions options;
    options.greylistRcpt = "c2@"; // the second try goes through
    options.deferRcpt = "c5@";    // never goes through
    SmtpPeer peer(options);
    ASSERT_TRUE(peer.started());
    // A batch of 20 is larger than the table, so each batch can reach its end and deferred
    // customers are not held back by the batch size.
    auto s = sender(senderFor(peer), 20);
    ASSERT_EQ(s->loadMail(), "OK");
    s->buildUnsentTable();
    // The others go on; 2 and 5 wait for the next batch.
    EXPECT_EQ(s->sendBatch().end, BatchEnd::RanOut);
    // Twelve less the malformed address of member 8 and the two deferred customers, 2 and 5.
    EXPECT_EQ(s->counters().sent, 9);
    EXPECT_EQ(s->deferredCount(), 2u);
    EXPECT_EQ(s->sendBatch().end, BatchEnd::RanOut);
    EXPECT_EQ(s->counters().sent, 10);
    EXPECT_EQ(sys.historyDate("00005", "0000002").size(), 8u);
    // The third refusal of 5 leaves it unsent, and the run knows it.
    EXPECT_FALSE(s->unsentLeft());
    // Member 5 has been refused twice and is still waiting, so nothing counts as left unsent until
    // this third try fails. Only then does it become an error.
    EXPECT_EQ(s->sendBatch().end, BatchEnd::Ended);
    EXPECT_TRUE(s->unsentLeft());
    EXPECT_EQ(s->counters().otherErrors, 1);
    EXPECT_EQ(sys.historyDate("00005", "0000005"), "none");
    std::map<std::string, int> got;
    for (const auto& m : peer.messages())
        ++got[m.envelopeTo];
    // Nine from the first batch and member 2 from the second. One mail for each address shows that
    // the retries repeat nobody already served.
    EXPECT_EQ(got.size(), 10u);
    for (const auto& [to, n] : got)
        EXPECT_EQ(n, 1) << to;
    // Every refusal has its line in the log.
    std::map<std::string, int> unsent;
    // The address is the last field of a log line, so the text after the last comma tells whose
    // refusal it was.
    for (const auto& line : logOf("202612"))
        if (line.find("ST-NG") != std::string::npos)
            ++unsent[line.substr(line.rfind(',') + 1)];
    EXPECT_EQ(unsent, (std::map<std::string, int>{{"c2@example.jp", 1}, {"c5@example.jp", 3}}));
}

TEST_F(AutoSenderTest, AMailWithoutSubjectOrBodyTextIsRefused) {
    SmtpPeer peer;
    struct Case {
        const char* number;
        const char* subject;
        // A subject of blanks alone counts as no subject, and a body without lines as no text.
        // Each case leaves the other part filled, so only one reason can cause the refusal.
        std::vector<std::string> body;
    } cases[] = {{"00006", "  ", {"本文"}}, {"00008", "件名", {}}};
    for (const Case& c : cases) {
        sys.addMail(c.number, c.subject, c.body, {member(1)});
        mail::AutoSendJob job;
        job.mailNo = c.number;
        AutoSender s({sys.master, sys.work, sys.dir("ELHB"), sys.dir("ELDT"), sys.dir("ELOG"), {}, {}, {}, {}, 0, {}},
                     job, senderFor(peer));
        EXPECT_EQ(s.loadMail(), "NG") << c.number;
    }
    // No row was ever added for this number: an unknown mail gives the same "NG" as an empty one.
    mail::AutoSendJob missing;
    missing.mailNo = "09999";
    AutoSender s({sys.master, sys.work, sys.dir("ELHB"), sys.dir("ELDT"), sys.dir("ELOG"), {}, {}, {}, {}, 0, {}},
                 missing, senderFor(peer));
    EXPECT_EQ(s.loadMail(), "NG");
}

// The tray window's elapsed time: whole hours past a day, nothing negative.
TEST(AutoSendElapsed, TheElapsedTimeCountsEveryHourAndNeverGoesBelowZero) {
    using std::chrono::seconds;
    // The real duration is multiplied by the speed before it is split up: 90 seconds at speed 60
    // are 5400 seconds, shown as 01時間30分00秒.
    const struct {
        std::chrono::steady_clock::duration real;
        double speed;
        const char* text;
    } cases[] = {
        {seconds(0), 1, "00時間00分00秒"},
        {seconds(3 * 3600 + 25 * 60 + 7), 1, "03時間25分07秒"},
        {seconds(25 * 3600 + 60), 1, "25時間01分00秒"}, // not 01 hours: a day goes on counting
        {seconds(90), 60, "01時間30分00秒"},             // at the test clock's speed
        {seconds(-5), 1, "00時間00分00秒"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mail::elapsedText(c.real, c.speed), c.text);
}

} // namespace
} // namespace tmv::test
