// What the sending programs share before and after a message: the check of
// subject and body before the first message, the send journal and its fold
// into the master, and the shop-wide lock of a mail number.
#include "tests/mail/send/SendFixture.h"

#include "foundation/AddrErr.h"
#include "mail/send/BodyCheck.h"
#include "mail/send/SendJournal.h"
#include "mail/send/SendLock.h"
#include "mail/timed/AutoSender.h"
#include "platform/codec/Cp932.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::test {
namespace {

namespace fs = std::filesystem;

// Writes the bytes as they are, replacing what the file held. The temporary stream closes at the
// end of the statement, so the content is on disk before the next call reads it.
void writeRaw(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A file that can't be opened reads as an empty string, so compare with known content rather than
// with "".
std::string readFileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a new installation in sys with one mail, 00001, addressed to four customers. The
// tests act on it through the send engine by way of run(), through a SendJournal or MailSendLock
// directly, or through the tray's AutoSender, and then compare three places: what the SMTP peer
// received, what the journal folder holds and what the master says. The expected counts rest on
// the four customers: a full run sends four messages, and journalled or recorded customers lower
// that number.
class SendRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        foundation::addrErrReset();
        // All four have an address and all four are on the mail's list below. Adding or dropping
        // one changes the expected sums, such as "4件" for a whole run and "2件" where two were
        // already journalled.
        sys.addCustomers({{"0000001", "山田　太郎", "ヤマダ　タロウ", "taro@example.jp"},
                          {"0000002", "佐藤　花子", "サトウ　ハナコ", "hanako@example.jp"},
                          {"0000003", "鈴木　一", "スズキ　ハジメ", "hajime@example.jp"},
                          {"0000004", "田中　次郎", "タナカ　ジロウ", "jiro@example.jp"}});
        sys.addMail("00001", "秋のご案内", {"★Ａ★様", "ご来店お待ちしております。"},
                    {"0000001", "0000002", "0000003", "0000004"});
    }
    mail::RunOutcome run(SmtpPeer& peer, mail::EngineContext ctx) {
        // A new engine for every call, so two calls in one test act like two starts of the
        // program: what the second knows of the first comes from the database and the files. With
        // the range labelled 未送信, a customer whose send is recorded is not picked again.
        mail::SendEngine engine(std::move(ctx));
        return engine.run({"00001", "00001", "2"}, senderFor(peer), {"00001 秋", "未送信", "0001 本店"});
    }
    fs::path local() const { return sys.system() / "LOCAL"; }
    // The shop's journals, beside the send locks.
    fs::path journals() const { return sys.system() / "ELDT"; }
    // The journal files left in a folder.
    std::vector<std::string> journalNames(const fs::path& dir) const {
        std::vector<std::string> names;
        // The send locks live in the same ELDT folder, which is why the names are filtered by
        // extension. The folder must exist, since the iterator throws otherwise.
        for (const auto& e : fs::directory_iterator(dir))
            if (e.path().extension() == ".JNL")
                names.push_back(e.path().filename().string());
        return names;
    }
    SendSystem sys;
};

// ---- the body and subject, checked before the first message ---------------------------

TEST_F(SendRecordTest, AnUnreadableEmptyOrHugeBodyOrABrokenSubjectIsNeverSent) {
    std::string manyLines;
    // 10,000 lines of three bytes make 30,000 bytes, well below the 64KB of the size message, so
    // the line limit is what refuses this body.
    for (int i = 0; i < 10000; ++i)
        manyLines += "a\r\n";
    struct Case {
        const char* name;
        std::string subject;
        std::string bytes;  // the body file as stored
        const char* reason; // part of the message; "" = sendable
    } cases[] = {
        {"ordinary", "ご案内", codec::toCp932("★Ａ★様\r\n\r\nご来店ください。\r\n"), ""},
        {"random bytes", "ご案内", std::string("\xFF\xFE\x81\x20\x9F\xFD\xEF\xFF", 8) + "abc", "文字として読めない"},
        {"a NUL in the text", "ご案内", codec::toCp932("本文") + std::string(1, '\0') + "x\r\n", "制御文字"},
        {"blank lines only", "ご案内", codec::toCp932("\r\n　　\r\n   \r\n\t\r\n"), "本文が空です"},
        {"empty file", "ご案内", "", "本文が空です"},
        {"too large", "ご案内", std::string(mail::kMaxBodyBytes + 1, 'a'), "64KB までです"},
        {"too many lines", "ご案内", manyLines, "9,999 行を超えて"},
        {"line break in the subject", "ご案内\n本日限り", codec::toCp932("本文\r\n"), "見出しに改行"},
        {"blank subject", "", codec::toCp932("本文\r\n"), "見出しがありません"},
    };
    // The same body file is overwritten for each case, and lines is new each time, so a result
    // can't be left over from the case before.
    for (const Case& c : cases) {
        writeRaw(sys.system() / "ELHB" / "HN00001.TXT", c.bytes);
        mail::MailBodyLines lines;
        const std::string reason =
            mail::checkMailText(c.subject, sys.dir("ELHB") + "HN00001.TXT", sys.dir("ELHB"), lines);
        if (!*c.reason) {
            EXPECT_EQ(reason, "") << c.name;
            // The blank line in the middle counts and the final line break opens no fourth line:
            // greeting, blank, text make 3.
            EXPECT_EQ(lines.size(), 3u) << c.name;
        } else {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
            // A refused text hands out no lines at all, not even those read before the fault was
            // found.
            EXPECT_TRUE(lines.empty()) << c.name;
        }
    }
    mail::MailBodyLines none;
    // No case above wrote HN00077.TXT, so this is the plain missing file, with its own wording.
    EXPECT_NE(mail::checkMailText("件名", sys.dir("ELHB") + "HN00077.TXT", sys.dir("ELHB"), none).find("ファイルがありません"),
              std::string::npos);
    // Something else at the body's name is named for what it is, not called
    // missing, and a FIFO is not waited on.
    const std::filesystem::path at = sys.system() / "ELHB" / "HN00078.TXT";
    const std::filesystem::path real = sys.system() / "ELHB" / "HN00001.TXT";
    // The link's target is a body that would pass, so the refusal can come from nothing but the
    // link itself.
    writeRaw(real, codec::toCp932("本文\r\n"));
    // Functions rather than ready-made objects, because all three use the same name and each can
    // be made only after the one before is removed. An ASSERT inside one of them leaves that
    // function, not the test.
    const std::pair<const char*, std::function<void()>> plants[] = {
        {"リンク", [&] { std::filesystem::create_symlink(real, at); }},
        {"ファイルではありません", [&] { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
        {"ファイルではありません", [&] { std::filesystem::create_directory(at); }},
    };
    for (const auto& [what, plant] : plants) {
        plant();
        const std::string reason = mail::checkMailText("件名", at.string(), sys.dir("ELHB"), none);
        EXPECT_NE(reason.find(at.string()), std::string::npos) << reason;
        EXPECT_NE(reason.find(what), std::string::npos) << reason;
        // "ファイルではありません" itself ends in ありません, so the search includes the text after the line break
        // to pick out the missing-file message alone.
        EXPECT_EQ(reason.find("ありません。\rメール準備"), std::string::npos) << reason;
        EXPECT_TRUE(none.empty());
        // Removes the link and not its target, and frees the name for the next plant.
        std::filesystem::remove(at);
    }
}

TEST_F(SendRecordTest, BothSendersRefuseABadBodyBeforeTheFirstMessage) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.started());
    // Line breaks and one full-width space: the file has bytes in it but counts as empty.
    writeRaw(sys.system() / "ELHB" / "HN00001.TXT", codec::toCp932("\r\n　\r\n"));
    const mail::RunOutcome outcome = run(peer, sys.context());
    // rfind with position 0 matches at the start or not at all, so this is a prefix test. The
    // particular reason follows after the \r and is looked for separately.
    EXPECT_EQ(outcome.summary.message.rfind("メール本文かタイトルにエラーがあります\r", 0), 0u);
    EXPECT_NE(outcome.summary.message.find("本文が空です"), std::string::npos) << outcome.summary.message;

    mail::AutoSendJob job;
    job.mailNo = "00001";
    mail::AutoSender tray({sys.master, sys.work, sys.dir("ELHB"), sys.dir("ELDT"), sys.dir("ELOG"), {}, {}, {}, {},
                           0, sys.dir("LOCAL")},
                          job, senderFor(peer));
    // The tray refuses while loading the mail, before any sending is asked of it. The return value
    // says just "NG"; the text for the user comes from loadProblem().
    EXPECT_EQ(tray.loadMail(), "NG");
    EXPECT_NE(tray.loadProblem().find("本文が空です"), std::string::npos) << tray.loadProblem();
    EXPECT_TRUE(peer.messages().empty());
    // "none" is the fixture's answer for a customer without a history row.
    EXPECT_EQ(sys.historyDate("00001", "0000001"), "none");
}

// ---- the journal and its fold --------------------------------------------------------

TEST_F(SendRecordTest, AFoldRecordsHistoryCountersAndTheMailRowOnceEvenWhenRepeated) {
    // Member 2 had the mail before (a resend changes no counter).
    sys.master.execute("INSERT INTO \"MC_お客様メール履歴\" VALUES ('00001', '0000002', '20261101', '100000')");
    sys.master.execute("UPDATE \"M1_お客様マスタ\" SET M1SakEka = 3 WHERE M1KaiBan = '0000002'");
    // The mail's count starts at 1 for member 2's earlier send. The fold adds the two first-time
    // members 1 and 3, so check() expects 3.
    sys.master.execute("UPDATE \"M6_メールマスタ\" SET M6PrnKaz = 1 WHERE M6EmlBan = '00001'");
    const std::vector<mail::JournalEntry> entries{{"0000001", "20261215", "093000"},
                                                  {"0000002", "20261215", "093001"},
                                                  {"0000003", "20261215", "093002"}};
    {
        // The block ends this journal object before the file is touched by hand. Its end neither
        // folds nor removes the file, so the lines stay for the next object.
        mail::SendJournal journal(journals(), "00001");
        for (const auto& e : entries)
            ASSERT_TRUE(journal.append(e));
    }
    // A line cut short by the death of its writer stands for nothing.
    {
        std::ofstream(mail::journalFile(journals(), "00001"), std::ios::binary | std::ios::app) << "00001,0000004,2026";
    }
    // Three whole lines count; the fourth has half a date and no line end.
    EXPECT_EQ(mail::readJournal(mail::journalFile(journals(), "00001")).size(), 3u);
    // A second object on the same file: what it reports as pending can come only from the lines on
    // disk.
    mail::SendJournal journal(journals(), "00001");
    EXPECT_TRUE(journal.pending("0000003"));
    EXPECT_FALSE(journal.pending("0000004"));
    const mail::FoldResult folded = journal.fold(sys.master);
    ASSERT_TRUE(folded.ok) << folded.error;
    // Members 1 and 3. Member 2 already has a history row, so its date moves from 20261101 to
    // 20261215 while its counter stays at 3.
    EXPECT_EQ(folded.firstTime, 2);
    EXPECT_FALSE(fs::exists(mail::journalFile(journals(), "00001")));
    // Run after both folds with the same expected values, so any double counting by the second
    // fold shows here.
    auto check = [&] {
        EXPECT_EQ(sys.historyDate("00001", "0000001"), "20261215");
        EXPECT_EQ(sys.historyDate("00001", "0000002"), "20261215");
        EXPECT_EQ(sys.historyDate("00001", "0000004"), "none");
        EXPECT_EQ(sys.counter("0000001"), 1);
        EXPECT_EQ(sys.counter("0000002"), 3);
        EXPECT_EQ(sys.counter("0000003"), 1);
        EXPECT_EQ(sys.mailCount("00001"), 3);
        const auto hms = sys.master.scalar("SELECT M6PrnHMS FROM \"M6_メールマスタ\" WHERE M6EmlBan = '00001'");
        // The mail row takes the time of the latest entry, member 3's.
        EXPECT_EQ(std::get<std::string>(*hms), "093002");
    };
    check();
    // Death between the commit and the emptying: the same lines folded again.
    const mail::FoldResult again = mail::foldEntries(sys.master, "00001", entries);
    EXPECT_TRUE(again.ok);
    // By now all three have history rows, so nobody counts as new and no counter moves. This is
    // what makes a repeated fold harmless.
    EXPECT_EQ(again.firstTime, 0);
    check();
}

TEST_F(SendRecordTest, AFoldThatFailsKeepsTheJournalForTheNextOne) {
    // A second connection to the same master that can't write, so the fold fails while sys.master
    // stays usable for the retry.
    auto readOnly = db::Database::open(sys.system() / "DATA" / "TMV_MST.MDB", db::Database::Mode::ReadOnly);
    mail::SendJournal journal(journals(), "00001");
    journal.append({"0000001", "20261215", "093000"});
    const mail::FoldResult failed = journal.fold(readOnly);
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.error, "");
    // After a failed fold the entry must survive both in the object and, as checked next, in the
    // file: the same object retries below, and a restarted program would have just the file.
    EXPECT_EQ(journal.pendingCount(), 1u);
    EXPECT_EQ(mail::readJournal(mail::journalFile(journals(), "00001")).size(), 1u);
    EXPECT_EQ(sys.historyDate("00001", "0000001"), "none");
    EXPECT_TRUE(journal.fold(sys.master).ok);
    EXPECT_EQ(sys.historyDate("00001", "0000001"), "20261215");
    // One and not two: the failed attempt left nothing behind in the master that the second could
    // add to.
    EXPECT_EQ(sys.mailCount("00001"), 1);
}

TEST_F(SendRecordTest, AMasterLockedByAnotherUserLosesNoRecord) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.started());
    auto other = db::Database::open(sys.system() / "DATA" / "TMV_MST.MDB");
    // Takes the write lock at once, before any write. The run can still read its customers but
    // can't record the sends.
    other.exec("BEGIN IMMEDIATE"); // another user writes for a long time
    // A short wait, so that the run gives up on the lock soon instead of holding up the test.
    sys.master.setBusyTimeout(200);
    const mail::RunOutcome first = run(peer, sys.context());
    // The sends count as done although recording failed: the message gives the number first and
    // the trouble after a blank line.
    EXPECT_EQ(first.summary.message.rfind("4件　送信しました\r\r送信の記録をデータベースに書き込めませんでした", 0), 0u)
        << first.summary.message;
    EXPECT_EQ(peer.messages().size(), 4u);
    EXPECT_EQ(sys.historyDate("00001", "0000001"), "none");
    // The four sends exist in the journal alone at this point; losing it would make the next run
    // mail everybody again.
    EXPECT_EQ(mail::readJournal(mail::journalFile(journals(), "00001")).size(), 4u);
    other.exec("ROLLBACK");
    // The next run records them first and sends nobody twice.
    EXPECT_EQ(run(peer, sys.context()).summary.message, "条件にあてはまるデータはありませんでした");
    // The peer keeps the messages of both runs, so an unchanged 4 means the second run sent none.
    EXPECT_EQ(peer.messages().size(), 4u);
    for (const char* m : {"0000001", "0000002", "0000003", "0000004"}) {
        EXPECT_NE(sys.historyDate("00001", m), "none") << m;
        EXPECT_EQ(sys.counter(m), 1) << m;
    }
    EXPECT_EQ(sys.mailCount("00001"), 4);
}

TEST_F(SendRecordTest, WhatADeadRunLeftInTheJournalIsRecordedAndNotSentAgain) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.started());
    // The run before died after the server had taken the mails of members 1 and 3.
    {
        mail::SendJournal journal(journals(), "00001");
        journal.append({"0000001", "20261214", "180000"});
        journal.append({"0000003", "20261214", "180001"});
    }
    const mail::RunOutcome outcome = run(peer, sys.context());
    // Four customers less the two in the journal. The fold has to come before the selection, or
    // members 1 and 3 would be picked again.
    EXPECT_EQ(outcome.summary.message, "2件　送信しました");
    // A multiset, because a set would hide a second message to the same address.
    std::multiset<std::string> to;
    for (const auto& m : peer.messages())
        to.insert(m.envelopeTo);
    EXPECT_EQ(to, (std::multiset<std::string>{"hanako@example.jp", "jiro@example.jp"}));
    // The day comes from the journal line, when the server took the mail, and not from the run
    // that folded it.
    EXPECT_EQ(sys.historyDate("00001", "0000001"), "20261214");
    for (const char* m : {"0000001", "0000002", "0000003", "0000004"})
        EXPECT_EQ(sys.counter(m), 1) << m;
    // Two folded from the dead run and two sent by this one.
    EXPECT_EQ(sys.mailCount("00001"), 4);
    EXPECT_TRUE(journalNames(journals()).empty());
    EXPECT_TRUE(journalNames(local()).empty());
}

TEST_F(SendRecordTest, LeftoverJournalsOfMailsNobodySendsAreFoldedAtStartAndRemoved) {
    // A journal an older build left in the PC's local folder (lines without
    // shop and address)...
    writeRaw(mail::journalFile(local(), "00001"), "00001,0000002,20261214,180000\r\n");
    // ...and one of the shop's, of a mail number that is no file name as it stands.
    sys.addMail("A-1", "別件", {"本文"}, {"0000004"});
    {
        mail::SendJournal journal(journals(), "A-1");
        journal.append({"0000004", "20261214", "180500", "0001", "jiro@example.jp"});
        // Marks the log line as already written, so the fold records the send in the master
        // without logging it a second time.
        journal.markLogged("0000004");
    }
    // The characters of "A-1" appear as their hexadecimal codes after an X: 41, 2D and 31.
    EXPECT_EQ(mail::journalFile(journals(), "A-1").filename(), "SOUSINX412D31.JNL");
    // An empty leftover (a run killed before its first line was whole).
    writeRaw(mail::journalFile(journals(), "00002"), "00002,00000");
    // An empty result means that no journal gave trouble. Both folders are handled in the one
    // call.
    EXPECT_TRUE(mail::foldLeftoverSendJournals(journals(), local(), sys.dir("ELOG"), sys.master, "TMVL020").empty());
    EXPECT_EQ(sys.historyDate("00001", "0000002"), "20261214");
    EXPECT_EQ(sys.historyDate("A-1", "0000004"), "20261214");
    EXPECT_EQ(sys.mailCount("A-1"), 1);
    EXPECT_TRUE(journalNames(journals()).empty());
    EXPECT_TRUE(journalNames(local()).empty());
    EXPECT_TRUE(sys.logLines().empty()); // every line of these was in the log already
}

TEST_F(SendRecordTest, ALateFoldOfAnOlderRunNeverPutsAnOlderTimeBack) {
    // PC B sent member 1 again on the 16th after PC A's run of the 15th died;
    // A's journal is folded only afterwards.
    sys.master.execute("INSERT INTO \"MC_お客様メール履歴\" VALUES ('00001', '0000001', '20261216', '120000')");
    sys.master.execute("UPDATE \"M1_お客様マスタ\" SET M1SakEka = 1, M1SakSfb = '20261216' WHERE M1KaiBan = '0000001'");
    sys.master.execute("UPDATE \"M6_メールマスタ\" SET M6PrnYMD = '20261216', M6PrnHMS = '120000', M6PrnKaz = 1"
                       " WHERE M6EmlBan = '00001'");
    // Folded straight from a list, without a journal file. Member 1's entry is a day older than
    // the recorded send; member 2's is a first send.
    const mail::FoldResult folded =
        mail::foldEntries(sys.master, "00001", {{"0000001", "20261215", "093000"}, {"0000002", "20261215", "093001"}});
    ASSERT_TRUE(folded.ok) << folded.error;
    // Member 2 alone; member 1 has a history row from the 16th.
    EXPECT_EQ(folded.firstTime, 1);
    EXPECT_EQ(sys.historyDate("00001", "0000001"), "20261216");
    EXPECT_EQ(sys.historyDate("00001", "0000002"), "20261215");
    EXPECT_EQ(std::get<std::string>(*sys.master.scalar("SELECT M1SakSfb FROM \"M1_お客様マスタ\" WHERE M1KaiBan = '0000001'")),
              "20261216");
    // Date and time are joined and compared as one value, so a newer date paired with the older
    // run's time would be caught too.
    EXPECT_EQ(std::get<std::string>(*sys.master.scalar(
                  "SELECT M6PrnYMD || M6PrnHMS FROM \"M6_メールマスタ\" WHERE M6EmlBan = '00001'")),
              "20261216120000");
    // Counting and dating are separate: member 2 raises the count from 1 to 2 although the mail
    // row keeps the later time of the 16th.
    EXPECT_EQ(sys.mailCount("00001"), 2);
    EXPECT_EQ(sys.counter("0000001"), 1);
    // A newer line does replace the time.
    ASSERT_TRUE(mail::foldEntries(sys.master, "00001", {{"0000001", "20261217", "080000"}}).ok);
    EXPECT_EQ(sys.historyDate("00001", "0000001"), "20261217");
}

TEST_F(SendRecordTest, TheFoldWritesTheLogLinesADeadRunLeftOut) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.started());
    // The run before died after the server had taken members 1 and 3; its
    // log line of member 3 was never written.
    {
        mail::SendJournal journal(journals(), "00001");
        journal.append({"0000001", "20261214", "180000", "0001", "taro@example.jp"});
        // Member 1 is marked and member 3 is not, and that mark is the one thing by which the fold
        // can tell whose log line is still owed.
        journal.markLogged("0000001");
        journal.append({"0000003", "20261214", "180001", "0001", "hajime@example.jp"});
    }
    const mail::RunOutcome outcome = run(peer, sys.context());
    EXPECT_EQ(outcome.summary.message, "2件　送信しました");
    std::map<std::string, int> okLines;
    for (const std::string& line : sys.logLines())
        if (line.find("ST-OK") != std::string::npos)
            for (const char* address : {"taro@", "hanako@", "hajime@", "jiro@"})
                if (line.find(address) != std::string::npos)
                    ++okLines[address];
    // hajime@ comes from the fold, hanako@ and jiro@ from this run's own sends. taro@ is absent
    // because its entry was marked as logged; a line for it here would be a duplicate.
    EXPECT_EQ(okLines, (std::map<std::string, int>{{"hanako@", 1}, {"hajime@", 1}, {"jiro@", 1}}));
}

TEST_F(SendRecordTest, SomethingElseThanAFileAtTheJournalsNameIsRefusedByName) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.started());
    const fs::path victim = sys.home.path() / "victim.txt";
    // The link's target. Its content is compared at the end, so writing through the link, by
    // appending or by emptying, would show.
    writeRaw(victim, "private\n");
    const fs::path name = mail::journalFile(journals(), "00001");
    struct Case {
        const char* what;
        std::function<void()> plant;
    } cases[] = {
        {"fifo", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0660), 0); }},
        {"link to a file", [&] { fs::create_symlink(victim, name); }},
        {"folder", [&] { fs::create_directory(name); }},
    };
    // All cases use the journal's own name in turn, and the peer is shared, so a message sent in
    // an earlier case would also fail the later ones.
    for (const Case& c : cases) {
        c.plant();
        const auto started = std::chrono::steady_clock::now();
        const mail::RunOutcome outcome = run(peer, sys.context());
        // Opening a FIFO normally waits until somebody opens the other end, and nobody does here.
        // The steady clock keeps the limit free of changes to the system time.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.what;
        EXPECT_EQ(outcome.end, mail::RunEnd::Refused) << c.what;
        // The full path must be in the message, so that the user can find the thing that is in the
        // way.
        EXPECT_NE(outcome.summary.message.find(name.string()), std::string::npos) << c.what << ": " << outcome.summary.message;
        EXPECT_TRUE(peer.messages().empty()) << c.what;
        // Removes the planted thing and not a link's target; otherwise the next plant would find
        // the name taken.
        fs::remove(name);
    }
    EXPECT_EQ(readFileText(victim), "private\n");
}

TEST_F(SendRecordTest, ASendLeavesNoJournalBehind) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.started());
    EXPECT_EQ(run(peer, sys.context()).summary.message, "4件　送信しました");
    // The second run finds everybody recorded. The checks below thus cover a run that sent and one
    // that had nothing to send.
    EXPECT_EQ(run(peer, sys.context()).summary.message, "条件にあてはまるデータはありませんでした");
    EXPECT_TRUE(journalNames(journals()).empty());
    EXPECT_TRUE(journalNames(local()).empty());
}

// ---- one sender per mail -------------------------------------------------------------

TEST_F(SendRecordTest, ASecondSenderOfTheSameMailSaysWhoSendsItAndChangesNothing) {
    SmtpPeer peer;
    ASSERT_TRUE(peer.started());
    // Another PC (its own local folder) holds the mail.
    std::string refusal;
    // The claim lasts as long as this object. It is taken in the shop's ELDT folder, the place all
    // senders share, and not in a PC's local folder.
    auto other = mail::MailSendLock::acquire(sys.system() / "ELDT", "00001", "TMVL200", refusal);
    ASSERT_TRUE(other) << refusal;
    char host[256] = {};
    // The array starts zeroed and the last byte is held back, so the name stays terminated even if
    // it is cut.
    gethostname(host, sizeof host - 1);

    const mail::RunOutcome refused = run(peer, sys.context());
    EXPECT_EQ(refused.end, mail::RunEnd::Refused);
    // The lock was taken by this very process, so the PC named in the message is this machine.
    EXPECT_EQ(refused.summary.message, std::string("メール番号 00001 は、ＰＣ「") + host +
                                           "」で送信中です。\r送信が終わってからやり直してください。");
    EXPECT_TRUE(peer.messages().empty());
    EXPECT_TRUE(sys.logLines().empty()); // not even a log block
    EXPECT_EQ(sys.historyDate("00001", "0000001"), "none");

    mail::AutoSendJob job;
    job.mailNo = "00001";
    mail::AutoSender tray({sys.master, sys.work, sys.dir("ELHB"), sys.dir("ELDT"), sys.dir("ELOG"), {}, {}, {}, {},
                           0, sys.dir("LOCAL")},
                          job, senderFor(peer));
    // The tray meets the same lock through claim(), which returns false and puts the text for the
    // user in refusal.
    EXPECT_FALSE(tray.claim(refusal));
    EXPECT_NE(refusal.find("で送信中です"), std::string::npos);

    // Destroying the object releases the claim, and the next run goes through without any clearing
    // up.
    other.reset(); // that sender has ended
    EXPECT_EQ(run(peer, sys.context()).summary.message, "4件　送信しました");
    // Exactly one round of four: the refused run added nothing before it.
    EXPECT_EQ(peer.messages().size(), 4u);
}

} // namespace
} // namespace tmv::test
