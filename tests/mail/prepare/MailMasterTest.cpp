// The mail master routines on a real master database made by the suite's
// own schema.
#include "mail/prepare/MailMaster.h"

#include "extraction/MasterSchema.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

namespace tmv::mail {
namespace {

// Stores, finds, counts and deletes mail rows in a database that each test creates anew, with
// createMasterSchema making the tables before the first call. Most records come from sample, go in
// through SP_StoreMailMstRec and come back through findMailMstRec, where whole records are
// compared. Raw INSERT statements set up null columns and history rows.
class MailMasterTest : public ::testing::Test {
protected:
    void SetUp() override {
        master = db::Database::open(home / "TMV_MST.MDB", db::Database::Mode::ReadWriteCreate);
        extraction::createMasterSchema(master);
    }
    // Declared before master and so destroyed after it: the database object goes first, then the
    // home that holds its file.
    test::TempHome home;
    db::Database master;
};

// Fills each field with its own value; the counts 1500 and 1499 and the two dates differ, so
// swapped columns would show up in a comparison. The path is only text here, no such file is made.
MailMstRec sample(const std::string& number) {
    MailMstRec rec;
    rec.EmlBan = number;
    rec.KihYot = "20250401";
    rec.KihMem = "春のご案内  "; // trailing blanks are stored as they are
    rec.HbnFnm = "/srv/TMV_SYS/ELHB/HN" + number + ".TXT";
    rec.TyuYts = 1500;
    rec.TyuOvf = "2";
    rec.PrnYMD = "20250402";
    rec.PrnHMS = "101500";
    rec.PrnKaz = 1499;
    return rec;
}

TEST_F(MailMasterTest, StoredRowsReadBackUnchangedAndEditRewritesOnlyItsRow) {
    const MailMstRec first = sample("00012"), second = sample("00013");
    ASSERT_TRUE(SP_StoreMailMstRec(master, first, StoreMode::Add));
    ASSERT_TRUE(SP_StoreMailMstRec(master, second, StoreMode::Add));
    MailMstRec read;
    ASSERT_TRUE(findMailMstRec(master, "00012", read));
    EXPECT_EQ(read, first);

    // PrnKaz goes from 1499 to 0, so a zero has to be written and not skipped as empty.
    MailMstRec changed = first;
    changed.KihMem = "夏のご案内";
    changed.PrnKaz = 0;
    EXPECT_TRUE(SP_StoreMailMstRec(master, changed, StoreMode::Edit));
    ASSERT_TRUE(findMailMstRec(master, "00012", read));
    EXPECT_EQ(read, changed);
    ASSERT_TRUE(findMailMstRec(master, "00013", read));
    EXPECT_EQ(read, second);

    // Editing a number without a row answers false and inserts nothing, while adding a number
    // already taken throws.
    EXPECT_FALSE(SP_StoreMailMstRec(master, sample("00099"), StoreMode::Edit));
    EXPECT_FALSE(findMailMstRec(master, "00099", read));
    EXPECT_THROW(SP_StoreMailMstRec(master, first, StoreMode::Add), db::DbError); // number taken
}

TEST_F(MailMasterTest, NullColumnsLoadAsEmptyTextsAndZero) {
    master.execute("INSERT INTO \"M6_メールマスタ\" (M6EmlBan) VALUES ('00001')");
    // Filled beforehand, so a field that the load left alone would keep its sample value and fail
    // the comparison.
    MailMstRec rec = sample("77777");
    ASSERT_TRUE(findMailMstRec(master, "00001", rec));
    MailMstRec expected;
    expected.EmlBan = "00001";
    EXPECT_EQ(rec, expected);
}

TEST_F(MailMasterTest, ASubjectTooWideForItsColumnIsRefusedAndNothingIsWritten) {
    MailMstRec rec = sample("00001");
    // 49 one-byte letters and 25 kana of two bytes each in CP932 give the 99.
    rec.KihMem = std::string(49, 'x') + "あああああああああああああああああああああああああ"; // 99 bytes
    EXPECT_THROW(SP_StoreMailMstRec(master, rec, StoreMode::Add), db::DbError);
    EXPECT_FALSE(findMailMstRec(master, "00001", rec));
}

TEST_F(MailMasterTest, SubjectLookUpComparesTheNumberAsStored) {
    ASSERT_TRUE(SP_StoreMailMstRec(master, sample("00012"), StoreMode::Add));
    master.execute("INSERT INTO \"M6_メールマスタ\" (M6EmlBan) VALUES ('00020')");
    struct Case {
        const char* number;
        const char* status;
        const char* subject;
    };
    // "12" is not padded to 00012, a null subject still counts as registered, and the text with
    // quotes is compared as a plain value. The subject of 00012 comes back without its two
    // trailing blanks.
    for (const Case c : {Case{"00012", "OK", "春のご案内"}, Case{"12", "NG", "未登録"},
                         Case{"00020", "OK", ""}, Case{"' OR '1'='1", "NG", "未登録"}}) {
        std::string status, subject;
        SP_GetMailSubject(master, c.number, status, subject);
        EXPECT_EQ(status, c.status) << c.number;
        EXPECT_EQ(subject, c.subject) << c.number;
    }
}

TEST_F(MailMasterTest, HistoryIsCountedPerNumberAndDeletingRemovesOnlyTheRow) {
    ASSERT_TRUE(SP_StoreMailMstRec(master, sample("00012"), StoreMode::Add));
    for (const char* member : {"0000001", "0000002"})
        master.execute("INSERT INTO \"MC_お客様メール履歴\" (MCEmlBan, MCKaiBan) VALUES ('00012', ?)",
                       {std::string(member)});
    // Shares a member with mail 00012, so the count of 2 shows that only the mail number decides.
    master.execute("INSERT INTO \"MC_お客様メール履歴\" (MCEmlBan, MCKaiBan) VALUES ('00013', '0000001')");
    EXPECT_EQ(SP_CountMailHistory(master, "00012"), 2);
    EXPECT_EQ(SP_CountMailHistory(master, "00014"), 0);
    EXPECT_EQ(deleteMailMstRec(master, "00012"), 1);
    MailMstRec rec;
    EXPECT_FALSE(findMailMstRec(master, "00012", rec));
    EXPECT_EQ(SP_CountMailHistory(master, "00012"), 2);
}

TEST(MailNumber, FiveDigits) {
    EXPECT_EQ(formatMailNo(7), "00007");
    EXPECT_EQ(formatMailNo(0), "00000");
    EXPECT_EQ(formatMailNo(12345), "12345");
}

} // namespace
} // namespace tmv::mail
