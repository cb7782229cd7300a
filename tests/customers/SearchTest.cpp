/*
 * Runs customer searches against a small master database and checks which members come back, how
 * their result lines read and how they split into pages. Conditions are turned into a search
 * condition, a pager is opened with it, and its lines become readable one page at a time after
 * nextPage(). The last test goes through the windows instead: scripted steps fill in the condition
 * form and pick from the result list while SP_M1KakSearch runs. That form keeps its contents
 * between calls, so the test clears it before and after use.
 */
#include "customers/Search.h"

#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"
#include "tests/customers/LookupSupport.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace tmv::customers {
namespace {

using Members = std::set<std::string>;

using test::customerNumber;

std::vector<test::CustomerRow> fixture() {
    // The three full rows overlap on purpose: 1 and 2 share the start of the kana name, 1 and 3
    // share 東京 in the address and "100" in the postal code. Changing one of these values changes
    // the expected sets in the tests below.
    std::vector<test::CustomerRow> rows{
        {{"M1KaiBan", customerNumber(1)},
         {"M1KhNamH", "ヤマダタロウ"},
         {"M1KhNamZ", "山田太郎"},
         {"M1KhSeib", "1"},
         {"M1KhBart", "19650412"},
         {"M1KhZIPC", "1000001"},
         {"M1KhADD1", "東京都新宿区"},
         {"M1KhTEL1", "03-1111-2222"},
         {"M1EmaAdr", "taro@example.jp"}},
        {{"M1KaiBan", customerNumber(2)},
         {"M1KhNamH", "ヤマモトハナコ"},
         {"M1KhNamZ", "山本花子"},
         {"M1KhSeib", "2"},
         {"M1KhBart", "19890108"},
         {"M1KhZIPC", "5300001"},
         {"M1KhADD1", "大阪府大阪市北区"}},
        {{"M1KaiBan", customerNumber(3)},
         {"M1KhNamH", "スズキ"},
         {"M1KhZIPC", "2100100"},
         {"M1KhADD1", "東京都港区"}},
    };
    // Memos holding the characters that pattern languages read as wildcards.
    const char* memos[] = {"A*B", "A?B",     "A#B",      "A[B]", "50%引き",
                           "A_B", "O'Brien", "C:\\DATA", "AXB",  "A1B"};
    // The memo rows continue the numbering after the three customers, so "A*B" is 4 and "A1B" is
    // 13. The wildcard test names these numbers, so a new memo belongs at the end of the array,
    // and it raises the total of 13 expected there.
    int i = 4;
    for (const char* memo : memos)
        rows.push_back({{"M1KaiBan", customerNumber(i++)}, {"M1KhMemo", memo}});
    return rows;
}

// Every member number the condition finds, over all pages.
Members found(db::Database& master, const SearchConditions& conditions) {
    CustPager pager(kSearchPageLines, searchListLine);
    Members out;
    // Any status other than "OK" gives an empty set, which is how a search without matches is seen
    // by the callers.
    if (pager.open(master, searchCondition(conditions)) != "OK")
        return out;
    // The first page also needs a nextPage() call. The index given to memberOfLine() starts again
    // at 0 on each page.
    while (pager.nextPage())
        for (std::size_t i = 0; i < pager.lines().size(); ++i)
            out.insert(pager.memberOfLine(static_cast<int>(i)));
    return out;
}

// The test framework builds a new object for each test, so every test on this fixture starts with
// its own home and the same 13 customers.
class Search : public ::testing::Test {
protected:
    Search() : master(test::makeMaster(home)) { test::addCustomers(master, fixture()); }
    // Must stay declared before master: members are initialised in declaration order, and master
    // is made from home. Destruction runs the other way, so the database goes first.
    test::TempHome home;
    db::Database master;
};

TEST_F(Search, WildcardCharactersInTheTextMatchThemselves) {
    struct Case {
        const char* memo;
        Members expected;
    };
    // "AXB" (12) and "A1B" (13) are the decoys: if "?" or "_" stood for any character, "A?B" or
    // "A_B" would find them too, and "#" read as a digit would find "A1B". "[B]" read as a
    // character set would match any memo with a B.
    for (const Case& c :
         {Case{"*", {customerNumber(4)}}, Case{"A*B", {customerNumber(4)}}, Case{"?", {customerNumber(5)}},
          Case{"A?B", {customerNumber(5)}}, Case{"#", {customerNumber(6)}}, Case{"A#B", {customerNumber(6)}},
          Case{"[", {customerNumber(7)}}, Case{"[B]", {customerNumber(7)}}, Case{"%", {customerNumber(8)}},
          Case{"_", {customerNumber(9)}}, Case{"A_B", {customerNumber(9)}}, Case{"'", {customerNumber(10)}},
          Case{"O'B", {customerNumber(10)}}, Case{"\\", {customerNumber(11)}},
          Case{"C:\\D", {customerNumber(11)}}}) {
        SearchConditions conditions;
        conditions.memo = c.memo;
        EXPECT_EQ(found(master, conditions), c.expected) << c.memo;
    }
}

TEST_F(Search, EveryFilledConditionMustHold) {
    SearchConditions none;
    // 3 customers plus 10 memo rows: without a condition nothing is filtered out.
    EXPECT_EQ(found(master, none).size(), 13u);

    SearchConditions blanks;
    blanks.kanaName = "   "; // half-width blanks only: no condition
    EXPECT_EQ(found(master, blanks).size(), 13u);

    SearchConditions kana;
    kana.kanaName = "ヤマ";
    EXPECT_EQ(found(master, kana), (Members{customerNumber(1), customerNumber(2)}));
    // 東京 alone would fit customers 1 and 3, and the kana name fits 1 and 2, so only joining both
    // conditions with "and" leaves 1.
    kana.address1 = "東京";
    EXPECT_EQ(found(master, kana), (Members{customerNumber(1)}));

    SearchConditions zip;
    // The leading blank must not count. "100" starts 1000001 and also occurs inside 2100100, but
    // not in 5300001.
    zip.zip1 = " 100";
    EXPECT_EQ(found(master, zip), (Members{customerNumber(1), customerNumber(3)})); // anywhere in the code
    zip.zip2 = "0001";
    EXPECT_EQ(found(master, zip), (Members{customerNumber(1)}));

    SearchConditions birth;
    // The date is given as a yyyymmdd number, while the row holds the same digits as text.
    birth.birthDate = 19650412;
    EXPECT_EQ(found(master, birth), (Members{customerNumber(1)}));

    SearchConditions nothing;
    nothing.tel1 = "9999";
    EXPECT_TRUE(found(master, nothing).empty());
}

TEST_F(Search, ResultLinesShowTheBirthDateInEraForm) {
    CustPager pager(kSearchPageLines, searchListLine);
    SearchConditions kana;
    kana.kanaName = "ヤマ";
    ASSERT_EQ(pager.open(master, searchCondition(kana)), "OK");
    ASSERT_TRUE(pager.nextPage());
    // Stops the test here on a wrong count, because the lines are indexed next.
    ASSERT_EQ(pager.lines().size(), 2u);
    // Stored values are reshaped: 1000001 becomes 100-0001, code 1 becomes 男, and 1965 is Showa 40
    // (1925 + 40). Month and day are padded to two places. Name and kana both fill 15 columns with
    // full-width characters counting as two: 8 + 7 blanks and 12 + 3 blanks.
    EXPECT_EQ(pager.lines()[0], "0001: 0000001  昭和40年 4月12日 100-0001 03-1111-2222 男 山田太郎       "
                                "ヤマダタロウ   東京都新宿区         ");
    // This birthday is the first day of Heisei, whose first year is written 元 instead of 1. The
    // length 37 counts UTF-8 bytes, with 3 for each Japanese character, and ends just after 日.
    EXPECT_EQ(pager.lines()[1].substr(0, 37), "0002: 0000002  平成元年 1月 8日");
}

TEST(SearchPaging, TwentyOneMatchesMakeTwoPages) {
    test::TempHome home;
    auto master = test::makeMaster(home);
    std::vector<test::CustomerRow> rows;
    // Numbers 3 and 23 to 25 get the other memo, which leaves 21 matches: one more than a page
    // holds. The gap at 3 makes line number and member number differ from there on.
    for (int i = 1; i <= 25; ++i)
        rows.push_back({{"M1KaiBan", customerNumber(i)}, {"M1KhMemo", i == 3 || i > 22 ? "別" : "対象"}});
    test::addCustomers(master, rows);
    CustPager pager(kSearchPageLines, searchListLine);
    SearchConditions memo;
    memo.memo = "対象";
    ASSERT_EQ(pager.open(master, searchCondition(memo)), "OK");
    ASSERT_TRUE(pager.nextPage());
    ASSERT_EQ(pager.lines().size(), 20u);
    EXPECT_EQ(pager.lines().front().substr(0, 13), "0001: 0000001");
    // The 20th match is member 21 because member 3 was skipped.
    EXPECT_EQ(pager.lines().back().substr(0, 13), "0020: 0000021");
    ASSERT_TRUE(pager.nextPage());
    ASSERT_EQ(pager.lines().size(), 1u);
    // Line numbers run on across pages.
    EXPECT_EQ(pager.lines().front().substr(0, 13), "0021: 0000022");
    EXPECT_FALSE(pager.nextPage());
}

TEST_F(Search, ConditionWindowThenResultList) {
    FRM_SentkExp& form = sentkExpForm();
    // Removes conditions an earlier user of the shared form may have left, which would narrow the
    // first search.
    form.clear();
    test::MessageRecorder messages;

    // 1. Two conditions, F2, choose the only line.
    std::vector<std::string> lines;
    // The script has to exist before SP_M1KakSearch is called, since its steps act on the windows
    // that call opens.
    test::WindowScript first({{"FRM_SentkExp",
                               [](QWidget* w) {
                                   test::child<ui::ImText>(w, "txtKhNamH")->SetText(QStringLiteral("ヤマ"));
                                   // The hint panels follow the focus.
                                   test::child<ui::ImText>(w, "txtKhNamH")->setFocus();
                                   // Lets pending events run so that the panels have followed the
                                   // focus before they are checked.
                                   QCoreApplication::processEvents();
                                   EXPECT_TRUE(test::child<QWidget>(w, "picHelpHan")->isVisible());
                                   test::child<ui::ImDate>(w, "imdKhBart")->setFocus();
                                   QCoreApplication::processEvents();
                                   EXPECT_FALSE(test::child<QWidget>(w, "picHelpHan")->isVisible());
                                   EXPECT_TRUE(test::child<QWidget>(w, "picHelp2")->isVisible());
                                   auto* address = test::child<ui::ImText>(w, "txtKhADD1");
                                   address->SetText(QStringLiteral("東京"));
                                   address->setFocus();
                                   test::pressKey(address, Qt::Key_F2);
                               }},
                              {"FRM_TBLBRSMJ2", [&](QWidget* w) {
                                   auto* list = test::child<QListWidget>(w, "lstITIRAN");
                                   // Read before the Return key below makes the choice and ends
                                   // the list.
                                   lines = test::listLines(list);
                                   test::selectAndPress(list, 0, Qt::Key_Return);
                               }}});
    M1KakParam param;
    SP_M1KakSearch(param, master);
    EXPECT_TRUE(first.finished());
    EXPECT_EQ(param.state, "SEN");
    EXPECT_EQ(param.picked, "0000001");
    ASSERT_EQ(lines.size(), 1u);

    // 2. The window shows the last conditions; クリア empties all of them.
    std::string keptKana;
    // Starts as false so that the check fails if the script step never gets to set it.
    bool allEmpty = false;
    test::WindowScript second(
        {{"FRM_SentkExp", [&](QWidget* w) {
              keptKana = test::child<ui::ImText>(w, "txtKhNamH")->text().toStdString();
              auto* date = test::child<ui::ImDate>(w, "imdKhBart");
              // The first search left the date empty, so it is filled here to give the clear
              // button something to remove. An empty date reads as 0.
              date->SetNumber(19650412);
              test::child<QPushButton>(w, "cmdAllCls")->click();
              allEmpty = date->Number() == 0;
              for (const char* name : {"txtKhNamH", "txtKhNamZ", "txtKhZIP1", "txtKhZIP2", "txtKhADD1",
                                       "txtKhTEL1", "txtEmaAdr", "txtKhMemo"})
                  allEmpty = allEmpty && test::child<ui::ImText>(w, name)->text().isEmpty();
              test::pressKey(w, Qt::Key_Escape);
          }}});
    SP_M1KakSearch(param, master);
    EXPECT_TRUE(second.finished());
    EXPECT_EQ(keptKana, "ヤマ");
    EXPECT_TRUE(allEmpty);
    EXPECT_EQ(param.state, "CAN");

    // 3. Nothing matches: the message, "CAN" and no result list.
    test::WindowScript third(
        {{"FRM_SentkExp",
          [](QWidget* w) {
              test::child<ui::ImText>(w, "txtEmaAdr")->SetText(QStringLiteral("nobody@"));
              test::child<QPushButton>(w, "cmdF2")->click();
          }},
         {"FRM_TBLBRSMJ2", [](QWidget* w) { test::pressKey(w, Qt::Key_Escape); }}});
    SP_M1KakSearch(param, master);
    EXPECT_FALSE(third.finished()); // the result list never opened
    EXPECT_EQ(param.state, "CAN");
    // The recorder has been alive since the start of the test, so this also shows that the first
    // two searches gave no message.
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{"該当データはありません"}));
    form.clear();
}

} // namespace
} // namespace tmv::customers
