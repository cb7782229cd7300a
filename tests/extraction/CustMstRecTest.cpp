/*
 * Checks how a row of the customer master becomes a CustMstRec, by loading the current row of a
 * statement and by finding one member number. New databases with the sample customers are built
 * before each test, so one test's changes do not reach the next. Records are reused while still
 * filled, because what a load or a failed search does to old content is part of what is checked.
 */
#include "extraction/CustMstRec.h"

#include "extraction/ExtractError.h"
#include "tests/extraction/ExtractFixture.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace tmv::extraction {
namespace {

using namespace tmv::extraction::test;

// A statement with every customer column, each from the given expression.
std::string selectAll(const std::function<std::string(const CustMstColumn&)>& expression) {
    std::string sql;
    for (const auto& c : custMstColumns())
        sql += (sql.empty() ? "SELECT " : ", ") + expression(c) + " AS " + std::string(c.name);
    return sql;
}

class CustMstRecTest : public ::testing::Test {
protected:
    void SetUp() override {
        dbs_ = openTestDatabases(home_.path());
        insertSampleCustomers(dbs_.master);
    }
    tmv::test::TempHome home_;
    TestDatabases dbs_;
};

TEST_F(CustMstRecTest, NullColumnsLeaveClearedFields) {
    CustMstRec rec;
    // Both fields are filled first, so a load that merely skipped Null columns would leave them
    // behind and fail the comparison.
    rec.M1KhNamZ = "前の人";
    rec.M1SakRgk = 5;
    auto allNull = dbs_.work.prepare(selectAll([](auto&) { return std::string("NULL"); }));
    ASSERT_TRUE(allNull.step());
    loadCustMstRec(allNull, rec);
    EXPECT_EQ(rec, CustMstRec{});

    // Customer 6 has Null in two columns only; its M1SakDmk is 6 % 4 = 2.
    auto oneNull = dbs_.master.prepare("SELECT * FROM \"M1_お客様マスタ\" WHERE M1KaiBan = '0000006'");
    ASSERT_TRUE(oneNull.step());
    loadCustMstRec(oneNull, rec);
    EXPECT_EQ(rec.M1SakRgk, 0);  // Null purchase total
    EXPECT_EQ(rec.M1EmaOsr, ""); // Null mail consent
    EXPECT_EQ(rec.M1KhADD1, "北海道札幌市6");
    EXPECT_EQ(rec.M1SakDmk, 2);
}

TEST_F(CustMstRecTest, TextsComeBackUntrimmedAndNumbersInTheirSize) {
    dbs_.master.execute(
        "UPDATE \"M1_お客様マスタ\" SET M1KhNamZ = ' 山田 ', M1SakEka = -3, M1SakPoL = 2000000000 "
        "WHERE M1KaiBan = '0000001'");
    CustMstRec rec;
    ASSERT_TRUE(findCustMstRec(dbs_.master, "0000001", rec));
    EXPECT_EQ(rec.M1KhNamZ, " 山田 ");
    EXPECT_EQ(rec.M1SakEka, -3);
    EXPECT_EQ(rec.M1SakPoL, 2000000000);
    EXPECT_EQ(rec.M1KhBart, "19800515");

    // Unlike -3 above, 70000 does not fit M1SakEka, so the load throws instead of cutting the
    // number down.
    dbs_.master.execute("UPDATE \"M1_お客様マスタ\" SET M1SakEka = 70000 WHERE M1KaiBan = '0000001'");
    EXPECT_THROW(findCustMstRec(dbs_.master, "0000001", rec), ExtractError);
    EXPECT_EQ(rec.M1KhNamZ, " 山田 ");
}

TEST_F(CustMstRecTest, FindComparesTheWholeMemberNumber) {
    CustMstRec rec;
    ASSERT_TRUE(findCustMstRec(dbs_.master, "0000012", rec));
    EXPECT_EQ(rec.M1KhADD1, "神奈川県横浜市中区*印12");
    // The number is compared as given: "12" is not padded to "0000012", and the quote in the next
    // search stays part of the value.
    EXPECT_FALSE(findCustMstRec(dbs_.master, "12", rec));
    EXPECT_FALSE(findCustMstRec(dbs_.master, "0000012' OR '1'='1", rec));
    EXPECT_EQ(rec.M1KaiBan, "0000012"); // the previous customer stays
}

TEST_F(CustMstRecTest, StatementWithoutACustomerColumnIsRefused) {
    auto statement = dbs_.master.prepare("SELECT M1KaiBan FROM \"M1_お客様マスタ\"");
    ASSERT_TRUE(statement.step());
    CustMstRec rec;
    EXPECT_THROW(loadCustMstRec(statement, rec), ExtractError);
}

} // namespace
} // namespace tmv::extraction
