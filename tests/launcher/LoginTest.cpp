/*
 * Tests the login at two levels. LoginCheckTest calls checkLogin directly on a user file that each
 * test writes, and compares the answer text and the level. LoginDialogTest runs the modal dialog
 * through SP_LoginDialog, which does not return until the dialog closes. The steps a user would
 * take are therefore handed to whenModal before that call, and a timer carries them out inside the
 * dialog's event loop. Both fixtures keep their files in an InstalledHome, and the results are
 * read back from the login record there.
 */
#include "launcher/Login.h"
#include "foundation/SysStartUp.h"
#include "launcher/LoginDialog.h"
#include "menus/UserSettings.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "tests/launcher/Fixture.h"
#include "tests/support/TextFits.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace tmv::test {
namespace {

class LoginCheckTest : public ::testing::Test {
protected:
    // Must stay above users: members are built in order of declaration, and users takes its path
    // from pc.
    InstalledHome pc;
    fs::path users = pc.system() / "DATA" / "S1PASID.DAT";
};

TEST_F(LoginCheckTest, ComparesIdsAndPasswordsAsTheUserFileHoldsThem) {
    // The fields are level, ID and password, then a name. The second line has blanks around its
    // fields, and the third repeats the first ID in capitals with another password.
    pc.writeUsers({
        "1,taro,Pass1,太郎さん",
        "2, Admin , adm ,保守",
        "1,TARO,other,the first line of an ID decides",
        "",
        "1,two words,a b,",
    });
    struct Case {
        const char* id;
        const char* password;
        const char* answer;
        // Compared only when the answer is OK, so the empty level in the refused rows checks
        // nothing.
        const char* level;
    };
    // Case and outer blanks do not count, but inner blanks do: "two words" logs in while
    // "twowords" is unknown. "taro" with "other" is refused although the third line of the file
    // holds that pair, because the search ends at the first line with the ID.
    const Case cases[] = {
        {"taro", "Pass1", "OK", "1"},
        {"TARO", "pASS1", "OK", "1"},
        {"  taro  ", " Pass1  ", "OK", "1"},
        {"taro", "other", launcher::kWrongPassword, ""},
        {"admin", "ADM", "OK", "2"},
        {"two words", "a b", "OK", "1"},
        {"twowords", "a b", launcher::kUnknownId, ""},
        {"two words", "ab", launcher::kWrongPassword, ""},
        {"nobody", "x", launcher::kUnknownId, ""},
        {"", "", launcher::kUnknownId, ""}, // the empty line names nobody
        {"anyone", "morlit", "OK", "2"},    // the master word is a password
        {"", "MORLIT", "OK", "2"},
        {"MORLIT", "wrong", launcher::kUnknownId, ""}, // never an ID
        {"Morlit", "MORLIT", launcher::kUnknownId, ""}, // not even with itself as the password
    };
    for (const Case& c : cases) {
        const launcher::LoginCheck check = launcher::checkLogin(c.id, c.password, users, "MORLIT");
        EXPECT_EQ(check.answer, c.answer) << "[" << c.id << "] [" << c.password << "]";
        if (check.answer == "OK") {
            EXPECT_EQ(check.level, c.level) << c.id;
        }
    }
}

// An empty setting has to switch the master word off. A plain comparison would find the empty
// password equal to the empty word and let in both the unknown "x" and the registered "taro". A
// user's own password must still work.
TEST_F(LoginCheckTest, AnEmptyMasterWordSettingAcceptsNothing) {
    pc.writeUsers({"1,taro,Pass1,"});
    EXPECT_EQ(launcher::checkLogin("x", "MORLIT", users, "").answer, launcher::kUnknownId);
    EXPECT_EQ(launcher::checkLogin("x", "", users, "").answer, launcher::kUnknownId);
    EXPECT_EQ(launcher::checkLogin("taro", "", users, "").answer, launcher::kWrongPassword);
    EXPECT_EQ(launcher::checkLogin("taro", "pass1", users, "").answer, "OK");
}

TEST_F(LoginCheckTest, TheMasterWordIsASettingWithItsOldValueByDefault) {
    EXPECT_EQ(menus::UserSettings::masterWord(), "MORLIT");
    // The new value is read back by the next masterWord() call. The user "x" is not in the file,
    // so level 2 can only come from the master word, which is matched without regard to case here
    // too.
    ASSERT_TRUE(menus::UserSettings::setValue("TmvKey", "MasterWord", "Kagi-2024"));
    EXPECT_EQ(menus::UserSettings::masterWord(), "Kagi-2024");
    EXPECT_EQ(launcher::checkLogin("x", "kagi-2024", users, menus::UserSettings::masterWord()).level, "2");
}

// A missing file has an answer of its own, distinct from an unknown ID. The master word does not
// depend on the file, so it is the way in when the file is lost.
TEST_F(LoginCheckTest, WithoutAUserFileOnlyTheMasterWordLogsIn) {
    fs::remove(users);
    EXPECT_EQ(launcher::checkLogin("taro", "Pass1", users, "MORLIT").answer, launcher::kNoUserFile);
    EXPECT_EQ(launcher::checkLogin("taro", "MORLIT", users, "MORLIT").answer, "OK");
}

TEST_F(LoginCheckTest, UsersAfterThe999thLineCannotLogIn) {
    std::vector<std::string> lines;
    for (int i = 1; i <= 1000; ++i)
        lines.push_back("1,u" + std::to_string(i) + ",p,");
    pc.writeUsers(lines);
    EXPECT_EQ(launcher::readUserIds(users).size(), 999u);
    EXPECT_EQ(launcher::checkLogin("u999", "p", users, "MORLIT").answer, "OK");
    EXPECT_EQ(launcher::checkLogin("u1000", "p", users, "MORLIT").answer, launcher::kUnknownId);
}

// One damaged byte locks nobody else out: the lines around it log in, the
// damaged line logs nobody in, and a refusal names the line as the user
// maintenance names it.
TEST_F(LoginCheckTest, ADamagedLineIsNamedAndTheOtherUsersStillLogIn) {
    // The length 11 is needed because the first line contains a NUL byte, at which a string built
    // from the bare literal would end. The second line has 0xA0 instead, a byte that is no
    // character in CP932.
    for (const std::string bad : {std::string("1,hana,p\0w,", 11), std::string("1,hana,p\xA0w,")}) {
        writeFile(users, codec::toCp932("2,boss,a,\r\n") + bad + "\r\n" + codec::toCp932("1,taro,b,\r\n"));
        EXPECT_EQ(launcher::checkLogin("boss", "a", users, "MORLIT").answer, "OK");
        EXPECT_EQ(launcher::checkLogin("taro", "b", users, "MORLIT").answer, "OK");
        EXPECT_EQ(launcher::checkLogin("taro", "x", users, "MORLIT").answer, launcher::kWrongPassword);
        // The refusal starts with the usual text for an unknown ID and also contains the problem
        // text that readListFile reports for the same file. Changing the wording in only one of
        // the two places breaks the last check.
        const std::string refused = launcher::checkLogin("hana", "pw", users, "MORLIT").answer;
        EXPECT_TRUE(refused.starts_with(launcher::kUnknownId)) << refused;
        std::string problem;
        foundation::readListFile(users, &problem);
        EXPECT_NE(problem.find("2 行目"), std::string::npos) << problem;
        EXPECT_NE(refused.find(problem), std::string::npos) << refused;
    }
}

TEST_F(LoginCheckTest, TheLoginIsRecordedWithTheIdCutToEightCharacters) {
    const fs::path idFile = pc.local() / "F0SysCmTMV.ID";
    // The outer blanks go before the cut: "  ABCDEFGHIJK " becomes "ABCDEFGH", and the level
    // follows directly as the ninth byte. The record is 1024 bytes long however short the ID is.
    ASSERT_TRUE(launcher::writeLogin(idFile, "  ABCDEFGHIJK ", "2"));
    const std::string bytes = readFile(idFile);
    ASSERT_EQ(bytes.size(), 1024u);
    EXPECT_EQ(bytes.substr(0, 9), "ABCDEFGH2");
    // A missing folder is reported as false, not created.
    EXPECT_FALSE(launcher::writeLogin(pc.home() / "no" / "such" / "folder" / "F0SysCmTMV.ID", "A", "1"));
}

// Runs `act` on the next modal window once it is shown.
void whenModal(std::function<void(QWidget*)> act) {
    // On the heap because it has to outlive this function: whenModal returns at once, and the
    // timer fires later, while the dialog is open. For the same reason the lambda holds its own
    // copy of act.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // Once it is the active window too: focus moves only there.
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isActiveWindow()) {
            // Stopped before act runs, because act can process events and a second timeout would
            // then run the steps again. The timer is deleted later, not here, since this code is
            // running inside its own signal.
            timer->stop();
            timer->deleteLater();
            // Focus only moves inside the active window: under load the
            // dialog may be shown before the platform has activated it.
            modal->activateWindow();
            (void)QTest::qWaitForWindowActive(modal, tmv::test::scaledMs(2000));
            act(modal);
        }
    });
    // The timer repeats every 5 ms until a suitable window is found, so the dialog may open at any
    // time after the call.
    timer->start(5);
}

class LoginDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.startUp();
        pc.writeUsers({"1,taro,Pass1,", "2,boss,Kanri,"});
    }
    InstalledHome pc;
    // Declared before record, which keeps a reference to it and puts the texts of message boxes
    // here.
    std::vector<std::string> shown;
    RecordMessages record{shown};
    // One dialog object serves the whole test, so a second SP_LoginDialog call meets the text left
    // by the first.
    launcher::FRM_PASSWORD dialog;
};

TEST_F(LoginDialogTest, EnterLeadsFromTheIdToThePasswordAndLogsInFromThere) {
    whenModal([](QWidget* w) {
        auto* id = w->findChild<ui::ImText*>("txtID");
        auto* password = w->findChild<ui::ImText*>("txtPASWRD");
        EXPECT_FALSE(w->findChild<QLabel*>("lblFirst")->isVisible()); // users are registered
        id->setFocus();
        QTest::keyClicks(id, "boss");
        // The first Enter only moves the focus to the password. The second, pressed there, logs in
        // and closes the dialog.
        QTest::keyClick(id, Qt::Key_Return);
        EXPECT_TRUE(password->hasFocus());
        QTest::keyClicks(password, "kanri");
        QTest::keyClick(password, Qt::Key_Return); // one Enter logs in
    });
    EXPECT_EQ(launcher::SP_LoginDialog(dialog, "WRT"), "OK");
    // Reads the record that mode WRT has just written into the shared Sys() state. The ID comes
    // back padded to its eight characters, so "boss" is followed by four blanks.
    foundation::SP_ReadLoginId();
    EXPECT_EQ(foundation::Sys().loginId.userId, "boss    ");
    EXPECT_EQ(foundation::Sys().loginId.level, "2");
}

// While the user file is empty the dialog says how to get in, in one line
// that fits, without the master word itself.
TEST_F(LoginDialogTest, AnEmptyUserFileShowsHowToGetInWithoutTheWord) {
    pc.writeUsers({});
    // Copied out of the dialog so that the text can still be checked after SP_LoginDialog has
    // returned.
    std::string hint;
    whenModal([&hint](QWidget* w) {
        auto* label = w->findChild<QLabel*>("lblFirst");
        EXPECT_TRUE(label->isVisible());
        hint = label->text().toStdString();
        EXPECT_TRUE(textFitProblems(w).isEmpty()) << textFitProblems(w).join("\n").toStdString();
        EXPECT_FALSE(label->text().contains('\n'));
        // No user is registered, so this ID is unknown and only the master word, typed here in
        // small letters, can give OK.
        w->findChild<ui::ImText*>("txtID")->SetText("tenchou");
        w->findChild<ui::ImText*>("txtPASWRD")->SetText("morlit");
        w->findChild<QPushButton*>("cmdRUN")->click();
    });
    EXPECT_EQ(launcher::SP_LoginDialog(dialog, "WRT"), "OK");
    EXPECT_NE(hint.find("MasterWord"), std::string::npos);
    EXPECT_EQ(hint.find(menus::UserSettings::masterWord()), std::string::npos);
}

TEST_F(LoginDialogTest, ARefusalWritesNothingAndTheDialogKeepsWhatWasTyped) {
    // The dialog offers the recorded ID when it opens, so the record has to exist before
    // SP_LoginDialog is called. Its bytes are kept to show that neither the refusal nor the cancel
    // touches it.
    pc.writeLogin("taro", "1");
    const std::string before = readFile(pc.local() / "F0SysCmTMV.ID");
    whenModal([](QWidget* w) {
        EXPECT_EQ(w->findChild<ui::ImText*>("txtID")->Text(), "taro");
        w->findChild<ui::ImText*>("txtPASWRD")->SetText("wrong");
        w->findChild<QPushButton*>("cmdRUN")->click();
    });
    EXPECT_EQ(launcher::SP_LoginDialog(dialog, "WRT"), launcher::kWrongPassword);
    EXPECT_EQ(readFile(pc.local() / "F0SysCmTMV.ID"), before);
    EXPECT_TRUE(shown.empty()); // the start screen shows the answer, not the dialog

    // The second opening of the same dialog finds the refused password still in its field, and Esc
    // then gives the answer "CAN".
    whenModal([](QWidget* w) {
        EXPECT_EQ(w->findChild<ui::ImText*>("txtPASWRD")->Text(), "wrong");
        QTest::keyClick(w, Qt::Key_Escape);
    });
    EXPECT_EQ(launcher::SP_LoginDialog(dialog, "WRT"), "CAN");
    EXPECT_EQ(readFile(pc.local() / "F0SysCmTMV.ID"), before);
}

TEST_F(LoginDialogTest, OnlyModeWrtRecordsTheLogin) {
    whenModal([](QWidget* w) {
        w->findChild<ui::ImText*>("txtID")->SetText("taro");
        w->findChild<ui::ImText*>("txtPASWRD")->SetText("PASS1");
        w->findChild<QPushButton*>("cmdRUN")->click();
    });
    // CHK tests the ID and password like WRT and gives the same OK, but leaves no login record
    // behind.
    EXPECT_EQ(launcher::SP_LoginDialog(dialog, "CHK"), "OK");
    EXPECT_FALSE(fs::exists(pc.local() / "F0SysCmTMV.ID"));
}

} // namespace
} // namespace tmv::test
