/*
 * Runs the customer store against an installation built anew for each test and reads the results
 * back through load or plain SQL. A second connection, otherPc(), changes rows between the load
 * and the write, as another PC would. modify and remove therefore get the record as the screen
 * loaded it, besides any changed one, and refuse when the row has become different in a way that
 * matters. A refusal comes back as an outcome with a Japanese message, and the tests check both
 * along with the rows left behind.
 */
#include "customers/CustStore.h"
#include "customers/NumberCandidates.h"

#include "tests/customers/RegistrationFixture.h"

#include <gtest/gtest.h>

namespace tmv::customers {
namespace {

using extraction::CustMstRec;
using test::insertCustomer;
using test::rowCount;

using test::kCustomers;
const std::string kDmHistory = "MB_お客様ＤＭ履歴";
const std::string kMailHistory = "MC_お客様メール履歴";

// Gives text and number fields values that are not the defaults, so that comparing whole records
// means something. The kana name is the same whatever `name` is. The address and the two Osr flags
// are repeated in the SQL of the "someone else" cases and have to stay equal to it.
CustMstRec customer(const std::string& number, const std::string& name) {
    CustMstRec rec;
    rec.M1KaiBan = number;
    rec.M1KhNamZ = name;
    rec.M1KhNamH = "ヤマダ　タロウ";
    rec.M1KhADD1 = "東京都千代田区千代田１－１";
    rec.M1EmaOsr = "2";
    rec.M1DmmOsr = "1";
    rec.M1SakEka = 3;
    rec.M1SakPoG = 120000;
    return rec;
}

// Asks the database directly, so that the check does not depend on the store under test.
std::string nameOf(db::Database& master, const std::string& number) {
    auto value = master.scalar("SELECT M1KhNamZ FROM \"M1_お客様マスタ\" WHERE M1KaiBan = ?", {number});
    return value ? std::get<std::string>(*value) : "(none)";
}

// Numbers the rows from 1 for every customer, so rows of two customers can differ in the member
// number alone, which is what a deletion has to go by.
void addHistory(db::Database& master, const std::string& number, int dmRows, int mailRows) {
    for (int i = 1; i <= dmRows; ++i)
        master.execute(
            "INSERT INTO \"MB_お客様ＤＭ履歴\" (MBDmmBan, MBKaiBan, MBPrnYMD) VALUES (?, ?, '20240101')",
            {"0000" + std::to_string(i), number});
    for (int i = 1; i <= mailRows; ++i)
        master.execute(
            "INSERT INTO \"MC_お客様メール履歴\" (MCEmlBan, MCKaiBan, MCPrnYMD) VALUES (?, ?, '20240101')",
            {"0000" + std::to_string(i), number});
}

class CustStoreTest : public ::testing::Test {
protected:
    // The row as a deletion screen opened it; a bare number when there is none.
    CustMstRec opened(const std::string& number) {
        // remove wants the record the screen loaded. For a number without a row the bare number is
        // enough, and history left under that number can still be removed.
        CustMstRec rec;
        if (!store.load(number, rec))
            rec.M1KaiBan = number;
        return rec;
    }

    // Must stay before `store`: members are built in the order of their declaration, and the store
    // is given the database of the site.
    test::Installation site;
    CustStore store{site.master()};
};

TEST_F(CustStoreTest, AddWritesEveryFieldAndNeverOverwritesARowAddedMeanwhile) {
    const CustMstRec first = customer("0000123", "山田　太郎");
    ASSERT_TRUE(store.add(first).ok());
    CustMstRec read;
    ASSERT_TRUE(store.load("0000123", read));
    // Compares the whole record, so a field set by customer() that add failed to write would show
    // here.
    EXPECT_EQ(read, first);

    // Another PC has added the same number between F11 and the save.
    const StoreResult second = store.add(customer("0000123", "鈴木　花子"));
    EXPECT_EQ(second.outcome, StoreOutcome::AlreadyExists);
    EXPECT_NE(second.message.find("0000123"), std::string::npos);
    EXPECT_NE(second.message.find("すでに登録されています"), std::string::npos);
    EXPECT_EQ(nameOf(site.master(), "0000123"), "山田　太郎");
    EXPECT_EQ(rowCount(site.master(), kCustomers), 1);
}

TEST_F(CustStoreTest, ModifyOfACustomerDeletedMeanwhileDoesNotRecreateIt) {
    insertCustomer(site.master(), "0000200", "佐藤　一郎");
    CustMstRec loaded;
    ASSERT_TRUE(store.load("0000200", loaded));
    site.otherPc().execute("DELETE FROM \"M1_お客様マスタ\" WHERE M1KaiBan = '0000200'");

    CustMstRec changed = loaded;
    changed.M1KhNamZ = "佐藤　次郎";
    // The store gets both the edited record and the loaded one; from the second it can tell what
    // the screen changed and what the row looked like.
    const StoreResult result = store.modify(changed, loaded);
    EXPECT_EQ(result.outcome, StoreOutcome::NoLongerExists);
    EXPECT_NE(result.message.find("すでに削除されています"), std::string::npos);
    // Still no row: a change that finds nothing to update must not turn into an insert.
    EXPECT_EQ(rowCount(site.master(), kCustomers), 0);
}

TEST_F(CustStoreTest, ModifyKeepsWhatOtherProgramsChangedInFieldsTheScreenLeftAlone) {
    ASSERT_TRUE(store.add(customer("0000300", "田中　三郎")).ok());
    CustMstRec loaded;
    ASSERT_TRUE(store.load("0000300", loaded));
    // A sender counts a mail for the customer while the edit screen is open.
    site.otherPc().execute(
        "UPDATE \"M1_お客様マスタ\" SET M1SakEka = 4, M1SakSfb = '20240601' WHERE M1KaiBan = "
        "'0000300'");

    // This copy still carries the count 3 from the load, while the row now says 4. Writing the
    // whole record back would lose the mail counted meanwhile.
    CustMstRec changed = loaded;
    changed.M1KhADD2 = "丸の内ビル３階";
    ASSERT_TRUE(store.modify(changed, loaded).ok());
    CustMstRec read;
    ASSERT_TRUE(store.load("0000300", read));
    EXPECT_EQ(read.M1KhADD2, "丸の内ビル３階");
    EXPECT_EQ(read.M1SakEka, 4);
    EXPECT_EQ(read.M1SakSfb, "20240601");
    EXPECT_EQ(read.M1KhNamZ, "田中　三郎");
}

// A screen that opened a customer acts only on that customer: another PC
// changed it, or deleted it and registered someone else under the number.
// Each case: what happens between the load and the write, whether the screen
// changes or deletes, and the fields the refusal must name ("" = done).
TEST_F(CustStoreTest, ChangeAndDeletionActOnlyOnTheRowTheScreenLoaded) {
    struct Case {
        const char* name;
        const char* meanwhile; // SQL of the other PC on 0000700
        bool deleting;
        const char* named; // the labels the message lists, "" when it goes through
    };
    // The new person's SQL leaves out the kana name and gives another kanji name, so the refusal
    // lists these two; the address and flags are equal and are not named. A counted mail or a
    // changed M1EmaOsr does not refuse, since other programs write these while a screen is open.
    const Case cases[] = {
        {"nothing", "", false, ""},
        {"nothing", "", true, ""},
        {"someone else under the number",
         "DELETE FROM \"M1_お客様マスタ\"; INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1KhADD1, "
         "M1EmaOsr, M1DmmOsr) VALUES ('0000700', '別人　花子', '東京都千代田区千代田１－１', '2', '1')",
         false, "お名前（カナ）、お名前（漢字）"},
        {"someone else under the number",
         "DELETE FROM \"M1_お客様マスタ\"; INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1KhADD1, "
         "M1EmaOsr, M1DmmOsr) VALUES ('0000700', '別人　花子', '東京都千代田区千代田１－１', '2', '1')",
         true, "お名前（カナ）、お名前（漢字）"},
        {"the same field changed", "UPDATE \"M1_お客様マスタ\" SET M1KhTEL1 = '03-9999-0000'", false,
         "電話番号１"},
        {"another field changed", "UPDATE \"M1_お客様マスタ\" SET M1KhMemo = 'ほかのメモ'", false, "メモ"},
        {"a mail counted and a bounce", "UPDATE \"M1_お客様マスタ\" SET M1SakEka = 9, M1EmaOsr = '3'", false,
         ""},
        {"a mail counted and a bounce", "UPDATE \"M1_お客様マスタ\" SET M1SakEka = 9, M1EmaOsr = '3'", true,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.deleting ? " / deleting" : " / changing"));
        // Every case uses the same number, so a row left by the case before would make the add
        // fail.
        site.master().exec("DELETE FROM \"M1_お客様マスタ\"");
        ASSERT_TRUE(store.add(customer("0000700", "山田　太郎")).ok());
        CustMstRec loaded;
        ASSERT_TRUE(store.load("0000700", loaded));
        if (*c.meanwhile)
            site.otherPc().exec(c.meanwhile);
        CustMstRec before;
        // `loaded` is what the screen knows, `before` is the row after the other PC was at work.
        // The checks below compare with `before`, so that the other PC's change must survive.
        ASSERT_TRUE(store.load("0000700", before));

        CustMstRec changed = loaded;
        // The edit touches the first telephone number only. The memo case is refused all the same:
        // a change in another field is enough.
        changed.M1KhTEL1 = "03-1111-2222";
        const StoreResult result = c.deleting ? store.remove(loaded) : store.modify(changed, loaded);
        CustMstRec after;
        const bool present = store.load("0000700", after);
        if (!*c.named) {
            ASSERT_TRUE(result.ok()) << result.message;
            EXPECT_EQ(present, !c.deleting);
            if (!c.deleting) {
                EXPECT_EQ(after.M1KhTEL1, "03-1111-2222");
                EXPECT_EQ(after.M1SakEka, before.M1SakEka);
                EXPECT_EQ(after.M1EmaOsr, before.M1EmaOsr);
            }
            continue;
        }
        EXPECT_EQ(result.outcome, StoreOutcome::ChangedMeanwhile);
        // The heading in front and the line break behind pin the list at both ends, so a label too
        // many or too few fails.
        EXPECT_NE(result.message.find("変更された項目：" + std::string(c.named) + "\n"), std::string::npos)
            << result.message;
        EXPECT_NE(result.message.find("0000700"), std::string::npos);
        ASSERT_TRUE(present);
        EXPECT_EQ(after, before); // untouched
    }
}

// Deleting the customer with the highest number does not give that number to
// the next new customer: another PC may still have it open.
TEST_F(CustStoreTest, ADeletedNumberIsNotOfferedAgain) {
    ASSERT_TRUE(store.add(customer("0000002", "二番")).ok());
    ASSERT_TRUE(store.add(customer("0000003", "三番")).ok());
    ASSERT_TRUE(store.remove(opened("0000003")).ok());
    // 0000003 was the highest and is gone, yet the offer goes on at 0000004 and does not return to
    // it.
    EXPECT_EQ(freeMemberNumbers(site.master(), "", 2), (std::vector<std::string>{"0000004", "0000005"}));
    // Under two shop digits the serial after them counts.
    ASSERT_TRUE(store.add(customer("1200009", "店12")).ok());
    ASSERT_TRUE(store.remove(opened("1200009")).ok());
    // Under "12" the last serial was 00009, so 00010 follows and gives 1200010. No number begins
    // with "13" yet, so its serial starts at 00001.
    EXPECT_EQ(freeMemberNumbers(site.master(), "12", 1), std::vector<std::string>{"1200010"});
    EXPECT_EQ(freeMemberNumbers(site.master(), "13", 1), std::vector<std::string>{"1300001"});
    // The mark outlives the deleted customer, and offering 1200010 and 1300001 above has not
    // raised it.
    EXPECT_EQ(memberNoHighWater(site.master(), ""), 1200009);
}

TEST_F(CustStoreTest, RemoveTakesTheCustomerAndItsWholeHistoryOnly) {
    insertCustomer(site.master(), "0000400", "高橋　四郎");
    insertCustomer(site.master(), "0000401", "伊藤　五郎");
    addHistory(site.master(), "0000400", 3, 2);
    addHistory(site.master(), "0000401", 1, 1);
    // History of a number without a customer row goes too.
    addHistory(site.master(), "0000999", 1, 1);

    ASSERT_TRUE(store.remove(opened("0000400")).ok());
    // There is no customer row here, so opened() passes the bare number; the removal still
    // succeeds and takes the history.
    ASSERT_TRUE(store.remove(opened("0000999")).ok());
    for (const auto& [table, column] : {std::pair{kCustomers, "M1KaiBan"}, std::pair{kDmHistory, "MBKaiBan"},
                                        std::pair{kMailHistory, "MCKaiBan"}}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(rowCount(site.master(), table, column, "0000400"), 0);
        EXPECT_EQ(rowCount(site.master(), table, column, "0000999"), 0);
    }
    // The neighbour has rows in all three tables, so a deletion without its condition on the
    // number would show in any of them.
    EXPECT_EQ(rowCount(site.master(), kCustomers, "M1KaiBan", "0000401"), 1);
    EXPECT_EQ(rowCount(site.master(), kDmHistory, "MBKaiBan", "0000401"), 1);
    EXPECT_EQ(rowCount(site.master(), kMailHistory, "MCKaiBan", "0000401"), 1);
}

TEST_F(CustStoreTest, RemoveThatFailsHalfWayLeavesEverythingAsItWas) {
    insertCustomer(site.master(), "0000500", "渡辺　六郎");
    addHistory(site.master(), "0000500", 2, 2);
    // The last of the three deletions is refused by the database.
    site.master().exec("CREATE TRIGGER refuse_mail_delete BEFORE DELETE ON \"MC_お客様メール履歴\" "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    // In SQLite, RAISE(ABORT) undoes only the refused statement and leaves the transaction open.
    // The store has to roll back the earlier deletions itself.
    const StoreResult result = store.remove(opened("0000500"));
    EXPECT_EQ(result.outcome, StoreOutcome::Failed);
    EXPECT_NE(result.message.find("何も削除されていません"), std::string::npos);
    // A transaction left open would hold the deletions pending and get in the way of the next
    // write.
    EXPECT_FALSE(site.master().inTransaction());
    EXPECT_EQ(rowCount(site.master(), kCustomers, "M1KaiBan", "0000500"), 1);
    EXPECT_EQ(rowCount(site.master(), kDmHistory, "MBKaiBan", "0000500"), 2);
    EXPECT_EQ(rowCount(site.master(), kMailHistory, "MCKaiBan", "0000500"), 2);
}

TEST_F(CustStoreTest, MemberNumbersAreValuesNeverSql) {
    insertCustomer(site.master(), "0000001", "一番");
    insertCustomer(site.master(), "0000002", "二番");
    addHistory(site.master(), "0000001", 1, 1);
    // Pasted between quotes into a statement, this would read = 'x' OR 'x'='x', which is true for
    // every row: exists would find someone, and remove would empty the tables.
    const std::string hostile = "x' OR 'x'='x";

    EXPECT_FALSE(store.exists(hostile));
    std::string status;
    EXPECT_EQ(store.name(hostile, status), "未登録");
    EXPECT_EQ(status, "NG");
    EXPECT_TRUE(store.remove(opened(hostile)).ok());
    EXPECT_EQ(rowCount(site.master(), kCustomers), 2);
    EXPECT_EQ(rowCount(site.master(), kDmHistory), 1);
    EXPECT_EQ(rowCount(site.master(), kMailHistory), 1);
}

TEST_F(CustStoreTest, NameIsTrimmedAndMissingCustomersAreUnregistered) {
    // A full-width space in front and two plain ones behind: both kinds are trimmed, while the one
    // between the names stays.
    insertCustomer(site.master(), "0000010", "　山本　七子  ");
    std::string status;
    EXPECT_EQ(store.name("0000010", status), "山本　七子");
    EXPECT_EQ(status, "OK");
    // `status` still says "OK" from the call before, so the "NG" below must have been written by
    // this one.
    EXPECT_EQ(store.name("", status), "未登録");
    EXPECT_EQ(status, "NG");
}

TEST_F(CustStoreTest, NeighboursInMemberNumberOrder) {
    for (const char* number : {"0000002", "0000005", "0000009"})
        insertCustomer(site.master(), number, "客");
    // The two empty outcomes differ in the entered number. 0000002 is itself a customer but the
    // first one, so it has no neighbour before it; 0000001 is no customer and nothing lies below
    // it, so there are no rows at all on that side.
    struct Case {
        const char* entered;
        bool before;
        NeighbourOutcome outcome;
        const char* found;
    } cases[] = {
        {"0000005", true, NeighbourOutcome::Found, "0000002"},
        {"0000002", true, NeighbourOutcome::NoNeighbour, ""},
        {"0000001", true, NeighbourOutcome::NoRows, ""},
        {"0000005", false, NeighbourOutcome::Found, "0000009"},
        {"0000009", false, NeighbourOutcome::NoNeighbour, ""},
        {"0000010", false, NeighbourOutcome::NoRows, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.entered) + (c.before ? " previous" : " next"));
        const Neighbour n = c.before ? store.previous(c.entered) : store.next(c.entered);
        EXPECT_EQ(n.outcome, c.outcome);
        EXPECT_EQ(n.memberNo, c.found);
    }
}

TEST_F(CustStoreTest, AValueWiderThanItsColumnIsReportedAndNothingIsWritten) {
    CustMstRec rec = customer("0000600", "山田　太郎");
    rec.M1KhTEL1 = "03-1234-5678-99"; // 15 bytes in a column of 14
    const StoreResult result = store.add(rec);
    EXPECT_EQ(result.outcome, StoreOutcome::Failed);
    // Named as the screen names it, never by the internal column name.
    EXPECT_EQ(result.message, "「電話番号１」が長すぎます（14バイトまで）");
    // The one field that is too long stops the whole row; it is not stored cut short.
    EXPECT_EQ(rowCount(site.master(), kCustomers), 0);
}

} // namespace
} // namespace tmv::customers
