// Two measurements, each against its reference in the same run:
//
//  1. batch: the tray sender sends one batch of N customers (default 500)
//     with its pause before each message set to 0, through a loopback SMTP
//     peer (tests/support/smtp_peer.py), with log lines, history and
//     counters; the reference is the send engine of the sending program
//     sending the same mail to the same customers (range "all").
//  2. filter: the sender's table of unsent customers over K keys (default
//     50,000; every second customer already has the mail), against the same
//     key tables stripped by one DELETE … WHERE EXISTS statement.
//
//  3. long run: the tray sender over L customers (default 20,000) in batches
//     of 1,000 in one sender, every line into the status window's list as the
//     program adds it; the CPU a mail of each batch against the first
//     batch's (goal: the last within 1.2 times the first).
//
//   bench_timedsend [customers [keys [rounds [long]]]]     (default: 500 50000 3 20000; long 0 skips it)
#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/AddrErr.h"
#include "mail/prepare/MailBody.h"
#include "mail/prepare/MailMaster.h"
#include "mail/send/SendEngine.h"
#include "mail/timed/AutoSendForm.h"
#include "mail/timed/AutoSender.h"
#include "platform/ui/ListBox.h"
#include "tools/BenchSender.h"
#include "tools/BenchSupport.h"
#include "tools/ToolArgs.h"

#include <QApplication>

#include <iostream>

namespace fs = std::filesystem;
using namespace tmv;
using Clock = tools::BenchClock;
using tools::median;
using tools::member;
using tools::seconds;

namespace {

// One measurement's private installation: a folder tree with a master and a work database. Each
// part of main makes its own Site in a separate subfolder, so rows and history of one part never
// reach another.
struct Site {
    fs::path dir;
    db::Database master, work;
    // The folders are made first because the master database lies in DATA. The master is attached
    // to the work connection, which lets a statement run on `work` name master tables such as
    // MC_お客様メール履歴 directly; the reference DELETE in main depends on that.
    explicit Site(const fs::path& d) : dir(d) {
        for (const char* s : {"DATA", "ELHB", "ELDT", "ELOG", "PEER", "LOCAL"})
            fs::create_directories(dir / s);
        master = db::Database::open(dir / "DATA" / "TMV_MST.MDB", db::Database::Mode::ReadWriteCreate);
        extraction::createMasterSchema(master);
        work = db::Database::open(dir / "TMV_TRNWork.MDB", db::Database::Mode::ReadWriteCreate);
        work.attach(dir / "DATA" / "TMV_MST.MDB", "master");
    }
    // The result ends in a slash, so a file name can be appended to it as it stands.
    std::string folder(const char* name) const { return (dir / name).string() + "/"; }
    // Fills the site with customers 1 to `count`, the key file naming all of them, and the mail
    // record with its body. With `halfSent` each even-numbered customer also gets a history row
    // for this mail but stays in the key file, so that the filter has something to remove: of 5
    // customers, 2 and 4 have the mail and 3 remain.
    void customers(int count, const std::string& mail, bool halfSent) {
        // One transaction holds all inserts; without it each row would be committed on its own,
        // which is slow for tens of thousands of customers.
        db::Transaction tx(master);
        extraction::ExtractKeyFileWriter keys([] { return std::string("20250101000000"); });
        for (int i = 1; i <= count; ++i) {
            master.execute("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1EmaAdr, M1MisBan, M1KikBan)"
                           " VALUES (?, '見本　花子', ?, '0001', '01')",
                           {member(i), "c" + member(i) + "@example.jp"});
            if (halfSent && i % 2 == 0)
                master.execute("INSERT INTO \"MC_お客様メール履歴\" (MCEmlBan, MCKaiBan, MCPrnYMD) VALUES (?, ?, '20250101')",
                               {mail, member(i)});
            keys.add(member(i));
        }
        keys.save(dir / "ELDT" / ("EM" + mail + ".DAT"));
        tx.commit();
        mail::MailMstRec rec;
        rec.EmlBan = mail;
        rec.KihMem = "ご案内";
        // The record has to name the very file that SP_WriteMailBody writes below, so the path is
        // built once and reused.
        rec.HbnFnm = (dir / "ELHB" / ("HN" + mail + ".TXT")).string();
        mail::SP_StoreMailMstRec(master, rec, mail::StoreMode::Add);
        std::string status;
        mail::SP_WriteMailBody(rec.HbnFnm, {"★Ａ★様", "ご来店ください"}, status);
    }
    // Takes back what a send leaves in the master. Without it the customers served by one run
    // would count as having the mail, and the next unsent table would leave them out. It also
    // deletes the rows made by `halfSent`, so the filter measurement must not call it.
    void resetHistory() {
        master.exec("DELETE FROM \"MC_お客様メール履歴\"; UPDATE \"M1_お客様マスタ\" SET M1SakEka = NULL, "
                    "M1SakSfb = NULL; UPDATE \"M6_メールマスタ\" SET M6PrnKaz = 0");
    }
    // The job is fixed to mail 00001, so the site must have been filled with customers() for that
    // number first. The callbacks may stay empty; only the long run passes them.
    mail::AutoSender sender(const mail::SmtpSenderRec& rec, int n,
                            std::function<void(const std::string&)> statusLine = {},
                            std::function<void()> idle = {}) {
        mail::AutoSendJob job;
        job.mailNo = "00001";
        job.n = n;
        job.m = 1;
        return mail::AutoSender({master, work, folder("ELHB"), folder("ELDT"), folder("ELOG"), {},
                                 std::move(statusLine), std::move(idle), {}, 0, folder("LOCAL")},
                                job, rec);
    }
};

} // namespace

int main(int argc, char** argv) {
    tmv::tools::checkCountArguments(argc, argv, 4, "bench_timedsend [customers [keys [rounds [long]]]]");
    // Qt picks its platform when the QApplication is constructed, so this has to be set before; no
    // display is needed then.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const int customers = argc > 1 ? std::atoi(argv[1]) : 500;
    const int keys = argc > 2 ? std::atoi(argv[2]) : 50000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const int longRun = argc > 4 ? std::atoi(argv[4]) : 20000;
    const fs::path dir = tools::benchFolder("bench_timedsend");

    // ---- one batch against the send engine ---------------------------------------------
    {
        Site site(dir / "batch");
        site.customers(customers, "00001", false);
        tools::SmtpPeerProcess peer(TMV_SOURCE_DIR, site.dir / "PEER");
        if (peer.port <= 0) {
            std::cerr << "the SMTP peer did not start\n";
            return 1;
        }
        const mail::SmtpSenderRec rec = tools::plainSender(peer.port);
        std::vector<double> batchTimes, engineTimes;
        for (int r = 0; r < rounds; ++r) {
            // The engine and the sender each start from the same cleared history. Both run in
            // every round, so a slow spell of the machine tends to touch both medians.
            site.resetHistory();
            foundation::addrErrReset();
            mail::EngineContext ctx{site.master, site.work, site.folder("ELHB"), site.folder("ELDT"),
                                    site.folder("ELOG"), "BENCH", {}, {}, {}, {}, {}, site.folder("LOCAL")};
            auto t0 = Clock::now();
            mail::SendEngine engine(ctx);
            const auto outcome = engine.run({"00001", "00001", "1"}, rec, {"00001 ご案内", "全て", "0001 本店"});
            engineTimes.push_back(seconds(t0, Clock::now()));
            if (engine.state().sent != customers)
                std::cerr << "engine: " << outcome.summary.message << "\n";

            site.resetHistory();
            foundation::addrErrReset();
            auto sender = site.sender(rec, customers);
            if (std::string refusal; !sender.claim(refusal))
                std::cerr << "claim: " << refusal << "\n";
            // The table must be built after the reset above: the engine has just mailed everyone,
            // and their history rows would otherwise leave nobody to send to.
            sender.loadMail();
            sender.buildUnsentTable();
            // The clock starts only here, so claiming, loading the mail and building the table are
            // not in the batch time. The engine's time covers its construction and its whole run.
            t0 = Clock::now();
            sender.sendBatch();
            batchTimes.push_back(seconds(t0, Clock::now()));
            if (sender.counters().sent != customers)
                std::cerr << "batch sent " << sender.counters().sent << " of " << customers << "\n";
        }
        const double b = median(batchTimes), e = median(engineTimes);
        std::cout << "batch of " << customers << ": sender median " << b << " s, send engine median " << e
                  << " s, ratio " << b / e << "\n";
    }

    // ---- the unsent filter against one DELETE … WHERE EXISTS ---------------------------
    {
        Site site(dir / "filter");
        site.customers(keys, "00001", true);
        std::vector<double> filterTimes, deleteTimes;
        // The DELETE below spells out the table name WorkML送信_2, so it must keep matching the name
        // that build() derives from this base.
        const extraction::WorkKeyTable tables{std::string(mail::kSendWorkTableBase)};
        for (int r = 0; r < rounds; ++r) {
            // Nothing is sent in this part, so an empty sender record is enough and no peer is
            // started.
            auto sender = site.sender({}, 1);
            auto t0 = Clock::now();
            sender.buildUnsentTable();
            filterTimes.push_back(seconds(t0, Clock::now()));
            // Even-numbered customers are filtered out, and keys / 2 rounds down: 50000 keys leave
            // 25000, 5 keys leave 3.
            if (sender.counters().total != keys - keys / 2)
                std::cerr << "filter kept " << sender.counters().total << "\n";

            // The reference time includes building the key tables anew, which also brings back the
            // rows deleted in the round before.
            t0 = Clock::now();
            tables.build(site.work, site.dir / "ELDT" / "EM00001.DAT");
            site.work.execute("DELETE FROM \"WorkML送信_2\" WHERE EXISTS (SELECT 1 FROM \"MC_お客様メール履歴\" h "
                              "WHERE h.MCEmlBan = '00001' AND h.MCKaiBan = \"WorkML送信_2\".M1KaiBan)");
            deleteTimes.push_back(seconds(t0, Clock::now()));
        }
        const double f = median(filterTimes), d = median(deleteTimes);
        std::cout << "unsent filter over " << keys << " keys: sender median " << f
                  << " s, key tables + one DELETE … WHERE EXISTS median " << d << " s, ratio " << f / d << "\n";
    }
    // ---- a long run: the CPU a mail, batch by batch ------------------------------------
    if (longRun > 0) {
        constexpr int kBatch = 1000;
        Site site(dir / "long");
        site.customers(longRun, "00001", false);
        tools::SmtpPeerProcess peer(TMV_SOURCE_DIR, site.dir / "PEER");
        if (peer.port <= 0) {
            std::cerr << "the SMTP peer did not start\n";
            return 1;
        }
        foundation::addrErrReset();
        // Declared before the sender, whose line callback refers to it, so the window outlives the
        // sender.
        mail::FRM_TMVL2001 status;
        status.show();
        auto sender = site.sender(
            tools::plainSender(peer.port), kBatch,
            [&](const std::string& line) { ui::addRunLine(status.List2, QString::fromStdString(line)); },
            [] { QApplication::processEvents(); });
        if (std::string refusal; !sender.claim(refusal)) {
            std::cerr << "claim: " << refusal << "\n";
            return 1;
        }
        sender.loadMail();
        // Built once for the whole run; the batches below work through the same table.
        sender.buildUnsentTable();
        tools::printLoad("long run");
        std::vector<double> perMail;
        // The sender's count runs on over all batches, so `before` is subtracted to get one
        // batch's share: 2000 after the second batch less 1000 gives 1000.
        for (std::int64_t before = 0; sender.counters().sent < longRun;) {
            const double t0 = tools::cpuSeconds();
            const auto outcome = sender.sendBatch();
            const std::int64_t sent = sender.counters().sent - before;
            before = sender.counters().sent;
            // A batch that sends nothing would never bring the count up to `longRun`, so it ends
            // the run instead of looping forever.
            if (sent <= 0 || outcome.end == mail::BatchEnd::Failed) {
                std::cerr << "the long run stopped after " << before << " mails\n";
                return 1;
            }
            // Dividing by the mails really sent keeps a short last batch comparable: 2500
            // customers give batches of 1000, 1000 and 500.
            perMail.push_back((tools::cpuSeconds() - t0) / static_cast<double>(sent));
            std::printf("  mails %6lld: %.2f ms CPU a mail, %.2f x the first batch's\n",
                        static_cast<long long>(before), perMail.back() * 1e3, perMail.back() / perMail.front());
        }
        // At least one line per mail is expected; a shorter list would mean the run did not carry
        // the growing list it is meant to measure.
        if (status.List2->count() < longRun)
            std::cerr << "the status list holds " << status.List2->count() << " lines\n";
        // `perMail` cannot be empty here: `longRun` is above 0, so the loop ran at least once and
        // either stored a value or returned. 2.4 ms in the last batch against 2.0 ms in the first
        // gives 1.20.
        std::printf("long run of %d mails: last batch %.2f x the first's CPU a mail (goal <= 1.20); %s\n", longRun,
                    perMail.back() / perMail.front(), tools::loadText().c_str());
    }

    // The sites and peers lived in the blocks above, so they are already destroyed when their
    // folders are removed.
    fs::remove_all(dir);
    tmv::tools::printLoad("the machine at the end");
    return 0;
}
