// The user maintenance screens in this process, on the user file of an
// installation in a HOME of its own.
#include "settings/UserMaint.h"

#include "platform/codec/Cp932.h"
#include "platform/ui/ImText.h"
#include "tests/customers/LookupSupport.h"
#include "tests/customers/RegistrationFixture.h"
#include "tests/settings/ListEditFixture.h"
#include "tests/support/TextFits.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tmv::settings {
namespace {

using test::activate;
using test::key;
using test::typeInto;

class UserMaintTest : public ListEditFixture<UserMaintenance> {
protected:
    void SetUp() override { startOn(userFile(site.paths.DataDir), "2,boss,Kanri,店長\r\n1,taro,pass1,\r\n"); }

    std::string content() { return codec::fromCp932(tmv::test::readFile(file)); }

    void editLine(int row) {
        list().List1->setCurrentRow(row);
        key(Qt::Key_F12);
        ASSERT_TRUE(edit().isVisible());
        activate(edit());
    }
    void addUser(const QString& id, const QString& password, bool maint, const QString& memo = {}) {
        key(Qt::Key_F11);
        ASSERT_TRUE(activate(edit()));
        typeInto(edit().txtID, id);
        typeInto(edit().txtPS, password);
        edit().chkKn->setChecked(maint);
        typeInto(edit().txtMM, memo);
        key(Qt::Key_F12);
        activate(edit().isVisible() ? static_cast<QWidget&>(edit()) : static_cast<QWidget&>(list()));
    }

};

TEST_F(UserMaintTest, TheListShowsNoPassword) {
    EXPECT_EQ(test::listLines(list().List1),
              (std::vector<std::string>{"001:boss     保守可 店長", "002:taro     　　　 "}));
    EXPECT_TRUE(test::textFitProblems(&list()).isEmpty())
        << test::textFitProblems(&list()).join("\n").toStdString();
    list().List1->clearSelection();
    key(Qt::Key_F12);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{std::string(kMsgNoLineChosen)});
    EXPECT_TRUE(list().isVisible());
    key(Qt::Key_Escape);
    EXPECT_EQ(leaves, 1);
}

// The list is worked by keyboard alone: the first line is chosen when the
// list opens and after a save, arrows move, Enter opens the chosen line; in
// the edit screen Enter moves on from the check box.
TEST_F(UserMaintTest, TheListAndTheEditScreenAreWorkedByKeyboard) {
    EXPECT_EQ(QApplication::focusWidget(), list().List1);
    EXPECT_EQ(list().List1->currentRow(), 0);
    EXPECT_EQ(list().List1->selectedItems().size(), 1);
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_TRUE(activate(edit()));
    EXPECT_EQ(edit().txtID->Text(), "taro");
    edit().chkKn->setFocus();
    key(Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), edit().txtMM);
    EXPECT_FALSE(edit().chkKn->isChecked());
    typeInto(edit().txtMM, "受付");
    key(Qt::Key_F12);
    ASSERT_TRUE(activate(list()));
    EXPECT_TRUE(messages.shown.empty()) << messages.last();
    EXPECT_EQ(content(), "2,boss,Kanri,店長\r\n1,taro,pass1,受付\r\n");
    EXPECT_EQ(list().List1->currentRow(), 0);
    EXPECT_EQ(list().List1->selectedItems().size(), 1);
    key(Qt::Key_Enter); // the keypad's Enter
    ASSERT_TRUE(activate(edit()));
    EXPECT_EQ(edit().txtID->Text(), "boss");
}

TEST_F(UserMaintTest, AddingRefusesSeparatorsBlanksAndCaseTwinsAndKeepsAQuotedMemo) {
    addUser("jiro", "ab,cd", false);
    EXPECT_EQ(messages.last(), kMsgSeparatorInId);
    EXPECT_TRUE(edit().isVisible());
    EXPECT_EQ(QApplication::focusWidget(), edit().txtID);
    EXPECT_EQ(edit().txtPS->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(test::textFitProblems(&edit()).isEmpty())
        << test::textFitProblems(&edit()).join("\n").toStdString();
    key(Qt::Key_Escape);
    ASSERT_TRUE(activate(list()));

    addUser("jiro", "pw ", false);
    EXPECT_EQ(messages.last(), kMsgPasswordBlanks);
    key(Qt::Key_Escape);
    activate(list());
    addUser("TARO", "x", false);
    EXPECT_EQ(messages.last(), kMsgDuplicateId);
    key(Qt::Key_Escape);
    activate(list());
    EXPECT_EQ(content(), "2,boss,Kanri,店長\r\n1,taro,pass1,\r\n");

    messages.clear();
    addUser("jiro", "pw", false, "2階, \"受付\"");
    EXPECT_TRUE(messages.shown.empty()) << messages.last();
    EXPECT_TRUE(list().isVisible());
    EXPECT_EQ(content(), "2,boss,Kanri,店長\r\n1,taro,pass1,\r\n1,jiro,pw,\"2階, \"\"受付\"\"\"\r\n");
    EXPECT_EQ(list().List1->item(2)->text().toStdString(), "003:jiro     　　　 2階, \"受付\"");
}

TEST_F(UserMaintTest, TheLastMaintenanceUserIsProtectedAndOthersCanBeDeleted) {
    editLine(0);
    EXPECT_EQ(edit().lblTitle->text(), "ＩＤの修正");
    EXPECT_TRUE(edit().lblGaide->isVisible());
    EXPECT_EQ(edit().txtID->Text(), "boss");
    EXPECT_TRUE(edit().chkKn->isChecked());
    edit().chkKn->setChecked(false);
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last(), kMsgLastMaintLower);
    edit().chkKn->setChecked(true);
    typeInto(edit().txtID, "");
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last(), kMsgLastMaintDelete);
    EXPECT_EQ(content(), "2,boss,Kanri,店長\r\n1,taro,pass1,\r\n");
    key(Qt::Key_Escape);
    activate(list());

    // Deleting taro asks first: Cancel keeps the edit screen, OK removes the line.
    editLine(1);
    typeInto(edit().txtID, "");
    messages.clear();
    messages.answers = {ui::Answer::Cancel};
    key(Qt::Key_F12);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{std::string(kMsgConfirmDelete)});
    EXPECT_TRUE(edit().isVisible());
    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_F12);
    EXPECT_TRUE(list().isVisible());
    EXPECT_EQ(content(), "2,boss,Kanri,店長\r\n");
    EXPECT_EQ(list().List1->count(), 1);
}

TEST_F(UserMaintTest, AChangeKeepsAUserAddedMeanwhileByAnotherPc) {
    editLine(1);
    // Another PC adds a user while this screen is open.
    ASSERT_TRUE(saveUserEdit(file, UserEdit{UserEditMode::Add, 0, "", UserEntry{"1", "hana", "pw", ""}}).ok);
    typeInto(edit().txtMM, "変更");
    key(Qt::Key_F12);
    EXPECT_TRUE(messages.shown.empty()) << messages.last();
    EXPECT_EQ(content(), "2,boss,Kanri,店長\r\n1,taro,pass1,変更\r\n1,hana,pw,\r\n");
    EXPECT_EQ(list().List1->count(), 3);
}

// A user another PC changed or deleted while this screen had it open: the
// save tells what changed and keeps what was typed; a second save then
// writes it knowingly (over the changed user, or as a new one).
TEST_F(UserMaintTest, AUserChangedOrDeletedMeanwhileIsNotOverwrittenUnseen) {
    struct Case {
        const char* what;
        const char* meanwhile; // the file as the other PC left it
        const char* told;      // in the message
        const char* after;     // the file after the second save
    };
    const Case cases[] = {
        {"password changed", "2,boss,Kanri,店長\r\n1,taro,other,\r\n", "変更された項目：パスワード",
         "2,boss,Kanri,店長\r\n1,taro,pass1,変更\r\n"},
        {"deleted", "2,boss,Kanri,店長\r\n", "新しい ID として追加します",
         "2,boss,Kanri,店長\r\n1,taro,pass1,変更\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tmv::test::writeFile(file, codec::toCp932("2,boss,Kanri,店長\r\n1,taro,pass1,\r\n"));
        program->SP_UserListFill();
        ASSERT_TRUE(activate(list()));
        editLine(1);
        typeInto(edit().txtMM, "変更");
        tmv::test::writeFile(file, codec::toCp932(c.meanwhile));
        messages.clear();
        key(Qt::Key_F12);
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_NE(messages.last().find(c.told), std::string::npos) << messages.last();
        EXPECT_EQ(content(), c.meanwhile);
        ASSERT_TRUE(edit().isVisible());
        EXPECT_EQ(edit().txtMM->Text(), "変更");
        key(Qt::Key_F12);
        EXPECT_FALSE(edit().isVisible()) << messages.last();
        EXPECT_EQ(content(), c.after);
    }
}

// A damaged line: the list names it, the other users can be changed with the
// line kept as stored, and the damaged user can be corrected or deleted.
TEST_F(UserMaintTest, ADamagedLineIsShownAndCanBeCorrectedOrDeleted) {
    const std::string damaged = codec::toCp932("2,boss,Kanri,店長\r\n") +
                                std::string("1,hana,p\0w,\r\n", 13) + codec::toCp932("1,taro,pass1,\r\n");
    for (const bool correct : {true, false}) {
        SCOPED_TRACE(correct ? "corrected" : "deleted");
        tmv::test::writeFile(file, damaged);
        messages.clear();
        program->SP_UserListFill();
        ASSERT_EQ(messages.shown.size(), 1u);
        EXPECT_NE(messages.last().find("2 行目: 文字以外のデータ（00）があります"), std::string::npos)
            << messages.last();
        ASSERT_EQ(list().List1->count(), 3);
        ASSERT_TRUE(activate(list()));
        // Another user changed: the damaged line stays byte for byte.
        editLine(2);
        typeInto(edit().txtMM, "メモ");
        key(Qt::Key_F12);
        ASSERT_FALSE(edit().isVisible()) << messages.last();
        EXPECT_EQ(tmv::test::readFile(file), codec::toCp932("2,boss,Kanri,店長\r\n") +
                                                 std::string("1,hana,p\0w,\r\n", 13) +
                                                 codec::toCp932("1,taro,pass1,メモ\r\n"));
        ASSERT_TRUE(activate(list()));
        editLine(1);
        if (correct) {
            typeInto(edit().txtPS, "pw");
        } else {
            typeInto(edit().txtID, "");
        }
        key(Qt::Key_F12);
        ASSERT_FALSE(edit().isVisible()) << messages.last();
        EXPECT_EQ(content(), correct ? "2,boss,Kanri,店長\r\n1,hana,pw,\r\n1,taro,pass1,メモ\r\n"
                                     : "2,boss,Kanri,店長\r\n1,taro,pass1,メモ\r\n");
        ASSERT_TRUE(activate(list()));
    }
}

} // namespace
} // namespace tmv::settings
