// Two measurements, each against its reference in the same run:
//
//  1. send: the send engine sends one mail to N customers (default 2000) of a
//     generated master through a loopback SMTP peer (tests/support/
//     smtp_peer.py), with log lines, history, counters and mail row; the
//     reference is a bare libcurl loop over the same customers with the same
//     connection policy (one reused handle) plus the same history writes
//     (insert history row, update customer, update mail row) in one
//     transaction. Product and reference alternate, round after round; the
//     medians of wall time and of this process's CPU time are compared.
//     Memory: the resident size after a first and a second run. Files live in
//     a private folder under $TMPDIR (or /tmp), removed at the end.
//  2. log: the viewer's month load of a 100,000-line log against a plain
//     CP932 -> UTF-8 conversion of the same file read whole.
//
//   bench_mailsend [customers] [rounds]     (default: 2000 3)
#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/AddrErr.h"
#include "mail/prepare/MailBody.h"
#include "mail/prepare/MailMaster.h"
#include "mail/send/LogViewer.h"
#include "mail/send/SendEngine.h"
#include "platform/codec/Cp932.h"
#include "platform/mail/Message.h"
#include "tools/BenchSendLog.h"
#include "tools/BenchSender.h"
#include "tools/BenchSupport.h"
#include "tools/ToolArgs.h"

#include <curl/curl.h>

#include <cstring>
#include <ctime>
#include <iostream>

namespace fs = std::filesystem;
using namespace tmv;
using Clock = tools::BenchClock;
using tools::member;
using tools::seconds;

namespace {

// CPU seconds of this process so far (user and system).
double cpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Timing {
    double wall = 0, cpu = 0;
};

template <class F> Timing timed(F&& f) {
    const auto start = Clock::now();
    const double cpu = cpuSeconds();
    f();
    return {seconds(start, Clock::now()), cpuSeconds() - cpu};
}

std::size_t readUpload(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* pair = static_cast<std::pair<const std::string*, std::size_t>*>(user);
    const std::size_t n = std::min(size * count, pair->first->size() - pair->second);
    std::memcpy(buffer, pair->first->data() + pair->second, n);
    pair->second += n;
    return n;
}

void resetHistory(db::Database& master) {
    master.exec("DELETE FROM \"MC_お客様メール履歴\"; UPDATE \"M1_お客様マスタ\" SET M1SakEka = NULL, "
                "M1SakSfb = NULL;"
                "UPDATE \"M6_メールマスタ\" SET M6PrnKaz = 0");
}

void bareLoop(db::Database& master, int port, int customers) {
    CURL* curl = curl_easy_init();
    db::Transaction tx(master);
    auto rows = master.prepare("SELECT M1KaiBan, M1EmaAdr FROM \"M1_お客様マスタ\" ORDER BY M1KaiBan");
    const std::string url = "smtp://127.0.0.1:" + std::to_string(port);
    int sent = 0;
    while (rows.step()) {
        const std::string kai = rows.text(0), to = rows.text(1);
        const std::string text = smtp::buildMessage(
            {"shop@example.jp", to, "ご案内", "お客様\r\nご来店ください\r\n"}, std::time(nullptr));
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_MAIL_FROM, "<shop@example.jp>");
        curl_slist* rcpt = curl_slist_append(nullptr, ("<" + to + ">").c_str());
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
        std::pair<const std::string*, std::size_t> upload{&text, 0};
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &readUpload);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        if (curl_easy_perform(curl) == CURLE_OK)
            ++sent;
        curl_slist_free_all(rcpt);
        master.execute("INSERT INTO \"MC_お客様メール履歴\" VALUES ('00001', ?, '20250101', '120000')",
                       {kai});
        master.execute(
            "UPDATE \"M1_お客様マスタ\" SET M1SakSfb = '20250101', M1SakEka = COALESCE(M1SakEka, 0) + 1"
            " WHERE M1KaiBan = ?",
            {kai});
        master.execute("UPDATE \"M6_メールマスタ\" SET M6PrnKaz = M6PrnKaz + 1 WHERE M6EmlBan = '00001'");
    }
    tx.commit();
    curl_easy_cleanup(curl);
    if (sent != customers)
        std::cerr << "bare loop sent " << sent << " of " << customers << "\n";
}

} // namespace

int main(int argc, char** argv) {
    tmv::tools::checkToolArguments(argc, argv, 2, "bench_mailsend [customers [rounds]]");
    const int customers = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = std::max(3, argc > 2 ? std::atoi(argv[2]) : 3);
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench-mailsend-XXXXXX";
    if (!mkdtemp(pattern.data()))
        tools::fail("bench_mailsend", "no temporary folder under " + pattern);
    const fs::path dir = pattern;
    for (const char* d : {"DATA", "ELHB", "ELDT", "ELOG", "PEER", "LOCAL"})
        fs::create_directories(dir / d);
    auto master = db::Database::open(dir / "DATA" / "TMV_MST.MDB", db::Database::Mode::ReadWriteCreate);
    extraction::createMasterSchema(master);
    auto work = db::Database::open(dir / "TMV_TRN.MDB", db::Database::Mode::ReadWriteCreate);
    work.attach(dir / "DATA" / "TMV_MST.MDB", "master");
    {
        db::Transaction tx(master);
        extraction::ExtractKeyFileWriter keys([] { return std::string("20250101000000"); });
        for (int i = 1; i <= customers; ++i) {
            master.execute(
                "INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1EmaAdr, M1MisBan, M1KikBan)"
                " VALUES (?, '見本　花子', ?, '0001', '01')",
                {member(i), "c" + member(i) + "@example.jp"});
            keys.add(member(i));
        }
        keys.save(dir / "ELDT" / "EM00001.DAT");
        tx.commit();
    }
    mail::MailMstRec rec;
    rec.EmlBan = "00001";
    rec.KihMem = "ご案内";
    rec.HbnFnm = (dir / "ELHB" / "HN00001.TXT").string();
    mail::SP_StoreMailMstRec(master, rec, mail::StoreMode::Add);
    std::string status;
    mail::SP_WriteMailBody(rec.HbnFnm, {"★Ａ★様", "ご来店ください"}, status);

    tools::SmtpPeerProcess peer(TMV_SOURCE_DIR, dir / "PEER");
    if (peer.port <= 0) {
        std::cerr << "the SMTP peer did not start\n";
        return 1;
    }
    const mail::SmtpSenderRec sender = tools::plainSender(peer.port);
    std::vector<double> engineWall, engineCpu, bareWall, bareCpu;
    long rssFirst = 0, rssLast = 0;
    for (int r = 0; r < rounds; ++r) {
        // Alternating: the reference first in even rounds, the product first in odd ones.
        auto reference = [&] {
            resetHistory(master);
            const Timing t = timed([&] { bareLoop(master, peer.port, customers); });
            bareWall.push_back(t.wall);
            bareCpu.push_back(t.cpu);
        };
        auto product = [&] {
            resetHistory(master);
            foundation::addrErrReset();
            mail::EngineContext ctx{master,
                                    work,
                                    (dir / "ELHB").string() + "/",
                                    (dir / "ELDT").string() + "/",
                                    (dir / "ELOG").string() + "/",
                                    "BENCH",
                                    {},
                                    {},
                                    {},
                                    {},
                                    {},
                                    (dir / "LOCAL").string() + "/"};
            mail::RunOutcome outcome;
            const Timing t = timed([&] {
                mail::SendEngine engine(ctx);
                outcome = engine.run({"00001", "00001", "1"}, sender, {"00001 ご案内", "全て", "0001 本店"});
            });
            engineWall.push_back(t.wall);
            engineCpu.push_back(t.cpu);
            if (outcome.summary.result != "OK")
                std::cerr << "engine: " << outcome.summary.message << "\n";
            (r == 0 ? rssFirst : rssLast) = tools::residentKb();
        };
        if (r % 2 == 0) {
            reference();
            product();
        } else {
            product();
            reference();
        }
    }
    const double e = tools::median(engineWall), b = tools::median(bareWall);
    const double ec = tools::median(engineCpu), bc = tools::median(bareCpu);
    std::cout << "send " << customers << " customers, " << rounds << " rounds alternating: engine median " << e
              << " s wall / " << ec << " s CPU, bare loop median " << b << " s wall / " << bc
              << " s CPU; ratio wall " << e / b << ", CPU " << ec / bc << "\n";
    std::cout << "resident memory after first run " << rssFirst << " kB, after last run " << rssLast
              << " kB\n";

    // ---- month log load -------------------------------------------------------------
    tools::reportMonthLoad("month log", mail::mailSendLogMember(), mail::formatMailLogLine, "DE",
                           dir / "ELOG" / "ELG202503.TXT", 32001);
    fs::remove_all(dir);
    tmv::tools::printLoad("the machine at the end");
    return 0;
}
