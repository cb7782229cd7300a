// The mail preparation program on its screens, driven by keys and clicks,
// with the master and work databases and the folders of an installation.
#include "mail/prepare/MailPrep.h"

#include "extraction/CondForm.h"
#include "extraction/CondFormControl.h"
#include "extraction/DmMaster.h"
#include "extraction/KeyFile.h"
#include "extraction/PickList.h"
#include "foundation/FileDialog.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"
#include "tests/customers/LookupSupport.h"
#include "tests/customers/RegistrationFixture.h"
#include "tests/support/TextFits.h"

#include <gtest/gtest.h>

#include <type_traits>

#include <QClipboard>
#include <QListWidget>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <QPushButton>
#include <QRadioButton>

#include <memory>

namespace tmv::mail {
namespace {

namespace fs = std::filesystem;
using test::activate;
using test::key;
using test::type;
using test::typeInto;

// Drives the mail preparation program by simulated keys and clicks and checks what comes out on
// the windows, in the master database and in the body, condition and recipient key files. SetUp
// makes the folders, adds three customers and starts the program on the number screen, so a test
// begins there with a fresh fixture. From there onNumber opens a mail, writeBody and
// acceptConditions make the detours from the edit screen, and row and keys read back what F12
// stored. Keys go to the active window, which is why the tests activate a window before sending
// them. The shared message recorder collects what the program shows and feeds it the queued
// answers.
class MailPrepScreenTest : public ::testing::Test {
protected:
    // The folders come first because the tests write straight into them: ElhbDir takes the bodies,
    // ElfrDir the condition files and EldtDir the recipient keys.
    void SetUp() override {
        for (const std::string& folder : {site.paths.ElhbDir, site.paths.ElfrDir, site.paths.EldtDir})
            fs::create_directories(folder);
        // Two customers who take mail, one who refuses it.
        addCustomer("0000001", "1");
        addCustomer("0000002", "1");
        addCustomer("0000003", "2");
        startProgram();
    }
    // The dialog hook goes first since the one set by the import test holds references to locals
    // of a test body that has ended. The condition form is reached through a free function and
    // does not belong to the program object, so resetting the program leaves it loaded. Without
    // the unload, its state would carry into the next test.
    void TearDown() override {
        foundation::setFileDialogHook({});
        program.reset();
        extraction::unloadCondForm();
    }

    // The clock is set before start() so that the extraction works with a fixed time, noon on 1
    // April 2025, whatever day the tests run. The number screen is then activated, as the first
    // key of a test is often meant for it.
    void startProgram() {
        program = std::make_unique<MailPrep>(site.master());
        program->extractOptions().now = [] { return std::string("20250401120000"); };
        program->start();
        ASSERT_TRUE(activate(number()));
    }
    // The consent goes into M1EmaOsr, the one value besides the number that differs between these
    // customers. The default conditions find those with '1' and pass over '2', so an extraction
    // gives 2 keys after SetUp and 3 once a test adds another '1'.
    void addCustomer(const std::string& member, const std::string& mailConsent) {
        site.master().execute(
            "INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1EmaAdr, M1EmaOsr, M1DmmOsr) "
            "VALUES (?, '見本　様', 'x@example.com', ?, '1')",
            {member, mailConsent});
    }
    // Stores a mail as if it had been prepared and sent before: a row with send data and a body
    // file. It writes no condition file and no recipient keys, so such a mail opens with a current
    // count of 0. The number must have all five digits, because it goes unchanged into the row and
    // the file name. The number series is not advanced either, so the next allocation still starts
    // from 1.
    void addMail(const std::string& number, const std::string& subject, const std::string& body) {
        MailMstRec rec;
        rec.EmlBan = number;
        rec.KihYot = "20250401";
        rec.KihMem = subject;
        rec.HbnFnm = "D:/TMV_SVR/TMV_SYS/ELHB/HN" + number + ".TXT"; // as written on another PC
        rec.TyuYts = 1200;
        rec.TyuOvf = "1";
        rec.PrnYMD = "20250405";
        rec.PrnHMS = "093000";
        rec.PrnKaz = 812;
        SP_StoreMailMstRec(site.master(), rec, StoreMode::Add);
        test::writeFile(site.paths.ElhbDir + "HN" + number + ".TXT", codec::toCp932(body));
    }
    // The result of the search is dropped on purpose: for a number without a row the record stays
    // as constructed, and the tests read an empty EmlBan as "no such mail".
    MailMstRec row(const std::string& number) {
        MailMstRec rec;
        findMailMstRec(site.master(), number, rec);
        return rec;
    }
    // Counts the records in the key file of the mail, which is the number of recipients the last
    // extraction left there.
    std::int64_t keys(const std::string& number) {
        return extraction::countExtractKeys(site.paths.EldtDir + "EM" + number + ".DAT");
    }

    // Asking for a window that has not been opened yet makes it, which the text fit test below
    // relies on. A test of when windows are made must therefore not use these accessors before it
    // has counted.
    FRM_TMVL0101& number() { return program->numberForm(); }
    FRM_TMVL0102& edit() { return program->editForm(); }
    FRM_TMVL0105& editor() { return program->editorForm(); }

    // Types the number on the number screen and presses the function key.
    void onNumber(const QString& typed, int functionKey) {
        // A failed ASSERT in a helper leaves the helper, not the test that called it, so later
        // failures in the same test may only be a consequence of this one.
        ASSERT_TRUE(activate(number()));
        // The number may be typed short: "1" becomes "00001" when the box is left, and mailNo()
        // then gives the five digits.
        typeInto(number().txtEmlBan, typed);
        key(functionKey);
    }
    // The body typed into the editor, line by line, then "戻る".
    void writeBody(const QStringList& lines) {
        // A click on a button works without activation, but typing needs the active window and the
        // focus. Return is pressed between lines and not after the last, so two lines give one
        // line break. The edit screen shows the text after the editor has been left.
        edit().cmdBig->click();
        ASSERT_TRUE(editor().isVisible());
        ASSERT_TRUE(activate(editor()));
        editor().txtHonBun->setFocus();
        for (int i = 0; i < lines.size(); ++i) {
            if (i > 0)
                key(Qt::Key_Return);
            type(lines[i]);
        }
        editor().cmdEsc->click();
    }
    // Opens the condition form from the edit screen and accepts it with F12.
    void acceptConditions() {
        // Needed before the first F12 on a new mail, which is refused until the conditions have
        // been visited. The edit screen is activated again at the end so that the caller's next
        // key reaches it and not the closed form.
        ASSERT_TRUE(activate(edit()));
        key(Qt::Key_F11);
        ASSERT_TRUE(extraction::condForm().isVisible());
        ASSERT_TRUE(activate(extraction::condForm()));
        key(Qt::Key_F12);
        ASSERT_TRUE(edit().isVisible()) << messages.last();
        ASSERT_TRUE(activate(edit()));
    }

    // Members are destroyed from last to first, so the program goes before the messages and the
    // databases it works with. Keep it declared last.
    test::Installation site;
    // Questions take their answers from the front of the queue. With the queue empty a question
    // counts as accepted, so a test that queues one Cancel and repeats the key sees first the
    // refusal and then the action.
    test::Messages messages;
    std::unique_ptr<MailPrep> program;
};

// The edit screen is made when a mail is first opened, not before the
// number screen shows, and then comes captioned as the number screen with
// its buttons working.
TEST_F(MailPrepScreenTest, TheOtherWindowsAreMadeWhenFirstOpened) {
    // windows of the type made so far
    auto made = [](auto* type) {
        using Window = std::remove_pointer_t<decltype(type)>;
        // The null argument serves for its type alone and is not dereferenced. The list of
        // top-level widgets includes hidden ones, so a window that was made but not shown would be
        // counted too. The comparison adds 1 for a match and 0 for another type.
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qobject_cast<Window*>(w) != nullptr;
        return n;
    };
    EXPECT_EQ(made(static_cast<FRM_TMVL0102*>(nullptr)), 0);
    EXPECT_EQ(made(static_cast<FRM_TMVL0103*>(nullptr)), 0);
    EXPECT_EQ(made(static_cast<FRM_TMVL0104*>(nullptr)), 0);
    EXPECT_EQ(made(static_cast<FRM_TMVL0105*>(nullptr)), 0);
    EXPECT_EQ(made(static_cast<FRM_TMVL0106*>(nullptr)), 0);
    EXPECT_EQ(made(static_cast<FRM_Help1*>(nullptr)) + made(static_cast<FRM_Help2*>(nullptr)) +
                  made(static_cast<FRM_Help3*>(nullptr)),
              0);
    key(Qt::Key_F11);
    ASSERT_TRUE(edit().isVisible());
    EXPECT_EQ(made(static_cast<FRM_TMVL0102*>(nullptr)), 1);
    // windowTitle() returns a copy, so the replacement builds the expected caption without
    // changing the number screen.
    EXPECT_EQ(edit().windowTitle(), number().windowTitle().replace("TMVL0101", "TMVL0102"));
    edit().cmdBig->click();
    ASSERT_TRUE(editor().isVisible()) << "the edit screen's buttons are connected";
    EXPECT_EQ(made(static_cast<FRM_TMVL0105*>(nullptr)), 1);
    EXPECT_EQ(editor().windowTitle(), number().windowTitle().replace("TMVL0101", "TMVL0105"))
        << "a window made late is captioned as at start";
    editor().Command2->click();
    EXPECT_TRUE(program->help2().isVisible()) << "the body editor's buttons are connected";
}

// Follows a new mail from F11 to the stored files. The number is allocated during the successful
// F12 and not on opening, so leaving a new mail unsaved uses up no number.
TEST_F(MailPrepScreenTest, ANewMailIsNumberedAtF12AndSavedWithBodyConditionsAndKeys) {
    EXPECT_EQ(number().lblFrmmemo->text().toStdString(), "未登録"); // no TMVL010.PRM yet
    EXPECT_EQ(number().txtJyunb->Text(), "1");
    key(Qt::Key_F11);
    ASSERT_TRUE(edit().isVisible());
    EXPECT_EQ(edit().lblKubun->text(), "追加");
    EXPECT_EQ(edit().lblEmlBan->text(), "自動発番されます");
    EXPECT_TRUE(edit().LBLg1->isVisibleTo(&edit()));
    // The number series has no row yet although the edit screen is open. The "自動発番されます" label
    // stands in the place of the number until F12.
    EXPECT_FALSE(site.master().scalar("SELECT M5HatBan FROM \"M5_発番マスタ\" WHERE M5HatKey = '00002'"));

    ASSERT_TRUE(activate(edit()));
    edit().imdKihYot->SetNumber(20250401);
    typeInto(edit().txtKihMem, QStringLiteral("春のご案内"));
    writeBody({QStringLiteral("★Ｂ★様"), QStringLiteral("ご来店ありがとう   ")});
    ASSERT_TRUE(edit().isVisible());
    EXPECT_EQ(edit().txtHonBun->bodyText(), "★Ｂ★様\r\nご来店ありがとう   ");

    ASSERT_TRUE(activate(edit()));
    key(Qt::Key_F12);
    // Subject, date and body are filled in by now, so the unvisited conditions are the one thing
    // left that can stop this save.
    EXPECT_EQ(messages.last(), "抽出条件を１度は確認してください");
    EXPECT_TRUE(edit().isVisible());

    acceptConditions();
    key(Qt::Key_F12);
    ASSERT_TRUE(number().isVisible()) << messages.last();
    EXPECT_FALSE(edit().isVisible());
    EXPECT_EQ(number().mailNo(), "00001");
    EXPECT_EQ(number().lblFrmmemo->text(), "春のご案内");

    const MailMstRec saved = row("00001");
    EXPECT_EQ(saved.KihYot, "20250401");
    EXPECT_EQ(saved.KihMem, "春のご案内");
    EXPECT_EQ(saved.HbnFnm, site.paths.ElhbDir + "HN00001.TXT");
    EXPECT_EQ(saved.TyuYts, 0);
    EXPECT_EQ(saved.TyuOvf, "1");
    EXPECT_EQ(saved.PrnKaz, 0);
    // The file is not a plain copy of the box: the three spaces typed at the end of the second
    // line are cut and a closing line break is added, while the box above still held them.
    EXPECT_EQ(test::readFile(saved.HbnFnm), codec::toCp932("★Ｂ★様\r\nご来店ありがとう\r\n"));
    extraction::ExtractCondRec cond;
    EXPECT_TRUE(
        extraction::readExtractCond(site.paths.ElfrDir + "EM00001.SYS", cond, extraction::Purpose::EL));
    // Customer 0000003 refuses mail and is missing here, although the conditions were accepted as
    // they stood.
    EXPECT_EQ(extraction::readExtractKeys(site.paths.EldtDir + "EM00001.DAT"),
              (std::vector<std::string>{"0000001", "0000002"}));

    // The number is remembered for the next start.
    program->SP_WriteMailPrepPrm();
    EXPECT_EQ(readPrepPrm(fs::path(site.paths.LocalDir) / "TMVL010.PRM").mailNo, "00001");
}

// Saves the same mail twice. The first F12 takes the keys from none to 2; a customer is then
// added, the second visit still shows the stored 2, and its F12 gives 3. The count on the screen
// thus comes from the key file, while a save counts the customers afresh.
TEST_F(MailPrepScreenTest, AChangedMailKeepsItsSendDataAndF12RunsTheExtractionAgain) {
    addMail("00001", "春のご案内", "一行目\r\n二行目\r\n");
    onNumber("1", Qt::Key_F12);
    ASSERT_TRUE(edit().isVisible()) << messages.last();
    EXPECT_EQ(number().mailNo(), "00001");
    EXPECT_EQ(edit().lblKubun->text(), "修正");
    EXPECT_EQ(edit().lblEmlBan->text(), "00001");
    EXPECT_EQ(edit().imdKihYot->Number(), 20250401);
    EXPECT_EQ(edit().txtTyuYts->Text(), "1,200");
    EXPECT_EQ(edit().lblPrnDate->text(), "2025/04/05 09:30 ");
    EXPECT_EQ(edit().lblPrnKaz->text(), "812");
    EXPECT_EQ(edit().lblNowKen->text(), "0");
    EXPECT_EQ(edit().txtHonBun->bodyText(), "一行目\r\n二行目\r\n"); // read from today's body folder
    EXPECT_FALSE(edit().LBLg1->isVisibleTo(&edit()));

    ASSERT_TRUE(activate(edit()));
    typeInto(edit().txtKihMem, QStringLiteral("夏のご案内"));
    key(Qt::Key_F12); // a changed mail needs no visit to the conditions
    ASSERT_TRUE(number().isVisible()) << messages.last();
    MailMstRec saved = row("00001");
    EXPECT_EQ(saved.KihMem, "夏のご案内");
    // The send data was set by addMail and cannot be typed on this screen, so the save has to
    // carry it over from the row.
    EXPECT_EQ(saved.PrnYMD, "20250405");
    EXPECT_EQ(saved.PrnKaz, 812);
    // The row came in with a path on another PC's drive. The save replaces it with the path in
    // this installation's body folder.
    EXPECT_EQ(saved.HbnFnm, site.paths.ElhbDir + "HN00001.TXT");
    EXPECT_EQ(keys("00001"), 2);

    addCustomer("0000004", "1");
    onNumber("00001", Qt::Key_F12);
    ASSERT_TRUE(activate(edit()));
    EXPECT_EQ(edit().lblNowKen->text(), "2");
    key(Qt::Key_F12);
    ASSERT_TRUE(number().isVisible());
    EXPECT_EQ(keys("00001"), 3);
}

// With the second option the planned count limits the recipients: two customers match, 1 is
// planned, and one key is written. Which of the two is drawn is left open, so the test checks the
// number of keys and not their content. A planned count of 0 is refused because it would leave
// nobody to send to.
TEST_F(MailPrepScreenTest, ARandomPickWritesThePlannedCount) {
    addMail("00001", "抽選", "本文\r\n");
    onNumber("1", Qt::Key_F12);
    ASSERT_TRUE(activate(edit()));
    edit().optTyuOvf_2->setChecked(true);
    typeInto(edit().txtTyuYts, "0");
    key(Qt::Key_F12);
    EXPECT_EQ(messages.last(), "送信予定数を設定してください");
    typeInto(edit().txtTyuYts, "1");
    key(Qt::Key_F12);
    ASSERT_TRUE(number().isVisible()) << messages.last();
    EXPECT_EQ(row("00001").TyuOvf, "2");
    EXPECT_EQ(keys("00001"), 1);
}

// A folder with the name of the body file makes the write fail. The number has been allocated by
// then, but the row, the condition file and the keys have not been written, so the failure leaves
// no half-stored mail behind. The edit screen keeps 00001, the number it has drawn.
TEST_F(MailPrepScreenTest, ABodyThatCannotBeWrittenStopsTheSaveBeforeAnythingElse) {
    fs::create_directories(site.paths.ElhbDir + "HN00001.TXT"); // in the way of the new body
    key(Qt::Key_F11);
    ASSERT_TRUE(activate(edit()));
    edit().imdKihYot->SetNumber(20250401);
    typeInto(edit().txtKihMem, QStringLiteral("件名"));
    edit().txtHonBun->setBodyText("本文");
    acceptConditions();
    key(Qt::Key_F12);
    EXPECT_NE(messages.last().find("書き込めません"), std::string::npos) << messages.last();
    EXPECT_TRUE(edit().isVisible());
    EXPECT_EQ(edit().lblEmlBan->text(), "00001"); // the allocated number is used up
    EXPECT_EQ(row("00001").EmlBan, "");
    EXPECT_FALSE(fs::exists(site.paths.ElfrDir + "EM00001.SYS"));
    EXPECT_FALSE(fs::exists(site.paths.EldtDir + "EM00001.DAT"));
}

// A condition file of an older installation carries lifetime points that
// the condition form cannot show or change and the extraction refuses.
TEST_F(MailPrepScreenTest, ARefusedExtractionKeepsTheOldConditionsAndLeavesNoOldRecipients) {
    using namespace extraction;
    // Builds two records that differ in the sex alone, so the bytes of the condition file tell
    // whether the old or the new conditions are stored. The lifetime points of -1 are the part the
    // extraction refuses.
    auto carried = [](const std::string& sex) {
        ExtractCondRec c;
        clearExtractCond(c, Purpose::EL);
        c[slot::kSexMode] = std::string(kModeAndAlso);
        c[slot::kSex] = sex;
        c[slot::kLifePointsMode] = std::string(kModeAndAlso);
        c[slot::kLifePointsFrom] = "-1";
        c[slot::kLifePointsTo] = "-1";
        return c;
    };
    addMail("00001", "女性向け", "本文\r\n");
    const std::string condFile = site.paths.ElfrDir + "EM00001.SYS";
    const std::string keyFile = site.paths.EldtDir + "EM00001.DAT";
    ExtractCondRec women = carried("2");
    writeExtractCond(condFile, women);
    // Two records of an earlier extraction, written by hand. They give the screen a current count
    // of 2 and must be gone after the refusal.
    test::writeFile(keyFile, formatExtractKeyRec("0000001", "20250301120000") +
                                 formatExtractKeyRec("0000002", "20250301120000"));
    const std::string oldCond = test::readFile(condFile);

    onNumber("1", Qt::Key_F12);
    ASSERT_TRUE(edit().isVisible()) << messages.last();
    EXPECT_EQ(edit().lblNowKen->text(), "2");
    ASSERT_TRUE(activate(edit()));
    key(Qt::Key_F11);
    ASSERT_TRUE(condForm().isVisible());
    auto men = carried("1");
    // The record is loaded into the open form by a call, since the points cannot be entered there
    // by hand. Accepting the form then hands them back to the edit screen together with the
    // changed sex.
    SP_ExtractCondForm("SR", "EL", men);
    condForm().get<QPushButton>("cmdF12")->click();
    ASSERT_TRUE(edit().isVisible()) << messages.last();
    ASSERT_TRUE(activate(edit()));
    // Cleared so that the count below covers this F12 alone: one message has to carry both the
    // refusal and its reason.
    messages.clear();
    key(Qt::Key_F12);

    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.last().find("抽出条件を保存していません"), std::string::npos) << messages.last();
    EXPECT_NE(messages.last().find("生涯ポイント"), std::string::npos) << messages.last();
    EXPECT_TRUE(edit().isVisible());
    // The two files are treated differently on purpose. The old conditions remain as the last ones
    // that worked, but the old keys are removed, because a send would otherwise reach the women
    // while the screen shows the conditions for men.
    EXPECT_EQ(test::readFile(condFile), oldCond) << "the conditions of the old recipients stay";
    EXPECT_FALSE(fs::exists(keyFile)) << "no send may take the old recipients for the new conditions";
    EXPECT_EQ(edit().lblNowKen->text(), "0");

    // A new mail refused the same way exists under its number from then on:
    // the next F12 saves that number again instead of numbering another.
    ASSERT_EQ(extraction::allocHatBan(site.master(), kMailNumberSeries), 1); // mail 00001's, made above
    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_Escape);
    ASSERT_TRUE(activate(number()));
    key(Qt::Key_F11);
    ASSERT_TRUE(activate(edit()));
    edit().imdKihYot->SetNumber(20250401);
    typeInto(edit().txtKihMem, QStringLiteral("新規"));
    edit().txtHonBun->setBodyText("本文");
    key(Qt::Key_F11);
    ASSERT_TRUE(condForm().isVisible());
    SP_ExtractCondForm("SR", "EL", men);
    condForm().get<QPushButton>("cmdF12")->click();
    ASSERT_TRUE(activate(edit()));
    messages.clear();
    key(Qt::Key_F12);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_TRUE(edit().isVisible());
    EXPECT_EQ(edit().lblEmlBan->text(), "00002");
    // The mode has turned from "追加" to "修正" although the extraction failed, since the row was
    // stored before it. That change is what makes the next F12 update 00002.
    EXPECT_EQ(edit().lblKubun->text(), "修正");
    EXPECT_FALSE(fs::exists(site.paths.ElfrDir + "EM00002.SYS"));
    EXPECT_FALSE(fs::exists(site.paths.EldtDir + "EM00002.DAT"));
    // This F12 is refused again for the same conditions, but the table still holds two rows, 00001
    // and 00002. A third row would mean that the repeat had drawn another number.
    key(Qt::Key_F12);
    EXPECT_EQ(test::rowCount(site.master(), "M6_メールマスタ"), 2);
}

// Runs three bodies or folders through the checks made ahead of the save. After each refusal the
// old body must be unchanged on disk, with no keys written and the edit screen still open.
TEST_F(MailPrepScreenTest, WhatTheFilesCannotTakeIsRefusedAtF12AndNothingIsNumbered) {
    addMail("00001", "件名", "本文\r\n");
    // Each line takes four bytes in CP932, so this is 48,000 bytes, more than can be typed into
    // the box. setBodyText takes it nevertheless, and also the character outside CP932, so F12 has
    // to check the body itself.
    std::string huge;
    for (int i = 0; i < 12000; ++i)
        huge += "行\r\n";
    struct Case {
        const char* what;
        std::string body;
        std::string elhb;
        std::string message;
    };
    // The folder is not created. Its length alone has to bring the refusal, before anything is
    // written.
    const std::string longFolder = site.paths.ElhbDir + std::string(200, 'x') + "/";
    for (const Case& c :
         {Case{"12,000 lines", huge, "", "本文が 12,000 行あります。\n本文は 9,999 行までです。"},
          Case{"not CP932", "𠮷野家\r\n", "", "本文に保存できない文字「𠮷」があります。"},
          Case{"path too wide", "本文\r\n", longFolder, "本文ファイルの場所が長すぎて"}}) {
        onNumber("1", Qt::Key_F12);
        ASSERT_TRUE(activate(edit()));
        edit().txtHonBun->setBodyText(c.body);
        // The settings are shared by the whole program, so the long folder is in place just for
        // the F12. It is put back before the checks, and before the next round opens the mail from
        // the real folder.
        const std::string keep = foundation::Sys().paths.ElhbDir;
        if (!c.elhb.empty())
            foundation::Sys().paths.ElhbDir = c.elhb;
        key(Qt::Key_F12);
        foundation::Sys().paths.ElhbDir = keep;
        EXPECT_NE(messages.last().find(c.message), std::string::npos) << c.what << ": " << messages.last();
        EXPECT_TRUE(edit().isVisible()) << c.what;
        EXPECT_EQ(test::readFile(site.paths.ElhbDir + "HN00001.TXT"), codec::toCp932("本文\r\n")) << c.what;
        EXPECT_FALSE(fs::exists(site.paths.EldtDir + "EM00001.DAT")) << c.what;
        // Leaving the edit screen asks first. The answer lets Escape through, so the next round
        // starts from the number screen.
        messages.answers.push_back(ui::Answer::Ok);
        key(Qt::Key_Escape);
        ASSERT_TRUE(number().isVisible());
    }
    EXPECT_FALSE(site.master().scalar("SELECT M5HatBan FROM \"M5_発番マスタ\""));
}

// An empty number box gives different messages depending on how it got there: leaving it turns it
// into 00000, a number without a mail, while a box that is really empty asks for a number.
TEST_F(MailPrepScreenTest, NumberChecksAndTheAnalysisSetRefusal) {
    onNumber("", Qt::Key_F12);
    EXPECT_EQ(messages.last(), "該当№のデータはありません。");
    EXPECT_EQ(number().mailNo(), "00000"); // leaving the empty box formats it
    // SetText and the click below do not move the focus, so the box is not formatted to 00000 and
    // F10 finds it empty.
    number().txtEmlBan->SetText(QString());
    ASSERT_TRUE(activate(number()));
    number().cmdF10->click();
    EXPECT_EQ(messages.last(), "指定してください");

    // This mail differs from the others in its subject alone, so the beginning of the subject is
    // what marks it as coming from an analysis set. F12 and F5 both refuse it, with a longer and a
    // shorter text.
    addMail("00003", "分析セット：春の分析", "本文\r\n");
    onNumber("3", Qt::Key_F12);
    EXPECT_EQ(messages.last(),
              "このメール番号は分析セットからのものです。\n\nここでは、分析セット結果のメールは扱えませんので"
              "\n分析セットメニューの分析結果からメール準備で行ってください。");
    EXPECT_FALSE(edit().isVisible());
    key(Qt::Key_F5);
    EXPECT_EQ(messages.last(), "このメール番号は分析セットからのものです。");
    EXPECT_TRUE(number().isVisible());
}

// The copy of 00007 becomes 00001, because the number series has not been used yet and does not
// look at the rows already there. The copy is stored as soon as F12 is pressed on the copy window;
// the edit screen that follows works on an existing mail.
TEST_F(MailPrepScreenTest, CopyOfAMailNumberMakesANewMailWithoutSendDataOrKeys) {
    addMail("00007", "母の日", "一行目  \r\n\r\n三行目\r\n");
    onNumber("7", Qt::Key_F5);
    FRM_TMVL0106& copy = program->copyForm();
    ASSERT_TRUE(copy.isVisible()) << messages.last();
    EXPECT_EQ(copy.lblEmlBan->text(), "00007");
    EXPECT_EQ(copy.txtKihMem->Text(), "母の日");
    EXPECT_EQ(copy.imdKihYot->Number(), 20250401);
    EXPECT_FALSE(copy.txtHonBun->isEnabled());
    ASSERT_TRUE(activate(copy));
    key(Qt::Key_F12);
    ASSERT_TRUE(edit().isVisible()) << messages.last();
    EXPECT_FALSE(copy.isVisible());
    EXPECT_EQ(edit().lblKubun->text(), "複写");
    EXPECT_EQ(edit().lblEmlBan->text(), "00001");
    EXPECT_EQ(edit().lblPrnDate->text(), "");
    EXPECT_EQ(edit().lblPrnKaz->text(), "");
    const MailMstRec copied = row("00001");
    EXPECT_EQ(copied.KihMem, "母の日");
    EXPECT_EQ(copied.TyuYts, 1200);
    EXPECT_EQ(copied.PrnYMD, "");
    // The body is cleaned on the way: the two spaces after the first line are cut, but the empty
    // line in the middle stays. The planned count of 1,200 is copied too, whereas the send data is
    // left blank.
    EXPECT_EQ(test::readFile(site.paths.ElhbDir + "HN00001.TXT"), codec::toCp932("一行目\r\n\r\n三行目\r\n"));
    EXPECT_FALSE(fs::exists(site.paths.EldtDir + "EM00001.DAT"));

    // Esc asks first; Cancel stays, OK goes back with the new number.
    ASSERT_TRUE(activate(edit()));
    messages.answers = {ui::Answer::Cancel};
    key(Qt::Key_Escape);
    EXPECT_EQ(messages.last(), "処理せずに前画面へ戻ります\nよろしいですか？");
    EXPECT_TRUE(edit().isVisible());
    key(Qt::Key_Escape);
    ASSERT_TRUE(number().isVisible());
    EXPECT_EQ(number().mailNo(), "00001");
}

TEST_F(MailPrepScreenTest, DeletingIsRefusedWhileMailHistoryExists) {
    addMail("00003", "送信済み", "本文\r\n");
    site.master().execute(
        "INSERT INTO \"MC_お客様メール履歴\" (MCEmlBan, MCKaiBan) VALUES ('00003', '0000001')");
    onNumber("3", Qt::Key_F10);
    ASSERT_TRUE(edit().isVisible());
    EXPECT_EQ(edit().lblKubun->text(), "削除");
    EXPECT_EQ(messages.last(),
              "すでにメールを下記件数送信しています。\n１ 件\nこのメール番号を削除する事はできません");
    // isVisibleTo tells whether the panel would show along with its window, so the result does not
    // depend on the window being on screen.
    EXPECT_FALSE(edit().picDEL->isVisibleTo(&edit()));
    EXPECT_FALSE(edit().picRUN->isVisibleTo(&edit()));
    EXPECT_FALSE(edit().txtKihMem->isEnabled());
    ASSERT_TRUE(activate(edit()));
    // With the delete panel hidden, F10 must do nothing at all, not even ask. Clearing the
    // messages first lets the test see that.
    messages.clear();
    key(Qt::Key_F10);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(row("00003").EmlBan, "00003");
    key(Qt::Key_Escape);
    ASSERT_TRUE(number().isVisible());

    // Without history the same mail can be deleted. One Cancel is queued, so the first F10 keeps
    // the row and the second, with the queue empty, removes it.
    site.master().execute("DELETE FROM \"MC_お客様メール履歴\"");
    onNumber("3", Qt::Key_F10);
    ASSERT_TRUE(activate(edit()));
    EXPECT_TRUE(edit().picDEL->isVisibleTo(&edit()));
    messages.answers = {ui::Answer::Cancel};
    key(Qt::Key_F10);
    EXPECT_EQ(row("00003").EmlBan, "00003");
    key(Qt::Key_F10);
    EXPECT_EQ(messages.last(), "削除してもよろしいですか？");
    ASSERT_TRUE(number().isVisible());
    EXPECT_EQ(row("00003").EmlBan, "");
    EXPECT_TRUE(fs::exists(site.paths.ElhbDir + "HN00003.TXT")); // files stay
}

TEST_F(MailPrepScreenTest, AMailSentFromAnotherPcMeanwhileIsNotDeleted) {
    addMail("00003", "件名", "本文\r\n");
    onNumber("3", Qt::Key_F10);
    ASSERT_TRUE(activate(edit()));
    ASSERT_TRUE(edit().picDEL->isVisibleTo(&edit()));
    // The history row arrives after the screen was opened with deletion allowed. The check made on
    // opening is therefore not enough, and F10 has to look again before it deletes.
    site.otherPc().execute(
        "INSERT INTO \"MC_お客様メール履歴\" (MCEmlBan, MCKaiBan) VALUES ('00003', '0000001')");
    key(Qt::Key_F10);
    EXPECT_NE(messages.last().find("このメール番号を削除する事はできません"), std::string::npos);
    EXPECT_EQ(row("00003").EmlBan, "00003");
    EXPECT_TRUE(edit().isVisible());
}

// Another PC changes the mail while this screen holds it: a save stops with
// the typing kept, a deletion stops and shows the mail as it is now; a send
// on another PC meanwhile survives the save.
TEST_F(MailPrepScreenTest, AMailChangedOnAnotherPcIsNeitherOverwrittenNorDeletedUnseen) {
    addMail("00004", "春の件名", "本文\r\n");
    onNumber("4", Qt::Key_F12);
    ASSERT_TRUE(activate(edit()));
    // No WHERE is needed because the table holds one mail. The change goes through a second
    // connection, as from another PC, so the open screen knows nothing of it.
    site.otherPc().execute("UPDATE \"M6_メールマスタ\" SET M6KihMem = '他のＰＣの件名'");
    typeInto(edit().txtKihMem, QStringLiteral("こちらの件名"));
    messages.clear();
    key(Qt::Key_F12);
    ASSERT_TRUE(edit().isVisible());
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.last().find("変更された項目：見出し\n上書きしないよう、保存を中止しました。"),
              std::string::npos)
        << messages.last();
    EXPECT_EQ(row("00004").KihMem, "他のＰＣの件名");
    EXPECT_EQ(edit().txtKihMem->Text(), "こちらの件名");
    // The refused save has taken note of the other PC's subject, so pressing F12 again is a
    // deliberate overwrite and goes through. The send data changes in the meantime; it does not
    // count as a conflict, and the save must not put the old 20250405 and 812 back.
    site.otherPc().execute("UPDATE \"M6_メールマスタ\" SET M6PrnYMD = '20250420', M6PrnKaz = 3");
    key(Qt::Key_F12);
    ASSERT_TRUE(number().isVisible()) << messages.last();
    EXPECT_EQ(row("00004").KihMem, "こちらの件名");
    EXPECT_EQ(row("00004").PrnYMD, "20250420");
    EXPECT_EQ(row("00004").PrnKaz, 3);

    onNumber("4", Qt::Key_F10);
    ASSERT_TRUE(activate(edit()));
    site.otherPc().execute("UPDATE \"M6_メールマスタ\" SET M6TyuYts = 7");
    messages.clear();
    key(Qt::Key_F10);
    ASSERT_TRUE(edit().isVisible());
    EXPECT_NE(messages.last().find("変更された項目：送信予定数\n削除を中止しました。"), std::string::npos)
        << messages.last();
    EXPECT_EQ(row("00004").EmlBan, "00004");
    // After a stopped deletion the screen shows the other PC's count of 7, so the second F10
    // deletes what the user has now seen. A stopped save, by contrast, keeps the typed subject.
    EXPECT_EQ(edit().txtTyuYts->Text(), "7");
    key(Qt::Key_F10);
    ASSERT_TRUE(number().isVisible()) << messages.last();
    EXPECT_EQ(row("00004").EmlBan, "");
}

// A mail with a web-submitted part in doubt has no history rows yet: it is
// not deleted while the note is there (its number would come back with a new
// mail, and settling the note would record the old customers for it).
TEST_F(MailPrepScreenTest, AMailWithAWebPartInDoubtIsNotDeleted) {
    addMail("00003", "件名", "本文\r\n");
    const fs::path note = fs::path(site.paths.EldtDir) / "WB00003.SND";
    fs::create_directories(note.parent_path());
    test::writeFile(note, "WBXL020 IN-FLIGHT 1\r\n");
    onNumber("3", Qt::Key_F10);
    ASSERT_TRUE(activate(edit()));
    // No answer is queued, so a confirmation would be accepted. The row surviving this F10 shows
    // that the note stopped the deletion.
    key(Qt::Key_F10);
    EXPECT_NE(messages.last().find("削除する事はできません"), std::string::npos) << messages.last();
    EXPECT_EQ(row("00003").EmlBan, "00003");
    EXPECT_TRUE(fs::exists(note));

    // Removing the file is enough, without opening the mail again: F10 looks for the note anew.
    fs::remove(note); // settled
    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_F10);
    EXPECT_EQ(row("00003").EmlBan, "");
}

// Label 2 sets the order to descending, with the typed number as the lower end: from 00001 to
// 00003, starting at 2, the list offers 00003 and 00002.
TEST_F(MailPrepScreenTest, AMailPickedFromTheListComesWithItsSubject) {
    addMail("00001", "一月", "本文\r\n");
    addMail("00002", "二月", "本文\r\n");
    addMail("00003", "三月", "本文\r\n");
    number().lbl2Jyunb->clicked();
    EXPECT_EQ(number().txtJyunb->Text(), "2");
    typeInto(number().txtEmlBan, "2");
    std::vector<std::string> offered;
    // The script has to be in place before F2, since the list is handled while that key is still
    // being processed. It takes the first line with Return, which brings 00003 and its subject to
    // the number screen although 2 had been typed.
    test::WindowScript script({{"FRM_TBLBRSM6", [&](QWidget* window) {
                                    auto* list = static_cast<extraction::PickListForm*>(window)->lstITIRAN();
                                    offered = test::listLines(list);
                                    test::selectAndPress(list, 0, Qt::Key_Return);
                                }}});
    key(Qt::Key_F2);
    EXPECT_TRUE(script.finished());
    ASSERT_EQ(offered.size(), 2u); // from 00002 on, highest first
    EXPECT_NE(offered[0].find("00003"), std::string::npos) << offered[0];
    EXPECT_EQ(number().mailNo(), "00003");
    EXPECT_EQ(number().lblFrmmemo->text(), "三月");

    number().txtJyunb->SetText("3");
    ASSERT_TRUE(activate(number()));
    key(Qt::Key_F2);
    EXPECT_EQ(messages.last(), "その値は選択できません");
}

TEST_F(MailPrepScreenTest, EditorPreviewsPlaceholderCheckAndClearing) {
    key(Qt::Key_F11);
    ASSERT_TRUE(activate(edit()));
    edit().cmdBig->click();
    ASSERT_TRUE(activate(editor()));
    editor().txtHonBun->setFocus();
    type(QStringLiteral("★Ｋ★様"));
    EXPECT_EQ(editor().txtKeitai01->toPlainText(), "★Ｋ★様");
    EXPECT_EQ(editor().txtKeitai02->toPlainText(), "★Ｋ★様");
    // The previews follow the body in one direction. Text put into one is lost at the next change
    // of the body, as the added "。" shows.
    editor().txtKeitai01->setPlainText("typed into a preview");
    type(QStringLiteral("。"));
    EXPECT_EQ(editor().txtKeitai01->toPlainText(), "★Ｋ★様。");

    // The check shows the body with sample values in place of the placeholders: "★Ｋ★様。" becomes
    // "0123456様。", with one place counted. The body itself keeps the placeholder.
    editor().Command1->click();
    FRM_Help3& preview = program->help3();
    ASSERT_TRUE(preview.isVisible());
    EXPECT_FALSE(editor().isVisible());
    EXPECT_EQ(preview.txtHonBun->toPlainText(), "0123456様。");
    EXPECT_EQ(preview.lbl1->text(), "1 ヵ所使用されています");
    ASSERT_TRUE(activate(preview));
    key(Qt::Key_Escape);
    ASSERT_TRUE(editor().isVisible());
    EXPECT_EQ(editor().txtHonBun->bodyText(), "★Ｋ★様。");

    // These look like placeholders but are not recognised as such, so a message appears and the
    // check window stays closed.
    editor().txtHonBun->setBodyText("★Ｚ★ ☆Ａ☆");
    editor().Command1->click();
    EXPECT_EQ(messages.last(), "使用している特殊文字はありません");
    EXPECT_FALSE(preview.isVisible());

    messages.answers = {ui::Answer::Cancel};
    editor().cmdCls->click();
    EXPECT_EQ(editor().txtHonBun->bodyText(), "★Ｚ★ ☆Ａ☆");
    editor().cmdCls->click();
    EXPECT_EQ(messages.last(), "本文をクリアしてもよろしいですか？");
    EXPECT_EQ(editor().txtHonBun->bodyText(), "");
    editor().cmdEsc->click();
    EXPECT_EQ(edit().txtHonBun->bodyText(), "");

    // The hint area explains the button under the mouse and clears over the body.
    QEvent enter(QEvent::Enter);
    // sendEvent does not take ownership of the event, so one object on the stack can serve both
    // calls.
    QApplication::sendEvent(editor().cmdSyoM, &enter);
    EXPECT_EQ(editor().lblMsg->text(), "店番情報で入力した署名を、本文の一番最後に挿入します");
    // In a Qt text area the mouse is over the viewport and not the outer widget, so the event has
    // to be sent there.
    QApplication::sendEvent(editor().txtHonBun->viewport(), &enter);
    EXPECT_EQ(editor().lblMsg->text(), "");
}

// The limit is 30,000 bytes in CP932, not characters. From 29,999 a two-byte character would give
// 30,001 and is refused, while a one-byte one still fits.
TEST_F(MailPrepScreenTest, TheBodyBoxTakesNoMoreThanItsMaximumNorCharactersCp932CannotHold) {
    key(Qt::Key_F11);
    edit().cmdBig->click();
    ASSERT_TRUE(activate(editor()));
    BodyBox* box = editor().txtHonBun;
    box->setBodyText(std::string(29999, 'a'));
    box->setFocus();
    box->moveCursor(QTextCursor::End);
    type(QStringLiteral("あ")); // two bytes: no room
    EXPECT_EQ(box->byteLength(), 29999);
    type(QStringLiteral("b"));
    EXPECT_EQ(box->byteLength(), 30000);
    // Emptied first, so that the next character can be refused for its encoding alone and not for
    // lack of room.
    box->setBodyText("");
    type(QStringLiteral("😀"));
    EXPECT_EQ(box->bodyText(), "");
}

// Clipboard data whose owner lets go of it once its text has been read, as a
// clipboard manager that takes the clipboard over after every copy makes it:
// every later question is counted (on a real clipboard it reads freed memory).
class VanishingClipboardData : public QMimeData {
public:
    // The counter belongs to the caller and is held by pointer, because the clipboard owns this
    // object and the test can no longer ask it.
    explicit VanishingClipboardData(QString text, int* asked) : text_(std::move(text)), asked_(asked) {}
    bool hasFormat(const QString&) const override { return ask(); }
    QStringList formats() const override {
        ask();
        return {QStringLiteral("text/plain")};
    }

protected:
    // Gives the text for any type requested, so a single request is enough to get it. Reading
    // counts as a question as well, so a paste that first asks hasFormat() comes to 2.
    QVariant retrieveData(const QString&, QMetaType) const override {
        ask();
        return text_;
    }

private:
    // The query methods are const, and the counter can still grow because it lies outside the
    // object.
    bool ask() const {
        ++*asked_;
        return true;
    }
    QString text_;
    int* asked_;
};

// A paste is taken whole or not at all. At 29,999 bytes "bc" is refused completely, although "b"
// would have fitted, and the refusal is signalled once. Line feeds from the clipboard become the
// body's own line breaks.
TEST_F(MailPrepScreenTest, APasteAsksTheClipboardOnceAndInsertsItsTextWhereTheCursorIs) {
    key(Qt::Key_F11);
    edit().cmdBig->click();
    ASSERT_TRUE(activate(editor()));
    BodyBox* box = editor().txtHonBun;
    struct Case {
        std::string before;
        QString pasted;
        std::string after;
        bool refused;
    } cases[] = {
        {"前後", QStringLiteral("中\n行"), "前中\r\n行後", false},
        {std::string(29999, 'a'), QStringLiteral("bc"), std::string(29999, 'a'), true}, // one byte short
        {"", QStringLiteral("😀"), "", true},                                              // not in CP932
    };
    for (const Case& c : cases) {
        box->setBodyText(c.before);
        box->setFocus();
        box->moveCursor(QTextCursor::Start);
        // Puts the cursor after the first character, so in "前後" the text lands between the two. In
        // the empty body the move has no effect.
        box->moveCursor(QTextCursor::NextCharacter);
        int asked = 0;
        QGuiApplication::clipboard()->setMimeData(new VanishingClipboardData(c.pasted, &asked));
        QSignalSpy refusals(box, &BodyBox::refused);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(asked, 1) << c.after;
        EXPECT_EQ(box->bodyText(), c.after);
        EXPECT_EQ(refusals.count(), c.refused ? 1 : 0) << c.after;
    }
    // The last object still points to a counter whose loop round is over, so it is taken off the
    // clipboard before anything else can ask it.
    QGuiApplication::clipboard()->clear();
}

// The choice comes from the files in the body folder and not from the mail table: 00009 is offered
// without a row. The mail being edited is left out, as is a file whose name has no number after
// "HN".
TEST_F(MailPrepScreenTest, BodyCopyOffersOtherMailsBodiesAndReplacesTheBody) {
    addMail("00001", "一", "一の本文\r\n");
    addMail("00002", "二", "二の本文\r\n二行目\r\n");
    test::writeFile(site.paths.ElhbDir + "HN00009.TXT", "deleted mail\r\n"); // a body without a row
    test::writeFile(site.paths.ElhbDir + "HNabcde.TXT", "not a body\r\n");
    onNumber("1", Qt::Key_F12);
    ASSERT_TRUE(activate(edit()));
    edit().cmdBig->click();
    editor().cmdCopy->click();
    FRM_TMVL0103& window = program->bodyCopyForm();
    ASSERT_TRUE(window.isVisible());
    EXPECT_FALSE(editor().isVisible());
    ASSERT_EQ(window.List1->count(), 2);
    EXPECT_EQ(window.List1->item(0)->text(), "00002");
    EXPECT_EQ(window.List1->item(1)->text(), "00009");
    EXPECT_EQ(window.txtHonBun->toPlainText(), "二の本文\n二行目\n");

    messages.answers = {ui::Answer::Cancel};
    window.cmdOk->click();
    EXPECT_TRUE(window.isVisible());
    window.cmdOk->click();
    EXPECT_EQ(messages.last(), "本文を複写してもよろしいですか？");
    ASSERT_TRUE(editor().isVisible());
    EXPECT_EQ(editor().txtHonBun->bodyText(), "二の本文\r\n二行目\r\n");

    // The list remembers its place.
    editor().cmdCopy->click();
    window.List1->setCurrentRow(1);
    window.cmdEsc->click();
    editor().cmdCopy->click();
    EXPECT_EQ(window.List1->currentRow(), 1);
    window.cmdEsc->click();
    EXPECT_EQ(editor().txtHonBun->bodyText(), "二の本文\r\n二行目\r\n");
}

TEST_F(MailPrepScreenTest, SignatureIsAppendedFromTheShopMaster) {
    key(Qt::Key_F11);
    edit().cmdBig->click();
    ASSERT_TRUE(editor().isVisible());
    editor().cmdSyoM->click();
    EXPECT_EQ(messages.last(), "店マスタにはなにも登録されていません");
    EXPECT_TRUE(editor().isVisible());

    // Inserted with the higher code first, so that 0001 at the top shows the list is sorted by
    // shop code. The missing signature is for the last step of the test.
    site.master().execute("INSERT INTO \"M3_店番マスタ\" (M3ShpCod, M3EmaSym) VALUES ('0002', NULL)");
    site.master().execute("INSERT INTO \"M3_店番マスタ\" (M3ShpCod, M3EmaSym) VALUES ('0001', ?)",
                          {std::string("--\r\n見本店\r\n")});
    editor().txtHonBun->setBodyText("本文");
    editor().cmdSyoM->click();
    FRM_TMVL0104& window = program->signatureForm();
    ASSERT_TRUE(window.isVisible());
    ASSERT_EQ(window.List1->count(), 2);
    EXPECT_EQ(window.List1->item(0)->text(), "0001");
    EXPECT_EQ(window.txtHonBun->toPlainText(), "--\n見本店\n");
    window.cmdOk->click();
    ASSERT_TRUE(editor().isVisible());
    EXPECT_EQ(editor().txtHonBun->bodyText(), "本文--\r\n見本店\r\n"); // joined to the last line
    // The signature is added as it stands, without a line break before it. This time the body
    // already ends with one, so the second signature starts on its own line.
    editor().cmdSyoM->click();
    window.cmdOk->click();
    EXPECT_EQ(editor().txtHonBun->bodyText(), "本文--\r\n見本店\r\n--\r\n見本店\r\n");

    editor().cmdSyoM->click();
    window.List1->setCurrentRow(1);
    window.cmdOk->click(); // a shop without a signature appends nothing
    EXPECT_EQ(editor().txtHonBun->bodyText(), "本文--\r\n見本店\r\n--\r\n見本店\r\n");
}

// Keys alone: Enter on a focused button of the body editor and of the windows
// it opens presses that button, as Space does.
TEST_F(MailPrepScreenTest, EnterOnAFocusedButtonPressesItInTheEditorAndItsWindows) {
    addMail("00001", "一", "一の本文\r\n");
    addMail("00002", "二", "二の本文\r\n");
    site.master().execute("INSERT INTO \"M3_店番マスタ\" (M3ShpCod, M3EmaSym) VALUES ('0001', ?)",
                          {std::string("--\r\n見本店\r\n")});
    onNumber("1", Qt::Key_F12);
    ASSERT_TRUE(activate(edit()));
    edit().cmdBig->click();
    ASSERT_TRUE(activate(editor()));
    editor().txtHonBun->setBodyText("本文");
    // Qt presses a focused button on Space by itself, while Return depends on whether the button
    // is a default or auto-default one, so it needs its own test. The focus is checked before the
    // key is sent, which separates a focus that did not arrive from a key that did nothing.
    const auto enterOn = [](QWidget& window, QPushButton* button) {
        EXPECT_TRUE(activate(window));
        button->setFocus();
        QApplication::processEvents();
        EXPECT_TRUE(button->hasFocus()) << button->objectName().toStdString();
        key(Qt::Key_Return);
    };
    // The body copy window: opened and closed by Enter.
    enterOn(editor(), editor().cmdCopy);
    FRM_TMVL0103& copy = program->bodyCopyForm();
    ASSERT_TRUE(copy.isVisible());
    enterOn(copy, copy.cmdEsc);
    EXPECT_FALSE(copy.isVisible());
    ASSERT_TRUE(editor().isVisible());
    // The signature window: opened, and its signature taken, by Enter.
    enterOn(editor(), editor().cmdSyoM);
    FRM_TMVL0104& signature = program->signatureForm();
    ASSERT_TRUE(signature.isVisible());
    enterOn(signature, signature.cmdOk);
    EXPECT_FALSE(signature.isVisible());
    EXPECT_EQ(editor().txtHonBun->bodyText(), "本文--\r\n見本店\r\n");
    // Back to the edit screen by Enter on "戻る".
    enterOn(editor(), editor().cmdEsc);
    EXPECT_FALSE(editor().isVisible());
    EXPECT_TRUE(edit().isVisible());
}

TEST_F(MailPrepScreenTest, ImportReadsAPickedTextFileAsGiven) {
    const fs::path picked = site.home / "文書" / "案内.TXT";
    fs::create_directories(picked.parent_path());
    test::writeFile(picked, codec::toCp932("外部の文章\r\n二行目"));
    test::writeFile(site.home / "文書" / "EMPTY.TXT", "");
    std::vector<std::string> answers = {picked.string(), (site.home / "文書" / "EMPTY.TXT").string()};
    std::vector<std::string> folders;
    // Plays the file dialog by handing out the prepared paths in order. The first is copied before
    // it is erased, because erasing ends the life of the element. There must be a path for every
    // call, as front() on an empty list is undefined.
    foundation::setFileDialogHook([&](const foundation::FileDialogRequest& request) {
        folders.push_back(request.initialFolder);
        std::vector<std::string> one{answers.front()};
        answers.erase(answers.begin());
        return std::optional<std::vector<std::string>>(one);
    });
    key(Qt::Key_F11);
    edit().cmdBig->click();
    editor().cmdGetG->click();
    // The picked file ends without a line break and the box adds one.
    EXPECT_EQ(editor().txtHonBun->bodyText(), "外部の文章\r\n二行目\r\n");
    editor().cmdGetG->click();
    // An empty file replaces the body too, with a message to say so, and does not leave the
    // earlier import standing.
    EXPECT_EQ(editor().txtHonBun->bodyText(), "");
    EXPECT_EQ(messages.last(), "そのファイルには中身がありませんでした");
    ASSERT_EQ(folders.size(), 2u);
    // The second dialog opens in the folder of the first picked file.
    EXPECT_EQ(folders[1], (site.home / "文書").string() + "/");
}

TEST_F(MailPrepScreenTest, PrintWithoutThePrintProgramLeavesTheScreenWithAMessage) {
    addMail("00001", "件名", "本文\r\n");
    onNumber("1", Qt::Key_F7);
    EXPECT_EQ(messages.last(), "この機能はまだ使えません");
    EXPECT_TRUE(number().isVisible());
    ASSERT_TRUE(activate(number()));
    // F8 asks before printing, and the Cancel ends it there.
    messages.answers = {ui::Answer::Cancel};
    key(Qt::Key_F8);
    EXPECT_EQ(messages.last(), "印刷してもよろしいですか？");
}

TEST_F(MailPrepScreenTest, EveryWindowsTextFits) {
    addMail("00001", "件名", "本文\r\n");
    EXPECT_TRUE(test::textFitProblems(&number()).isEmpty())
        << test::textFitProblems(&number()).join("\n").toStdString();
    onNumber("1", Qt::Key_F12);
    ASSERT_TRUE(edit().isVisible());
    // Giving the focus and letting events run settles the layout before the windows are measured.
    edit().txtKihMem->setFocus();
    QApplication::processEvents();
    // Most of these windows have not been opened in this test. Asking for them makes them, and
    // they are shown directly, without going through the buttons.
    for (QWidget* w : std::initializer_list<QWidget*>{
             &edit(), &editor(), &program->copyForm(), &program->bodyCopyForm(), &program->signatureForm(),
             &program->help1(), &program->help2(), &program->help3()}) {
        w->show();
        QApplication::processEvents();
        const QStringList problems = test::textFitProblems(w);
        EXPECT_TRUE(problems.isEmpty()) << w->objectName().toStdString() << "\n"
                                        << problems.join("\n").toStdString();
    }
}

} // namespace
} // namespace tmv::mail

namespace tmv::mail {
namespace {

// Pictures of every window for review, written to <build>/screenshots (not
// part of the sources); each must show drawn text, not only its background.
void shoot(QWidget& form, const std::string& name) {
    // Pending layout and paint events are handled first, so the picture shows the window in its
    // final state.
    QApplication::processEvents();
    const fs::path folder = fs::path(TMV_BIN_DIR).parent_path() / "screenshots";
    fs::create_directories(folder);
    const QImage image = form.grab().toImage();
    ASSERT_TRUE(image.save(QString::fromStdString((folder / (name + ".png")).string())));
    int dark = 0;
    // Looks at every second pixel in both directions, a quarter of the picture. More than 50
    // samples with a lightness below 80 of 255 count as drawn text, which assumes dark text on a
    // light background.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            if (image.pixelColor(x, y).lightness() < 80)
                ++dark;
    EXPECT_GT(dark, 50) << name;
}

TEST_F(MailPrepScreenTest, Screenshots) {
    addMail("00001", "春のご案内",
            "★Ｂ★様\r\n\r\nいつもご来店ありがとうございます。\r\n春の新商品のご案内です。\r\n");
    addMail("00002", "夏のご案内", "夏の本文\r\n");
    site.master().execute("INSERT INTO \"M3_店番マスタ\" (M3ShpCod, M3EmaSym) VALUES ('0001', ?)",
                          {std::string("--\r\n見本店　TEL 000-0000-0000\r\n")});
    typeInto(number().txtEmlBan, "1");
    // Moving the focus off the number box formats the number and brings up the subject, so that
    // both are in the picture.
    number().txtJyunb->setFocus();
    shoot(number(), "TMVL0101");
    key(Qt::Key_F12);
    ASSERT_TRUE(edit().isVisible());
    edit().txtKihMem->setFocus();
    shoot(edit(), "TMVL0102");
    edit().cmdBig->click();
    shoot(editor(), "TMVL0105");
    editor().Command1->click();
    shoot(program->help3(), "Help3");
    program->help3().cmdEsc->click();
    editor().cmdCopy->click();
    shoot(program->bodyCopyForm(), "TMVL0103");
    program->bodyCopyForm().cmdEsc->click();
    editor().cmdSyoM->click();
    shoot(program->signatureForm(), "TMVL0104");
    program->signatureForm().cmdEsc->click();
    editor().Command3->click();
    shoot(program->help1(), "Help1");
    editor().Command2->click();
    shoot(program->help2(), "Help2");
    // Half as large again in both directions, to see that the picture in the help window grows
    // with it and still fills the width.
    program->help2().resize(program->help2().width() * 3 / 2, program->help2().height() * 3 / 2);
    shoot(program->help2(), "Help2_larger");
    EXPECT_EQ(program->help2().imgHDCopy->width(), program->help2().width());
    program->help1().Command1->click();
    program->help2().Command1->click();
    editor().cmdEsc->click();
    ASSERT_TRUE(activate(edit()));
    // Escape from the edit screen asks first, and the number screen must be back before F5 can
    // open the copy window. That window is pictured without F12, so no copy is stored.
    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_Escape);
    ASSERT_TRUE(activate(number()));
    typeInto(number().txtEmlBan, "1");
    key(Qt::Key_F5);
    shoot(program->copyForm(), "TMVL0106");
}

} // namespace
} // namespace tmv::mail
