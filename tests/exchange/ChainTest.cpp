// The roads between the menus and the export, backup and restore programs as
// real processes in a temporary HOME: each program is a copy of the
// deliverable or of the script driver (which runs the same start routine),
// started by the previous one through the return table and the marker.
#include "exchange/Backup.h"
#include "exchange/ImportData.h"
#include "exchange/ImportItems.h"
#include "extraction/CustMstRec.h"
#include "foundation/Databases.h"
#include "foundation/Chaining.h"
#include "foundation/SysStartUp.h"
#include "launcher/WorkDbBuild.h"
#include "platform/codec/Cp932.h"
#include "platform/lzh/Lzh.h"
#include "tests/exchange/ExchangeSupport.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace tmv::test {
namespace {

// A test starts only the first program itself and gives its actions as arguments. The programs
// further along find theirs in TMV_DRIVE_ plus their code, which they inherit through the
// environment. A code met twice on a road can therefore act differently each time: by arguments on
// the first start, by the variable on the second.
class ExchangeChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.writeLogin("boss", "2");
        ASSERT_TRUE(launcher::createWorkDb(pc.local() / "TMV_TRN.MDB", pc.system() / "DATA" / "TMV_MST.MDB").ok);
    }
    void TearDown() override {
        // The variables belong to the test process and outlive the fixture, so one left set would
        // drive a program of the next test. A code newly given a script has to be added here.
        for (const char* code :
             {"TMVM010", "TMVM910", "TMVC100", "TMVR010", "TMVR100", "TMVV010", "TMVV011", "TMVV012", "TMVV020"})
            unsetenv(("TMV_DRIVE_" + std::string(code)).c_str());
        unsetenv("TMV_TEST_ANSWERS");
    }

    // The driver copied under each code.
    void addDriven(std::initializer_list<const char*> codes) {
        for (const char* code : codes)
            pc.addExecutable(fs::path(TMV_EXCHANGE_TOOLS_DIR) / "tmv_exchange_driver", code);
    }
    // The result is the exit code of this one program. The programs it starts are followed through
    // driver.log instead.
    int drive(const std::string& code, const std::vector<std::string>& actions) {
        return runAndWait(pc.programs() / code, actions);
    }
    std::vector<std::string> road() const { return fileLines(pc.home() / "driver.log"); }
    // The book step: the book named, its first sheet taken with a heading row.
    int takeFirstSheet(const fs::path& book) {
        // The order matters: the first cmdF12 confirms the book name before a row of List1 is
        // picked, and the second leaves with the sheet. Rows count from 0.
        return drive("TMVV012", {"text:txtGaiFname=" + book.string(), "click:cmdF12", "row:List1=0",
                                 "click:chkSento", "click:cmdF12"});
    }
    // A book of one sheet 名簿 with these rows (Python lists), made by openpyxl.
    fs::path makeBook(const std::string& rows) const {
        const fs::path book = pc.home() / "顧客.xlsx";
        // The rows are pasted into the Python source as they stand, so they must be valid list
        // literals. The path goes in as sys.argv[1] and needs no quoting.
        const auto made = runCommand({"/usr/bin/python3", "-c",
                                      "import openpyxl,sys\nwb=openpyxl.Workbook(); ws=wb.active; ws.title='名簿'\n"
                                      "for row in [" + rows + "]: ws.append(row)\nwb.save(sys.argv[1])",
                                      book.string()});
        // An empty path tells the caller that Python or openpyxl failed; the tests assert on it
        // before they drive a program.
        return made.status == 0 ? book : fs::path();
    }
    // The log is polled because the later programs may still be running when drive returns. Order
    // and repeats count, and a road that is still too short is waited for.
    bool roadIs(const std::vector<std::string>& expected) const {
        return waitFor([&] { return road() == expected; });
    }

    InstalledHome pc;
};

// TMVM010 runs twice: the first start clicks through to the export by its arguments, the second is
// started by TMVC100 on Escape and takes "quit" from the environment.
TEST_F(ExchangeChainTest, MainMenuToTheExportAndBack) {
    addDriven({"TMVM010", "TMVC100"});
    setenv("TMV_DRIVE_TMVC100", "key:Escape", 1);
    setenv("TMV_DRIVE_TMVM010", "quit", 1);
    EXPECT_EQ(drive("TMVM010", {"click:cmdTMVC100"}), 0);
    EXPECT_TRUE(roadIs({"TMVM010", "TMVC100", "TMVM010"})) << ::testing::PrintToString(road());
    EXPECT_TRUE(pc.messages().empty()) << ::testing::PrintToString(pc.messages());
    // Both files are expected although the export screen was left with Escape and nothing was
    // exported.
    EXPECT_TRUE(fs::exists(pc.local() / "TMVC100.PRM"));
    EXPECT_TRUE(fs::exists(pc.local() / "TMVC100.KQX"));
}

TEST_F(ExchangeChainTest, MainMenuToTheBackupAndBack) {
    addDriven({"TMVM010", "TMVR010"});
    setenv("TMV_DRIVE_TMVR010", "key:Escape", 1);
    setenv("TMV_DRIVE_TMVM010", "quit", 1);
    EXPECT_EQ(drive("TMVM010", {"click:cmdTMVR010"}), 0);
    EXPECT_TRUE(roadIs({"TMVM010", "TMVR010", "TMVM010"})) << ::testing::PrintToString(road());
    EXPECT_TRUE(pc.messages().empty()) << ::testing::PrintToString(pc.messages());
    // The file holds exactly one record, even after a visit that ended with Escape.
    EXPECT_EQ(fs::file_size(pc.local() / "TMVR010.PRM"), exchange::kDriveRecLength);
}

TEST_F(ExchangeChainTest, MaintenanceMenuToTheRestoreAndBack) {
    addDriven({"TMVM910", "TMVR100"});
    // The return table takes the program to go back to first and the one that returns second. Here
    // TMVM910 would go back to TMVM010, and the road shows that TMVR100 still comes back to
    // TMVM910.
    ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVM010", "TMVM910"),
              foundation::ModoriWrite::Written);
    setenv("TMV_DRIVE_TMVR100", "key:Escape", 1);
    setenv("TMV_DRIVE_TMVM910", "quit", 1);
    EXPECT_EQ(drive("TMVM910", {"click:cmdTMVR100"}), 0);
    EXPECT_TRUE(roadIs({"TMVM910", "TMVR100", "TMVM910"})) << ::testing::PrintToString(road());
    EXPECT_TRUE(pc.messages().empty()) << ::testing::PrintToString(pc.messages());
}

TEST_F(ExchangeChainTest, ABackupReturnsToImportStep1WhichStartsWithItsMarker) {
    addDriven({"TMVR010"});
    pc.addStandIn("TMVV010");
    ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVV010", "TMVR010"),
              foundation::ModoriWrite::Written);
    // One answer for each message box, in order: the question before the backup and the notice at
    // its end.
    setenv("TMV_TEST_ANSWERS", "OK,OK", 1);
    // The first cmdF12 confirms the folder, the second starts the backup once the memo is in.
    EXPECT_EQ(drive("TMVR010", {"text:Drive1=" + pc.home().string(), "click:cmdF12", "text:txtMEMO=月次 締め",
                                "click:cmdF12"}),
              0);
    ASSERT_TRUE(waitFor([&] { return !pc.standInLines().empty(); }));
    EXPECT_EQ(pc.standInLines()[0], "TMVV010 marker=TMVR010 back=");
    const auto messages = pc.messages();
    ASSERT_EQ(messages.size(), 2u) << ::testing::PrintToString(messages);
    EXPECT_NE(messages[0].find("データバックアップ"), std::string::npos);
    EXPECT_NE(messages[1].find("バックアップが終了しました。"), std::string::npos);
    // The archive is looked for in TMV_BACKUP below the chosen folder, not in the folder itself.
    const auto archives = exchange::listBackupArchives(pc.home() / "TMV_BACKUP", "BATMV", 10);
    ASSERT_EQ(archives.paths.size(), 1u);
    EXPECT_NE(messages[1].find(archives.paths[0].filename().string()), std::string::npos);
    // The blank in the memo "月次 締め" becomes an underscore in the file name.
    EXPECT_NE(archives.paths[0].filename().string().find("月次_締め"), std::string::npos);
    // An independent program checks the archive, so a mistake shared by the project's own writer
    // and reader would still show. It has to be installed: runCommand gives 127 when lha cannot be
    // started.
    EXPECT_EQ(runCommand({"lha", "t", archives.paths[0].string()}).status, 0);
    // What is remembered for the next run is the folder as typed, without TMV_BACKUP.
    EXPECT_EQ(exchange::loadBaseFolder("TMVR010"), pc.home());
}

TEST_F(ExchangeChainTest, AFinishedRestoreEndsAndAsksForARestart) {
    // The backup has to be made between the two writes: it holds "old" while the disk holds "new",
    // so only a real restore can bring "old" back.
    writeFile(pc.system() / "DATA" / "A.DAT", "old");
    ASSERT_TRUE(exchange::makeBackup(pc.system(), pc.home(), "", "20240102030405").ok);
    writeFile(pc.system() / "DATA" / "A.DAT", "new");
    addDriven({"TMVR100"});
    pc.addStandIn("TMVM910");
    ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVM910", "TMVR100"),
              foundation::ModoriWrite::Written);
    setenv("TMV_TEST_ANSWERS", "OK,OK", 1);
    // Row 0 of lstHAK is the one archive made above.
    EXPECT_EQ(drive("TMVR100", {"text:Drive1=" + pc.home().string(), "click:cmdF12", "row:lstHAK=0",
                                "click:cmdF12"}),
              0);
    const auto messages = pc.messages();
    ASSERT_EQ(messages.size(), 2u) << ::testing::PrintToString(messages);
    EXPECT_NE(messages[0].find("が対象です。よろしいですか"), std::string::npos);
    EXPECT_NE(messages[1].find(exchange::kRestoreDoneMessage), std::string::npos);
    EXPECT_EQ(readFile(pc.system() / "DATA" / "A.DAT"), "old");
    EXPECT_TRUE(pc.standInLines().empty());
}

// ---- the import ------------------------------------------------------------------------

TEST_F(ExchangeChainTest, MaintenanceMenuThroughTheCsvImportAndBack) {
    // TMVV012 is not installed, as the CSV road goes from step 1 through TMVV011 to TMVV020 and
    // does not touch the book step.
    addDriven({"TMVM910", "TMVV010", "TMVV011", "TMVV020"});
    ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVM010", "TMVM910"),
              foundation::ModoriWrite::Written);
    const fs::path csv = pc.home() / "顧客.csv";
    // A UTF-8 file (with its mark) whose characters all have CP932 forms.
    writeFile(csv, "\xEF\xBB\xBF番号,氏名,住所\r\n12,山田,東京\r\n13,鈴木〜,大阪\r\n");
    // The mapping of the last run, for a file with the same first line.
    exchange::writeImportPrm(pc.local() / "TMVV000.PRM",
                             importWithMapping(csv,
                                               {{exchange::kItemMemberNo, "001:番号"},
                                                {exchange::kItemKanjiName1, "002:氏名"},
                                                {exchange::kItemAddress1, "003:住所"}},
                                               "34"));

    setenv("TMV_DRIVE_TMVV010", "click:cmdF12", 1);
    setenv("TMV_DRIVE_TMVV011", "click:cmdF12", 1);
    // The bars separate actions done one after the other; TMVV020 needs three confirmations where
    // the two steps before it need one.
    setenv("TMV_DRIVE_TMVV020", "click:cmdF12|click:cmdF12|click:cmdF12", 1);
    setenv("TMV_DRIVE_TMVM910", "quit", 1);
    EXPECT_EQ(drive("TMVM910", {"click:cmdTMVV010"}), 0);
    EXPECT_TRUE(roadIs({"TMVM910", "TMVV010", "TMVV011", "TMVV020", "TMVM910"})) << ::testing::PrintToString(road());
    EXPECT_TRUE(pc.messages().empty()) << ::testing::PrintToString(pc.messages());
    auto master = db::Database::open(pc.system() / "DATA" / "TMV_MST.MDB");
    extraction::CustMstRec stored;
    // The head "34" comes before the number filled with zeros to five digits, so 13 is stored as
    // 3400013 and 12 as 3400012.
    ASSERT_TRUE(extraction::findCustMstRec(master, "3400013", stored));
    EXPECT_EQ(stored.M1KhADD1, "大阪");
    EXPECT_EQ(stored.M1DmmOsr, "1");
    const auto log = codec::fromCp932(readFile(pc.local() / "インポート結果.TXT"));
    EXPECT_NE(log.find("外部ファイル名 " + csv.string() + "\r\n追加 3400012 山田\r\n"), std::string::npos) << log;
    // The wave dash U+301C of the CSV comes back as the fullwidth tilde U+FF5E, because the text
    // passes through CP932, whose code for it decodes to that character.
    EXPECT_EQ(stored.M1KhNamZ, "鈴木～");
    // The work file is the source in CP932.
    EXPECT_EQ(readFile(pc.local() / "TMVV000.$$$"), codec::toCp932("番号,氏名,住所\r\n12,山田,東京\r\n13,鈴木～,大阪\r\n"));
}

// The first TMVV010 picks the book source and opens the restore. The second, started by TMVR100,
// only gets Escape, so the choice found at the end must have lasted through both runs.
TEST_F(ExchangeChainTest, ImportStep1ToTheRestoreAndBackWithItsMarker) {
    addDriven({"TMVM910", "TMVV010", "TMVR100"});
    ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVM910", "TMVV010"),
              foundation::ModoriWrite::Written);
    // The test starts the step directly, so it writes the marker a menu would leave; without it
    // the step refuses to start.
    ASSERT_TRUE(foundation::writeMenuDat(pc.local().string() + "/", "TMVM910"));
    setenv("TMV_DRIVE_TMVV010", "key:Escape", 1);
    setenv("TMV_DRIVE_TMVR100", "key:Escape", 1);
    setenv("TMV_DRIVE_TMVM910", "quit", 1);
    EXPECT_EQ(drive("TMVV010", {"click:optXLS", "click:Label9"}), 0);
    EXPECT_TRUE(roadIs({"TMVV010", "TMVR100", "TMVV010", "TMVM910"})) << ::testing::PrintToString(road());
    EXPECT_TRUE(pc.messages().empty()) << ::testing::PrintToString(pc.messages());
    // The choice was saved on the way out and came back.
    EXPECT_EQ(exchange::readImportPrm(pc.local() / "TMVV000.PRM").SourceKind, "1");
}

// TMVV012 first takes the sheet by its arguments. Escape in TMVV020 brings it back, and its own
// Escape then leads to TMVV010, which quits.
TEST_F(ExchangeChainTest, TheBookStepHandsOneSheetToStep3AndStep3ReturnsToIt) {
    addDriven({"TMVV010", "TMVV012", "TMVV020"});
    ASSERT_TRUE(foundation::writeMenuDat(pc.local().string() + "/", "TMVM910"));
    const fs::path book = makeBook("['番号','氏名'], [7,'山田']");
    ASSERT_FALSE(book.empty());
    exchange::ImportHandOverRec kind;
    kind.SourceKind = "1"; // as step 1 leaves it
    exchange::writeImportPrm(pc.local() / "TMVV000.PRM", kind);
    setenv("TMV_DRIVE_TMVV012", "key:Escape", 1);
    setenv("TMV_DRIVE_TMVV020", "key:Escape", 1);
    setenv("TMV_DRIVE_TMVV010", "quit", 1);
    EXPECT_EQ(takeFirstSheet(book), 0);
    EXPECT_TRUE(roadIs({"TMVV012", "TMVV020", "TMVV012", "TMVV010"})) << ::testing::PrintToString(road());
    EXPECT_TRUE(pc.messages().empty()) << ::testing::PrintToString(pc.messages());
    // The number cell 7 is written as plain "7", without decimals, and each row ends with CR LF.
    EXPECT_EQ(codec::fromCp932(readFile(pc.local() / "TMVV000.$$$")), "番号,氏名\r\n7,山田\r\n");
    const auto rec = exchange::readImportPrm(pc.local() / "TMVV000.PRM");
    EXPECT_EQ(rec.ExcelBookPath, book.string());
    EXPECT_EQ(rec.FirstRowIsHeader, "1");
    // Esc on the book screen leaves no sheet chosen.
    EXPECT_EQ(rec.SheetName, "");
}

// A sheet whose bound name holds a character without any form in CP932: the
// real steps name it in the check (the error list comes up) and leave its row
// out with a line in the result log; the same character in a column no item
// takes changes nothing.
TEST_F(ExchangeChainTest, ABookNameCp932CannotHoldIsNamedAndItsRowLeftOut) {
    addDriven({"TMVM910", "TMVV012", "TMVV020"});
    ASSERT_TRUE(foundation::writeMenuDat(pc.local().string() + "/", "TMVM910"));
    // Each row has its own case: 12 has the emoji in the unbound 備考, 13 has U+20BB7 in the bound
    // name, and 14 has an empty cell and nothing wrong.
    const fs::path book =
        makeBook("['番号','氏名','備考'], [12,'山田','\U0001F600'], [13,'\U00020BB7野','x'], [14,'鈴木',None]");
    ASSERT_FALSE(book.empty());
    // The helper fills a record for a CSV source; the lines below turn it into one for a book and
    // keep the mapping.
    exchange::ImportHandOverRec rec = importWithMapping(
        book, {{exchange::kItemMemberNo, "001:番号"}, {exchange::kItemKanjiName1, "002:氏名"}}, "34");
    rec.SourceKind = "1";
    rec.CsvFilePath.clear();
    rec.ExcelBookPath = book.string();
    rec.SheetName = "名簿";
    exchange::writeImportPrm(pc.local() / "TMVV000.PRM", rec);
    setenv("TMV_TEST_ANSWERS", "OK", 1);
    // One confirmation more than in the clean CSV import, since the error list comes up on the
    // way.
    setenv("TMV_DRIVE_TMVV020", "click:cmdF12|click:cmdF12|click:cmdF12|click:cmdF12", 1);
    setenv("TMV_DRIVE_TMVV012", "quit", 1);
    setenv("TMV_DRIVE_TMVM910", "quit", 1);
    EXPECT_EQ(takeFirstSheet(book), 0);
    // Only the second stop is pinned down. TMVM910 and TMVV012 both have a "quit" script, so
    // either can end the road.
    ASSERT_TRUE(waitFor([&] { return road().size() >= 3; })) << ::testing::PrintToString(road());
    EXPECT_EQ(road()[1], "TMVV020");
    EXPECT_EQ(pc.messages(), (std::vector<std::string>{"TMVV020\tエラーを無視して処理してもよろしいですか？"}));
    const auto log = codec::fromCp932(readFile(pc.local() / "インポート結果.TXT"));
    // The row number counts the heading: 番号 is row 1, customer 12 row 2 and customer 13 row 3.
    EXPECT_NE(log.find("エラー 3行目 お名前１（漢字）にシフトJIS（CP932）で表せない文字（U+20BB7）があるため取り込めない"),
              std::string::npos)
        << log;
    auto master = db::Database::open(pc.system() / "DATA" / "TMV_MST.MDB");
    extraction::CustMstRec stored;
    EXPECT_TRUE(extraction::findCustMstRec(master, "3400012", stored));
    // Only the row with the bad bound name is missing; the rows before and after it are stored.
    EXPECT_FALSE(extraction::findCustMstRec(master, "3400013", stored));
    EXPECT_TRUE(extraction::findCustMstRec(master, "3400014", stored));
}

// These are the real programs, not the driver. The messages of all four gather in one home, so
// each turn looks at the last one.
TEST_F(ExchangeChainTest, TheImportStepsRefuseToStartWithoutTheMarker) {
    for (const char* code : {"TMVV010", "TMVV011", "TMVV012", "TMVV020"}) {
        pc.addProgram(code);
        fs::remove(pc.local() / "MENU.DAT");
        EXPECT_NE(runAndWait(pc.programs() / code, {}), 0) << code;
        const auto messages = pc.messages();
        ASSERT_FALSE(messages.empty()) << code;
        EXPECT_NE(messages.back().find("メニューからしか起動できません"), std::string::npos) << code;
    }
}

TEST_F(ExchangeChainTest, TheExportDeliverableRefusesToStartWithoutTheMarker) {
    pc.addProgram("TMVC100");
    EXPECT_NE(runAndWait(pc.programs() / "TMVC100", {}), 0);
    const auto messages = pc.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("メニューからしか起動できません"), std::string::npos);
}

// The databases open while the screen is being built: a missing work
// database is still the one message of the start, and the program ends with
// it (the screen never comes, so the driver's script never runs).
TEST_F(ExchangeChainTest, TheExportEndsWithTheDatabaseMessageWhenTheWorkDatabaseIsMissing) {
    addDriven({"TMVC100"});
    setenv("TMV_DRIVE_TMVC100", "quit", 1);
    // With the marker in place the start gets past the menu check and reaches the databases.
    ASSERT_TRUE(foundation::writeMenuDat(pc.local().string() + "/", "TMVM010"));
    // SetUp made this file, so it is removed again; the master database stays, and the message
    // must name the work database by its full path.
    fs::remove(pc.local() / "TMV_TRN.MDB");
    EXPECT_EQ(drive("TMVC100", {}), 1);
    const auto messages = pc.messages();
    ASSERT_EQ(messages.size(), 1u) << ::testing::PrintToString(messages);
    EXPECT_NE(messages[0].find("データベースファイルが見つかりません。"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find((pc.local() / "TMV_TRN.MDB").string()), std::string::npos) << messages[0];
}

} // namespace
} // namespace tmv::test
