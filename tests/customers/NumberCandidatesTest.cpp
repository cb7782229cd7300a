/*
 * Checks what happens to a customer number typed into a field, and which unused numbers are
 * offered for a new customer. SP_CustNoCheck accepts a number found in the master; otherwise, if
 * asked to, it lists the customers sharing the last five digits and writes the chosen number back
 * into the field. Windows and message boxes are handled by a WindowScript and a MessageRecorder,
 * which must exist before the check is called. The field is therefore both input and output, and
 * several tests read it again after the call. The free numbers are tested without any window, on
 * the master alone.
 */
#include "customers/NumberCandidates.h"

#include "platform/ui/ImText.h"
#include "tests/customers/LookupSupport.h"

#include <gtest/gtest.h>

#include <QListWidget>

#include <string>
#include <vector>

namespace tmv::customers {
namespace {

// Handed over as the extra text and expected unchanged at the end of the "no data" messages, with
// its own line break in front.
const char* const kHint = "\n前会員修正でもありうる会員番号を指定する必要があります。";

class NumberCheck : public ::testing::Test {
protected:
    // 0212345 and 0512345 share the serial 12345 and are the candidates for 0112345. 0312399 has
    // another serial and must stay out of the list.
    NumberCheck() : master(test::makeMaster(home)) {
        test::addCustomers(master, {{{"M1KaiBan", "0212345"},
                                     {"M1MisBan", "0002"},
                                     {"M1KhSeib", "2"},
                                     {"M1KhTEL1", "03-1234-5678"},
                                     {"M1KhNamZ", "鈴木花子"}},
                                    {{"M1KaiBan", "0512345"},
                                     {"M1MisBan", "0105"},
                                     {"M1KhSeib", "1"},
                                     {"M1KhTEL1", "090-1111-2222"},
                                     {"M1KhNamZ", "佐藤一郎"}},
                                    {{"M1KaiBan", "0312399"}, {"M1MisBan", "0003"}}});
        field.setObjectName(QStringLiteral("txtKaiBan"));
        field.show();
    }
    // With serial true an unregistered number leads to the list of candidates; with false it is
    // refused at once.
    std::string check(const std::string& typed, bool serial, const std::string& extra = "") {
        field.SetText(QString::fromStdString(typed));
        std::string result;
        SP_CustNoCheck(&field, serial, master, result, extra);
        return result;
    }

    // Declared before master because members are built in this order: the database file is created
    // inside this folder.
    test::TempHome home;
    db::Database master;
    ui::ImText field;
};

// An exact match ends the check with either flag, although 0512345 has the same serial as the
// number typed.
TEST_F(NumberCheck, RegisteredNumberPassesSilently) {
    test::MessageRecorder messages;
    EXPECT_EQ(check("0212345", false), "OK");
    EXPECT_EQ(check("0212345", true), "OK");
    EXPECT_TRUE(messages.texts().empty());
}

// Half-width and full-width blanks count as nothing typed. The three messages are compared in call
// order, so the text with quotes is shown to be refused for its non-digits.
TEST_F(NumberCheck, EmptyOrNonDigitNumbersAreRefused) {
    test::MessageRecorder messages;
    EXPECT_EQ(check(" 　", true), "NG");
    EXPECT_EQ(check("02123a5", true), "NG");
    EXPECT_EQ(check("0212345' OR '1'='1", false), "NG");
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{
                                    "指定してください", "数字以外は指定できません(マイナスも指定できません)",
                                    "数字以外は指定できません(マイナスも指定できません)"}));
    EXPECT_EQ(messages.messages[0].icon, ui::Icon::Critical);
}

TEST_F(NumberCheck, UnregisteredNumberWithoutCandidatesOnOtherTerminals) {
    test::MessageRecorder messages;
    // Expected not to run. Should the list open after all, Escape is there to close it and
    // finished() then reports it.
    test::WindowScript unexpected({{"FRM_TBLBMIM1", [](QWidget* w) { test::pressKey(w, Qt::Key_Escape); }}});
    EXPECT_EQ(check("0112345", false, kHint), "NG");
    // 0112345 has two candidates in the master, so it is the flag that keeps the list closed here.
    EXPECT_FALSE(unexpected.finished());
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_EQ(messages.messages[0].text, std::string("該当№のデータはありません。") + kHint);
    EXPECT_EQ(messages.messages[0].icon, ui::Icon::None);
}

TEST_F(NumberCheck, CandidateWithTheSameSerialReplacesTheNumber) {
    test::MessageRecorder messages;
    std::vector<std::string> lines;
    test::WindowScript script({{"FRM_TBLBMIM1", [&](QWidget* w) {
                                    auto* list = test::child<QListWidget>(w, "lstITIRAN");
                                    // Read while the window is open; the expectations on the lines
                                    // follow once the call has returned.
                                    lines = test::listLines(list);
                                    test::selectAndPress(list, 1, Qt::Key_Return);
                                }}});
    EXPECT_EQ(check("0112345", true, kHint), "OK");
    EXPECT_TRUE(script.finished());
    // Candidates come in ascending number. Telephone and name are each filled to 14 columns with a
    // blank between them, hence three blanks after the 12 characters of 03-1234-5678 and two after
    // the 13 of 090-1111-2222.
    EXPECT_EQ(lines, (std::vector<std::string>{"0212345 0002 女 03-1234-5678   鈴木花子      ",
                                               "0512345 0105 男 090-1111-2222  佐藤一郎      "}));
    EXPECT_EQ(field.text().toStdString(), "0512345");
    EXPECT_TRUE(messages.texts().empty());
}

// The candidates are worked by keys alone: the first is chosen when the list
// opens, Down moves to the next and Enter takes it.
TEST_F(NumberCheck, TheCandidatesOpenOnTheFirstAndAreTakenByKeys) {
    bool firstChosen = false;
    test::WindowScript script({{"FRM_TBLBMIM1", [&](QWidget* w) {
                                    firstChosen = test::pickSecondRowByKeys(
                                        w, test::child<QListWidget>(w, "lstITIRAN"));
                                }}});
    EXPECT_EQ(check("0112345", true, kHint), "OK");
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(firstChosen);
    EXPECT_EQ(field.text().toStdString(), "0512345");
}

TEST_F(NumberCheck, NoCandidateOrClosedListEndsWithTheMessage) {
    test::MessageRecorder messages;
    {
        test::WindowScript unexpected(
            {{"FRM_TBLBMIM1", [](QWidget* w) { test::pressKey(w, Qt::Key_Escape); }}});
        // Even with candidates allowed, an empty result opens no window and goes straight to the
        // message.
        EXPECT_EQ(check("0154321", true, kHint), "NG"); // no customer ends with 54321
        EXPECT_FALSE(unexpected.finished());
    }

    // Created after the block above has ended the other script for the same window, so that just
    // one waits at a time.
    test::WindowScript closing({{"FRM_TBLBMIM1", [](QWidget* w) {
                                     auto* list = test::child<QListWidget>(w, "lstITIRAN");
                                     // A line is selected on purpose: Escape must not take it, and
                                     // the typed number has to stay in the field.
                                     list->setCurrentRow(0);
                                     test::pressKey(list, Qt::Key_Escape);
                                 }}});
    EXPECT_EQ(check("0112345", true, kHint), "NG");
    EXPECT_TRUE(closing.finished());
    EXPECT_EQ(field.text().toStdString(), "0112345");
    const std::string expected = std::string("該当№のデータはありませんでした。") + kHint;
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{expected, expected}));
}

// The free numbers offered for a new customer, on a master of its own per case.
TEST(FreeMemberNumbers, AfterTheHighestThenTheGapsFromTheLowest) {
    // Numbers are sought after the highest one in use, then in the gaps from the bottom, and
    // returned in ascending order. With 9999998 as the highest only 9999999 is left above it, so
    // 0000002 and 0000004 fill up the three and come first. Shop digits confine both steps to
    // numbers starting with them: for "05" the highest is 0512345 even though 0600001 exists, and
    // the end is 0599999. Serial 00000 is not offered.
    struct Case {
        const char* name;
        std::vector<std::string> used;
        std::string shopDigits;
        std::vector<std::string> expected;
    } cases[] = {
        // clang-format off
        {"empty master", {}, "", {"0000001", "0000002", "0000003"}},
        {"after the highest; other shapes passed over", {"0000005", "0000010", "abcdefg", "999", "12345 "}, "",
         {"0000011", "0000012", "0000013"}},
        {"the top is taken: the lowest gaps", {"0000002", "9999998", "9999999"}, "", {"0000001", "0000003", "0000004"}},
        {"one left after the highest, then a gap", {"0000001", "0000003", "9999998"}, "", {"0000002", "0000004", "9999999"}},
        {"under the shop digits", {"0212399", "0512345", "0600001"}, "05", {"0512346", "0512347", "0512348"}},
        {"no serial 00000 under the shop digits", {"0500000"}, "05", {"0500001", "0500002", "0500003"}},
        {"the shop's top serial is taken", {"0500001", "0599999", "0600002"}, "05", {"0500002", "0500003", "0500004"}},
        // clang-format on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempHome home;
        auto master = test::makeMaster(home);
        std::vector<test::CustomerRow> rows;
        for (const auto& number : c.used)
            rows.push_back({{"M1KaiBan", number}});
        test::addCustomers(master, rows);
        EXPECT_EQ(freeMemberNumbers(master, c.shopDigits, 3), c.expected);
    }
}

} // namespace
} // namespace tmv::customers
