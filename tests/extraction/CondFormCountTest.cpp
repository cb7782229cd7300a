// F1 of the condition form: the customers that the form's conditions choose,
// counted on a work database with the master attached (forty sample
// customers), shown in lblKen and in a message.
#include "tests/extraction/CondFormTestSupport.h"

#include "foundation/Databases.h"
#include "tests/extraction/ExtractFixture.h"

#include <QLabel>

#include <functional>

namespace tmv::extraction {
namespace {

using namespace tmv::extraction::test;

using CondFormCountTest = CondFormWithCustomers;

// The cases share the sample of forty customers, so each count can be checked by hand: 21 women
// without a purpose, and 21 - 2 = 19 once the DM purpose adds its consent condition.
TEST_F(CondFormCountTest, F1CountsTheCustomersTheFormChooses) {
    struct Case {
        const char* name;
        const char* purpose;
        std::function<void(CondFormTestBase&)> enter;
        const char* count;
    };
    const std::vector<Case> cases = {
        {"no condition", "", [](auto&) {}, "４０"},
        {"women", "",
         [](auto& t) {
             t.mode("optKihSeI", 3);
             t.click("optKihSeI_A", 2);
         },
         "２１"},
        // Two of the women refuse DM or have not answered.
        {"women for a DM", "DM",
         [](auto& t) {
             t.mode("optKihSeI", 3);
             t.click("optKihSeI_A", 2);
         },
         "１９"},
        {"member range typed without leading zeros", "",
         [](auto& t) {
             // Both ends belong to the range: 10 to 19 gives ten customers. Each box is left after
             // typing, so its number is completed before F1 reads it.
             t.mode("optKihKai", 3);
             t.type("txtKihKai_F", "10");
             t.leave("txtKihKai_F");
             t.type("txtKihKai_T", "19");
             t.leave("txtKihKai_T");
         },
         "１０"},
        {"classification item 01 of the first group", "",
         [](auto& t) {
             t.mode("optBun1", 3);
             t.tick("lstZok1", 0);
         },
         "３"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The check below expects exactly one message, so those of the previous case have to go
        // first.
        messages.clear();
        ExtractCondRec r;
        // The record is cleared for the purpose before it is opened. For "DM" this sets the
        // consent condition that the third case counts on.
        SP_ExtractCondForm("CL", c.purpose, r);
        open(r, c.purpose);
        c.enter(*this);
        click("cmdF1");
        EXPECT_EQ(form().lblKen()->text().toStdString(), std::string("該当 ") + c.count + " 人");
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, std::string("該当お客様数は、\n") + c.count + " 人\nです。");
        EXPECT_EQ(messages[0].icon, ui::Icon::Information);
        EXPECT_TRUE(form().isVisible());
        // Counting must neither accept nor cancel the form. The two counters are not reset between
        // cases, so their sum covers the cases run so far.
        EXPECT_EQ(selects + cancels, 0);
    }
    // Any change blanks the count again.
    mode("optKihZip", 2);
    EXPECT_EQ(form().lblKen()->text(), "");
}

TEST_F(CondFormCountTest, ACountThatCannotRunIsReportedAndShowsNoNumber) {
    open(clearedRecord());
    // The databases are closed after the form has opened, so the failure arises in F1's count
    // itself. The form must then report it, leave the label empty and stay open.
    foundation::SP_CloseDataBases();
    click("cmdF1");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "該当お客様数を数えられませんでした。\nデータベースが開かれていません。");
    EXPECT_EQ(messages[0].icon, ui::Icon::Critical);
    EXPECT_EQ(form().lblKen()->text(), "");
    EXPECT_TRUE(form().isVisible());
}

TEST(CondCountText, IsGroupedByThousandsInFullWidth) {
    EXPECT_EQ(condCountText(0), "０");
    EXPECT_EQ(condCountText(999), "９９９");
    EXPECT_EQ(condCountText(1234), "１，２３４");
    EXPECT_EQ(condCountText(1234567), "１，２３４，５６７");
}

} // namespace
} // namespace tmv::extraction
