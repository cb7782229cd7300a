// The label-sheet screens in this process, on S2TACKS.DAT of an installation
// in a HOME of its own.
#include "settings/TackMaint.h"

#include "platform/codec/Cp932.h"
#include "platform/ui/ImText.h"
#include "tests/customers/LookupSupport.h"
#include "tests/customers/RegistrationFixture.h"
#include "tests/settings/ListEditFixture.h"
#include "tests/support/TextFits.h"

#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tmv::settings {
namespace {

using test::activate;
using test::key;
using test::typeInto;

// Starts each test with the list screen on a small stored file and reads that file back, so a test
// can compare what was typed, what was shown and what was written.
class TackMaintTest : public ListEditFixture<TackMaintenance> {
protected:
    void SetUp() override {
        // After ID and name come A, B, C, D, E, then columns and rows. The first sheet can be
        // edited; the second is there for its five-character ID, which the list shows but will not
        // open.
        startOn(tackFile(site.paths.DataDir),
                "1,エーワン12面,20.3,83.8,42.3,3.8,20.3,2,6\r\n12345,長いID,1,1,1,1,1,1,1\r\n");
    }
    // Decodes the stored CP932 bytes so that the result compares directly with the literals in the
    // tests.
    std::string content() { return codec::fromCp932(test::readFile(file)); }
};

TEST_F(TackMaintTest, AddingASheetKeepsRowsAsTypedAndQuotesACommaInItsName) {
    EXPECT_EQ(test::listLines(list().List1),
              (std::vector<std::string>{"001:1        エーワン12面", "002:12345    長いID"}));
    EXPECT_TRUE(test::textFitProblems(&list()).isEmpty())
        << test::textFitProblems(&list()).join("\n").toStdString();
    key(Qt::Key_F11);
    ASSERT_TRUE(activate(edit()));
    EXPECT_TRUE(test::textFitProblems(&edit()).isEmpty())
        << test::textFitProblems(&edit()).join("\n").toStdString();
    // A new sheet opens with 6 rows in txtPrmT and 2 columns in txtPrmY. The test never touches
    // txtPrmY, so the 2 in the line saved below comes from this default.
    EXPECT_EQ(edit().txtPrmT->Text(), QStringLiteral("6"));
    EXPECT_EQ(edit().txtPrmY->Text(), QStringLiteral("2"));
    typeInto(edit().txtID, "2");
    edit().txtMM->SetText(QStringLiteral("宛名,24面"));
    typeInto(edit().txtPrmA, "25.1");
    typeInto(edit().txtPrmB, "80");
    typeInto(edit().txtPrmC, "42");
    typeInto(edit().txtPrmD, "0");
    typeInto(edit().txtPrmE, "10");
    edit().txtPrmT->SetText("6.0");
    key(Qt::Key_F12);
    // A plus rows times C is 25.1 + 6 × 42 = 277.1, just over the accepted 277.0. The refusal puts
    // the focus on A and keeps the edit screen open with its values.
    EXPECT_EQ(messages.last(), tackVerticalMessage(277.1));
    EXPECT_EQ(QApplication::focusWidget(), edit().txtPrmA);
    EXPECT_TRUE(edit().isVisible());

    edit().txtPrmA->SetText("25");
    key(Qt::Key_F12);
    ASSERT_TRUE(list().isVisible()) << ::testing::PrintToString(messages.texts());
    // The new line goes to the end and the existing lines stay as they were. Rows are stored as
    // the typed 6.0, not as 6, and only the name with the comma is quoted.
    EXPECT_EQ(content(), "1,エーワン12面,20.3,83.8,42.3,3.8,20.3,2,6\r\n12345,長いID,1,1,1,1,1,1,1\r\n"
                         "2,\"宛名,24面\",25,80,42,0,10,2,6.0\r\n");
    // The quotes belong to the file alone; the list shows the name without them.
    EXPECT_EQ(test::listLines(list().List1).back(), "003:2        宛名,24面");
}

TEST_F(TackMaintTest, ChangingFindsTheSheetByItsIdAndEscWritesNothing) {
    // An ID of five characters cannot be opened.
    list().List1->setCurrentRow(1);
    key(Qt::Key_F12);
    EXPECT_TRUE(list().isVisible());
    EXPECT_TRUE(messages.texts().empty());

    list().List1->setCurrentRow(0);
    key(Qt::Key_F12);
    ASSERT_TRUE(activate(edit()));
    EXPECT_EQ(edit().txtPrmB->Text(), QStringLiteral("83.8"));
    EXPECT_EQ(edit().txtPrmY->Text(), QStringLiteral("2"));
    EXPECT_EQ(edit().txtPrmT->Text(), QStringLiteral("6"));
    // The minus sign itself is refused: the field takes digits, so this never gets as far as the
    // extent check.
    edit().txtPrmE->SetText("-1");
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last(), kMsgNotDigits);
    EXPECT_EQ(messages.shown.back().icon, ui::Icon::Critical);
    EXPECT_EQ(QApplication::focusWidget(), edit().txtPrmE);
    // Esc drops the refused value and goes back to the list, not out of the maintenance.
    key(Qt::Key_Escape);
    EXPECT_TRUE(list().isVisible());
    EXPECT_EQ(content(), "1,エーワン12面,20.3,83.8,42.3,3.8,20.3,2,6\r\n12345,長いID,1,1,1,1,1,1,1\r\n");

    // Emptying the ID deletes the sheet after the question; Cancel keeps the screen.
    list().List1->setCurrentRow(0);
    key(Qt::Key_F12);
    ASSERT_TRUE(activate(edit()));
    edit().txtID->SetText({});
    // The answer has to be in place before F12, because the question comes up during that key
    // press.
    messages.answers = {ui::Answer::Cancel};
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last(), kMsgTackConfirmDelete);
    EXPECT_TRUE(edit().isVisible());
    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_F12);
    ASSERT_TRUE(list().isVisible());
    EXPECT_EQ(content(), "12345,長いID,1,1,1,1,1,1,1\r\n");

    // Both the selection and the current row are cleared, so that no line counts as chosen and F12
    // has nothing to open.
    list().List1->clearSelection();
    list().List1->setCurrentRow(-1);
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last(), kMsgTackNoLine);
    key(Qt::Key_Escape);
    // Counted over the whole test, so the earlier Esc in the edit screen did not count as leaving.
    EXPECT_EQ(leaves, 1);
}

} // namespace
} // namespace tmv::settings
