/*
 * Checks edits of the user list and saves them to a CP932 text file with one user per line: right,
 * ID, password and memo. The pure check runs on a list in memory, while each save works on the
 * file as it is stored at that moment, finds the user by the original ID and applies the same
 * rules again. That keeps changes made elsewhere after a list was read, even with two processes
 * saving at once. The login code reads the same file, so what is saved here must also read back
 * and log in there.
 */
#include "settings/UserFile.h"

#include "launcher/Login.h"
#include "platform/codec/Cp932.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace tmv::settings {
namespace {

// Right "2" marks a maintenance user and "1" a normal one. The order is the field order of a
// stored line.
UserEntry user(const char* right, const char* id, const char* password, const char* memo = "") {
    return UserEntry{right, id, password, memo};
}

// Leaves index and originalId at their defaults, since a new user has no stored line to find.
UserEdit add(UserEntry values) {
    UserEdit edit;
    edit.mode = UserEditMode::Add;
    edit.values = std::move(values);
    return edit;
}

// The original ID is passed apart from the new values because the edit may rename the user, or
// delete it by emptying the ID.
UserEdit update(std::size_t index, std::string originalId, UserEntry values) {
    UserEdit edit;
    edit.mode = UserEditMode::Update;
    edit.index = index;
    edit.originalId = std::move(originalId);
    edit.values = std::move(values);
    return edit;
}

class UserFileTest : public ::testing::Test {
protected:
    // Writes the text without the checks of a save, so a test can start from a file that a save
    // would refuse to produce, such as IDs that differ only in case.
    void writeLines(const std::string& text) { tmv::test::writeFile(file_, codec::toCp932(text)); }
    std::string content() { return codec::fromCp932(tmv::test::readFile(file_)); }

    tmv::test::TempHome home_;
    // Must stay below home_, from which it is initialised.
    std::filesystem::path file_ = home_ / "S1PASID.DAT";
};

TEST_F(UserFileTest, ChecksInTheOrderTheScreenMakesThem) {
    // boss is the only maintenance user, so deleting or lowering it must be refused; taro and hana
    // serve as a normal user and as another user's ID.
    const std::vector<UserEntry> users = {user("2", "boss", "Kanri"), user("1", "taro", "pass1"),
                                          user("1", "hana", "pw")};
    // A deletion is an update with an empty ID. IDs are compared without regard to case, but the
    // user's own entry is left out: taro may become Taro, not HANA. Separators are refused in ID
    // and password, yet allowed in the memo. Blanks in a password are refused only at its ends.
    struct Case {
        const char* what;
        UserEdit edit;
        std::string refusal;
        bool confirm = false;
    } cases[] = {
        {"the only maintenance user deleted", update(0, "boss", user("1", "", "")),
         std::string(kMsgLastMaintDelete)},
        {"the only maintenance user lowered", update(0, "boss", user("1", "boss", "Kanri")),
         std::string(kMsgLastMaintLower)},
        {"a normal user deleted", update(1, "taro", user("1", "", "")), "", true},
        {"an addition without ID", add(user("1", "", "x")), std::string(kMsgNoId)},
        {"an ID that differs only in case", add(user("1", "TARO", "x")), std::string(kMsgDuplicateId)},
        {"the own ID in another case", update(1, "taro", user("1", "Taro", "pass1")), ""},
        {"another user's ID", update(1, "taro", user("1", "HANA", "pass1")), std::string(kMsgDuplicateId)},
        {"a comma in the password", add(user("1", "jiro", "ab,cd")), std::string(kMsgSeparatorInId)},
        {"a quote in the ID", add(user("1", "ji\"ro", "x")), std::string(kMsgSeparatorInId)},
        {"a leading blank in the password", add(user("1", "jiro", " pw")), std::string(kMsgPasswordBlanks)},
        {"a trailing blank in the password", add(user("1", "jiro", "pw ")), std::string(kMsgPasswordBlanks)},
        {"a blank inside the password", add(user("1", "jiro", "p w")), ""},
        {"a full-width ID", add(user("1", "ＪＩＲＯ", "x")), std::string(kMsgIdForm)},
        {"a nine-character password", add(user("1", "jiro", "123456789")), std::string(kMsgPasswordForm)},
        {"an empty password", add(user("1", "jiro", "")), ""},
        {"a memo with commas and quotes", add(user("1", "jiro", "x", "a,\"b\"")), ""},
    };
    for (const Case& c : cases) {
        const UserCheck check = checkUserEdit(users, c.edit);
        EXPECT_EQ(check.refusal, c.refusal) << c.what;
        // Checked for each case, so a refused edit must not ask for a deletion as well.
        EXPECT_EQ(check.confirmDelete, c.confirm) << c.what;
    }
}

TEST_F(UserFileTest, WithTwoMaintenanceUsersOneMayGoButNotBoth) {
    writeLines("2,boss,Kanri,\r\n2,sub,Sub1,\r\n1,taro,pass1,\r\n");
    // Allowed because boss still has right 2. From here on boss is the last maintenance user.
    EXPECT_TRUE(saveUserEdit(file_, update(1, "sub", user("1", "", ""))).ok);
    EXPECT_EQ(content(), "2,boss,Kanri,\r\n1,taro,pass1,\r\n");
    // Only the right changes, from 2 to 1. The save counts the maintenance users in the stored
    // file, where sub is already gone.
    const UserSave second = saveUserEdit(file_, update(0, "boss", user("1", "boss", "Kanri")));
    EXPECT_FALSE(second.ok);
    EXPECT_EQ(second.message, kMsgLastMaintLower);
    EXPECT_EQ(content(), "2,boss,Kanri,\r\n1,taro,pass1,\r\n");
}

TEST_F(UserFileTest, AMemoWithACommaReadsBackAndTheUserCanLogIn) {
    writeLines("2,boss,Kanri,\r\n");
    // The same comma that the memo may hold is refused in a password, and nothing is added.
    EXPECT_EQ(saveUserEdit(file_, add(user("1", "taro", "ab,cd"))).message, kMsgSeparatorInId);
    ASSERT_TRUE(saveUserEdit(file_, add(user("1", "taro", "pass1", "本店, 2階 \"受付\""))).ok);
    // Read with the login's own reader, to show that it undoes the quoting of the memo.
    const std::vector<UserEntry> users = launcher::readUserIds(file_);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[1].memo, "本店, 2階 \"受付\"");
    EXPECT_EQ(users[1].password, "pass1");
    // taro and pass1 are stored in small letters: the login ignores case in the password as well
    // as in the ID.
    EXPECT_EQ(launcher::checkLogin("TARO", "PASS1", file_, "").answer, "OK");
    // A normal user gets three full-width blanks where a maintenance user has 保守可, so the memos
    // stay in line.
    EXPECT_EQ(userListLine(2, users[1]), "002:taro     　　　 本店, 2階 \"受付\"");
    EXPECT_EQ(userListLine(1, users[0]), "001:boss     保守可 ");
}

TEST_F(UserFileTest, SavesWorkOnTheFileAsStoredNow) {
    writeLines("2,boss,Kanri,\r\n1,taro,pass1,\r\n");
    // Another PC adds a user after this one read the list.
    std::vector<UserEntry> shown = readUsers(file_);
    ASSERT_TRUE(saveUserEdit(file_, add(user("1", "hana", "pw"))).ok);
    // The change of taro read earlier keeps hana.
    ASSERT_TRUE(saveUserEdit(file_, update(1, shown[1].id, user("1", "taro", "newpw", "memo"))).ok);
    EXPECT_EQ(content(), "2,boss,Kanri,\r\n1,taro,newpw,memo\r\n1,hana,pw,\r\n");

    // A user deleted by another PC is not written back.
    ASSERT_TRUE(saveUserEdit(file_, update(2, "hana", user("1", "", ""))).ok);
    // hana was deleted just before, so no stored line has this original ID. The save reports that
    // instead of adding the user again.
    const UserSave gone = saveUserEdit(file_, update(2, "hana", user("1", "hana", "pw2")));
    EXPECT_FALSE(gone.ok);
    EXPECT_EQ(gone.message, kMsgGone);
    EXPECT_EQ(content(), "2,boss,Kanri,\r\n1,taro,newpw,memo\r\n");

    // Adding an ID another PC added meanwhile in another case is refused.
    ASSERT_TRUE(saveUserEdit(file_, add(user("1", "jiro", "x"))).ok);
    EXPECT_EQ(saveUserEdit(file_, add(user("1", "JIRO", "y"))).message, kMsgDuplicateId);
}

TEST_F(UserFileTest, IdsThatDifferOnlyInCaseInAnOldFileAreEditedOneByOne) {
    writeLines("2,boss,Kanri,\r\n1,taro,a,\r\n1,TARO,b,\r\n");
    // The second one is found by its exact ID and must be renamed to be saved.
    EXPECT_EQ(saveUserEdit(file_, update(2, "TARO", user("1", "TARO", "c"))).message, kMsgDuplicateId);
    ASSERT_TRUE(saveUserEdit(file_, update(2, "TARO", user("1", "taro2", "c"))).ok);
    EXPECT_EQ(content(), "2,boss,Kanri,\r\n1,taro,a,\r\n1,taro2,c,\r\n");
}

TEST_F(UserFileTest, TheLoginReads999LinesSoAdditionsStopThereAndLaterLinesAreKept) {
    std::string text = "2,boss,Kanri,\r\n";
    // One line for boss and 1000 for u2 to u1001 make 1001, more than the 999 that the login
    // reads.
    for (int i = 2; i <= 1001; ++i)
        text += "1,u" + std::to_string(i) + ",pw,\r\n";
    writeLines(text);
    EXPECT_EQ(saveUserEdit(file_, add(user("1", "new", "pw"))).message, kMsgFull);
    // The refused addition leaves the file as it was, the lines beyond 999 included.
    EXPECT_EQ(content(), text);
    // Changing a user keeps the lines the login does not read.
    ASSERT_TRUE(saveUserEdit(file_, update(1, "u2", user("1", "u2", "pw2"))).ok);
    const std::string after = content();
    EXPECT_NE(after.find("1,u2,pw2,\r\n"), std::string::npos);
    EXPECT_NE(after.find("1,u1001,pw,\r\n"), std::string::npos);
    // Still 1001 line ends: the save did not cut the file at the login's limit.
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 1001);
}

TEST_F(UserFileTest, AFailedWriteSaysSoAndChangesNothing) {
    const UserSave saved =
        saveUserEdit(home_ / "no-such-folder" / "S1PASID.DAT", add(user("2", "boss", "x")));
    EXPECT_FALSE(saved.ok);
    // Tells a failed write from an edit turned down by the checks: ok is false in both, refused
    // only in the latter.
    EXPECT_FALSE(saved.refused);
    EXPECT_NE(saved.message.find("S1PASID.DAT を更新できませんでした"), std::string::npos);
}

// Two child processes add 25 users each to the same file. If both read it before either wrote, one
// addition would be lost, and the count at the end would show it.
TEST_F(UserFileTest, TwoProcessesSavingAtOnceKeepBothChanges) {
    writeLines("2,boss,Kanri,\r\n");
    constexpr int kEach = 25;
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int failures = 0;
            for (int i = 0; i < kEach; ++i) {
                // The first child uses a0 to a24 and the second b0 to b24, so no save can fail as
                // a duplicate.
                const std::string id = std::string(1, static_cast<char>('a' + child)) + std::to_string(i);
                failures += saveUserEdit(file_, add(user("1", id.c_str(), "pw"))).ok ? 0 : 1;
            }
            // Ends the child without running destructors or exit handlers copied from the test
            // process, which still needs the temporary home. The failure count is at most 25 and
            // fits into an exit status.
            _exit(failures);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        // Both children must have ended before the file is read and the fixture goes away.
        waitpid(pid, &status, 0);
        // A child killed by a signal has no valid exit status, so WIFEXITED is asked first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const std::vector<UserEntry> users = readUsers(file_);
    // boss and 2 × 25 additions make 51 users.
    EXPECT_EQ(users.size(), 1u + 2 * kEach);
    for (const char* id : {"a0", "a24", "b0", "b24"})
        EXPECT_TRUE(std::any_of(users.begin(), users.end(), [&](const UserEntry& u) { return u.id == id; }))
            << id;
}

} // namespace
} // namespace tmv::settings
