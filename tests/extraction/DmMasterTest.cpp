/*
 * Checks the number series, the DM and mail master rows and the mail history against a master
 * database in a real file. A number is allocated by advancing the counter stored for its series,
 * so the tests compare both the returned number and the stored one. The file matters because two
 * child processes open it for themselves and allocate at the same time. The remaining tests store
 * or insert rows and read them back through the loaders and the memo lookups.
 */
#include "extraction/DmMaster.h"

#include "extraction/ExtractError.h"
#include "extraction/MasterSchema.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace tmv::extraction {
namespace {

class DmMasterTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = home_ / "TMV_MST.MDB";
        master_ = db::Database::open(path_, db::Database::Mode::ReadWriteCreate);
        createMasterSchema(master_);
    }

    // The row of the series must exist already, because the result is dereferenced without a test;
    // call it after an allocation or an insert.
    std::int64_t lastNumber(std::string_view series) {
        return std::get<std::int64_t>(*master_.scalar(
            "SELECT M5HatBan FROM \"M5_発番マスタ\" WHERE M5HatKey = ?", {std::string(series)}));
    }

    tmv::test::TempHome home_;
    std::filesystem::path path_;
    db::Database master_;
};

TEST_F(DmMasterTest, SeriesStartAtOneAndCountIndependently) {
    EXPECT_EQ(allocHatBan(master_, kSeriesDm), 1);
    EXPECT_EQ(allocHatBan(master_, kSeriesDm), 2);
    EXPECT_EQ(allocHatBan(master_, kSeriesMail), 1);
    EXPECT_EQ(lastNumber(kSeriesDm), 2);
    EXPECT_EQ(lastNumber(kSeriesMail), 1);
}

TEST_F(DmMasterTest, SeriesStopsAtTheLastFiveDigitNumber) {
    // Starting at 99998 leaves room for one allocation: 99999 is given out, the next call throws,
    // and the stored counter stays at 99999.
    master_.execute("INSERT INTO \"M5_発番マスタ\" (M5HatKey, M5HatBan) VALUES (?, ?)",
                    {std::string(kSeriesMail), std::int64_t{99998}});
    EXPECT_EQ(allocHatBan(master_, kSeriesMail), 99999);
    EXPECT_THROW(allocHatBan(master_, kSeriesMail), ExtractError);
    EXPECT_EQ(lastNumber(kSeriesMail), 99999);
}

TEST_F(DmMasterTest, TwoProcessesNeverGetTheSameNumber) {
    constexpr int kEach = 60;
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        const std::filesystem::path out = home_ / ("numbers" + std::to_string(child));
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 0;
            try {
                // The child opens its own connection, since an SQLite connection must not be used
                // across a fork.
                auto own = db::Database::open(path_);
                std::ofstream file(out);
                for (int i = 0; i < kEach; ++i)
                    file << allocHatBan(own, kSeriesDm) << "\n";
            } catch (...) {
                // No exception may leave the child's branch, or the child would go on running the
                // test as a second parent; the failure travels through the exit status.
                status = 1;
            }
            // _exit skips the destructors of the fixture, which belong to the parent. The number
            // file is already flushed, as its stream ended with the try block.
            _exit(status);
        }
        children.push_back(pid);
    }
    // Both children must have ended before their files are read.
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<int> numbers;
    for (int child = 0; child < 2; ++child) {
        std::ifstream in(home_ / ("numbers" + std::to_string(child)));
        int n = 0, count = 0;
        while (in >> n) {
            numbers.insert(n);
            ++count;
        }
        EXPECT_EQ(count, kEach);
    }
    // 120 different numbers with smallest 1 and largest 120 can only be 1 to 120 without a gap, so
    // nothing was given twice or lost.
    EXPECT_EQ(numbers.size(), 2u * kEach);
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), 2 * kEach);
    EXPECT_EQ(lastNumber(kSeriesDm), 2 * kEach);
}

TEST_F(DmMasterTest, DmRowsStoreLoadAndGiveTheirMemo) {
    DmMstRec rec;
    rec.M4DmmBan = "00003";
    rec.M4KihYot = "20240601";
    rec.M4KihMem = "  夏のセール  ";
    rec.M4TyuYts = 300;
    rec.M4TyuOvf = "2";
    storeDmMstRec(master_, rec);
    rec.M4PrnKaz = 120;
    storeDmMstRec(master_, rec); // the same number again replaces the row
    master_.execute("INSERT INTO \"M4_ＤＭマスタ\" (M4DmmBan, M4KihMem) VALUES ('00012', '秋')");

    auto row = master_.prepare("SELECT * FROM \"M4_ＤＭマスタ\" ORDER BY M4DmmBan");
    ASSERT_TRUE(row.step());
    // The same record takes both rows. After the first it holds 120 and "20240601", so the second
    // load has to clear them for its Null columns.
    DmMstRec loaded;
    loadDmMstRec(row, loaded);
    EXPECT_EQ(loaded, rec);
    ASSERT_TRUE(row.step());
    loadDmMstRec(row, loaded);
    EXPECT_EQ(loaded.M4PrnKaz, 0); // Null
    EXPECT_EQ(loaded.M4KihYot, "");

    // The row itself keeps the blanks around the memo, as the comparison above shows; the lookup
    // trims them.
    const NumberMemo memo = getDmMemo(master_, "00003");
    EXPECT_TRUE(memo.found);
    EXPECT_EQ(memo.memo, "夏のセール");
    const NumberMemo missing = getDmMemo(master_, "00004");
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.memo, "未登録");

    // "00012" is the higher of the two numbers.
    const NumberMemo newest = getNewestDmNo(master_);
    EXPECT_EQ(newest.number, "00012");
    EXPECT_EQ(newest.memo, "秋");
}

TEST_F(DmMasterTest, NewestOfAnEmptyTableIsNotRegistered) {
    const NumberMemo mail = getNewestMailNo(master_);
    EXPECT_FALSE(mail.found);
    EXPECT_EQ(mail.number, "");
    EXPECT_EQ(mail.memo, "未登録");
    master_.execute("INSERT INTO \"M6_メールマスタ\" (M6EmlBan, M6KihMem) VALUES ('00002', ' 件名 ')");
    EXPECT_EQ(getNewestMailNo(master_).memo, "件名");
}

TEST_F(DmMasterTest, MailHistoryRowLoadsWithNullsEmpty) {
    master_.execute("INSERT INTO \"MC_お客様メール履歴\" (MCEmlBan, MCKaiBan, MCPrnYMD) VALUES "
                    "('00001', '0000007', '20240501')");
    auto row = master_.prepare("SELECT * FROM \"MC_お客様メール履歴\"");
    ASSERT_TRUE(row.step());
    MailHistRec rec;
    // Old content shows that the Null column is really cleared.
    rec.MCPrnHMS = "old";
    loadMailHistRec(row, rec);
    EXPECT_EQ(rec, (MailHistRec{"00001", "0000007", "20240501", ""}));
}

} // namespace
} // namespace tmv::extraction
