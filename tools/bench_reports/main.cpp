// bench_reports
//
// On an installed PC in a temporary HOME, offscreen, every printer job to a
// PDF file (print-to-file):
//  1. TMVP510P and TMVP410P for 2,000 extracted customers, with 1,000,000 DM
//     history rows in the master (10 per customer of 100,000), against a
//     reference: per customer one indexed query of its rows (on a copy of
//     the history with an index on the member) and plain QPainter text lines
//     of the same count to a PDF (target: at most 3 times).
//  2. TMVP400P for 100,000 customers against plain QPainter drawing of the
//     same lines to a PDF (target: at most 3 times); the peak memory after a
//     10,000-customer list and of the 100,000-customer list, each printed in a
//     child process of its own (target: about the same: memory does not grow
//     with the page count).
// Times are medians of alternating rounds (at least 3), CPU beside wall.
//
//   bench_reports [rounds [list|list1m]]   (default 3; "list": part 2 only, without the history
//   rows; "list1m": the same over 1,000,000 generated customers, with a third
//   child printing all of them)
#include "tools/BenchSupport.h"
#include "tools/BenchInstallation.h"
#include "tools/ToolArgs.h"
#include "reports/Reports.h"

#include "extraction/ExtractServices.h"
#include "foundation/Databases.h"
#include "foundation/HandOver.h"
#include "foundation/SysStartUp.h"
#include "launcher/Installer.h"
#include "launcher/WorkDbBuild.h"
#include "print/framework/KeisEngine.h"
#include "print/framework/PrinterSettings.h"
#include "platform/ui/Application.h"
#include "platform/ui/MessageBox.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace tmv;

namespace {

using tools::member;

void writeKeys(const fs::path& file, int count) {
    std::ofstream out(file, std::ios::binary);
    for (int i = 1; i <= count; ++i)
        out << member(i) << " 20240531123456" << std::string(26, ' ');
}

void handOver(const fs::path& local, std::map<int, std::string> given) {
    std::vector<std::string> record(foundation::HandOverRec::kSlots);
    record[0] = "TMVP010";
    record[1] = "LPT";
    record[2] = "OUT";
    for (const auto& [i, v] : given)
        record[static_cast<std::size_t>(i)] = v;
    foundation::writeHandOverFile(local / "Fctykn1.SYS", record);
}

// Plain QPainter lines to a PDF: `lines` texts, 60 per A4 page; a text "\f"
// starts a new page.
void plainPdf(const fs::path& file, long lines, const std::function<std::string(long)>& text) {
    QPdfWriter writer(QString::fromStdString(file.string()));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(1440);
    QPainter p(&writer);
    QFont font(QStringLiteral("IPAMincho"));
    font.setPointSizeF(10.5);
    p.setFont(font);
    long row = 0;
    for (long i = 0; i < lines; ++i) {
        const std::string t = text(i);
        if (t == "\f") {
            if (i > 0)
                writer.newPage();
            row = 0;
            continue;
        }
        if (row == 60) {
            writer.newPage();
            row = 0;
        }
        p.drawText(QPointF(850, 900 + row * 250), QString::fromStdString(t));
        ++row;
    }
}

} // namespace

int main(int argc, char** argv) {
    tmv::tools::checkToolArguments(argc, argv, 2, "bench_reports [rounds [list|list1m]]");
    const int rounds = std::max(3, argc > 1 ? std::atoi(argv[1]) : 3);
    const bool million = argc > 2 && std::string(argv[2]) == "list1m";
    const bool listOnly = million || (argc > 2 && std::string(argv[2]) == "list");
    const int customers = million ? 1000000 : 100000;
    const fs::path home = tools::benchFolder("bench_reports");
    fs::create_directories(home / "bin");
    fs::create_directories(home / "share");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ui::Application app(argc, argv, "bench_reports");
    tools::answerMessages([](const ui::MessageRequest& r) {
        std::fprintf(stderr, "message: %s\n", r.text.c_str());
        return ui::Answer::Ok;
    });
    launcher::Installer(home / "bin", home).install(home / "share");
    const fs::path local = home / "TMV" / "LOCAL", system = home / "share" / "TMV_SVR" / "TMV_SYS";
    launcher::createWorkDb(local / "TMV_TRN.MDB", system / "DATA" / "TMV_MST.MDB");
    auto& sys = foundation::Sys();
    sys.StartMode = "MN";
    foundation::sysStartUp(sys, home / "bin", home);
    foundation::SP_OpenDataBases();
    print::setPrintToFileSetting((home / "out" / "job.pdf").string());

    std::printf("filling %d customers%s ...\n", customers, listOnly ? "" : " and 1,000,000 history rows");
    {
        auto& m = foundation::MasterDb();
        db::Transaction t(m);
        auto c = m.prepare("INSERT INTO M1_お客様マスタ (M1KaiBan, M1KhNamZ, M1KhADD1, M1SakHby, M1SakDmk) "
                           "VALUES (?, ?, ?, ?, ?)");
        auto h = m.prepare("INSERT INTO MB_お客様ＤＭ履歴 (MBDmmBan, MBKaiBan, MBPrnYMD, MBPrnHMS) VALUES (?, ?, ?, ?)");
        for (int i = 1; i <= customers; ++i) {
            c.reset();
            c.bindAll({member(i), std::string("山田太郎"), std::string("東京都渋谷区"), std::string("20240101"),
                       std::int64_t{i % 100}});
            c.run();
            for (int d = 1; d <= (listOnly ? 0 : 10); ++d) {
                char no[6];
                std::snprintf(no, sizeof no, "%05d", d);
                h.reset();
                h.bindAll({std::string(no), member(i), std::string("20240105"), std::string("101010")});
                h.run();
            }
        }
        for (int d = 1; d <= 10; ++d) {
            char no[6];
            std::snprintf(no, sizeof no, "%05d", d);
            m.execute("INSERT INTO M4_ＤＭマスタ (M4DmmBan, M4KihMem) VALUES (?, ?)", {std::string(no), std::string("案内")});
        }
        t.commit();
    }

    auto report = [](const char* code) {
        return [code] { reports::runPrintJob(*reports::printProgram(code), reports::reportModule(code)); };
    };
    // 1. History and contents for 2,000 customers.
    if (!listOnly) {
        writeKeys(local / "TMVP010.KEY", 2000);
        handOver(local, {{6, "01"}, {7, "1"}});
        auto reference = [&] {
            auto& w = foundation::WorkDb();
            w.exec("DROP TABLE IF EXISTS BenchHist");
            w.exec("CREATE TABLE BenchHist AS SELECT * FROM MB_お客様ＤＭ履歴 WHERE MBKaiBan <= '0002000'");
            w.exec("CREATE INDEX BenchHist_m ON BenchHist (MBKaiBan)");
            auto q = w.prepare("SELECT MBDmmBan, MBPrnYMD, MBPrnHMS FROM BenchHist WHERE MBKaiBan = ? ORDER BY MBDmmBan DESC");
            std::vector<std::string> lines;
            for (int i = 1; i <= 2000; ++i) {
                q.reset();
                q.bind(1, member(i));
                // The same page as the report: one per customer under its heading.
                lines.push_back("\f");
                lines.push_back(" (TMVP510P) お客様ＤＭ履歴                              2024年05月31日 12:34:56    1頁");
                lines.push_back("     会員番号：" + member(i) + " 山田太郎 （）");
                lines.push_back("");
                lines.push_back("");
                lines.push_back(" SEQ DM番号    最終印刷日時     DMマスタのメモ");
                lines.push_back("");
                while (q.step())
                    lines.push_back("   1:" + q.text(0) + " 2024/01/05 金 10:10  案内");
            }
            plainPdf(home / "ref1.pdf", static_cast<long>(lines.size()), [&](long i) { return lines[static_cast<std::size_t>(i)]; });
        };
        const tools::Comparison history = tools::alternate(rounds, report("TMVP510P"), reference);
        const tools::Comparison contents = tools::alternate(rounds, report("TMVP410P"), reference);
        tools::printComparison("TMVP510P, 2,000 customers, against an indexed loop + QPainter", history, rounds, 3.0);
        tools::printComparison("TMVP410P, 2,000 customers, against the same reference", contents, rounds, 3.0);
    }

    // 2. The customer list.
    handOver(local, {{6, "01"}, {7, "1"}});
    std::vector<std::string> rows;
    {
        extraction::CustMstRec r;
        r.M1KhNamZ = "山田太郎";
        for (int i = 1; i <= 100000; ++i) {
            r.M1KaiBan = member(i);
            rows.push_back(reports::custListFirstRow(i, r));
        }
    }
    writeKeys(local / "TMVP010.KEY", 100000);
    const tools::Comparison list = tools::alternate(rounds, report("TMVP400P"), [&] {
        plainPdf(home / "ref2.pdf", 100000, [&](long i) { return rows[static_cast<std::size_t>(i)]; });
    });
    tools::printComparison("TMVP400P, 100,000 customers, against plain QPainter lines", list, rounds, 3.0);
    // Memory: each list printed in a child of its own, so that neither
    // inherits the other's peak; both children start from this process.
    auto listInChild = [&](int listed) {
        writeKeys(local / "TMVP010.KEY", listed);
        return tools::inChild([&] {
            reports::runPrintJob(*reports::printProgram("TMVP400P"), reports::reportModule("TMVP400P"));
            // What the child holds at its end, by owner: the heap in use, of
            // it the engine's record of calls.
            const struct mallinfo2 heap = mallinfo2();
            std::printf("  child of %d customers: heap in use %zu kB, record of %zu calls %zu kB\n", listed,
                        heap.uordblks / 1024, print::engine().record().size(),
                        print::engine().record().memoryBytes() / 1024);
            std::fflush(stdout);
            return 0;
        }).peakKb;
    };
    const long small = listInChild(10000), large = listInChild(100000);
    std::printf("  peak memory of a child printing 10,000: %ld kB, 100,000: %ld kB (growth %ld kB)\n", small, large,
                large - small);
    if (million) {
        const long huge = listInChild(1000000);
        std::printf("  peak memory of a child printing 1,000,000: %ld kB (growth from 10,000 %ld kB, goal <= 10240)\n",
                    huge, huge - small);
    }
    tools::printLoad("end");
    foundation::SP_CloseDataBases();
    fs::remove_all(home);
    return 0;
}
