/*
 * Builds the databases and customers that the extraction tests run against, and the sets of member
 * numbers they expect. The master is created with its schema first and then attached to the work
 * database, so rows committed through the master connection can be read through the work
 * connection. Forty customers are inserted, thirteen from a fixed table and the rest by rule. The
 * set helpers write numbers in the same seven-digit form as the inserts, which is what makes
 * expected and extracted members comparable.
 */
#include "tests/extraction/ExtractFixture.h"

#include "extraction/KeyFile.h"
#include "extraction/MasterSchema.h"
#include "tests/support/TimeFactor.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <vector>

namespace tmv::extraction::test {
namespace {

using Text = std::optional<std::string>; // nullopt stores Null

// An empty text and Null are different values here: the consents of customers 5 and 6 are Null,
// while a missing date is stored as "". The initialisers below depend on the order of these
// fields.
struct Sample {
    int no;
    Text sex, birth, age, firstVisit, zip, address, shop, dmConsent, mailConsent, mailAddress, mailKind;
    std::optional<std::int64_t> purchase;
    Text lastDm, lastMail, lastVisit, memo, class1;
    std::int64_t points;
};

const std::nullopt_t null = std::nullopt;

// Customers with something to show. Ages on 31 May 2024: 1: 44, 2: 43
// (birthday to come), 3: 30 + 14 years since 2010 = 44, 4: 40 (month "00"
// read as February), 5: 24 (29 February), 6: 99 (born 1920), 7: 33, 8: 29,
// 9: 29, 10: 45 + 10 = 55, 11: 0, 12: 54, 13: 48.
const std::vector<Sample>& samples() {
    // Several rows form pairs that tests depend on. Customers 3 and 12 share the total 300000, and
    // 10 and 11 share 60000, for ranks inside a tie. "100%" stands beside "1000" and "A_B" beside
    // "AXB", so an address search that treated % or _ as a wildcard would find both. Changing a
    // value here can change the expected members of many tests.
    static const std::vector<Sample> s = {
        {1, "1", "19800515", "", "20100401", "1000001", "東京都千代田区丸の内1", "0001", "1", "1",
         "a1@example.jp", "1", 120000, "20240101", "20240401", "20240510", "", "01", 500},
        {2, "2", "19800601", "", "20150301", "1000002", "東京都中央区銀座2", "0001", "1", "1",
         "a2@example.jp", "2", 80000, "20231130", "", "20240301", "", "02", 100},
        {3, "1", "00000315", "30", "20100401", "1040061", "東京都中央区築地3", "0002", "2", "1",
         "a3@example.jp", "1", 300000, "", "20240520", "20240525", "", "03", 50},
        {4, "2", "19840000", "", "20200101", "5300001", "大阪府大阪市北区4", "0002", "1", "2",
         "a4@example.jp", "", 0, "20240220", "20230101", "20230101", "退会", "", 0},
        {5, "2", "20000229", "", "20220101", "5300002", "大阪府大阪市中央区5", "0003", null, "1",
         "a5@example.jp", "1", 50000, "20240301", "20240301", "20240515", "", "01", 1000},
        {6, "1", "19200101", "", "", "0600001", "北海道札幌市6", "0003", "1", null, "", "", null, "", "",
         "20200101", "", "", 0},
        {7, "2", "19900710", "", "20180601", "1000003", "東京都千代田区O'Brienビル7", "0001", "1", "1",
         "a7@example.jp", "1", 500000, "20240415", "20240415", "20240530", "", "04", 9999},
        {8, "1", "19950101", "", "20190101", "1000004", "東京都港区ビル100%", "0004", "1", "3",
         "a8@example.jp", "2", 20000, "20230601", "20230601", "20230601", "", "", 0},
        {9, "2", "19950301", "", "20190101", "1000005", "東京都港区ビル1000", "0004", "2", "1",
         "a9@example.jp", "1", 20000, "20230601", "", "20230601", "退会済", "05", 200},
        {10, "1", "", "45", "20140501", "1000006", "東京都港区A_B棟", "0001", "1", "1", "a10@example.jp", "1",
         60000, "", "", "20240101", "", "01", 300},
        {11, "2", "", "", "", "1000007", "東京都港区AXB棟", "0001", "1", "1", "", "", 60000, "", "", "", "",
         "", 0},
        {12, "1", "19700101", "", "", "2310001", "神奈川県横浜市中区*印12", "0002", "1", "1",
         "a12@example.jp", "2", 300000, "20220101", "20220101", "20240101", "", "02", 400},
        {13, "2", "19751231", "", "", "2310002", "神奈川県横浜市西区13", "0002", "1", "2", "a13@example.jp",
         "1", 150000, "20240530", "20240530", "20240530", "退会予定", "03", 150},
    };
    return s;
}

// Keeps the difference between Null and empty text: nullopt becomes an empty db::Value, "" becomes
// a text.
db::Value value(const Text& text) {
    return text ? db::Value(*text) : db::Value();
}

} // namespace

TestDatabases openTestDatabases(const std::filesystem::path& folder) {
    TestDatabases d;
    d.masterPath = folder / "TMV_MST.MDB";
    d.workPath = folder / "TMV_TRN.MDB";
    d.master = db::Database::open(d.masterPath, db::Database::Mode::ReadWriteCreate);
    createMasterSchema(d.master);
    d.work = db::Database::open(d.workPath, db::Database::Mode::ReadWriteCreate);
    // Attached after the schema exists. From here on the master file is open twice, once by each
    // connection.
    d.work.attach(d.masterPath, "master");
    return d;
}

void insertSampleCustomers(db::Database& master) {
    // A copy, because the plain customers are appended to it and the shared table must stay as it
    // is.
    std::vector<Sample> rows = samples();
    // The numbers have two digits, so "90000" plus 14 gives the seven-digit postal code 9000014.
    for (int n = 14; n <= 40; ++n) {
        const std::string no = std::to_string(n);
        rows.push_back({n, n % 2 ? "1" : "2", "", "", "20200101", "90000" + no, "沖縄県那覇市" + no, "0009",
                        "1", "1", no + "@example.jp", "1", n * 1000, "20240501", "20240501", "20240501", "",
                        "", 0});
    }
    // The rows become visible to the work connection with the commit at the end.
    db::Transaction transaction(master);
    auto insert = master.prepare(
        "INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhSeib, M1KhBart, M1KhNenS, M1KhSraB, M1KhZIPC, "
        "M1KhADD1, "
        "M1MisBan, M1DmmOsr, M1EmaOsr, M1EmaAdr, M1EmaSbt, M1SakRgk, M1SakDmH, M1SakSfb, M1SakHby, M1KhMemo, "
        "M1BunJC1, M1SakPoG, M1KhNamZ, M1SakDmk, M1SakEka) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?, "
        "?, ?, ?, ?, ?, ?)");
    for (const auto& r : rows) {
        // The values follow the column list above, position by position. The last two are
        // computed: customer 7 gets M1SakDmk 7 % 4 = 3 and M1SakEka 7 % 3 = 1.
        insert.bindAll({memberNo(r.no),
                        value(r.sex),
                        value(r.birth),
                        value(r.age),
                        value(r.firstVisit),
                        value(r.zip),
                        value(r.address),
                        value(r.shop),
                        value(r.dmConsent),
                        value(r.mailConsent),
                        value(r.mailAddress),
                        value(r.mailKind),
                        r.purchase ? db::Value(*r.purchase) : db::Value(),
                        value(r.lastDm),
                        value(r.lastMail),
                        value(r.lastVisit),
                        value(r.memo),
                        value(r.class1),
                        r.points,
                        "お客様" + std::to_string(r.no),
                        std::int64_t{r.no % 4},
                        std::int64_t{r.no % 3}});
        insert.run();
        // A statement that has run must be reset before SQLite accepts new values for it.
        insert.reset();
    }
    transaction.commit();
}

std::string memberNo(int n) {
    char buffer[16];
    // Pads with zeros to seven digits; a longer number is not cut, and 16 bytes hold any int.
    std::snprintf(buffer, sizeof buffer, "%07d", n);
    return buffer;
}

std::set<std::string> members(std::initializer_list<int> numbers,
                              std::initializer_list<std::pair<int, int>> ranges) {
    std::set<std::string> set;
    for (int n : numbers)
        set.insert(memberNo(n));
    // Both ends belong to the range, and a number named twice counts once because the result is a
    // set.
    for (auto [first, last] : ranges)
        for (int n = first; n <= last; ++n)
            set.insert(memberNo(n));
    return set;
}

std::set<std::string> odds(int first, int last) {
    std::set<std::string> set;
    for (int n = first; n <= last; ++n)
        if (n % 2)
            set.insert(memberNo(n));
    return set;
}

std::set<std::string> evens(int first, int last) {
    std::set<std::string> set;
    for (int n = first; n <= last; ++n)
        if (n % 2 == 0)
            set.insert(memberNo(n));
    return set;
}

std::set<std::string> allMembers() {
    return members({}, {{1, 40}});
}

// The set is taken by value, so the caller's own stays unchanged; a number that is not in it is
// ignored.
std::set<std::string> without(std::set<std::string> set, std::initializer_list<int> numbers) {
    for (int n : numbers)
        set.erase(memberNo(n));
    return set;
}

std::set<std::string> unite(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

std::set<std::string> keyFileMembers(const std::filesystem::path& file) {
    const auto keys = readExtractKeys(file);
    // The set drops the order and any repeated record. Tests that check those call readExtractKeys
    // themselves.
    return {keys.begin(), keys.end()};
}

std::string sqliteCommand(const std::filesystem::path& file, const std::string& sql) {
    QProcess cli;
    // The file name and the SQL go as separate arguments without a shell, so quotes in the SQL
    // arrive unchanged.
    cli.start("sqlite3", {QString::fromStdString(file.string()), QString::fromStdString(sql)});
    EXPECT_TRUE(cli.waitForFinished(tmv::test::scaledMs(20000))) << "sqlite3 did not run";
    // Errors are appended to the output, so a failing statement shows up in the compared text.
    return (cli.readAllStandardOutput() + cli.readAllStandardError()).trimmed().toStdString();
}

} // namespace tmv::extraction::test
