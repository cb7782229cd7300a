// The customer registration program on its screens: the entry screen and the
// edit screen driven by keys, with the master database of an installation.
#include "customers/Registration.h"

#include "customers/PickList.h"
#include "customers/ZipDict.h"
#include "foundation/Dates.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/Application.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"
#include "tests/customers/LookupSupport.h"
#include "tests/customers/RegistrationFixture.h"
#include "tests/support/TestApp.h"
#include "tests/support/TextFits.h"
#include "tests/support/WindowSystem.h"

#include <gtest/gtest.h>

#include <QTimer>

#include <QClipboard>

#include <QComboBox>
#include <QInputMethodEvent>
#include <QListWidget>
#include <QPushButton>

#include <memory>

namespace tmv::customers {
namespace {

using test::activate;
using test::key;
using test::type;
using test::typeInto;

using test::kCustomers;

// Reads one column of a customer as text, so that text and integer columns compare alike. A
// missing row and a value that is neither text nor integer give words of their own, which keeps
// them apart from an empty string. The column name goes into the SQL as it stands and has to be a
// literal of the test; the number is bound.
std::string field(db::Database& master, const std::string& number, const std::string& column) {
    auto value = master.scalar("SELECT " + column + " FROM \"M1_お客様マスタ\" WHERE M1KaiBan = ?", {number});
    if (!value)
        return "(no row)";
    if (const auto* text = std::get_if<std::string>(&*value))
        return *text;
    if (const auto* integer = std::get_if<std::int64_t>(&*value))
        return std::to_string(*integer);
    return "(null)";
}

// One conversion of the input method committed in the field: the reading as
// typed, then the converted text.
void imeCommit(QWidget* target, const QString& reading, const QString& converted) {
    // The reading travels in the preedit event and the converted text in the commit event. Both
    // are needed: the kana box is filled from the reading, which the committed text no longer
    // contains.
    QInputMethodEvent preedit(reading, {});
    QApplication::sendEvent(target, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString(converted);
    QApplication::sendEvent(target, &commit);
    QApplication::processEvents();
}

// Gives each test a fresh installation, a recorder for message boxes and a started program whose
// entry screen is the active window. Tests then work as a user does, with keys sent to the focused
// widget, and look at the screens, the recorded messages and the rows in the master database.
class RegistrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Classification groups 1 and 2 of the shop.
        std::string groups = "\"01\",\"顧客区分\",\"01\",\"常連\",\"02\",\"新規\",\"03\",\"休眠\",\r\n"
                             "\"02\",\"来店経路\",\"01\",\"チラシ\",\r\n";
        // Written before the program is made, so that the classifications are there whenever the
        // program reads them. The file is in code page 932, hence the conversion.
        test::writeFile(std::filesystem::path(site.paths.DataDir) / "S3BUNRU.DAT", codec::toCp932(groups));
        startProgram();
    }

    // Also called by tests that change a file and need a new program to read it. The window must
    // become active because the key helper sends its events to the focused widget. A failed ASSERT
    // during SetUp keeps the test body from running, but called from a test body it merely leaves
    // this method.
    void startProgram() {
        program = std::make_unique<CustRegistration>(site.master());
        program->start();
        ASSERT_TRUE(activate(entry()));
    }

    FRM_TMVA0101& entry() { return program->entryForm(); }
    FRM_TMVA0102& edit() { return program->editForm(); }

    // Types a member number on the entry screen and presses a function key.
    void onEntry(const QString& number, int functionKey) {
        // The number box keeps the focus after the typing, so the function key arrives there. If
        // the key opens a modal window, this call returns after that window has closed, and
        // whatever has to act inside it must be prepared beforehand.
        ASSERT_TRUE(entry().isVisible());
        typeInto(entry().txtKaiBan, number);
        key(functionKey);
    }

    // Checks that the screens have changed places and that the program and the caption agree on
    // the mode. It ends by activating the edit screen, without which the next keys could not be
    // relied on to reach it, so call it after each opening before typing.
    void expectEditScreen(CustEditMode mode) {
        ASSERT_TRUE(edit().isVisible()) << "messages: " << (messages.texts().empty() ? "" : messages.last());
        EXPECT_FALSE(entry().isVisible());
        EXPECT_EQ(program->mode(), mode);
        EXPECT_EQ(edit().lblKubun->text().toStdString(), modeWord(mode));
        ASSERT_TRUE(activate(edit()));
    }

    // The order of these members matters. They are destroyed from the last to the first, so the
    // program goes while the message hook is still set and the databases are still open.
    test::Installation site;
    test::Messages messages;
    std::unique_ptr<CustRegistration> program;
};

// The edit screen is made when a customer is first opened, not before the
// entry screen shows, and then comes placed and captioned as the entry
// screen, with the shop's classifications to choose from.
TEST_F(RegistrationTest, TheEditScreenIsMadeWhenFirstOpened) {
    // Counts the windows instead of calling edit(), which returns a reference and therefore cannot
    // tell that there is no screen yet. Hidden windows are among the top-level widgets too, so a
    // screen made early but not shown would be counted.
    auto editScreens = [] {
        int n = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            n += qobject_cast<FRM_TMVA0102*>(w) != nullptr;
        return n;
    };
    EXPECT_EQ(editScreens(), 0);
    onEntry("123", Qt::Key_F11);
    expectEditScreen(CustEditMode::Add);
    EXPECT_EQ(editScreens(), 1);
    // windowTitle() returns a copy, so the replacement does not touch the caption of the entry
    // screen.
    EXPECT_EQ(edit().windowTitle(), entry().windowTitle().replace("TMVA0101", "TMVA0102"));
    ASSERT_GE(edit().cmbZok[0]->count(), 3);
    EXPECT_NE(edit().cmbZok[0]->findText(QStringLiteral("常連"), Qt::MatchContains), -1);
}

// Follows one customer from the first save to the deletion. The stages build on each other: each
// one finds the row and the number in the entry box as the stage before left them.
TEST_F(RegistrationTest, AddFindChangeAndDeleteACustomerThroughTheScreens) {
    // A new customer, F11.
    onEntry("123", Qt::Key_F11);
    expectEditScreen(CustEditMode::Add);
    EXPECT_EQ(entry().txtKaiBan->Text(), "0000123");
    EXPECT_EQ(edit().lblKaiBaN->text(), "0000123");
    EXPECT_EQ(edit().imdKhSraB->Number(), foundation::Ymd::today().number());
    EXPECT_EQ(QApplication::focusWidget(), edit().imdKhSraB);

    // The kanji name through the input method, each name converted on its
    // own: the kana box gets both readings.
    edit().txtKhNamZ->setFocus();
    imeCommit(edit().txtKhNamZ, "やまだ", "山田");
    // The full-width space is typed as a plain key between the two conversions, and the kana box
    // must end up with exactly one space between the two readings.
    type("　");
    imeCommit(edit().txtKhNamZ, "たろう", "太郎");
    EXPECT_EQ(edit().txtKhNamZ->Text(), "山田　太郎");
    EXPECT_EQ(edit().txtKhNamH->Text(), "ヤマダ　タロウ");

    typeInto(edit().txtKhSeib, "1");
    EXPECT_EQ(QApplication::focusWidget(), edit().txtKhBart_gg); // a full choice box moves on
    // The date is typed as era, year, month and day without naming a box, because each full box
    // passes the focus on. Showa 50 is 1925 + 50 = 1975, so the row must hold 19750125. The small
    // s is shown as S when the customer is opened again.
    type("s");
    type("50");
    type("01");
    type("25");
    typeInto(edit().txtKhADD1, "東京都千代田区千代田１－１");
    typeInto(edit().txtKhTEL1, "03-1234-5678");
    typeInto(edit().txtEmaOsr, "2");
    typeInto(edit().txtDmmOsr, "1");
    // Index 2 is class 02, the second class of group 1 in the file, so one entry stands ahead of
    // the classes in the list. The row takes both the code and the name.
    edit().cmbZok[0]->setCurrentIndex(2);
    key(Qt::Key_F12);

    ASSERT_TRUE(entry().isVisible()) << messages.last();
    EXPECT_TRUE(messages.shown.empty()) << messages.last();
    EXPECT_EQ(entry().lblFrmmemo->text(), "山田　太郎");
    db::Database& m = site.master();
    EXPECT_EQ(field(m, "0000123", "M1KhNamZ"), "山田　太郎");
    EXPECT_EQ(field(m, "0000123", "M1KhNamH"), "ヤマダ　タロウ");
    EXPECT_EQ(field(m, "0000123", "M1KhBart"), "19750125");
    EXPECT_EQ(field(m, "0000123", "M1KhSeib"), "1");
    EXPECT_EQ(field(m, "0000123", "M1KhADD1"), "東京都千代田区千代田１－１");
    EXPECT_EQ(field(m, "0000123", "M1KhTEL1"), "03-1234-5678");
    EXPECT_EQ(field(m, "0000123", "M1BunJC1"), "02");
    EXPECT_EQ(field(m, "0000123", "M1BunJh1"), "新規");
    EXPECT_EQ(field(m, "0000123", "M1KhSraB"), foundation::Ymd::today().text());

    // Found again with F12, changed and saved.
    onEntry("0000123", Qt::Key_F12);
    expectEditScreen(CustEditMode::Modify);
    EXPECT_EQ(edit().txtKhNamZ->Text(), "山田　太郎");
    EXPECT_EQ(edit().txtKhBart_gg->Text(), "S");
    EXPECT_EQ(edit().txtKhBart_yy->Text(), "50");
    EXPECT_EQ(edit().cmbZok[0]->currentText(), "02:新規");
    typeInto(edit().txtKhADD2, "丸の内ビル３階");
    // F12 means two things: on the entry screen it opens the customer for a change, on the edit
    // screen it saves. The row count of 1 below shows that the save updated the row instead of
    // adding another.
    key(Qt::Key_F12);
    ASSERT_TRUE(entry().isVisible()) << messages.last();
    EXPECT_EQ(field(m, "0000123", "M1KhADD2"), "丸の内ビル３階");
    EXPECT_EQ(field(m, "0000123", "M1KhNamZ"), "山田　太郎");
    EXPECT_EQ(test::rowCount(m, kCustomers), 1);

    // Deleted with F10, together with its history.
    m.execute("INSERT INTO \"MB_お客様ＤＭ履歴\" (MBDmmBan, MBKaiBan, MBPrnYMD) VALUES ('00001', '0000123', "
              "'20240101')");
    m.execute("INSERT INTO \"MC_お客様メール履歴\" (MCEmlBan, MCKaiBan, MCPrnYMD) VALUES ('00001', "
              "'0000123', '20240101')");
    EXPECT_EQ(entry().lblFrmmemo->text(), "山田　太郎"); // the saved customer's name
    // No number is typed first: the entry box still holds 0000123 from the save, and F10 acts on
    // that.
    key(Qt::Key_F10);
    expectEditScreen(CustEditMode::Delete);
    EXPECT_EQ(edit().lstDm->count(), 1);
    // Answers are queued before the key because the question is asked while the key is being
    // handled. With an empty queue the recorder would give the default button.
    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_F10);
    ASSERT_EQ(messages.texts(), std::vector<std::string>{"削除してもよろしいですか？"});
    ASSERT_TRUE(entry().isVisible());
    EXPECT_EQ(test::rowCount(m, kCustomers), 0);
    EXPECT_EQ(test::rowCount(m, "MB_お客様ＤＭ履歴"), 0);
    EXPECT_EQ(test::rowCount(m, "MC_お客様メール履歴"), 0);
    EXPECT_EQ(entry().txtKaiBan->Text(), "0000123");
    EXPECT_EQ(entry().lblFrmmemo->text(), "未登録"); // the deleted customer's name is gone
}

// Fills what the save needs of a new customer.
void fillMinimal(FRM_TMVA0102& edit, const QString& name) {
    // Each box is emptied before it is typed into, so this also works on a customer that is
    // already filled. The name comes in as plain keys without a reading, so it puts nothing into
    // the kana box.
    typeInto(edit.txtKhNamZ, name);
    typeInto(edit.txtEmaOsr, "2");
    typeInto(edit.txtDmmOsr, "2");
}

// F11 finds 0000200 free when the edit screen opens, and another connection takes the number
// before F12 saves. The save therefore has to notice the clash itself, offer the next free number
// and, when that is declined, leave both the other customer's row and the typed input as they are.
TEST_F(RegistrationTest, ANumberAddedElsewhereMeanwhileIsNotOverwritten) {
    onEntry("200", Qt::Key_F11);
    expectEditScreen(CustEditMode::Add);
    fillMinimal(edit(), "佐藤　一郎");
    auto otherPc = site.otherPc();
    test::insertCustomer(otherPc, "0000200", "鈴木　花子");

    messages.answers = {ui::Answer::Cancel}; // not under the next free number
    key(Qt::Key_F12);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.last().find("会員番号 0000200 は、他のパソコンで登録されました"), std::string::npos)
        << messages.last();
    EXPECT_NE(messages.last().find("空いている会員番号 0000201 で登録しますか"), std::string::npos);
    EXPECT_TRUE(edit().isVisible()); // the typed customer is still there
    EXPECT_EQ(edit().txtKhNamZ->Text(), "佐藤　一郎");
    EXPECT_EQ(field(site.master(), "0000200", "M1KhNamZ"), "鈴木　花子");
}

// The reverse case: the row is there when the screen opens and gone when it is saved. The save
// must neither report success nor insert the customer again, which the count of 0 at the end
// shows.
TEST_F(RegistrationTest, ACustomerDeletedElsewhereMeanwhileIsNotRecreated) {
    test::insertCustomer(site.master(), "0000300", "田中　三郎");
    onEntry("300", Qt::Key_F12);
    expectEditScreen(CustEditMode::Modify);
    fillMinimal(edit(), "田中　四郎");
    // Without a WHERE clause, because the table holds just this one customer.
    site.otherPc().execute("DELETE FROM \"M1_お客様マスタ\"");

    key(Qt::Key_F12);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.last().find("すでに削除されています"), std::string::npos) << messages.last();
    EXPECT_TRUE(edit().isVisible());
    EXPECT_EQ(test::rowCount(site.master(), kCustomers), 0);
}

TEST_F(RegistrationTest, ADeletionTheDatabaseRefusesHalfWayDeletesNothing) {
    test::insertCustomer(site.master(), "0000400", "高橋　四郎");
    site.master().execute("INSERT INTO \"MB_お客様ＤＭ履歴\" (MBDmmBan, MBKaiBan, MBPrnYMD) VALUES ('00001', "
                          "'0000400', '20240101')");
    site.master().execute("INSERT INTO \"MC_お客様メール履歴\" (MCEmlBan, MCKaiBan, MCPrnYMD) VALUES "
                          "('00001', '0000400', '20240101')");
    // The trigger makes the deletion of the mail history fail. The customer and the DM history row
    // must both still be there afterwards, so the three deletions have to stand or fall together,
    // whatever order they run in.
    site.master().exec("CREATE TRIGGER refuse BEFORE DELETE ON \"MC_お客様メール履歴\" "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    onEntry("400", Qt::Key_F10);
    expectEditScreen(CustEditMode::Delete);
    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_F10);
    // Two messages are expected: the question before the deletion, answered with OK, and then the
    // critical one that reports the failure.
    ASSERT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[1].icon, ui::Icon::Critical);
    EXPECT_NE(messages.last().find("何も削除されていません"), std::string::npos);
    EXPECT_TRUE(edit().isVisible());
    EXPECT_EQ(test::rowCount(site.master(), kCustomers), 1);
    EXPECT_EQ(test::rowCount(site.master(), "MB_お客様ＤＭ履歴"), 1);
}

// The automatic reading goes through the same checks as typing: a character
// code page 932 cannot hold is left out (with the reason shown) and the kana
// box keeps its 32 bytes, so what is saved is what the box shows.
TEST_F(RegistrationTest, TheAutomaticReadingPassesTheChecksOfTheKanaBox) {
    onEntry("610", Qt::Key_F11);
    expectEditScreen(CustEditMode::Add);
    // Collects the reasons the kana box gives for leaving characters out. The list is looked at
    // after the queued events have run, so a reason that arrives late is caught as well.
    QStringList refusals;
    QObject::connect(edit().txtKhNamH, &ui::ImText::refused, [&](const QString& m) { refusals << m; });
    edit().txtKhNamZ->setFocus();
    imeCommit(edit().txtKhNamZ, "ヷタナベ", "渡辺");
    EXPECT_EQ(edit().txtKhNamH->Text(), "タナベ");
    QApplication::processEvents();
    ASSERT_FALSE(refusals.isEmpty());
    EXPECT_NE(refusals.front().indexOf("ヷ"), -1) << refusals.front().toStdString();
    // A long given name: the box is cut at 32 bytes, as typing would cut it.
    imeCommit(edit().txtKhNamZ, "じゅげむじゅげむごこうのすりきれ", "寿限無寿限無五劫の擦り切れ");
    const std::string kana = edit().txtKhNamH->Text().toStdString();
    // Full-width characters take two bytes each: タナベ and the space are 8 bytes, the twelve
    // characters after them 24, together 32. No space was typed between the two names here, so the
    // one in the box was put there when the second reading was added.
    EXPECT_EQ(codec::byteWidth(kana), 32u) << kana;
    EXPECT_EQ(kana, "タナベ　ジュゲムジュゲムゴコウノ");
    // Typing the name anew by plain keys must leave the kana box alone, because the saved reading
    // is compared with the text taken from the box before this step.
    fillMinimal(edit(), "渡辺　寿限無");
    messages.clear();
    key(Qt::Key_F12);
    ASSERT_TRUE(entry().isVisible()) << (messages.texts().empty() ? "" : messages.last());
    EXPECT_EQ(field(site.master(), "0000610", "M1KhNamH"), kana);
}

// The address of the postal look-up goes into the full-width address box as
// typing would put it: half-width kana of the dictionary become full-width.
TEST_F(RegistrationTest, TheLookedUpAddressPassesTheChecksOfTheAddressBox) {
    // The half-width voiced sound mark is a character of its own, so the eight characters of the
    // town become the six of ジングウマエ.
    writeZipDictionary(site.paths.ZipDir, {{"1500001", "東京都", "渋谷区", "ｼﾞﾝｸﾞｳﾏｴ"}});
    onEntry("630", Qt::Key_F11);
    expectEditScreen(CustEditMode::Add);
    typeInto(edit().txtKhZIP1, "150");
    // Goes into the second box of the postal code: the third digit has filled the first box and
    // moved the focus on.
    type("0001");
    key(Qt::Key_F2);
    activate(edit());
    EXPECT_EQ(edit().txtKhADD1->Text(), "渋谷区ジングウマエ");
    zipDictionary().clear(); // loaded once per program: the next test brings its own
}

// A save that meets a master locked by another PC waits with the wait
// window, then says so in Japanese and keeps what was typed; once the other
// PC is done, the same save goes through.
TEST_F(RegistrationTest, ASaveMeetingABusyMasterWaitsWithTheWaitWindowThenSaysSo) {
    onEntry("620", Qt::Key_F11);
    expectEditScreen(CustEditMode::Add);
    fillMinimal(edit(), "伊藤　五郎");
    // Another connection with an open transaction and an uncommitted row keeps the master locked
    // for writing. The transaction is declared after its connection and so is destroyed before it.
    // The busy timeout is set so that the save gives up soon, yet long after the first tick of the
    // probe below.
    auto otherPc = std::make_unique<db::Database>(site.otherPc());
    auto holding = std::make_unique<db::Transaction>(*otherPc);
    test::insertCustomer(*otherPc, "0000999", "他店");
    site.master().setBusyTimeout(900);

    bool windowSeen = false;
    QStringList clipped;
    QTimer probe;
    // The key call does not return until the save has ended, so the window has to be caught by a
    // timer. The timer can fire in that time only if the save lets events run while it waits,
    // which is also what gets the wait window painted.
    QObject::connect(&probe, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "OMATI_LONG" && w->isVisible()) {
                windowSeen = true;
                clipped << test::textFitProblems(w);
            }
    });
    probe.start(50);
    key(Qt::Key_F12);
    probe.stop();
    EXPECT_TRUE(windowSeen);
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join("\n").toStdString();
    ASSERT_EQ(messages.shown.size(), 1u);
    const std::string text = messages.last();
    EXPECT_NE(text.find("使用中"), std::string::npos) << text;
    // The database's own error text is English and must not reach the user. These are words that
    // such a text would contain.
    for (const char* english : {"database", "locked", "busy", "INSERT", "BEGIN"})
        EXPECT_EQ(text.find(english), std::string::npos) << text;
    EXPECT_TRUE(edit().isVisible());
    EXPECT_EQ(edit().txtKhNamZ->Text(), "伊藤　五郎");
    // The wait window must be gone after a failed save too, not just after a successful one.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->objectName() == "OMATI_LONG" && w->isVisible());

    // Releases the lock. The edit screen is still open with everything typed, so F12 alone has to
    // be enough for the second attempt.
    holding->commit();
    messages.clear();
    key(Qt::Key_F12);
    ASSERT_TRUE(entry().isVisible()) << (messages.texts().empty() ? "" : messages.last());
    EXPECT_EQ(field(site.master(), "0000620", "M1KhNamZ"), "伊藤　五郎");
}

TEST_F(RegistrationTest, EntryScreenRefusals) {
    // Numbers 2 and 5 are the lowest and the highest in the table, so F4 on 2 and F9 on 5 have no
    // neighbour to go to. 7 stands for a number that does not exist: even the step to the previous
    // customer needs one that does.
    for (const char* number : {"0000002", "0000005"})
        test::insertCustomer(site.master(), number, "客");
    struct Case {
        const char* typed;
        int key;
        const char* listMode;
        const char* message;
    } cases[] = {
        {"abc", Qt::Key_F11, "1", "０ は指定できません"},
        {"5", Qt::Key_F11, "1",
         "該当№のデータはすでに存在します。\n新しいお客様は、会員番号を空にして F11 を押すと空いている番号から選べます。"},
        {"7", Qt::Key_F12, "1", "該当№のデータはありません。"},
        {"7", Qt::Key_F10, "1", "該当№のデータはありません。"},
        {"7", Qt::Key_F4, "1",
         "該当№のデータはありません。\n前会員修正でもありうる会員番号を指定する必要があります。"},
        {"2", Qt::Key_F4, "1", "前はありません"},
        {"5", Qt::Key_F9, "1", "次はありません"},
        {"5", Qt::Key_F2, "", "選択してください"},
        {"5", Qt::Key_F2, "4", "その値は選択できません"},
    };
    // The cases share one program. Each refusal has to leave the entry screen up and the edit
    // screen closed, or the next case could not type its number. The list mode is set anew each
    // time because the F2 cases leave it empty or at a value the screen rejects.
    for (const auto& c : cases) {
        // The codes of the function keys follow one another in Qt, so F11 gives 10 + 1 = 11.
        SCOPED_TRACE(std::string(c.typed) + " / F" + std::to_string(c.key - Qt::Key_F1 + 1));
        messages.clear();
        entry().txtJyunb->SetText(QString::fromLatin1(c.listMode));
        onEntry(QString::fromLatin1(c.typed), c.key);
        EXPECT_EQ(messages.texts(), std::vector<std::string>{c.message});
        EXPECT_TRUE(entry().isVisible());
        EXPECT_FALSE(edit().isVisible());
    }
    EXPECT_EQ(test::rowCount(site.master(), kCustomers), 2);
}

// A classification file with a byte code page 932 does not have: the lists
// offer nothing, and a change of the customer keeps the classifications the
// screen could not show instead of clearing them.
TEST_F(RegistrationTest, AClassificationFileThatCannotBeReadClearsNoCustomersClassification) {
    // The row carries classifications of two groups. The save further down writes the customer
    // with lists that offer nothing, so their codes and names must survive from the row and cannot
    // come from the screen.
    site.master().execute("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhSraB, M1KhNamZ, M1KhSeib, M1KhTEL1, "
                          "M1EmaOsr, M1DmmOsr, M1BunJC1, M1BunJh1, M1BunJC2, M1BunJh2) VALUES ('0000050', "
                          "'20240101', '分類　花子', '2', '03-1111-2222', '2', '2', '02', '新規', '01', 'チラシ')");
    test::writeFile(std::filesystem::path(site.paths.DataDir) / "S3BUNRU.DAT",
                    codec::toCp932("\"01\",\"顧客区分\",\"01\",\"常連\",\"02\",\"新規\",\r\n") + "\"02\",\"\xA0\",\r\n");
    // The running program was started with the good file. It is destroyed first, so that the old
    // and the new program do not exist side by side.
    program.reset();
    startProgram();
    onEntry("50", Qt::Key_F12);
    expectEditScreen(CustEditMode::Modify);
    // One real change, so that the test can tell a save that kept the classifications from a save
    // that wrote nothing.
    typeInto(edit().txtKhTEL1, "03-9999-0000");
    key(Qt::Key_F12);
    ASSERT_TRUE(entry().isVisible()) << messages.last();
    db::Database& m = site.master();
    EXPECT_EQ(field(m, "0000050", "M1KhTEL1"), "03-9999-0000");
    EXPECT_EQ(field(m, "0000050", "M1BunJC1"), "02");
    EXPECT_EQ(field(m, "0000050", "M1BunJh1"), "新規");
    EXPECT_EQ(field(m, "0000050", "M1BunJC2"), "01");
    EXPECT_EQ(field(m, "0000050", "M1BunJh2"), "チラシ");
}

TEST_F(RegistrationTest, PreviousAndNextOpenTheNeighbourForAChange) {
    // 5 has a neighbour on each side, and 2 alone has a name of its own, which shows that F4 went
    // down to 2 and loaded that row. The comparison goes through std::string because comparing two
    // char pointers would compare addresses.
    for (const char* number : {"0000002", "0000005", "0000009"})
        test::insertCustomer(site.master(), number, number == std::string("0000002") ? "二番" : "客");
    onEntry("5", Qt::Key_F4);
    expectEditScreen(CustEditMode::Modify);
    EXPECT_EQ(entry().txtKaiBan->Text(), "0000002");
    EXPECT_EQ(edit().txtKhNamZ->Text(), "二番");
}

TEST_F(RegistrationTest, FieldStatesOfTheDeletionAndTheWayBack) {
    test::insertCustomer(site.master(), "0000010", "伊藤　五郎");
    onEntry("10", Qt::Key_F10);
    expectEditScreen(CustEditMode::Delete);
    for (QWidget* control : edit().modeControlled())
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    EXPECT_TRUE(edit().picDEL->isVisible());
    EXPECT_FALSE(edit().picRUN->isVisible());
    EXPECT_FALSE(edit().cmdF2->isEnabled());
    // The signal is sent directly and reaches the handler whatever state the label is in. The
    // handler itself has to refuse the choice in deletion mode.
    const QString sex = edit().txtKhSeib->Text();
    edit().findChild<ClickLabel*>("lbl1KhSeib")->clicked();
    EXPECT_EQ(edit().txtKhSeib->Text(), sex);
    key(Qt::Key_F12); // the save bar is hidden: nothing happens
    key(Qt::Key_F2);
    EXPECT_TRUE(messages.shown.empty());

    // Esc, then Cancel: the screen stays; OK: back, nothing written.
    messages.answers = {ui::Answer::Cancel, ui::Answer::Ok};
    key(Qt::Key_Escape);
    EXPECT_TRUE(edit().isVisible());
    key(Qt::Key_Escape);
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_EQ(messages.shown[0].text, "処理せずに前画面へ戻ります\nよろしいですか？");
    ASSERT_TRUE(entry().isVisible());
    EXPECT_EQ(test::rowCount(site.master(), kCustomers), 1);

    // Opened for a change right after: every input enabled and white again.
    messages.clear();
    onEntry("10", Qt::Key_F12);
    expectEditScreen(CustEditMode::Modify);
    // The same edit screen is used again, so the disabled state and the colour of the deletion
    // must be undone when it opens in another mode.
    for (QWidget* control : edit().modeControlled()) {
        EXPECT_TRUE(control->isEnabled()) << control->objectName().toStdString();
        EXPECT_EQ(control->palette().color(QPalette::Base), QColor(Qt::white));
    }
    EXPECT_FALSE(edit().picDEL->isVisible());
    key(Qt::Key_F10); // no deletion outside its mode
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(test::rowCount(site.master(), kCustomers), 1);
}

TEST_F(RegistrationTest, ANewCustomerStartsEmptyButKeepsTheClassificationChoice) {
    test::insertCustomer(site.master(), "0000020", "前の客", "マエノキャク");
    // The new customer must not inherit this address nor the kana name above, while classification
    // 03 is meant to stay chosen.
    site.master().execute("UPDATE \"M1_お客様マスタ\" SET M1BunJC1 = '03', M1KhADD1 = '大阪府'");
    onEntry("20", Qt::Key_F12);
    expectEditScreen(CustEditMode::Modify);
    EXPECT_EQ(edit().cmbZok[0]->currentText(), "03:休眠");
    messages.answers = {ui::Answer::Ok};
    key(Qt::Key_Escape);

    onEntry("21", Qt::Key_F11);
    expectEditScreen(CustEditMode::Add);
    EXPECT_EQ(edit().lblKaiBaN->text(), "0000021");
    EXPECT_EQ(edit().txtKhNamZ->Text(), "");
    EXPECT_EQ(edit().txtKhADD1->Text(), "");
    EXPECT_EQ(edit().lstDm->count(), 0);
    // The choice left over from customer 20 is not just shown: it is saved with the new customer,
    // as M1BunJC1 below shows.
    EXPECT_EQ(edit().cmbZok[0]->currentText(), "03:休眠");
    fillMinimal(edit(), "新しい客");
    key(Qt::Key_F12);
    ASSERT_TRUE(entry().isVisible()) << messages.last();
    EXPECT_EQ(field(site.master(), "0000021", "M1KhNamH"), ""); // nothing of the customer shown before
    EXPECT_EQ(field(site.master(), "0000021", "M1BunJC1"), "03");
}

TEST_F(RegistrationTest, EnlargedHistoryWindowsCopyTheListsAndGoAwayOnSave) {
    test::insertCustomer(site.master(), "0000030", "山本　七子");
    for (const char* dm : {"00001", "00002"})
        site.master().execute(
            "INSERT INTO \"MB_お客様ＤＭ履歴\" (MBDmmBan, MBKaiBan, MBPrnYMD) VALUES (?, '0000030', "
            "'20240101')",
            {std::string(dm)});
    onEntry("30", Qt::Key_F12);
    expectEditScreen(CustEditMode::Modify);
    edit().cmdBigDM->click();
    // The second click comes while the window is already open. The window must stay visible and
    // show the two lines once, not twice.
    edit().cmdBigDM->click();
    ASSERT_NE(program->bigDmWindow(), nullptr);
    EXPECT_TRUE(program->bigDmWindow()->isVisible());
    EXPECT_EQ(program->bigDmWindow()->lines(), edit().dmLines());
    EXPECT_EQ(program->bigDmWindow()->list()->count(), 2);
    edit().cmdBigML->click();
    ASSERT_NE(program->bigMailWindow(), nullptr);
    EXPECT_EQ(program->bigMailWindow()->list()->count(), 0);

    // The enlarged windows were opened after the edit screen, so it is made active again before
    // keys are typed into it.
    activate(edit());
    typeInto(edit().txtEmaOsr, "2");
    typeInto(edit().txtDmmOsr, "2");
    key(Qt::Key_F12);
    ASSERT_TRUE(entry().isVisible()) << messages.last();
    // Both windows are still reached through the program after the save. They are hidden rather
    // than deleted, and these lines depend on that.
    EXPECT_FALSE(program->bigDmWindow()->isVisible());
    EXPECT_FALSE(program->bigMailWindow()->isVisible());
}

TEST_F(RegistrationTest, PostalCodeFillsTheAddress) {
    writeZipDictionary(site.paths.ZipDir,
                       {{"1000001", "東京都", "千代田区", "千代田"},
                        {"1000002", "東京都", "千代田区", "皇居外苑"},
                        {"0600000", "北海道", "札幌市中央区札幌市中央区", "大通西一丁目二丁目三"}});
    onEntry("40", Qt::Key_F11);
    expectEditScreen(CustEditMode::Add);
    // An old second address line, put there so that the look-up has something to clear.
    typeInto(edit().txtKhADD2, "旧住所");

    // F3: the prefecture in front, the caret after the text.
    typeInto(edit().txtKhZIP1, "100");
    EXPECT_EQ(QApplication::focusWidget(), edit().txtKhZIP2);
    type("0001");
    key(Qt::Key_F3);
    activate(edit()); // after the dictionary's wait window
    EXPECT_TRUE(messages.shown.empty()) << messages.last();
    EXPECT_EQ(edit().txtKhADD1->Text(), "東京都千代田区千代田");
    EXPECT_EQ(edit().txtKhADD2->Text(), ""); // nothing of the address before runs on
    EXPECT_EQ(edit().focusWidget(), edit().txtKhADD1);
    EXPECT_EQ(edit().txtKhADD1->cursorPosition(), edit().txtKhADD1->text().size());

    // F2 on a long address: city and town without the prefecture, cut at 20 characters.
    typeInto(edit().txtKhZIP1, "060");
    typeInto(edit().txtKhZIP2, "0000");
    key(Qt::Key_F2);
    // City and town are 12 + 10 = 22 characters. The first box takes 20 of them and the last two,
    // 目三, run on into the second box. The focus follows the text: it goes to the second box here
    // and stayed in the first one above, where the address fitted.
    EXPECT_EQ(edit().txtKhADD1->Text(), "札幌市中央区札幌市中央区大通西一丁目二丁");
    EXPECT_EQ(edit().txtKhADD2->Text(), "目三");
    EXPECT_EQ(edit().focusWidget(), edit().txtKhADD2);

    // No entry begins with the code.
    typeInto(edit().txtKhZIP1, "999");
    typeInto(edit().txtKhZIP2, "9999");
    key(Qt::Key_F2);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"該当の郵便番号はありません"});
    // After a failed look-up the focus returns to the first box of the code, and the typed digits
    // stay so that they can be corrected.
    EXPECT_EQ(edit().focusWidget(), edit().txtKhZIP1);
    EXPECT_EQ(edit().txtKhZIP2->Text(), "9999");
}

TEST_F(RegistrationTest, ADictionaryMadeAfterTheInstallationIsFoundInTheProgramFolder) {
    // No local copy: the dictionary sits beside the programs only.
    writeZipDictionary(site.programFolder, {{"1000001", "東京都", "千代田区", "千代田"}});
    // Installation gives the folder used above to the start-up as the folder of the programs,
    // while ZipDir is left without a dictionary.
    onEntry("41", Qt::Key_F11);
    expectEditScreen(CustEditMode::Add);
    typeInto(edit().txtKhZIP1, "100");
    typeInto(edit().txtKhZIP2, "0001");
    key(Qt::Key_F3);
    activate(edit());
    EXPECT_TRUE(messages.shown.empty()) << messages.last();
    EXPECT_EQ(edit().txtKhADD1->Text(), "東京都千代田区千代田");
}

TEST_F(RegistrationTest, TheCloseBoxOfTheEditScreenAsksAsEscDoes) {
    ui::setUpProgramApplication(test::testApp(), "TMVA010");
    test::insertCustomer(site.master(), "0000050", "小林　一郎");
    onEntry("50", Qt::Key_F12);
    expectEditScreen(CustEditMode::Modify);

    messages.answers = {ui::Answer::Cancel};
    test::closeFromTitleBar(&edit());
    QApplication::processEvents();
    // The same question as Esc asks. On Cancel the window must still be visible, so the close
    // event may not shut the window before the answer is known.
    ASSERT_EQ(messages.texts(), std::vector<std::string>{"処理せずに前画面へ戻ります\nよろしいですか？"});
    EXPECT_TRUE(edit().isVisible());

    messages.answers = {ui::Answer::Ok};
    test::closeFromTitleBar(&edit());
    QApplication::processEvents();
    // The messages were not cleared in between, so the count of 2 means one question for each
    // attempt to close.
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_FALSE(edit().isVisible());
    EXPECT_TRUE(entry().isVisible());
}

TEST_F(RegistrationTest, APrintProgramThatIsNotThereLeavesTheProgramUsable) {
    test::insertCustomer(site.master(), "0000050", "中村　八郎");
    // F7 hands over to the print program, which this installation does not have: its program
    // folder was created empty.
    onEntry("50", Qt::Key_F7);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{"この機能はまだ使えません"});
    EXPECT_TRUE(entry().isActiveWindow());
    // A failed start must leave the program with its databases open. Opening the customer right
    // afterwards shows that they can really be used.
    EXPECT_TRUE(foundation::DbOpened());
    onEntry("50", Qt::Key_F12);
    expectEditScreen(CustEditMode::Modify);
}

TEST_F(RegistrationTest, EditBoxesNormaliseChooseAndExplainThemselves) {
    onEntry("60", Qt::Key_F11);
    expectEditScreen(CustEditMode::Add);
    FRM_TMVA0102& e = edit();

    typeInto(e.txtMisBan, "12");
    typeInto(e.txtKikBan, "");
    typeInto(e.txtKhBart_gg, "h"); // a full box moves on by itself
    // Typing into the next box took the focus away from this one, and its number was padded to
    // four digits. An empty box stays empty and does not become 0000.
    EXPECT_EQ(e.txtMisBan->Text(), "0012");
    EXPECT_EQ(e.txtKikBan->Text(), "");
    EXPECT_EQ(e.txtKhBart_gg->Text(), "H");

    // Unlike the one-character choice boxes, a full address box keeps the focus, so the user can
    // go on correcting it. Enter is what moves on.
    typeInto(e.txtKhADD1, "あいうえおかきくけこさしすせそたちつてと"); // 40 bytes: no move
    EXPECT_EQ(e.focusWidget(), e.txtKhADD1);
    EXPECT_TRUE(e.picHelpHan->isVisible());
    key(Qt::Key_Return);
    EXPECT_EQ(e.focusWidget(), e.txtKhADD2);

    e.txtEmaSbt->SetText("2");
    // The third label stands for no choice: clicking it empties the 2 in the box instead of
    // writing a 3. It also puts the focus into the box, which brings up the help that belongs to
    // it.
    e.findChild<ClickLabel*>("lbl3EmaSbt")->clicked();
    EXPECT_EQ(e.txtEmaSbt->Text(), "");
    EXPECT_EQ(e.focusWidget(), e.txtEmaSbt);
    EXPECT_TRUE(e.picHELP1->isVisible());

    // The help panels follow the focus: entering a classification list swaps one panel for the
    // other, and a box without choices hides it again.
    e.cmbZok[1]->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(e.picBun->isVisible());
    EXPECT_FALSE(e.picHELP1->isVisible());
    e.txtKhTEL1->setFocus();
    QApplication::processEvents();
    EXPECT_FALSE(e.picBun->isVisible());
}

// Enter walks the boxes of the address block in screen order, the memo box
// included, on to the mail boxes.
// Too long for its box: refused whole with the box's caption and length,
// never cut into another address or number that looks right.
TEST_F(RegistrationTest, InputTooLongForItsBoxIsRefusedNamingTheBox) {
    onEntry("620", Qt::Key_F11);
    expectEditScreen(CustEditMode::Add);
    struct Case {
        ui::ImText* box;
        QString before, typed;
        const char* named;
    };
    // Both inputs are one character over the limit. The mail address has 65 characters for a box
    // of 64, and the telephone number is filled to its 14 before the fifteenth is typed.
    const Case cases[] = {
        {edit().txtEmaAdr, "", "taro.yamada.very.long.mailbox.name.0123456789abcd@mail.example.jp",
         "「Email ｱﾄﾞﾚｽ」に入力できるのは半角 64 文字"},
        {edit().txtKhTEL1, "+81-3-1234-567", "8", "「電話番号１」に入力できるのは半角 14 文字"},
    };
    for (const Case& c : cases) {
        QStringList refusals;
        const auto connection =
            QObject::connect(c.box, &ui::ImText::refused, [&](const QString& m) { refusals << m; });
        typeInto(c.box, c.before);
        // A paste arrives as one piece, so the whole address must be refused and not cut to the 64
        // characters that fit. The event is built by hand because the key helper sends keys
        // without modifiers.
        if (c.typed.size() > 1) { // pasted
            QGuiApplication::clipboard()->setText(c.typed);
            QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
            QApplication::sendEvent(c.box, &paste);
        } else {
            type(c.typed);
        }
        QApplication::processEvents();
        // The handler refers to the list of this pass of the loop, so it is disconnected before
        // that list goes out of scope.
        QObject::disconnect(connection);
        EXPECT_EQ(c.box->Text(), c.before);
        ASSERT_FALSE(refusals.isEmpty()) << c.named;
        EXPECT_TRUE(refusals.back().toStdString().starts_with(c.named)) << refusals.back().toStdString();
    }
}

TEST_F(RegistrationTest, EnterReachesTheMemoBox) {
    onEntry("61", Qt::Key_F11);
    expectEditScreen(CustEditMode::Add);
    FRM_TMVA0102& e = edit();
    e.txtKhADD3->setFocus();
    QApplication::processEvents();
    std::vector<std::string> walked;
    // Four presses from the third address line on. The boxes are empty, and Enter has to move on
    // from them all the same.
    for (int i = 0; i < 4; ++i) {
        key(Qt::Key_Return);
        walked.push_back(QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString()
                                                     : "");
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"txtKhTEL1", "txtKhTEL2", "txtKhMemo", "txtEmaOsr"}));
}

TEST_F(RegistrationTest, ACustomerPickedFromTheListComesWithItsName) {
    test::insertCustomer(site.master(), "0000070", "加藤　十郎");
    test::insertCustomer(site.master(), "0000071", "吉田　十一");
    EXPECT_FALSE(entry().picYoku->isVisible());
    entry().lbl2Jyunb->clicked();
    EXPECT_EQ(entry().txtJyunb->Text(), "2");
    EXPECT_TRUE(entry().picHELP1->isVisible());
    typeInto(entry().txtKaiBan, "71");
    // The list opens from the typed number on; its first line is chosen
    // inside the list's own modal loop, once the window is shown.
    std::vector<std::string> offered;
    // Must be set up before F2 is pressed: the list runs its own modal loop inside the key call,
    // and nothing after that call runs until the list has closed.
    test::WindowScript script({{"FRM_TBLBRSM1", [&](QWidget* window) {
                                    auto* list = static_cast<CustListWindow*>(window)->lstITIRAN();
                                    offered = test::listLines(list);
                                    test::selectAndPress(list, 0, Qt::Key_Return);
                                }}});
    key(Qt::Key_F2);
    EXPECT_TRUE(script.finished());
    // 0000070 lies before the typed number and is not offered. The script's finished state is
    // checked first, because without the window the list of lines would be empty for another
    // reason.
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_NE(offered[0].find("0000071"), std::string::npos) << offered[0];
    EXPECT_TRUE(messages.shown.empty()) << messages.last();
    EXPECT_EQ(entry().txtKaiBan->Text(), "0000071");
    EXPECT_EQ(entry().lblFrmmemo->text(), "吉田　十一");
}

// F11 on an empty number box offers free numbers: Esc leaves the box empty
// with the focus in it; Enter takes the first one and opens it as new.
TEST_F(RegistrationTest, F11WithoutANumberOffersFreeNumbers) {
    // Inserted in this order on purpose: the highest number is 40, not the one added last. The ten
    // offers run from 41 to 50, so the gaps below 40 are not offered.
    test::insertCustomer(site.master(), "0000040", "既存");
    test::insertCustomer(site.master(), "0000007", "既存");
    // Pictures for review in <build>/screenshots.
    const auto shoot = [](QWidget* window, const char* name) {
        const auto folder = std::filesystem::path(TMV_BIN_DIR).parent_path() / "screenshots";
        std::filesystem::create_directories(folder);
        window->grab().save(QString::fromStdString((folder / (std::string(name) + ".png")).string()));
    };
    QStringList clipped = test::textFitProblems(&entry());
    shoot(&entry(), "TMVA0101");
    std::vector<std::string> offered;
    test::WindowScript closing({{"FRM_FreeMemberNo", [&](QWidget* window) {
                                     auto* list = test::child<QListWidget>(window, "lstITIRAN");
                                     offered = test::listLines(list);
                                     clipped << test::textFitProblems(window);
                                     shoot(window, "FRM_FreeMemberNo");
                                     test::pressKey(list, Qt::Key_Escape);
                                 }}});
    // Returns after the script has closed the window with Esc. The checks that follow therefore
    // see the entry screen as the user gets it back.
    onEntry("", Qt::Key_F11);
    EXPECT_TRUE(closing.finished());
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join("\n").toStdString();
    ASSERT_EQ(offered.size(), 10u);
    EXPECT_EQ(offered.front(), "0000041");
    EXPECT_EQ(offered.back(), "0000050");
    EXPECT_TRUE(messages.shown.empty()) << messages.last();
    EXPECT_TRUE(entry().isVisible());
    EXPECT_FALSE(edit().isVisible());
    EXPECT_EQ(entry().txtKaiBan->Text(), "");
    EXPECT_EQ(QApplication::focusWidget(), entry().txtKaiBan);

    // Straight from the focused empty box again: Enter takes the first line.
    test::WindowScript taking({{"FRM_FreeMemberNo", [](QWidget* window) {
                                    test::pressKey(test::child<QListWidget>(window, "lstITIRAN"),
                                                   Qt::Key_Return);
                                }}});
    // Pressed without typing or setting the focus, which also proves that the focus really came
    // back to the empty box.
    key(Qt::Key_F11);
    EXPECT_TRUE(taking.finished());
    expectEditScreen(CustEditMode::Add);
    EXPECT_TRUE(messages.shown.empty()) << messages.last();
    EXPECT_EQ(entry().txtKaiBan->Text(), "0000041");
    EXPECT_EQ(edit().lblKaiBaN->text(), "0000041");
    fillMinimal(edit(), "新井　一");
    key(Qt::Key_F12);
    ASSERT_TRUE(entry().isVisible()) << messages.last();
    EXPECT_EQ(field(site.master(), "0000041", "M1KhNamZ"), "新井　一");
}

// Where member numbers lead with the favourite-shop digits, the free numbers
// offered are the next serials under those digits.
TEST_F(RegistrationTest, F11WithoutANumberOffersTheNextSerialsOfTheShop) {
    test::insertCustomer(site.master(), "0500007", "既存");
    // The highest number in the table, but under shop 06. The serials have to be counted within
    // 05, where 00007 is the last, so 0500008 comes first.
    test::insertCustomer(site.master(), "0612399", "他店");
    test::writeFile(site.paths.DeviceKindFile, "21");
    // The program from SetUp was started before the terminal file was written, so a new one is
    // needed that starts with kind 2 and flag 1. The shop box then takes the 5 that becomes the
    // leading 05.
    program.reset();
    startProgram();
    typeInto(entry().txtYoku, "5");
    std::vector<std::string> offered;
    test::WindowScript taking({{"FRM_FreeMemberNo", [&](QWidget* window) {
                                    auto* list = test::child<QListWidget>(window, "lstITIRAN");
                                    offered = test::listLines(list);
                                    test::pressKey(list, Qt::Key_Return);
                                }}});
    onEntry("", Qt::Key_F11);
    EXPECT_TRUE(taking.finished());
    ASSERT_FALSE(offered.empty());
    EXPECT_EQ(offered.front(), "0500008");
    expectEditScreen(CustEditMode::Add);
    EXPECT_EQ(edit().lblKaiBaN->text(), "0500008");
}

// Not based on the fixture, because the debug flag, the output device and the files have to be in
// place before the first program starts. The installation and the message recorder are declared
// ahead of the program and so outlive it.
TEST(RegistrationStartTest, RememberedValuesTerminalKindAndNotices) {
    test::Installation site(1, "SCR");
    test::Messages messages;
    test::insertCustomer(site.master(), "0512345", "小林　九子");
    // Ten bytes: number 0512345, list mode 2 and two blanks for the shop digits, which is why the
    // shop box shows 01 below.
    test::writeFile(std::filesystem::path(site.paths.LocalDir) / "TMVA010.PRM", "05123452  ");
    test::writeFile(site.paths.DeviceKindFile, "21");
    CustRegistration program(site.master());
    program.start();
    FRM_TMVA0101& entry = program.entryForm();
    ASSERT_TRUE(activate(entry));
    EXPECT_EQ(entry.txtKaiBan->Text(), "0512345");
    EXPECT_EQ(entry.lblFrmmemo->text(), "小林　九子");
    EXPECT_EQ(entry.txtJyunb->Text(), "2");
    EXPECT_EQ(entry.txtYoku->Text(), "01");
    EXPECT_TRUE(entry.picYoku->isVisible());
    EXPECT_TRUE(entry.findChild<QWidget*>("pnlOUT")->isVisible());
    // The device name SCR from the settings is shown in full-width letters.
    EXPECT_EQ(entry.findChild<QLabel*>("lblOUT")->text(), "ＳＣＲ");
    EXPECT_TRUE(entry.findChild<QWidget*>("pnlDEBUG")->isVisible());

    // Numbers lead with the favourite-shop digits; a typed character empties the name.
    typeInto(entry.txtYoku, "5");
    typeInto(entry.txtKaiBan, "123");
    EXPECT_TRUE(entry.lblFrmmemo->text().isEmpty());
    // Leaving the box completes the number: 5 has become 05 and 123 becomes 00123, together
    // 0500123. There is no such customer in the master, and leaving the box must not bring up a
    // message about it.
    key(Qt::Key_Tab);
    EXPECT_EQ(entry.txtKaiBan->Text(), "0500123");
    EXPECT_EQ(entry.txtYoku->Text(), "05");
    EXPECT_TRUE(messages.shown.empty());
}

} // namespace
} // namespace tmv::customers
