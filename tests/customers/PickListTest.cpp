/*
 * Checks the list from which a customer is picked, in three layers: the text of one line, the
 * pager that cuts the customers into pages of sixteen, and the window worked by keys. SP_BrsM1Show
 * takes a parameter block with the mode and start number and answers in the same block: "SEN" with
 * the picked number, or "CAN". While the window is open a script presses keys and stores what it
 * sees in local variables; the expectations on these follow after the call. Most tests use 17
 * customers, one more than a page holds, so that the second page has a single line.
 */
#include "customers/PickList.h"

#include "tests/customers/LookupSupport.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>

#include <cstdio>
#include <string>
#include <vector>

namespace tmv::customers {
namespace {

using test::customerNumber;

// Customers 0000001 to 0000n.
std::vector<test::CustomerRow> customers(int n) {
    // Odd numbers get sex code 1 and even ones 2. The first-visit date is the same for everyone,
    // so just the number and name tell the rows apart.
    std::vector<test::CustomerRow> rows;
    for (int i = 1; i <= n; ++i)
        rows.push_back({{"M1KaiBan", customerNumber(i)},
                        {"M1KhNamZ", "顧客" + std::to_string(i)},
                        {"M1KhSeib", i % 2 ? "1" : "2"},
                        {"M1KhSraB", "20240101"}});
    return rows;
}

// Cuts by bytes. That suits the 13 used here, "0001: 0000001" being plain ASCII, but a larger n
// could split a character further along the line.
std::vector<std::string> prefixes(const std::vector<std::string>& lines, std::size_t n) {
    std::vector<std::string> out;
    for (const auto& l : lines)
        out.push_back(l.substr(0, n));
    return out;
}

TEST(PickListLine, ColumnsOfOneCustomer) {
    extraction::CustMstRec rec;
    rec.M1KaiBan = "0000002";
    rec.M1KhSraB = "20240105";
    rec.M1SakHby = "20240520";
    rec.M1KhSeib = "2";
    // The blanks around the name are stripped before it is filled to 14 columns: 8 for the name, 6
    // of filling, then the separating blank.
    rec.M1KhNamZ = " 鈴木花子 ";
    rec.M1KhNamH = "スズキハナコ";
    rec.M1KhADD1 = "東京都新宿区西新宿２－８－１";
    EXPECT_EQ(pickListLine(2, rec), "0002: 0000002  2024/01/05 2024/05/20 女 鈴木花子       スズキハナコ   "
                                    "東京都新宿区西新宿２ ");

    // No first-visit date, an unknown sex code and a name whose 14th column
    // falls inside a double-byte character: the columns stay in place.
    rec.M1KhSraB = "";
    rec.M1KhSeib = "9";
    rec.M1KhNamZ = "A山田太郎左衛門之助";
    // A running number above 9999 widens the line instead of being cut. The first 37 bytes are 5 +
    // 2 for it, 7 + 2 for the customer number, 10 + 1 for the blank first date and 10 for the
    // second.
    const std::string line = pickListLine(12345, rec);
    EXPECT_EQ(line.substr(0, 37), "12345: 0000002  " + std::string(10, ' ') + " 2024/05/20");
    // A and six double-byte characters make 13 columns; 門 would need columns 14 and 15, so a blank
    // takes its place. The unknown sex code becomes a full-width ？, as wide as 男 or 女.
    EXPECT_NE(line.find("2024/05/20 ？ A山田太郎左衛  スズキハナコ"), std::string::npos) << line;
}

TEST(CustPager, PagesForwardAndBackBySixteen) {
    test::TempHome home;
    auto master = test::makeMaster(home);
    test::addCustomers(master, customers(17));
    CustPager pager(kPickPageLines, pickListLine);
    // Twelve blanks sort before any digit, so the condition lets every customer through. open()
    // shows no page yet; the first nextPage() does.
    ASSERT_EQ(pager.open(master, {"M1KaiBan >= ?", {db::Value(std::string(12, ' '))}}), "OK");
    ASSERT_TRUE(pager.nextPage());
    const auto first = pager.lines();
    ASSERT_EQ(first.size(), 16u);
    EXPECT_EQ(first.front().substr(0, 15), "0001: 0000001  ");
    EXPECT_EQ(first.back().substr(0, 15), "0016: 0000016  ");
    EXPECT_EQ(pager.pageLabel(), "1 頁");
    // A refused step back leaves the pager on page 1, from which the next call moves on to page 2.
    EXPECT_FALSE(pager.prevPage());

    ASSERT_TRUE(pager.nextPage());
    EXPECT_EQ(prefixes(pager.lines(), 13), (std::vector<std::string>{"0017: 0000017"}));
    EXPECT_EQ(pager.memberOfLine(0), "0000017");
    EXPECT_EQ(pager.pageLabel(), "2 頁");
    EXPECT_FALSE(pager.nextPage());
    EXPECT_EQ(pager.page(), 2);

    ASSERT_TRUE(pager.prevPage());
    // The whole lines are compared, so running numbers must go back as well, not just the
    // customers.
    EXPECT_EQ(pager.lines(), first);

    // Exactly sixteen customers: one page and no next one.
    test::TempHome other;
    auto small = test::makeMaster(other);
    test::addCustomers(small, customers(16));
    // Opening the same pager again drops the old position: it stood on page 1 of the other master
    // and now starts before the first page. The empty condition selects everybody.
    ASSERT_EQ(pager.open(small, {}), "OK");
    ASSERT_TRUE(pager.nextPage());
    EXPECT_EQ(pager.lines().size(), 16u);
    // A full page does not by itself mean that another follows.
    EXPECT_FALSE(pager.nextPage());
}

class PickListWindow : public ::testing::Test {
protected:
    // home has to be declared ahead of master, which is created inside it.
    PickListWindow() : master(test::makeMaster(home)) { test::addCustomers(master, customers(17)); }
    test::TempHome home;
    db::Database master;
};

TEST_F(PickListWindow, PagesWithTheArrowKeysAndChoosesWithEnter) {
    test::MessageRecorder messages;
    std::string caption, page1Label, page2Label;
    std::vector<std::string> page1, page2, backOnPage1;
    bool stayedOpen = false;
    test::WindowScript script({{"FRM_TBLBRSM1", [&](QWidget* w) {
                                    caption = w->windowTitle().toStdString();
                                    auto* list = test::child<QListWidget>(w, "lstITIRAN");
                                    auto* label = test::child<QLabel>(w, "lblPage");
                                    page1 = test::listLines(list);
                                    page1Label = label->text().toStdString();
                                    test::pressKey(list, Qt::Key_Right);
                                    page2 = test::listLines(list);
                                    page2Label = label->text().toStdString();
                                    // A key that cannot turn the page reports it and keeps the
                                    // page, so the Left that follows leads from page 2 to page 1.
                                    test::pressKey(list, Qt::Key_Right); // no next page
                                    test::pressKey(list, Qt::Key_Left);
                                    backOnPage1 = test::listLines(list);
                                    test::pressKey(list, Qt::Key_Left); // no previous page
                                    // Each page opens with its first line selected, so without
                                    // this Enter would take that line and close the window.
                                    list->clearSelection();
                                    test::pressKey(list, Qt::Key_Return); // nothing selected
                                    // Noted before the final Enter, which closes the window.
                                    stayedOpen = w->isVisible();
                                    // Row 2 counts from 0, hence customer 0000003.
                                    test::selectAndPress(list, 2, Qt::Key_Return);
                                }}});
    BrsM1Param block;
    block.mode = 1;
    block.start = "0000009"; // not used in mode 1
    SP_BrsM1Show(block, master);

    EXPECT_TRUE(script.finished());
    EXPECT_EQ(caption, "TBLBRST1  一覧からの選択  先頭から　");
    EXPECT_EQ(page1.size(), 16u);
    EXPECT_EQ(page1Label, "1 頁");
    EXPECT_EQ(prefixes(page2, 13), (std::vector<std::string>{"0017: 0000017"}));
    EXPECT_EQ(page2Label, "2 頁");
    EXPECT_EQ(backOnPage1, page1);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{"次ページはありません", "前ページはありません",
                                                          "選択されていません"}));
    EXPECT_EQ(block.state, "SEN");
    EXPECT_EQ(block.picked, "0000003");
}

// Asks for the real selection and not the current row, and gives -1 unless exactly one line is
// selected.
int selectedRow(QListWidget* list) {
    const auto selected = list->selectedItems();
    return selected.size() == 1 ? list->row(selected.front()) : -1;
}

TEST_F(PickListWindow, EachPageOpensOnItsFirstLineAndEnterTakesIt) {
    test::MessageRecorder messages;
    int onOpen = -1, onNextPage = -1;
    test::WindowScript script({{"FRM_TBLBRSM1", [&](QWidget* w) {
                                    auto* list = test::child<QListWidget>(w, "lstITIRAN");
                                    onOpen = selectedRow(list);
                                    test::pressKey(list, Qt::Key_Right);
                                    onNextPage = selectedRow(list);
                                    test::pressKey(list, Qt::Key_Return);
                                    // Keeps a failure from leaving the window open: if Enter did
                                    // not take the line, Escape closes it and the expectations
                                    // below report the state.
                                    if (w->isVisible()) // nothing was taken: leave
                                        test::pressKey(list, Qt::Key_Escape);
                                }}});
    BrsM1Param block;
    block.mode = 1;
    SP_BrsM1Show(block, master);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(onOpen, 0);
    EXPECT_EQ(onNextPage, 0);
    EXPECT_EQ(block.state, "SEN");
    EXPECT_EQ(block.picked, "0000017");
    EXPECT_TRUE(messages.texts().empty());
}

// Mode 2 includes the start number itself, and the running numbers begin at 0001 whatever that
// number is.
TEST_F(PickListWindow, FromTheTypedNumberOnAndEscCloses) {
    std::string caption;
    std::vector<std::string> lines;
    test::WindowScript script({{"FRM_TBLBRSM1", [&](QWidget* w) {
                                    caption = w->windowTitle().toStdString();
                                    auto* list = test::child<QListWidget>(w, "lstITIRAN");
                                    lines = prefixes(test::listLines(list), 13);
                                    list->setCurrentRow(0);
                                    test::pressKey(list, Qt::Key_Escape);
                                }}});
    BrsM1Param block;
    block.mode = 2;
    block.start = "0000015";
    // Stands for an earlier choice. Cancelling changes the state alone, so a caller has to look at
    // state before using picked.
    block.picked = "earlier";
    SP_BrsM1Show(block, master);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(caption, "TBLBRST1  一覧からの選択  お客様(0000015)以降　");
    EXPECT_EQ(lines, (std::vector<std::string>{"0001: 0000015", "0002: 0000016", "0003: 0000017"}));
    EXPECT_EQ(block.state, "CAN");
    EXPECT_EQ(block.picked, "earlier");
}

TEST_F(PickListWindow, StartNumberIsBoundAsText) {
    // Quotes in the typed number are compared as text, never read as SQL.
    std::vector<std::string> lines;
    test::WindowScript script({{"FRM_TBLBRSM1", [&](QWidget* w) {
                                    auto* list = test::child<QListWidget>(w, "lstITIRAN");
                                    lines = prefixes(test::listLines(list), 13);
                                    test::pressKey(list, Qt::Key_Escape);
                                }}});
    BrsM1Param block;
    block.mode = 2;
    // As text this is longer than 0000015 and sorts right after it but before 0000016, so the list
    // starts at 0000016. Taken as a condition it would have let in customers from 0000001 on.
    block.start = "0000015' OR '1'='1";
    SP_BrsM1Show(block, master);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(lines, (std::vector<std::string>{"0001: 0000016", "0002: 0000017"}));
}

// The state is "CAN" just as after Escape; the message box is what tells the user that there was
// nothing to list.
TEST_F(PickListWindow, NothingAtOrAfterTheStartShowsNoWindow) {
    test::MessageRecorder messages;
    test::WindowScript unexpected({{"FRM_TBLBRSM1", [](QWidget* w) { test::pressKey(w, Qt::Key_Escape); }}});
    BrsM1Param block;
    block.mode = 2;
    block.start = "0000099";
    SP_BrsM1Show(block, master);
    EXPECT_FALSE(unexpected.finished());
    EXPECT_EQ(block.state, "CAN");
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].text, "該当データはありません");
    EXPECT_EQ(messages.messages[0].icon, ui::Icon::Exclamation);
}

} // namespace
} // namespace tmv::customers
