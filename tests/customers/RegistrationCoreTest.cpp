/*
 * Checks the rules behind the registration screens without opening a window: how a typed member
 * number is completed, how the remembered values and the terminal kind are read from their files,
 * and what is handed to the print program. The file tests work in a temporary home of their own.
 * They write exact bytes there, call the load or save function and compare the fields or the bytes
 * that result, so they also fix the byte layout of the records. The hand-over test works on a
 * record in memory.
 */
#include "customers/RegistrationCore.h"

#include "platform/records/FixedRecord.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace tmv::customers {
namespace {

// The shop digits lead when kind is 2, flag is 1 and at most five digits were typed: 123 becomes
// 05 + 00123. Six or more digits are a number of their own and are just padded to seven, and 99999
// is an exception that gets zeros in front. Text without digits counts as 0.
TEST(RegistrationCoreTest, MemberNumbersAsTheEntryScreenLeavesThem) {
    const TerminalKind shopDigits{2, 1};
    const TerminalKind plain{};
    struct Case {
        const char* typed;
        TerminalKind terminal;
        const char* expected;
    } cases[] = {
        {"123", shopDigits, "0500123"},
        {"12345", shopDigits, "0512345"},
        {"99999", shopDigits, "0099999"},
        {"012345", shopDigits, "0012345"},
        {"", shopDigits, "0500000"},
        {"1234567", shopDigits, "1234567"},
        {"123", plain, "0000123"},
        {"abc", plain, "0000000"},
        {"", plain, "0000000"},
        {"0000123", plain, "0000123"},
        {"123", TerminalKind{2, 0}, "0000123"},
        {"123", TerminalKind{1, 1}, "0000123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " on kind " + std::to_string(c.terminal.kind) + "/" +
                     std::to_string(c.terminal.flag));
        EXPECT_EQ(formatMemberNumber(c.typed, c.terminal, "05"), c.expected);
    }
    EXPECT_EQ(formatShopDigits("7"), "07");
    EXPECT_EQ(formatShopDigits("00"), "00");
    EXPECT_EQ(formatShopDigits(""), "00");
}

TEST(RegistrationCoreTest, RememberedValuesOfAFirstStartAndOfAnEmptyRecord) {
    test::TempHome home;
    const auto file = home / "TMVA010.PRM";
    // With no file the defaults come back, and loading must not create the file.
    CustRegPrmRec first = loadCustRegPrm(file);
    EXPECT_EQ(first.memberNo, "");
    EXPECT_EQ(first.listMode, "1");
    EXPECT_EQ(first.shopDigits, "01");
    EXPECT_FALSE(std::filesystem::exists(file));

    struct Case {
        const char* stored;
        const char* shown;
    } digits[] = {{"00", "01"}, {"  ", "01"}, {"07", "07"}, {"x1", "01"}};
    for (const auto& c : digits) {
        SCOPED_TRACE(c.stored);
        // The record is 7 bytes of member number, 1 byte of list mode and 2 bytes of shop digits.
        // Shop digits that are zero, blank or not numeric are shown as 01.
        test::writeFile(file, std::string("0000123") + "2" + c.stored);
        const CustRegPrmRec values = loadCustRegPrm(file);
        EXPECT_EQ(values.memberNo, "0000123");
        EXPECT_EQ(values.listMode, "2");
        EXPECT_EQ(values.shopDigits, c.shown);
    }
}

TEST(RegistrationCoreTest, SavedValuesComeBackAndTheRestOfTheRecordStays) {
    test::TempHome home;
    const auto file = home / "TMVA010.PRM";
    test::writeFile(file, std::string(2560, 'Z'));
    ASSERT_EQ(saveCustRegPrm(file, {"12", "3", "7"}), "");
    const std::string bytes = test::readFile(file);
    ASSERT_EQ(bytes.size(), 2560u);
    // Each field is padded with blanks to its width: 12 and five blanks, 3, then 7 and one blank.
    // That makes 10 bytes, and the other 2550 of the record must stay as they were.
    EXPECT_EQ(bytes.substr(0, 10), "12     37 ");
    EXPECT_EQ(bytes.substr(10), std::string(2550, 'Z'));
    const CustRegPrmRec values = loadCustRegPrm(file);
    EXPECT_EQ(values.memberNo, "12");
    EXPECT_EQ(values.listMode, "3");
    EXPECT_EQ(values.shopDigits, "7");
}

TEST(RegistrationCoreTest, TerminalKindFromItsFile) {
    test::TempHome home;
    const auto file = home / "KIKISYU.SYS";
    struct Case {
        std::string bytes;
        int kind;
        int flag;
        bool leads;
    } cases[] = {
        {"21", 2, 1, true}, {"20", 2, 0, false}, {"11", 1, 1, false}, {std::string("2\0", 2), 2, 0, false},
        {" ", 1, 0, false}, {"2x", 2, 0, false},
    };
    for (const auto& c : cases) {
        // The first byte is the kind and the second the flag. A blank kind counts as 1, and a
        // second byte that is missing, NUL or not a digit counts as flag 0.
        SCOPED_TRACE(c.bytes);
        test::writeFile(file, c.bytes);
        const TerminalKind t = readTerminalKind(file);
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.flag, c.flag);
        EXPECT_EQ(t.shopDigitsLead(), c.leads);
    }
    std::filesystem::remove(file);
    const TerminalKind missing = readTerminalKind(file);
    EXPECT_EQ(missing.kind, 1);
    EXPECT_EQ(missing.flag, 0);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(RegistrationCoreTest, PrintHandOverNamesOneCustomerAndTheWayBack) {
    foundation::SysSettings settings;
    settings.outputDevice = "SCR";
    settings.outputFile = "TEST.TXT";
    foundation::HandOverRec record;
    // Slot 9 must be emptied so that nothing of an earlier hand-over reaches the print program,
    // while slot 20 is left alone.
    record.slot[9] = "left over";
    record.slot[20] = "kept";
    fillPrintHandOver(record, "LPT", settings, "0000123");
    EXPECT_EQ(record.slot[0], "TMVA010");
    EXPECT_EQ(record.slot[1], "SCR"); // F8 prints on the settings' default device
    EXPECT_EQ(record.slot[2], "OUT");
    EXPECT_EQ(record.slot[3], "TEST.TXT");
    EXPECT_EQ(record.slot[4], "0000123");
    EXPECT_EQ(record.slot[5], "0000123");
    EXPECT_EQ(record.slot[9], "");
    EXPECT_EQ(record.slot[20], "kept");

    settings.outputDevice = "LPT";
    fillPrintHandOver(record, "SCR", settings, "0000123");
    EXPECT_EQ(record.slot[1], "SCR"); // F7 always previews
}

} // namespace
} // namespace tmv::customers
