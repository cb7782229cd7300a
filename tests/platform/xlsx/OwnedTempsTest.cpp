// Temporaries that name their owner: what a dead process of this host and
// user left is removed, everything else stays; a save killed half-way
// leaves only such temporaries.
#include "platform/xlsx/OwnedTemps.h"
#include "platform/xlsx/Xlsx.h"
#include "tests/support/PrivateTmp.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tmv::test {
namespace {

using namespace tmv::xlsx;
namespace fs = std::filesystem;

// The id of a process that has ended.
pid_t deadPid() {
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(OwnedTemps, WhatADeadProcessOfThisHostLeftGoesEverythingElseStays) {
    TempHome home;
    PrivateTmp tmp(home / "tmp");
    const fs::path books = home / "books";
    fs::create_directories(books);
    const std::string dead = ownerMark(deadPid()), mine = ownerMark();
    // a child that has ended but is not collected yet: only its remains live
    const pid_t zombie = ::fork();
    if (zombie == 0) ::_exit(0);
    ::waitid(P_PID, static_cast<id_t>(zombie), nullptr, WEXITED | WNOWAIT);
    const std::string otherHost = dead.substr(0, dead.find('-')) + "-otherpc";
    writeFile(home / "elsewhere.txt", "x");
    struct Case {
        std::string name;
        char kind; // f file, d folder (with files), l link to elsewhere.txt
        bool removed;
    };
    const Case beside[] = {
        {".帳簿.xlsx." + dead + ".Ab3xYz", 'f', true},           // a book's temporary
        {".帳簿.xlsx." + dead + ".Ab3xYz.q1W2e3", 'f', true},    // the zip library's own
        {".sheet." + dead + ".Zz9Zz9", 'f', true},               // a streamed sheet's
        {".帳簿.xlsx." + ownerMark(zombie) + ".Ab3xYz", 'f', true}, // a process's remains write nothing
        {".帳簿.xlsx." + mine + ".Ab3xYz", 'f', false},          // this process still writes it
        {".帳簿.xlsx." + otherHost + ".Ab3xYz", 'f', false},     // another PC's
        {"帳簿.xlsx", 'f', false},                               // the user's book
        {".帳簿.xlsx." + dead + ".toolong7", 'f', false},        // not a temporary's shape
        {"帳簿.xlsx." + dead + ".Ab3xYz", 'f', false},           // not hidden
        {".link." + dead + ".Ab3xYz", 'l', false},               // a link is never followed nor removed
        {".folder." + dead + ".Ab3xYz", 'd', false},             // beside a book only files are temporaries
    };
    const Case inTmp[] = {
        {"tmv-office." + dead + ".Qw3rTy", 'd', true},
        {"tmv-tool." + dead + ".Qw3rTy", 'd', true},
        {"tmv-tool." + mine + ".Qw3rTy", 'd', false},
        {"tmv-office." + otherHost + ".Qw3rTy", 'd', false},
        {"tmv-office." + dead + ".Qw3rTy.x", 'd', false},
        {"other." + dead + ".Qw3rTy", 'd', false},
        {"tmv-office." + dead + ".Zx8cVb", 'f', false},
    };
    auto make = [&](const fs::path& folder, const Case& c) {
        const fs::path p = folder / c.name;
        if (c.kind == 'f') writeFile(p, "data");
        if (c.kind == 'd') writeFile(p / "profile" / "user" / "registrymodifications.xcu", "data");
        if (c.kind == 'l') fs::create_symlink(home / "elsewhere.txt", p);
    };
    for (const Case& c : beside) make(books, c);
    for (const Case& c : inTmp) make(tmp.path(), c);

    EXPECT_EQ(removeStaleTemps({books, books / "." /* the same folder twice */}), 6);
    ::waitpid(zombie, nullptr, 0);
    for (const Case& c : beside) EXPECT_EQ(!fs::exists(fs::symlink_status(books / c.name)), c.removed) << c.name;
    for (const Case& c : inTmp) EXPECT_EQ(!fs::exists(tmp.path() / c.name), c.removed) << c.name;
    EXPECT_TRUE(fs::exists(home / "elsewhere.txt"));
    EXPECT_EQ(removeStaleTemps({books}), 0) << "nothing left to remove";
}

TEST(OwnedTemps, LongBookNamesGiveTemporariesWithinTheNameLimit) {
    TempHome home;
    std::string name;
    while (name.size() < 240) name += "売上明細";
    name += ".xlsx";
    ASSERT_LE(name.size(), 255u);
    const std::string pattern = ownedTempPattern(home.path(), name);
    const std::string file = fs::path(pattern).filename().string();
    EXPECT_LE(file.size() + 7, 255u) << "room for the zip library's own suffix";
    EXPECT_NE(file.find(ownerMark()), std::string::npos);
    // a book of that name is saved, and nothing else stays beside it
    Book::create("一").save(home / name);
    EXPECT_TRUE(fs::exists(home / name));
    for (const std::string& n : namesIn(home.path())) EXPECT_EQ(n.find(ownerMark()), std::string::npos) << n;
}

// A save killed half-way (a large streamed sheet, saved over and over by a
// child process) leaves temporaries that the next run removes.
TEST(OwnedTemps, ASaveKilledHalfWayLeavesOnlyWhatTheNextRunRemoves) {
    TempHome home;
    PrivateTmp tmp(home / "tmp");
    const fs::path folder = home / "books";
    fs::create_directories(folder);
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                Book book = Book::create("明細");
                Sheet s = book.sheet("明細");
                for (int r = 1; r <= 60000; ++r)
                    s.appendRow(r, {Cell::num(r), Cell::str("商品名の長い説明文"), Cell::num(r * 1.5), Cell::num(r % 97)});
                for (;;) book.save(folder / "明細.xlsx");
            } catch (...) {
            }
            ::_exit(1);
        }
        const std::string mark = ownerMark(child);
        bool seen = false;
        for (int i = 0; i < 30000 && !seen; ++i) {
            for (const std::string& n : namesIn(folder))
                if (n.find(mark) != std::string::npos) seen = true;
            if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        for (const std::string& n : namesIn(folder))
            if (n.find(mark) != std::string::npos) caught = true;
    }
    ASSERT_TRUE(caught) << "no save was caught half-way";
    EXPECT_GT(removeStaleTemps({folder}), 0);
    for (const std::string& n : namesIn(folder)) EXPECT_EQ(n, "明細.xlsx") << "only a whole book stays";
}

} // namespace
} // namespace tmv::test
