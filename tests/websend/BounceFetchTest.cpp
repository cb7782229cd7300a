// The bounce and unsubscribe fetch without a screen: the line rules, the
// spool's framing, the application to the databases, and whole runs against
// a real dovecot (mails in many pieces, stuffed dots, an empty mailbox, a
// wrong password, a silent server, a busy database).
#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "platform/db/Database.h"
#include "tests/support/ChildPeak.h"
#include "tests/support/Pop3Peer.h"
#include "tests/support/SmtpPeer.h"
#include "tests/support/TempHome.h"
#include "websend/BounceApply.h"
#include "websend/BounceFetch.h"
#include "websend/BounceSpool.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tmv::test {
namespace {
namespace fs = std::filesystem;
using websend::BounceFindings;
using websend::BounceParser;

// Treats the lines as one mail: startMail clears what a previous mail left, each line goes in
// without its line end, and take hands over the findings. A fresh parser per call keeps the cases
// from influencing each other.
BounceFindings parseLines(const std::vector<std::string>& lines) {
    BounceParser p;
    p.startMail();
    for (const auto& l : lines)
        p.line(l);
    return p.take();
}

using Strings = std::vector<std::string>;

// Each case compares all three lists in full, order included, so an empty list in the table
// asserts that nothing of that kind was found, not that it is left unchecked.
TEST(BounceParser, LineRules) {
    struct Case {
        const char* name;
        Strings lines;
        Strings bounced, unsubscribed, refused;
    };
    // 53 letters plus the 12 bytes of "@example.com" make 65. The domain part has only 11 bytes,
    // so it is the length of the whole address that gets this one refused.
    const std::string long65 = std::string(53, 'a') + "@example.com"; // 65 bytes
    // The whole address is only 36 bytes, far below the 65 above, so a refusal here can come from
    // the domain's length alone.
    const std::string longDomain = "a@" + std::string(30, 'b') + ".com";  // domain of 34
    const Case cases[] = {
        {"heading then reason", {"<a@example.jp>:", "Sorry, no mailbox here by that name. (#5.1.1)"},
         {"a@example.jp"}, {}, {}},
        {"one line between", {"<a@example.jp>:", "(other)", "no mailbox here by that name"}, {}, {}, {}},
        {"two reason lines", {"<a@example.jp>:", "no mailbox here by that name", "no mailbox here by that name"},
         {"a@example.jp"}, {}, {}},
        {"Final-Recipient plain", {"Final-Recipient: rfc822; b@example.jp"}, {"b@example.jp"}, {}, {}},
        {"Final-Recipient in brackets", {"Final-Recipient: rfc822; <c@example.jp>"}, {"c@example.jp"}, {}, {}},
        {"quoted local part", {"Final-Recipient: rfc822; \"d.x\"@example.jp"}, {"d.x@example.jp"}, {}, {}},
        {"no blank after the semicolon", {"Final-Recipient: rfc822;e@example.jp"}, {"e@example.jp"}, {}, {}},
        {"no type", {"Final-Recipient: f@example.jp"}, {"f@example.jp"}, {}, {}},
        {"empty address", {"Final-Recipient: rfc822;", "Final-Recipient:", "sendstopqxweb:", "sendstopqxweb:  "},
         {}, {}, {}},
        {"field name in lower case", {"final-recipient: rfc822; g@example.jp"}, {}, {}, {}},
        {"repeated address",
         {"Final-Recipient: rfc822; h@example.jp", "<h@example.jp>:", "no mailbox here by that name"},
         {"h@example.jp"}, {}, {}},
        {"unsubscribe", {"sendstopqxweb: i@example.jp ", "sendstopqxweb:i@example.jp"}, {},
         {"i@example.jp", "i@example.jp"}, {}},
        {"marker not at the start", {"> sendstopqxweb: j@example.jp"}, {}, {}, {}},
        {"bounce wins", {"Final-Recipient: rfc822; k@example.jp sendstopqxweb: x@y.jp"},
         {"k@example.jp"}, {}, {}},
        {"comment after the address", {"Final-Recipient: rfc822; l@example.jp (x)"}, {"l@example.jp"}, {}, {}},
        {"too long", {"Final-Recipient: rfc822; " + long65, "sendstopqxweb: " + long65}, {}, {},
         {long65, long65}},
        {"domain too long", {"Final-Recipient: rfc822; " + longDomain}, {}, {}, {longDomain}},
        {"domain after the last @", {"Final-Recipient: rfc822; \"a@b\"@example.jp"}, {"a@b@example.jp"}, {}, {}},
    };
    // The checks are EXPECT and carry the case's name, so one broken rule does not hide the result
    // of the cases after it.
    for (const Case& c : cases) {
        const auto f = parseLines(c.lines);
        EXPECT_EQ(f.bounced, c.bounced) << c.name;
        EXPECT_EQ(f.unsubscribed, c.unsubscribed) << c.name;
        EXPECT_EQ(f.refused, c.refused) << c.name;
    }
    EXPECT_EQ(websend::domainOf("a@b@example.jp"), "example.jp");
}

TEST(BounceParser, ANewMailForgetsTheHeading) {
    BounceParser p;
    p.startMail();
    p.line("<a@example.jp>:");
    p.startMail();
    p.line("no mailbox here by that name");
    EXPECT_TRUE(p.findings().bounced.empty());
}

// The spool frames mails by their end line and keeps lines whole whatever
// the pieces were; stuffed lines come back as the mail had them.
TEST(BounceSpool, PiecesAndDotsComeBackLineForLine) {
    TempHome home;
    const fs::path spool = home / "WBXL110.DAT";
    // The mail as it stood before transfer, with no dots stuffed yet. It holds the two awkward
    // lines: a lone dot, which unstuffed would read as the end of the mail, and one that already
    // starts with two dots.
    const std::string mail1 = "Subject: a\r\n\r\n.\r\n..two\r\nsendstopqxweb: x@example.jp\r\n";
    const std::string mail2 = "no line end at the end";
    {
        websend::SpoolWriter w(spool);
        // The octet count is written into the header line as given and is not compared with what
        // follows: 10 here and 3 for the second mail are both smaller than the text really
        // spooled.
        w.beginMail(10, "uid1");
        // The view points at the loop's own variable, so piece must take the byte before it
        // returns. The writer also has to remember between calls whether it is at the start of a
        // line, since only a dot there is doubled.
        for (char c : mail1) // one byte a piece: every boundary inside a line
            w.piece(std::string_view(&c, 1));
        w.endMail();
        w.beginMail(3, "uid2");
        // This mail lacks a closing line end. endMail has to add one, or the end dot would stick
        // to the last line and the mail would not be closed.
        w.piece(mail2);
        w.endMail();
        ASSERT_TRUE(w.commit());
    }
    // Exactly one dot is added to each line that starts with one: "." becomes "..", and "..two"
    // becomes "...two". The single "." lines are the ends of the two mails.
    EXPECT_EQ(readFile(spool), "+OK 10 octets uid1\r\nSubject: a\r\n\r\n..\r\n...two\r\nsendstopqxweb: x@example.jp\r\n.\r\n"
                               "+OK 3 octets uid2\r\nno line end at the end\r\n.\r\n");
    Strings uids, lines;
    // The first callback gets the uid from each mail's header line, the second each line without
    // its line end and without the stuffed dot. The lines arrive as views, so they are copied into
    // strings to outlast the call.
    ASSERT_TRUE(websend::readSpool(
        spool, [&](const std::string& u) { uids.push_back(u); }, [&](std::string_view l) { lines.emplace_back(l); }));
    EXPECT_EQ(uids, (Strings{"uid1", "uid2"}));
    EXPECT_EQ(lines, (Strings{"Subject: a", "", ".", "..two", "sendstopqxweb: x@example.jp", "no line end at the end"}));
}

TEST(BounceSpool, AWriterThatIsNotCommittedLeavesTheOldSpool) {
    TempHome home;
    const fs::path spool = home / "WBXL110.DAT";
    writeFile(spool, "old");
    {
        // The writer is destroyed in the middle of a mail, with neither endMail nor commit, as
        // when a fetch breaks off.
        websend::SpoolWriter w(spool);
        w.beginMail(1, "u");
        w.piece("half");
    }
    EXPECT_EQ(readFile(spool), "old");
    // The name searched for ends in a dot, so the spool itself does not match; only a leftover
    // such as WBXL110.DAT.tmp4242 would.
    for (const auto& entry : fs::directory_iterator(home.path()))
        EXPECT_EQ(entry.path().filename().string().find("WBXL110.DAT."), std::string::npos) << entry.path();
}

// ---- the databases -------------------------------------------------------------------------------------------

struct Customers {
    // Declared first and therefore destroyed last: both databases are closed before the folder
    // that holds their files goes away.
    TempHome home;
    db::Database master, work;
    // The tables must exist in the master file before a run uses it. The file is then open twice,
    // directly as master and attached to work, so the tests set up and read rows through one
    // connection while applyFindings works through the other.
    Customers() {
        master = db::Database::open(home / "TMV_MST.MDB", db::Database::Mode::ReadWriteCreate);
        extraction::createMasterSchema(master);
        work = db::Database::open(home / "TMV_TRN.MDB", db::Database::Mode::ReadWriteCreate);
        work.attach(home / "TMV_MST.MDB", "master");
    }
    // The flag starts as "1". The tests expect "2" after an unsubscribe and "3" after a bounce, so
    // "1" at the end means the customer was left alone.
    void add(const std::string& member, const std::string& address, const std::string& flag = "1") {
        master.execute("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1EmaAdr, M1EmaOsr, M1MisBan, M1KikBan) "
                       "VALUES (?, ?, ?, '0001', '01')",
                       {member, address, flag});
    }
    // Gives "" when the customer is missing and also when the column holds something other than
    // text, so a comparison with a real flag fails instead of throwing.
    std::string flag(const std::string& member) {
        auto v = master.scalar("SELECT M1EmaOsr FROM \"M1_お客様マスタ\" WHERE M1KaiBan = ?", {member});
        return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : "";
    }
    // "status,created,applied" of an error row, "" when none.
    std::string errorRow(const std::string& address) {
        // The fourth field is the address's domain, so an expected value reads for example
        // "2,20261217,20261217,example.jp". An empty applied date leaves two commas side by side.
        auto st = master.prepare(
            "SELECT L1StaTus, L1DatSak, L1DatUpd, L1EmaDma FROM \"L1_メールエラー\" WHERE L1ErrMad = ?");
        st.bind(1, address);
        if (!st.step())
            return "";
        return st.text(0) + "," + st.text(1) + "," + st.text(2) + "," + st.text(3);
    }
};

TEST(BounceApply, BouncesUnsubscribesAndEarlierPendingRows) {
    Customers c;
    c.add("0000001", "a@example.jp");
    c.add("0000002", "a@example.jp");
    c.add("0000003", "o'neil@example.jp");
    c.add("0000004", "");
    c.add("0000005", "later@example.jp");
    c.add("0000006", "both@example.jp");
    // This row is already marked applied ("2") but no customer has the address. As it bounces
    // again, the run must set it back to pending ("1") while keeping both of its old dates.
    c.master.execute("INSERT INTO \"L1_メールエラー\" VALUES ('seen@example.jp', 'example.jp', '2', '20250101', "
                     "'20250102', '')");
    // A pending row that is not among today's findings, while customer 0000005 now has its
    // address. It shows that a run also works off rows left by earlier runs.
    c.master.execute("INSERT INTO \"L1_メールエラー\" VALUES ('later@example.jp', 'example.jp', '1', '20250101', "
                     "'', '')");
    BounceFindings f;
    f.bounced = {"a@example.jp", "seen@example.jp", "nobody@example.jp", "both@example.jp"};
    f.unsubscribed = {"o'neil@example.jp", "both@example.jp", "none@example.jp"};
    const auto r = websend::applyFindings(c.work, f, "20261217");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(c.flag("0000001"), "3");
    EXPECT_EQ(c.flag("0000002"), "3");
    EXPECT_EQ(c.flag("0000003"), "2");
    EXPECT_EQ(c.flag("0000004"), "1") << "an empty address is never matched";
    EXPECT_EQ(c.flag("0000005"), "3") << "a row of an earlier run applies once a customer has it";
    EXPECT_EQ(c.flag("0000006"), "3") << "bounce after unsubscribe";
    EXPECT_EQ(c.errorRow("a@example.jp"), "2,20261217,20261217,example.jp");
    EXPECT_EQ(c.errorRow("seen@example.jp"), "1,20250101,20250102,example.jp") << "no customer: stays pending";
    EXPECT_EQ(c.errorRow("nobody@example.jp"), "1,20261217,,example.jp");
    EXPECT_EQ(c.errorRow("later@example.jp"), "2,20250101,20261217,example.jp");
    // Counts customers, not addresses: 0000001 and 0000002 share one address, and 0000005 and
    // 0000006 make four. Customer 0000006 is also one of the two stopped below, because the
    // unsubscribe was applied before the bounce replaced it.
    EXPECT_EQ(r.customersBounced, 4);
    EXPECT_EQ(r.customersStopped, 2);
    // The table must be in the work database itself ("main"), not in the attached master.
    EXPECT_TRUE(c.work.tableExists("WrkWBXL200_1", "main"));
}

// The work table of the pending rows is rebuilt by every run in the run's
// transaction, on the work database's own settings: the second run of a day,
// which drops the first run's table, peaks where the first did (filled by a
// CREATE … AS SELECT, the dropped table's pages are copied to memory, here
// about 20 MB), and the table holds every pending row in address order.
TEST(BounceApply, TheSecondRunOfADayTakesNoMoreMemory) {
    Customers c;
    constexpr int kPending = 300'000;
    {
        // One transaction spares a commit for each of the 300,000 rows. It must be committed
        // before the runs, since their own connections would not see uncommitted rows.
        db::Transaction tx(c.master);
        auto insert = c.master.prepare("INSERT INTO \"L1_メールエラー\" VALUES (?, 'example.jp', '1', '20250101', "
                                       "'', '')");
        for (int n = 0; n < kPending; ++n) {
            insert.reset();
            // Adding 1,000,000 keeps every number at seven digits, from 1000000 to 1299999, so the
            // addresses sort as text in the same order as by number. No customer has any of them,
            // so all rows stay pending.
            insert.bind(1, "nobody" + std::to_string(1'000'000 + n) + "@example.jp");
            insert.run();
        }
        tx.commit();
    }
    auto run = [&] {
        // The run opens its own connection instead of using c.work, so that it has the real work
        // settings. Its result comes back only as an exit code: 0 when it succeeded with all rows
        // pending, otherwise 2.
        const ChildPeak child = peakInChild([&] {
            auto work = db::Database::open(c.home / "TMV_TRN.MDB");
            foundation::applyWorkDbSettings(work);
            work.attach(c.home / "TMV_MST.MDB", "master");
            const auto r = websend::applyFindings(work, {}, "20261217");
            return r.ok && r.pendingRows == kPending ? 0 : 2;
        });
        EXPECT_EQ(child.exitCode, 0);
        return child.peakKb;
    };
    // The two initialisers are evaluated from left to right, so first really is the run that finds
    // no earlier work table and second the one that has to drop it.
    const long first = run(), second = run();
    // The allowance of 6 MB is well below the roughly 20 MB a copy of the dropped pages would
    // cost, yet leaves room for noise. A second run that needs less gives a negative difference
    // and passes.
    EXPECT_LT(second - first, 6 * 1024) << first << " kB against " << second << " kB";
    // In address order: no row follows one with a later address.
    EXPECT_EQ(c.work.scalar("SELECT count(*) FROM \"WrkWBXL200_1\" AS a JOIN \"WrkWBXL200_1\" AS b "
                            "ON b.rowid = a.rowid + 1 WHERE b.L1ErrMad <= a.L1ErrMad"),
              db::Value{std::int64_t{0}});
    // The check of neighbouring rows would also pass on an empty table, so the row count is needed
    // to give it meaning.
    EXPECT_EQ(c.work.scalar("SELECT count(*) FROM \"WrkWBXL200_1\""), db::Value{std::int64_t{kPending}});
}

TEST(BounceApply, ABusyMasterChangesNothing) {
    Customers c;
    c.add("0000001", "a@example.jp");
    auto other = db::Database::open(c.home / "TMV_MST.MDB");
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without a change being made. Until the
    // rollback no other connection can write to the master.
    other.exec("BEGIN IMMEDIATE");
    // Bounds the wait for the lock, so the run gives up after about 100 ms.
    c.work.setBusyTimeout(100);
    BounceFindings f;
    f.bounced = {"a@example.jp"};
    f.unsubscribed = {"a@example.jp"};
    const auto r = websend::applyFindings(c.work, f, "20261217");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    other.exec("ROLLBACK");
    // The customer's flag and the error row are both checked, because a run that failed halfway
    // could have written one without the other.
    EXPECT_EQ(c.flag("0000001"), "1");
    EXPECT_EQ(c.errorRow("a@example.jp"), "");
}

// ---- whole runs against dovecot ------------------------------------------------------------------------------

std::string bounceMail(const std::string& address) {
    // The reason has to follow the bracketed heading directly; with a line in between the parser
    // would not count the address.
    return "From: MAILER-DAEMON@example.jp\r\nSubject: failure notice\r\n\r\n"
           "Hi. This is the qmail-send program.\r\n\r\n<" +
           address + ">:\r\nSorry, no mailbox here by that name. (#5.1.1)\r\n";
}
std::string dsnMail(const std::string& address) {
    return "Subject: Delivery Status Notification\r\nContent-Type: multipart/report\r\n\r\n"
           "Reporting-MTA: dns; mx.example.jp\r\n\r\nFinal-Recipient: rfc822;" +
           address + "\r\nAction: failed\r\n";
}
std::string stopMail(const std::string& address) {
    return "Subject: stop\r\n\r\nsendstopqxweb: " + address + "\r\n";
}

TEST(BounceFetchRun, AMailboxIsEmptiedOnlyAfterEverythingIsApplied) {
    Customers c;
    c.add("0000001", "gone@example.jp");
    c.add("0000002", "dsn@example.jp");
    c.add("0000003", "stop@example.jp");
    Pop3Peer peer;
    ASSERT_TRUE(peer.started());
    peer.deliver(bounceMail("gone@example.jp"));
    // A large notice: about 300 KB of dot-led lines around the marker, so the
    // mail comes in many pieces and the marker line may fall on a boundary.
    std::string big = "Subject: big\r\n\r\n";
    // Each line is 128 bytes, so about 2,400 of them are needed. Their leading dot keeps the
    // marker away from the start of the line: if unstuffing removed one dot too many, every one of
    // them would turn into an unsubscribe.
    while (big.size() < 300 * 1024)
        big += ".sendstopqxweb: not a marker " + std::string(97, 'y') + "\r\n";
    big += "sendstopqxweb: stop@example.jp\r\n";
    // Lines of nothing but dots after the marker, so that a reader which takes any dot line for
    // the end of the mail is caught.
    for (int i = 0; i < 200; ++i)
        big += "..........\r\n";
    peer.deliver(big);
    peer.deliver(dsnMail("dsn@example.jp"));

    pop3::Session session(clientSettings(peer));
    Strings trace;
    std::vector<int> progress;
    websend::FetchEvents ev;
    ev.trace = [&](const std::string& l) { trace.push_back(l); };
    ev.progress = [&](int p) { progress.push_back(p); };
    const auto out = websend::runBounceFetch(session, c.home.path(), c.work, "20261217", ev);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.listed, 3);
    EXPECT_EQ(out.deleted, 3);
    EXPECT_EQ(out.findings.bounced, (Strings{"gone@example.jp", "dsn@example.jp"}));
    EXPECT_EQ(out.findings.unsubscribed, (Strings{"stop@example.jp"}));
    // One report at the start and one after each of the three mails, rounded to whole percent: 1/3
    // gives 33 and 2/3 gives 67.
    EXPECT_EQ(progress, (std::vector<int>{0, 33, 67, 100}));
    EXPECT_EQ(c.flag("0000001"), "3");
    EXPECT_EQ(c.flag("0000002"), "3");
    EXPECT_EQ(c.flag("0000003"), "2");
    EXPECT_EQ(peer.mailCount(), 0);
    EXPECT_FALSE(fs::exists(c.home / "WBXL110.PND"));
    for (const auto& l : trace)
        EXPECT_EQ(l.find(peer.options().password), std::string::npos);
}

TEST(BounceFetchRun, AnEmptyMailboxIsNoFailure) {
    Customers c;
    Pop3Peer peer;
    ASSERT_TRUE(peer.started());
    pop3::Session session(clientSettings(peer));
    const auto out = websend::runBounceFetch(session, c.home.path(), c.work, "20261217");
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.listed, 0);
    EXPECT_TRUE(out.findings.bounced.empty());
    EXPECT_TRUE(out.findings.unsubscribed.empty());
}

TEST(BounceFetchRun, AWrongPasswordChangesNothing) {
    Customers c;
    c.add("0000001", "gone@example.jp");
    Pop3Peer peer;
    ASSERT_TRUE(peer.started());
    peer.deliver(bounceMail("gone@example.jp"));
    // Stands for the spool of an earlier run. A login that fails must leave it byte for byte, as
    // nothing has been fetched to replace it.
    writeFile(c.home / "WBXL110.DAT", "previous spool\r\n");
    auto settings = clientSettings(peer);
    settings.password = "wrong";
    pop3::Session session(settings);
    const auto out = websend::runBounceFetch(session, c.home.path(), c.work, "20261217");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.failedAt, websend::FetchOutcome::Stage::Connect);
    EXPECT_NE(out.error.find("ログイン"), std::string::npos);
    EXPECT_EQ(c.flag("0000001"), "1");
    EXPECT_EQ(peer.mailCount(), 1);
    EXPECT_EQ(readFile(c.home / "WBXL110.DAT"), "previous spool\r\n");
}

TEST(BounceFetchRun, ASilentServerEndsTheRunWithAMessage) {
    Customers c;
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The socket listens but nothing ever accepts. The kernel still completes the connection from
    // the backlog, so the client connects and then waits for a greeting that does not come.
    listen(fd, 2);
    // The port was left at 0, so the system picked a free one at bind; it is read back here for
    // the client's settings.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    pop3::ServerSettings s;
    s.server = "127.0.0.1";
    s.port = ntohs(addr.sin_port);
    s.user = "u";
    s.password = "p";
    s.connectTimeout = std::chrono::milliseconds(500);
    pop3::Session session(s);
    const auto out = websend::runBounceFetch(session, c.home.path(), c.work, "20261217");
    close(fd);
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.error.find("時間内に応答しませんでした"), std::string::npos);
}

// A database that stays busy: nothing is deleted, the spool waits with its
// marker, and the next run applies it without fetching those mails again.
TEST(BounceFetchRun, AnUnappliedSpoolIsKeptForTheNextRun) {
    Customers c;
    c.add("0000001", "gone@example.jp");
    c.add("0000002", "stop@example.jp");
    Pop3Peer peer;
    ASSERT_TRUE(peer.started());
    peer.deliver(bounceMail("gone@example.jp"));
    {
        auto other = db::Database::open(c.home / "TMV_MST.MDB");
        // Only the master is locked, so the mail is still fetched and spooled, and the run fails
        // at the Apply stage, before any deletion.
        other.exec("BEGIN IMMEDIATE");
        c.work.setBusyTimeout(100);
        pop3::Session session(clientSettings(peer));
        const auto out = websend::runBounceFetch(session, c.home.path(), c.work, "20261217");
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.failedAt, websend::FetchOutcome::Stage::Apply);
        other.exec("ROLLBACK");
    }
    EXPECT_EQ(peer.mailCount(), 1);
    EXPECT_TRUE(fs::exists(c.home / "WBXL110.PND"));
    EXPECT_EQ(c.flag("0000001"), "1");

    peer.deliver(stopMail("stop@example.jp"));
    // The lock is gone by now; the longer timeout replaces the 100 ms that made the first run give
    // up quickly.
    c.work.setBusyTimeout(10000);
    pop3::Session session(clientSettings(peer));
    Strings trace;
    websend::FetchEvents ev;
    ev.trace = [&](const std::string& l) { trace.push_back(l); };
    const auto out = websend::runBounceFetch(session, c.home.path(), c.work, "20261217", ev);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.fetched, 1) << "the pending mail is not fetched again";
    // The kept mail and the new one are together in the spool, and both are deleted from the
    // server, although only one was fetched in this run.
    EXPECT_EQ(out.spooled, 2);
    EXPECT_EQ(out.deleted, 2);
    EXPECT_EQ(out.findings.bounced, Strings{"gone@example.jp"});
    EXPECT_EQ(out.findings.unsubscribed, Strings{"stop@example.jp"});
    EXPECT_EQ(c.flag("0000001"), "3");
    EXPECT_EQ(c.flag("0000002"), "2");
    EXPECT_EQ(peer.mailCount(), 0);
    EXPECT_FALSE(fs::exists(c.home / "WBXL110.PND"));
}

// One trace line per command sent and per arrival, with the time stamp;
// nothing of the password, not even a mask as long as it.
TEST(BounceFetchRun, TheTraceShowsEveryCommandAndArrivalButNeverThePassword) {
    Customers c;
    c.add("0000001", "gone@example.jp");
    for (const auto tls : {Pop3PeerOptions::Tls::Implicit, Pop3PeerOptions::Tls::StartTls}) {
        Pop3PeerOptions o;
        o.tls = tls;
        Pop3Peer peer(o);
        ASSERT_TRUE(peer.started());
        peer.deliver(bounceMail("gone@example.jp"));
        pop3::Session session(clientSettings(peer));
        Strings trace;
        websend::FetchEvents ev;
        ev.trace = [&](const std::string& l) { trace.push_back(l); };
        const auto out = websend::runBounceFetch(session, c.home.path(), c.work, "20261217", ev);
        ASSERT_TRUE(out.ok) << out.error;

        Strings sent, got;
        for (const auto& l : trace) {
            // A 19-character stamp and two blanks come before the text, which therefore starts at
            // position 21. This is an ASSERT because the index and the substr calls below need a
            // line that long.
            ASSERT_GE(l.size(), 21u) << l;
            EXPECT_EQ(l[4], '/') << l;
            EXPECT_EQ(l.substr(19, 2), "  ") << l;
            const std::string body = l.substr(21);
            if (body.rfind("SendData ", 0) == 0)
                sent.push_back(body.substr(9));
            else if (body.rfind("GetData ", 0) == 0)
                got.push_back(body.substr(8));
            EXPECT_EQ(l.find(peer.options().password), std::string::npos) << l;
            // The trace holds no asterisk at all, so even a masked password, which would give away
            // its length, fails here.
            EXPECT_EQ(l.find('*'), std::string::npos) << l;
        }
        // The login is USER and PASS or a SASL mechanism; either way no secret.
        const bool userPass = std::find(sent.begin(), sent.end(), "USER shop0001") != sent.end();
        // The command must appear as the bare word "PASS", with nothing after it.
        if (userPass)
            EXPECT_NE(std::find(sent.begin(), sent.end(), "PASS"), sent.end());
        else
            EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const std::string& x) {
                return x == "AUTH PLAIN" || x == "AUTH LOGIN";
            })) << ::testing::PrintToString(sent);
        if (tls == Pop3PeerOptions::Tls::StartTls) {
            EXPECT_NE(std::find(sent.begin(), sent.end(), "STLS"), sent.end())
                << ::testing::PrintToString(sent);
        }
        // The commands of the run in their order.
        std::size_t at = 0;
        // Each search starts just behind the previous match, so the commands must come in this
        // order, though others may stand between them. With LIST found at index 5, the search for
        // UIDL begins at 6.
        for (const std::string want : {"LIST", "UIDL", "RETR 1", "DELE 1", "QUIT"}) {
            const auto it = std::find(sent.begin() + static_cast<std::ptrdiff_t>(at), sent.end(), want);
            ASSERT_NE(it, sent.end()) << want << " in " << ::testing::PrintToString(sent);
            at = static_cast<std::size_t>(it - sent.begin()) + 1;
        }
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front().rfind("+OK", 0), 0u) << got.front(); // the greeting
        // Traced arrivals are cut to at most 24 bytes. The 19 characters of "From: MAILER-DAEMON"
        // still fit, which is why the check below compares only the beginning.
        for (const auto& g : got)
            EXPECT_LE(g.size(), 24u) << g;
        EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const std::string& g) {
            return g.rfind("From: MAILER-DAEMON", 0) == 0;
        })) << "the mail's own lines arrive as data" << ::testing::PrintToString(got);
    }
}

// A fetch killed while retrieving leaves its temporary spool; the next start
// removes it, but never one that a running fetch still writes.
TEST(BounceFetchRun, TheNextStartRemovesTheTemporaryOfAKilledFetch) {
    Customers c;
    Pop3Peer peer;
    ASSERT_TRUE(peer.started());
    const fs::path killed = c.home / "WBXL110.DAT.tmp4242";
    writeFile(killed, std::string(467 * 1024, 'x'));
    const fs::path running = c.home / "WBXL110.DAT.tmp4343";
    writeFile(running, "+OK 3 octets u\r\n");
    const int held = ::open(running.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    // The lock marks the file as still being written. flock belongs to the open file description,
    // so it also holds against another open of the file in this same process; it must last until
    // the run is over.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Shares the temporary's prefix but has no number behind "tmp", so the cleanup must not take
    // it for one of its own files, even though nobody locks it.
    const fs::path other = c.home / "WBXL110.DAT.tmpnotes";
    writeFile(other, "not a spool");

    pop3::Session session(clientSettings(peer));
    const auto out = websend::runBounceFetch(session, c.home.path(), c.work, "20261217");
    ::close(held);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_FALSE(fs::exists(killed));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(other));
}

} // namespace
} // namespace tmv::test
