/*
 * Checks how a CP932 list file shared by several processes is read, changed and written back. Most
 * tests go through updateSharedListFile, which hands the decoded lines to a callback; the callback
 * edits them in place and answers Write, Keep or Refuse, and the returned ListUpdate tells what
 * became of the change. Results are compared as raw bytes on disk as well as through readListFile,
 * so that a fault in decoding cannot be hidden by the same fault in encoding. Later tests hold the
 * lock, make it impossible to open, and let two processes compete for it.
 */
#include "foundation/SharedListFile.h"

#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tmv::foundation {
namespace {

using Lines = std::vector<std::string>;

class SharedListFileTest : public ::testing::Test {
protected:
    // Only the folder is made. LIST.DAT itself is missing until a test writes it, and several
    // tests rely on that.
    void SetUp() override { std::filesystem::create_directories(file_.parent_path()); }
    // Must stay declared before file_, which is built from it: members are initialised in the
    // order of declaration.
    tmv::test::TempHome home_;
    std::filesystem::path file_ = home_ / "DATA" / "LIST.DAT";
};

TEST_F(SharedListFileTest, LinesSplitOnEveryLineEndAndAreWrittenWithCrLf) {
    // CR LF is one line end, a lone LF or CR is one each. So the two CRs after "う,3" end that line
    // and then an empty one, and the last piece counts as a line without any line end.
    EXPECT_EQ(decodeListLines(codec::toCp932("あ,1\r\nい,2\nう,3\r\r末尾")),
              (Lines{"あ,1", "い,2", "う,3", "", "末尾"}));
    EXPECT_EQ(decodeListLines(""), Lines{});
    // Each line gets its own CR LF, the last one included, so the empty second line shows up as a
    // bare CR LF.
    EXPECT_EQ(encodeListLines({"あ", ""}), codec::toCp932("あ") + "\r\n\r\n");
}

TEST_F(SharedListFileTest, AValueHoldingLineBreaksStaysOneLine) {
    // Each break or tab character turns into one blank: CR LF gives two, the tab gives one. Left
    // as they are, the breaks would make the part after "memo" read back as a record of its own.
    EXPECT_EQ(encodeListLines({"1,taro,pw,memo\r\n2,mallory,x,forged", "b\tc"}),
              "1,taro,pw,memo  2,mallory,x,forged\r\nb c\r\n");
    // The same rule by way of the file: a single LF comes back as one blank, and the list still
    // has one line.
    ASSERT_TRUE(updateSharedListFile(file_, [](Lines& lines, std::string&) {
                    lines.push_back("1,taro,pw,memo\n2,mallory,x,forged");
                    return ListChange::Write;
                }).ok);
    EXPECT_EQ(readListFile(file_), Lines{"1,taro,pw,memo 2,mallory,x,forged"});
}

TEST_F(SharedListFileTest, ADamagedOrWrongFileIsToldByNameAndNeverAborts) {
    // The make function puts something unfit at file_; lines is what a read must still deliver
    // from it.
    struct Case {
        const char* what;
        std::function<void()> make;
        Lines lines;
    };
    // Target of the link case. Its content must neither show up in a read nor change through an
    // update.
    const std::filesystem::path other = home_ / "other";
    tmv::test::writeFile(other, "secret\r\n");
    // The two byte-damaged files still give their lines, with U+FFFD where a character could not
    // be read. The folder and the link give none, although the link's target is a readable text
    // file.
    const Case cases[] = {
        // a lead byte cut at the very end, a byte that is no character
        {"cut character", [&] { tmv::test::writeFile(file_, "a,1\r\nb\x82"); }, Lines{"a,1", "b\uFFFD"}},
        {"undefined byte", [&] { tmv::test::writeFile(file_, "\xA0x\r\n"); }, Lines{"\uFFFDx"}},
        {"folder", [&] { std::filesystem::create_directories(file_); }, Lines{}},
        {"link", [&] { std::filesystem::create_symlink(other, file_); }, Lines{}},
    };
    for (const Case& c : cases) {
        // Clears what the case before left, be it file, folder or link. For a link, remove_all
        // deletes the link and not what it points to, so other survives until the check after the
        // loop.
        std::filesystem::remove_all(file_);
        c.make();
        std::string problem;
        const Lines lines = readListFile(file_, &problem);
        EXPECT_NE(problem.find(file_.string()), std::string::npos) << c.what << ": " << problem;
        EXPECT_EQ(lines, c.lines) << c.what;
        // A change is refused, and the file (or what stands there) kept.
        const ListUpdate update = updateSharedListFile(file_, [](Lines& l, std::string&) {
            l.push_back("new");
            return ListChange::Write;
        });
        // Without a DamagedLines argument one unreadable character is enough to refuse the whole
        // change.
        EXPECT_FALSE(update.ok) << c.what;
        EXPECT_NE(update.reason.find("LIST.DAT"), std::string::npos) << c.what << ": " << update.reason;
        // Only the byte-damaged cases have lines that could be kept; the folder and the link stop
        // here.
        if (!c.lines.empty()) {
            // A screen that shows damaged lines keeps them byte for byte.
            const std::string before = tmv::test::readFile(file_);
            const ListUpdate kept =
                updateSharedListFile(file_, DamagedLines::KeepAsStored, [](Lines& l, std::string&) {
                    l.push_back("new");
                    return ListChange::Write;
                });
            EXPECT_TRUE(kept.ok) << c.what << ": " << kept.reason;
            // The cut file ends in "b\x82" without a line end, so CR LF is added before the new
            // line, giving "a,1", "b\x82" and "new". The other file already ends in CR LF and gets
            // no second one.
            EXPECT_EQ(tmv::test::readFile(file_),
                      (before.ends_with("\r\n") ? before : before + "\r\n") + "new\r\n")
                << c.what;
        }
    }
    EXPECT_EQ(tmv::test::readFile(other), "secret\r\n");
    std::filesystem::remove_all(file_);
    std::string problem;
    EXPECT_TRUE(readListFile(file_, &problem).empty());
    // A list that nobody has written yet is an ordinary state, so callers may show any non-empty
    // problem to the user.
    EXPECT_EQ(problem, "") << "a missing file is no problem";
}

// One damaged line among good ones: every reader names that line the same
// way; a change keeps it as stored, drops it, or writes it corrected, and
// never writes a replacement character into the file.
TEST_F(SharedListFileTest, ADamagedLineIsNamedAndKeptDroppedOrCorrectedNeverGuessed) {
    struct Case {
        const char* what;
        std::string bytes; // the second line
        const char* named;
    };
    // The NUL case passes its length of 11 because a std::string built from the bare literal would
    // stop at the NUL. In the last case the comma (2C) lies below the range of CP932 second bytes,
    // so it cannot complete the character begun by 82.
    const Case cases[] = {
        {"NUL", std::string("1,ha\0na,pw,", 11), "2 行目: 文字以外のデータ（00）があります"},
        {"escape", "1,ha\x1bna,pw,", "2 行目: 文字以外のデータ（1B）があります"},
        {"no CP932", "1,ha\xA0na,pw,", "2 行目: 読み取れない文字があります"},
        {"lead byte before a comma", "1,ha\x82,pw,", "2 行目: 読み取れない文字があります"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The damaged line stands between two good ones, so the checks also show that the damage
        // does not spread to its neighbours or shift them.
        const std::string stored = "2,boss,a,\r\n" + c.bytes + "\r\n" + codec::toCp932("1,太郎,b,\r\n");
        tmv::test::writeFile(file_, stored);
        std::string problem;
        std::vector<ListLineDamage> damage;
        const Lines lines = readListFile(file_, &problem, &damage);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[0], "2,boss,a,");
        EXPECT_EQ(lines[2], "1,太郎,b,");
        // NUL and escape are valid single bytes, yet they too are shown as U+FFFD, so one marker
        // stands for all kinds of damage.
        EXPECT_NE(lines[1].find("\uFFFD"), std::string::npos) << lines[1];
        ASSERT_EQ(damage.size(), 1u);
        // Counted from 1 as in the message, while the same line is lines[1] in the vector.
        EXPECT_EQ(damage[0].line, 2u);
        EXPECT_EQ(problem, listDamageText(file_, damage));
        EXPECT_NE(problem.find(file_.string()), std::string::npos);
        EXPECT_NE(problem.find(c.named), std::string::npos) << problem;

        constexpr DamagedLines kKeep = DamagedLines::KeepAsStored;
        // Another line changed: the damaged one stays as stored.
        ASSERT_TRUE(updateSharedListFile(file_, kKeep, [](Lines& l, std::string&) {
                        l[2] = "1,太郎,c,";
                        return ListChange::Write;
                    }).ok);
        // The good lines are encoded anew, but the second must come out as its original bytes. The
        // callback saw only its form with U+FFFD, from which those bytes could not be rebuilt.
        EXPECT_EQ(tmv::test::readFile(file_),
                  "2,boss,a,\r\n" + c.bytes + "\r\n" + codec::toCp932("1,太郎,c,\r\n"));
        // Edited but still holding the bad character: refused, file kept.
        const ListUpdate half = updateSharedListFile(file_, kKeep, [](Lines& l, std::string&) {
            // With text appended, the line no longer equals what was read, so the stored bytes
            // cannot stand in for it, and U+FFFD has no CP932 form to write.
            l[1] += "memo";
            return ListChange::Write;
        });
        EXPECT_FALSE(half.ok);
        EXPECT_NE(half.reason.find("直すか削除して"), std::string::npos) << half.reason;
        // Corrected, then dropped.
        ASSERT_TRUE(updateSharedListFile(file_, kKeep, [](Lines& l, std::string&) {
                        l[1] = "1,hana,pw,";
                        return ListChange::Write;
                    }).ok);
        EXPECT_EQ(tmv::test::readFile(file_), codec::toCp932("2,boss,a,\r\n1,hana,pw,\r\n1,太郎,c,\r\n"));
        // The correction removed the damage, so the stored bytes are put back before the line is
        // dropped instead.
        tmv::test::writeFile(file_, stored);
        ASSERT_TRUE(updateSharedListFile(file_, kKeep, [](Lines& l, std::string&) {
                        // The third line moves up to index 1, where the damaged one stood. It must
                        // be written as itself, not as the bytes once stored at that position.
                        l.erase(l.begin() + 1);
                        return ListChange::Write;
                    }).ok);
        EXPECT_EQ(tmv::test::readFile(file_), codec::toCp932("2,boss,a,\r\n1,太郎,b,\r\n"));
    }
}

TEST_F(SharedListFileTest, ChangeSeesTheStoredLinesAndReplacesTheFile) {
    tmv::test::writeFile(file_, codec::toCp932("一\r\n二\r\n"));
    const ListUpdate update = updateSharedListFile(file_, [](Lines& lines, std::string&) {
        EXPECT_EQ(lines, (Lines{"一", "二"}));
        lines.push_back("三");
        return ListChange::Write;
    });
    EXPECT_TRUE(update.ok);
    EXPECT_TRUE(update.written);
    EXPECT_EQ(tmv::test::readFile(file_), codec::toCp932("一\r\n二\r\n三\r\n"));
    // No helper file may stay beside the list after a successful change.
    EXPECT_FALSE(std::filesystem::exists(file_.string() + ".tmp"));
}

TEST_F(SharedListFileTest, RefusalAndKeepLeaveTheFileUntouched) {
    tmv::test::writeFile(file_, "a\r\n");
    ListUpdate update = updateSharedListFile(file_, [](Lines& lines, std::string& reason) {
        // The lines are emptied here and in the Keep case below, so a write made despite the
        // answer would show as an empty file.
        lines.clear();
        reason = "だめです";
        return ListChange::Refuse;
    });
    EXPECT_FALSE(update.ok);
    EXPECT_TRUE(update.refused);
    // The callback's text comes back unchanged, with no file name or other wording added.
    EXPECT_EQ(update.reason, "だめです");
    update = updateSharedListFile(file_, [](Lines& lines, std::string&) {
        lines.clear();
        return ListChange::Keep;
    });
    EXPECT_TRUE(update.ok);
    // Keep is a success without a write, so ok alone does not tell that the file changed.
    EXPECT_FALSE(update.written);
    EXPECT_EQ(tmv::test::readFile(file_), "a\r\n");
}

TEST_F(SharedListFileTest, FailuresAreReportedAndNothingIsLost) {
    // A missing file reads as no lines and is created by the write.
    EXPECT_TRUE(updateSharedListFile(file_, [](Lines& lines, std::string&) {
                    EXPECT_TRUE(lines.empty());
                    lines.push_back("x");
                    return ListChange::Write;
                }).written);

    // A character CP932 cannot hold: refused, old content kept.
    ListUpdate update = updateSharedListFile(file_, [](Lines& lines, std::string&) {
        lines.push_back("😀");
        return ListChange::Write;
    });
    EXPECT_FALSE(update.ok);
    EXPECT_NE(update.reason.find("LIST.DAT を更新できませんでした"), std::string::npos);
    EXPECT_EQ(tmv::test::readFile(file_), "x\r\n");

    // Bytes that are not CP932 are never rewritten with replacement characters.
    tmv::test::writeFile(file_, "ok\r\n\x81\x7f\r\n");
    // Shows that the damage is found before the callback runs: a refused change leaves no side
    // effects of the callback behind.
    bool called = false;
    update = updateSharedListFile(file_, [&](Lines&, std::string&) {
        called = true;
        return ListChange::Write;
    });
    EXPECT_FALSE(update.ok);
    EXPECT_FALSE(called);
    EXPECT_NE(update.reason.find("2 行目"), std::string::npos) << update.reason;
    EXPECT_EQ(tmv::test::readFile(file_), "ok\r\n\x81\x7f\r\n");

    // A folder that is not there.
    update = updateSharedListFile(home_ / "gone" / "LIST.DAT", [](Lines& lines, std::string&) {
        lines.push_back("y");
        return ListChange::Write;
    });
    EXPECT_FALSE(update.ok);
    EXPECT_FALSE(update.reason.empty());
}

TEST_F(SharedListFileTest, AWriterThatHoldsTheLockMakesTheOtherWaitThenGiveUp) {
    // Takes the lock under the name updateSharedListFile uses, the list's path plus ".lock". The
    // two must exclude each other even within one process, or this test would not block.
    records::FileLock held(file_.string() + ".lock");
    ASSERT_TRUE(held.locked());
    const ListUpdate update = updateSharedListFile(
        file_, [](Lines&, std::string&) { return ListChange::Write; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(update.ok);
    EXPECT_NE(update.reason.find("他の端末が更新中です"), std::string::npos);
    // The callback answers Write, so the list would exist if the update had gone ahead without the
    // lock.
    EXPECT_FALSE(std::filesystem::exists(file_));
}

// A lock file that cannot be opened at all is no busy writer: told at once,
// naming the lock file, not after the whole wait as a folder that cannot be
// written.
TEST_F(SharedListFileTest, ALockFileThatCannotBeOpenedIsNamedAtOnce) {
    // The list's name has 250 + 4 = 254 bytes and fits the usual limit of 255 for one name; with
    // ".lock" it has 259 and cannot be opened.
    const std::filesystem::path file = file_.parent_path() / (std::string(250, 'L') + ".DAT"); // its lock: 256 bytes
    const auto started = std::chrono::steady_clock::now();
    const ListUpdate update = updateSharedListFile(
        file, [](Lines&, std::string&) { return ListChange::Write; }, std::chrono::seconds(30));
    // The bound lies below the 30 seconds of allowed waiting, so sitting out the wait fails the
    // test, while a slow machine still passes.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_FALSE(update.ok);
    EXPECT_NE(update.reason.find(file.string() + ".lock"), std::string::npos) << update.reason;
    EXPECT_EQ(update.reason.find("他の端末が更新中"), std::string::npos) << update.reason;
}

// Each append reads the whole list and writes it back. Without a lock around both steps, two
// processes could read the same lines and the later write would drop the other's line.
TEST_F(SharedListFileTest, TwoProcessesAppendingAtOnceKeepEveryLine) {
    constexpr int kEach = 40;
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                const std::string line = std::to_string(child) + "-" + std::to_string(i);
                const ListUpdate u = updateSharedListFile(file_, [&](Lines& lines, std::string&) {
                    lines.push_back(line);
                    return ListChange::Write;
                });
                failures += u.written ? 0 : 1;
            }
            // Leaves at once: a normal return would run the fixture's destructors and the
            // remaining tests in the child as well, and exit could print inherited buffered output
            // twice.
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        // Both children must have ended before the list is read, otherwise lines could still be on
        // their way.
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const Lines lines = readListFile(file_);
    // The 80 texts all differ, from "0-0" to "1-39". A count of 80 together with finding each of
    // them below means that none was lost and none written twice.
    EXPECT_EQ(lines.size(), 2u * kEach);
    for (int child = 0; child < 2; ++child)
        for (int i = 0; i < kEach; ++i)
            EXPECT_NE(std::find(lines.begin(), lines.end(), std::to_string(child) + "-" + std::to_string(i)),
                      lines.end());
}

} // namespace
} // namespace tmv::foundation
