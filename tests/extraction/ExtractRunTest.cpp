/*
 * Runs whole extractions on the sample customers and checks the key file, the counts and the work
 * tables. A case starts from a cleared condition record, switches on a few conditions and runs
 * through the work database, which reaches the customers by way of the attached master; the key
 * file is then read back and compared with a set of member numbers. The clock is fixed because
 * ages, months since a date and the time stamp in the key records depend on it. The later tests
 * cover run modes, random picks, refused conditions and failures.
 */
#include "extraction/ExtractRun.h"

#include "extraction/ExtractError.h"
#include "extraction/KeyFile.h"
#include "platform/codec/Cp932.h"
#include "tests/extraction/ExtractFixture.h"
#include "tests/support/TempHome.h"

#include "platform/records/Permissions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tmv::extraction {
namespace {

using namespace tmv::extraction::test;

// Ages and month limits in the expected sets hold for this date only, so each run here takes its
// options from this function.
ExtractOptions fixedClock() {
    ExtractOptions options;
    options.now = [] { return std::string(kNow); };
    return options;
}

// A cleared record with some conditions set by the case.
ExtractCondRec record(const std::function<void(ExtractCondRec&)>& set) {
    // Cleared before the case sets its slots; the other way round would wipe them.
    ExtractCondRec cond;
    clearExtractCond(cond, Purpose::None);
    set(cond);
    return cond;
}

class ExtractRunTest : public ::testing::Test {
protected:
    // The customers are committed through the master connection, and the runs read them through
    // the work connection.
    void SetUp() override {
        dbs_ = openTestDatabases(home_.path());
        insertSampleCustomers(dbs_.master);
    }

    // Runs in create mode and answers the members of the key file.
    std::set<std::string> extract(const ExtractCondRec& cond, Purpose purpose = Purpose::None,
                                  ExtractResult* result = nullptr) {
        // Can be called repeatedly within a test, since a create run replaces the key file of the
        // call before.
        ExtractRequest request;
        request.mode = RunMode::Create;
        request.purpose = purpose;
        request.keyPath = keyPath();
        ExtractResult r = runExtract(dbs_.work, cond, request, fixedClock());
        if (result)
            *result = r;
        // With no random pick, every customer found is also written.
        EXPECT_EQ(r.count, r.written);
        return keyFileMembers(keyPath());
    }

    std::filesystem::path keyPath() const { return home_ / "TMVC100.KEY"; }

    tmv::test::TempHome home_;
    TestDatabases dbs_;
};

struct RunCase {
    const char* name;
    std::function<void(ExtractCondRec&)> set;
    Purpose purpose;
    std::set<std::string> expected;
};

// Switches on one condition: the mode slot gets `how` and the listed slots get their texts. Slots
// not listed keep their cleared values, so an omitted upper bound stays open. Calling it for
// several modes combines the conditions in one record.
void andAlso(ExtractCondRec& c, int mode, std::initializer_list<std::pair<int, const char*>> values,
             std::string_view how = kModeAndAlso) {
    c[mode] = how;
    for (auto [slotNo, text] : values)
        c[slotNo] = text;
}

TEST_F(ExtractRunTest, ConditionRecordsChooseTheirCustomers) {
    using namespace slot;
    const std::string_view inc = kModeInclude, exc = kModeExclude;
    // The two sets divide all forty customers: 7 + 14 women and 6 + 13 men.
    const std::set<std::string> women = unite(members({2, 4, 5, 7, 9, 11, 13}), evens(14, 40));
    const std::set<std::string> men = unite(members({1, 3, 6, 8, 10, 12}), odds(15, 39));
    const std::vector<RunCase> cases = {
        {"cleared record chooses everybody", [](auto&) {}, Purpose::None, allMembers()},
        {"sex",
         [](auto& c) {
             andAlso(c, kSexMode, {{kSex, "2"}});
         },
         Purpose::None, women},
        {"address part",
         [](auto& c) {
             // The text may stand anywhere in the address: 2 and 3 live in a 中央区 of Tokyo, 5 in
             // the one of Osaka.
             andAlso(c, kAddressMode, {{kAddress, "中央"}});
         },
         Purpose::None, members({2, 3, 5})},
        {"address with a quote",
         [](auto& c) {
             // The quote must reach the comparison as part of the text and not end a string in the
             // SQL.
             andAlso(c, kAddressMode, {{kAddress, "O'Brien"}});
         },
         Purpose::None, members({7})},
        {"percent sign is no wildcard",
         [](auto& c) {
             // Customer 9 has "1000" at this place and would be found too if % stood for any text.
             andAlso(c, kAddressMode, {{kAddress, "100%"}});
         },
         Purpose::None, members({8})},
        {"underscore is no wildcard",
         [](auto& c) {
             // Customer 11 has "AXB" and would be found too if _ stood for any character.
             andAlso(c, kAddressMode, {{kAddress, "A_B"}});
         },
         Purpose::None, members({10})},
        {"asterisk is no wildcard",
         [](auto& c) {
             andAlso(c, kAddressMode, {{kAddress, "*"}});
         },
         Purpose::None, members({12})},
        {"member range",
         [](auto& c) {
             andAlso(c, kMemberMode, {{kMemberFrom, "0000010"}, {kMemberTo, "0000015"}});
         },
         Purpose::None, members({}, {{10, 15}})},
        {"first visit up to a date, zero from-date open",
         [](auto& c) {
             // A from-date of zeros sets no lower bound, so the empty first visits of 6, 11, 12
             // and 13 count as early enough. Customer 2, first seen on 20150301, is too late.
             andAlso(c, kFirstVisitMode, {{kFirstVisitFrom, "00000000"}, {kFirstVisitTo, "20141231"}});
         },
         Purpose::None, members({1, 3, 6, 10, 11, 12, 13})},
        {"postal code digits",
         [](auto& c) {
             // Without a tail the digits may stand anywhere in the postal code. Customers 12 and
             // 13 are found because 2310001 and 2310002 contain "100" from their third digit.
             andAlso(c, kZipMode, {{kZipHead, "100"}, {kZipTail, ""}});
         },
         Purpose::None, members({1, 2, 7, 8, 9, 10, 11, 12, 13})},
        {"postal code both parts, tail trimmed",
         [](auto& c) {
             // With both parts given they form the code 1040061, after the blank behind the tail
             // is dropped.
             andAlso(c, kZipMode, {{kZipHead, "104"}, {kZipTail, "0061 "}});
         },
         Purpose::None, members({3})},
        {"birth months January and March",
         [](auto& c) {
             // The flags are consecutive, one slot per month, so an offset of 2 is March. Customer
             // 3 is found although its birth date, 00000315, has no year.
             andAlso(c, kBirthMonthMode, {{kBirthMonthFirst, "1"}, {kBirthMonthFirst + 2, "1"}});
         },
         Purpose::None, members({3, 6, 8, 9, 12})},
        {"registering shop",
         [](auto& c) {
             andAlso(c, kShopMode, {{kShop, "0004"}});
         },
         Purpose::None, members({8, 9})},
        {"birth date range",
         [](auto& c) {
             // Customer 4 is inside the range with its incomplete date 19840000, while 3 with
             // 00000315 lies below it.
             andAlso(c, kBirthDateMode, {{kBirthDateFrom, "19800101"}, {kBirthDateTo, "19851231"}});
         },
         Purpose::None, members({1, 2, 4})},
        {"number of DMs",
         [](auto& c) {
             // The fixture stores the number modulo 4, so a count of 3 selects 3, 7, 11 and so on.
             andAlso(c, kDmCountMode, {{kDmCountFrom, "3"}, {kDmCountTo, "3"}});
         },
         Purpose::None, members({3, 7, 11, 15, 19, 23, 27, 31, 35, 39})},
        {"number of mails from 2",
         [](auto& c) {
             andAlso(c, kMailCountMode, {{kMailCountFrom, "2"}});
         },
         Purpose::None, members({2, 5, 8, 11, 14, 17, 20, 23, 26, 29, 32, 35, 38})},
        {"a month since the last mail",
         [](auto& c) {
             // The plain customers were mailed on 1 May, less than a month before 31 May, and drop
             // out. Those with no mail date (6, 9, 10 and 11) count as long enough ago.
             andAlso(c, kMailMonthsMode, {{kMailMonths, "1"}});
         },
         Purpose::None, members({1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12})},
        {"birthday",
         [](auto& c) {
             andAlso(c, kBirthdayMode, {{kBirthday, "0515"}});
         },
         Purpose::None, members({1})},
        {"current points",
         [](auto& c) {
             // Both bounds belong to the range: customer 2 has exactly 100 points and customer 1
             // exactly 500.
             andAlso(c, kPointsMode, {{kPointsFrom, "100"}, {kPointsTo, "500"}});
         },
         Purpose::None, members({1, 2, 9, 10, 12, 13})},
        {"purchase total in thousands",
         [](auto& c) {
             // The bounds are in thousands of yen, so this means 100000 to 200000: customer 1 has
             // 120000 and 13 has 150000.
             andAlso(c, kPurchaseMode, {{kPurchaseFrom, "100"}, {kPurchaseTo, "200"}});
         },
         Purpose::None, members({1, 13})},
        {"three months since the last DM, never sent included",
         [](auto& c) {
             // Customer 5 got a DM on 1 March, which is not yet three months before 31 May. The
             // empty dates of 3, 6, 10 and 11 are included.
             andAlso(c, kDmMonthsMode, {{kDmMonths, "3"}});
         },
         Purpose::None, members({1, 2, 3, 4, 6, 8, 9, 10, 11, 12})},
        {"mail consent needs an address",
         [](auto& c) {
             // Customer 11 consents but has no mail address and is left out. Purpose EL, tested
             // further down, looks at the consent alone and keeps 11.
             andAlso(c, kMailConsentMode, {{kMailConsent, "1"}});
         },
         Purpose::None, members({1, 2, 3, 5, 7, 9, 10, 12}, {{14, 40}})},
        {"refusing DM",
         [](auto& c) {
             // The Null consent of customer 5 is not a refusal here, although purpose DM drops it.
             andAlso(c, kDmConsentMode, {{kDmConsent, "2"}});
         },
         Purpose::None, members({3, 9})},
        {"mail kinds PC and not set",
         [](auto& c) {
             // Those left out have kind "2"; an empty kind, as with 4, 6 and 11, is covered by the
             // second flag.
             andAlso(c, kMailKindMode, {{kMailKindPc, "1"}, {kMailKindUnset, "1"}});
         },
         Purpose::None, without(allMembers(), {2, 8, 12})},
        {"classification items",
         [](auto& c) {
             // Slot 78 stands for item "01" and slot 80 for "03", so customers 2 and 12 with "02"
             // are not chosen.
             andAlso(c, kClassMode[0], {{78, "1"}, {80, "1"}});
         },
         Purpose::None, members({1, 3, 5, 10, 13})},
        {"include alone chooses everybody",
         [=](auto& c) {
             // An include condition adds to what other conditions chose. With no and-also
             // condition beside it everybody is chosen already, so it changes nothing.
             andAlso(c, kAddressMode, {{kAddress, "中央"}}, inc);
         },
         Purpose::None, allMembers()},
        {"and also or include",
         [=](auto& c) {
             andAlso(c, kSexMode, {{kSex, "2"}});
             // Of the three customers with this address, 2 and 5 are women already; the condition
             // adds only 3.
             andAlso(c, kAddressMode, {{kAddress, "中央"}}, inc);
         },
         Purpose::None, unite(women, members({3}))},
        {"exclude memo",
         [=](auto& c) {
             // The memo is searched for the text as a part, so 退会済 (9) and 退会予定 (13) are excluded
             // along with 退会 (4).
             andAlso(c, kMemoMode, {{kMemo, "退会"}}, exc);
         },
         Purpose::None, without(allMembers(), {4, 9, 13})},
        {"purpose DM drops refusals and Null", [](auto&) {}, Purpose::DM, without(allMembers(), {3, 5, 9})},
        {"purpose EL drops refusals and Null", [](auto&) {}, Purpose::EL,
         without(allMembers(), {4, 6, 8, 13})},
        {"rank with a tie in the total",
         [](auto& c) {
             // Customer 7 leads with 500000, then 3 and 12 share 300000 and take positions 2 and
             // 3.
             andAlso(c, kRankMode, {{kRankFrom, "1"}, {kRankTo, "3"}});
         },
         Purpose::None, members({7, 3, 12})},
        {"rank positions inside a tie",
         [](auto& c) {
             // Customers 10 and 11 both have 60000. The lower member number comes first, so 10 is
             // seventh and 11 eighth; equal totals do not share a position.
             andAlso(c, kRankMode, {{kRankFrom, "7"}, {kRankTo, "7"}});
         },
         Purpose::None, members({10})},
        {"no purchase total ranks last",
         [](auto& c) {
             // Null ranks behind even a total of 0: customer 4 is 39th and 6 is 40th.
             andAlso(c, kRankMode, {{kRankFrom, "40"}, {kRankTo, ""}});
         },
         Purpose::None, members({6})},
        {"rank exclude",
         [=](auto& c) {
             // Customer 12 has the same total as 3 but stands at position 3, so it stays.
             andAlso(c, kRankMode, {{kRankFrom, ""}, {kRankTo, "2"}}, exc);
         },
         Purpose::None, without(allMembers(), {7, 3})},
        {"age range",
         [](auto& c) {
             // Customer 4 is exactly 40 and belongs to the range. Customer 3 has no birth year;
             // its stored age of 30 from 2010 has grown to 44.
             andAlso(c, kAgeMode, {{kAgeFrom, "40"}, {kAgeTo, "49"}});
         },
         Purpose::None, members({1, 2, 3, 4, 13})},
        {"age without bounds is everybody", [](auto& c) { andAlso(c, kAgeMode, {}); }, Purpose::None,
         allMembers()},
        {"age nobody has chooses nobody",
         [](auto& c) {
             // The oldest customer is 99, so the age step leaves an empty working set, which must
             // not be mistaken for "no condition".
             andAlso(c, kAgeMode, {{kAgeFrom, "90"}, {kAgeTo, "95"}});
         },
         Purpose::None,
         {}},
        {"age exclude",
         [=](auto& c) {
             andAlso(c, kAgeMode, {{kAgeFrom, "20"}, {kAgeTo, "29"}}, exc);
         },
         Purpose::None, without(allMembers(), {5, 8, 9})},
        {"rank and age together",
         [](auto& c) {
             // The top five are 7, 3, 12, 13 and 1; of these 7 is 33 and 12 is 54, which leaves
             // three.
             andAlso(c, kRankMode, {{kRankFrom, "1"}, {kRankTo, "5"}});
             andAlso(c, kAgeMode, {{kAgeFrom, "40"}, {kAgeTo, "49"}});
         },
         Purpose::None, members({1, 3, 13})},
        // Rank and age combined with the main condition: positions and ages
        // still count over the whole master.
        {"women among the top five by purchase",
         [](auto& c) {
             andAlso(c, kSexMode, {{kSex, "2"}});
             // Ranking the women alone would give 7, 13, 2, 11 and 5. Ranked over everybody, only
             // 7 and 13 are in the top five.
             andAlso(c, kRankMode, {{kRankFrom, "1"}, {kRankTo, "5"}});
         },
         Purpose::None, members({7, 13})},
        {"men or the top two by purchase",
         [=](auto& c) {
             andAlso(c, kSexMode, {{kSex, "1"}});
             // The top two are 7 and 3, and 3 is a man already, so the include adds 7.
             andAlso(c, kRankMode, {{kRankFrom, "1"}, {kRankTo, "2"}}, inc);
         },
         Purpose::None, unite(men, members({7}))},
        {"women but not the top one",
         [=](auto& c) {
             andAlso(c, kSexMode, {{kSex, "2"}});
             andAlso(c, kRankMode, {{kRankFrom, "1"}, {kRankTo, "1"}}, exc);
         },
         Purpose::None, without(women, {7})},
        {"include age alone chooses everybody",
         [=](auto& c) {
             andAlso(c, kAgeMode, {{kAgeFrom, "40"}, {kAgeTo, "49"}}, inc);
         },
         Purpose::None, allMembers()},
        // 13 leaves by its memo, 3 by refusing DM.
        {"top five for a DM, without 退会",
         [=](auto& c) {
             andAlso(c, kRankMode, {{kRankFrom, "1"}, {kRankTo, "5"}});
             andAlso(c, kMemoMode, {{kMemo, "退会"}}, exc);
         },
         Purpose::DM, members({1, 7, 12})},
        // Customers that the age condition adds face the exclusions and the
        // purpose like every other: 9 leaves by its memo, 5 (consent Null) and
        // 3 (refusing) by the purpose.
        {"added by age, then excluded and purpose",
         [=](auto& c) {
             andAlso(c, kSexMode, {{kSex, "1"}});
             andAlso(c, kAgeMode, {{kAgeFrom, "20"}, {kAgeTo, "29"}}, inc);
             andAlso(c, kMemoMode, {{kMemo, "退会"}}, exc);
         },
         Purpose::DM, without(men, {3})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ExtractResult result;
        EXPECT_EQ(extract(record(c.set), c.purpose, &result), c.expected);
        // The reported count is checked as well as the file, since a set would hide a customer
        // written twice.
        EXPECT_EQ(result.count, static_cast<std::int64_t>(c.expected.size()));
    }
}

TEST_F(ExtractRunTest, KeyFileHoldsOneRecordPerCustomerInMemberOrder) {
    const auto cond = record([](auto& c) {
        andAlso(c, slot::kMemberMode, {{2, "0000001"}, {3, "0000003"}});
    });
    extract(cond);
    // A record is 7 bytes of member number, a blank, the 14 digits of the clock and 26 blanks: 48
    // bytes, with no line end between records.
    std::string expected;
    for (const char* no : {"0000001", "0000002", "0000003"})
        expected += std::string(no) + " " + kNow + std::string(26, ' ');
    EXPECT_EQ(tmv::test::readFile(keyPath()), expected);
}

// Customers registered out of member-number order (the master gives them in
// the order they were stored) still make a key file in the bytewise order of
// the member numbers, for every purpose and for a rank range: numbers of
// different lengths, half-width kana (bytes above 0x7F), and a number longer
// than eight bytes in UTF-8 among them.
TEST_F(ExtractRunTest, KeyFileIsInMemberOrderWhateverOrderTheMasterStoresThem) {
    const std::vector<std::vector<std::string>> masters = {
        {"0000300", "0000007", "0000120", "0000001", "0000099"},
        {"0000300", "ｱ0001", "00003", "000030", "0000007", "ｱ0000", "0000299"},
        {"0000300", "ｱ000001", "0000001", "ｱ00000"},
        {"0000300", "0000002", "00001", "0000001", "ｱ000001"}, // the longer number comes last
    };
    // The range covers everybody, so it sends the run through the ranking without changing who is
    // chosen.
    const auto rank = [](ExtractCondRec& c) { andAlso(c, slot::kRankMode, {{slot::kRankFrom, "1"}, {slot::kRankTo, "999"}}); };
    for (const auto& members : masters) {
        dbs_.master.exec("DELETE FROM \"M1_お客様マスタ\"");
        for (const auto& no : members)
            dbs_.master.execute("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhADD1, M1EmaAdr, M1DmmOsr, M1EmaOsr) "
                                "VALUES (?, '東京都', 'a@example.jp', '1', '1')",
                                {no});
        // The key file blank-pads them to seven CP932 bytes; its reader gives
        // them back as the master holds them.
        std::vector<std::string> expected = members;
        // std::string compares bytes as unsigned values, which is the order wanted: "0000299",
        // "00003", "000030", "0000300", and after them the kana numbers, whose first byte is 0xEF.
        std::sort(expected.begin(), expected.end());
        for (const bool ranked : {false, true}) {
            for (const Purpose purpose : {Purpose::None, Purpose::DM, Purpose::EL}) {
                SCOPED_TRACE(members.front() + (ranked ? " ranked" : "") + " purpose " +
                             std::to_string(static_cast<int>(purpose)));
                ExtractRequest request;
                request.mode = RunMode::Create;
                request.purpose = purpose;
                request.keyPath = keyPath();
                ExtractCondRec cond;
                // The presets of the purpose come first and the rank condition is added to them.
                clearExtractCond(cond, purpose);
                if (ranked)
                    rank(cond);
                EXPECT_EQ(runExtract(dbs_.work, cond, request, fixedClock()).count,
                          static_cast<std::int64_t>(members.size()));
                EXPECT_EQ(readExtractKeys(keyPath()), expected);
            }
        }
    }
}

// Work tables that an earlier build left in the work database file go with
// the next run; the run's own stay out of the file.
TEST_F(ExtractRunTest, WorkTablesOfTheFileAreDroppedAndNoneAreWrittenIntoIt) {
    dbs_.work.exec("CREATE TABLE main.\"Work抽出A\" (M1KaiBan TEXT)");
    dbs_.work.exec("CREATE TABLE main.\"Work抽出4\" (TmpKaiBan TEXT)");
    // An age condition is used because it makes the run build work tables, among them one with the
    // name of a leftover.
    extract(record([](auto& c) { andAlso(c, slot::kAgeMode, {{slot::kAgeFrom, "40"}, {slot::kAgeTo, "49"}}); }));
    EXPECT_FALSE(dbs_.work.scalar("SELECT 1 FROM main.sqlite_master WHERE name LIKE 'Work%'"));
    // The run's own table lives in the temporary schema of this connection and is still there
    // after the run.
    EXPECT_TRUE(dbs_.work.scalar("SELECT 1 FROM temp.sqlite_master WHERE name = 'Work抽出4'"));
}

// A run that reads the attached master from end to end holds its page cache
// small meanwhile and sets it back afterwards, for every later statement of
// the program; a master whose row ids run far beyond its number of customers
// is read as any other.
TEST_F(ExtractRunTest, ScanOfTheMasterLeavesItsCacheSizeAndCopesWithSparseRowIds) {
    // A negative cache size counts KiB in SQLite, and -3000 is set here so that a restored value
    // can be recognised.
    dbs_.work.exec("PRAGMA master.cache_size = -3000");
    // A row id close to the 64-bit limit would make a run that stepped through the ids, or took
    // the highest as a row count, endless or wrong.
    dbs_.master.exec("UPDATE \"M1_お客様マスタ\" SET rowid = 9000000000000000000 WHERE M1KaiBan = '0000040'");
    ExtractResult result;
    EXPECT_EQ(extract(record([](auto&) {}), Purpose::None, &result), allMembers());
    EXPECT_EQ(result.count, 40);
    EXPECT_EQ(dbs_.work.scalar("PRAGMA master.cache_size"), db::Value(std::int64_t{-3000}));
    // The plain table name may also reach a table of the work database:
    // then no cache size changes either.
    dbs_.work.exec("CREATE TABLE main.\"M1_お客様マスタ\" AS SELECT * FROM master.\"M1_お客様マスタ\" "
                   "WHERE M1KaiBan <= '0000005'");
    // SQLite looks up a plain table name in main before attached databases, so the next run reads
    // the five copied customers. Both cache sizes must be unchanged after it.
    dbs_.work.exec("PRAGMA main.cache_size = -1234");
    EXPECT_EQ(extract(record([](auto&) {})), members({}, {{1, 5}}));
    EXPECT_EQ(dbs_.work.scalar("PRAGMA main.cache_size"), db::Value(std::int64_t{-1234}));
    EXPECT_EQ(dbs_.work.scalar("PRAGMA master.cache_size"), db::Value(std::int64_t{-3000}));
}

TEST_F(ExtractRunTest, CountModeLeavesTheKeyFileAlone) {
    tmv::test::writeFile(keyPath(), "old");
    ExtractRequest request;
    request.mode = RunMode::Count;
    request.keyPath = keyPath();
    std::vector<int> steps;
    ExtractOptions options = fixedClock();
    options.onStep = [&](int s) { steps.push_back(s); };
    const auto result = runExtract(dbs_.work, record([](auto&) {}), request, options);
    EXPECT_EQ(result.count, 40);
    EXPECT_EQ(result.written, 0);
    // Counting reports all seven steps in order, although nothing is written.
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(tmv::test::readFile(keyPath()), "old");
}

TEST_F(ExtractRunTest, NobodyFoundRemovesOrKeepsTheOldKeyFileByMode) {
    // The range starts above every member number and has no upper end.
    const auto nobody = record([](auto& c) { andAlso(c, slot::kMemberMode, {{2, "9999990"}, {3, ""}}); });
    ExtractRequest request;
    request.keyPath = keyPath();

    // The old file has the length of one key record.
    tmv::test::writeFile(keyPath(), std::string(48, 'x'));
    request.mode = RunMode::CreateKeepOld;
    EXPECT_EQ(runExtract(dbs_.work, nobody, request, fixedClock()).count, 0);
    EXPECT_EQ(tmv::test::readFile(keyPath()), std::string(48, 'x'));

    // In create mode an empty result removes the old file, so nobody can take the earlier
    // customers for the result of this run.
    request.mode = RunMode::Create;
    EXPECT_EQ(runExtract(dbs_.work, nobody, request, fixedClock()).count, 0);
    EXPECT_FALSE(std::filesystem::exists(keyPath()));
    // Nor a temporary of the key file that was never saved.
    for (const auto& entry : std::filesystem::directory_iterator(home_.path()))
        EXPECT_EQ(entry.path().filename().string().find(".TMVC100.KEY"), std::string::npos) << entry.path();
}

// The shared key folder swapped for a link to a folder of the user: a create
// run neither removes nor replaces the user's file of the same name there,
// and the refusal names the file.
TEST_F(ExtractRunTest, AKeyFolderThatIsALinkIsRefusedAndWhatItLeadsToIsKept) {
    const std::filesystem::path shared = home_ / "TMV_SYS";
    records::makeSharedFolder(shared);
    const std::filesystem::path mine = home_ / "mine";
    std::filesystem::create_directories(mine);
    tmv::test::writeFile(mine / "EM1.DAT", "my own file");
    // The folder in the key path is now a link, and a file of the requested name already exists
    // where it leads.
    std::filesystem::create_directory_symlink(mine, shared / "ELDT");
    for (const PickMode pick : {PickMode::All, PickMode::Random}) {
        ExtractRequest request;
        request.mode = RunMode::Create;
        request.keyPath = shared / "ELDT" / "EM1.DAT";
        request.pick = pick;
        // Random needs a plan above 0, or the run would be refused for that reason instead.
        request.planned = 5;
        // A try block instead of EXPECT_THROW, because the text of the error is checked too.
        try {
            runExtract(dbs_.work, record([](auto&) {}), request, fixedClock());
            ADD_FAILURE() << "the run went through the link";
        } catch (const ExtractError& e) {
            EXPECT_NE(std::string(e.what()).find(request.keyPath.string()), std::string::npos) << e.what();
        }
        EXPECT_EQ(tmv::test::readFile(mine / "EM1.DAT"), "my own file");
        // With one entry left, the folder holds the user's file and nothing else.
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(mine))
            ++entries;
        EXPECT_EQ(entries, 1u); // no temporary left there either
    }
}

// A master whose members come in order for several blocks of the key file
// and then one out of order: the records written so far are taken back, and
// the key file holds every member once, in member-number order.
TEST_F(ExtractRunTest, MemberOutOfOrderAfterManyInOrderStillGivesOneSortedKeyFile) {
    dbs_.master.exec("DELETE FROM \"M1_お客様マスタ\"");
    std::vector<std::string> expected;
    {
        db::Transaction transaction(dbs_.master);
        auto insert = dbs_.master.prepare("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhADD1, M1EmaAdr, M1DmmOsr, "
                                          "M1EmaOsr) VALUES (?, '東京都', 'a@example.jp', '1', '1')");
        // Stored in ascending order from 2, so thousands of records are in order before number 1
        // arrives last.
        for (int n = 2; n <= 5000; ++n) {
            expected.push_back(memberNo(n));
            // Reset comes before the new value is bound, as SQLite requires.
            insert.reset();
            insert.bind(1, expected.back());
            insert.run();
        }
        insert.reset();
        insert.bind(1, memberNo(1)); // stored last
        insert.run();
        transaction.commit();
    }
    // Number 1 was stored last but belongs at the front, which makes 5000 expected members.
    expected.insert(expected.begin(), memberNo(1));
    for (const Purpose purpose : {Purpose::None, Purpose::DM}) {
        SCOPED_TRACE(static_cast<int>(purpose));
        ExtractCondRec cond;
        clearExtractCond(cond, purpose);
        ExtractResult result;
        extract(cond, purpose, &result);
        EXPECT_EQ(result.count, 5000);
        EXPECT_EQ(readExtractKeys(keyPath()), expected);
        // The size shows that no earlier record stayed in the file behind the sorted ones: 5000
        // records of 48 bytes are 240000 bytes.
        EXPECT_EQ(std::filesystem::file_size(keyPath()), 5000 * kExtractKeyRecLength);
    }
}

TEST_F(ExtractRunTest, RandomPickNeverExceedsThePlanAndFollowsTheSeed) {
    ExtractRequest request;
    request.mode = RunMode::Create;
    request.keyPath = keyPath();
    request.pick = PickMode::Random;
    request.planned = 7;
    ExtractOptions options = fixedClock();
    // A fixed seed makes the pick repeatable, so the comparisons between runs below give the same
    // outcome each time.
    options.seed = 42;
    const auto everybody = record([](auto&) {});

    const auto result = runExtract(dbs_.work, everybody, request, options);
    // The count is the number of matches, here all 40; only `written` is limited by the plan.
    EXPECT_EQ(result.count, 40);
    EXPECT_EQ(result.written, 7);
    const auto keys = readExtractKeys(keyPath());
    ASSERT_EQ(keys.size(), 7u);
    // The picked customers are still written in member order, not in the order of the draw.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    const auto first = keyFileMembers(keyPath());
    // Seven different members, so nobody was picked twice.
    EXPECT_EQ(first.size(), 7u);

    runExtract(dbs_.work, everybody, request, options);
    EXPECT_EQ(keyFileMembers(keyPath()), first);

    options.seed = 43;
    runExtract(dbs_.work, everybody, request, options);
    EXPECT_NE(keyFileMembers(keyPath()), first);

    // Picks only among the customers that match.
    const auto women = record([](auto& c) { andAlso(c, slot::kSexMode, {{slot::kSex, "2"}}); });
    const auto allWomen = unite(members({2, 4, 5, 7, 9, 11, 13}), evens(14, 40));
    runExtract(dbs_.work, women, request, options);
    const auto picked = keyFileMembers(keyPath());
    EXPECT_EQ(picked.size(), 7u);
    // std::includes needs both ranges sorted, which the sets guarantee.
    EXPECT_TRUE(std::includes(allWomen.begin(), allWomen.end(), picked.begin(), picked.end()));
}

TEST_F(ExtractRunTest, RandomPickOfAtLeastTheMatchesTakesThemAll) {
    ExtractRequest request;
    request.mode = RunMode::Create;
    request.keyPath = keyPath();
    request.pick = PickMode::Random;
    // The plan equals the number of matches, so the result does not depend on the seed and none is
    // set.
    request.planned = 40;
    const auto result = runExtract(dbs_.work, record([](auto&) {}), request, fixedClock());
    EXPECT_EQ(result.written, 40);
    EXPECT_EQ(keyFileMembers(keyPath()), allMembers());

    // A random pick with a plan of 0 is refused, not treated as an empty result.
    request.planned = 0;
    EXPECT_THROW(runExtract(dbs_.work, record([](auto&) {}), request, fixedClock()), ExtractError);
}

TEST_F(ExtractRunTest, UnusableConditionsAreRefusedAndACreateRunLeavesNoOldKeyFile) {
    using namespace slot;
    const std::vector<std::pair<const char*, std::function<void(ExtractCondRec&)>>> cases = {
        {"points not a number",
         [](auto& c) {
             andAlso(c, kPointsMode, {{kPointsFrom, "12a"}});
         }},
        {"negative count",
         [](auto& c) {
             andAlso(c, kDmCountMode, {{kDmCountFrom, "-1"}});
         }},
        {"purchase in SQL",
         [](auto& c) {
             andAlso(c, kPurchaseMode, {{kPurchaseTo, "1 OR 1=1"}});
         }},
        {"range without sides",
         [](auto& c) {
             // A member range needs at least one side. The age range differs: without bounds it is
             // accepted and chooses everybody.
             andAlso(c, kMemberMode, {{kMemberFrom, ""}, {kMemberTo, ""}});
         }},
        {"dates of zeros only",
         [](auto& c) {
             // Dates made of zeros count as not given, so this range has no side either.
             andAlso(c, kLastVisitMode, {{kLastVisitFrom, "0"}, {kLastVisitTo, "00000000"}});
         }},
        {"no month", [](auto& c) { andAlso(c, kBirthMonthMode, {}); }},
        {"no item", [](auto& c) { andAlso(c, kClassMode[2], {}, kModeExclude); }},
    };
    ExtractRequest request;
    request.keyPath = keyPath();
    // The two modes run on the same bad conditions: the first shows that the old file is kept, the
    // second that it is removed even though the run throws.
    for (const auto& [name, set] : cases) {
        SCOPED_TRACE(name);
        // Keep-old: the refusal changes nothing.
        tmv::test::writeFile(keyPath(), std::string(48, 'x'));
        request.mode = RunMode::CreateKeepOld;
        EXPECT_THROW(runExtract(dbs_.work, record(set), request, fixedClock()), ExtractError);
        EXPECT_EQ(tmv::test::readFile(keyPath()), std::string(48, 'x'));
        // Create: the old result of other conditions is gone, so nothing
        // later takes it for the result of these.
        request.mode = RunMode::Create;
        EXPECT_THROW(runExtract(dbs_.work, record(set), request, fixedClock()), ExtractError);
        EXPECT_FALSE(std::filesystem::exists(keyPath()));
    }
}

TEST_F(ExtractRunTest, FailingRunReportsTheErrorAndLeavesNoPartialKeyFile) {
    // A work database that cannot be written: the run fails at its first
    // change, after the old key file of a keep-old run was left alone.
    dbs_.work.close();
    // Opened read-only on the same file, with the master attached as usual, so only writing is
    // impossible.
    auto readOnly = db::Database::open(dbs_.workPath, db::Database::Mode::ReadOnly);
    readOnly.attach(dbs_.masterPath, "master");
    tmv::test::writeFile(keyPath(), std::string(96, 'x'));
    ExtractRequest request;
    request.mode = RunMode::CreateKeepOld;
    request.keyPath = keyPath();
    // The database error arrives as db::DbError and is not turned into an ExtractError.
    EXPECT_THROW(runExtract(readOnly, record([](auto&) {}), request, fixedClock()), db::DbError);
    EXPECT_EQ(tmv::test::readFile(keyPath()), std::string(96, 'x'));

    // A key file that cannot be put in place: the error reaches the caller and
    // no file is left behind.
    auto work = db::Database::open(dbs_.workPath);
    work.attach(dbs_.masterPath, "master");
    // The folder of the key path does not exist, and the run must not create it.
    request.keyPath = home_ / "missing-folder" / "TMVC100.KEY";
    EXPECT_THROW(runExtract(work, record([](auto&) {}), request, fixedClock()), ExtractError);
    EXPECT_FALSE(std::filesystem::exists(home_ / "missing-folder"));
}

TEST_F(ExtractRunTest, WorkTablesHoldTheWorkingSet) {
    const auto cond = record([](auto& c) {
        andAlso(c, slot::kSexMode, {{slot::kSex, "1"}});
        // Sex and age together leave customers 1 and 3; the others in their forties (2, 4 and 13)
        // are women.
        andAlso(c, slot::kAgeMode, {{slot::kAgeFrom, "40"}, {slot::kAgeTo, "49"}});
    });
    ExtractRequest request;
    // The work tables are temporary and outlive the run, so they have to be read through the same
    // connection.
    runExtract(dbs_.work, cond, request, fixedClock());
    // The and-also age target carries the members with their age.
    auto rows =
        dbs_.work.prepare("SELECT M1KaiBan, TmpKhBart, TmpCulkNr FROM \"Work抽出5\" ORDER BY M1KaiBan");
    std::vector<std::string> seen;
    while (rows.step())
        seen.push_back(rows.text(0) + " " + rows.text(1) + " " + rows.text(2));
    // The birth date is carried as stored, even the one without a year, next to the computed age.
    EXPECT_EQ(seen, (std::vector<std::string>{"0000001 19800515 44", "0000003 00000315 44"}));
    // The master is never touched by the run's drops.
    EXPECT_EQ(std::get<std::int64_t>(*dbs_.master.scalar("SELECT COUNT(*) FROM \"M1_お客様マスタ\"")), 40);
}

} // namespace
} // namespace tmv::extraction
