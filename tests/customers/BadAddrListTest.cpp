/*
 * Runs the bad-address warning against a real list file in a temporary folder: a test writes
 * EMLCHKFL.DAT, calls a warning or drop function, then compares the answer and the file. The
 * warning window is answered by a script that must exist before the call that opens it. As the
 * tests show, choice 1 answers "NG", choice 2 answers "OK" and leaves the list alone, and choice 3
 * answers "OK" and removes the matching lines. A list once read is kept between calls, so the
 * fixture resets that state around each test.
 */
#include "customers/BadAddrList.h"

#include "foundation/AddrErr.h"
#include "platform/codec/Cp932.h"
#include "tests/customers/LookupSupport.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace tmv::customers {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The time is fourteen digits, year down to seconds; the window shows 20240501123456 as
// "2024/05/01  12:34". The fourth field is fixed because no test here depends on it.
std::string line(const char* kind, const char* time, const char* member, const std::string& address) {
    return foundation::formatMailErrCheckLine({kind, time, member, "0001", address});
}

// Gives each test its own folder without a list file. The file appears only when a test calls
// writeList, which the missing-list test relies on.
class BadAddrList : public ::testing::Test {
protected:
    // Without the resets, a list read by an earlier test could still answer here, whatever this
    // test writes to its own file.
    void SetUp() override {
        foundation::addrErrReset();
        addrErrCheckReset();
        elog = home / "TMV_SVR/TMV_SYS/ELOG";
        fs::create_directories(elog);
    }
    void TearDown() override {
        foundation::addrErrReset();
        addrErrCheckReset();
    }

    fs::path file() const { return elog / "EMLCHKFL.DAT"; }

    // Ends every line with CR LF, the last one included, because readList reports a line without
    // it as a failure.
    void writeList(const Lines& lines) {
        std::string bytes;
        for (const auto& l : lines)
            bytes += codec::toCp932(l) + "\r\n";
        test::writeFile(file(), bytes);
    }
    // The reverse of writeList. For "ab\r\ncd\r\n" the line ends are found at 2 and 6, start moves
    // 0, 4, 8, and the loop stops at the size 8. An empty file gives no lines.
    Lines readList() const {
        const std::string bytes = test::readFile(file());
        Lines lines;
        for (std::size_t start = 0; start < bytes.size();) {
            const auto end = bytes.find("\r\n", start);
            EXPECT_NE(end, std::string::npos) << "line without CR LF";
            // EXPECT_NE does not leave the function, so the break is needed: npos + 2 wraps round
            // to 1 and the loop would begin again near the start of the file.
            if (end == std::string::npos)
                break;
            lines.push_back(codec::fromCp932(bytes.substr(start, end - start)));
            start = end + 2;
        }
        return lines;
    }

    // A script for the warning window: checks its texts and takes a choice.
    struct Seen {
        std::string address, error, time;
    };
    // The script keeps the pointer, so `seen` must outlive it; the tests declare it first for that
    // reason. The texts are read before the click, while the window is certainly still open. Any
    // choice other than 1 or 2 takes opt3.
    static test::WindowScript answer(int choice, Seen* seen) {
        return test::WindowScript(
            {{"FRM_CHKERR", [choice, seen](QWidget* w) {
                  seen->address = test::child<QLabel>(w, "lblADDR")->text().toStdString();
                  seen->error = test::child<QLabel>(w, "lblErNai")->text().toStdString();
                  seen->time = test::child<QLabel>(w, "lblErYMD")->text().toStdString();
                  const char* opt = choice == 1 ? "opt1" : choice == 2 ? "opt2" : "opt3";
                  test::child<QRadioButton>(w, opt)->setChecked(true);
                  test::child<QPushButton>(w, "cmdF12")->click();
              }}});
    }

    test::TempHome home;
    fs::path elog;
};

TEST_F(BadAddrList, AddressListedAsAddressErrorWarnsByAddressOnly) {
    writeList({line("AE", "20240501123456", "0000001", "taro@example.com"),
               line("DE", "20240502000000", "0000009", "x@other.jp")});
    const Lines before = readList();

    // Starting from "unset" shows that the "OK" was written by the call and was not simply left
    // there.
    std::string result = "unset";
    SP_AddrErrWarnDomain(elog, "taro@example.com", result);
    EXPECT_EQ(result, "OK"); // no "DE" line of that domain: no window

    Seen seen;
    auto script = answer(2, &seen);
    result = "unset";
    SP_AddrErrWarnAddr(elog, "taro@example.com", result);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(result, "OK");
    EXPECT_EQ(seen.address, "taro@example.com");
    EXPECT_EQ(seen.error, "アドレスエラー ");
    EXPECT_EQ(seen.time, "2024/05/01  12:34");
    EXPECT_EQ(readList(), before); // accepted this once: the list stays
}

TEST_F(BadAddrList, DomainErrorOfAnotherCustomerWarnsAndCorrectAnswersNg) {
    writeList({line("DE", "20231224183000", "0000002", "hanako@bad.jp")});
    Seen seen;
    auto script = answer(1, &seen);
    std::string result;
    SP_AddrErrWarnDomain(elog, "new@bad.jp", result);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(result, "NG");
    EXPECT_EQ(seen.address, "new@bad.jp");
    EXPECT_EQ(seen.error, std::string(kAddrErrDomainText));
    EXPECT_EQ(seen.time, "2023/12/24  18:30");

    // Case counts: a capital letter in the typed domain finds nothing.
    result.clear();
    SP_AddrErrWarnDomain(elog, "new@Bad.jp", result);
    EXPECT_EQ(result, "OK");
}

TEST_F(BadAddrList, DropOfADomainKeepsAddressErrorsAndOtherDomains) {
    writeList({line("DE", "20240101000000", "0000001", "a@bad.jp"),
               line("AE", "20240101000000", "0000002", "b@bad.jp"),
               line("DE", "20240101000000", "0000003", "c@good.jp"),
               line("DE", "20231201000000", "0000004", "d@bad.jp"),
               line("AE", "20231201000000", "0000001", "a@bad.jp")});
    const Lines original = readList();
    Seen seen;
    auto script = answer(3, &seen);
    std::string result;
    SP_AddrErrWarnDomain(elog, "z@bad.jp", result);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(result, "OK");
    EXPECT_EQ(readList(), (Lines{original[1], original[2], original[4]}));

    // The same run keeps its list: lines put back into the file meanwhile are
    // not read again, so the domain no longer warns.
    writeList(original);
    Seen again;
    // If a window did open, this script would answer it instead of leaving the test waiting; that
    // it stays unfinished proves that none did.
    auto unexpected = answer(2, &again);
    result.clear();
    SP_AddrErrWarnDomain(elog, "z@bad.jp", result);
    EXPECT_EQ(result, "OK");
    EXPECT_FALSE(unexpected.finished());
}

TEST_F(BadAddrList, DropOfAnAddressKeepsItsDomainErrors) {
    writeList({line("DE", "20240101093000", "0000001", "a@bad.jp"),
               line("AE", "20240102000000", "0000001", "a@bad.jp"),
               line("AE", "20240103000000", "0000002", "A@bad.jp")});
    const Lines original = readList();
    Seen seen;
    auto script = answer(3, &seen);
    std::string result;
    SP_AddrErrWarnAddr(elog, "a@bad.jp", result);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(seen.time, "2024/01/01  09:30"); // the first line of either kind
    EXPECT_EQ(result, "OK");
    EXPECT_EQ(readList(), (Lines{original[0], original[2]}));
}

TEST_F(BadAddrList, RewriteOfALongListKeepsEveryLineAndLinesAddedMeanwhile) {
    // 9000 lines: "DE" lines of bad.jp in the first 8000 and past them.
    Lines lines;
    for (int i = 0; i < 9000; ++i) {
        // Seven digits and the closing null fill the eight bytes exactly.
        char member[8];
        std::snprintf(member, sizeof member, "%07d", i);
        const bool bad = i == 10 || i == 8500;
        lines.push_back(line(bad ? "DE" : "AE", "20240101000000", member,
                             bad ? "u" + std::to_string(i) + "@bad.jp" : "u" + std::to_string(i) + "@ok.jp"));
    }
    writeList(lines);
    const std::string added = line("AE", "20240601000000", "7777777", "added@elsewhere.jp");

    Seen seen;
    test::WindowScript script({{"FRM_CHKERR", [&](QWidget* w) {
                                    // Another program adds a line while the window is open.
                                    Lines now = lines;
                                    // Put in front, the new line moves all others down by one: the
                                    // bad line at 10 is now at 11. A rewrite by positions
                                    // remembered from before the window would remove the wrong
                                    // lines.
                                    now.insert(now.begin(), added);
                                    writeList(now);
                                    test::child<QRadioButton>(w, "opt3")->setChecked(true);
                                    test::child<QPushButton>(w, "cmdF12")->click();
                                }}});
    std::string result;
    SP_AddrErrWarnDomain(elog, "new@bad.jp", result);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(result, "OK");

    // The added line and 9000 - 2 kept ones make 8999, in their old order.
    Lines expected{added};
    for (int i = 0; i < 9000; ++i)
        if (i != 10 && i != 8500)
            expected.push_back(lines[static_cast<std::size_t>(i)]);
    const Lines got = readList();
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
}

TEST_F(BadAddrList, DropWaitsForTheLockOfTheList) {
    writeList({line("DE", "20240101000000", "0000001", "a@bad.jp"),
               line("AE", "20240101000000", "0000002", "b@ok.jp")});
    const std::string before = test::readFile(file());
    // Held through a pointer so that the lock can be released in the middle of the test.
    auto held = std::make_unique<foundation::MailErrCheckLock>(elog);
    ASSERT_TRUE(held->locked());

    // The future of std::async waits for its thread when destroyed. Up to held.reset() a failed
    // check must therefore not leave the test, or that wait would begin with the lock still held.
    auto drop = std::async(std::launch::async, [this] { return dropDomainErrors(elog, "bad.jp"); });
    // Still held after a while (the while only gives the call its chance to
    // go wrong; it is the lock that holds it).
    EXPECT_EQ(drop.wait_for(::tmv::test::scaled(std::chrono::milliseconds(150))), std::future_status::timeout);
    // Compares the raw bytes, so that any write made before the lock was obtained shows.
    EXPECT_EQ(test::readFile(file()), before);
    held.reset();
    EXPECT_TRUE(drop.get());
    EXPECT_EQ(readList(), (Lines{line("AE", "20240101000000", "0000002", "b@ok.jp")}));
}

TEST_F(BadAddrList, MissingListNeverWarnsAndIsNotCreated) {
    std::string result;
    SP_AddrErrWarnDomain(elog, "a@bad.jp", result);
    EXPECT_EQ(result, "OK");
    result.clear();
    SP_AddrErrWarnAddr(elog, "a@bad.jp", result);
    EXPECT_EQ(result, "OK");
    // Having nothing to drop counts as success, and the call must not leave an empty list behind.
    EXPECT_TRUE(dropDomainErrors(elog, "bad.jp"));
    EXPECT_FALSE(fs::exists(file()));

    // A blank address returns at once, the result as it was.
    result = "as-was";
    SP_AddrErrWarnAddr(elog, "  ", result);
    EXPECT_EQ(result, "as-was");
}

} // namespace
} // namespace tmv::customers
