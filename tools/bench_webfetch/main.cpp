// Measurements of the bounce fetch and the bulk auto-set, each against its
// reference in the same run, on a generated master of N customers (default
// 100,000) and a mailbox of B bounces and B unsubscribes (default 2,000 each)
// in a private dovecot (tests/support/Pop3Peer.h):
//
//  1. fetch: the whole run of WBXL110 without its screen (LIST, UIDL, RETR
//     into the spool, DELE, QUIT) less its parse-and-apply part, against
//     Python's poplib doing USER, PASS, STAT, RETR of every mail and DELE of
//     every mail over the same TLS; the reference also gets the two
//     one-second quiet-timer waits of the old exchange;
//  2. apply: the parse-and-apply part of the same run, against the same
//     statements run by the sqlite3 command on copies of the same databases;
//  3. memory: the peak resident size of a child process that fetches a 20 MB
//     mailbox and of one that fetches a 200 MB mailbox;
//  4. bulk: the bulk auto-set of all N customers (batches of 1,000 in their
//     own transactions) against one set-based UPDATE.
//
//  5. WBXL110 itself: its program with its screens (the fetch screen, the
//     progress dialog, the trace form; offscreen) on F12, as a shop runs it,
//     on a private installation: a mailbox of 16 mails with one delivery
//     report of 288 KB that lists 1,615 recipients, and a mailbox of 10 MB
//     (500 bounces of 20 KB); each against poplib on the same mailbox. The
//     goals are 2 s and 10 s.
//
// Figures 1, 2, 4 and 5 are medians of alternating rounds (at least 3), wall
// time with CPU time beside it; the reference runs first in every other round.
//
//   bench_webfetch [customers] [bounces] [rounds]     (default: 100000 2000 3)
#include "tools/BenchSupport.h"
#include "tools/ToolArgs.h"
#include "tools/BenchInstallation.h"
#include "foundation/Databases.h"
#include "launcher/WorkDbBuild.h"
#include "menus/UserSettings.h"
#include "websend/BounceFetchProgram.h"
#include "extraction/MasterSchema.h"
#include "platform/db/Database.h"
#include "tests/support/Pop3Peer.h"
#include "tests/support/SmtpPeer.h"
#include "websend/AddrCorrection.h"
#include "websend/BounceFetch.h"

#include <QApplication>

#include <chrono>
#include <functional>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tmv;
using tools::Timing;
using tools::timed;

namespace {

std::string member(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "%07d", i);
    return b;
}

std::string address(int i) {
    return "c" + member(i) + "@example.jp";
}

// Fills the mailbox: bounces for customers 1..n, unsubscribes for n+1..2n,
// each mail padded with text lines to about `mailBytes`.
void fill(test::Pop3Peer& peer, int n, std::size_t mailBytes) {
    const std::string pad = "This line stands for the text of a delivery report, " + std::string(60, 'x') + "\r\n";
    for (int i = 1; i <= 2 * n; ++i) {
        std::string mail = "From: MAILER-DAEMON@example.jp\r\nSubject: report\r\n\r\n";
        if (i <= n)
            mail += "<" + address(i) + ">:\r\nSorry, no mailbox here by that name. (#5.1.1)\r\n";
        else
            mail += "sendstopqxweb: " + address(i) + "\r\n";
        while (mail.size() < mailBytes)
            mail += pad;
        peer.deliver(mail);
    }
}

pop3::ServerSettings serverOf(const test::Pop3Peer& peer) {
    pop3::ServerSettings s;
    s.server = "127.0.0.1";
    s.port = peer.port();
    s.tls = pop3::TlsMode::Implicit;
    s.user = peer.options().user;
    s.password = peer.options().password;
    s.caFile = test::testCertificates().caFile.string();
    s.replyTimeout = std::chrono::seconds(60);
    return s;
}

// Python's poplib over the same TLS, with the script in the run's folder.
Timing poplibRun(const test::Pop3Peer& peer, const fs::path& dir) {
    const std::string script =
        "import poplib, ssl, sys\n"
        "ctx = ssl.create_default_context(cafile=sys.argv[2])\n"
        "p = poplib.POP3_SSL('127.0.0.1', int(sys.argv[1]), context=ctx)\n"
        "p.user(sys.argv[3]); p.pass_(sys.argv[4])\n"
        "n = p.stat()[0]\n"
        "for i in range(1, n + 1):\n    p.retr(i)\n"
        "for i in range(1, n + 1):\n    p.dele(i)\n"
        "p.quit()\n";
    std::ofstream(dir / "poplib_fetch.py") << script;
    const std::string cmd = "/usr/bin/python3 " + (dir / "poplib_fetch.py").string() + " " +
                            std::to_string(peer.port()) + " " + test::testCertificates().caFile.string() + " " +
                            peer.options().user + " " + peer.options().password;
    return timed([&] {
        if (std::system(cmd.c_str()) != 0)
            std::cerr << "poplib run failed\n";
    });
}

struct Site {
    fs::path dir;
    db::Database master, work;
    void open() {
        master = db::Database::open(dir / "TMV_MST.MDB");
        work = db::Database::open(dir / "TMV_TRN.MDB");
        work.attach(dir / "TMV_MST.MDB", "master");
    }
    void close() {
        work.close();
        master.close();
    }
};

// A master of n customers and a work database, copied from a template folder.
void makeTemplate(const fs::path& dir, int customers) {
    fs::create_directories(dir);
    auto master = db::Database::open(dir / "TMV_MST.MDB", db::Database::Mode::ReadWriteCreate);
    extraction::createMasterSchema(master);
    {
        db::Transaction tx(master);
        auto st = master.prepare("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1EmaAdr, M1EmaOsr, "
                                 "M1MisBan, M1KikBan) VALUES (?, '見本　花子', ?, '1', '0001', '01')");
        for (int i = 1; i <= customers; ++i) {
            st.reset();
            st.bindAll({member(i), address(i)});
            st.run();
        }
        tx.commit();
    }
    master.close();
    db::Database::open(dir / "TMV_TRN.MDB", db::Database::Mode::ReadWriteCreate);
}

// The mailbox of normal size: seven bounces, one delivery report of 288 KB
// listing 1,615 recipients, eight unsubscribes.
void fillWithReport(test::Pop3Peer& peer) {
    std::string report = "From: MAILER-DAEMON@service.example\r\nSubject: Undelivered Mail Returned to Sender\r\n"
                         "Content-Type: multipart/report; report-type=delivery-status; boundary=\"b1\"\r\n\r\n"
                         "--b1\r\nContent-Type: message/delivery-status\r\n\r\n";
    for (int i = 1; i <= 1615; ++i)
        report += "Final-Recipient: rfc822; " + address(i) + "\r\nAction: failed\r\nStatus: 5.1.1\r\n" +
                  "Diagnostic-Code: smtp; 550 5.1.1 <" + address(i) +
                  ">: Recipient address rejected: User unknown in virtual mailbox table\r\n\r\n";
    report += "--b1--\r\n";
    for (int i = 1; i <= 7; ++i)
        peer.deliver("Subject: failure notice\r\n\r\n<" + address(100000 + i) +
                     ">:\r\nSorry, no mailbox here by that name. (#5.1.1)\r\n");
    peer.deliver(report);
    for (int i = 1; i <= 8; ++i)
        peer.deliver("Subject: stop\r\n\r\nsendstopqxweb: " + address(200000 + i) + "\r\n");
}

Site copyOf(const fs::path& from, const fs::path& to) {
    fs::remove_all(to);
    fs::create_directories(to);
    for (const char* f : {"TMV_MST.MDB", "TMV_TRN.MDB"})
        fs::copy_file(from / f, to / f);
    Site s{to, {}, {}};
    s.open();
    return s;
}

} // namespace

int main(int argc, char** argv) {
    tmv::tools::checkToolArguments(argc, argv, 3, "bench_webfetch [customers [bounces [rounds]]]");
    const int customers = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int bounces = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int rounds = std::max(3, argc > 3 ? std::atoi(argv[3]) : 3);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    tools::printMessagesOnStderr();
    const fs::path dir = tools::benchFolder("bench_webfetch");
    makeTemplate(dir / "template", customers);
    test::Pop3Peer peer;
    if (!peer.started()) {
        std::cerr << "dovecot did not start\n";
        return 1;
    }
    const std::size_t mailBytes = 20u * 1024 * 1024 / (2u * bounces); // a 20 MB mailbox

    // The statements of the apply part for the sqlite3 command.
    auto writeApplySql = [&](const fs::path& site) {
        std::ofstream sql(dir / "apply.sql");
        sql << "ATTACH '" << (site / "TMV_MST.MDB").string() << "' AS master;\nBEGIN;\n";
        for (int i = 1; i <= bounces; ++i)
            sql << "INSERT INTO \"L1_メールエラー\" (L1ErrMad, L1EmaDma, L1StaTus, L1DatSak, L1DatUpd, L1EmaAdr) "
                   "VALUES ('"
                << address(i) << "', 'example.jp', '1', '20261217', '', '') "
                << "ON CONFLICT (L1ErrMad) DO UPDATE SET L1StaTus = '1';\n";
        for (int i = bounces + 1; i <= 2 * bounces; ++i)
            sql << "UPDATE \"M1_お客様マスタ\" SET M1EmaOsr = '2' WHERE M1EmaAdr = '" << address(i) << "';\n";
        sql << "DROP TABLE IF EXISTS main.\"WrkWBXL200_1\";\n"
            << "CREATE TABLE main.\"WrkWBXL200_1\" AS SELECT L.L1ErrMad, L.L1EmaDma, L.L1StaTus, L.L1DatSak, "
               "L.L1DatUpd, L.L1EmaAdr, M.M1KaiBan, M.M1MisBan, M.M1KikBan, M.M1KhNamZ FROM \"L1_メールエラー\" AS L "
               "LEFT JOIN \"M1_お客様マスタ\" AS M ON M.M1EmaAdr = L.L1ErrMad WHERE L.L1StaTus = '1' ORDER BY "
               "L.L1ErrMad;\n"
            << "SELECT COUNT(*) FROM main.\"WrkWBXL200_1\";\n"
            << "UPDATE \"M1_お客様マスタ\" SET M1EmaOsr = '3' WHERE M1EmaAdr IN (SELECT L1ErrMad FROM "
               "\"L1_メールエラー\" WHERE L1StaTus = '1');\n"
            << "UPDATE \"L1_メールエラー\" SET L1StaTus = '2', L1DatUpd = '20261217' WHERE L1StaTus = '1' AND "
               "EXISTS (SELECT 1 FROM \"M1_お客様マスタ\" AS M WHERE M.M1EmaAdr = L1ErrMad);\nCOMMIT;\n";
    };

    // 1, 2 and 4 in alternating rounds; each round works on fresh copies.
    std::vector<double> fetchOurs, fetchOursCpu, fetchRef, fetchRefCpu, applyOurs, applyRef, applyRefCpu, bulkOurs,
        bulkOursCpu, bulkRef, bulkRefCpu;
    for (int r = 0; r < rounds; ++r) {
        auto ourFetch = [&] {
            fill(peer, bounces, mailBytes);
            Site ours = copyOf(dir / "template", dir / "ours");
            fs::create_directories(dir / "ours" / "LOCAL");
            pop3::Session session(serverOf(peer));
            websend::FetchOutcome out;
            const Timing t = timed([&] { out = websend::runBounceFetch(session, dir / "ours" / "LOCAL", ours.work, "20261217"); });
            if (!out.ok || out.deleted != 2 * bounces)
                std::cerr << "fetch failed: " << out.error << "\n";
            // the apply part is timed inside the run; its CPU share is taken as its wall share
            const double share = t.wall > 0 ? out.applySeconds / t.wall : 0;
            fetchOurs.push_back(t.wall - out.applySeconds);
            fetchOursCpu.push_back(t.cpu * (1 - share));
            applyOurs.push_back(out.applySeconds);
        };
        auto refFetch = [&] {
            fill(peer, bounces, mailBytes);
            const Timing t = poplibRun(peer, dir);
            fetchRef.push_back(t.wall);
            fetchRefCpu.push_back(t.cpu);
        };
        auto refApply = [&] {
            Site ref = copyOf(dir / "template", dir / "ref");
            ref.close();
            writeApplySql(dir / "ref");
            const std::string cmd = "/usr/bin/sqlite3 " + (dir / "ref" / "TMV_TRN.MDB").string() + " < " +
                                    (dir / "apply.sql").string() + " > /dev/null";
            const Timing t = timed([&] {
                if (std::system(cmd.c_str()) != 0)
                    std::cerr << "sqlite3 failed\n";
            });
            applyRef.push_back(t.wall);
            applyRefCpu.push_back(t.cpu);
        };
        auto ourBulk = [&] {
            Site bulk = copyOf(dir / "template", dir / "bulk");
            const auto tables = websend::buildCorrectionTables(bulk.work, "4", "2", "");
            websend::BulkOutcome out;
            const Timing t = timed([&] { out = websend::bulkSetMailNotice(bulk.work, tables.table, "2"); });
            if (!out.ok || out.written != customers)
                std::cerr << "bulk failed: " << out.error << "\n";
            bulkOurs.push_back(t.wall);
            bulkOursCpu.push_back(t.cpu);
        };
        auto refBulk = [&] {
            Site bulk = copyOf(dir / "template", dir / "bulkref");
            websend::buildCorrectionTables(bulk.work, "4", "2", "");
            const Timing t = timed([&] {
                db::Transaction tx(bulk.work);
                bulk.work.execute("UPDATE \"M1_お客様マスタ\" SET M1EmaOsr = '3' WHERE M1KaiBan IN (SELECT "
                                  "M1KaiBan FROM \"WrkWBXL210_1\")");
                tx.commit();
            });
            bulkRef.push_back(t.wall);
            bulkRefCpu.push_back(t.cpu);
        };
        if (r % 2 == 0) {
            ourFetch(), refFetch(), refApply(), ourBulk(), refBulk();
        } else {
            refFetch(), ourFetch(), refApply(), refBulk(), ourBulk();
        }
    }
    using tools::median;

    // 3: peak memory of a fetch of 20 MB and of 200 MB, each in its own process.
    auto fetchInChild = [&](const char* name) {
        return tools::inChild([&] {
            Site s = copyOf(dir / "template", dir / name);
            fs::create_directories(dir / name / "LOCAL");
            pop3::Session session(serverOf(peer));
            return websend::runBounceFetch(session, dir / name / "LOCAL", s.work, "20261217").ok ? 0 : 1;
        }).peakKb;
    };
    fill(peer, bounces, mailBytes);
    const long peak20 = fetchInChild("mem20");
    fill(peer, bounces, mailBytes * 10);
    const long peak200 = fetchInChild("mem200");

    // 5: WBXL110 with its screens on a private installation.
    const tools::BenchInstallation installation = tools::installForBench("bench_webfetch");
    const fs::path config = installation.base / ".config";
    fs::create_directories(config);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1); // the service settings of this installation only
    {
        const auto& paths = foundation::Sys().paths;
        {
            auto master = db::Database::open(paths.MasterDbPath, db::Database::Mode::ReadWriteCreate);
            extraction::createMasterSchema(master);
            db::Transaction tx(master);
            auto st = master.prepare("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1EmaAdr, M1EmaOsr, "
                                     "M1MisBan, M1KikBan) VALUES (?, '見本　花子', ?, '1', '0001', '01')");
            for (int i = 1; i <= 2000; ++i) {
                st.reset();
                st.bindAll({member(i), address(i)});
                st.run();
            }
            tx.commit();
        }
        if (!launcher::createWorkDb(paths.WorkDbPath, paths.MasterDbPath).ok ||
            !launcher::ensureMailErrorTable(paths.WorkDbPath, paths.MasterDbPath).ok)
            tools::fail("bench_webfetch", "the work database could not be made");
        if (const auto opened = foundation::openDataBases(paths.MasterDbPath, paths.WorkDbPath); !opened.ok)
            tools::fail("bench_webfetch", opened.message());
        for (const auto& [key, value] : std::vector<std::pair<const char*, std::string>>{
                 {"WebAccount", "A1234567890"}, {"Pop3Host", "127.0.0.1"}, {"Pop3Port", std::to_string(peer.port())},
                 {"Pop3Tls", "implicit"}, {"Pop3User", peer.options().user},
                 {"Pop3Password", peer.options().password}, {"CaFile", test::testCertificates().caFile.string()},
                 {"ConnectTimeoutSeconds", "10"}, {"ReplyTimeoutSeconds", "60"}})
            menus::UserSettings::setValue("Service", key, value);
    }
    websend::BounceFetchProgram program(foundation::WorkDb());
    program.onLeave = [] {};
    program.today = [] { return std::string("20261217"); };
    program.start();
    const std::string tenMbPad = "This line stands for the text of a delivery report, " + std::string(60, 'x') + "\r\n";
    auto fillTenMegabytes = [&] {
        for (int i = 1; i <= 500; ++i) {
            std::string mail = "From: MAILER-DAEMON@example.jp\r\nSubject: report\r\n\r\n<" + address(i) +
                               ">:\r\nSorry, no mailbox here by that name. (#5.1.1)\r\n";
            while (mail.size() < 20u * 1024)
                mail += tenMbPad;
            peer.deliver(mail);
        }
    };
    struct ScreenFigures {
        std::vector<double> ours, oursCpu, ref, refCpu;
        long traceLines = 0;
    };
    auto screenRounds = [&](const std::function<void()>& fillBox, std::int64_t mails) {
        ScreenFigures f;
        auto ours = [&] {
            fillBox();
            const Timing t = timed([&] { program.SP_BounceFetchRun(); });
            const auto& out = program.lastOutcome();
            if (!out.ok || out.deleted != mails)
                std::cerr << "WBXL110 run failed: " << out.error << " (deleted " << out.deleted << ")\n";
            f.ours.push_back(t.wall);
            f.oursCpu.push_back(t.cpu);
            f.traceLines = static_cast<long>(program.trace().total());
        };
        auto ref = [&] {
            fillBox();
            const Timing t = poplibRun(peer, dir);
            f.ref.push_back(t.wall);
            f.refCpu.push_back(t.cpu);
        };
        for (int r = 0; r < rounds; ++r) {
            if (r % 2 == 0)
                ours(), ref();
            else
                ref(), ours();
        }
        return f;
    };
    const ScreenFigures report = screenRounds([&] { fillWithReport(peer); }, 16);
    const ScreenFigures tenMb = screenRounds(fillTenMegabytes, 500);

    const double quietWaits = 2.0;
    const double fo = median(fetchOurs), fr = median(fetchRef), ao = median(applyOurs), ar = median(applyRef);
    const double bo = median(bulkOurs), br = median(bulkRef);
    std::printf("customers %d, bounces %d, unsubscribes %d, mailbox %.0f MB; medians of %d alternating rounds\n",
                customers, bounces, bounces, 2.0 * bounces * mailBytes / 1048576.0, rounds);
    std::printf("fetch   ours %.2f s (CPU %.2f s)   poplib %.2f s (CPU %.2f s; +%.0f s quiet waits = %.2f s)   "
                "ratio %.2f (%.2f without the waits)\n",
                fo, median(fetchOursCpu), fr, median(fetchRefCpu), quietWaits, fr + quietWaits, fo / (fr + quietWaits),
                fo / fr);
    std::printf("apply   ours %.3f s   sqlite3 command %.3f s (CPU %.3f s)   ratio %.2f\n", ao, ar,
                median(applyRefCpu), ao / ar);
    std::printf("memory  20 MB box %ld KB   200 MB box %ld KB   ratio %.2f\n", peak20, peak200,
                static_cast<double>(peak200) / static_cast<double>(peak20));
    std::printf("bulk    ours %.3f s (CPU %.3f s)   one UPDATE %.3f s (CPU %.3f s)   ratio %.2f\n", bo,
                median(bulkOursCpu), br, median(bulkRefCpu), bo / br);
    auto screenLine = [&](const char* what, const ScreenFigures& f, double goal) {
        const double o = median(f.ours), r = median(f.ref);
        std::printf("%s WBXL110 %.2f s (CPU %.2f s; goal %.0f s; %ld trace lines)   poplib %.2f s (CPU %.2f s)   "
                    "ratio %.2f\n",
                    what, o, median(f.oursCpu), goal, f.traceLines, r, median(f.refCpu), o / r);
    };
    screenLine("screen  16 mails, one report of 288 KB (1,615 recipients):", report, 2);
    screenLine("screen  10 MB mailbox (500 mails of 20 KB):              ", tenMb, 10);
    fs::remove_all(dir);
    fs::remove_all(installation.base);
    tmv::tools::printLoad("the machine at the end");
    return 0;
}
