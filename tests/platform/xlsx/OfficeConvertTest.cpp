// The office program as a converter: a book to the old format and back with
// its sheets, and the messages when it cannot run.
#include "platform/xlsx/OfficeConvert.h"
#include "platform/xlsx/Xlsx.h"
#include "tests/support/PrivateTmp.h"
#include "tests/support/ProcessScan.h"
#include "tests/support/TempHome.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tmv::test {
namespace {

bool waitFor(const std::function<bool()>& condition) {
    for (int i = 0; i < scaledMs(500); ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return condition();
}

using namespace tmv::xlsx;
namespace fs = std::filesystem;

TEST(OfficeConvert, ABookGoesToTheOldFormatAndBackWithItsSheets) {
    if (!officeAvailable()) GTEST_SKIP() << officeMissingMessage();
    TempHome home;
    Book book = Book::create("売上");
    book.sheet("売上").setCell(1, 1, Cell::str("合計"));
    book.addSheet("メモ");
    const fs::path src = home / "元の本.xlsx";
    book.save(src);
    const fs::path old = home / "古い形式.xls";
    ConvertResult r = officeConvert(src, old);
    ASSERT_TRUE(r.ok) << r.message;
    const fs::path back = home / "戻し.xlsx";
    r = officeConvert(old, back);
    ASSERT_TRUE(r.ok) << r.message;
    Book again = Book::open(back);
    EXPECT_EQ(again.sheetNames(), (std::vector<std::string>{"売上", "メモ"}));
    EXPECT_EQ(again.readSheetText("売上").at(0).at(0), "合計");
    for (const auto& e : fs::directory_iterator(home.path())) {
        const std::string name = e.path().filename().string();
        EXPECT_TRUE(name[0] != '.' || name == ".config" || name == ".local" || name == ".runtime")
            << "a temporary stayed: " << name;
    }
}

// The program's bound of a conversion, in a test process multiplied by the
// time factor as every bound of the tests is (a loaded machine converts a
// book in minutes).
TEST(OfficeConvert, TheConvertersBoundGoesThroughTheTimeFactor) {
    const char* old = std::getenv("TMV_TEST_TIME_FACTOR");
    const std::string kept = old ? old : "";
    const struct {
        const char* factor;
        long seconds;
    } cases[] = {{nullptr, 120}, {"1", 120}, {"3", 360}, {"0", 120}, {"x", 120}, {"99", 6000}};
    for (const auto& c : cases) {
        if (c.factor)
            ::setenv("TMV_TEST_TIME_FACTOR", c.factor, 1);
        else
            ::unsetenv("TMV_TEST_TIME_FACTOR");
        EXPECT_EQ(convertTimeBound().count(), c.seconds) << (c.factor ? c.factor : "unset");
    }
    if (old)
        ::setenv("TMV_TEST_TIME_FACTOR", kept.c_str(), 1);
    else
        ::unsetenv("TMV_TEST_TIME_FACTOR");
}

// A conversion past its time: the converter and every process it started
// end, and its private folder goes with it.
TEST(OfficeConvert, AConversionPastItsTimeLeavesNothingRunningOrWritten) {
    if (!officeAvailable()) GTEST_SKIP() << officeMissingMessage();
    TempHome home;
    PrivateTmp tmp(home / "tmp");
    Book::create("売上").save(home / "a.xlsx");
    const auto started = std::chrono::steady_clock::now();
    ConvertResult r = officeConvert(home / "a.xlsx", home / "a.xls", std::chrono::seconds(1));
    EXPECT_LT(std::chrono::steady_clock::now() - started, tmv::test::scaled(std::chrono::seconds(15)));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("時間内に終わりませんでした"), std::string::npos) << r.message;
    EXPECT_TRUE(processesMentioning(tmp.path().string()).empty());
    for (const auto& e : fs::directory_iterator(tmp.path())) ADD_FAILURE() << "left: " << e.path().filename().string();
    EXPECT_FALSE(fs::exists(home / "a.xls"));
}

// The caller killed (SIGKILL) while a converter runs: the converter and the
// process it started end with the caller, and the conversion's private
// folder goes with them. The converter here is a script that starts a child
// and waits, as the office program's starter does.
TEST(OfficeConvert, TheConverterAndItsFilesEndWithTheCaller) {
    TempHome home;
    PrivateTmp tmp(home / "tmp");
    const fs::path pids = home / "pids.txt", fake = home / "fake-office";
    writeFile(fake, "#!/bin/sh\nsleep 300 &\necho \"$$ $!\" > '" + pids.string() +
                        "'\necho x > \"$TMPDIR/own-temporary\"\nwait\n");
    fs::permissions(fake, fs::perms::owner_all);
    Book::create("売上").save(home / "a.xlsx");
    const pid_t caller = ::fork();
    if (caller == 0) {
        setOfficeProgramForTests(fake);
        officeConvert(home / "a.xlsx", home / "a.xls", std::chrono::seconds(120));
        ::_exit(0);
    }
    ASSERT_TRUE(waitFor([&] { return fs::exists(pids) && fs::file_size(pids) > 0; }));
    std::ifstream in(pids);
    pid_t office = 0, child = 0;
    in >> office >> child;
    ASSERT_GT(child, 0);
    ASSERT_EQ(::kill(caller, SIGKILL), 0);
    ::waitpid(caller, nullptr, 0);
    auto gone = [](pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; };
    const bool ended = waitFor([&] { return gone(office) && gone(child) && tmp.empty(); });
    for (pid_t p : {office, child}) ::kill(p, SIGKILL); // never left behind by the test
    EXPECT_TRUE(ended) << "converter " << gone(office) << ", its child " << gone(child) << ", folder empty " << tmp.empty();
    EXPECT_FALSE(fs::exists(home / "a.xls"));
}

// A converter that needs more memory than its bound: its allocation fails
// and it aborts, as the office program does; the call says memory, not
// damage, and writes nothing. (Without the bound the allocation of address
// space succeeds and the converter ends without output.)
TEST(OfficeConvert, AConverterPastItsMemoryBoundIsToldAsMemory) {
    TempHome home;
    const fs::path fake = home / "fake-office";
    writeFile(fake, "#!/bin/sh\nexec /usr/bin/python3 -c 'import os\ntry:\n    b = bytearray(2 << 30)\n"
                    "except MemoryError:\n    os.abort()'\n");
    fs::permissions(fake, fs::perms::owner_all);
    Book::create("売上").save(home / "a.xlsx");
    setOfficeProgramForTests(fake);
    const ConvertResult r = officeConvert(home / "a.xlsx", home / "a.xls", std::chrono::seconds(120));
    setOfficeProgramForTests({});
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.outOfMemory);
    EXPECT_NE(r.message.find("メモリが足りない"), std::string::npos) << r.message;
    EXPECT_FALSE(fs::exists(home / "a.xls"));
}

TEST(OfficeConvert, RefusalsSayWhatIsWrongAndWriteNothing) {
    TempHome home;
    setOfficeProgramForTests(home / "no-office");
    Book::create("a").save(home / "a.xlsx");
    ConvertResult r = officeConvert(home / "a.xlsx", home / "a.xls");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.empty());
    EXPECT_FALSE(fs::exists(home / "a.xls"));
    setOfficeProgramForTests({});
    r = officeConvert(home / "missing.xlsx", home / "b.pdf");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("ファイルがありません"), std::string::npos) << r.message;
    r = officeConvert(home / "a.xlsx", home / "a.txt");
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(officeMissingMessage().find("libreoffice-calc-nogui") == std::string::npos);
}

} // namespace
} // namespace tmv::test
