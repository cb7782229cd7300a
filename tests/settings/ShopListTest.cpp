/*
 * Tests the shop list twice over: as a paging core without a window, and as the window that
 * SP_ShopListOpen shows. The core is queried first and then moved onto page 1 by nextPage. For the
 * window a script is set up before the call, because the window has to be worked while the call
 * runs. The outcome is then read from the request and from the recorded messages.
 */
#include "settings/ShopList.h"

#include "settings/ShopMaster.h"
#include "tests/customers/LookupSupport.h"
#include "tests/customers/RegistrationFixture.h"
#include "tests/support/TextFits.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tmv::settings {
namespace {

class ShopListTest : public ::testing::Test {
protected:
    void SetUp() override { master_ = test::makeMaster(home_); }

    // Stores count consecutive shops in one transaction; addShops(17) gives 0001 to 0017.
    void addShops(int count, int first = 1) {
        db::Transaction tx(master_);
        for (int n = first; n < first + count; ++n) {
            ShopMstRec rec;
            rec.M3ShpCod = formatNumber(n);
            rec.M3ShpNam = "店" + std::to_string(n);
            storeShopMstRec(master_, rec);
        }
        tx.commit();
    }
    static std::string formatNumber(int n) {
        // Holds seven characters and the terminator, and snprintf cuts off what is longer. The
        // padding makes 17 the text 0017, the form in which shop numbers are stored.
        char buffer[8];
        std::snprintf(buffer, sizeof buffer, "%04d", n);
        return buffer;
    }

    // Declared before master_, so the database is closed before its directory goes.
    tmv::test::TempHome home_;
    db::Database master_;
    test::Messages messages_;
};

TEST_F(ShopListTest, SixteenShopsMakeOnePage) {
    // Sixteen lines fill a page exactly. The next nextPage must return false and leave page() at
    // 1, so no empty page follows a full one.
    addShops(16);
    ShopListCore core;
    ASSERT_EQ(core.query(master_, ""), "OK");
    ASSERT_TRUE(core.nextPage());
    EXPECT_EQ(core.lines().size(), 16u);
    EXPECT_EQ(core.lines().front(), "0001: 0001  店1  ");
    EXPECT_EQ(core.pageLabel(), "  1 頁");
    EXPECT_FALSE(core.nextPage());
    EXPECT_FALSE(core.prevPage());
    EXPECT_EQ(core.page(), 1);
}

TEST_F(ShopListTest, SeventeenShopsPageForthAndBack) {
    addShops(17);
    ShopListCore core;
    ASSERT_EQ(core.query(master_, ""), "OK");
    core.nextPage();
    ASSERT_TRUE(core.nextPage());
    EXPECT_EQ(core.lines(), std::vector<std::string>{"0017: 0017  店17  "});
    EXPECT_EQ(core.numberOfLine(0), "0017");
    EXPECT_FALSE(core.nextPage());
    ASSERT_TRUE(core.prevPage());
    EXPECT_EQ(core.lines().size(), 16u);
    EXPECT_EQ(core.lines()[15], "0016: 0016  店16  ");
    EXPECT_EQ(core.numberOfLine(15), "0016");
}

TEST_F(ShopListTest, StartNumberAndCaption) {
    addShops(3, 3); // 0003 to 0005
    addShops(1, 9); // 0009
    ShopListCore core;
    // The start number is included: of 0003, 0004, 0005 and 0009 the last two remain.
    ASSERT_EQ(core.query(master_, "0005"), "OK");
    core.nextPage();
    EXPECT_EQ(core.numberOfLine(0), "0005");
    EXPECT_EQ(core.lines().size(), 2u);
    EXPECT_EQ(core.query(master_, "0010"), "NG");
    // Taken as SQL, the '1'='1' would match each row and the answer would be OK.
    EXPECT_EQ(core.query(master_, "9' OR '1'='1"), "NG");
    // The first argument picks the wording: 2 names the start number, 1 says from the top and
    // leaves the number out.
    EXPECT_EQ(shopListCaption(2, "0005"), "TBLBRST1  一覧からの選択  店番(0005)以降　");
    EXPECT_EQ(shopListCaption(1, "0005"), "TBLBRST1  一覧からの選択  先頭から　");
}

TEST_F(ShopListTest, AStartAboveEveryShopOpensNoWindow) {
    addShops(2);
    ShopPickReq req;
    req.mode = kShopListFromStart;
    req.start = "0100";
    bool windowShown = false;
    // No window is expected. Should one open, the flag records it and cancel() lets the call
    // return.
    test::WindowScript script({{"FRM_TBLBRSM3", [&](QWidget* w) {
                                    windowShown = true;
                                    static_cast<FRM_TBLBRSM3*>(w)->cancel();
                                }}});
    SP_ShopListOpen(req, master_);
    EXPECT_EQ(req.result, "CAN");
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{"該当データはありません"});
    EXPECT_FALSE(windowShown);
}

TEST_F(ShopListTest, TheWindowPagesChoosesAndCancels) {
    addShops(17);
    ShopPickReq req;
    std::vector<std::string> secondPage;
    QStringList fits;
    test::WindowScript script({{"FRM_TBLBRSM3", [&](QWidget* w) {
                                    auto* form = static_cast<FRM_TBLBRSM3*>(w);
                                    fits = test::textFitProblems(form);
                                    auto* list = form->lstITIRAN();
                                    // Without a selection Return must not close the window, only
                                    // give the first of the two messages checked below.
                                    list->clearSelection();
                                    test::pressKey(list, Qt::Key_Return); // nothing selected
                                    test::pressKey(list, Qt::Key_Right);
                                    secondPage = test::listLines(list);
                                    test::pressKey(list, Qt::Key_Right); // past the end
                                    EXPECT_EQ(form->lblPage()->text(), "  2 頁");
                                    test::selectAndPress(list, 0, Qt::Key_Return);
                                }}});
    SP_ShopListOpen(req, master_);
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(fits.isEmpty()) << fits.join("\n").toStdString();
    EXPECT_EQ(req.result, "SEN");
    EXPECT_EQ(req.chosen, "0017");
    EXPECT_EQ(secondPage, std::vector<std::string>{"0017: 0017  店17  "});
    EXPECT_EQ(messages_.texts(), (std::vector<std::string>{"選択されていません", "次ページはありません"}));

    ShopPickReq cancelled;
    test::WindowScript escape(
        {{"FRM_TBLBRSM3",
          [&](QWidget* w) { test::pressKey(static_cast<FRM_TBLBRSM3*>(w)->lstITIRAN(), Qt::Key_Escape); }}});
    SP_ShopListOpen(cancelled, master_);
    EXPECT_EQ(cancelled.result, "CAN");
    EXPECT_EQ(cancelled.chosen, "");
}

TEST_F(ShopListTest, TheListOpensOnItsFirstLineAndIsWorkedByKeys) {
    addShops(3);
    bool firstChosen = false;
    test::WindowScript script({{"FRM_TBLBRSM3", [&](QWidget* w) {
                                    firstChosen = test::pickSecondRowByKeys(
                                        w, static_cast<FRM_TBLBRSM3*>(w)->lstITIRAN());
                                }}});
    ShopPickReq req;
    // The second row is picked, so 0002 comes back and not the line the list opened on.
    SP_ShopListOpen(req, master_);
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(firstChosen);
    EXPECT_EQ(req.result, "SEN");
    EXPECT_EQ(req.chosen, "0002");
    EXPECT_TRUE(messages_.texts().empty());
}

} // namespace
} // namespace tmv::settings
