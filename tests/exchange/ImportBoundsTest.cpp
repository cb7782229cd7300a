// The import's steps as real processes (the script driver under the codes
// TMVV012 and TMVV020) on books and files that expand far beyond their size:
// each step's peak resident memory stays within four times the file's size
// plus 100 MB, and within 200 MB for the small books whose cells expand past
// that; a step under a memory limit ends with its own message and leaves the
// customer master as it was.
#include "exchange/ImportData.h"
#include "exchange/ImportItems.h"
#include "extraction/CustMstRec.h"
#include "foundation/Chaining.h"
#include "launcher/WorkDbBuild.h"
#include "platform/codec/Cp932.h"
#include "platform/db/Database.h"
#include "tests/exchange/ExchangeSupport.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tmv::test {
namespace {

using namespace std::chrono_literals;

struct ChildRun {
    int status = -1;    // exit status; 128 + signal when killed; -1 when it never ended
    long peakKb = 0;    // maximum resident size
    long addressKb = 0; // the largest address space seen while it ran
};

long vmPeakKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmPeak:", 0) == 0)
            return std::stol(line.substr(7));
    return 0;
}

// Runs the program in a child (with an address-space limit when given) and
// waits for its end, bounded only against a hang. The address space is a
// high-water mark read every 20 ms: the scripts end with a pause before they
// quit, so a reading falls after the work however late the poll is run.
ChildRun runMeasured(const fs::path& program, rlim_t addressLimit = 0,
                     std::chrono::seconds bound = std::chrono::seconds(600)) {
    ChildRun out;
    // One malloc arena, in the runs that measure the address space as in
    // those under a limit: glibc otherwise reserves 64 MB of address space
    // for each thread that allocates, so a limit would depend on how many
    // threads the toolkit happens to start. Made before the fork: the child
    // only calls setrlimit and exec.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "MALLOC_ARENA_MAX=", 17) != 0)
            env.emplace_back(*e);
    env.emplace_back("MALLOC_ARENA_MAX=1");
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (addressLimit > 0) {
            const rlimit limit{addressLimit, addressLimit};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
        out.addressKb = std::max(out.addressKb, vmPeakKb(pid));
        int status = 0;
        rusage usage{};
        const pid_t done = ::wait4(pid, &status, WNOHANG, &usage);
        if (done == pid) {
            out.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            out.peakKb = usage.ru_maxrss;
            return out;
        }
        if (std::chrono::steady_clock::now() > end) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return out;
        }
        std::this_thread::sleep_for(20ms);
    }
}

class ImportBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.writeLogin("boss", "2");
        ASSERT_TRUE(launcher::createWorkDb(pc.local() / "TMV_TRN.MDB", master()).ok);
        for (const char* code : {"TMVV011", "TMVV012", "TMVV020"})
            pc.addExecutable(fs::path(TMV_EXCHANGE_TOOLS_DIR) / "tmv_exchange_driver", code);
        ASSERT_TRUE(foundation::writeMenuDat(pc.local().string() + "/", "TMVM910"));
    }
    void TearDown() override {
        unsetenv("TMV_DRIVE_TMVV011");
        unsetenv("TMV_DRIVE_TMVV012");
        unsetenv("TMV_DRIVE_TMVV020");
    }

    fs::path master() const { return pc.system() / "DATA" / "TMV_MST.MDB"; }
    fs::path work() const { return pc.local() / "TMVV000.$$$"; }
    fs::path log() const { return pc.local() / "インポート結果.TXT"; }

    std::int64_t customers() {
        db::Database db = db::Database::open(master(), db::Database::Mode::ReadOnly);
        return std::get<std::int64_t>(
            *db.scalar("SELECT COUNT(*) FROM " + db::quoteIdentifier(extraction::kCustMstTable)));
    }

    std::string masterBytes() const { return readFile(master()); }

    // A book of `cells` cells in rows of `columns`, each the one shared text
    // of `characters` "あ", or (`ownTexts`) each a kana text of its own.
    fs::path makeBook(const std::string& name, int cells, int columns, int characters = 32767,
                      bool ownTexts = false) {
        const fs::path book = pc.home() / name;
        std::vector<std::string> command{"/usr/bin/python3",
                                         std::string(TMV_SOURCE_DIR) + "/tests/exchange/longtext_book.py",
                                         book.string(), std::to_string(cells), std::to_string(columns),
                                         std::to_string(characters)};
        if (ownTexts)
            command.push_back("distinct");
        const CommandResult made = runCommand(command);
        EXPECT_EQ(made.status, 0) << made.output;
        return book;
    }

    // Step 2 for the book: the sheet of the last run is chosen again on F12,
    // so its rows go to the work file at once; then the program ends.
    ChildRun bookStep(const fs::path& book, rlim_t addressLimit = 0) {
        exchange::ImportHandOverRec rec;
        rec.SourceKind = "1";
        rec.FirstRowIsHeader = "0";
        rec.ExcelBookPath = book.string();
        rec.SheetName = "長文";
        exchange::writeImportPrm(pc.local() / "TMVV000.PRM", rec);
        setenv("TMV_DRIVE_TMVV012", "click:cmdF12|click:FRM_TMVV0122|wait:500|quit", 1);
        return runMeasured(pc.programs() / "TMVV012", addressLimit);
    }

    // Step 3 with the kanji name bound to the first column of the work file's
    // first row: the survey, the checks, the import of what passes, the
    // result screen; then the program ends.
    ChildRun importStep(rlim_t addressLimit = 0) {
        const exchange::ImportGrid grid = exchange::readImportGrid(exchange::ImportInput::workFile(work()), 1);
        exchange::ImportHandOverRec rec = exchange::readImportPrm(pc.local() / "TMVV000.PRM");
        if (rec.SourceKind.empty()) {
            rec.SourceKind = "2";
            rec.CsvFilePath = (pc.home() / "顧客.csv").string();
            rec.FirstRowIsHeader = "0";
        }
        rec.ItemCount = static_cast<std::int16_t>(exchange::kImportItemCount);
        for (std::size_t i = 0; i < exchange::kImportItemCount; ++i)
            rec.ItemCaption[i] = std::string(exchange::importItems()[i].caption);
        if (!grid.cells.empty() && grid.columns > 0) {
            rec.ItemAssignment[exchange::kItemKanjiName1] = exchange::columnEntry(1, grid.cells[0][0]);
            rec.ItemColumn[exchange::kItemKanjiName1] = 1;
        }
        exchange::writeImportPrm(pc.local() / "TMVV000.PRM", rec);
        fs::remove(log());
        // F12 (mapping), F12 (defaults: the checks), the error screen's
        // button (the import, confirmed), the result screen.
        setenv("TMV_DRIVE_TMVV020", "click:cmdF12|click:cmdF12|click:cmdF12|click:FRM_TMVV0204|wait:500|quit", 1);
        return runMeasured(pc.programs() / "TMVV020", addressLimit);
    }

    // Step 2 for the CSV file named in the hand-over record: F12 checks it
    // and copies it to the work file. Step 3 is kept out of the program
    // folder meanwhile, so the chain stops at its start (with its message)
    // and this program's own peak is what is measured.
    ChildRun csvStep(rlim_t addressLimit = 0) {
        const fs::path next = pc.programs() / "TMVV020", aside = pc.programs() / "TMVV020.aside";
        fs::rename(next, aside);
        setenv("TMV_DRIVE_TMVV011", "click:cmdF12|wait:500|quit", 1);
        const ChildRun run = runMeasured(pc.programs() / "TMVV011", addressLimit);
        fs::rename(aside, next);
        return run;
    }

    std::string logText() const {
        std::ifstream in(log(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return codec::fromCp932Lossy(bytes);
    }

    InstalledHome pc;
};

// A book of `cells` cells in rows of `columns` through step 2 and step 3:
// each step's peak stays within `boundKb`, the work file holds every row
// with each cell cut to the cell bound, and the import stores each row with
// its name cut to the name's column.
struct LongBook {
    int cells, columns;
    bool ownTexts;
    int characters = 32767;
};

class ImportLongBooksTest : public ImportBoundsTest {
protected:
    void importWithin(const LongBook& c, bool fourTimesTheFile) {
        SCOPED_TRACE(std::to_string(c.cells) + (c.ownTexts ? " cells of their own" : " cells"));
        const fs::path book = makeBook("long.xlsx", c.cells, c.columns, c.characters, c.ownTexts);
        const long boundKb =
            fourTimesTheFile ? static_cast<long>(4 * fs::file_size(book) / 1024) + 100 * 1024 : 200 * 1024;
        fs::remove(work());
        const ChildRun sheet = bookStep(book);
        EXPECT_EQ(sheet.status, 0);
        EXPECT_LE(sheet.peakKb, boundKb);
        ASSERT_TRUE(fs::exists(work()));
        const std::size_t rows = static_cast<std::size_t>(c.cells / c.columns);
        EXPECT_EQ(exchange::countImportRecords(exchange::ImportInput::workFile(work())), rows);
        EXPECT_LE(fs::file_size(work()), static_cast<std::uintmax_t>(c.cells) * (exchange::kMaxImportCellBytes + 8));

        { // each book's rows take the automatic numbers from the first again
            db::Database db = db::Database::open(master(), db::Database::Mode::ReadWrite);
            db.exec("DELETE FROM " + db::quoteIdentifier(extraction::kCustMstTable));
        }
        const ChildRun step = importStep();
        std::cout << c.cells << (c.ownTexts ? " own" : "") << " cells: book " << fs::file_size(book)
                  << " B, TMVV012 peak " << sheet.peakKb << " kB, TMVV020 peak " << step.peakKb << " kB\n";
        EXPECT_EQ(step.status, 0);
        EXPECT_LE(step.peakKb, boundKb);
        const std::string text = logText();
        std::size_t added = 0;
        for (std::size_t at = 0; (at = text.find("追加 ", at)) != std::string::npos; ++at)
            ++added;
        EXPECT_EQ(added, rows + 1) << text; // a line per row and the total
        EXPECT_EQ(customers(), static_cast<std::int64_t>(rows));
        for (const std::string& line : pc.messages())
            EXPECT_EQ(line.find("std::"), std::string::npos) << line;
    }
};

// A sheet as a shop has it: yen-formatted numbers (the built-in currency
// format and a custom one), a yen sign typed as text, a no-break space copied
// from a web page and a character without a CP932 form, in columns no item
// takes. Step 2 makes the work file as a spreadsheet program saves CSV
// through code page 932, without a message.
TEST_F(ImportBoundsTest, AShopsSheetWithYenCellsReachesTheWorkFileAsTheCodePageSaveHasIt) {
    const fs::path book = pc.home() / "shop.xlsx";
    const CommandResult made = runCommand(
        {"/usr/bin/python3", "-c",
         "import sys, openpyxl\n"
         "b = openpyxl.Workbook(); s = b.active; s.title = '長文'\n"
         "s.append(['山田', 500, '¥500', 'a\\u00a0b'])\n"
         "s.append(['鈴木', 1200, 'x', '\\U00020BB7'])\n"
         "s['B1'].number_format = '\"¥\"#,##0;\"¥\"\\\\-#,##0'\n"
         "s['B2'].number_format = '\"¥\"#,##0'\n"
         "b.save(sys.argv[1])\n",
         book.string()});
    ASSERT_EQ(made.status, 0) << made.output;
    const ChildRun sheet = bookStep(book);
    EXPECT_EQ(sheet.status, 0);
    EXPECT_TRUE(pc.messages().empty()) << ::testing::PrintToString(pc.messages());
    ASSERT_TRUE(fs::exists(work()));
    EXPECT_EQ(readFile(work()), codec::toCp932("山田,\\500,\\500,a b\r\n鈴木,\"\\1,200\",x,?\r\n"));
}

// Books of a few kilobytes whose one shared text of 32,767 characters fills
// 2,000, 20,000 and 100,000 cells: each step stays within 200 MB.
TEST_F(ImportLongBooksTest, BooksOfOneLongSharedTextStayWithin200MB) {
    for (const LongBook c : {LongBook{2000, 20, false}, LongBook{20000, 200, false}, LongBook{100000, 1000, false}}) {
        importWithin(c, false);
        ASSERT_LT(fs::file_size(pc.home() / "long.xlsx"), 16u * 1024);
    }
}

// A book of 1.7 MB whose 3,000 cells each hold a text of 32,767 characters
// of its own (295 MB of text), and one of 1 MB whose one cell holds 60
// million characters (180 MB): each step stays within four times the file's
// size plus 100 MB.
TEST_F(ImportLongBooksTest, BooksOfLongTextsOfTheirOwnStayWithinFourTimesTheirSize) {
    for (const LongBook c : {LongBook{3000, 30, true}, LongBook{1, 1, true, 60000000}}) {
        importWithin(c, true);
        ASSERT_LT(fs::file_size(pc.home() / "long.xlsx"), 2u << 20);
    }
}

// Step 2 of a book under an address-space limit of 160 MB beyond what it
// takes for a book of as many rows and shown columns of short texts: the
// books above that expand far past it are read whole into the work file,
// with no message and the master untouched.
TEST_F(ImportBoundsTest, TheBookStepUnderAMemoryLimitReadsTheExpandingBooks) {
    // the same screens filled alike, with short texts
    const ChildRun idle = bookStep(makeBook("short.xlsx", 100 * 255, 255, 10));
    ASSERT_EQ(idle.status, 0);
    ASSERT_GT(idle.addressKb, 0);
    const rlim_t limit = static_cast<rlim_t>(idle.addressKb + 160 * 1024) * 1024;
    const std::string before = masterBytes();
    struct Case {
        int cells, columns;
        bool ownTexts;
        int characters = 32767;
    };
    for (const Case c : {Case{100000, 1000, false}, Case{3000, 30, true}, Case{1, 1, true, 60000000}}) {
        SCOPED_TRACE(std::to_string(c.cells) + (c.ownTexts ? " cells of their own" : " cells"));
        const fs::path book = makeBook("long.xlsx", c.cells, c.columns, c.characters, c.ownTexts);
        fs::remove(work());
        const ChildRun run = bookStep(book, limit);
        std::cout << c.cells << (c.ownTexts ? " own" : "") << " cells under " << limit / 1024
                  << " kB of address space: TMVV012 peak " << run.peakKb << " kB, status " << run.status << "\n";
        EXPECT_EQ(run.status, 0);
        ASSERT_TRUE(fs::exists(work())) << ::testing::PrintToString(pc.messages());
        EXPECT_EQ(exchange::countImportRecords(exchange::ImportInput::workFile(work())),
                  static_cast<std::size_t>(c.cells / c.columns));
    }
    EXPECT_TRUE(pc.messages().empty()) << ::testing::PrintToString(pc.messages());
    EXPECT_EQ(masterBytes(), before);
}

// A CSV file of one line of 210 MB, and one whose quote opened at 88 MB of
// text is never closed, through step 2 and step 3, each under an address
// space limit of 160 MB beyond what it takes for a small file: step 2 copies
// the file whole, step 3 refuses the long row with its message in the result
// log and imports the short one; the master holds nothing of the long row.
TEST_F(ImportBoundsTest, HugeCsvLinesUnderAMemoryLimitEndWithAMessage) {
    const fs::path csv = pc.home() / "顧客.csv";
    auto handOver = [&] {
        exchange::ImportHandOverRec rec;
        rec.SourceKind = "2";
        rec.CsvFilePath = csv.string();
        rec.FirstRowIsHeader = "0";
        exchange::writeImportPrm(pc.local() / "TMVV000.PRM", rec);
    };
    // Each case writes row 1 (a short customer) and then the long row.
    auto writeCsv = [&](int megabytes, bool unclosed) {
        std::ofstream out(csv, std::ios::binary | std::ios::trunc);
        out << codec::toCp932("山田,東京都\r\n鈴木,") << (unclosed ? "\"" : "");
        std::string block(1 << 20, 'x');
        if (unclosed)
            block.replace(block.size() - 2, 2, "\r\n"); // lines inside the open quote
        for (int i = 0; i < megabytes; ++i)
            out << block;
        if (!unclosed)
            out << ",x\r\n";
    };
    writeCsv(1, false);
    handOver();
    const ChildRun idleCopy = csvStep();
    ASSERT_EQ(idleCopy.status, 0);
    const ChildRun idleImport = importStep();
    ASSERT_EQ(idleImport.status, 0);
    ASSERT_GT(idleCopy.addressKb, 0);
    ASSERT_GT(idleImport.addressKb, 0);

    struct Case {
        int megabytes;
        bool unclosed;
    };
    for (const Case c : {Case{210, false}, Case{88, true}}) {
        SCOPED_TRACE(std::to_string(c.megabytes) + (c.unclosed ? " MB in an open quote" : " MB line"));
        db::Database::open(master(), db::Database::Mode::ReadWrite)
            .execute("DELETE FROM " + db::quoteIdentifier(extraction::kCustMstTable));
        writeCsv(c.megabytes, c.unclosed);
        handOver();
        fs::remove(work());
        fs::remove(pc.messagesFile());
        const std::string before = masterBytes();
        const ChildRun copy = csvStep(static_cast<rlim_t>(idleCopy.addressKb + 160 * 1024) * 1024);
        EXPECT_EQ(copy.status, 0);
        ASSERT_TRUE(fs::exists(work()));
        EXPECT_EQ(fs::file_size(work()), fs::file_size(csv));
        EXPECT_EQ(masterBytes(), before);
        const ChildRun step = importStep(static_cast<rlim_t>(idleImport.addressKb + 160 * 1024) * 1024);
        std::cout << "CSV of " << fs::file_size(csv) << " B" << (c.unclosed ? " (open quote)" : " (one line)")
                  << ": TMVV011 peak " << copy.peakKb << " kB, TMVV020 peak " << step.peakKb << " kB\n";
        EXPECT_EQ(step.status, 0);
        EXPECT_NE(logText().find("エラー 2行目 行が長すぎるため取り込めない"), std::string::npos)
            << logText() << ::testing::PrintToString(pc.messages());
        EXPECT_EQ(customers(), 1);
        for (const std::string& line : pc.messages())
            EXPECT_EQ(line.find("std::"), std::string::npos) << line;
    }
}

// A work file with a line of 128 MB bound to the name: step 3 holds no more
// than its line bound of it, so under an address-space limit that holding
// the file would pass it still ends with its message in the result log, the
// other row imported and nothing of the long one.
TEST_F(ImportBoundsTest, AHugeLineUnderAMemoryLimitEndsWithAMessage) {
    auto writeWork = [&](int megabytes) {
        std::ofstream out(work(), std::ios::binary | std::ios::trunc);
        out << codec::toCp932("山田,東京都\r\n鈴木");
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < megabytes; ++i)
            out << block;
        out << ",x\r\n";
    };
    // the address space the program takes with a small file
    writeWork(1);
    const ChildRun idle = importStep();
    ASSERT_EQ(idle.status, 0);
    ASSERT_GT(idle.addressKb, 0);
    db::Database::open(master(), db::Database::Mode::ReadWrite)
        .execute("DELETE FROM " + db::quoteIdentifier(extraction::kCustMstTable));

    writeWork(128);
    const rlim_t limit = static_cast<rlim_t>(idle.addressKb + 160 * 1024) * 1024;
    const ChildRun run = importStep(limit);
    std::cout << "128 MB line under " << limit / 1024 << " kB of address space: TMVV020 peak " << run.peakKb
              << " kB, status " << run.status << "\n";
    EXPECT_EQ(run.status, 0);
    const std::string text = logText();
    EXPECT_NE(text.find("エラー 2行目 行が長すぎるため取り込めない"), std::string::npos) << text;
    EXPECT_EQ(customers(), 1); // the first row only
    for (const std::string& line : pc.messages())
        EXPECT_EQ(line.find("std::"), std::string::npos) << line;
}

// A book whose workbook relationships hold 3 million empty elements (12 MB
// unpacked from some 20 KB, within any ratio below 16 MB): step 2 under an
// address-space limit refuses it before parsing it, with the memory message
// naming the book and the part, and writes no work file.
TEST_F(ImportBoundsTest, APartTooLargeForATreeGivesTheMemoryMessageNamingBookAndPart) {
    const fs::path small = makeBook("small.xlsx", 2, 2, 10);
    const ChildRun idle = bookStep(small);
    ASSERT_EQ(idle.status, 0);
    ASSERT_GT(idle.addressKb, 0);
    const fs::path book = pc.home() / "部品.xlsx";
    const CommandResult made = runCommand(
        {"/usr/bin/python3", "-c",
         "import sys, zipfile\n"
         "src, dst = zipfile.ZipFile(sys.argv[1]), zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED)\n"
         "for i in src.infolist():\n"
         "    data = src.read(i.filename)\n"
         "    if i.filename == 'xl/_rels/workbook.xml.rels':\n"
         "        data = data.replace(b'</Relationships>', b'<x/>' * (3 << 20) + b'</Relationships>')\n"
         "    dst.writestr(i.filename, data)\n"
         "dst.close()\n",
         small.string(), book.string()});
    ASSERT_EQ(made.status, 0) << made.output;
    fs::remove(work());
    fs::remove(pc.messagesFile());
    const ChildRun run = bookStep(book, static_cast<rlim_t>(idle.addressKb + 160 * 1024) * 1024);
    EXPECT_EQ(run.status, 0);
    EXPECT_LE(run.peakKb, static_cast<long>(4 * fs::file_size(book) / 1024) + 100 * 1024);
    EXPECT_FALSE(fs::exists(work()));
    const std::vector<std::string> messages = pc.messages();
    ASSERT_FALSE(messages.empty());
    // the message's lines: the memory sentence, the book, the part
    std::string all;
    for (const std::string& line : messages)
        all += line + "\n";
    EXPECT_NE(all.find("メモリが足りないため"), std::string::npos) << all;
    EXPECT_NE(all.find("ブック: " + book.string()), std::string::npos) << all;
    EXPECT_NE(all.find("部品: xl/_rels/workbook.xml.rels"), std::string::npos) << all;
}

} // namespace
} // namespace tmv::test
