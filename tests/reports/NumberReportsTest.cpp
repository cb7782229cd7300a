// The reports over DM and mail numbers run in this process on an installed
// PC, to PDF files read back with pdftotext: the contents of a range of
// numbers (data, memo, conditions or the analysis set's external data, the
// mail body) and the sending histories with their totals and page breaks.
#include "tests/reports/ReportFixture.h"

#include "dm/ExtDataNote.h"
#include "extraction/ExtractCondRec.h"
#include "foundation/SysStartUp.h"
#include "platform/codec/Cp932.h"
#include "reports/Reports.h"
#include "tests/foundation/FileTestSupport.h"

#include <QPushButton>

#include <QRegularExpression>

#include <fstream>

namespace tmv::test {
namespace {

// Missing parent folders are made first, because opening a stream creates no folder. Binary mode
// keeps the \r\n pairs of the text as they are, and the temporary stream closes at the end of the
// statement, so the file is complete before a job reads it.
void writeCp932(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << codec::toCp932(text);
}

class NumberReportsTest : public ReportTest {
protected:
    // The fields come by value, so the number can be put into a copy; it replaces an M4DmmBan
    // given by the test. Columns that are not named stay out of the INSERT, which is how a test
    // gets a number without a date or a count.
    void addDm(const std::string& no, Fields f = {}) {
        f["M4DmmBan"] = no;
        addRow("M4_ＤＭマスタ", f);
    }
    void addMail(const std::string& no, Fields f = {}) {
        f["M6EmlBan"] = no;
        addRow("M6_メールマスタ", f);
    }
    // Lines per page of print format `n`.
    void setFormatLines(int n, int lines) {
        // The file is read whole, changed in two bytes and written back whole, so the other
        // formats keep their values. It must happen before the job that is to print with the new
        // line count.
        const fs::path formats = foundation::Sys().paths.PrintFormatFile;
        std::string bytes = readFile(formats);
        // Records are 256 bytes long and counted from 1, with the line count at offset 80: for
        // format 2 that is 1 * 256 + 80 = 336. The index is not checked, so `n` must name a record
        // that the file holds.
        const std::size_t at = static_cast<std::size_t>(n - 1) * 256 + 80;
        // The count is stored low byte first: 60 becomes 0x3C, 0x00.
        bytes[at] = static_cast<char>(lines & 0xFF);
        bytes[at + 1] = static_cast<char>(lines >> 8);
        writeFile(formats, bytes);
    }
    // The line number on page 1 of the first word that holds `word`,
    // counted from the title line (line 1) by the line pitch of `lines` a page.
    int lineOfOnPage1(const std::string& word, double pitchMm) const {
        // With -bbox, pdftotext gives each word with its box in points (1/72 inch) instead of
        // laid-out text, so a word's line can be worked out from its height on the page. The two
        // page options limit it to page 1.
        const std::string html =
            runCommand({"pdftotext", "-bbox", "-f", "1", "-l", "1", lastPdf().string(), "-"});
        // Captures the upper edge of the word and its text. Being static, the pattern is compiled
        // once for the calls of a run.
        static const QRegularExpression re(
            R"re(<word xMin="[\d.]+" yMin="([\d.]+)" xMax="[\d.]+" yMax="[\d.]+">([^<]*)</word>)re");
        // -1 stands for "not met yet" in both; a real position on the page is not negative.
        double title = -1, found = -1;
        auto it = re.globalMatch(QString::fromStdString(html));
        while (it.hasNext()) {
            const auto m = it.next();
            const double y = m.captured(1).toDouble();
            // The first word of the output is taken to stand on the title line, whatever its text
            // is.
            if (title < 0)
                title = y;
            // A part of a word is enough, so "00001" is found whether or not the sequence number
            // is joined to it. The first hit counts; later ones leave `found` alone.
            if (found < 0 && m.captured(2).toStdString().find(word) != std::string::npos)
                found = y;
        }
        if (found < 0)
            return -1;
        return static_cast<int>(std::lround((found - title) * 25.4 / 72.0 / pitchMm)) + 1;
    }
};

// ---------------------------------------------------------------- contents

TEST_F(NumberReportsTest, DmContentsPrintsEachNumberOnItsPageWithConditionsOrExternalData) {
    // This number has a value for each printed column and a memo longer than one line of 24
    // characters. Its range neighbours below cover the external data, the number without
    // conditions and, with 00004, a row outside the range.
    addDm("00001", {{"M4KihYot", "20240310"},
                    {"M4KihMem", "春のセール案内はがき第一弾をお送りします。ご来店をお待ちしております"},
                    {"M4TyuYts", "1200"},
                    {"M4TyuOvf", "1"},
                    {"M4PrnYMD", "20240401"},
                    {"M4PrnHMS", "103015"},
                    {"M4PrnKaz", "1150"}});
    addDm("00002", {{"M4KihMem", "分析セット：来店分析"}, {"M4TyuOvf", "2"}});
    addDm("00003", {{"M4KihMem", "条件なし"}});
    addDm("00004", {{"M4KihMem", "範囲外"}});
    extraction::ExtractCondRec cond;
    // The record is cleared before single slots are set, so the slots the test does not name hold
    // the values of an empty condition.
    extraction::clearExtractCond(cond, extraction::Purpose::None);
    cond[extraction::slot::kAddressMode] = "4";
    cond[extraction::slot::kAddress] = "大阪";
    extraction::writeExtractCond(foundation::SP_DmfrDmSysPath("00001"), cond);
    writeCp932(foundation::SP_EldtBunExfPath("00002"), "顧客分析.xlsx\r\n集計\r\n来店回数\r\n余分な行\r\n");

    // Slot 4 carries the first number and slot 5 the last, both included. Slot 0 is the caller,
    // which comes back as `next`.
    const auto out = run("TMVD010P", {{0, "TMVP030"}, {4, "00001"}, {5, "00003"}});
    EXPECT_EQ(out.next, "TMVP030");
    // run() has already moved the closing message about the PDF out of `shown`, so anything left
    // here would be another message.
    EXPECT_TRUE(shown.empty());
    const auto p = pages();
    // A fatal check, since the pages are taken by index below.
    ASSERT_EQ(p.size(), 3u);
    // The time of printing changes from run to run, so the title is matched by a pattern; the
    // fixed parts are the program code, the title and the page number.
    EXPECT_TRUE(QString::fromStdString(lines(p[0])[0])
                    .contains(QRegularExpression(
                        R"(\(TMVD010P\) DM番号内容\s+\d{4}年\d\d月\d\d日 \d\d:\d\d:\d\d\s+1頁)")));
    EXPECT_TRUE(pageHas(p[0], "SEQ DM番号 発送予定日 発送予定数 予定枚数超処理 最終印刷日時 最終印刷件数"));
    // Counts get thousands separators, and the time 103015 loses its seconds and prints as 10:30.
    // The last print date has no weekday here, unlike in the mail contents below.
    EXPECT_TRUE(pageHas(p[0], "1:00001 2024/03/10(日) 1,200 1:そのまま 2024/04/01 10:30 1,150")) << p[0];
    // The memo: 24 characters, then the rest.
    EXPECT_TRUE(pageHas(p[0], "春のセール案内はがき第一弾をお送りします。ご来店")) << p[0];
    EXPECT_TRUE(pageHas(p[0], "をお待ちしております"));
    // This text spans the break after the 24th character. pageHas() keeps line ends, so it would
    // be found only if the memo had not been broken there.
    EXPECT_FALSE(pageHas(p[0], "ご来店をお待ち"));
    EXPECT_TRUE(pageHas(p[0], "抽出条件"));
    EXPECT_TRUE(pageHas(p[0], "大阪"));
    // The analysis set's number: its three external-data lines, no conditions.
    EXPECT_TRUE(pageHas(p[1], "2:00002")) << p[1];
    EXPECT_TRUE(pageHas(p[1], "2:予定数にあわす"));
    EXPECT_TRUE(pageHas(p[1], "外部データ:顧客分析.xlsx"));
    EXPECT_TRUE(pageHas(p[1], "シート名 :集計"));
    EXPECT_TRUE(pageHas(p[1], "項 目 名:来店回数"));
    EXPECT_FALSE(pageHas(p[1], "抽出条件"));
    EXPECT_FALSE(pageHas(p[1], "余分な行"));
    // No condition file: the heading alone, and reading created no file.
    EXPECT_TRUE(pageHas(p[2], "3:00003"));
    EXPECT_TRUE(pageHas(p[2], "抽出条件"));
    // Checked after the job, because a reader that opens its file for writing would leave an empty
    // one behind for this number.
    EXPECT_FALSE(fs::exists(foundation::SP_DmfrDmSysPath("00003")));
    EXPECT_FALSE(fs::exists(foundation::SP_EldtBunExfPath("00003")));
    EXPECT_TRUE(pageHas(lines(p[2])[0], "3頁"));
}

TEST_F(NumberReportsTest, TheRangeIsComparedAsNumbers) {
    // 00004 lies just below the lower end and 00005 on it, so three pages for four rows show that
    // the lower end is included and nothing under it. The sequence number counts printed numbers,
    // which gives 00005 a 1.
    for (const char* no : {"00004", "00005", "12346", "99999"})
        addDm(no);
    // As text "12346" and "99999" lie beyond "123456"; as numbers they are inside.
    run("TMVD010P", {{4, "00005"}, {5, "123456"}});
    const auto p = pages();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_TRUE(pageHas(p[0], "1:00005"));
    EXPECT_TRUE(pageHas(p[1], "2:12346"));
    EXPECT_TRUE(pageHas(p[2], "3:99999"));
}

TEST_F(NumberReportsTest, AnEmptyRangePrintsNothingAndSaysSo) {
    addDm("00001");
    addMail("00001");
    for (const char* code : {"TMVD010P", "TMVL010P", "TMVP170P", "TMVP270P"}) {
        // Messages pile up over the jobs of one test, so the list is emptied before each;
        // otherwise the comparison below would also see those of the programs before.
        shown.clear();
        const auto out = run(code, {{0, "TMVP030"}, {4, "00002"}, {5, "00009"}});
        EXPECT_EQ(out.answer, "NG") << code;
        EXPECT_EQ(out.next, "TMVP030") << code;
        EXPECT_TRUE(lastPdf().empty()) << code; // no page, not even an empty one
        // Comparing the whole list demands exactly one message, not just that this one is among
        // them.
        EXPECT_EQ(shown, std::vector<std::string>{"条件にあてはまるデータはありませんでした"}) << code;
    }
}

TEST_F(NumberReportsTest, MailContentsPrintsTheBodyAcrossPages) {
    // Seventy lines under the heading are more than a page holds, which forces the break. The
    // blank line and the box characters are there for the checks on how body text is treated.
    std::string body = "いつもありがとうございます。\r\n\r\n┌──────┐\r\n";
    for (int i = 1; i <= 70; ++i)
        body += "本文" + std::to_string(i) + "行目\r\n";
    writeCp932(fs::path(foundation::Sys().paths.ElhbDir) / "HN00007.TXT", body);
    // The row holds a full drive path, while the file was written under ElhbDir. The body on the
    // page shows that the job finds it there all the same; the picture test below stores the bare
    // file name instead.
    addMail("00007", {{"M6KihMem", "夏のお知らせ"},
                      {"M6HbnFnm", "C:\\TMV_SVR\\TMV_SYS\\ELHB\\HN00007.TXT"},
                      {"M6KihYot", "20240701"},
                      {"M6TyuYts", "300"},
                      {"M6TyuOvf", "1"},
                      {"M6PrnYMD", "20240702"},
                      {"M6PrnHMS", "090500"},
                      {"M6PrnKaz", "298"}});
    addMail("00008", {{"M6KihMem", "本文なし"}});
    run("TMVL010P", {{0, "TMVP040"}, {4, "00007"}, {5, "00008"}});
    EXPECT_TRUE(shown.empty());
    const auto p = pages();
    ASSERT_EQ(p.size(), 3u); // the body runs onto page 2; the next number on page 3
    EXPECT_TRUE(pageHas(p[0], "(TMVL010P) メール番号内容"));
    EXPECT_TRUE(pageHas(p[0], "1:00007 2024/07/01(月) 300 1:そのまま 2024/07/02(火) 09:05 298")) << p[0];
    EXPECT_TRUE(pageHas(p[0], "夏のお知らせ"));
    EXPECT_TRUE(pageHas(p[0], "本文内容"));
    EXPECT_TRUE(pageHas(p[0], "いつもありがとうございます。"));
    EXPECT_TRUE(pageHas(p[0], "┌──────┐")) << p[0]; // printed as characters, not as rules
    EXPECT_TRUE(pageHas(p[1], "(TMVL010P) メール番号内容"));
    EXPECT_TRUE(pageHas(p[1], "本文70行目"));
    // A continuation page repeats the title but not the line of the number.
    EXPECT_FALSE(pageHas(p[1], "1:00007"));
    // No body file: the caption and no lines.
    EXPECT_TRUE(pageHas(p[2], "2:00008"));
    EXPECT_TRUE(pageHas(p[2], "本文内容"));
    // Blank body lines are left out: the lines follow each other.
    const std::string s = squeezeBlanks(p[0]);
    EXPECT_LT(s.find("いつもありがとうございます。"), s.find("┌"));
}

// The cases cover the line ends and the refusals. A last line without a line end counts; \n, \r
// and \r\n each end a line; a fourth line is ignored. With two lines or none the status is NG and
// all three lines come back empty, so no partly read note gets through. The overlong line has 1025
// bytes, of which 1023 are kept: the two-byte character goes as a whole.
TEST(ExtDataNoteTest, ReadsThreeLinesAndRefusesFewer) {
    TempHome home;
    const fs::path file = home.path() / "BUN00001.EXF";
    struct Case {
        std::string bytes;
        std::string status;
        std::array<std::string, 3> lines;
    } cases[] = {
        {codec::toCp932("データ.csv\r\nシート\r\n項目"), "OK", {"データ.csv", "シート", "項目"}},
        {codec::toCp932("a\nb\rc\r\nd\r\n"), "OK", {"a", "b", "c"}},
        {codec::toCp932("a\r\nb\r\n"), "NG", {"", "", ""}},
        {"", "NG", {"", "", ""}},
        // An overlong line is cut, never inside a double-byte character.
        {std::string(1023, 'x') + codec::toCp932("漢") + "\r\nb\r\nc\r\n",
         "OK",
         {std::string(1023, 'x'), "b", "c"}},
    };
    for (const Case& c : cases) {
        writeFile(file, c.bytes);
        const auto note = dm::SP_ReadExtDataNote(file);
        // The message shows 20 bytes at most, because one case is more than a thousand bytes long.
        EXPECT_EQ(note.status, c.status) << c.bytes.substr(0, 20);
        EXPECT_EQ(note.lines, c.lines) << c.bytes.substr(0, 20);
    }
    // A missing file gives the same NG as a short one, and asking for it must not create it.
    fs::remove(file);
    EXPECT_EQ(dm::SP_ReadExtDataNote(file).status, "NG");
    EXPECT_FALSE(fs::exists(file));
}

// ---------------------------------------------------------------- sending histories

TEST_F(NumberReportsTest, SendingHistoryOrdersByPlannedDateAndTotalsIn64Bits) {
    // Each count fits a signed 32-bit integer, but the planned total, 2,000,000,000 +
    // 2,000,000,000 + 5 = 4,000,000,005, is beyond its limit of 2,147,483,647. The numbers are
    // added in an order that differs from the expected one: 00002 has no planned date and comes
    // first, then 00003 (1 March), then 00001 (10 March).
    addDm("00001", {{"M4KihYot", "20050310"},
                    {"M4TyuYts", "2000000000"},
                    {"M4PrnYMD", "20050301"},
                    {"M4PrnKaz", "2000000000"},
                    {"M4KihMem", "  三月  "}});
    addDm("00002", {{"M4TyuYts", "2000000000"}, {"M4KihMem", "日付なし"}});
    addDm("00003",
          {{"M4KihYot", "20050301"}, {"M4TyuYts", "5"}, {"M4PrnYMD", "20050228"}, {"M4PrnKaz", "5"}});
    const auto out = run("TMVP170P", {{0, "TMVP030"}, {1, "LPT"}, {4, "00001"}, {5, "99999"}});
    EXPECT_EQ(out.next, "TMVP030");
    const auto p = pages();
    ASSERT_EQ(p.size(), 1u);
    const auto l = lines(p[0]);
    EXPECT_TRUE(QString::fromStdString(l[0]).contains(
        QRegularExpression(R"(\(TMVP170P\) ＤＭ発送履歴\s+\d{4}年\d\d月\d\d日 \d\d:\d\d:\d\d\s+1頁)")));
    EXPECT_TRUE(pageHas(p[0], "SEQ DM番号 発送予定日(曜) 予定枚数 最終印刷日 最終印刷数 メモ"));
    const std::string s = squeezeBlanks(p[0]);
    // The sequence number follows the printed order, so each text ties a place to a number.
    const auto a = s.find("1: 00002"), b = s.find("2: 00003"), c = s.find("3: 00001");
    // The three must be found before they are compared: npos is the largest value of its type, so
    // a missing text could pass as "later".
    ASSERT_NE(a, std::string::npos) << p[0];
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);
    // Never printed: blank dates and an empty weekday; 0 printed.
    EXPECT_TRUE(pageHas(p[0], "1: 00002 ( ) 2,000,000,000 ( ) 0 日付なし")) << p[0];
    EXPECT_TRUE(pageHas(p[0], "3: 00001 2005/03/10(木) 2,000,000,000 2005/03/01(火) 2,000,000,000 三月"));
    // Totals beyond 32 bits.
    EXPECT_TRUE(pageHas(p[0], "合計 4,000,000,005 2,000,000,005")) << p[0];
}

TEST_F(NumberReportsTest, SixtyLinesAPageHold51DataLinesAndTheTotalsOnLines58And59) {
    setFormatLines(2, 60);
    // The height left between the margins, 186 mm, over 60 lines gives 3.1 mm a line.
    const double pitch = (210.0 - 12 - 12) / 60; // format 2: A4 landscape, margins 12 mm
    for (int rows : {51, 52}) {
        // The second round fills the table again from 00001, so the rows of the first must go.
        master().execute("DELETE FROM M4_ＤＭマスタ");
        for (int i = 1; i <= rows; ++i) {
            char no[16];
            std::snprintf(no, sizeof no, "%05d", i);
            addDm(no, {{"M4KihYot", "20240101"}, {"M4TyuYts", "10"}, {"M4PrnKaz", "1"}});
        }
        run("TMVP170P", {{4, "00001"}, {5, "99999"}});
        const auto p = pages();
        if (rows == 51) {
            ASSERT_EQ(p.size(), 1u);
            EXPECT_EQ(lineOfOnPage1("00001", pitch), 7);
            // 50 lines below the first row: 7 + 50 = 57.
            EXPECT_EQ(lineOfOnPage1("00051", pitch), 57);
            EXPECT_EQ(lineOfOnPage1("合計", pitch), 59);
            EXPECT_TRUE(pageHas(p[0], "合計 510 51"));
        } else {
            ASSERT_EQ(p.size(), 2u);
            EXPECT_TRUE(pageHas(p[0], "51: 00051"));
            EXPECT_FALSE(pageHas(p[0], "00052"));
            // The totals stand on the last page alone, and they cover both pages: 52 * 10 = 520
            // planned and 52 * 1 = 52 printed, not just the one row of page 2.
            EXPECT_FALSE(pageHas(p[0], "合計"));
            EXPECT_TRUE(pageHas(p[1], "52: 00052"));
            EXPECT_TRUE(pageHas(p[1], "合計 520 52"));
            EXPECT_TRUE(pageHas(lines(p[1])[0], "2頁"));
        }
    }
}

TEST_F(NumberReportsTest, MailSendingHistoryListsSubjectsBySendDate) {
    // Both mails have the same planned date, so the number decides and 00004 comes first. 00005
    // has no send date or count and prints as a blank date and 0, which leaves the sent total at
    // 98.
    addMail("00004", {{"M6KihYot", "20240505"},
                      {"M6TyuYts", "100"},
                      {"M6KihMem", "件名四"},
                      {"M6PrnYMD", "20240506"},
                      {"M6PrnKaz", "98"}});
    addMail("00005", {{"M6KihYot", "20240505"}, {"M6TyuYts", "50"}, {"M6KihMem", "件名五"}});
    run("TMVP270P", {{0, "TMVP040"}, {4, "00001"}, {5, "00009"}});
    const auto p = pages();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_TRUE(pageHas(p[0], "(TMVP270P) メール発送履歴"));
    EXPECT_TRUE(pageHas(p[0], "SEQ ML番号 送信予定日(曜) 予定数 最終送信日 最終送信数 見出し"));
    EXPECT_TRUE(pageHas(p[0], "1: 00004 2024/05/05(日) 100 2024/05/06(月) 98 件名四")) << p[0];
    EXPECT_TRUE(pageHas(p[0], "2: 00005 2024/05/05(日) 50 ( ) 0 件名五"));
    EXPECT_TRUE(pageHas(p[0], "合計 150 98"));
}

// The dialogs hand "SCR" over for F7, and for F12 when the settings' device
// is "SCR": the print program then shows its pages in the preview, with the
// wait window up while the data is read; nothing goes to a printer.
TEST_F(NumberReportsTest, TheScreenDeviceShowsThePreview) {
    addDm("00001", {{"M4KihMem", "秋の案内"}});
    bool waitShown = false;
    // Set up before run(), because the job itself opens the window that the script answers. The
    // wait window is looked for inside the handler, at the moment the preview is up; after the job
    // it would be too late.
    WindowScript script({{"FRM_P3keis1", [&](QWidget* w) {
                              waitShown = visibleWindow("OMATI_LONG") != nullptr;
                              w->findChild<QPushButton*>("cmdNEXTPAGE")->click(); // the last page: back
                          }}});
    const auto out = run("TMVP170P", {{0, "TMVP030"}, {1, "SCR"}, {4, "00001"}, {5, "00001"}});
    // Shows that the preview really came; without it the click above would never have happened.
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(out.opened);
    EXPECT_TRUE(waitShown);
    EXPECT_TRUE(lastPdf().empty());
    EXPECT_EQ(out.next, "TMVP030");
}

// Keeps PNG pictures of a sending-history page and a mail-contents page for a
// look by eye when TMV_REPORT_PNG_DIR names a folder.
TEST_F(NumberReportsTest, HistoryAndMailContentsRenderAsPictures) {
    // Two histories and one mail, with enough filled columns, symbols and box characters to make
    // the pictures worth looking at.
    addDm("00001", {{"M4KihYot", "20240310"},
                    {"M4TyuYts", "1200"},
                    {"M4PrnYMD", "20240401"},
                    {"M4PrnKaz", "1150"},
                    {"M4KihMem", "春のセール案内"}});
    addDm("00002", {{"M4KihYot", "20240610"}, {"M4TyuYts", "800"}, {"M4KihMem", "夏の案内"}});
    writeCp932(fs::path(foundation::Sys().paths.ElhbDir) / "HN00001.TXT",
               "★A★様\r\nいつもありがとうございます。\r\n┌────┐\r\n│ 特典 │\r\n└────┘\r\n");
    addMail("00001", {{"M6KihMem", "夏のお知らせ"},
                      {"M6HbnFnm", "HN00001.TXT"},
                      {"M6KihYot", "20240701"},
                      {"M6TyuYts", "300"},
                      {"M6TyuOvf", "2"}});
    // Without the variable the pictures go into the temporary home, so the test still renders them
    // and checks that they exist.
    const char* dir = std::getenv("TMV_REPORT_PNG_DIR");
    const fs::path out = dir ? fs::path(dir) : pc->home() / "png";
    fs::create_directories(out);
    for (const auto& [code, name] :
         {std::pair<std::string, std::string>{"TMVP170P", "dmhistory"}, {"TMVL010P", "mailcontents"}}) {
        run(code, {{4, "00001"}, {5, "00002"}});
        ASSERT_FALSE(lastPdf().empty()) << code;
        // Draws page 1 at 60 dots per inch. pdftoppm adds the page number to the given name,
        // padded to the digits of the page count, so the check below accepts both "-1" and "-01".
        runCommand({"pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", lastPdf().string(),
                    (out / name).string()});
        EXPECT_TRUE(fs::exists(out / (name + "-1.png")) || fs::exists(out / (name + "-01.png"))) << name;
    }
}

} // namespace
} // namespace tmv::test
