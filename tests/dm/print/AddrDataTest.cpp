// Targets, the address data file and the recording of printed customers.
#include "tests/dm/print/AddrFixture.h"
#include "tests/support/ChildPeak.h"
#include "platform/records/FileOps.h"
#include "extraction/ExtractError.h"

#include "foundation/FileUtil.h"
#include "platform/codec/Cp932.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <fstream>
#include <thread>

namespace tmv::test {
namespace {

std::vector<std::string> membersOf(const dm::DmAddrData& d) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < d.size(); ++i)
        out.push_back(d.line(i).member);
    return out;
}

std::vector<std::string> range(int first, int count) {
    std::vector<std::string> out;
    for (int n = first; n < first + count; ++n)
        out.push_back(member(n));
    return out;
}

TEST(AddrData, RangeOptionsOverTheKeyFileInMemberOrder) {
    AddrSite site;
    insertCustomers(site.master(), 1, 20);
    insertDm(site.master(), "00001");
    site.keys("00001", 1, 20);
    insertHistory(site.master(), "00001", 3, 4);  // 3..6 printed
    site.master().execute("UPDATE \"MB_お客様ＤＭ履歴\" SET MBPrnYMD = '　 ' WHERE MBKaiBan = ?",
                          {member(5)}); // a blank date counts as unprinted
    site.master().execute("DELETE FROM \"M1_お客様マスタ\" WHERE M1KaiBan = ?", {member(20)}); // gone

    struct Case {
        dm::DmTargetRange range;
        std::vector<std::string> expected;
    };
    std::vector<std::string> unprinted = {member(1), member(2), member(5)};
    for (int n = 7; n <= 19; ++n)
        unprinted.push_back(member(n));
    const std::vector<Case> cases = {
        {{"1", 0, 0, 0}, range(1, 19)},
        {{"2", 0, 0, 0}, unprinted},
        {{"3", 4, 0, 0}, {member(1), member(2), member(5), member(7)}},
        {{"3", 100, 0, 0}, unprinted},
        {{"4", 0, 3, 6}, range(3, 4)},
        {{"4", 0, 0, 2}, range(1, 2)},
        {{"4", 0, 30, 40}, {}},
    };
    for (const Case& c : cases) {
        const auto r = dm::SP_BuildDmPrintTargets(foundation::WorkDb(), site.keyFile("00001"), "00001", "0001",
                                                  c.range, site.dataFile());
        EXPECT_EQ(r.result, "OK");
        const auto data = dm::SP_ReadDmAddrData(site.dataFile());
        EXPECT_EQ(membersOf(data), c.expected) << c.range.option << " " << c.range.count << " " << c.range.first;
        EXPECT_EQ(r.linesWritten, static_cast<std::int64_t>(c.expected.size()));
    }
}

TEST(AddrData, UnknownShopWritesNothing) {
    AddrSite site;
    insertCustomers(site.master(), 1, 2);
    site.keys("00001", 1, 2);
    const auto r = dm::SP_BuildDmPrintTargets(foundation::WorkDb(), site.keyFile("00001"), "00001", "9999", {},
                                              site.dataFile());
    EXPECT_EQ(r.result, "NG");
    EXPECT_EQ(r.linesWritten, 0);
    EXPECT_FALSE(std::filesystem::exists(site.dataFile()));
}

TEST(AddrData, AMemberTwiceInTheKeyFileIsRefusedAndTheOldFileKept) {
    AddrSite site;
    insertCustomers(site.master(), 1, 2);
    // Two records of member 0000001 (48 bytes each), written by other means.
    const std::string record = member(1) + " 20240401120000" + std::string(26, ' ');
    records::replaceFileAtomically(site.keyFile("00001"), record + record);
    records::replaceFileAtomically(site.dataFile(), "old\r\n");
    EXPECT_THROW(dm::SP_BuildDmPrintTargets(foundation::WorkDb(), site.keyFile("00001"), "00001", "0001", {},
                                            site.dataFile()),
                 extraction::ExtractError);
    EXPECT_EQ(readFile(site.dataFile()), "old\r\n");
}

TEST(AddrData, LinesKeepTheirBytesAndQuoteOnlyCommasAndQuotes) {
    AddrSite site;
    insertCustomers(site.master(), 1, 2);
    site.master().execute("UPDATE \"M1_お客様マスタ\" SET M1KhZIPC = '1000001', M1KhADD1 = '千代田区1,2', "
                          "M1KhADD2 = '\"ﾒｿﾞﾝ\"　 ', M1KhADD3 = NULL, M1KhNamZ = '山田,太郎' WHERE M1KaiBan = ?",
                          {member(2)});
    site.keys("00001", 1, 2);
    dm::SP_BuildDmPrintTargets(foundation::WorkDb(), site.keyFile("00001"), "00001", "0001", {}, site.dataFile());

    const std::string expected = "," "東京都中央区銀座１－１" ",,," "顧客" "," "様" "," "0000001" ","
                                 "1040061,東京都中央区銀座,４－５－６,,銀座本店,\r\n"
                                 "1000001,\"千代田区1,2\",\"\"\"ﾒｿﾞﾝ\"\"\",,\"山田,太郎\",様,0000002,\r\n";
    EXPECT_EQ(readFile(site.dataFile()), codec::toCp932(expected));

    const auto data = dm::SP_ReadDmAddrData(site.dataFile());
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data.line(1).add1, "千代田区1,2");
    EXPECT_EQ(data.line(1).add2, "\"ﾒｿﾞﾝ\"");
    EXPECT_EQ(data.line(1).name, "山田,太郎");
    EXPECT_EQ(data.line(1).honorific, "様");
    EXPECT_EQ(data.line(1).member, member(2));
    EXPECT_EQ(data.line(0).senderName, "銀座本店");
    EXPECT_EQ(data.line(0).senderAdd2, "４－５－６");
}

// A name or address that ends in a control character is blanked first and
// trimmed after, so no blank stands before 様; the sender alike.
TEST(AddrData, TrailingBlanksGoAfterControlCharactersAreBlanked) {
    AddrSite site;
    insertCustomers(site.master(), 1, 1);
    site.master().execute("UPDATE \"M1_お客様マスタ\" SET M1KhNamZ = '山田  ' || char(9) || '  ' || char(13), "
                          "M1KhADD1 = '港区' || char(10), M1KhADD3 = char(13) WHERE M1KaiBan = ?",
                          {member(1)});
    site.master().execute("UPDATE \"M3_店番マスタ\" SET M3ShpNam = '銀座本店 ' || char(10)");
    site.keys("00001", 1, 1);
    dm::SP_BuildDmPrintTargets(foundation::WorkDb(), site.keyFile("00001"), "00001", "0001", {}, site.dataFile());
    const auto data = dm::SP_ReadDmAddrData(site.dataFile());
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data.line(0).name, "山田");
    EXPECT_EQ(data.line(0).add1, "港区");
    EXPECT_EQ(data.line(0).add3, "");
    EXPECT_EQ(data.line(0).senderName, "銀座本店");
}

// One customer whose name CP932 cannot hold is named (number and name) and,
// as the user chooses, left out while the others are written, or the build
// stops and the old file stays.
TEST(AddrData, ACustomerTheFileCannotHoldIsNamedAndLeftOutOrStops) {
    AddrSite site;
    insertCustomers(site.master(), 1, 3);
    { // as another tool writes it: past this suite's own field checks
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(site.master().path().c_str(), &raw), SQLITE_OK);
        sqlite3_busy_timeout(raw, 10000);
        const std::string sql = "UPDATE \"M1_お客様マスタ\" SET M1KhNamZ = '𠮷田' WHERE M1KaiBan = '" + member(1) + "'";
        EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
        sqlite3_close(raw);
    }
    site.keys("00001", 1, 3);
    std::vector<dm::DmUnprintable> asked;
    auto r = dm::SP_BuildDmPrintTargets(foundation::WorkDb(), site.keyFile("00001"), "00001", "0001", {},
                                        site.dataFile(), [&](const dm::DmUnprintable& c) {
                                            asked.push_back(c);
                                            return true;
                                        });
    EXPECT_EQ(r.result, "OK");
    EXPECT_EQ(r.linesWritten, 2);
    EXPECT_EQ(r.leftOut, 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].member, member(1));
    EXPECT_EQ(asked[0].name, "𠮷田");
    EXPECT_EQ(asked[0].character, "𠮷");
    const std::string question = dm::dmUnprintableQuestion(asked[0]);
    EXPECT_NE(question.find(member(1)), std::string::npos) << question;
    EXPECT_NE(question.find("𠮷田"), std::string::npos) << question;
    const auto data = dm::SP_ReadDmAddrData(site.dataFile());
    EXPECT_EQ(membersOf(data), range(2, 2));
    EXPECT_EQ(data.line(0).senderName, "銀座本店"); // the sender goes with the first line written

    records::replaceFileAtomically(site.dataFile(), "old\r\n");
    r = dm::SP_BuildDmPrintTargets(foundation::WorkDb(), site.keyFile("00001"), "00001", "0001", {},
                                   site.dataFile(), [](const dm::DmUnprintable&) { return false; });
    EXPECT_EQ(r.result, "ST");
    EXPECT_EQ(readFile(site.dataFile()), "old\r\n");
}

// Names and addresses with line breaks (an upgraded older master, a row
// written by another tool) never make a line of their own: a break followed
// by commas would otherwise be a target of its own, with a forged address
// and a member number nobody chose.
TEST(AddrData, LineBreaksInValuesNeverForgeATarget) {
    AddrSite site;
    insertCustomers(site.master(), 1, 4);
    site.master().execute(
        "UPDATE \"M1_お客様マスタ\" SET M1KhNamZ = '山' || char(13, 10) || '1,偽,,,偽,様,9999999,'"
        " WHERE M1KaiBan = ?",
        {member(1)});
    site.master().execute("UPDATE \"M1_お客様マスタ\" SET M1KhADD1 = '港区' || char(10) || '芝1' WHERE M1KaiBan = ?",
                          {member(2)});
    site.master().execute("UPDATE \"M1_お客様マスタ\" SET M1KhADD2 = 'ビル' || char(13) || '3F' WHERE M1KaiBan = ?",
                          {member(3)});
    site.master().execute("UPDATE \"M3_店番マスタ\" SET M3ShpNam = '銀座' || char(10) || '本店'");
    site.keys("00001", 1, 4);
    const auto r = dm::SP_BuildDmPrintTargets(foundation::WorkDb(), site.keyFile("00001"), "00001", "0001", {},
                                              site.dataFile());
    EXPECT_EQ(r.linesWritten, 4);
    const std::string bytes = readFile(site.dataFile());
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 4);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), 4);

    const auto data = dm::SP_ReadDmAddrData(site.dataFile());
    EXPECT_EQ(membersOf(data), range(1, 4));
    EXPECT_EQ(data.line(0).name, "山  1,偽,,,偽,様,9999999,");
    EXPECT_EQ(data.line(0).senderName, "銀座 本店");
    EXPECT_EQ(data.line(1).add1, "港区 芝1");
    EXPECT_EQ(data.line(2).add2, "ビル 3F");
}

// A data file of an older writer holds the break inside a quoted field: it is
// still one target, and the break is read as blanks.
TEST(AddrData, AQuotedLineBreakOfAnOlderFileStaysInItsRecord) {
    AddrSite site;
    const std::string content = "1000001,\"山田\r\n1000002,偽の住所,,,偽名,様,9999999,\",,,,様,0000001,"
                                "1040061,東京都中央区銀座,,,銀座本店,\r\n"
                                "1000003,港区,,,佐藤,様,0000002,\r\n";
    std::ofstream(site.dataFile(), std::ios::binary) << codec::toCp932(content);
    const auto data = dm::SP_ReadDmAddrData(site.dataFile());
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data.line(0).add1, "山田  1000002,偽の住所,,,偽名,様,9999999,");
    EXPECT_EQ(data.line(0).member, member(1));
    EXPECT_EQ(data.line(0).senderName, "銀座本店");
    EXPECT_EQ(data.line(1).member, member(2)); // read again from its own start
    EXPECT_EQ(data.line(1).name, "佐藤");
}

TEST(AddrData, ReadsEveryLineNotJustTenThousand) {
    AddrSite site;
    std::string content;
    for (int n = 1; n <= 10'005; ++n)
        content += dm::formatDmAddrLine({"1000001", "住所", "", "", "名前", "様", member(n), "", "", "", "", ""}, n == 1) + "\r\n";
    std::ofstream(site.dataFile(), std::ios::binary) << codec::toCp932(content);
    const auto data = dm::SP_ReadDmAddrData(site.dataFile());
    ASSERT_EQ(data.size(), 10'005u);
    EXPECT_EQ(data.line(10'004).member, member(10'005));
    EXPECT_EQ(data.line(7).member, member(8));
    EXPECT_TRUE(data.lines.empty()); // the file's lines are read when asked for, not held
    // A file cut short under a running pass is an error, never an empty card.
    std::filesystem::resize_file(site.dataFile(), 100);
    EXPECT_THROW(data.line(10'004), std::runtime_error);
    EXPECT_FALSE(dm::SP_ReadDmAddrData(site.home.path() / "none.csv").found);
}

// The target build holds neither the key file's members nor the data file's
// text: a child that builds the file of 200,000 targets peaks where one that
// builds 20,000 does (held in memory, the members, their table, the
// file's two texts and a sort of every line take about 50 MB more), and the
// file is whole.
TEST(AddrData, TheTargetBuildStaysFlatOverTheNumberOfTargets) {
    AddrSite site;
    insertCustomers(site.master(), 1, 200'000);
    insertDm(site.master(), "00001");
    site.keys("00001", 1, 20'000);
    site.keys("00002", 1, 200'000);
    auto peakKb = [&](const std::string& keys, int targets) {
        const ChildPeak child = peakInChild([&] {
            const auto r = dm::SP_BuildDmPrintTargets(foundation::WorkDb(), site.keyFile(keys), "00001", "0001",
                                                      {"1", 0, 0, 0}, site.dataFile());
            return r.result == "OK" && r.linesWritten == targets ? 0 : 2;
        });
        EXPECT_EQ(child.exitCode, 0) << targets;
        return child.peakKb;
    };
    const long small = peakKb("00001", 20'000), large = peakKb("00002", 200'000);
    EXPECT_LT(large - small, 10 * 1024) << small << " kB against " << large << " kB";
    const auto data = dm::SP_ReadDmAddrData(site.dataFile());
    ASSERT_EQ(data.size(), 200'000u);
    EXPECT_EQ(data.line(0).member, member(1));
    EXPECT_EQ(data.line(0).senderZip, "1040061");
    EXPECT_EQ(data.line(199'999).member, member(200'000));
}

// A pass reads the lines in order, a preview page by page back and forth,
// and copies of the list share its file: every way gives each line its own
// record, across blank lines and a record that spans two lines.
TEST(AddrData, LinesReadInAnyOrderAndFromCopiesAreTheirOwn) {
    AddrSite site;
    std::string content;
    for (int n = 1; n <= 2000; ++n) {
        const std::string name = n == 700 ? "\"山田\r\n花子\"" : "名前" + std::to_string(n);
        content += "1000001,住所" + std::to_string(n) + ",,," + name + ",様," + member(n) + ",";
        content += n == 1 ? "1040061,東京都中央区銀座,,,銀座本店,\r\n" : "\r\n";
        if (n % 300 == 0)
            content += "\r\n"; // a blank line is no target
    }
    std::ofstream(site.dataFile(), std::ios::binary) << codec::toCp932(content);
    const auto data = dm::SP_ReadDmAddrData(site.dataFile());
    ASSERT_EQ(data.size(), 2000u);
    auto check = [&](const dm::DmAddrData& d, std::size_t i) {
        const dm::DmAddrLine l = d.line(i);
        EXPECT_EQ(l.member, member(static_cast<long>(i) + 1)) << i;
        EXPECT_EQ(l.add1, "住所" + std::to_string(i + 1)) << i;
    };
    for (std::size_t i = 0; i < data.size(); ++i)
        check(data, i);
    EXPECT_EQ(data.line(699).name, "山田  花子");
    for (const std::size_t i : {1999u, 3u, 4u, 4u, 700u, 699u, 698u, 299u, 300u, 301u, 0u, 1u})
        check(data, i);
    const dm::DmAddrData copy = data;
    for (std::size_t i = 10; i < 30; ++i) {
        check(data, i);
        check(copy, 1000 + i);
        check(copy, 1001 + i);
    }
}

struct Counters {
    std::int64_t rows;
    std::optional<db::Value> dmk, kaz;
};

Counters counters(AddrSite& site, int n) {
    return {rowCount(site.master(), "MB_お客様ＤＭ履歴"),
            site.master().scalar("SELECT M1SakDmk FROM \"M1_お客様マスタ\" WHERE M1KaiBan = ?", {member(n)}),
            site.master().scalar("SELECT M4PrnKaz FROM \"M4_ＤＭマスタ\" WHERE M4DmmBan = '00001'")};
}

TEST(AddrWriteBack, AddsOnceAndCountsOnlyAddedRows) {
    AddrSite site;
    insertCustomers(site.master(), 1, 3);
    insertDm(site.master(), "00001");
    site.master().execute("UPDATE \"M1_お客様マスタ\" SET M1SakDmk = NULL"); // never counted
    site.master().execute("UPDATE \"M4_ＤＭマスタ\" SET M4PrnKaz = NULL");

    EXPECT_EQ(dm::SP_RecordDmPrintedBatch(site.master(), "00001", {member(1), member(2), member(9)}, fixedClock()),
              3);
    Counters c = counters(site, 1);
    EXPECT_EQ(c.rows, 3);
    EXPECT_EQ(std::get<std::int64_t>(*c.dmk), 1);
    EXPECT_EQ(std::get<std::int64_t>(*c.kaz), 3);
    EXPECT_EQ(std::get<std::string>(*site.master().scalar(
                  "SELECT M1SakDmH FROM \"M1_お客様マスタ\" WHERE M1KaiBan = ?", {member(2)})),
              "20241224");

    // Again, with one new customer: only that one counts.
    EXPECT_EQ(dm::SP_RecordDmPrintedBatch(site.master(), "00001", {member(1), member(2), member(3)}, fixedClock()),
              1);
    c = counters(site, 1);
    EXPECT_EQ(c.rows, 4);
    EXPECT_EQ(std::get<std::int64_t>(*c.dmk), 1);
    EXPECT_EQ(std::get<std::int64_t>(*c.kaz), 4);
}

TEST(AddrWriteBack, TwoPcsRecordingTheSameCustomersCountOnce) {
    AddrSite site;
    insertCustomers(site.master(), 1, 50);
    insertDm(site.master(), "00001");
    const auto all = range(1, 50);
    std::vector<std::int64_t> added(2);
    std::vector<std::thread> pcs;
    for (int pc = 0; pc < 2; ++pc)
        pcs.emplace_back([&, pc] {
            db::Database own = site.otherPc();
            own.setBusyTimeout(10'000);
            for (const auto& m : all)
                added[pc] += dm::SP_RecordDmPrintedBatch(own, "00001", {m}, fixedClock());
        });
    for (auto& t : pcs)
        t.join();
    EXPECT_EQ(added[0] + added[1], 50);
    EXPECT_EQ(rowCount(site.master(), "MB_お客様ＤＭ履歴"), 50);
    EXPECT_EQ(std::get<std::int64_t>(*site.master().scalar("SELECT SUM(M1SakDmk) FROM \"M1_お客様マスタ\"")), 50);
    EXPECT_EQ(std::get<std::int64_t>(
                  *site.master().scalar("SELECT M4PrnKaz FROM \"M4_ＤＭマスタ\" WHERE M4DmmBan = '00001'")),
              50);
}

TEST(AddrWriteBack, RecorderCommitsOnlyAcceptedDocuments) {
    AddrSite site;
    insertCustomers(site.master(), 1, 3);
    insertDm(site.master(), "00001");
    dm::DmPrintRecorder rec(site.master(), "00001", fixedClock());
    print::PageKeys keys{};
    keys[1] = member(1);
    keys[2] = "  ";
    keys[3] = member(3); // after the first blank slot: not a label of this page
    rec.pagePrinted(keys);
    rec.documentEnded(false);
    EXPECT_EQ(rowCount(site.master(), "MB_お客様ＤＭ履歴"), 0);
    rec.pagePrinted(keys);
    rec.documentEnded(true);
    EXPECT_EQ(rowCount(site.master(), "MB_お客様ＤＭ履歴"), 1);

    // A failed write records nothing and is reported.
    std::string error;
    rec.onError = [&](const std::string& e) { error = e; };
    site.master().exec("CREATE TRIGGER refuse BEFORE INSERT ON \"MB_お客様ＤＭ履歴\" BEGIN "
                       "SELECT RAISE(ABORT, 'disk full'); END");
    keys[1] = member(2);
    rec.pagePrinted(keys);
    rec.documentEnded(true);
    EXPECT_NE(error.find("印刷済みの記録ができませんでした"), std::string::npos);
    EXPECT_EQ(rowCount(site.master(), "MB_お客様ＤＭ履歴"), 1);
    EXPECT_FALSE(site.master().inTransaction());
}

// The journal of a PDF document: written before the file is put in place;
// a process stopped after that (no documentEnded) leaves it, and the next
// run records the members when their file is there, nothing when it is not,
// and once only however often it runs. A record that fails keeps the
// journal, and the next document records it first.
TEST(AddrWriteBack, AJournalLeftByAStoppedRunIsRecordedOnceWhenItsFileIsThere) {
    AddrSite site;
    insertCustomers(site.master(), 1, 4);
    insertDm(site.master(), "00001");
    const std::filesystem::path journal = std::filesystem::path(site.paths.LocalDir) / "TMVD020.JNL";
    const std::filesystem::path pdf = site.home.path() / "out-001.pdf";
    print::PageKeys keys{};
    for (const bool fileAppeared : {false, true}) {
        dm::DmPrintRecorder rec(site.master(), "00001", fixedClock(), journal);
        keys[1] = member(1);
        keys[2] = member(2);
        rec.pagePrinted(keys);
        ASSERT_TRUE(rec.documentWritten(pdf));
        ASSERT_TRUE(std::filesystem::exists(journal));
        // Stopped here: no documentEnded.
        if (fileAppeared)
            std::ofstream(pdf) << "%PDF";
        EXPECT_EQ(dm::SP_RecoverDmPrintJournal(site.master(), journal, fixedClock()), fileAppeared ? 2 : 0);
        EXPECT_FALSE(std::filesystem::exists(journal));
        EXPECT_EQ(rowCount(site.master(), "MB_お客様ＤＭ履歴"), fileAppeared ? 2 : 0);
    }
    EXPECT_EQ(dm::SP_RecoverDmPrintJournal(site.master(), journal, fixedClock()), 0); // no journal: nothing
    EXPECT_EQ(std::get<std::int64_t>(*site.master().scalar("SELECT SUM(M1SakDmk) FROM \"M1_お客様マスタ\"")), 2);

    // A record that fails keeps the journal; the next document records it first.
    dm::DmPrintRecorder rec(site.master(), "00001", fixedClock(), journal);
    std::string error;
    rec.onError = [&](const std::string& e) { error = e; };
    site.master().exec("CREATE TRIGGER refuse BEFORE INSERT ON \"MB_お客様ＤＭ履歴\" BEGIN "
                       "SELECT RAISE(ABORT, 'disk full'); END");
    keys[1] = member(3);
    keys[2] = "";
    rec.pagePrinted(keys);
    ASSERT_TRUE(rec.documentWritten(pdf));
    rec.documentEnded(true);
    EXPECT_NE(error.find("印刷済みの記録ができませんでした"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(journal));
    site.master().exec("DROP TRIGGER refuse");
    keys[1] = member(4);
    rec.pagePrinted(keys);
    ASSERT_TRUE(rec.documentWritten(site.home.path() / "out-002.pdf"));
    std::ofstream(site.home.path() / "out-002.pdf") << "%PDF";
    rec.documentEnded(true);
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(rowCount(site.master(), "MB_お客様ＤＭ履歴"), 4);
}

// A PDF file is one document however many cards it holds: its members wait
// for their recording outside memory. The peak memory of a child that takes
// 300,000 cards into one document and writes its journal is that of one that
// takes 30,000 (kept in memory, the members and the journal's text take
// about 12 MB more), and the journal names every member.
TEST(AddrWriteBack, TheMembersOfOneDocumentWaitOutsideMemory) {
    AddrSite site;
    const std::filesystem::path journal = std::filesystem::path(site.paths.LocalDir) / "TMVD020.JNL";
    auto peakKb = [&](int cards) {
        const ChildPeak child = peakInChild([&] {
            dm::DmPrintRecorder rec(site.master(), "00001", fixedClock(), journal);
            print::PageKeys keys{};
            for (int n = 1; n <= cards; ++n) {
                keys[1] = member(n);
                rec.pagePrinted(keys);
            }
            const bool written = rec.documentWritten(site.home.path() / "cards.pdf");
            const std::uintmax_t size = std::filesystem::file_size(journal);
            return written && size > static_cast<std::uintmax_t>(cards) * (member(1).size() + 2) ? 0 : 2;
        });
        EXPECT_EQ(child.exitCode, 0) << cards;
        return child.peakKb;
    };
    const long small = peakKb(30000), large = peakKb(300000);
    EXPECT_LT(large - small, 4 * 1024) << small << " kB against " << large << " kB";
    // The journal of the larger document, whole and in order.
    const std::optional<std::string> content = records::readWholeFile(journal);
    ASSERT_TRUE(content);
    EXPECT_EQ(std::count(content->begin(), content->end(), '\n'), 300000 + 2);
    EXPECT_NE(content->find("\r\n" + member(299999) + "\r\n" + member(300000) + "\r\n"), std::string::npos);
}

TEST(AddrWriteBack, StampSetsThePassCountAndSkipsAnEmptyPass) {
    AddrSite site;
    insertDm(site.master(), "00001", "春", "20200101", "000000", 9);
    dm::SP_StampDmPrintRun(site.master(), "00001", 0, fixedClock());
    EXPECT_EQ(std::get<std::int64_t>(
                  *site.master().scalar("SELECT M4PrnKaz FROM \"M4_ＤＭマスタ\" WHERE M4DmmBan = '00001'")),
              9);
    dm::SP_StampDmPrintRun(site.master(), "00001", 5, fixedClock());
    auto row = site.master().prepare("SELECT M4PrnYMD, M4PrnHMS, M4PrnKaz FROM \"M4_ＤＭマスタ\"");
    ASSERT_TRUE(row.step());
    EXPECT_EQ(row.text(0), "20241224");
    EXPECT_EQ(row.text(1), "093000");
    EXPECT_EQ(row.int64(2), 5);
}

} // namespace
} // namespace tmv::test
