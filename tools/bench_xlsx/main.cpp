// bench_xlsx: figures for the spreadsheet layer, each measured in a child
// process of its own (time and peak resident memory from wait4):
//   1. the mail send-history list (the worker of TMVYP27X) over 10,000 mail
//      numbers, from the query to the saved book;
//   2. a 65,000-row × 12-column sheet (numbers, Japanese texts, dates, a
//      totals formula) written by platform/xlsx;
//   3. the same values written by openpyxl's write-only mode (Debian's
//      python3), as the reference.
// Usage: bench_xlsx [rounds]   (default 3, at least 3; 2 and 3 alternate, and
// the median round of each is shown with the CPU time beside the wall time)
#include "excel/lists/SendHistory.h"
#include "tools/BenchSupport.h"
#include "tools/ToolArgs.h"
#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "launcher/WorkDbBuild.h"
#include "platform/db/Database.h"
#include "platform/xlsx/Xlsx.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace tmv;
using tools::Figure;
using tools::inChild;

namespace {

// Times three workloads, each run through inChild so that one's memory use does not count towards
// another's. main first fills a master database with 10,000 mail rows, derives the work database
// from it and writes the Python script, because the workloads only read these. Each round then
// adds one Figure per workload to figures, in the fixed order mail list, own writer, openpyxl. The
// medians and file sizes are printed before the bench folder is removed. The names below are
// repeated in kPython, and both lists are indexed by n % 5.
const char* kNames[] = {"山田 太郎", "鈴木 花子", "佐藤 一郎", "高橋 美咲", "田中 健"};

int writeOurs(const fs::path& out) {
    auto book = xlsx::Book::create("一覧");
    auto sheet = book.sheet("一覧");
    xlsx::Style dateStyle, countStyle;
    dateStyle.numberFormat = "yyyy/mm/dd";
    countStyle.numberFormat = "#,##0";
    int date = book.addStyle(dateStyle);
    int count = book.addStyle(countStyle);
    // The one row buffer is reused for every data row. That is sound because the loop assigns all
    // 12 cells each time, so nothing carries over from the row before.
    std::vector<xlsx::Cell> row(12);
    for (int c = 0; c < 12; ++c) row[static_cast<std::size_t>(c)] = xlsx::Cell::str("見出し" + std::to_string(c + 1));
    sheet.appendRow(1, row);
    for (int r = 2; r <= 65001; ++r) {
        // Row 1 holds the headings, so n runs from 1 to 65000 while r runs from 2 to 65001.
        // kPython counts the same n, and every value here has to match its formula there for the
        // comparison to hold.
        int n = r - 1;
        row[0] = xlsx::Cell::str(std::to_string(1000000 + n));
        row[1] = xlsx::Cell::str(kNames[n % 5]);
        row[2] = xlsx::Cell::str("東京都中央区銀座" + std::to_string(n % 9 + 1) + "丁目");
        // The remainders keep each date valid: years 1950 to 1999, months 1 to 12, and days 1 to
        // 28, which exist even in February. For n = 65000 they give 1950, 9 and 13, so the cell
        // shows 1950/09/13.
        row[3] = xlsx::Cell::num(xlsx::dateSerial(1950 + n % 50, n % 12 + 1, n % 28 + 1), date);
        row[4] = xlsx::Cell::num(n % 97, count);
        row[5] = xlsx::Cell::num(n * 13 % 100000, count);
        row[6] = xlsx::Cell::str("03-1234-" + std::to_string(1000 + n % 9000));
        row[7] = xlsx::Cell::str(n % 2 ? "男" : "女");
        row[8] = xlsx::Cell::num(n % 70 + 10);
        row[9] = xlsx::Cell::str("メモ" + std::to_string(n));
        row[10] = xlsx::Cell::num(n * 0.5);
        row[11] = xlsx::Cell::str("yamada" + std::to_string(n) + "@example.jp");
        sheet.appendRow(r, row);
    }
    // The total goes in the fifth cell, column E, under the n % 97 values. Its range E2:E65001
    // spans exactly the 65,000 data rows, so it must change together with the loop bounds.
    sheet.appendRow(65002, {xlsx::Cell::empty(), xlsx::Cell::empty(), xlsx::Cell::str("合計"), xlsx::Cell::empty(),
                            xlsx::Cell::formula("SUM(E2:E65001)", 0, count)});
    // The Python script has no step like this one, so the time it takes counts for our writer
    // only.
    sheet.autoFitColumns();
    book.save(out);
    return 0;
}

// Inside the script sys.argv[1] is the output file, since Python counts the script path itself as
// argv[0].
const char* kPython = R"PY(
import sys, datetime, openpyxl
from openpyxl.cell import WriteOnlyCell
wb = openpyxl.Workbook(write_only=True)
ws = wb.create_sheet("一覧")
names = ["山田 太郎", "鈴木 花子", "佐藤 一郎", "高橋 美咲", "田中 健"]
ws.append(["見出し%d" % (c + 1) for c in range(12)])
for n in range(1, 65001):
    d = WriteOnlyCell(ws, value=datetime.date(1950 + n % 50, n % 12 + 1, n % 28 + 1))
    d.number_format = "yyyy/mm/dd"
    ws.append([str(1000000 + n), names[n % 5], "東京都中央区銀座%d丁目" % (n % 9 + 1), d, n % 97,
               n * 13 % 100000, "03-1234-%d" % (1000 + n % 9000), "男" if n % 2 else "女", n % 70 + 10,
               "メモ%d" % n, n * 0.5, "yamada%d@example.jp" % n])
ws.append([None, None, "合計", None, "=SUM(E2:E65001)"])
wb.save(sys.argv[1])
)PY";

int writeOpenpyxl(const fs::path& script, const fs::path& out) {
    // execl replaces the child process with Python, so the figures cover the interpreter and not a
    // further process. It returns only when Python could not be started, and then 127 is the
    // shell's customary code for that. The argument list is variadic, so its end needs a null of
    // pointer type, hence the cast.
    execl("/usr/bin/python3", "python3", script.c_str(), out.c_str(), static_cast<char*>(nullptr));
    return 127;
}

int mailHistory(const fs::path& dir, int argc, char** argv) {
    // Qt picks its platform when QApplication is constructed, so the variable must be set before
    // that. No display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    foundation::SP_OpenDataBases(dir / "TMV_MST.MDB", dir / "TMV_TRN.MDB");
    excel::GenContext ctx;
    ctx.code = "TMVYP27X";
    // The range has the same five-digit, zero-padded form that main stores in M6EmlBan, and it
    // spans all 10,000 rows.
    ctx.job.slot[excel::job::RangeFrom] = "00001";
    ctx.job.slot[excel::job::RangeTo] = "10000";
    excel::TemplateBook book(fs::path(TMV_BIN_DIR) / "TMVYP27X.EXL");
    // ctx only points to the book, so the book must outlive the run. The order run, finish, save
    // also matters, as the saved file is to hold the finished list.
    ctx.book = &book;
    excel::SP_SendHistoryRun(ctx, excel::sendHistorySpec(excel::HistoryKind::Mail));
    book.finish();
    book.book().save(dir / "mail.xlsx");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    tmv::tools::checkToolArguments(argc, argv, 1, "bench_xlsx [rounds]");
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    // atoi gives 0 for text that is not a number, so such an argument ends here as well.
    if (rounds < 3) {
        std::fprintf(stderr, "usage: bench_xlsx [rounds]\n");
        return 2;
    }
    fs::path dir = tools::benchFolder("bench_xlsx");
    {
        auto master = db::Database::open(dir / "TMV_MST.MDB", db::Database::Mode::ReadWriteCreate);
        extraction::createMasterSchema(master);
        db::Transaction t(master);
        auto insert = master.prepare("INSERT INTO \"M6_メールマスタ\" (M6EmlBan, M6KihYot, M6KihMem, M6TyuYts, M6TyuOvf, "
                                     "M6PrnYMD, M6PrnHMS, M6PrnKaz) VALUES (?, ?, ?, ?, '1', ?, '101500', ?)");
        for (int n = 1; n <= 10000; ++n) {
            // Both buffers leave room for the closing null: the number has five digits and the
            // date eight.
            char no[8], ymd[12];
            std::snprintf(no, sizeof no, "%05d", n);
            // For n = 1 this makes 20010202; the years run from 2000 to 2024.
            std::snprintf(ymd, sizeof ymd, "%04d%02d%02d", 2000 + n % 25, n % 12 + 1, n % 28 + 1);
            insert.reset();
            // Six values fill the six question marks in column order. The date is bound twice, for
            // M6KihYot and M6PrnYMD, while M6TyuOvf and M6PrnHMS are constants in the statement.
            insert.bindAll({std::string(no), std::string(ymd), "メールの件名 " + std::to_string(n),
                            static_cast<std::int64_t>(n % 500 + 100), std::string(ymd), static_cast<std::int64_t>(n % 500)});
            insert.run();
        }
        t.commit();
    }
    if (!launcher::createWorkDb(dir / "TMV_TRN.MDB", dir / "TMV_MST.MDB").ok) {
        std::fprintf(stderr, "work database not made\n");
        return 1;
    }
    const fs::path script = dir / "ref.py";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before a child reads it.
    std::ofstream(script) << kPython;

    // Ours and openpyxl alternate (openpyxl first in every other round);
    // medians of the rounds, the child's CPU time beside its wall time.
    std::vector<Figure> figures[3];
    for (int r = 0; r < rounds; ++r) {
        figures[0].push_back(inChild([&] { return mailHistory(dir, argc, argv); }));
        auto ours = [&] { figures[1].push_back(inChild([&] { return writeOurs(dir / "ours.xlsx"); })); };
        auto ref = [&] { figures[2].push_back(inChild([&] { return writeOpenpyxl(script, dir / "ref.xlsx"); })); };
        // With three rounds the order is ours-ref, ref-ours, ours-ref. Each round overwrites both
        // books, so the sizes printed later are those of the last round.
        if (r % 2 == 0) ours(), ref();
        else ref(), ours();
    }
    Figure med[3];
    for (int i = 0; i < 3; ++i) med[i] = tools::medianFigure(figures[i]);
    std::printf("rounds: %d, alternating (median time, CPU time, highest peak memory)\n", rounds);
    std::printf("TMVYP27X worker, 10,000 mail numbers: %.2f s (CPU %.2f s), peak %.1f MB\n", med[0].seconds,
                med[0].cpuSeconds, med[0].peakKb / 1024.0);
    std::printf("65,000 x 12 sheet, platform/xlsx:     %.2f s (CPU %.2f s), peak %.1f MB\n", med[1].seconds,
                med[1].cpuSeconds, med[1].peakKb / 1024.0);
    std::printf("65,000 x 12 sheet, openpyxl write-only: %.2f s (CPU %.2f s), peak %.1f MB\n", med[2].seconds,
                med[2].cpuSeconds, med[2].peakKb / 1024.0);
    // A ratio above 1 means that platform/xlsx took longer. The limit is only printed and does not
    // affect the exit code.
    std::printf("ratio platform/xlsx : openpyxl = %.2f wall, %.2f CPU (limit 2.0)\n", med[1].seconds / med[2].seconds,
                med[1].cpuSeconds / med[2].cpuSeconds);
    std::printf("sizes: ours %ju bytes, openpyxl %ju bytes\n", static_cast<std::uintmax_t>(fs::file_size(dir / "ours.xlsx")),
                static_cast<std::uintmax_t>(fs::file_size(dir / "ref.xlsx")));
    fs::remove_all(dir);
    tmv::tools::printLoad("the machine at the end");
    return 0;
}
