// Times the DM address print on one generated installation:
//
//   bench_dmaddr [members] [postcards] [pages per document] [rounds]
//   (default: 100000 10000, the address print's own batch and 3 rounds; the
//   large cases are generated at run time, never stored: e.g.
//   `bench_dmaddr 100000 100000` and `bench_dmaddr 1000000 1000000 50 1`)
//
// 1. The target build for "the unprinted" over a key file of `members`
//    customers of whom 30 % are printed, beside one LEFT JOIN that writes the
//    same lines (unquoted, the sender on the first line) to a file.
// 2. `postcards` postcards through the print engine to PDF files (recorded
//    per printer document through the print journal, as the program does),
//    beside a plain QPainter loop drawing the same glyphs into one PDF plus
//    one transaction writing the same history rows and counters. Both read
//    the cards from a data file as the program does (line offsets only).
//    Product and reference alternate over rounds (3 unless told), each a
//    fresh process of its own (this tool started again), so that every
//    figure has its own start, peak memory and CPU time; the ratio is the
//    median of the rounds' pair ratios. Both outputs are checked: page counts by pdfinfo, and the
//    characters of the first, middle and last page by pdftotext.
// 3. The target list of a pass: a data file of 70,000 and one of 700,000
//    targets, each read and every card filled from it in a child of its own;
//    the peak memory of the two (goal: within 64 MB of each other).
// Runs offscreen; the installation lives under $TMPDIR (or /tmp) and is removed.
#include "dm/AddrPrintRun.h"
#include "dm/DmAddrData.h"
#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "foundation/SysStartUp.h"
#include "platform/codec/Cp932.h"
#include "print/framework/KeisEngine.h"
#include "print/framework/PrinterSettings.h"
#include "tools/BenchInstallation.h"
#include "tools/BenchSupport.h"
#include "tools/ToolArgs.h"

#include <QApplication>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <malloc.h>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tmv;
using tools::member;
using tools::millis;
using tools::peakKb;

namespace {

void fail(const std::string& why) {
    tools::fail("bench_dmaddr", why);
}


// Pages and embedded font programs of the PDF files of a folder: counted
// from the file bytes (Qt writes every object uncompressed at its top level).
struct PdfCounts {
    long files = 0, pages = 0, fonts = 0;
};
long occurrences(const std::string& bytes, const std::string& word, char notFollowedBy = 0) {
    long n = 0;
    for (std::size_t at = bytes.find(word); at != std::string::npos; at = bytes.find(word, at + word.size()))
        if (!notFollowedBy || at + word.size() >= bytes.size() || bytes[at + word.size()] != notFollowedBy)
            ++n;
    return n;
}
PdfCounts countPdfs(const fs::path& folder) {
    PdfCounts c;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().extension() != ".pdf")
            continue;
        std::ifstream in(e.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ++c.files;
        c.pages += occurrences(bytes, "/Type /Page", 's');
        c.fonts += occurrences(bytes, "/FontFile2");
    }
    return c;
}

// The page count pdfinfo reads from a PDF file; -1 when it cannot.
long pdfinfoPages(const fs::path& pdf, const fs::path& scratch) {
    const fs::path out = scratch / "pdfinfo.txt";
    if (tools::runCommand({"/usr/bin/pdfinfo", pdf.string()}, {}, out.string()) != 0)
        return -1;
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Pages:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// The characters pdftotext reads from page `page` of a PDF file, white space
// left out, counted by character: the engine and a plain QPainter may place
// the same glyphs in a different reading order.
std::map<std::string, long> pageCharacters(const fs::path& pdf, long page, const fs::path& scratch) {
    const fs::path out = scratch / "page.txt";
    const std::string n = std::to_string(page);
    std::map<std::string, long> chars;
    if (tools::runCommand({"/usr/bin/pdftotext", "-f", n, "-l", n, "-enc", "UTF-8", pdf.string(), out.string()}) != 0)
        return chars;
    std::ifstream in(out, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const std::string ch = text.substr(i, len);
        i += len;
        if (ch != " " && ch != "\n" && ch != "\r" && ch != "\f" && ch != "\t" && ch != "\u3000")
            ++chars[ch];
    }
    return chars;
}

std::string dmNumber(int n) {
    char no[16];
    std::snprintf(no, sizeof no, "%05d", n);
    return no;
}

// The settings of a printer pass into a PDF file, as the address print runs
// it: the pass journals its members in the local folder.
dm::AddrRunSettings cardSettings(int perDocument) {
    dm::AddrRunSettings s;
    s.device = "LPT";
    s.pagesPerDocument = perDocument;
    s.journal = fs::path(foundation::Sys().paths.LocalDir) / std::string(dm::kDmPrintJournalFile);
    return s;
}

// One side of a postcard round in a process of its own, started afresh as a
// program is: the start-up on the installation, the databases opened, the
// cards read from their data file, then
//   product:   the print pass to a PDF file (base/out/card.pdf) with its
//              write-back, as the address print runs it;
//   reference: the same glyphs with a plain QPainter into one PDF
//              (base/plain/plain.pdf), and one transaction writing the same
//              rows and counters.
// A fork of the measuring process would inherit its heap, whose size alone
// changes the cost of a card threefold; a fresh process pays what a program
// pays. Exit status 0 when every card was printed and recorded.
int cardsChild(const std::string& side, const fs::path& base, const fs::path& cardsFile, const std::string& dmNo,
               int perDocument) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qargc = 1;
    char name[] = "bench_dmaddr";
    char* qargv[] = {name, nullptr};
    QApplication app(qargc, qargv);
    tools::printMessagesOnStderr();
    foundation::Sys().StartMode = "MN";
    if (foundation::sysStartUp(foundation::Sys(), base, base).status != foundation::StartUpStatus::Ready)
        return 3;
    const auto& paths = foundation::Sys().paths;
    if (!foundation::openDataBases(paths.MasterDbPath, paths.WorkDbPath).ok)
        return 4;
    const dm::DmAddrData cardsData = dm::SP_ReadDmAddrData(cardsFile);
    const long cards = static_cast<long>(cardsData.size());
    if (cards == 0)
        return 5;
    const dm::AddrRunSettings s = cardSettings(perDocument);
    if (side == "product") {
        print::setPrinterCatalog(
            std::make_shared<print::FixedPrinterCatalog>(std::vector<std::string>{"PDF"}, "PDF"));
        print::setPrintToFileSetting((base / "out" / "card.pdf").string());
        print::printState().env.intHideBreak = 1; // no progress window in the measurement
        const dm::DmPassResult pass = dm::runDmPrintPass(foundation::MasterDb(), dmNo, cardsData, s);
        print::engine().unloadWindows();
        foundation::SP_CloseDataBases();
        return static_cast<long>(pass.rowsAdded) == cards && pass.stamped ? 0 : 6;
    }
#ifdef __GLIBC__
    // The same heap setting the print devices make before their first
    // document (print/framework/KeisDevices.cpp): without it every page of
    // Qt's PDF writer maps and returns its output buffer, which costs the
    // reference five times its drawing and would flatter the product.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
    QPdfWriter pdf(QString::fromStdString((base / "plain" / "plain.pdf").string()));
    pdf.setPageSize(QPageSize(QPageSize::Postcard));
    pdf.setResolution(1200);
    QPainter p(&pdf);
    const double mm = 1200 / 25.4;
    // A font object per name and size, made once: the loop costs what
    // drawing costs, not what resolving a font again for every text costs.
    std::map<std::pair<std::string, double>, QFont> fonts;
    for (long i = 0; i < cards; ++i) {
        if (i)
            pdf.newPage();
        const dm::PostcardCard card = dm::fillPostcard(cardsData, static_cast<std::size_t>(i), s);
        for (const dm::PlacedItem& it : dm::layoutPostcard(card)) {
            auto [at, made] = fonts.try_emplace({it.fontName, it.pt});
            if (made) {
                at->second = QFont(QString::fromStdString(it.fontName.empty() ? "IPAMincho" : it.fontName));
                at->second.setPointSizeF(it.pt);
            }
            p.setFont(at->second);
            p.drawText(QPointF((it.h + 10.3) * mm, (it.v + 5 + it.pt * 0.35) * mm), QString::fromStdString(it.text));
        }
    }
    if (!p.end())
        return 7;
    std::vector<std::string> all;
    all.reserve(cardsData.size());
    for (std::size_t i = 0; i < cardsData.size(); ++i)
        all.push_back(member(static_cast<long>(i) + 1));
    const std::int64_t added = dm::SP_RecordDmPrintedBatch(foundation::MasterDb(), dmNo, all, dm::DmClock::system());
    foundation::SP_CloseDataBases();
    return added == cards ? 0 : 6;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::string(argv[1]) == "--child-cards")
        return cardsChild(argv[2], argv[3], argv[4], argv[5], std::atoi(argv[6]));
    tmv::tools::checkCountArguments(argc, argv, 4, "bench_dmaddr [members [cards [pages-per-document [rounds]]]]");
    const long members = argc > 1 ? std::atol(argv[1]) : 100000;
    const long cards = argc > 2 ? std::atol(argv[2]) : 10000;
    const int perDocument = argc > 3 ? std::atoi(argv[3]) : dm::kPagesPerDocument;
    const int kCardRounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    if (members < 1 || cards < 1 || perDocument < 1)
        fail("members, cards and pages per document must be at least 1");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    tools::printMessagesOnStderr();
    const auto installation = tools::installForBench("bench_dmaddr");
    const fs::path& base = installation.base;
    const std::string& local = installation.local;
    const auto& paths = foundation::Sys().paths;
    {
        auto master = db::Database::open(paths.MasterDbPath, db::Database::Mode::ReadWriteCreate);
        extraction::createMasterSchema(master);
        db::Transaction t(master);
        auto c = master.prepare("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhZIPC, M1KhNamZ, M1KhADD1, M1KhADD2, "
                                "M1DmmOsr, M1EmaOsr) VALUES (?, '1040061', '顧客　太郎', '東京都中央区銀座１－１', "
                                "'銀座ビル５階', '1', '2')");
        auto h = master.prepare("INSERT INTO \"MB_お客様ＤＭ履歴\" VALUES ('00001', ?, '20240501', '101500')");
        for (long n = 1; n <= members; ++n) {
            c.reset();
            c.bindAll({member(n)});
            c.run();
            if (n % 10 < 3) {
                h.reset();
                h.bindAll({member(n)});
                h.run();
            }
        }
        // DM 00001 is the target build's (30 % of the members already have
        // its history); each round of part 2 records under a DM number of its
        // own from 00002 on (product even, reference odd), so every card adds a row.
        for (int d = 1; d <= 2 * kCardRounds + 1; ++d)
            master.execute("INSERT INTO \"M4_ＤＭマスタ\" (M4DmmBan, M4PrnKaz) VALUES (?, 0)", {dmNumber(d)});
        master.execute("INSERT INTO \"M3_店番マスタ\" (M3ShpCod, M3ShpNam, M3ShpZip, M3ShpAd1) "
                       "VALUES ('0001', '本店', '1040061', '東京都中央区銀座')");
        t.commit();
        db::Database::open(paths.WorkDbPath, db::Database::Mode::ReadWriteCreate);
    }
    if (const auto opened = foundation::openDataBases(paths.MasterDbPath, paths.WorkDbPath); !opened.ok)
        fail(opened.message());
    extraction::ExtractKeyFileWriter keys([] { return std::string("20240401120000"); });
    for (long n = 1; n <= members; ++n)
        keys.add(member(n));
    keys.save(paths.DmdtDir + "DM00001.DAT");

    tools::printLoad("start");
    // ---- 1. target build -------------------------------------------------
    const fs::path data = fs::path(local) / "TMVD020.CSV";
    // The reference joins a key table made beforehand (not timed; the build
    // reads the key file itself). One untimed build first, so both sides
    // read from warm caches.
    const double load = millis([&] {
        extraction::extractKeyToTable(foundation::WorkDb(), paths.DmdtDir + "DM00001.DAT", "WorkDM印刷_1");
    });
    dm::DmBuildResult built = dm::SP_BuildDmPrintTargets(foundation::WorkDb(), paths.DmdtDir + "DM00001.DAT", "00001",
                                                         "0001", {"2", 0, 0, 0}, data);
    auto timeBuild = [&] { return millis([&] {
        built = dm::SP_BuildDmPrintTargets(foundation::WorkDb(), paths.DmdtDir + "DM00001.DAT", "00001", "0001",
                                           {"2", 0, 0, 0}, data);
    }); };
    long joinLines = 0;
    auto timeJoin = [&] { joinLines = 0; return millis([&] {
        auto q = foundation::WorkDb().prepare(
            "SELECT m.M1KhZIPC, m.M1KhADD1, m.M1KhADD2, m.M1KhADD3, m.M1KhNamZ, m.M1KaiBan FROM "
            "\"WorkDM印刷_1\" k JOIN \"M1_お客様マスタ\" m ON m.M1KaiBan = k.TmpKaiBan LEFT JOIN "
            "\"MB_お客様ＤＭ履歴\" h ON h.MBDmmBan = '00001' AND h.MBKaiBan = m.M1KaiBan "
            "WHERE h.MBKaiBan IS NULL ORDER BY m.M1KaiBan");
        std::string out;
        while (q.step()) {
            std::string line = q.text(0) + "," + q.text(1) + "," + q.text(2) + "," + q.text(3) + "," + q.text(4) +
                               ",様," + q.text(5) + ",";
            if (++joinLines == 1)
                line += "1040061,東京都中央区銀座,,,本店,";
            out += codec::toCp932(line) + "\r\n";
        }
        std::ofstream(base / "join.csv", std::ios::binary) << out;
    }); };
    // Five rounds, alternating which goes first; medians.
    std::vector<double> builds, joins;
    for (int round = 0; round < 5; ++round) {
        if (round % 2 == 0) {
            builds.push_back(timeBuild());
            joins.push_back(timeJoin());
        } else {
            joins.push_back(timeJoin());
            builds.push_back(timeBuild());
        }
    }
    std::sort(builds.begin(), builds.end());
    std::sort(joins.begin(), joins.end());
    const double build = builds[2], join = joins[2];
    if (built.linesWritten != joinLines)
        fail("the two builds wrote different line counts");
    std::printf("members %ld (30%% printed): %ld lines\n", members, joinLines);
    std::printf("target build      %9.1f ms (median of 5)\n", build);
    std::printf("one LEFT JOIN     %9.1f ms (median of 5)\n", join);
    std::printf("ratio             %9.3f\n", build / join);
    std::printf("(not timed: the reference's key table made from the key file in %.1f ms)\n", load);
    std::printf("peak memory after part 1: %ld kB\n", peakKb());

    // ---- 2. postcards ----------------------------------------------------
    // The cards come from a data file, read as the address print reads it
    // (line offsets only), so a million cards cost their offsets, not their
    // texts.
    const fs::path cardsFile = base / "cards.csv";
    {
        std::ofstream out(cardsFile, std::ios::binary);
        for (long n = 1; n <= cards; ++n) {
            const dm::DmAddrLine l{"1040061", "東京都中央区銀座１－１", "銀座ビル５階", "", "顧客　太郎", "様",
                                   member(n), "1040061", "東京都中央区銀座", "", "", "本店"};
            out << codec::toCp932(dm::formatDmAddrLine(l, n == 1)) << "\r\n";
        }
    }
    const dm::DmAddrData cardsData = dm::SP_ReadDmAddrData(cardsFile);
    if (static_cast<long>(cardsData.size()) != cards)
        fail("the cards' data file was not read whole");
    fs::create_directories(base / "out");
    fs::create_directories(base / "plain");
    const dm::AddrRunSettings s = cardSettings(perDocument);

    // Each figure in a fresh process of its own (see cardsChild); the parent
    // holds no database meanwhile.
    foundation::SP_CloseDataBases();
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    auto cardsRun = [&](const char* side, const std::string& dmNo) {
        const tools::Figure f = tools::runCommandMeasured(
            {self, "--child-cards", side, base.string(), cardsFile.string(), dmNo, std::to_string(perDocument)});
        if (f.status != 0)
            fail(std::string(side) + " round failed (status " + std::to_string(f.status) + ")");
        return f;
    };
    long long rowsAdded = 0;
    bool stamped = false;
    // Every job starts in an empty folder (not timed), as on a first print.
    // Each round records under a DM number of its own (product even,
    // reference odd), so every card adds a row.
    auto product = [&](int round) {
        fs::remove_all(base / "out");
        fs::create_directories(base / "out");
        return cardsRun("product", dmNumber(2 * round + 2));
    };
    auto reference = [&](int round) {
        fs::remove(base / "plain" / "plain.pdf");
        return cardsRun("reference", dmNumber(2 * round + 3));
    };
    std::vector<tools::Figure> runs, plains;
    // Each figure as soon as it is there: a round of a million cards is long.
    auto tell = [&](const char* side, const tools::Figure& f) {
        std::printf("  %-9s %10.1f ms (CPU %10.1f ms), peak %ld kB; %.3f ms a card [%s]\n", side, f.seconds * 1000,
                    f.cpuSeconds * 1000, f.peakKb, f.seconds * 1000 / cards, tools::loadText().c_str());
        std::fflush(stdout);
    };
    for (int round = 0; round < kCardRounds; ++round) {
        if (round % 2 == 0) {
            runs.push_back(product(round));
            tell("product", runs.back());
            plains.push_back(reference(round));
            tell("reference", plains.back());
        } else {
            plains.push_back(reference(round));
            tell("reference", plains.back());
            runs.push_back(product(round));
            tell("product", runs.back());
        }
    }
    {
        // what the last product round recorded
        if (!foundation::openDataBases(paths.MasterDbPath, paths.WorkDbPath).ok)
            fail("databases not reopened");
        const auto counted = foundation::MasterDb().scalar(
            "SELECT count(*) FROM \"MB_お客様ＤＭ履歴\" WHERE MBDmmBan = ?", {dmNumber(2 * kCardRounds)});
        rowsAdded = counted ? std::get<std::int64_t>(*counted) : 0;
        stamped = true;
    }
    const tools::Figure run = tools::medianFigure(runs), plain = tools::medianFigure(plains);
    std::vector<double> wallRatios, cpuRatios;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].status != 0 || plains[i].status != 0)
            fail("a round failed");
        wallRatios.push_back(runs[i].seconds / plains[i].seconds);
        cpuRatios.push_back(runs[i].cpuSeconds / plains[i].cpuSeconds);
    }
    const PdfCounts made = countPdfs(base / "out"), plainMade = countPdfs(base / "plain");
    std::printf("pages per printer document %d\n", perDocument);
    std::printf("output of the last round: %ld pages in %ld files with %ld embedded fonts; reference %ld pages in "
                "%ld file with %ld%s\n",
                made.pages, made.files, made.fonts, plainMade.pages, plainMade.files, plainMade.fonts,
                made.pages == cards && plainMade.pages == cards ? "" : "  (page counts differ!)");
    {
        // The same output, read by the poppler tools: the page count of every
        // file, and the characters of the first, middle and last card.
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(base / "out"))
            if (e.path().extension() == ".pdf")
                files.push_back(e.path());
        std::sort(files.begin(), files.end());
        long pages = 0;
        for (const fs::path& f : files)
            pages += std::max(0L, pdfinfoPages(f, base));
        const long plainPages = pdfinfoPages(base / "plain" / "plain.pdf", base);
        if (pages != cards || plainPages != cards)
            fail("pdfinfo counts " + std::to_string(pages) + " pages of the product and " +
                 std::to_string(plainPages) + " of the reference for " + std::to_string(cards) + " cards");
        if (files.size() == 1) {
            for (const long page : {1L, (cards + 1) / 2, cards}) {
                const auto ours = pageCharacters(files[0], page, base);
                if (ours.empty() || ours != pageCharacters(base / "plain" / "plain.pdf", page, base))
                    fail("pdftotext reads other characters on page " + std::to_string(page));
            }
            std::printf("pdfinfo: %ld pages each; pdftotext: the same characters on pages 1, %ld and %ld\n", pages,
                        (cards + 1) / 2, cards);
        } else {
            std::printf("pdfinfo: %ld pages in %zu files and %ld in the reference\n", pages, files.size(), plainPages);
        }
    }
    std::printf("postcards %ld: %lld rows added by the last round, stamped %d\n", cards, rowsAdded, stamped ? 1 : 0);
    std::printf("medians of %d alternating rounds, each side a fresh process\n", kCardRounds);
    std::printf("LPT -> PDF with write-back   %9.1f ms (CPU %9.1f ms), peak %ld kB; %.3f ms a card\n",
                run.seconds * 1000, run.cpuSeconds * 1000, run.peakKb, run.seconds * 1000 / std::max(1L, cards));
    std::printf("plain QPainter + one commit  %9.1f ms (CPU %9.1f ms), peak %ld kB\n", plain.seconds * 1000,
                plain.cpuSeconds * 1000, plain.peakKb);
    std::printf("ratio                        %9.3f wall, %.3f CPU (medians of the rounds' pair ratios; goal <= 1.3; %s)\n",
                tools::median(wallRatios), tools::median(cpuRatios), tools::loadText().c_str());

    // ---- 3. the target list's memory ---------------------------------------
    auto targetList = [&](long count) {
        const fs::path file = base / ("targets" + std::to_string(count) + ".csv");
        {
            std::ofstream out(file, std::ios::binary);
            for (long n = 1; n <= count; ++n) {
                dm::DmAddrLine l{"1040061", "東京都中央区銀座１－１", "銀座ビル５階", "", "顧客　太郎", "様", member(n),
                                 n == 1 ? "1040061" : "", n == 1 ? "東京都中央区銀座" : "", "", "",
                                 n == 1 ? "本店" : ""};
                out << codec::toCp932(dm::formatDmAddrLine(l, n == 1)) << "\r\n";
            }
        }
        const tools::Figure f = tools::inChild([&] {
            const dm::DmAddrData read = dm::SP_ReadDmAddrData(file);
            std::size_t chars = 0;
            for (std::size_t i = 0; i < read.size(); ++i)
                chars += dm::fillPostcard(read, i, s).recipient.size();
            return read.size() == static_cast<std::size_t>(count) && chars > 0 ? 0 : 1;
        });
        fs::remove(file);
        return f;
    };
    const tools::Figure small = targetList(70000), large = targetList(700000);
    std::printf("target list read and every card filled, each in a child:\n");
    std::printf("  70,000 targets  %9.1f ms (CPU %9.1f ms), peak %ld kB\n", small.seconds * 1000,
                small.cpuSeconds * 1000, small.peakKb);
    std::printf("  700,000 targets %9.1f ms (CPU %9.1f ms), peak %ld kB (growth %ld kB, goal <= 65536)\n",
                large.seconds * 1000, large.cpuSeconds * 1000, large.peakKb, large.peakKb - small.peakKb);

    print::engine().unloadWindows();
    foundation::SP_CloseDataBases();
    fs::remove(cardsFile);
    fs::remove_all(base);
    return 0;
}
