// Two measurements, each against its reference in the same run:
//
//  1. submit: WBXL020's submission of one mail to R recipients (default
//     3,000) chosen out of C customers (default 100,000) through a loopback
//     SMTP peer (tests/support/smtp_peer.py, STARTTLS with login, its
//     certificate checked), with the log block, history rows, customer stamps,
//     mail row and month count. The reference: the curl command sending the
//     same mails (read back from the peer) to the same peer with the same TLS
//     and login, plus the sqlite3 command writing the same stamps (history
//     row, customer, mail row) in one transaction. Memory: the resident size
//     before the first and after the last submission.
//  2. log: the viewer's month load of a 100,000-line web-send log against a
//     plain CP932 -> UTF-8 conversion of the same file read whole.
//
//   bench_websend [recipients [customers [rounds]]]   (default: 3000 100000 3)
#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/AddrErr.h"
#include "foundation/SettingsFile.h"
#include "mail/prepare/MailBody.h"
#include "mail/prepare/MailMaster.h"
#include "mail/send/LogViewer.h"
#include "mail/send/SendLog.h"
#include "platform/codec/Cp932.h"
#include "tests/support/PeerProcess.h"
#include "tools/BenchSendLog.h"
#include "tools/BenchSupport.h"
#include "tools/ToolArgs.h"
#include "websend/Submission.h"
#include "websend/WebLogViewer.h"
#include "websend/WebLogs.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

namespace fs = std::filesystem;
using namespace tmv;
using Clock = tools::BenchClock;
using Peer = tools::SmtpPeerProcess;
using tools::member;
using tools::seconds;

namespace {

const char* kUser = "shop@example.jp";
const char* kPassword = "bench-secret";

// Runs a command (no shell), standard input from `input` when given, output
// discarded; answers its exit status.
int run(std::vector<std::string> args, const std::string& input = {}) {
    return tools::runCommand(std::move(args), input);
}

// A CA and a server certificate signed by it, made in `dir`.
struct Certs {
    fs::path ca, cert, key;
    explicit Certs(const fs::path& dir)
        : ca(dir / "ca.pem"), cert(dir / "server.pem"), key(dir / "server.key") {
        test::makeTestCa(dir, "ca", "Bench CA");
        test::makeServerCertificate(dir, "ca");
    }
};

void resetHistory(db::Database& master) {
    master.exec("DELETE FROM \"MC_お客様メール履歴\"; UPDATE \"M1_お客様マスタ\" SET M1SakEka = NULL, "
                "M1SakSfb = NULL;"
                "UPDATE \"M6_メールマスタ\" SET M6PrnKaz = 0, M6PrnYMD = NULL, M6PrnHMS = NULL");
}

// The reference: curl sends the captured mails; sqlite3 writes the stamps.
double reference(const Peer& peer, const Certs& certs, const std::vector<std::string>& uploads,
                 const fs::path& masterFile, const fs::path& script) {
    const auto start = Clock::now();
    for (const auto& file : uploads)
        if (run({"/usr/bin/curl", "-s", "--url", "smtp://127.0.0.1:" + std::to_string(peer.port),
                 "--ssl-reqd", "--cacert", certs.ca.string(), "--user", std::string(kUser) + ":" + kPassword,
                 "--mail-from", "entry@service.example", "--mail-rcpt", "entry@service.example",
                 "--upload-file", file}) != 0)
            std::cerr << "curl failed\n";
    if (run({"/usr/bin/sqlite3", masterFile.string()}, script.string()) != 0)
        std::cerr << "sqlite3 failed\n";
    return seconds(start, Clock::now());
}

} // namespace

int main(int argc, char** argv) {
    tmv::tools::checkToolArguments(argc, argv, 3, "bench_websend [recipients [customers [rounds]]]");
    const int recipients = argc > 1 ? std::atoi(argv[1]) : 3000;
    const int customers = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const fs::path dir = tools::benchFolder("bench_websend");
    for (const char* d : {"DATA", "ELHB", "ELDT", "ELOG", "PEER", "LOCAL", "CERTS", "UP"})
        fs::create_directories(dir / d);
    const fs::path masterFile = dir / "DATA" / "TMV_MST.MDB";
    auto master = db::Database::open(masterFile, db::Database::Mode::ReadWriteCreate);
    extraction::createMasterSchema(master);
    auto work = db::Database::open(dir / "LOCAL" / "TMV_TRN.MDB", db::Database::Mode::ReadWriteCreate);
    work.attach(masterFile, "master");
    {
        db::Transaction tx(master);
        extraction::ExtractKeyFileWriter keys([] { return std::string("20250101000000"); });
        const int step = std::max(1, customers / std::max(1, recipients));
        int chosen = 0;
        for (int i = 1; i <= customers; ++i) {
            master.execute(
                "INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1KhNamH, M1EmaAdr, M1MisBan,"
                " M1KikBan) VALUES (?, '見本　花子', 'ミホン　ハナコ', ?, '0001', '01')",
                {member(i), "c" + member(i) + "@example.jp"});
            if (i % step == 0 && chosen < recipients) {
                keys.add(member(i));
                ++chosen;
            }
        }
        keys.save(dir / "ELDT" / "EM00001.DAT");
        tx.commit();
    }
    mail::MailMstRec rec;
    rec.EmlBan = "00001";
    rec.KihMem = "★a★様へ ご案内";
    rec.HbnFnm = (dir / "ELHB" / "HN00001.TXT").string();
    mail::SP_StoreMailMstRec(master, rec, mail::StoreMode::Add);
    std::string status;
    mail::SP_WriteMailBody(rec.HbnFnm, {"★Ｂ★様", "会員番号 ★K★", "ご来店ください"}, status);
    const fs::path settingsFile = dir / "F0SysCmTMV.QXS";
    foundation::writeSettingsRecord(settingsFile, foundation::SysSettingsRec{});

    const Certs certs(dir / "CERTS");
    const Peer peer(TMV_SOURCE_DIR, dir / "PEER",
                    {"--mode", "starttls", "--cert", certs.cert.string(), "--key", certs.key.string(), "--user",
                     kUser, "--password", kPassword});
    if (peer.port <= 0) {
        std::cerr << "the SMTP peer did not start\n";
        return 1;
    }
    websend::ServiceSettings service;
    service.accountNo = "QX0012345678";
    service.serviceAddress = "entry@service.example";
    service.smtp.host = "127.0.0.1";
    service.smtp.port = peer.port;
    service.smtp.user = kUser;
    service.smtp.password = kPassword;
    service.caFile = certs.ca.string();

    std::vector<double> ours, refs;
    long rssBefore = tools::residentKb(), rssAfter = 0;
    for (int r = 0; r < rounds; ++r) {
        resetHistory(master);
        peer.clear();
        foundation::addrErrReset();
        websend::SubmitContext ctx{master,
                                   work,
                                   (dir / "ELHB").string() + "/",
                                   (dir / "ELDT").string() + "/",
                                   (dir / "ELOG").string() + "/",
                                   (dir / "LOCAL").string() + "/",
                                   settingsFile,
                                   service,
                                   {},
                                   {},
                                   {}};
        websend::SubmitRequest request;
        request.mailNo = "00001";
        request.memo = "ご案内";
        request.dateText = "2027年03月05日";
        request.options = {"20270305", "10", "15", 0, "+00", "from@shop.example"};
        const auto start = Clock::now();
        const auto outcome = websend::runSubmission(ctx, request);
        ours.push_back(seconds(start, Clock::now()));
        rssAfter = tools::residentKb();
        if (outcome.end != websend::SubmitEnd::Done || outcome.submitted != recipients)
            std::cerr << "submission: " << outcome.message << " (" << outcome.submitted << ")\n";

        // The reference sends the same mails and writes the same stamps.
        std::vector<std::string> uploads;
        for (const auto& m : peer.mails()) {
            std::ifstream in(m, std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (int skip = 0; skip < 2; ++skip) // the peer's envelope lines
                content.erase(0, content.find("\r\n") + 2);
            const fs::path up = dir / "UP" / m.filename();
            std::ofstream(up, std::ios::binary) << content;
            uploads.push_back(up.string());
        }
        std::ostringstream sql;
        sql << "BEGIN;\n";
        auto ids = master.prepare("SELECT MCKaiBan FROM \"MC_お客様メール履歴\"");
        std::vector<std::string> members;
        while (ids.step())
            members.push_back(ids.text(0));
        for (const auto& m : members)
            sql << "INSERT OR REPLACE INTO \"MC_お客様メール履歴\" (MCEmlBan, MCKaiBan, MCPrnYMD, MCPrnHMS) "
                   "VALUES "
                   "('00001', '"
                << m
                << "', '20250101', '120000');\nUPDATE \"M1_お客様マスタ\" SET M1SakSfb = '20250101', "
                   "M1SakEka = COALESCE(M1SakEka, 0) + 1 WHERE M1KaiBan = '"
                << m << "';\n";
        sql << "UPDATE \"M6_メールマスタ\" SET M6PrnKaz = " << members.size()
            << ", M6PrnYMD = '20250101', M6PrnHMS = '120000' WHERE M6EmlBan = '00001';\nCOMMIT;\n";
        const fs::path script = dir / "stamps.sql";
        std::ofstream(script) << sql.str();
        resetHistory(master);
        peer.clear();
        refs.push_back(reference(peer, certs, uploads, masterFile, script));
    }
    std::sort(ours.begin(), ours.end());
    std::sort(refs.begin(), refs.end());
    const double o = ours[ours.size() / 2], f = refs[refs.size() / 2];
    std::cout << "submit " << recipients << " of " << customers << " customers: ours median " << o
              << " s, curl + sqlite3 median " << f << " s, ratio " << o / f
              << ", limit 2 x ref + 0.5 s = " << 2 * f + 0.5 << " s -> "
              << (o <= 2 * f + 0.5 ? "within" : "OVER") << "\n";
    std::cout << "resident memory before the first submission " << rssBefore << " kB, after the last "
              << rssAfter << " kB (+" << (rssAfter - rssBefore) / 1024.0 << " MB)\n";

    // ---- month log load -------------------------------------------------------------
    tools::reportMonthLoad("web-send month log", websend::webSendLogMember(), websend::formatWebSendLine, "OK",
                           dir / "ELOG" / "WEB202503.TXT", 32000);
    fs::remove_all(dir);
    tmv::tools::printLoad("the machine at the end");
    return 0;
}
