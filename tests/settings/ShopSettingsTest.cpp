// The shop-settings screens in this process: the shop-number screen, the
// edit screen in its three modes with the password re-entry, the checks and
// the print hand-over refusal, on an installation of a HOME of its own.
#include "settings/ShopSettings.h"
#include "customers/ZipDict.h"
#include "settings/ShopList.h"

#include "menus/UserSettings.h"
#include "platform/ui/ImText.h"
#include "tests/customers/LookupSupport.h"
#include "tests/customers/RegistrationFixture.h"
#include "tests/support/TextFits.h"

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace tmv::settings {
namespace {

using test::activate;
using test::key;
using test::typeInto;

// Runs the program on an installation of its own and works it by keys. A test goes from number()
// through open() to edit(), then compares the table behind site.master() and the texts in messages
// with what the screens show.
class ShopSettingsTest : public ::testing::Test {
protected:
    // The flag has to be known when site is built, which is before SetUp runs, so a derived
    // fixture hands it in through the constructor.
    explicit ShopSettingsTest(int debugFlag = 0) : site(debugFlag) {}

    void SetUp() override {
        program = std::make_unique<ShopSettings>(site.master());
        // Set before start, and counts the requests to leave so that a test can check them.
        program->onLeave = [this] { ++leaves; };
        program->start();
        // key() names no target, so the form has to be active before the first key press. A fatal
        // failure in SetUp keeps the test body from running.
        ASSERT_TRUE(activate(number()));
    }
    // The program goes first, while the installation whose master it was given and the message
    // recorder still exist.
    void TearDown() override { program.reset(); }

    FRM_TMVE0101& number() { return program->numberForm(); }
    FRM_TMVE0102& edit() { return program->editForm(); }

    // Writes the row directly, past the checks of the edit screen. Kind 1 comes with an account
    // and a password, so such a shop can be opened and saved again without a refusal.
    void addShop(const std::string& no, const std::string& name, const std::string& password = "Pw1") {
        ShopMstRec rec;
        rec.M3ShpCod = no;
        rec.M3ShpNam = name;
        rec.M3EmaSMP = "smtp.example.jp";
        rec.M3EmaPOP = "acc";
        rec.M3EmaPsw = password;
        rec.M3SMTP2008 = "1";
        rec.M3PORT2008 = "587";
        storeShopMstRec(site.master(), rec);
    }

    // Opens shop `no` with the function key of the shop-number screen.
    void open(const QString& no, int fkey) {
        typeInto(number().txtShpCod, no);
        key(fkey);
        // The key may switch screens; the show and focus events have to be delivered before a test
        // looks at visibility or focus.
        QApplication::processEvents();
    }

    // Answers the password re-entry with `text` ("" cancels) once it shows.
    std::unique_ptr<test::WindowScript> reenter(const QString& text, int* shown) {
        // The caller keeps the script alive in a block around the key press that opens the dialog.
        // The counter behind shown has to live as long as the script.
        return std::make_unique<test::WindowScript>(std::vector<test::WindowScript::Step>{
            {"FRM_PASSWORDHen", [text, shown](QWidget* w) {
                 ++*shown;
                 auto* dialog = static_cast<FRM_PASSWORDHen*>(w);
                 EXPECT_EQ(dialog->txtEmaPsw->echoMode(), QLineEdit::Password);
                 // Must hold at each opening, also after a wrong or cancelled attempt, so no
                 // earlier entry is left in the box.
                 EXPECT_TRUE(dialog->txtEmaPsw->text().isEmpty());
                 if (text.isEmpty()) {
                     test::pressKey(dialog, Qt::Key_Escape);
                     return;
                 }
                 dialog->txtEmaPsw->setText(text);
                 test::pressKey(dialog->txtEmaPsw, Qt::Key_Return); // one Enter runs it
             }}});
    }

    test::Installation site;
    test::Messages messages;
    std::unique_ptr<ShopSettings> program;
    int leaves = 0;
};

TEST_F(ShopSettingsTest, FirstStartShopNumberFormatAndNumberChecks) {
    // Nothing is remembered yet, so the number is empty and the list choice is 1.
    EXPECT_EQ(number().txtShpCod->Text(), "");
    EXPECT_EQ(number().lblFrmmemo->text(), "未登録");
    EXPECT_EQ(number().txtJyunb->Text(), "1");
    EXPECT_TRUE(test::textFitProblems(&number()).isEmpty())
        << test::textFitProblems(&number()).join("\n").toStdString();

    typeInto(number().txtShpCod, "7");
    // Leaving the field is what formats the number.
    key(Qt::Key_Tab);
    EXPECT_EQ(number().txtShpCod->Text(), "0007");

    struct Case {
        QString typed;
        int fkey;
        std::string message;
    } cases[] = {
        // An empty box is empty for every command, never "0000".
        {"", Qt::Key_F11, "指定してください"},
        {"", Qt::Key_F12, "指定してください"},
        {"", Qt::Key_F10, "指定してください"},
        {"0", Qt::Key_F11, "０ は指定できません"},
        {"0007", Qt::Key_F12, "該当№のデータはありません。"}, // not in the table
        {"0007", Qt::Key_F7, "該当№のデータはありません。"},
        {"0007", Qt::Key_F10, "該当№のデータはありません。"},
    };
    // A refused command gives exactly one message, keeps the number screen and returns the focus
    // to the number, so the next case can start from there.
    for (const Case& c : cases) {
        messages.clear();
        open(c.typed, c.fkey);
        EXPECT_EQ(messages.texts(), std::vector<std::string>{c.message}) << c.typed.toStdString();
        EXPECT_TRUE(number().isVisible());
        EXPECT_FALSE(edit().isVisible());
        EXPECT_EQ(QApplication::focusWidget(), number().txtShpCod);
    }

    // Now the number exists and adding it is refused. The typed 7 is compared as 0007.
    addShop("0007", "本店");
    messages.clear();
    open("7", Qt::Key_F11);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"該当№のデータはすでに存在します。"});

    messages.clear();
    // F2 refuses 3 as a list choice, but the value stays in the field and is what the save of the
    // remembered values writes below.
    typeInto(number().txtJyunb, "3");
    key(Qt::Key_F2);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"その値は選択できません"});

    // The remembered values are written by the close step.
    program->SP_ShopSetSavePrm();
    const ShopSetPrm prm = loadShopSetPrm(std::filesystem::path(site.paths.LocalDir) / "TMVE010.PRM");
    EXPECT_EQ(prm.shopNo, "0007");
    EXPECT_EQ(prm.listMode, "3");
    key(Qt::Key_Escape);
    EXPECT_EQ(leaves, 1);
}

TEST_F(ShopSettingsTest, TheListChoiceHintFollowsTheFocusAndAClickedChoiceIsTaken) {
    EXPECT_FALSE(number().picHELP1->isVisible());
    number().txtJyunb->setFocus();
    // The hint follows focus events, which have to be delivered before its visibility is read.
    QApplication::processEvents();
    EXPECT_TRUE(number().picHELP1->isVisible());
    number().txtShpCod->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(number().picHELP1->isVisible());

    // The click writes the choice and moves the focus into the field, which in turn brings up the
    // hint.
    Q_EMIT number().lbl2Jyunb->clicked();
    EXPECT_EQ(number().txtJyunb->Text(), "2");
    EXPECT_EQ(QApplication::focusWidget(), number().txtJyunb);
    EXPECT_TRUE(number().picHELP1->isVisible());
    // A disabled field takes no clicked choice: after the click on 1 it still holds 2.
    number().txtJyunb->setEnabled(false);
    Q_EMIT number().lbl1Jyunb->clicked();
    EXPECT_EQ(number().txtJyunb->Text(), "2");
}

TEST_F(ShopSettingsTest, ANewShopIsCheckedReenteredAndSaved) {
    open("12", Qt::Key_F11);
    ASSERT_TRUE(edit().isVisible());
    EXPECT_FALSE(number().isVisible());
    EXPECT_EQ(edit().lblShpCod->text(), "0012");
    EXPECT_EQ(edit().lblKubun->text(), "追加");
    // The port and the authentication are the defaults of a new shop; the checks below depend on
    // authentication being on.
    EXPECT_EQ(edit().txtPORT2008->Text(), "587");
    EXPECT_TRUE(edit().optSMTP1->isChecked());
    EXPECT_EQ(edit().txtEmaPsw->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(test::textFitProblems(&edit()).isEmpty())
        << test::textFitProblems(&edit()).join("\n").toStdString();

    // With authentication preset, a name alone is not enough. The check comes before the re-entry,
    // so no dialog opens and the focus moves to the missing account.
    typeInto(edit().txtShpNam, "ほんてん");
    key(Qt::Key_F12);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{std::string(kMsgNeedAccount)});
    EXPECT_EQ(QApplication::focusWidget(), edit().txtEmaPOP);

    typeInto(edit().txtEmaPOP, "shop12");
    typeInto(edit().txtEmaPsw, "Secret");
    int shown = 0;
    messages.clear();
    {
        // Case counts in the re-entry: "secret" does not match "Secret", and nothing is written.
        auto script = reenter("secret", &shown); // a different text
        key(Qt::Key_F12);
    }
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"再入力した値が違います"});
    EXPECT_FALSE(findShop(site.master(), "0012"));
    messages.clear();
    {
        // Cancelling is silent: no message and no row. The typed values stay on the screen, as the
        // third attempt saves them without typing them again.
        auto script = reenter("", &shown); // cancelled
        key(Qt::Key_F12);
    }
    EXPECT_EQ(shown, 2);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_FALSE(findShop(site.master(), "0012"));

    // The editor holds a line end as LF, while the table gets CR LF, as the check of M3EmaSym
    // shows.
    edit().txtEmaSym->setPlainText(QStringLiteral("本店\n電話 03-0000-0000"));
    {
        auto script = reenter("Secret", &shown);
        key(Qt::Key_F12);
    }
    EXPECT_EQ(shown, 3);
    EXPECT_TRUE(messages.shown.empty()) << messages.last();
    const auto saved = findShop(site.master(), "0012");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->M3ShpNam, "ほんてん");
    EXPECT_EQ(saved->M3EmaPsw, "Secret");
    EXPECT_EQ(saved->M3SMTP2008, "1");
    EXPECT_EQ(saved->M3PORT2008, "587");
    EXPECT_EQ(saved->M3EmaSym, "本店\r\n電話 03-0000-0000");
    EXPECT_TRUE(number().isVisible());
    // Back on the number screen the name is the one just saved, no longer 未登録.
    EXPECT_EQ(number().lblFrmmemo->text(), "ほんてん");
}

TEST_F(ShopSettingsTest, ModifyAsksForThePasswordOnlyWhenItChanged) {
    addShop("0003", "支店", "Abc123");
    int shown = 0;
    open("3", Qt::Key_F12);
    ASSERT_TRUE(edit().isVisible());
    EXPECT_EQ(edit().lblKubun->text(), "修正");
    EXPECT_EQ(edit().txtEmaPsw->Text(), "Abc123");
    {
        // No dialog is expected here. If one opened, the script would answer and count it, so the
        // test would fail on shown and not hang.
        auto script = reenter("Abc123", &shown);
        typeInto(edit().txtShpMem, "メモ");
        key(Qt::Key_F12);
    }
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(findShop(site.master(), "0003")->M3ShpMem, "メモ");

    open("0003", Qt::Key_F12);
    // The stored password is Abc123, so this counts as a change and has to be typed again.
    typeInto(edit().txtEmaPsw, "abc123"); // only the case of one letter
    {
        auto script = reenter("abc123", &shown);
        key(Qt::Key_F12);
    }
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(findShop(site.master(), "0003")->M3EmaPsw, "abc123");

    // A blank after the password is refused before it is asked again.
    open("0003", Qt::Key_F12);
    typeInto(edit().txtEmaPsw, "abc123 ");
    messages.clear();
    {
        auto script = reenter("abc123 ", &shown);
        key(Qt::Key_F12);
    }
    // Still 1 from the step before: the refusal came without a dialog.
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{std::string(kMsgSmtpPasswordBlanks)});
    EXPECT_EQ(QApplication::focusWidget(), edit().txtEmaPsw);
    // The answer has to be queued before Esc raises its question. Leaving the edit screen lets the
    // next open() type into the number screen.
    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_Escape);

    // Authentication over SSL needs the account as well.
    open("0003", Qt::Key_F12);
    // Kind 2 is only chosen on the screen. The save is refused for the emptied account, so the row
    // keeps "acc".
    edit().optSMTP2->setChecked(true);
    typeInto(edit().txtEmaPOP, "");
    messages.clear();
    key(Qt::Key_F12);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{std::string(kMsgNeedAccount)});
    EXPECT_EQ(findShop(site.master(), "0003")->M3EmaPOP, "acc");

    // Esc asks first; Cancel stays, OK goes back without writing.
    messages.answers = {ui::Answer::Cancel};
    key(Qt::Key_Escape);
    EXPECT_TRUE(edit().isVisible());
    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_Escape);
    EXPECT_TRUE(number().isVisible());
    // The kind chosen on the screen was dropped with Esc, so the row still holds 1.
    EXPECT_EQ(findShop(site.master(), "0003")->M3SMTP2008, "1");
}

TEST_F(ShopSettingsTest, DeleteModeLocksTheFieldsAndF10Deletes) {
    addShop("0004", "閉店予定");
    open("4", Qt::Key_F10);
    ASSERT_TRUE(edit().isVisible());
    EXPECT_EQ(edit().lblKubun->text(), "削除");
    // The row is shown but cannot be edited, and the postal look-up behind F2 is locked with it.
    EXPECT_FALSE(edit().txtShpNam->isEnabled());
    EXPECT_FALSE(edit().txtEmaSym->isEnabled());
    EXPECT_FALSE(edit().optSMTP1->isEnabled());
    EXPECT_FALSE(edit().cmdF2->isEnabled());
    EXPECT_TRUE(edit().picDEL->isVisible());
    EXPECT_FALSE(edit().picRUN->isVisible());

    // A disabled button does not prove that its key is dead, so both keys are pressed: no message
    // may come and the screen has to stay.
    key(Qt::Key_F12); // no save in delete mode
    key(Qt::Key_F2);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_TRUE(edit().isVisible());

    // The first F10 is answered with Cancel and keeps row and screen; only the OK after it
    // deletes.
    messages.answers = {ui::Answer::Cancel};
    key(Qt::Key_F10);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"削除してもよろしいですか？"});
    EXPECT_TRUE(findShop(site.master(), "0004"));
    EXPECT_TRUE(edit().isVisible());

    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_F10);
    EXPECT_FALSE(findShop(site.master(), "0004"));
    EXPECT_TRUE(number().isVisible());
    // The number is still in the box, but its name is looked up again after the deletion.
    EXPECT_EQ(number().lblFrmmemo->text(), "未登録");

    // Back in add mode the fields open again and F10 does nothing.
    open("4", Qt::Key_F11);
    // The deletion locked these fields, so opening has to set them afresh for its mode.
    EXPECT_TRUE(edit().txtShpNam->isEnabled());
    messages.clear();
    key(Qt::Key_F10);
    EXPECT_TRUE(messages.shown.empty());
}

TEST_F(ShopSettingsTest, APickedShopAndTheMissingPrintProgram) {
    addShop("0001", "一号店");
    addShop("0002", "二号店");
    // Choice 2 lists from the typed number on: with 0002 typed, 0001 is left out and one line
    // remains.
    typeInto(number().txtJyunb, "2");
    test::WindowScript script({{"FRM_TBLBRSM3", [](QWidget* w) {
                                    auto* list = static_cast<FRM_TBLBRSM3*>(w)->lstITIRAN();
                                    EXPECT_EQ(list->count(), 1);
                                    test::selectAndPress(list, 0, Qt::Key_Return);
                                }}});
    open("2", Qt::Key_F2);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(number().txtShpCod->Text(), "0002");
    EXPECT_EQ(number().lblFrmmemo->text(), "二号店");

    // The print program is not there: told, and the screen stays.
    key(Qt::Key_F7);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"この機能はまだ使えません"});
    EXPECT_TRUE(number().isVisible());
    messages.clear();
    // F8 asks before it prints. After Cancel no Fctykn1.SYS may exist, and the refused F7 before
    // it must not have left one either.
    messages.answers = {ui::Answer::Cancel};
    key(Qt::Key_F8);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"印刷してもよろしいですか？"});
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(site.paths.LocalDir) / "Fctykn1.SYS"));
}

TEST_F(ShopSettingsTest, PostalCodeFillsTheShopAddress) {
    // Written before the look-up key is pressed. The second address joins to 3 + 9 + 9 = 21
    // characters, one more than the first line takes, so its last character 目 goes to the second
    // line.
    customers::writeZipDictionary(site.paths.ZipDir,
                                  {{"1000001", "東京都", "千代田区", "千代田"},
                                   {"0600000", "北海道", "札幌市中央区札幌市", "大通西一丁目二丁目"}});
    open("8", Qt::Key_F11);
    typeInto(edit().txtShpZip1, "060");
    typeInto(edit().txtShpZip2, "0000");
    key(Qt::Key_F3);
    activate(edit()); // after the dictionary's wait window
    EXPECT_TRUE(messages.shown.empty()) << messages.last();
    EXPECT_EQ(edit().txtShpAd1->Text(), "北海道札幌市中央区札幌市大通西一丁目二丁"); // 20 characters
    EXPECT_EQ(edit().txtShpAd2->Text(), "目");
    // Asks the form for its own focus widget, which is known even while another window is active.
    EXPECT_EQ(edit().focusWidget(), edit().txtShpAd2);

    // Only the first part is given, and F2 looks it up as F3 did. When nothing is found, the
    // address already filled in has to stay.
    typeInto(edit().txtShpZip1, "999");
    typeInto(edit().txtShpZip2, "");
    key(Qt::Key_F2);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"該当の郵便番号はありません"});
    EXPECT_EQ(edit().txtShpAd1->Text(), "北海道札幌市中央区札幌市大通西一丁目二丁");
}

// The same fixture with the debug flag set to 1, under which the edit screen is expected to show
// the demo button.
class ShopSettingsDebugTest : public ShopSettingsTest {
protected:
    ShopSettingsDebugTest() : ShopSettingsTest(1) {}
};

TEST_F(ShopSettingsDebugTest, TheDemoAccountIsASettingAndEmptyByDefault) {
    open("5", Qt::Key_F11);
    ASSERT_TRUE(edit().cmdDemo->isVisible());
    // Nothing is set in this new installation, so the button only gives a message and leaves the
    // password empty.
    edit().cmdDemo->click();
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"デモ用の差出人情報が設定されていません"});
    EXPECT_EQ(edit().txtEmaPsw->Text(), "");

    ASSERT_TRUE(menus::UserSettings::setValue("DemoSender", "SmtpServer", "smtp.demo.example"));
    ASSERT_TRUE(menus::UserSettings::setValue("DemoSender", "Account", "demo"));
    ASSERT_TRUE(menus::UserSettings::setValue("DemoSender", "Password", "demopw"));
    // Authentication is switched off first, so the check of optSMTP1 proves that the button turns
    // it on.
    edit().optSMTP0->setChecked(true);
    edit().cmdDemo->click();
    EXPECT_EQ(edit().txtEmaSMP->Text(), "smtp.demo.example");
    EXPECT_EQ(edit().txtEmaPsw->Text(), "demopw");
    EXPECT_TRUE(edit().optSMTP1->isChecked());
    // The button fills the fields only; without a save no row appears.
    EXPECT_FALSE(findShop(site.master(), "0005"));
}

TEST_F(ShopSettingsTest, HelpWindowFits) {
    open("6", Qt::Key_F11);
    edit().Command1->click();
    // Stops the test on null, because the lines below use the pointer.
    ASSERT_NE(program->helpForm(), nullptr);
    EXPECT_TRUE(program->helpForm()->isVisible());
    EXPECT_TRUE(test::textFitProblems(program->helpForm()).isEmpty())
        << test::textFitProblems(program->helpForm()).join("\n").toStdString();
    program->helpForm()->cmdClose->click();
    // Closing hides the window, and the form can still be asked about its state.
    EXPECT_FALSE(program->helpForm()->isVisible());
    FRM_PASSWORDHen& dialog = program->passwordForm();
    // show() returns at once, so no script has to answer this dialog, unlike the re-entry during a
    // save. It has to be visible for its captions to be measured as laid out.
    dialog.show();
    EXPECT_TRUE(test::textFitProblems(&dialog).isEmpty())
        << test::textFitProblems(&dialog).join("\n").toStdString();
    dialog.hide();
}

} // namespace
} // namespace tmv::settings
