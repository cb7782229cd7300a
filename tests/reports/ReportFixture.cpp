/*
 * Prepares an installed PC for each test, runs print jobs against it and turns the resulting PDF
 * into text that can be searched. SetUp() creates and opens the databases; the test then adds rows
 * and key files, and run() writes the hand-over file, notes how many PDFs exist and starts the
 * job. lastPdf() compares against that count, and pages() builds on it, so both speak of the
 * latest run() alone. The databases, the print engine and the message hook belong to the whole
 * process, which is why TearDown() puts them back.
 */
#include "tests/reports/ReportFixture.h"

#include "extraction/ClassGroups.h"
#include "foundation/Databases.h"
#include "foundation/HandOver.h"
#include "foundation/SysStartUp.h"
#include "launcher/WorkDbBuild.h"
#include "platform/codec/Cp932.h"
#include "print/framework/KeisEngine.h"
#include "print/framework/PrinterSettings.h"
#include "reports/Reports.h"
#include "tests/support/TimeFactor.h"

#include <QProcess>

#include <fstream>
#include <utility>

namespace tmv::test {

void ReportTest::SetUp() {
    pc = std::make_unique<InstalledHome>();
    pc->writeLogin("taro", "1");
    const fs::path work = pc->local() / "TMV_TRN.MDB", masterDb = pc->system() / "DATA" / "TMV_MST.MDB";
    // The work database has to exist before the databases are opened below. A fatal failure here
    // also keeps the test body from running on half a set-up.
    ASSERT_TRUE(launcher::createWorkDb(work, masterDb).ok);
    pc->startUp();
    foundation::SP_OpenDataBases();
    // Jobs take their file names from this one and add a number: the first is job-001.pdf.
    print::setPrintToFileSetting((pc->home() / "out" / "job.pdf").string());
}

void ReportTest::TearDown() {
    foundation::SP_CloseDataBases();
    print::engine().unloadWindows();
    // The hook and the print-to-file setting hold for the process, so they are reset here and do
    // not reach the next test.
    ui::setMessageHook(nullptr);
    print::setPrintToFileSetting("");
}

db::Database& ReportTest::master() {
    return foundation::MasterDb();
}

// Names, marks and values are built in one pass over the map, so the n-th mark always belongs to
// the n-th name: two fields A and B give "A, B" and "?, ?". Values are bound as text. At least one
// field is needed, as an empty list makes no valid INSERT.
void ReportTest::addRow(const std::string& table, const Fields& fields) {
    std::string names, marks;
    std::vector<db::Value> values;
    for (const auto& [name, value] : fields) {
        names += (names.empty() ? "" : ", ") + name;
        marks += marks.empty() ? "?" : ", ?";
        values.emplace_back(value);
    }
    master().execute("INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")", values);
}

void ReportTest::addCustomer(const std::string& member, Fields fields) {
    fields["M1KaiBan"] = member;
    // Counts are numbers in the master.
    std::string names, marks;
    std::vector<db::Value> values;
    for (const auto& [name, value] : fields) {
        names += (names.empty() ? "" : ", ") + name;
        marks += marks.empty() ? "?" : ", ?";
        // Columns that begin with M1Sak are counts, except for the five named here, which stay
        // text. So M1SakEka "2" is stored as the integer 2 and M1SakSfb "20240301" as a string.
        const bool number = name.rfind("M1Sak", 0) == 0 && name != "M1SakSfb" && name != "M1SakDmH" &&
                            name != "M1SakHby" && name != "M1SakHbh" && name != "M1SakRak";
        // std::stoll throws on text without a number, so a count must not be given as "".
        if (number)
            values.emplace_back(static_cast<std::int64_t>(std::stoll(value)));
        else
            values.emplace_back(value);
    }
    master().execute("INSERT INTO M1_お客様マスタ (" + names + ") VALUES (" + marks + ")", values);
}

void ReportTest::writeKeyFile(const fs::path& file, const std::vector<std::string>& members) {
    std::string bytes;
    // Records have no line end, so their fixed length separates them: a member number of 7 digits,
    // a blank, 14 digits and 26 blanks make 48 bytes. Another number length would shift the
    // records after it.
    for (const std::string& m : members)
        bytes += m + " " + "20240531123456" + std::string(26, ' ');
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

void ReportTest::writeReportKeys(const std::vector<std::string>& members) {
    writeKeyFile(pc->local() / "TMVP010.KEY", members);
}

void ReportTest::writeClassGroups() {
    std::string text;
    // Each group is one line: its two-digit code and name, then 20 pairs of item code and name, as
    // in "01,分類1,01,項目1-1,02,項目1-2".
    for (int g = 1; g <= 4; ++g) {
        text += "0" + std::to_string(g) + ",分類" + std::to_string(g);
        for (int i = 1; i <= 20; ++i)
            text += std::string(",") + (i < 10 ? "0" : "") + std::to_string(i) + ",項目" + std::to_string(g) + "-" +
                    std::to_string(i);
        text += "\r\n";
    }
    std::ofstream(pc->system() / "DATA" / std::string(extraction::kClassGroupFileName), std::ios::binary)
        << codec::toCp932(text);
}

reports::JobOutcome ReportTest::run(const std::string& code, std::map<int, std::string> given) {
    // Slots that neither the defaults nor the test fill stay empty. Given values come last and so
    // win over the defaults; their index is not checked and must be below kSlots.
    std::vector<std::string> record(foundation::HandOverRec::kSlots);
    record[0] = "TMVP010";
    record[1] = "LPT";
    record[2] = "OUT";
    for (const auto& [i, v] : given)
        record[static_cast<std::size_t>(i)] = v;
    EXPECT_EQ(foundation::writeHandOverFile(pc->local() / "Fctykn1.SYS", record), foundation::HandOverIo::Ok);
    // Taken before the job starts: lastPdf() tells this job's files from older ones by it.
    pdfsBefore = print::engine().printedFiles().size();
    const reports::PrintProgram* program = reports::printProgram(code);
    EXPECT_NE(program, nullptr);
    printedTold.clear();
    reports::JobOutcome out = reports::runPrintJob(*program, reports::reportModule(code));
    // Only a closing message at the very end is taken out, recognised by how it begins, since the
    // folder and file names after it vary.
    if (!shown.empty() && shown.back().rfind("印刷はファイルに出力しました。", 0) == 0) {
        printedTold = shown.back();
        shown.pop_back();
    }
    return out;
}

fs::path ReportTest::lastPdf() const {
    const auto& files = print::engine().printedFiles();
    if (files.size() <= pdfsBefore)
        return {};
    // When a job wrote several files, the last one is the answer.
    return files.back();
}

std::string runCommand(const std::vector<std::string>& args) {
    QProcess p;
    QStringList list;
    // The first entry is the program and the rest go over one by one, so blanks in a path need no
    // quoting. Error output and the exit code are not passed on; a program that does not start
    // gives "".
    for (std::size_t i = 1; i < args.size(); ++i)
        list << QString::fromStdString(args[i]);
    p.start(QString::fromStdString(args[0]), list);
    p.waitForFinished(tmv::test::scaledMs(60000));
    return p.readAllStandardOutput().toStdString();
}

std::vector<std::string> ReportTest::pages() const {
    const fs::path pdf = lastPdf();
    if (pdf.empty())
        return {};
    const std::string text = runCommand({"pdftotext", "-layout", pdf.string(), "-"});
    std::vector<std::string> out;
    std::size_t start = 0;
    // pdftotext ends each page with a form feed, the last one too, so what follows the final one
    // is no page. An empty page still gives an entry, an empty string.
    while (true) {
        const std::size_t ff = text.find('\f', start);
        if (ff == std::string::npos)
            break;
        out.push_back(text.substr(start, ff - start));
        start = ff + 1;
    }
    return out;
}

std::vector<std::string> ReportTest::lines(const std::string& page) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The bound includes size(), so a last line without a line end is handled as well. Empty lines
    // are dropped, which makes entry 0 the first printed line and the result for an empty page an
    // empty list.
    while (start <= page.size()) {
        std::size_t nl = page.find('\n', start);
        if (nl == std::string::npos)
            nl = page.size();
        std::string l = page.substr(start, nl - start);
        while (!l.empty() && l.back() == ' ')
            l.pop_back();
        if (!l.empty())
            out.push_back(l);
        start = nl + 1;
    }
    return out;
}

std::string squeezeBlanks(const std::string& text) {
    std::string in = text, out;
    for (auto [from, to] : {std::pair<std::string, std::string>{"〜", "～"}, {"　", " "}})
        for (std::size_t at = in.find(from); at != std::string::npos; at = in.find(from, at + to.size()))
            in.replace(at, from.size(), to);
    for (char c : in) {
        // Line ends are not blanks here and stay, so texts on two lines never join into one match.
        if (c == ' ' && (out.empty() || out.back() == ' '))
            continue;
        out += c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

bool pageHas(const std::string& page, const std::string& expected) {
    return squeezeBlanks(page).find(squeezeBlanks(expected)) != std::string::npos;
}

} // namespace tmv::test
