// TMVYP27X and TMVYP17X as real processes in a temporary HOME: a job written
// as the front end writes it, the finished book read back with openpyxl, the
// front end started again, the book handed to the (test) opener.
#include "excel/framework/Analysis.h"
#include "excel/framework/ListGen.h"
#include "foundation/Chaining.h"
#include "foundation/HandOver.h"
#include "launcher/WorkDbBuild.h"
#include "platform/db/Database.h"
#include "tests/excel/ExcelHome.h"
#include "tests/platform/xlsx/ReadBack.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <cstdlib>

namespace tmv::test {
namespace {

// Follows the programs as they start one another and checks the traces they leave: the saved book,
// the opener's record, the messages and the caller's sign of life. The fixture adds mail rows and
// jobs to what GeneratorChainTest provides. A test prepares the home, data and job before it
// starts a program, because the started process has only files, the database and its environment
// to go by. Started programs run on their own, so what they leave after the generator's exit is
// polled for.
class SendHistoryChainTest : public GeneratorChainTest {
protected:
    // The driver scripts sit in the test process's environment, which started programs inherit.
    // One left set would make a driver copy in a later test replay it.
    void TearDown() override {
        GeneratorChainTest::TearDown();
        for (const char* code : {"TMVM010", "TMVYM10", "TMVYP04"}) unsetenv(("TMV_DRIVE_" + std::string(code)).c_str());
    }
    void addMail(const std::string& no, const std::string& planned, long plannedCount, const std::string& sent,
                 long sentCount, const std::string& subject) {
        auto db = db::Database::open(master);
        // The values follow the column list, not the parameter list: the subject is bound before
        // the planned count. An empty sent date still gets the fixed time 101500.
        db.execute("INSERT INTO \"M6_メールマスタ\" (M6EmlBan, M6KihYot, M6KihMem, M6TyuYts, M6TyuOvf, M6PrnYMD, "
                   "M6PrnHMS, M6PrnKaz) VALUES (?, ?, ?, ?, '1', ?, '101500', ?)",
                   {no, planned, subject, static_cast<std::int64_t>(plannedCount), sent,
                    static_cast<std::int64_t>(sentCount)});
    }
    // The caller comes last here, unlike in writeFrontEndJob, so that it can have a default. It
    // must name the program the test installed as caller, or nothing comes back to be seen.
    void writeJob(const std::string& from, const std::string& to, const std::string& book,
                  const std::string& caller = "TMVYP04") {
        writeFrontEndJob(caller, from, to, book);
    }
    // Blocks until the program ends and gives its exit code. No arguments are passed, as the job
    // reaches the program through its file.
    int run(const std::string& code) { return runAndWait(pc.programs() / code, {}); }
};

TEST_F(SendHistoryChainTest, MailHistoryBookIsWrittenOpenedAndTheFrontEndComesBack) {
    install("TMVYP27X", "TMVYP04");
    // The rows go in against their number order, and 00002 is planned before 00001, so neither
    // insertion order nor number order gives the expected list. 00003 has the earliest date of all
    // and would come first if the number range were ignored.
    addMail("00002", "20240315", 1200, "20240316", 1180, "  春のセール  ");
    addMail("00001", "20240410", 50, "", 0, "四月のお知らせ");
    addMail("00003", "20240101", 10, "20240102", 9, "範囲の外");
    writeJob("00001", "00002", (pc.home() / "履歴").string()); // no extension
    EXPECT_EQ(run("TMVYP27X"), 0);

    const fs::path book = pc.home() / "履歴.xlsx";
    ASSERT_TRUE(fs::exists(book));
    EXPECT_EQ(fileLines(opened()), std::vector<std::string>{book.string()}) << "saved and opened under one name";
    // The caller is a process of its own and may write its line only after the generator has
    // ended, hence the wait. The next check needs that line, because front() on an empty list is
    // undefined.
    ASSERT_TRUE(waitFor([&] { return !pc.standInLines().empty(); }));
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(pc.standInLines().front().rfind("TMVYP04 marker=", 0), 0u);
    // The doubled backslash makes a literal backslash and n: the recorded message keeps its line
    // break escaped.
    EXPECT_EQ(pc.messages(), std::vector<std::string>{"TMVYP27X\tExcelブックを作成しました。\\n" + book.string()});

    std::string error;
    QJsonObject r = readBack(book, &error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(r["sheets"].toArray(), QJsonArray({"メール送信履歴", "抽出条件"}));
    EXPECT_EQ(r["active"].toInt(), 0);
    QJsonObject list = sheetOf(r, "メール送信履歴");
    QJsonObject cells = list["cells"].toObject();
    EXPECT_EQ(cells["B1"].toString(), "メール番号"); // the template's headings
    // planned-date order: 00002 (March) before 00001 (April)
    EXPECT_EQ(cells["A2"].toString(), "   1:");
    EXPECT_EQ(cells["B2"].toString(), "00002");
    EXPECT_EQ(cells["C2"].toString(), "2024/03/15");
    // The weekday is worked out from the planned date: 15 March 2024 was a Friday.
    EXPECT_EQ(cells["D2"].toString(), "金");
    EXPECT_EQ(cells["E2"].toDouble(), 1200);
    EXPECT_EQ(cells["H2"].toDouble(), 1180);
    // The subject was stored with two blanks on either side, which the list drops.
    EXPECT_EQ(cells["I2"].toString(), "春のセール");
    EXPECT_EQ(cells["B3"].toString(), "00001");
    EXPECT_EQ(cells["F3"].toString(), "          "); // no send date: ten blanks
    EXPECT_EQ(cells["G3"].toString(), "　");
    EXPECT_FALSE(cells.contains("B5"));
    EXPECT_EQ(cells["C4"].toString(), "合計");
    // Data starts in row 2, so n rows end in row n+1 and the totals stand in row n+2. Two mails
    // give rows 2 to 3 and totals in row 4; a wrongly admitted third mail would move them to row
    // 5.
    EXPECT_EQ(cells["E4"].toString(), "=SUM(E2:E3)");
    EXPECT_EQ(cells["H4"].toString(), "=SUM(H2:H3)");
    EXPECT_EQ(list["fills"].toObject()["A4"].toString(), "FFCCFFFF");
    EXPECT_EQ(list["fills"].toObject()["I4"].toString(), "FFCCFFFF");
    // "@" is the text format, which keeps the leading zeros of a number such as 00002.
    EXPECT_EQ(list["formats"].toObject()["B2"].toString(), "@");
    EXPECT_EQ(list["orientation"].toString(), "landscape");
    EXPECT_EQ(list["printTitles"].toString(), "$1:$1");
    EXPECT_EQ(list["footerRight"].toString(), "&P / &N");
    EXPECT_EQ(list["activeCell"].toString(), "A1");
    QJsonObject cond = sheetOf(r, "抽出条件")["cells"].toObject();
    EXPECT_EQ(cond["C1"].toString(), "メール送信履歴");
    EXPECT_EQ(cond["C2"].toString(), "抽出条件:メール番号");
    EXPECT_EQ(cond["C3"].toString(), "00001～00002");
}

TEST_F(SendHistoryChainTest, DmHistoryOfAnEmptyRangeHasOnlyTheTotalsRow) {
    install("TMVYP17X", "TMVYP03");
    writeJob("00500", "00600", (pc.home() / "dm.XLS").string(), "TMVYP03");
    EXPECT_EQ(run("TMVYP17X"), 0);
    const fs::path book = pc.home() / "dm.xlsx"; // the suite writes the new format under its own name
    ASSERT_TRUE(fs::exists(book));
    // The old ending is replaced whatever its case, so neither dm.XLS nor a doubled ending
    // appears.
    EXPECT_FALSE(fs::exists(pc.home() / "dm.XLS"));
    QJsonObject r = readBack(book);
    EXPECT_EQ(r["sheets"].toArray(), QJsonArray({"ＤＭ発送履歴", "抽出条件"}));
    QJsonObject cells = sheetOf(r, "ＤＭ発送履歴")["cells"].toObject();
    EXPECT_EQ(cells["C2"].toString(), "合計");
    EXPECT_EQ(cells["E2"].toString(), "=SUM(E2:E1)");
    EXPECT_EQ(cells["H2"].toString(), "=SUM(H2:H1)");
    EXPECT_EQ(sheetOf(r, "ＤＭ発送履歴")["fills"].toObject()["J2"].toString(), "FFCCFFFF");
}

TEST_F(SendHistoryChainTest, CancelBetweenRowsFinishesTheBookWithTheRowsWritten) {
    install("TMVYP27X", "TMVYP04");
    // Dates rise together with the numbers, so planned-date order is 00001 to 00005 and the two
    // rows written before the cancel are known.
    for (int n = 1; n <= 5; ++n) addMail("0000" + std::to_string(n), "2024010" + std::to_string(n), n, "", 0, "件名");
    writeJob("00001", "00005", (pc.home() / "途中.xlsx").string());
    setenv("TMV_TEST_CANCEL_AFTER", "2", 1);
    EXPECT_EQ(run("TMVYP27X"), 0);
    QJsonObject cells = sheetOf(readBack(pc.home() / "途中.xlsx"), "メール送信履歴")["cells"].toObject();
    EXPECT_EQ(cells["B3"].toString(), "00002");
    // Row 4 belongs to the totals after two mails, so a third mail written after the cancel would
    // show up here.
    EXPECT_FALSE(cells.contains("B4"));
    EXPECT_EQ(cells["E4"].toString(), "=SUM(E2:E3)");
}

TEST_F(SendHistoryChainTest, FailuresShowAMessageBringTheCallerBackAndLeaveNoBook) {
    // Each case takes away one thing the program needs. The message is only a part of the expected
    // text, and an empty book means there is no path to look for.
    struct Case {
        const char* what;
        bool job, templ;
        std::string book;
        std::string message;
    };
    // This folder is never created, so the save has nowhere to go. The path lies in the fixture's
    // home, not the case's own, which does no harm as the job carries it in full.
    const fs::path missingFolder = pc.home() / "無いフォルダ" / "x.xlsx";
    const Case cases[] = {
        {"no job", false, true, "", "Excel出力の指示がありません。"},
        {"no template", true, false, (pc.home() / "a.xlsx").string(), "必要な下記ファイルがありません。"},
        {"save fails", true, true, missingFolder.string(), "保存先のフォルダがありません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new home for each pass keeps messages, caller lines and files of one case from
        // satisfying the checks of the next.
        InstalledHome home;
        ASSERT_TRUE(launcher::createWorkDb(home.local() / "TMV_TRN.MDB", home.system() / "DATA" / "TMV_MST.MDB").ok);
        ASSERT_TRUE(foundation::writeMenuDat(home.local().string() + "/", "TMVYM10"));
        home.addProgram("TMVYP27X");
        if (c.templ) fs::copy_file(fs::path(TMV_BIN_DIR) / "TMVYP27X.EXL", home.programs() / "TMVYP27X.EXL");
        home.addStandIn("TMVYP04");
        if (c.job) {
            excel::ExcelJobRec job;
            job.slot[excel::job::ReturnProgram] = "TMVYP04";
            job.slot[excel::job::RangeFrom] = "00001";
            job.slot[excel::job::RangeTo] = "00009";
            job.slot[excel::job::BookName] = c.book;
            foundation::writeHandOverFile(home.local() / "Fctykn1.SYS", job.slot);
        }
        const fs::path openedFile = home.home() / "opened.txt";
        setenv("TMV_TEST_OPENED", openedFile.c_str(), 1);
        EXPECT_NE(runAndWait(home.programs() / "TMVYP27X", {}), 0);
        auto shown = home.messages();
        ASSERT_FALSE(shown.empty());
        EXPECT_NE(shown.front().find(c.message), std::string::npos) << shown.front();
        ASSERT_TRUE(waitFor([&] { return !home.standInLines().empty(); }));
        // This holds for the case without a job too, where no ReturnProgram was ever handed over.
        EXPECT_EQ(home.standInLines().front().rfind("TMVYP04", 0), 0u);
        EXPECT_FALSE(fs::exists(openedFile));
        if (!c.book.empty()) {
            EXPECT_FALSE(fs::exists(c.book));
        }
    }
}

// The whole road with the real executables: main menu → Excel menu → mail
// analysis → TMVYP27X → finished book → mail analysis again → Esc → Excel
// menu → Esc → main menu. The menus and the front end are script-driven
// copies that run the programs' own start routines.
TEST_F(SendHistoryChainTest, RoadFromTheMainMenuToTheBookAndBack) {
    ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVM000", "TMVM010"), foundation::ModoriWrite::Written);
    fs::remove(pc.local() / "MENU.DAT");
    install("TMVYP27X", "TMVYP04");
    for (const char* code : {"TMVM010", "TMVYM10", "TMVYP04"})
        pc.addExecutable(fs::path(TMV_EXCEL_TOOLS_DIR) / "tmv_excel_driver", code);
    addMail("00001", "20240301", 100, "20240302", 98, "三月号");
    addMail("00002", "20240401", 200, "20240402", 197, "四月号");
    const fs::path book = pc.home() / "Documents" / "送信履歴";
    fs::create_directories(book.parent_path());
    const fs::path shot = pc.home() / "TMVYP041.png";
    // The part before the double bar runs on the first start and the part after it on later ones.
    // The file m1 therefore appears only once the main menu has been started again.
    setenv("TMV_DRIVE_TMVM010", ("click:cmdTMVYM10||shot:" + (pc.home() / "m1").string()).c_str(), 1);
    setenv("TMV_DRIVE_TMVYM10", "click:cmdTMVYP04||key:Escape", 1);
    // The first start fills the range, picks report 7 and presses F12; the second takes the
    // screenshot and leaves. The book name has neither folder nor ending, yet the book is expected
    // in Documents as .xlsx.
    setenv("TMV_DRIVE_TMVYP04",
           ("text:txtEmlBan=00001|text:txtEmlBanA=00002|click:optPrnSybt_7|text:txtOtFname=送信履歴|click:cmdF12||"
            "shot:" + shot.string() + "|click:cmdEsc").c_str(), 1);
    const int first = startDetached(pc.programs() / "TMVM010", {});
    ASSERT_GT(first, 0);
    // back in the main menu at the end of the road
    ASSERT_TRUE(waitFor([&] { return fs::exists(shot) && fs::exists(pc.home() / "m1") && lockHolder(pc.local() / "TMVM010.lck") > 0; },
                        std::chrono::seconds(60)))
        << "shot " << fs::exists(shot) << " m1 " << fs::exists(pc.home() / "m1") << " opened " << fs::exists(opened()) << " messages "
        << (pc.messages().empty() ? std::string("-") : pc.messages().front());
    ASSERT_TRUE(waitFor([&] { return fs::exists(opened()); }));
    if (const char* keep = std::getenv("TMV_SHOT_DIR")) // screenshots to look at by eye
        for (const auto& [from, to] : {std::pair{shot, "TMVYP041.png"}, std::pair{pc.home() / "m1", "TMVM010_back.png"}})
            fs::copy_file(from, fs::path(keep) / to, fs::copy_options::overwrite_existing);
    const fs::path saved = pc.home() / "Documents" / "送信履歴.xlsx";
    EXPECT_EQ(fileLines(opened()), std::vector<std::string>{saved.string()});
    QJsonObject r = readBack(saved);
    EXPECT_EQ(r["sheets"].toArray(), QJsonArray({"メール送信履歴", "抽出条件"}));
    QJsonObject cells = sheetOf(r, "メール送信履歴")["cells"].toObject();
    EXPECT_EQ(cells["I3"].toString(), "四月号");
    EXPECT_EQ(cells["E4"].toString(), "=SUM(E2:E3)");
    // the front end remembered the screen of the run
    auto prm = excel::loadAnalysisPrm(pc.local() / "TMVYP04.PRM");
    ASSERT_TRUE(prm);
    // The 7 is the index of optPrnSybt_7, clicked by the script.
    EXPECT_EQ(prm->report, 7);
    EXPECT_EQ(prm->from, "00001");
    EXPECT_EQ(prm->to, "00002");
    EXPECT_EQ(pc.messages(), std::vector<std::string>{"TMVYP27X\tExcelブックを作成しました。\\n" + saved.string()});
    // The main menu at the end is not the process started above, so its id is read from the lock
    // file. Checking that it runs passes over a lock whose holder has gone. It has to be ended
    // here, as it would otherwise outlive the test.
    int menu = 0;
    ASSERT_TRUE(waitFor([&] { return (menu = lockHolder(pc.local() / "TMVM010.lck")) > 0 && running(menu); }));
    endProgram(menu);
}

} // namespace
} // namespace tmv::test
