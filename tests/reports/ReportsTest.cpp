// The print programs run in this process on an installed PC: their pages go
// to PDF files and are read back with pdftotext.
#include "tests/reports/ReportFixture.h"

#include "excel/lists/ListFormat.h"
#include "extraction/ClassGroups.h"
#include "extraction/ExtractCondRec.h"
#include "print/framework/KeisEngine.h"
#include "print/framework/PrintFormat.h"
#include "platform/process/Programs.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "reports/Reports.h"

#include <QRegularExpression>

#include <algorithm>
#include <fstream>

namespace tmv::test {
namespace {

// Moves on by one byte after a hit, so overlapping hits count too: "aa" is found twice in "aaa".
std::size_t countOf(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A customer with nearly all the card's fields filled. The classification codes are left to the
// tests, and the second address line is empty on purpose, to show that the card leaves it out. The
// member number is added by addCustomer().
Fields fullCustomer() {
    return {{"M1KhNamZ", "山田太郎"}, {"M1KhNamH", "ﾔﾏﾀﾞ ﾀﾛｳ"}, {"M1MisBan", "01"}, {"M1KikBan", "02"},
            {"M1KhSraB", "20200115"}, {"M1KhSeib", "1"}, {"M1KhBart", "19800220"}, {"M1KhNenS", "30"},
            {"M1KhZIPC", "1500001"}, {"M1KhADD1", "東京都渋谷区神宮前１－１"}, {"M1KhADD2", ""}, {"M1KhADD3", "３階"},
            {"M1KhTEL1", "03-1111-2222"}, {"M1KhTEL2", "090-3333-4444"}, {"M1KhMemo", "よく来る"},
            {"M1EmaOsr", "1"}, {"M1EmaAdr", "taro@example.jp"}, {"M1EmaSbt", "1"}, {"M1DmmOsr", "1"},
            {"M1SakEka", "2"}, {"M1SakSfb", "20240301"}, {"M1SakDmk", "8"}, {"M1SakDmH", "20240401"},
            {"M1SakHby", "20240420"}};
}

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class ReportsTest : public ReportTest {};

// ---------------------------------------------------------------- card

// Every print program of the suite runs its job through the common start,
// and every job that printed into PDF files says where they went, the
// program's own variant and format whatever its report prints.
TEST_F(ReportsTest, EveryPrintProgramSaysWhereItsPdfFilesWent) {
    for (const process::Deliverable& d : process::deliverables()) {
        const std::string code(d.code);
        if (code.back() != 'P')
            continue; // the print programs' codes end in P
        const reports::PrintProgram* program = reports::printProgram(code);
        ASSERT_NE(program, nullptr) << code << " does not run through the common print job";
        // The record is written by hand, because run() would start the program's real report and
        // would also take out the closing message that this test is about.
        std::vector<std::string> record(foundation::HandOverRec::kSlots);
        record[0] = "TMVP010";
        record[1] = "LPT";
        record[2] = "OUT";
        ASSERT_EQ(foundation::writeHandOverFile(pc->local() / "Fctykn1.SYS", record), foundation::HandOverIo::Ok);
        const std::size_t before = print::engine().printedFiles().size();
        // Emptied for each program, so that the comparison below sees this job's message and no
        // earlier one.
        shown.clear();
        const reports::JobOutcome out = reports::runPrintJob(*program, [](reports::ReportRun& run) {
            run.pageStart("見出し", {});
            run.line("一行");
            return std::string("OK");
        });
        EXPECT_EQ(out.answer, "OK") << code;
        // Exactly one new file; the check is fatal because back() below would otherwise name the
        // file of an earlier program.
        ASSERT_EQ(print::engine().printedFiles().size(), before + 1) << code;
        const fs::path pdf = print::engine().printedFiles().back();
        EXPECT_EQ(shown, std::vector<std::string>{"印刷はファイルに出力しました。\n出力先：" +
                                                  pdf.parent_path().string() + "\n" + pdf.filename().string()})
            << code;
    }
}

// A real report into a PDF file says so at its end.
TEST_F(ReportsTest, AReportIntoAPdfFileNamesTheFolderAndTheFile) {
    // No range and no shop rows are given, yet a PDF comes out, which is enough for the message.
    run("TMVE010P", {});
    const fs::path pdf = lastPdf();
    ASSERT_FALSE(pdf.empty());
    // run() keeps the message here after taking it out of `shown`.
    EXPECT_EQ(printedTold, "印刷はファイルに出力しました。\n出力先：" + (pc->home() / "out").string() + "\njob-001.pdf");
    EXPECT_EQ(pdf.filename(), "job-001.pdf");
}

TEST_F(ReportsTest, CustomerCardShowsTheLatestSixDmsMailsInMasterOrderAndWrapsClassifications) {
    writeClassGroups();
    foundation::Sys(); // the classification file is read by the job
    Fields f = fullCustomer();
    // The four codes belong to groups 1 to 4. Each of the first three names an item that the file
    // holds, so the card can show both code and name.
    f["M1BunJC1"] = "03";
    f["M1BunJC2"] = "12";
    f["M1BunJC3"] = "20";
    f["M1BunJC4"] = "99"; // no such item: the group name alone
    addCustomer("0000007", f);
    // The eight mailings are dated 1 to 8 January. The card has room for six, so 00008 down to
    // 00003 are expected and 00002 and 00001 are not.
    for (int d = 1; d <= 8; ++d) {
        const std::string no = "0000" + std::to_string(d);
        addRow("M4_ＤＭマスタ", {{"M4DmmBan", no}, {"M4KihMem", "案内" + std::to_string(d)}});
        addRow("MB_お客様ＤＭ履歴", {{"MBDmmBan", no}, {"MBKaiBan", "0000007"},
                                     {"MBPrnYMD", "2024010" + std::to_string(d)}, {"MBPrnHMS", "100000"}});
    }
    // Mail 00002 was last sent later than 00001, though the rows say otherwise.
    addRow("M6_メールマスタ", {{"M6EmlBan", "00001"}, {"M6KihMem", "春のお知らせ"}, {"M6PrnYMD", "20240101"}});
    addRow("M6_メールマスタ", {{"M6EmlBan", "00002"}, {"M6KihMem", "夏のお知らせ"}, {"M6PrnYMD", "20240601"}});
    // The customer's own rows give the opposite order, 00001 in September and 00002 in January, so
    // the result tells which of the two dates sorts.
    addRow("MC_お客様メール履歴", {{"MCEmlBan", "00001"}, {"MCKaiBan", "0000007"}, {"MCPrnYMD", "20240901"}});
    addRow("MC_お客様メール履歴", {{"MCEmlBan", "00002"}, {"MCKaiBan", "0000007"}, {"MCPrnYMD", "20240102"}});

    const auto out = run("TMVA010P", {{0, "TMVA010"}, {4, "0000007"}, {5, "0000007"}});
    EXPECT_EQ(out.next, "TMVA010");
    const auto p = pages();
    ASSERT_EQ(p.size(), 1u);
    const std::string& page = p[0];
    EXPECT_TRUE(QString::fromStdString(lines(page)[0])
                    .contains(QRegularExpression(R"(\(TMVA010P\) お客様内容\s+\d{4}年\d\d月\d\d日 \d\d:\d\d:\d\d\s+1頁)")))
        << lines(page)[0];
    // Blank runs are squeezed on both sides, so these texts check wording and order on a line, not
    // the exact columns. Dates appear in the long form with 年月日, and the postal code is split
    // after its third digit.
    for (const std::string& expected : {
             std::string("1:0000007 山田太郎 ﾔﾏﾀﾞ ﾀﾛｳ"),
             std::string("登録店番-機番:01-02 初回来店日:2020年01月15日 性別:男"),
             std::string("〒150-0001 東京都渋谷区神宮前１－１"),
             std::string("Tel1 03-1111-2222 Tel2 090-3333-4444"),
             std::string("Email 種別/Addres: 1/taro@example.jp"),
             std::string("DM情報 送付:1 送付回数: 8 最終送付日:2024年04月01日"),
             // Four groups are wider than the line: one line per group.
             std::string("分類情報 分類1 03:項目1-3"),
             std::string("分類情報 分類2 12:項目2-12"),
             std::string("分類情報 分類3 20:項目3-20"),
             std::string("分類情報 分類4"),
             std::string("2024/01/08 00008 案内8"),
             std::string("2024/01/03 00003 案内3"),
         })
        EXPECT_TRUE(pageHas(page, expected)) << expected << "\n" << page;
    // Number and memo are looked for together, because a mail on the same card also bears the
    // number 00002.
    EXPECT_FALSE(pageHas(page, "00002 案内2"));
    EXPECT_FALSE(pageHas(page, "00001 案内1"));
    // Address line 2 is empty and left out; line 3 is printed.
    EXPECT_TRUE(pageHas(page, "３階"));
    // Mails in the order of the mails' own last send dates.
    const std::string s = squeezeBlanks(page);
    EXPECT_LT(s.find("00002 夏のお知らせ"), s.find("00001 春のお知らせ"));
}

TEST_F(ReportsTest, CardKeepsShortClassificationsOnOneLine) {
    writeClassGroups();
    Fields f = fullCustomer();
    // One group is short enough for the line, so the caption must appear once, not once for each
    // of the four groups.
    f["M1BunJC2"] = "01";
    addCustomer("0000001", f);
    run("TMVA010P", {{4, "0000001"}, {5, "0000001"}});
    const auto p = pages();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_TRUE(pageHas(p[0], "分類情報 分類2 01:項目2-1"));
    EXPECT_EQ(countOf(p[0], "分類情報"), 1u);
}

// Neither a birthday nor an age group: the card leaves the age empty (a
// birthday with an age, or an age group alone, still prints one).
TEST_F(ReportsTest, ACardLeavesAnUnknownAgeEmpty) {
    writeClassGroups();
    // Neither value, or an age group of "0", counts as unknown. A birthday is enough without a
    // group, and a group of 30 is enough when the birthday is all zeros.
    struct Case {
        const char* birthday;
        const char* ageGroup;
        bool aged;
    } cases[] = {{"00000000", "", false}, {"", "0", false}, {"19800220", "", true}, {"00000000", "30", true}};
    int member = 0;
    for (const Case& c : cases) {
        Fields f = fullCustomer();
        // Both fields are replaced, because fullCustomer() fills both and either one would give an
        // age.
        f["M1KhBart"] = c.birthday;
        f["M1KhNenS"] = c.ageGroup;
        // Each case gets its own member number, and the range holds just that one, so earlier
        // cases do not print again. One digit is appended, which is enough for up to nine cases.
        const std::string number = "000000" + std::to_string(++member);
        addCustomer(number, f);
        run("TMVA010P", {{4, number}, {5, number}});
        const auto p = pages();
        ASSERT_EQ(p.size(), 1u) << c.birthday;
        // The sign 才 stands for the age on the card, so counting it tells whether one was printed,
        // without depending on today's date.
        EXPECT_EQ(countOf(p[0], "才"), c.aged ? 1u : 0u) << c.birthday << "/" << c.ageGroup << "\n" << p[0];
    }
}

// The classification file names only the first eight items of group 1 (its
// writer still writes the codes 09 to 20, with empty names): a customer coded
// 09 there gets the group's name alone, on the card and in the list's row.
TEST_F(ReportsTest, ACodeWithoutANamedItemPrintsTheGroupNameAlone) {
    // This file puts its fields in quotes, unlike the one of writeClassGroups(). Codes 09 to 20 of
    // group 1 are present but have an empty name.
    std::string text;
    for (int g = 1; g <= 4; ++g) {
        text += "\"0" + std::to_string(g) + "\",\"" + (g == 1 ? std::string("来店経路") : "分類" + std::to_string(g)) +
                "\",";
        for (int i = 1; i <= 20; ++i)
            text += std::string("\"") + (i < 10 ? "0" : "") + std::to_string(i) + "\",\"" +
                    (g == 1 && i > 8 ? std::string() : "項目" + std::to_string(i)) + "\",";
        text += "\r\n";
    }
    std::ofstream(pc->system() / "DATA" / std::string(extraction::kClassGroupFileName), std::ios::binary)
        << codec::toCp932(text);
    // The arrays count from 0 while the codes count from 1: groups[0] is group 1, and items[0][7]
    // is its code 08.
    const extraction::ClassNames names = [&] {
        extraction::ClassNames n;
        n.groups[0] = "来店経路";
        n.items[0][7] = "項目8";
        return n;
    }();
    // A code without a name (09) and one beyond the 20 items (21) both give the group name
    // followed by blanks. 08 gives the code and the item's name behind it. "00" means no choice
    // and gives an empty text, without even the group.
    struct {
        const char* code;
        const char* expected;
    } cases[] = {{"09", "来店経路   "}, {"08", "来店経路 08:項目8  "}, {"21", "来店経路   "}, {"00", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(reports::classGroupText(names, 1, c.code), c.expected) << c.code;

    // The same rule again through the whole job, where the names come from the file instead of
    // from memory.
    Fields f = fullCustomer();
    f["M1BunJC1"] = "09";
    addCustomer("0000001", f);
    run("TMVA010P", {{4, "0000001"}, {5, "0000001"}});
    const auto p = pages();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_TRUE(pageHas(p[0], "分類情報 来店経路")) << p[0];
    // No code on the classification lines (the page's heading carries the
    // time of printing, which may itself read "09:").
    for (const std::string& line : lines(p[0]))
        if (line.find("分類情報") != std::string::npos) {
            EXPECT_EQ(line.find("09"), std::string::npos) << line;
        }
}

TEST_F(ReportsTest, MemberRangeGivesOnePagePerCustomerAndAnEmptyRangeOneEmptyPage) {
    // 0000004 lies above the range and must not print; 0000003 lies inside it but has no row, and
    // neither takes up a page or a sequence number.
    for (const char* m : {"0000001", "0000002", "0000004"})
        addCustomer(m, {{"M1KhNamZ", std::string("客") + m}});
    run("TMVA010P", {{4, "0000001"}, {5, "0000003"}});
    auto p = pages();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_TRUE(pageHas(p[0], "1:0000001"));
    EXPECT_TRUE(pageHas(p[1], "2:0000002"));
    EXPECT_TRUE(pageHas(lines(p[1])[0], "2頁"));

    // Nothing in the range (first above last): one empty page, back to the caller.
    const auto out = run("TMVA010P", {{0, "TMVA010"}, {4, "0000009"}, {5, "0000001"}});
    EXPECT_EQ(out.next, "TMVA010");
    EXPECT_FALSE(out.end);
    p = pages();
    ASSERT_EQ(p.size(), 1u);
    // lines() drops blank lines, so an empty list means a page without any text, not even a title.
    EXPECT_TRUE(lines(p[0]).empty());
}

// ---------------------------------------------------------------- shop

TEST_F(ReportsTest, ShopPrintShowsThePasswordOnlyAsAsterisksOfItsLength) {
    // The password has a blank on either side, eight characters in all, and six asterisks are
    // expected: the blanks do not count towards its length. The signature has line ends inside, so
    // it must come out as separate lines.
    addRow("M3_店番マスタ", {{"M3ShpCod", "0001"}, {"M3ShpNam", "本店"}, {"M3ShpZip", "1000005"},
                             {"M3ShpAd1", "東京都千代田区"}, {"M3ShpMem", std::string(30, 'M')},
                             {"M3EmaSMP", "smtp.example.jp"}, {"M3EmaAdr", "shop@example.jp"},
                             {"M3EmaPOP", "shop"}, {"M3EmaPsw", " s3cret "},
                             {"M3EmaSym", "┌──┐\r\n\r\n本店より"}});
    const auto out = run("TMVE010P", {{0, "TMVE010"}, {4, "0001"}, {5, "0001"}});
    EXPECT_EQ(out.next, "TMVE010");
    const auto p = pages();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_TRUE(pageHas(p[0], "1:0001 本店"));
    EXPECT_TRUE(pageHas(p[0], "〒100-0005 東京都千代田区"));
    EXPECT_TRUE(pageHas(p[0], std::string(24, 'M')));
    // The line end belongs to the search text. Without it, seven or more asterisks would match as
    // well.
    EXPECT_TRUE(pageHas(p[0], "パスワード：******\n"));
    // Searched in the raw page text, so the password must not appear anywhere on it, whatever the
    // caption.
    EXPECT_EQ(p[0].find("s3cret"), std::string::npos);
    // Box-drawing characters of the signature are printed as characters.
    EXPECT_TRUE(pageHas(p[0], "┌──┐"));
    EXPECT_TRUE(pageHas(p[0], "本店より"));
}

// ---------------------------------------------------------------- customer list

TEST(CustomerListRow, EveryRowLinesUpWhateverCodesTheCustomerHas) {
    // The heading's columns: "初回来店日" begins 21 places in, the mail
    // address part ends the row.
    const std::string heading = " SEQ 店-機-会員番号  初回来店日";
    // The shop and terminal numbers and the age group come in full length, shorter and empty. Each
    // of them stands before other columns, so one that is not padded would shift the rest of its
    // row.
    struct Case {
        std::string shop, terminal, ageGroup;
    } cases[] = {{"0001", "01", "30"}, {"01", "02", "30"}, {"", "", "30"}, {"12", "", ""}, {"", "", ""}};
    // -1 marks that no row has been measured yet; the first one sets the width that the others
    // must have.
    long width = -1;
    for (const Case& c : cases) {
        extraction::CustMstRec r;
        r.M1KaiBan = "0000005";
        r.M1MisBan = c.shop;
        r.M1KikBan = c.terminal;
        r.M1KhNenS = c.ageGroup;
        r.M1KhSraB = "20240102";
        r.M1EmaAdr = "a@example.jp";
        const std::string row = reports::custListFirstRow(5, r);
        const std::string label = c.shop + "/" + c.terminal + "/" + c.ageGroup;
        // The heading is measured in code page bytes, where a Japanese character takes two places:
        // 5 for " SEQ ", 2 and 1 for each of 店- and 機-, 8 for 会員番号 and 2 blanks make 21. The row
        // is plain ASCII up to the date, so its byte position is its place.
        EXPECT_EQ(row.find("2024/01/02"), static_cast<std::size_t>(foundation::SP_AnsiByteLen(
                                              std::string_view(heading).substr(0, heading.find("初回来店日")))))
            << label << ": " << row;
        // The shop number fills four places on its left side: "01" becomes "01  -" and an empty
        // one "    -".
        EXPECT_NE(row.find(c.shop + std::string(4 - c.shop.size(), ' ') + "-"), std::string::npos) << row;
        if (width < 0)
            width = foundation::SP_AnsiByteLen(row);
        EXPECT_EQ(foundation::SP_AnsiByteLen(row), width) << label << ": " << row;
    }
}

TEST_F(ReportsTest, CustomerListSortsByLastVisitDescendingWithTiesByMemberNumber) {
    // 0000001 and 0000004 share the latest visit. The member number breaks the tie upwards even
    // though the dates run downwards, so the expected order is 1, 4, 3, 2.
    addCustomer("0000003", {{"M1SakHby", "20240101"}});
    addCustomer("0000001", {{"M1SakHby", "20240301"}});
    addCustomer("0000004", {{"M1SakHby", "20240301"}});
    addCustomer("0000002", {{"M1SakHby", "20230101"}});
    writeReportKeys({"0000001", "0000002", "0000003", "0000004"});
    // Slot 6 is the sort key, here the last visit, and slot 7 the direction, where "2" is
    // descending.
    run("TMVP400P", {{6, "09"}, {7, "2"}, {15, "0"}, {16, "0"}, {17, "0"}});
    const auto p = pages();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_TRUE(pageHas(p[0], "印刷順序:最終来店日"));
    const std::string s = squeezeBlanks(p[0]);
    // Shop and terminal are empty for these customers, which leaves " - -" in front of the member
    // number.
    const auto a = s.find("1: - -0000001"), b = s.find("2: - -0000004"), c = s.find("3: - -0000003"),
               d = s.find("4: - -0000002");
    ASSERT_NE(a, std::string::npos) << s;
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    EXPECT_LT(c, d);
}

TEST_F(ReportsTest, ASortKeyOutsideOneToFourteenSortsByMemberNumber) {
    // The names run against the numbers: by name 0000002 would come first. The expected order
    // therefore shows that the unknown key 27 fell back to the member number.
    addCustomer("0000002", {{"M1KhNamZ", "あ"}});
    addCustomer("0000001", {{"M1KhNamZ", "い"}});
    writeReportKeys({"0000001", "0000002"});
    run("TMVP400P", {{6, "27"}, {7, "1"}});
    const auto p = pages();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_TRUE(pageHas(p[0], "印刷順序:会員番号"));
    const std::string s = squeezeBlanks(p[0]);
    EXPECT_LT(s.find("1: - -0000001"), s.find("2: - -0000002"));
}

TEST_F(ReportsTest, CustomerListRowsFillThePageThenContinueWithTheHeadWithoutConditions) {
    // A condition in force: printed on page 1 only.
    extraction::ExtractCondRec cond;
    extraction::clearExtractCond(cond, extraction::Purpose::None);
    // The condition file lies beside the key file in the local folder and has to be there before
    // the job starts.
    cond[extraction::slot::kAddressMode] = "2";
    cond[extraction::slot::kAddress] = "東京";
    extraction::writeExtractCond(pc->local() / "TMVP010.KQX", cond);
    std::vector<std::string> members;
    // Forty customers are more than one page takes, so the list has to break at least once. The
    // buffer holds seven digits and the closing zero.
    for (int i = 1; i <= 40; ++i) {
        char m[8];
        std::snprintf(m, sizeof m, "%07d", i);
        members.push_back(m);
        addCustomer(m, {{"M1KhNamZ", "客"}, {"M1KhADD1", "東京"}});
    }
    writeReportKeys(members);
    run("TMVP400P", {{6, "01"}, {7, "1"}, {16, "1"}});
    const auto p = pages();
    ASSERT_GE(p.size(), 2u);
    EXPECT_TRUE(pageHas(p[0], "抽出条件"));
    EXPECT_TRUE(pageHas(p[0], "東京"));
    EXPECT_FALSE(pageHas(p[1], "抽出条件"));
    EXPECT_TRUE(pageHas(p[1], "印刷順序:会員番号"));
    EXPECT_TRUE(pageHas(lines(p[1])[0], "2頁"));
    // Every customer is listed once with its names row.
    std::size_t listed = 0;
    // The sign after the name marks the names row, which each customer has once. The sum over the
    // pages shows both a customer lost at a page break and one printed twice.
    for (const auto& page : p)
        listed += countOf(squeezeBlanks(page), "客｜");
    EXPECT_EQ(listed, 40u);
}

// ---------------------------------------------------------------- histories

TEST_F(ReportsTest, HistoryContinuesOnANewPageThatRepeatsTheCustomerLine) {
    addCustomer("0000005", {{"M1KhNamZ", "佐藤花子"}, {"M1KhNamH", "ｻﾄｳ ﾊﾅｺ"}});
    addCustomer("0000006", {{"M1KhNamZ", "鈴木"}});
    // The rows have the same date and time, so the DM number decides their order. It runs
    // downwards: 00070 gets sequence number 1 and 00001 gets 70.
    for (int d = 1; d <= 70; ++d) {
        char no[6];
        std::snprintf(no, sizeof no, "%05d", d);
        addRow("MB_お客様ＤＭ履歴",
               {{"MBDmmBan", no}, {"MBKaiBan", "0000005"}, {"MBPrnYMD", "20240102"}, {"MBPrnHMS", "093000"}});
    }
    // Only 00070 has a master row, so only its memo can be printed; the others show 未登録 in its
    // place.
    addRow("M4_ＤＭマスタ", {{"M4DmmBan", "00070"}, {"M4KihMem", "夏の案内"}});
    // Date and time are empty here. The row is still listed, with those columns left blank.
    addRow("MB_お客様ＤＭ履歴",
           {{"MBDmmBan", "00001"}, {"MBKaiBan", "0000006"}, {"MBPrnYMD", ""}, {"MBPrnHMS", ""}});
    writeReportKeys({"0000005", "0000006"});
    run("TMVP510P", {{6, "01"}, {7, "1"}});
    const auto p = pages();
    // Two pages for the 70 rows of the first customer and one for the second, who begins on a new
    // page.
    ASSERT_EQ(p.size(), 3u);
    EXPECT_TRUE(pageHas(p[0], "会員番号：0000005 佐藤花子 （ｻﾄｳ ﾊﾅｺ）"));
    EXPECT_TRUE(pageHas(p[0], "1:00070 2024/01/02 火 09:30 夏の案内"));
    EXPECT_TRUE(pageHas(p[0], "2:00069 2024/01/02 火 09:30 未登録"));
    EXPECT_TRUE(pageHas(p[1], "会員番号：0000005 佐藤花子"));
    // The sequence goes on across the customer's pages and starts again.
    const auto second = lines(p[1]);
    const std::string lastOfFirst = lines(p[0]).back();
    // The sequence number of the last row on page 1 is read from the page instead of being fixed,
    // so the test holds for other line counts per page. Page 2 must go on with the next number.
    const int n = std::stoi(squeezeBlanks(lastOfFirst).substr(0, squeezeBlanks(lastOfFirst).find(':')));
    EXPECT_TRUE(pageHas(p[1], std::to_string(n + 1) + ":"));
    EXPECT_TRUE(pageHas(p[1], "70:00001"));
    EXPECT_TRUE(pageHas(p[2], "会員番号：0000006 鈴木"));
    EXPECT_TRUE(pageHas(p[2], "1:00001 未登録"));
}

TEST_F(ReportsTest, MailHistoryLineHasNumberDateWeekdayTimeAndSubject) {
    addCustomer("0000008", {{"M1KhNamZ", "客"}});
    // The subject comes from the mail's master row and the date and time from the customer's
    // history row; both are found by the mail number.
    addRow("M6_メールマスタ", {{"M6EmlBan", "00042"}, {"M6KihMem", "秋の会"}});
    addRow("MC_お客様メール履歴",
           {{"MCEmlBan", "00042"}, {"MCKaiBan", "0000008"}, {"MCPrnYMD", "20240505"}, {"MCPrnHMS", "174500"}});
    writeReportKeys({"0000008"});
    run("TMVP520P", {{6, "01"}, {7, "1"}});
    const auto p = pages();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_TRUE(pageHas(p[0], "(TMVP520P) お客様メール履歴"));
    EXPECT_TRUE(pageHas(p[0], "1:00042 2024/05/05 日 17:45 秋の会"));
}

// ---------------------------------------------------------------- target lists

struct TargetCase {
    // The four values go into slots 11 to 14 of the hand-over: the mode, the count for mode 3, and
    // the first and last position for mode 4.
    std::string mode, n, from, to;
    // An empty list means that the job must print nothing, answer NG and show the message.
    std::vector<std::string> listed; // member numbers, in order
    // What the heading shows after the number and colon, up to the end of the line; empty where
    // the mode has no text.
    std::string modeText;
};

// Joins the report set-up with the parameter, so each case starts on a fresh installed PC.
class TargetListTest : public ReportTest, public ::testing::WithParamInterface<TargetCase> {};

TEST_P(TargetListTest, ListsTheCustomersOfTheMode) {
    const TargetCase& c = GetParam();
    addRow("M4_ＤＭマスタ", {{"M4DmmBan", "00012"}, {"M4KihYot", "20240610"}, {"M4KihMem", "夏セール"},
                             {"M4TyuYts", "1200"}});
    std::vector<std::string> keys;
    for (int i = 1; i <= 6; ++i) {
        char m[8];
        std::snprintf(m, sizeof m, "%07d", i);
        // The key goes into the file for all six numbers, while the customer row is left out for
        // one of them.
        keys.push_back(m);
        if (i != 4) // number 4 is in the key file but no longer a customer
            addCustomer(m, {{"M1KhNamZ", "客" + std::to_string(i)}, {"M1KhZIPC", "1234567"},
                            {"M1KhADD1", "住所"}, {"M1SakDmk", "3"}});
    }
    // 1 and 3 were printed; 5 has a row without a date (not printed).
    for (const auto& [m, d] : std::vector<std::pair<std::string, std::string>>{
             {"0000001", "20240601"}, {"0000003", "20240601"}, {"0000005", "  "}})
        addRow("MB_お客様ＤＭ履歴", {{"MBDmmBan", "00012"}, {"MBKaiBan", m}, {"MBPrnYMD", d}});
    // The job finds the key file by the DM number in its name.
    writeKeyFile(pc->system() / "DMDT" / "DM00012.DAT", keys);

    const auto out = run("TMVD100P", {{0, "TMVD020"}, {4, "00012"}, {5, "00012"}, {11, c.mode}, {12, c.n},
                                      {13, c.from}, {14, c.to}});
    EXPECT_EQ(out.next, "TMVD020");
    const auto p = pages();
    if (c.listed.empty()) {
        EXPECT_TRUE(p.empty());
        EXPECT_EQ(out.answer, "NG");
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0], "条件にあてはまるデータはありませんでした");
        return;
    }
    ASSERT_EQ(p.size(), 1u);
    EXPECT_TRUE(shown.empty());
    // The line end closes the search text. In the modes without a text it proves that nothing
    // follows the colon.
    EXPECT_TRUE(pageHas(p[0], "対象ＤＭ番号 00012:" + c.modeText + "\n")) << p[0];
    EXPECT_TRUE(pageHas(p[0], "ＤＭ発送予定日 2024/06/10")) << p[0];
    EXPECT_TRUE(pageHas(p[0], "メモ 夏セール")) << p[0];
    // This count is printed in full-width digits with a full-width comma, unlike the counts in the
    // list below it.
    EXPECT_TRUE(pageHas(p[0], "発送予定数 １，２００"));
    std::string s = squeezeBlanks(p[0]);
    std::size_t at = 0;
    for (std::size_t i = 0; i < c.listed.size(); ++i) {
        // The 3 is the customer's M1SakDmk, printed right after the member number.
        const std::string expected = std::to_string(i + 1) + ": " + c.listed[i] + " 3";
        // Each search begins at the hit before, so the customers must stand in the listed order,
        // not just somewhere on the page.
        const auto found = s.find(expected, at);
        ASSERT_NE(found, std::string::npos) << expected << "\n" << s;
        at = found;
    }
    // No further row may follow. Member numbers begin with 0, so after five rows "6: 0" would be
    // the start of a sixth.
    EXPECT_EQ(s.find(std::to_string(c.listed.size() + 1) + ": 0"), std::string::npos);
    EXPECT_TRUE(pageHas(p[0], "123-4567 住所｜｜"));
}

// The number range of the hand-over compares as numbers: as texts "00012"
// lies outside "5".."123456".
TEST_F(ReportsTest, TargetListRangeComparesNumbers) {
    addRow("M4_ＤＭマスタ", {{"M4DmmBan", "00012"}, {"M4KihYot", "20240610"}, {"M4TyuYts", "1"}});
    addCustomer("0000001", {{"M1KhNamZ", "客1"}, {"M1KhZIPC", "1234567"}, {"M1KhADD1", "住所"}});
    writeKeyFile(pc->system() / "DMDT" / "DM00012.DAT", {"0000001"});
    // The ends of the range have different lengths on purpose. As text "00012" sorts before "5"
    // and would be left out; as numbers, 5 <= 12 <= 123456 holds.
    const auto out = run("TMVD100P", {{0, "TMVD020"}, {4, "5"}, {5, "123456"}, {11, "1"}});
    EXPECT_EQ(out.next, "TMVD020");
    const auto p = pages();
    ASSERT_EQ(p.size(), 1u) << (shown.empty() ? "" : shown[0]);
    EXPECT_TRUE(pageHas(p[0], "対象ＤＭ番号 00012:")) << p[0];
}

// Mode 1 lists the customers of the key file, mode 2 those not yet printed. Mode 3 takes the first
// n of the unprinted, so 2 gives 0000002 and 0000005, while 0 or a text without a number gives
// none. Mode 4 goes by position and includes printed ones; a first position above the last gives
// none. The unknown mode 9 lists the same customers as mode 2 but puts no text in the heading.
INSTANTIATE_TEST_SUITE_P(
    Modes, TargetListTest,
    ::testing::Values(TargetCase{"1", "", "", "", {"0000001", "0000002", "0000003", "0000005", "0000006"}, ""},
                      TargetCase{"2", "", "", "", {"0000002", "0000005", "0000006"}, "未印刷全て"},
                      TargetCase{"3", "2", "", "", {"0000002", "0000005"}, "未印刷を 2 件印刷"},
                      TargetCase{"3", "0", "", "", {}, ""},
                      TargetCase{"3", "abc", "", "", {}, ""},
                      // Positions count every customer read (4 is gone): 3 is 0000003, 4 is 0000005.
                      TargetCase{"4", "", "3", "4", {"0000003", "0000005"}, "範囲指定 3 ～ 4"},
                      TargetCase{"4", "", "5", "3", {}, ""},
                      TargetCase{"9", "", "", "", {"0000002", "0000005", "0000006"}, ""}));

TEST_F(ReportsTest, MailTargetListModeFiveHeadingAndNullHeadingFields) {
    // A row written by another tool: Nulls in the heading fields.
    addRow("M6_メールマスタ", {{"M6EmlBan", "00003"}});
    // 0000001 has a dated history row for this mail and so counts as sent; 0000002 has none and is
    // the one to be listed.
    addCustomer("0000001", {{"M1KhNamZ", "客"}, {"M1EmaAdr", "a@example.jp"}, {"M1SakEka", "1"}});
    addCustomer("0000002", {{"M1KhNamZ", "客2"}});
    addRow("MC_お客様メール履歴", {{"MCEmlBan", "00003"}, {"MCKaiBan", "0000001"}, {"MCPrnYMD", "20240101"}});
    writeKeyFile(pc->system() / "ELDT" / "EM00003.DAT", {"0000001", "0000002"});
    // Slots 18 and 19 are the number of mails per lot and the minutes between lots, which the
    // heading repeats as 50 and 10.
    const auto out = run("TMVL100P", {{0, "TMVL020"}, {4, "00003"}, {5, "00003"}, {11, "5"}, {18, "50"}, {19, "10"}});
    EXPECT_EQ(out.answer, "");
    const auto p = pages();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_TRUE(pageHas(p[0], "対象メール番号 00003:未送信の自動送信 50件づつ10分間隔で送信"));
    // A Null date and a Null memo print as nothing, so the two captions follow each other. The
    // Null count in the next check prints as a full-width zero.
    EXPECT_TRUE(pageHas(p[0], "メール送信予定日 メモ"));
    EXPECT_TRUE(pageHas(p[0], "送信予定数 ０"));
    // The unsent customer gets sequence number 1, as the one sent before it is not counted. Its
    // own Null count prints as 0.
    EXPECT_TRUE(pageHas(p[0], "1: 0000002 0"));
    EXPECT_FALSE(pageHas(p[0], "a@example.jp"));
}

// ---------------------------------------------------------------- skeleton

TEST_F(ReportsTest, ABadDeviceShowsTheMessageAndGoesBackToASuiteCaller) {
    auto out = run("TMVE010P", {{0, "TMVE010"}, {1, "XYZ"}});
    ASSERT_EQ(shown.size(), 1u);
    // The message quotes the rejected device, and the job stops before anything is opened or
    // printed.
    EXPECT_EQ(shown[0], "POUT:strIOkbn が LPT,SCR,FIL 以外 (XYZ)");
    EXPECT_EQ(out.next, "TMVE010");
    EXPECT_FALSE(out.end);
    EXPECT_FALSE(out.opened);
    EXPECT_TRUE(lastPdf().empty());

    // An empty record: the message, and no program to go back to.
    out = run("TMVE010P", {{0, ""}, {1, ""}, {2, ""}});
    EXPECT_TRUE(out.end);
}

TEST_F(ReportsTest, ABadPrintFormatShowsTheMessageAndGoesBackToTheCaller) {
    const fs::path formats = foundation::Sys().paths.PrintFormatFile;
    std::string bytes = readFile(formats);
    // Records are 256 bytes long, so byte 256 is the first of record 2. The zeroed check value
    // makes the job refuse the format before it opens.
    bytes[256] = 0; // record 2: check value 0
    bytes[257] = 0;
    writeFile(formats, bytes);
    const auto out = run("TMVD100P", {{0, "TMVD020"}, {4, "00001"}, {5, "00001"}, {11, "1"}});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], print::badFormatMessage(formats.string()));
    EXPECT_EQ(out.next, "TMVD020");
    EXPECT_FALSE(out.opened);
}

TEST_F(ReportsTest, AnEmptyJoinPrintsNoCustomerPage) {
    // The key file names a member without a customer row, so joining the two gives no rows
    // although the key file is not empty.
    writeReportKeys({"0000099"});
    for (const char* code : {"TMVP410P", "TMVP400P", "TMVP510P"}) {
        const auto out = run(code, {{6, "01"}, {7, "1"}});
        // The caller is the default that run() puts into slot 0.
        EXPECT_EQ(out.next, "TMVP010");
        const auto p = pages();
        ASSERT_EQ(p.size(), 1u) << code; // variant 1: the one empty page
        EXPECT_TRUE(lines(p[0]).empty()) << code;
    }
}

TEST_F(ReportsTest, CustomerContentsHasAConditionsPageThenOneCardPerCustomer) {
    extraction::ExtractCondRec cond;
    extraction::clearExtractCond(cond, extraction::Purpose::None);
    // Mode "4" appears on the conditions page as 除外する, followed by the address it applies to.
    cond[extraction::slot::kAddressMode] = "4";
    cond[extraction::slot::kAddress] = "大阪";
    extraction::writeExtractCond(pc->local() / "TMVP010.KQX", cond);
    addCustomer("0000001", {{"M1KhNamZ", "一郎"}, {"M1SakDmH", "20240101"}});
    addCustomer("0000002", {{"M1KhNamZ", "二郎"}, {"M1SakDmH", "20240301"}});
    writeReportKeys({"0000001", "0000002"});
    // Key "12" in descending order goes by M1SakDmH here: 0000002 with its March date comes before
    // 0000001 with January.
    run("TMVP410P", {{6, "12"}, {7, "2"}});
    const auto p = pages();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_TRUE(pageHas(p[0], "(TMVP410P) お客様内容"));
    EXPECT_TRUE(pageHas(p[0], "除外する"));
    EXPECT_TRUE(pageHas(p[0], "大阪"));
    // The conditions page carries no page number and is not counted, so the third page of the PDF,
    // the second card, reads 2頁.
    EXPECT_EQ(p[0].find("頁"), std::string::npos);
    EXPECT_TRUE(pageHas(p[1], "[TMVA410P] お客様内容"));
    EXPECT_TRUE(pageHas(p[1], "1:0000002 二郎"));
    EXPECT_TRUE(pageHas(p[2], "2:0000001 一郎"));
    EXPECT_TRUE(pageHas(lines(p[2])[0], "2頁"));
}

// ---------------------------------------------------------------- helpers

TEST(ListFormatTest, TimeAndWeekday) {
    // Six digits lose their seconds, and four are accepted as they are. Empty, all-zero and
    // unreadable times give five blanks, the width of "09:30", so columns stay in line; midnight,
    // stored as 000000, therefore prints as blank.
    struct {
        const char* in;
        const char* time;
    } times[] = {{"093015", "09:30"}, {"2359", "23:59"}, {"", "     "}, {"000000", "     "}, {"x1", "     "}};
    for (const auto& t : times)
        EXPECT_EQ(excel::SP_FmtTimeHM(t.in), t.time) << t.in;
    // 29 February 2000 is a real leap day and has a weekday. 30 February, an empty text and a date
    // of seven digits have none and give one full-width blank, as wide as a weekday.
    struct {
        const char* in;
        const char* day;
    } days[] = {{"20240505", "日"}, {"20240506", "月"}, {"20000229", "火"}, {"19700101", "木"},
                {"20240230", "　"}, {"", "　"},       {"2024050", "　"}};
    for (const auto& d : days)
        EXPECT_EQ(excel::SP_WeekdayName(d.in), d.day) << d.in;
}

TEST(CondLinesTest, ClassificationRowsListTheChosenItemsOfTheirGroup) {
    extraction::ClassNames names;
    // Counted from 0, so this is group 2, with names for its items 03 and 12.
    names.groups[1] = "色";
    names.items[1][2] = "赤";
    names.items[1][11] = "青";
    // The value is the group's digit followed by 20 flags, one for each item. The flags at places
    // 3 and 12 are set, which gives "03:赤 12:青 " with a blank after each item.
    extraction::CondDescRow row{"分類情報      ", "色              ", "指定（含める）  ",
                                "2" + std::string("00100000000100000000")};
    const auto lines = reports::SP_ExtractCondToLines({row}, names);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "分類情報       色               指定（含める）   03:赤 12:青 ");
    // A row of another kind keeps its value as it stands; it is not read as flags.
    extraction::CondDescRow plain{"基本情報      ", "住所            ", "除外する        ", "東京"};
    EXPECT_EQ(reports::SP_ExtractCondToLines({plain}, names)[0], "基本情報       住所             除外する         東京");
}

} // namespace
} // namespace tmv::test

namespace tmv::test {
namespace {

// Keeps PNG pictures of a card page and a list page for a look by eye when
// TMV_REPORT_PNG_DIR names a folder (the test checks only that they render).
TEST_F(ReportsTest, CardAndListRenderAsPictures) {
    writeClassGroups();
    Fields f = fullCustomer();
    f["M1BunJC1"] = "03";
    addCustomer("0000007", f);
    // The second customer has few fields, so the list picture shows a full row beside a sparse
    // one.
    addCustomer("0000008", {{"M1KhNamZ", "鈴木一郎"}, {"M1KhADD1", "大阪府"}, {"M1SakDmk", "2"}});
    writeReportKeys({"0000007", "0000008"});
    const char* dir = std::getenv("TMV_REPORT_PNG_DIR");
    // Without the variable the pictures stay in the temporary home and go with it.
    const fs::path out = dir ? fs::path(dir) : pc->home() / "png";
    fs::create_directories(out);
    for (const auto& [code, name] : {std::pair<std::string, std::string>{"TMVA010P", "card"}, {"TMVP400P", "list"}}) {
        // One set of slots serves both programs: the range in 4 and 5 picks the customer of the
        // card, while the list takes its customers from the key file and its order from 6 and 7.
        run(code, {{4, "0000007"}, {5, "0000007"}, {6, "01"}, {7, "1"}, {16, "1"}, {17, "1"}});
        runCommand({"pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", lastPdf().string(), (out / name).string()});
        // The page number at the end of the name may be padded with a zero, depending on the page
        // count.
        EXPECT_TRUE(fs::exists(out / (name + "-1.png")) || fs::exists(out / (name + "-01.png"))) << name;
    }
}

} // namespace
} // namespace tmv::test
