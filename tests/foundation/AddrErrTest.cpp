/*
 * Checks the mail error list: lines are formatted and parsed by fixed columns, queued in memory
 * and flushed to the top of a CP932 file in the ELOG folder, from which they are loaded, searched
 * and rewritten. The queue and the loaded list are shared by the whole process, so the fixture
 * resets them around each test and works in a temporary home. One test starts this same binary
 * twice, and an initializer that runs before main turns those copies into writers competing for
 * one file. The last test drives the warning window and the choice it remembers.
 */
#include "foundation/AddrErr.h"
#include "foundation/AddrErrForm.h"

#include "platform/codec/Cp932.h"
#include "tests/foundation/FileTestSupport.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tmv::foundation {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Local time as 14 digits. The width is fixed, so comparing two stamps as strings also compares
// them in time.
std::string nowStamp() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
    return buf;
}

// The file's lines as UTF-8, after checking that every line ends in CR LF.
Lines fileLines(const fs::path& file) {
    const std::string bytes = test::readFile(file);
    Lines lines;
    std::size_t start = 0;
    while (start < bytes.size()) {
        const auto end = bytes.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "line without CR LF at byte " << start;
        // The unfinished rest is not added to the result, and stopping here keeps start from being
        // computed from npos.
        if (end == std::string::npos)
            break;
        lines.push_back(codec::fromCp932(bytes.substr(start, end - start)));
        start = end + 2;
    }
    return lines;
}

Lines addressesOf(const Lines& lines) {
    Lines out;
    for (const auto& l : lines)
        out.push_back(mailErrAddressOf(l));
    return out;
}

// A list line with a fixed time, member and shop, so that tests filling the file by hand vary only
// kind and address.
std::string oldLine(const std::string& kind, const std::string& address) {
    return formatMailErrCheckLine({kind, "20200102030405", "0000001", "0001", address});
}

// Stores the lines in the form fileLines reads back: CP932 bytes with CR LF after each line, the
// last one included.
void writeLines(const fs::path& file, const Lines& lines) {
    std::string bytes;
    for (const auto& l : lines)
        bytes += codec::toCp932(l) + "\r\n";
    test::writeFile(file, bytes);
}

class AddrErr : public ::testing::Test {
protected:
    void SetUp() override {
        // The queue outlives a test, so it is cleared here and again in TearDown; a line left over
        // would be written by the next test's flush.
        addrErrReset();
        elog = home / "TMV_SVR/TMV_SYS/ELOG";
        fs::create_directories(elog);
        file = elog / kMailErrCheckFileName;
    }
    void TearDown() override { addrErrReset(); }
    test::TempHome home;
    fs::path elog, file;
};

// Kind takes 2 places, the fixed zeros 4, time 14, member 7 and shop 4, so with the colons
// 6+1+14+1+7+1+4+1 = 35 characters come before the address. Missing values are filled with blanks,
// long ones are cut (AEX to AE, 001234567 to 0012345), and blanks around the address are dropped.
TEST(MailErrCheckLineCodec, AddressAlwaysStartsInColumn36) {
    struct Case {
        MailErrCheckLine in;
        const char* text;
    };
    const std::vector<Case> cases = {
        {{"DE", "20240501123456", "0012345", "0001", "  a@b.jp "},
         "DE0000:20240501123456:0012345:0001:a@b.jp"},
        // An empty kind (duplicate-mail outcome), and a bounce without
        // member and shop, keep the columns.
        {{"", "20240501123456", "0012345", "0001", "a@b.jp"}, "  0000:20240501123456:0012345:0001:a@b.jp"},
        {{"AE", "20240501123456", "", "", "x@y.com"}, "AE0000:20240501123456:       :    :x@y.com"},
        {{"AEX", "20240501123456", "001234567", "00012", "z@y.com"},
         "AE0000:20240501123456:0012345:0001:z@y.com"},
    };
    for (const Case& c : cases) {
        const std::string line = formatMailErrCheckLine(c.in);
        EXPECT_EQ(line, c.text);
        // Searching from index 30, where the shop begins, skips the earlier colons at 6, 21 and
        // 29.
        EXPECT_EQ(line.find(':', 30), 34u) << line; // column 35 is the last colon
        const MailErrCheckLine back = parseMailErrCheckLine(line);
        EXPECT_EQ(back.address, mailErrAddressOf(line));
        EXPECT_EQ(back.time, "20240501123456");
    }
}

// Columns are counted in characters, not in UTF-8 bytes. The 7 half-width kana take 21 bytes and
// the 4 shop characters 12, so the address begins at character index 35 but at byte 57.
TEST(MailErrCheckLineCodec, ParsesColumnsByCharacters) {
    const MailErrCheckLine p = parseMailErrCheckLine("DE0000:20240501123456:ｱｲｳｴｵｶｷ:店舗一二:山田@例え.jp");
    EXPECT_EQ(p.kind, "DE");
    EXPECT_EQ(p.memberNo, "ｱｲｳｴｵｶｷ");
    EXPECT_EQ(p.shop, "店舗一二");
    EXPECT_EQ(p.address, "山田@例え.jp");
    // Short lines have no address and match nothing typed.
    EXPECT_EQ(mailErrAddressOf("DE0000:2024"), "");
    EXPECT_EQ(mailErrAddressOf(oldLine("AE", "日本@x.jp")), "日本@x.jp");
}

TEST_F(AddrErr, QueueStampsTheCurrentTime) {
    // The stamp made inside the call must lie between two taken around it, so the test also holds
    // when the second changes in between.
    const std::string before = nowStamp();
    ASSERT_TRUE(SP_AddrErrQueue("DE", "0000007", "0002", " q@r.jp "));
    const std::string after = nowStamp();
    ASSERT_EQ(addrErrQueuedLines().size(), 1u);
    const MailErrCheckLine line = parseMailErrCheckLine(addrErrQueuedLines().front());
    EXPECT_GE(line.time, before);
    EXPECT_LE(line.time, after);
    EXPECT_EQ(line.address, "q@r.jp");
    // An address that the file's encoding cannot hold is refused when it is queued, not later at
    // the flush.
    EXPECT_FALSE(SP_AddrErrQueue("AE", "0000007", "0002", "\xF0\x9F\x98\x80@r.jp")); // not in CP932
}

// New lines go above the old ones as a block, in the order they were queued. Addresses are checked
// against the file but not against the rest of the queue.
TEST_F(AddrErr, FlushTwiceKeepsNewestFirstAndAddsOnlyNewAddresses) {
    // First run: a new file; an address queued twice is written twice.
    SP_AddrErrQueue("DE", "0000001", "0001", "a@x.jp");
    SP_AddrErrQueue("AE", "0000002", "0001", "b@x.jp");
    SP_AddrErrQueue("DE", "0000001", "0001", "a@x.jp");
    ASSERT_EQ(SP_AddrErrFlush(elog), "OK");
    EXPECT_TRUE(addrErrQueuedLines().empty());
    EXPECT_EQ(addressesOf(fileLines(file)), (Lines{"a@x.jp", "b@x.jp", "a@x.jp"}));

    // Second run: known addresses are not added again; case counts.
    SP_AddrErrQueue("AE", "0000003", "0001", "b@x.jp");
    SP_AddrErrQueue("DE", "0000004", "0002", "C@x.jp");
    SP_AddrErrQueue("DE", "0000005", "0002", "A@x.jp");
    ASSERT_EQ(SP_AddrErrFlush(elog), "OK");
    const Lines lines = fileLines(file);
    EXPECT_EQ(addressesOf(lines), (Lines{"C@x.jp", "A@x.jp", "a@x.jp", "b@x.jp", "a@x.jp"}));
    EXPECT_EQ(parseMailErrCheckLine(lines[0]).memberNo, "0000004");
    EXPECT_EQ(parseMailErrCheckLine(lines[3]).kind, "AE");
}

TEST_F(AddrErr, FlushKeepsExistingLinesByteForByte) {
    // A line with Japanese text and one with bytes that are no CP932 text.
    const std::string japanese = codec::toCp932(oldLine("DE", "山田@例え.jp"));
    const std::string damaged = "AE0000:20200102030405:0000009:0001:\x85\x40@bad.jp";
    test::writeFile(file, japanese + "\r\n" + damaged + "\r\n");
    SP_AddrErrQueue("AE", "0000001", "0001", "new@x.jp");
    ASSERT_EQ(SP_AddrErrFlush(elog), "OK");
    // Compared as raw bytes, since decoding and encoding the old lines again might not give the
    // damaged bytes back.
    const std::string bytes = test::readFile(file);
    const std::string expectedTail = japanese + "\r\n" + damaged + "\r\n";
    ASSERT_GE(bytes.size(), expectedTail.size());
    EXPECT_EQ(bytes.substr(bytes.size() - expectedTail.size()), expectedTail);
    EXPECT_EQ(mailErrAddressOf(codec::fromCp932(bytes.substr(0, bytes.find("\r\n")))), "new@x.jp");
}

TEST_F(AddrErr, NothingQueuedLeavesTheFileUntouched) {
    writeLines(file, {oldLine("DE", "a@x.jp")});
    // The time is set an hour back so that even a rewrite with identical content would show as a
    // changed time.
    const auto stamp = fs::last_write_time(file) - std::chrono::hours(1);
    fs::last_write_time(file, stamp);
    EXPECT_EQ(SP_AddrErrFlush(elog), "OK");
    EXPECT_EQ(fs::last_write_time(file), stamp);
    // A missing file is not created either.
    fs::remove(file);
    EXPECT_EQ(SP_AddrErrFlush(elog), "OK");
    EXPECT_FALSE(fs::exists(file));
}

// The limit counts the lines taken over from the file, not the result: 5 new lines and 8000 old
// ones give 8005. The next flush takes over only the first 8000 of those and adds 1, giving 8001.
TEST_F(AddrErr, OnlyTheNewest8000LinesAreKept) {
    Lines old;
    for (int i = 0; i < 8000; ++i)
        old.push_back(oldLine("DE", "old" + std::to_string(i) + "@x.jp"));
    writeLines(file, old);
    for (int i = 0; i < 5; ++i)
        SP_AddrErrQueue("AE", "0000001", "0001", "new" + std::to_string(i) + "@x.jp");
    ASSERT_EQ(SP_AddrErrFlush(elog), "OK");
    Lines lines = fileLines(file);
    ASSERT_EQ(lines.size(), 8005u);
    EXPECT_EQ(mailErrAddressOf(lines[0]), "new0@x.jp");
    EXPECT_EQ(mailErrAddressOf(lines[8004]), "old7999@x.jp");

    SP_AddrErrQueue("AE", "0000001", "0001", "later@x.jp");
    ASSERT_EQ(SP_AddrErrFlush(elog), "OK");
    lines = fileLines(file);
    ASSERT_EQ(lines.size(), 8001u);
    EXPECT_EQ(mailErrAddressOf(lines[0]), "later@x.jp");
    EXPECT_EQ(mailErrAddressOf(lines[1]), "new0@x.jp");
    // Indexes 0 to 7999 of the 8005 lines were taken over. Five of them are new0 to new4, so the
    // last is old7994, and old7995 to old7999 are gone.
    EXPECT_EQ(mailErrAddressOf(lines[8000]), "old7994@x.jp");
}

// A list that exists but cannot be read must not pass for an empty one, or the flush would replace
// it with the queue alone. The flush answers NG, names the file in one message and keeps the
// queue.
TEST_F(AddrErr, AnUnreadableFileIsNeverReplaced) {
    // The list exists but cannot be read (a link that points at itself).
    fs::create_symlink(kMailErrCheckFileName, file);
    test::MessageRecorder messages;
    SP_AddrErrQueue("DE", "0000001", "0001", "a@x.jp");
    EXPECT_EQ(SP_AddrErrFlush(elog), "NG");
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_NE(messages.messages[0].text.find(file.string()), std::string::npos);
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(addrErrQueuedLines().size(), 1u);

    // Once the file can be read again, the kept queue goes in.
    fs::remove(file);
    writeLines(file, {oldLine("AE", "old@x.jp")});
    EXPECT_EQ(SP_AddrErrFlush(elog), "OK");
    EXPECT_EQ(addressesOf(fileLines(file)), (Lines{"a@x.jp", "old@x.jp"}));
}

// Unlike the unreadable list, this failure shows only in the result NG. The queue stays, so the
// same line goes in at the next flush once the folder is back.
TEST_F(AddrErr, AFileThatCannotBeWrittenKeepsTheQueue) {
    // The ELOG folder is missing: nothing can be written, no message.
    fs::remove_all(elog);
    test::MessageRecorder messages;
    SP_AddrErrQueue("DE", "0000001", "0001", "a@x.jp");
    EXPECT_EQ(SP_AddrErrFlush(elog), "NG");
    EXPECT_TRUE(messages.messages.empty());
    EXPECT_EQ(addrErrQueuedLines().size(), 1u);
    fs::create_directories(elog);
    EXPECT_EQ(SP_AddrErrFlush(elog), "OK");
    EXPECT_EQ(addressesOf(fileLines(file)), (Lines{"a@x.jp"}));
}

// Of the 8102 lines written, only those up to the limit are loaded. An address listed twice is
// answered from the line nearest the top, even though the lower one carries a later time.
TEST_F(AddrErr, LoadAndFindOverTheLoadedList) {
    Lines lines;
    lines.push_back(oldLine("DE", "a@x.jp"));
    lines.push_back(formatMailErrCheckLine({"AE", "20210101000000", "0000002", "0003", "a@x.jp"}));
    for (int i = 0; i < 8100; ++i)
        lines.push_back(oldLine("AE", "n" + std::to_string(i) + "@x.jp"));
    writeLines(file, lines);
    SP_AddrErrLoad(elog);
    EXPECT_EQ(addrErrLoadedLines().size(), kAddrErrMaxLines);

    std::string found, kind, time, member, shop;
    SP_AddrErrFind("a@x.jp", found, kind, time, member, shop);
    EXPECT_EQ(found, "ARI");
    EXPECT_EQ(kind, "DE");
    EXPECT_EQ(time, "20200102030405");
    EXPECT_EQ(member, "0000001");
    EXPECT_EQ(shop, "0001");
    // A miss must also clear the four details, because the variables still hold the values of the
    // hit before.
    SP_AddrErrFind("A@x.jp", found, kind, time, member, shop);
    EXPECT_EQ(found, "NAS");
    EXPECT_EQ(kind + time + member + shop, "");
    SP_AddrErrFind("n8050@x.jp", found, kind, time, member, shop); // beyond the first 8000 lines
    EXPECT_EQ(found, "NAS");

    fs::remove(file);
    // Loading a missing file empties the list instead of keeping the one loaded before.
    SP_AddrErrLoad(elog);
    EXPECT_TRUE(addrErrLoadedLines().empty());
}

// The given lines take the place of the whole file and are not merged with it, so a line left out
// of them is deleted.
TEST_F(AddrErr, RewriteReplacesTheFileUnderTheLock) {
    writeLines(file, {oldLine("DE", "a@x.jp"), oldLine("AE", "b@x.jp")});
    SP_AddrErrLoad(elog);
    auto kept = addrErrLoadedLines();
    kept.erase(kept.begin());
    EXPECT_EQ(SP_AddrErrRewrite(elog, kept), "OK");
    EXPECT_EQ(addressesOf(fileLines(file)), (Lines{"b@x.jp"}));
    EXPECT_EQ(SP_AddrErrRewrite(home / "NOFOLDER", kept), "NG");
}

// ---- Two programs flushing at the same time ---------------------------

constexpr int kRounds = 15;
// Each child writes 15 * 6 = 90 addresses over 15 flushes, which gives the two processes many
// points at which to overlap.
constexpr int kPerRound = 6;

// Each id, round and index gives a different address; a repeated one would be left out by a later
// flush as already known.
std::string childAddress(const std::string& id, int round, int i) {
    return id + "-" + std::to_string(round) + "-" + std::to_string(i) + "@x.jp";
}

// A child process started by the test below queues and flushes in rounds,
// then ends before any test runs.
const bool childRun = [] {
    const char* dir = std::getenv("TMV_ADDRERR_CHILD_ELOG");
    const char* id = std::getenv("TMV_ADDRERR_CHILD_ID");
    // Without both variables this is the normal test run, and main goes on to the tests.
    if (!dir || !id)
        return false;
    for (int round = 0; round < kRounds; ++round) {
        for (int i = 0; i < kPerRound; ++i)
            SP_AddrErrQueue("DE", "0000001", "0001", childAddress(id, round, i));
        if (SP_AddrErrFlush(dir) != "OK")
            std::_Exit(1);
    }
    // _Exit ends the process at once, without destructors or exit handlers, so main is never
    // reached.
    std::_Exit(0);
}();

pid_t startChild(const fs::path& elog, const std::string& id) {
    // The link resolves to the running test binary, so the child is the same program and runs the
    // childRun initializer.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    env.push_back("TMV_ADDRERR_CHILD_ELOG=" + elog.string());
    env.push_back("TMV_ADDRERR_CHILD_ID=" + id);
    // Pointers are taken only after env has its last entry, since a growing vector may move its
    // strings and leave earlier pointers dangling.
    std::vector<char*> envp;
    for (auto& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(self.c_str()), nullptr};
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    return pid;
}

// If one process read the list before the other had written its own, the later write would drop
// lines. The file must end with 1 + 2 * 90 = 181 addresses.
TEST_F(AddrErr, ConcurrentFlushesLoseNothing) {
    ASSERT_FALSE(childRun);
    writeLines(file, {oldLine("AE", "first@x.jp")});
    const pid_t a = startChild(elog, "pa");
    const pid_t b = startChild(elog, "pb");
    for (pid_t pid : {a, b}) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const Lines addresses = addressesOf(fileLines(file));
    // A multiset ignores the order in which the children took turns, which is not fixed, yet still
    // shows a line written twice.
    std::multiset<std::string> got(addresses.begin(), addresses.end());
    std::multiset<std::string> expected{"first@x.jp"};
    for (const char* id : {"pa", "pb"})
        for (int round = 0; round < kRounds; ++round)
            for (int i = 0; i < kPerRound; ++i)
                expected.insert(childAddress(id, round, i));
    EXPECT_EQ(got, expected);
    // Flushes add at the top, so the line that was there first must still be the last.
    EXPECT_EQ(addresses.back(), "first@x.jp");
}

// ---- The warning window -------------------------------------------------

TEST(AddrErrWarning, F12ClosesAndTheChoiceStaysForTheNextWarning) {
    test::TempHome home;
    FRM_CHKERR& form = chkErrForm();
    // This holds only as long as nothing earlier in the process has changed the choice, because
    // the choice outlives a warning.
    EXPECT_EQ(form.choice(), 1); // "アドレスを修正する。" when first loaded

    // The script has to be in place before the call below, which answers the choice made while the
    // window was open.
    test::WindowScript script({{"FRM_CHKERR", [](QWidget* w) {
                                    EXPECT_EQ(test::child<QLabel>(w, "lblADDR")->text(), QString("a@x.jp"));
                                    EXPECT_EQ(test::child<QLabel>(w, "lblErNai")->text(),
                                              QString("アドレスエラー "));
                                    test::child<QRadioButton>(w, "opt3")->setChecked(true);
                                    // F12 from a choice button closes the window.
                                    test::pressKey(test::child<QRadioButton>(w, "opt3"), Qt::Key_F12);
                                }}});
    EXPECT_EQ(SP_ShowAddrErrWarning("a@x.jp", "アドレスエラー ", "2024/05/01  12:34"), 3);
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(form.isVisible());

    // Esc does not close it; the choice left last time is still set.
    test::WindowScript second({{"FRM_CHKERR", [](QWidget* w) {
                                    EXPECT_TRUE(test::child<QRadioButton>(w, "opt3")->isChecked());
                                    test::pressKey(w, Qt::Key_Escape);
                                    EXPECT_TRUE(w->isVisible());
                                    test::child<QRadioButton>(w, "opt2")->setChecked(true);
                                    test::child<QPushButton>(w, "cmdF12")->click();
                                }}});
    EXPECT_EQ(SP_ShowAddrErrWarning("b@x.jp", "ドメインエラー", "2024/05/01  12:35"), 2);
    EXPECT_TRUE(second.finished());
}

} // namespace
} // namespace tmv::foundation
