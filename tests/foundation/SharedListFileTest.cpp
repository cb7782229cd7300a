#include "foundation/SharedListFile.h"

#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tmv::foundation {
namespace {

using Lines = std::vector<std::string>;

class SharedListFileTest : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(file_.parent_path()); }
    tmv::test::TempHome home_;
    std::filesystem::path file_ = home_ / "DATA" / "LIST.DAT";
};

TEST_F(SharedListFileTest, LinesSplitOnEveryLineEndAndAreWrittenWithCrLf) {
    EXPECT_EQ(decodeListLines(codec::toCp932("あ,1\r\nい,2\nう,3\r\r末尾")),
              (Lines{"あ,1", "い,2", "う,3", "", "末尾"}));
    EXPECT_EQ(decodeListLines(""), Lines{});
    EXPECT_EQ(encodeListLines({"あ", ""}), codec::toCp932("あ") + "\r\n\r\n");
}

TEST_F(SharedListFileTest, AValueHoldingLineBreaksStaysOneLine) {
    EXPECT_EQ(encodeListLines({"1,taro,pw,memo\r\n2,mallory,x,forged", "b\tc"}),
              "1,taro,pw,memo  2,mallory,x,forged\r\nb c\r\n");
    ASSERT_TRUE(updateSharedListFile(file_, [](Lines& lines, std::string&) {
                    lines.push_back("1,taro,pw,memo\n2,mallory,x,forged");
                    return ListChange::Write;
                }).ok);
    EXPECT_EQ(readListFile(file_), Lines{"1,taro,pw,memo 2,mallory,x,forged"});
}

TEST_F(SharedListFileTest, ADamagedOrWrongFileIsToldByNameAndNeverAborts) {
    struct Case {
        const char* what;
        std::function<void()> make;
        Lines lines;
    };
    const std::filesystem::path other = home_ / "other";
    tmv::test::writeFile(other, "secret\r\n");
    const Case cases[] = {
        // a lead byte cut at the very end, a byte that is no character
        {"cut character", [&] { tmv::test::writeFile(file_, "a,1\r\nb\x82"); }, Lines{"a,1", "b\uFFFD"}},
        {"undefined byte", [&] { tmv::test::writeFile(file_, "\xA0x\r\n"); }, Lines{"\uFFFDx"}},
        {"folder", [&] { std::filesystem::create_directories(file_); }, Lines{}},
        {"link", [&] { std::filesystem::create_symlink(other, file_); }, Lines{}},
    };
    for (const Case& c : cases) {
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
        EXPECT_FALSE(update.ok) << c.what;
        EXPECT_NE(update.reason.find("LIST.DAT"), std::string::npos) << c.what << ": " << update.reason;
    }
    EXPECT_EQ(tmv::test::readFile(other), "secret\r\n");
    std::filesystem::remove_all(file_);
    std::string problem;
    EXPECT_TRUE(readListFile(file_, &problem).empty());
    EXPECT_EQ(problem, "") << "a missing file is no problem";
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
    EXPECT_FALSE(std::filesystem::exists(file_.string() + ".tmp"));
}

TEST_F(SharedListFileTest, RefusalAndKeepLeaveTheFileUntouched) {
    tmv::test::writeFile(file_, "a\r\n");
    ListUpdate update = updateSharedListFile(file_, [](Lines& lines, std::string& reason) {
        lines.clear();
        reason = "だめです";
        return ListChange::Refuse;
    });
    EXPECT_FALSE(update.ok);
    EXPECT_TRUE(update.refused);
    EXPECT_EQ(update.reason, "だめです");
    update = updateSharedListFile(file_, [](Lines& lines, std::string&) {
        lines.clear();
        return ListChange::Keep;
    });
    EXPECT_TRUE(update.ok);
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
    bool called = false;
    update = updateSharedListFile(file_, [&](Lines&, std::string&) {
        called = true;
        return ListChange::Write;
    });
    EXPECT_FALSE(update.ok);
    EXPECT_FALSE(called);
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
    records::FileLock held(file_.string() + ".lock");
    ASSERT_TRUE(held.locked());
    const ListUpdate update = updateSharedListFile(
        file_, [](Lines&, std::string&) { return ListChange::Write; }, std::chrono::milliseconds(100));
    EXPECT_FALSE(update.ok);
    EXPECT_NE(update.reason.find("他の端末が更新中です"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file_));
}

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
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const Lines lines = readListFile(file_);
    EXPECT_EQ(lines.size(), 2u * kEach);
    for (int child = 0; child < 2; ++child)
        for (int i = 0; i < kEach; ++i)
            EXPECT_NE(std::find(lines.begin(), lines.end(), std::to_string(child) + "-" + std::to_string(i)),
                      lines.end());
}

} // namespace
} // namespace tmv::foundation
