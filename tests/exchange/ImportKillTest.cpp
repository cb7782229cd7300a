// The import's third step as a real process (the script driver under the code
// TMVV020: the program's own start, mapping, defaults, checks and run),
// killed with SIGKILL at random moments while it writes the customer master.
// After every kill the master is whole, holds the first rows of the file and
// each of them as the file gave it; a new run, skipping what it finds, adds
// the rest: no row lost, none twice.
#include "exchange/ImportData.h"
#include "exchange/ImportItems.h"
#include "exchange/ImportRun.h"
#include "extraction/CustMstRec.h"
#include "foundation/Chaining.h"
#include "launcher/WorkDbBuild.h"
#include "platform/codec/Cp932.h"
#include "tests/exchange/ExchangeSupport.h"
#include "tests/launcher/Fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>
#include <sys/wait.h>
#include <thread>

namespace tmv::test {
namespace {

using namespace std::chrono_literals;

constexpr int kRows = 20000;

std::string number(int i) {
    char text[16];
    std::snprintf(text, sizeof text, "34%05d", i);
    return text;
}
// What row i of the file stores as its kanji name and first address line.
std::string nameOf(int i) {
    return codec::toWide("客" + std::to_string(i));
}
std::string addressOf(int i) {
    return codec::toWide("東京都" + std::to_string(i % 97) + "番地");
}

class ImportKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.writeLogin("boss", "2");
        ASSERT_TRUE(launcher::createWorkDb(pc.local() / "TMV_TRN.MDB", master()).ok);
        pc.addExecutable(fs::path(TMV_EXCHANGE_TOOLS_DIR) / "tmv_exchange_driver", "TMVV020");
        std::string text = "番号,氏名,住所\r\n";
        for (int i = 1; i <= kRows; ++i)
            text += std::to_string(i) + ",客" + std::to_string(i) + ",東京都" + std::to_string(i % 97) + "番地\r\n";
        text_ = text;
        writeFile(pc.local() / "TMVV000.$$$", codec::toCp932(text));
        // The mapping of the last run comes back for the same first line.
        exchange::writeImportPrm(pc.local() / "TMVV000.PRM",
                                 importWithMapping(pc.home() / "顧客.csv",
                                                   {{exchange::kItemMemberNo, "001:番号"},
                                                    {exchange::kItemKanjiName1, "002:氏名"},
                                                    {exchange::kItemAddress1, "003:住所"}},
                                                   "34"));
        // F12 on the mapping, F12 on the defaults: the checks, then the run.
        setenv("TMV_DRIVE_TMVV020", "click:cmdF12|click:cmdF12", 1);
    }
    void TearDown() override { unsetenv("TMV_DRIVE_TMVV020"); }

    fs::path master() const { return pc.system() / "DATA" / "TMV_MST.MDB"; }
    fs::path journal() const { return pc.system() / "DATA" / "TMV_MST.MDB-journal"; }
    fs::path log() const { return pc.local() / "インポート結果.TXT"; }

    // Starts the step with its marker in place; answers the process id.
    int startImport() {
        EXPECT_TRUE(foundation::writeMenuDat(pc.local().string() + "/", "TMVM910"));
        fs::remove(log());
        return startDetached(pc.programs() / "TMVV020", {});
    }
    static void killNow(int pid) {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }

    // The stored customers in number order, each checked against its row of
    // the file; answers how many there are, or -1 when they are not the
    // file's first rows as it gave them.
    int storedPrefix(db::Database& db) {
        auto rows = db.prepare("SELECT M1KaiBan, M1KhNamZ, M1KhADD1 FROM " +
                               db::quoteIdentifier(extraction::kCustMstTable) + " ORDER BY M1KaiBan");
        int n = 0;
        while (rows.step()) {
            ++n;
            if (rows.text(0) != number(n) || rows.text(1) != nameOf(n) || rows.text(2) != addressOf(n)) {
                ADD_FAILURE() << "row " << n << ": " << rows.text(0) << " " << rows.text(1) << " " << rows.text(2);
                return -1;
            }
        }
        return n;
    }

    InstalledHome pc;
    std::string text_;
};

TEST_F(ImportKillTest, KilledWhileWritingTheMasterKeepsWholeRowsAndANewRunAddsTheRest) {
    // One whole run: how long the writing lasts here (from the master's
    // journal to the result log), to spread the kills over it.
    int pid = startImport();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitFor([&] { return fs::exists(journal()); }, 30s)) << ::testing::PrintToString(pc.messages());
    const auto writing = std::chrono::steady_clock::now();
    ASSERT_TRUE(waitFor([&] { return fs::exists(log()); }, 60s)) << ::testing::PrintToString(pc.messages());
    const auto full = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - writing);
    killNow(pid);
    {
        auto db = db::Database::open(master());
        ASSERT_EQ(storedPrefix(db), kRows);
    }

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long> moment(0, full.count());
    bool cutShort = false, cutMidway = false;
    for (int round = 0; round < 4; ++round) {
        {
            auto db = db::Database::open(master());
            db.execute("DELETE FROM " + db::quoteIdentifier(extraction::kCustMstTable));
        }
        pid = startImport();
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitFor([&] { return fs::exists(journal()) || fs::exists(log()); }, 30s));
        if (round % 2 == 1) {
            // Every other round after a first batch is in: a kill between two commits.
            auto reader = db::Database::open(master());
            reader.setBusyTimeout(5000);
            const std::string count = "SELECT COUNT(*) FROM " + db::quoteIdentifier(extraction::kCustMstTable);
            waitFor([&] { return std::get<std::int64_t>(*reader.scalar(count)) > 0; }, 30s);
            // The first such round kills at once, so that one kill lands
            // between two commits however fast the rest of the run goes on a
            // machine whose load changes; the second at a random moment.
            if (round == 3)
                std::this_thread::sleep_for(std::chrono::milliseconds(moment(random) / 4));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(moment(random)));
        }
        killNow(pid);

        auto db = db::Database::open(master()); // a journal left behind is rolled back here
        ASSERT_EQ(std::get<std::string>(*db.scalar("PRAGMA integrity_check")), "ok");
        const int kept = storedPrefix(db);
        ASSERT_GE(kept, 0) << "round " << round;
        cutShort = cutShort || kept < kRows;
        cutMidway = cutMidway || (kept > 0 && kept < kRows);

        // A new run finds the kept rows as duplicates and skips them all.
        exchange::ImportSettings s;
        s.header = true;
        s.memberHead = "34";
        s.column[exchange::kItemMemberNo] = 1;
        s.column[exchange::kItemKanjiName1] = 2;
        s.column[exchange::kItemAddress1] = 3;
        exchange::ImportRunHooks hooks;
        int asked = 0;
        hooks.askDuplicate = [&](const exchange::DuplicatePair&) {
            ++asked;
            return exchange::DuplicateAnswer{exchange::DuplicateAnswer::Skip, false, true};
        };
        const exchange::ImportRunResult again = runImport(db, text_, s, {"2", "", "", "顧客.csv"}, hooks);
        ASSERT_TRUE(again.ok) << again.message;
        EXPECT_EQ(again.added, kRows - kept) << "round " << round;
        EXPECT_EQ(asked, kept > 0 ? 1 : 0);
        EXPECT_EQ(storedPrefix(db), kRows) << "round " << round;
    }
    EXPECT_TRUE(cutShort && cutMidway) << "no kill landed between two commits (" << full.count() << " ms)";
}

} // namespace
} // namespace tmv::test
