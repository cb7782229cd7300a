// The monthly send log in the shared ELOG folder: every user of the shop can
// append to it whatever their umask, nobody can point it elsewhere with a
// link, and nothing a user types or a customer record holds forges a line of
// it or of the known-bad-address list.
#include "foundation/AddrErr.h"
#include "mail/send/SendLock.h"
#include "mail/send/SendLog.h"
#include "platform/records/FileOps.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace tmv::mail {
namespace {

namespace fs = std::filesystem;
using test::TempHome;

constexpr std::time_t kNow = 1797000000; // 2026-12

fs::perms modeOf(const fs::path& p) {
    return fs::symlink_status(p).permissions() & fs::perms::mask;
}

std::vector<std::string> linesOf(const fs::path& file) {
    std::vector<std::string> lines;
    const std::string text = test::readFile(file);
    std::size_t start = 0;
    for (std::size_t at; (at = text.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(text.substr(start, at - start));
    EXPECT_EQ(start, text.size()) << "every line ends with CR LF: " << file;
    return lines;
}

class SendLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(system_);
        fs::permissions(system_, fs::perms(02770), fs::perm_options::replace);
        foundation::addrErrReset();
    }
    void TearDown() override { foundation::addrErrReset(); }

    fs::path elog() const { return system_ / "ELOG"; }
    fs::path monthFile() const { return monthLogPath(elog(), kMailLogPrefix, logMonthText(kNow)); }
    MailSendLog log() const {
        return MailSendLog(elog(), [] { return kNow; });
    }

    TempHome home_;
    fs::path system_ = home_ / "TMV_SYS";
};

TEST_F(SendLogTest, TheLogAndItsFolderAreSharedWhateverTheUmask) {
    for (mode_t mask : {mode_t(022), mode_t(077)}) {
        fs::remove_all(elog());
        const mode_t old = ::umask(mask);
        MailSendLog first = log();
        std::string error;
        const bool opened = first.open(&error);
        ::umask(old);
        ASSERT_TRUE(opened) << error;
        first.writeHeader("00001 件名", "テスト送信", "本店 shop@example.jp");
        first.closeMerge();
        EXPECT_EQ(modeOf(elog()), fs::perms(02770)) << "umask " << mask;
        EXPECT_EQ(modeOf(monthFile()), fs::perms(0660)) << "umask " << mask;
    }
}

TEST_F(SendLogTest, ALinkPlantedAsThisMonthsLogIsRefusedByName) {
    const fs::path victim = home_ / "victim" / ".bashrc";
    fs::create_directories(victim.parent_path());
    test::writeFile(victim, "alias ls='ls -F'\n");
    fs::create_directories(elog());
    fs::create_symlink(victim, monthFile());

    MailSendLog send = log();
    std::string error;
    EXPECT_FALSE(send.open(&error));
    EXPECT_NE(error.find(monthFile().string()), std::string::npos) << error;
    EXPECT_NE(error.find("リンク"), std::string::npos) << error;
    EXPECT_FALSE(send.writeHeader("00001 件名", "テスト送信", "本店"));
    EXPECT_EQ(test::readFile(victim), "alias ls='ls -F'\n");
}

TEST_F(SendLogTest, ALinkInPlaceOfTheElogFolderIsRefused) {
    const fs::path elsewhere = home_ / "victim";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, elog());
    MailSendLog send = log();
    std::string error;
    EXPECT_FALSE(send.open(&error));
    EXPECT_NE(error.find(elog().string()), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

// The folder as the settings' paths give it, with its trailing "/": the
// kernel follows a link behind a trailing "/" even with O_NOFOLLOW, so the
// folder is walked by its parts. A second name (hard link) of a file of this
// user planted as the month's log never takes the lines either.
TEST_F(SendLogTest, NeitherATrailingSlashNorAHardLinkLeadsTheLinesElsewhere) {
    const fs::path elsewhere = home_ / "victim";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, elog());
    MailSendLog viaSlash(elog().string() + "/", [] { return kNow; });
    std::string error;
    EXPECT_FALSE(viaSlash.open(&error));
    EXPECT_NE(error.find(elog().string()), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(elsewhere));
    fs::remove(elog());

    const fs::path victim = home_ / "private.txt";
    test::writeFile(victim, "private\n");
    fs::create_directories(elog());
    ASSERT_EQ(::link(victim.c_str(), monthFile().c_str()), 0);
    MailSendLog send(elog().string() + "/", [] { return kNow; });
    EXPECT_FALSE(send.open(&error));
    EXPECT_NE(error.find(monthFile().string()), std::string::npos) << error;
    EXPECT_FALSE(send.writeHeader("00001 件名", "テスト送信", "本店"));
    EXPECT_EQ(test::readFile(victim), "private\n");
}

// The mark of a send in progress that is a link, a folder or a FIFO: named as
// damaged, never taken for another PC's send, and never written through.
TEST_F(SendLogTest, ADamagedSendMarkIsNamedNotTakenForAnotherPcsSend) {
    const fs::path eldt = system_ / "ELDT";
    fs::create_directories(eldt);
    const fs::path victim = home_ / "private.txt";
    test::writeFile(victim, "private\n");
    const fs::path mark = MailSendLock::lockFile(eldt, "00001");
    const std::function<void()> plants[] = {
        [&] { fs::create_symlink(victim, mark); },
        [&] { fs::create_directories(mark); },
        [&] { ASSERT_EQ(::mkfifo(mark.c_str(), 0666), 0); },
    };
    for (const auto& plant : plants) {
        fs::remove_all(mark);
        plant();
        std::string refusal;
        EXPECT_EQ(MailSendLock::acquire(eldt, "00001", "TMVL020", refusal), nullptr);
        EXPECT_NE(refusal.find(mark.string()), std::string::npos) << refusal;
        EXPECT_EQ(refusal.find("送信中です"), std::string::npos) << refusal;
    }
    EXPECT_EQ(test::readFile(victim), "private\n");

    // A hard link to a file of the user at the mark's name (where the system
    // lets anybody link to another's file): the mark is made anew, the file
    // it named keeps its content, and a second sender finds the mark held.
    fs::remove_all(mark);
    ASSERT_EQ(::link(victim.c_str(), mark.c_str()), 0);
    std::string refusal;
    auto held = MailSendLock::acquire(eldt, "00001", "TMVL020", refusal);
    ASSERT_NE(held, nullptr) << refusal;
    EXPECT_EQ(test::readFile(victim), "private\n");
    EXPECT_NE(test::readFile(mark).find("TMVL020"), std::string::npos);
    EXPECT_EQ(MailSendLock::acquire(eldt, "00001", "TMVL200", refusal), nullptr);
    EXPECT_NE(refusal.find("送信中です"), std::string::npos) << refusal;
}

// Another PC's scheduler (or the recovery) looks whether a mail is being
// sent by taking its claim for an instant. A sender starting in that instant
// is not refused as if the mail were sent elsewhere.
TEST_F(SendLogTest, ASenderStartingWhileAnotherPcProbesTheMailTakesItsClaim) {
    const fs::path eldt = system_ / "ELDT";
    fs::create_directories(eldt);
    std::promise<void> held, seen;
    std::thread prober([&] {
        const records::FileLock probe(MailSendLock::lockFile(eldt, "00001"), records::FileLock::Mode::Exclusive, false);
        held.set_value();
        seen.get_future().wait(); // the sender has tried meanwhile
    });
    held.get_future().wait();
    std::string refusal;
    auto started = std::async(std::launch::async, [&] { return MailSendLock::acquire(eldt, "00001", "TMVL200", refusal); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    seen.set_value();
    const auto claim = started.get();
    prober.join();
    EXPECT_NE(claim, nullptr) << refusal;
    EXPECT_EQ(refusal, "");
    // A sender at work keeps the mail: the next one is still refused, by PC.
    std::string second;
    EXPECT_EQ(MailSendLock::acquire(eldt, "00001", "TMVL020", second), nullptr);
    EXPECT_NE(second.find("で送信中です"), std::string::npos) << second;
}

TEST_F(SendLogTest, ControlCharactersInValuesNeverMakeALineOfTheirOwn) {
    const std::string forged = "bad@example.jp\r\nRCPT TO:<postmaster@example.jp>\tx";
    MailSendLog send = log();
    ASSERT_TRUE(send.open());
    ASSERT_TRUE(send.writeHeader("00001 件名\r\n※リンナＶ１：偽", "条件\n偽", "本店\rshop@example.jp"));
    ASSERT_TRUE(send.writeLine("AE", "0000001", forged, "0001\r\n"));
    ASSERT_TRUE(send.writeLine("OK", "0000002\n", "good@example.jp", "0001"));
    send.closeMerge();

    const std::vector<std::string> lines = linesOf(monthFile());
    ASSERT_EQ(lines.size(), 7u); // empty, four header lines, two message lines
    EXPECT_EQ(lines[1].rfind("\x81\xa6", 0), 0u) << "one block header only";
    for (std::size_t i = 2; i < lines.size(); ++i)
        EXPECT_NE(lines[i].rfind("\x81\xa6", 0), 0u) << "no forged header: " << i;
    EXPECT_EQ(lines[5].rfind("00001,", 0), 0u);
    EXPECT_NE(lines[5].find("bad@example.jp  RCPT TO:<postmaster@example.jp> x"), std::string::npos) << lines[5];
    EXPECT_EQ(lines[6].rfind("00002,", 0), 0u);

    const std::vector<std::string> bad = linesOf(foundation::mailErrCheckFile(elog()));
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(foundation::mailErrAddressOf(bad[0]), "bad@example.jp  RCPT TO:<postmaster@example.jp> x");
}

} // namespace
} // namespace tmv::mail
