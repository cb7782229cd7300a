/*
 * Checks the numbered lines that show which direct mails and e-mails a customer was sent. Both
 * lists join a customer's history rows with a master that supplies the memo, and pass through the
 * same line layout. They differ in order: direct mails go by the customer's own date, e-mails by
 * the date held in the mail master. The fixture writes the rows straight into the tables of its
 * own installation.
 */
#include "customers/History.h"

#include "tests/customers/RegistrationFixture.h"

#include <gtest/gtest.h>

namespace tmv::customers {
namespace {

class HistoryTest : public ::testing::Test {
protected:
    void dmMaster(const std::string& number, const std::string& memo) {
        site.master().execute("INSERT INTO \"M4_ＤＭマスタ\" (M4DmmBan, M4KihMem) VALUES (?, ?)",
                              {number, memo});
    }
    // lastSent belongs to the mail as a whole and decides its place in the list; the date shown
    // comes from mail().
    void mailMaster(const std::string& number, const std::string& memo, const std::string& lastSent) {
        site.master().execute(
            "INSERT INTO \"M6_メールマスタ\" (M6EmlBan, M6KihMem, M6PrnYMD) VALUES (?, ?, ?)",
            {number, memo, lastSent});
    }
    void dm(const std::string& number, const std::string& member, const std::string& printed) {
        site.master().execute(
            "INSERT INTO \"MB_お客様ＤＭ履歴\" (MBDmmBan, MBKaiBan, MBPrnYMD) VALUES (?, ?, ?)",
            {number, member, printed});
    }
    void mail(const std::string& number, const std::string& member, const std::string& sent) {
        site.master().execute(
            "INSERT INTO \"MC_お客様メール履歴\" (MCEmlBan, MCKaiBan, MCPrnYMD) VALUES (?, ?, ?)",
            {number, member, sent});
    }
    test::Installation site;
};

// The running number is padded to four digits but not cut at 10000. An empty date keeps its two
// slashes, and an empty memo keeps the blank before it.
TEST(HistoryLineTest, PiecesInTheirOrder) {
    EXPECT_EQ(historyLine(1, "20070401", "00012", "春のセール"), "0001 2007/04/01 00012 春のセール");
    EXPECT_EQ(historyLine(10000, "20070401", "00012", ""), "10000 2007/04/01 00012 ");
    EXPECT_EQ(historyLine(3, "", "00001", "memo "), "0003 // 00001 memo ");
}

// A history row whose master row is gone must still be listed, with an empty memo, so 00003 heads
// the list as the newest.
TEST_F(HistoryTest, DmHistoryNewestFirstHigherNumberFirstOnTheSameDay) {
    dmMaster("00010", "夏のご案内");
    dmMaster("00011", "秋のご案内");
    dm("00010", "0000001", "20240701");
    dm("00011", "0000001", "20240701");
    dm("00003", "0000001", "20240801"); // its DM was removed from the master
    dm("00011", "0000002", "20240901"); // another customer's
    EXPECT_EQ(dmHistoryLines(site.master(), "0000001"),
              (std::vector<std::string>{"0001 2024/08/01 00003 ", "0002 2024/07/01 00011 秋のご案内",
                                        "0003 2024/07/01 00010 夏のご案内"}));
    EXPECT_TRUE(dmHistoryLines(site.master(), "0000009").empty());
}

// Ordered by the customer's own dates the list would run 00009, 00002, 00001. The last sendings,
// 20240301 and 20240201, put 00001 first, and 00009 has none to sort by.
TEST_F(HistoryTest, MailHistoryFollowsTheMailsLastSendingAndShowsTheCustomersOwnDate) {
    mailMaster("00001", "新商品のお知らせ", "20240301");
    mailMaster("00002", "セールのお知らせ", "20240201");
    mail("00001", "0000001", "20240101"); // sent to this customer early, to others later
    mail("00002", "0000001", "20240201");
    mail("00009", "0000001", "20241231"); // no mail master row: last
    EXPECT_EQ(mailHistoryLines(site.master(), "0000001"),
              (std::vector<std::string>{"0001 2024/01/01 00001 新商品のお知らせ",
                                        "0002 2024/02/01 00002 セールのお知らせ", "0003 2024/12/31 00009 "}));
}

} // namespace
} // namespace tmv::customers
