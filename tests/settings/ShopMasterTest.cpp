/*
 * Tests the shop rows on a new database file in a temporary home: storing, finding, listing,
 * deleting and the name look-up. The fixture creates the schema before a test body runs, so a test
 * starts without shops and adds its own with storeShopMstRec, or with plain SQL where a Null is
 * needed. The port and authentication test at the end needs no database and works on records
 * alone.
 */
#include "settings/ShopMaster.h"

#include "extraction/MasterSchema.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace tmv::settings {
namespace {

class ShopMasterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The home is new and holds no such file, so the mode has to allow creating it.
        master_ = db::Database::open(home_ / "TMV_MST.MDB", db::Database::Mode::ReadWriteCreate);
        extraction::createMasterSchema(master_);
    }

    // The values include a trailing full-width blank, an empty text and CR LF line ends, so
    // comparing whole records after a load shows trimming or converted line ends.
    static ShopMstRec fullShop(std::string number) {
        ShopMstRec rec;
        rec.M3ShpCod = std::move(number);
        rec.M3ShpNam = "本店　";
        rec.M3ShpZip = "1000001";
        rec.M3ShpAd1 = "東京都千代田区";
        rec.M3ShpAd2 = "千代田１－１";
        rec.M3ShpAd3 = "";
        rec.M3ShpDw1 = "03-1234-5678";
        rec.M3ShpDw2 = "03-1234-5679";
        rec.M3ShpMem = "メモ";
        rec.M3EmaSMP = "smtp.example.jp";
        rec.M3EmaPOP = "shop1";
        rec.M3EmaAdr = "shop1@example.jp";
        rec.M3EmaPsw = "s3cret";
        rec.M3EmaSym = "----\r\n本店\r\n----";
        rec.M3SMTP2008 = "2";
        rec.M3PORT2008 = "465";
        return rec;
    }

    tmv::test::TempHome home_;
    db::Database master_;
};

TEST_F(ShopMasterTest, StoreThenFindGivesEveryFieldBackUntrimmed) {
    const ShopMstRec shop = fullShop("0001");
    storeShopMstRec(master_, shop);
    auto found = findShop(master_, "0001");
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, shop);

    // The same number is stored again, which replaces the row: the list still has one shop, and
    // the emptied password overwrites the old one.
    ShopMstRec changed = shop;
    changed.M3ShpNam = "支店";
    changed.M3EmaPsw = "";
    storeShopMstRec(master_, changed);
    EXPECT_EQ(*findShop(master_, "0001"), changed);
    EXPECT_EQ(listShops(master_).size(), 1u);
}

TEST_F(ShopMasterTest, NullColumnsLoadAsEmptyAndSaveBackAsEmptyTexts) {
    // Plain SQL is used because storeShopMstRec writes empty texts and would leave no Null to
    // load.
    master_.execute("INSERT INTO \"M3_店番マスタ\" (M3ShpCod, M3ShpNam) VALUES ('0002', NULL)");
    auto found = findShop(master_, "0002");
    ASSERT_TRUE(found);
    ShopMstRec expected;
    expected.M3ShpCod = "0002";
    EXPECT_EQ(*found, expected);
    storeShopMstRec(master_, *found);
    // std::get throws when the value is not a text, so a column that is still Null fails here too.
    EXPECT_EQ(std::get<std::string>(*master_.scalar("SELECT M3EmaSym FROM \"M3_店番マスタ\"")), "");
}

TEST_F(ShopMasterTest, NameLookUp) {
    storeShopMstRec(master_, fullShop("0001"));
    master_.execute("INSERT INTO \"M3_店番マスタ\" (M3ShpCod) VALUES ('0003')");
    // found separates two cases: a shop whose name is Null is found with an empty name, while an
    // unknown number gives false and 未登録.
    struct Case {
        const char* number;
        bool found;
        const char* name;
    } cases[] = {
        {"0001", true, "本店　"}, // half-width blanks only are trimmed
        {"0003", true, ""},       // Null name
        {"", false, "未登録"},    {"0009", false, "未登録"}, {"0001' OR '1'='1", false, "未登録"},
    };
    for (const auto& c : cases) {
        const ShopName result = shopNameLookup(master_, c.number);
        EXPECT_EQ(result.found, c.found) << c.number;
        EXPECT_EQ(result.name, c.name) << c.number;
    }
}

TEST_F(ShopMasterTest, ListIsInNumberOrderWithinTheRange) {
    // Stored out of order, so the order in the results has to come from listShops.
    for (const char* number : {"0010", "0002", "0007", "0001"})
        storeShopMstRec(master_, fullShop(number));
    auto numbers = [](const std::vector<ShopMstRec>& shops) {
        std::string out;
        for (const auto& shop : shops)
            out += shop.M3ShpCod + " ";
        return out;
    };
    EXPECT_EQ(numbers(listShops(master_)), "0001 0002 0007 0010 ");
    EXPECT_EQ(numbers(listShops(master_, "0002")), "0002 0007 0010 ");
    // Both bounds are included: 0002 and 0007 stay, 0001 and 0010 drop out.
    EXPECT_EQ(numbers(listShops(master_, "0002", "0007")), "0002 0007 ");
    EXPECT_EQ(numbers(listShops(master_, "0011")), "");
}

TEST_F(ShopMasterTest, TooWideFieldIsRefusedNamingTheColumnNotTheValue) {
    ShopMstRec shop = fullShop("0001");
    shop.M3EmaPsw = std::string(33, 'p');
    try {
        storeShopMstRec(master_, shop);
        // Reached only when the store did not throw.
        FAIL() << "stored a 33-byte password";
    } catch (const db::DbError& error) {
        EXPECT_EQ(error.column(), "パスワード"); // the field as the shop screen names it
        // A run of three p would be a piece of the refused password.
        EXPECT_EQ(std::string(error.what()).find("ppp"), std::string::npos);
    }
    EXPECT_FALSE(findShop(master_, "0001"));
}

TEST_F(ShopMasterTest, DeleteRemovesOnlyThatShop) {
    storeShopMstRec(master_, fullShop("0001"));
    storeShopMstRec(master_, fullShop("0002"));
    EXPECT_TRUE(deleteShop(master_, "0001"));
    // The row is already gone, so the result tells whether a row was deleted.
    EXPECT_FALSE(deleteShop(master_, "0001"));
    EXPECT_FALSE(findShop(master_, "0001"));
    EXPECT_TRUE(findShop(master_, "0002"));
}

ShopMstRec withPort(const char* port) {
    ShopMstRec rec;
    rec.M3PORT2008 = port;
    return rec;
}
ShopMstRec withAuth(const char* kind) {
    ShopMstRec rec;
    rec.M3SMTP2008 = kind;
    return rec;
}

TEST(ShopSenderSettings, PortAndAuthentication) {
    struct Case {
        const char* port;
        // A text that gives no usable port falls back to 25, as do 0 and 99999, which is above
        // 65535. A leading blank is accepted: " 465" gives 465.
        int expected;
    } ports[] = {{"587", 587}, {"", 25}, {"abc", 25}, {"0", 25}, {" 465", 465}, {"99999", 25}};
    for (const auto& c : ports)
        EXPECT_EQ(smtpPort(withPort(c.port)), c.expected) << c.port;

    EXPECT_EQ(smtpAuth(withAuth("0")), SmtpAuth::None);
    EXPECT_EQ(smtpAuth(withAuth("1")), SmtpAuth::Login);
    EXPECT_EQ(smtpAuth(withAuth("2")), SmtpAuth::LoginSsl);
    // An empty kind sends without authentication, although shopValuesOfRec shows the same empty
    // kind as 1 on the edit screen.
    EXPECT_EQ(smtpAuth(withAuth("")), SmtpAuth::None);
}

} // namespace
} // namespace tmv::settings
