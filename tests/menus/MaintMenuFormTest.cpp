/*
 * Exercises the maintenance menu together with the password check, the version file reader and the
 * version box. The helpers are called directly. The menu runs through a fixture that builds a work
 * database, starts up, opens the databases and then loads and prepares the form. Tests find child
 * widgets by object name, click or key them, and read the result from labels, visibility, focus
 * and the message texts gathered in `shown`. Settings have to be written before the form is
 * opened, and an answer to the password dialog has to be queued before the click that opens it.
 */
#include "foundation/Databases.h"
#include "tests/support/TimeFactor.h"
#include "foundation/SettingsFile.h"
#include "foundation/SysStartUp.h"
#include "launcher/WorkDbBuild.h"
#include "menus/Credentials.h"
#include "menus/MaintMenu.h"
#include "menus/MenuWidgets.h"
#include "platform/codec/Cp932.h"
#include "platform/db/Database.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "tests/launcher/Fixture.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <QCursor>
#include <QScreen>

#include <set>
#include <string>
#include <vector>

namespace tmv::test {
namespace {

using menus::FRM_TMVM9101;

TEST(MaintPassword, TheMasterWordOrTheStoredPasswordLetsIn) {
    const auto stored = [](std::string_view e) { return e == "Secret"; };
    const auto none = [](std::string_view) { return false; }; // a blank stored password matches nothing
    struct Case {
        const char* entry;
        bool withStored;
        bool accepted;
    };
    // Blanks around an entry are dropped for both words, but case is ignored only for the master
    // word. The stored word in lower case is refused even with its matcher present, and the right
    // stored word is refused when `none` does the matching.
    const Case cases[] = {
        {"morlit", true, true},  {" MORLIT ", false, true}, {"Secret", true, true}, {"  Secret ", true, true},
        {"secret", true, false}, {"", false, false},        {"   ", false, false},  {"Secret", false, false},
    };
    for (const Case& c : cases) {
        // The explicit std::function on one arm gives the conditional its type; `none` converts to
        // it.
        const std::function<bool(std::string_view)> matches =
            c.withStored ? std::function<bool(std::string_view)>(stored) : none;
        EXPECT_EQ(menus::maintPasswordAccepted(c.entry, matches, "MORLIT"), c.accepted)
            << "[" << c.entry << "]";
    }
    // An empty entry equals an empty master word, yet must not get in.
    EXPECT_FALSE(menus::maintPasswordAccepted("", none, ""));
}

TEST(VersionFile, TheFirstLineIsTheVersionAndTheRestTheDetails) {
    TempHome home;
    // The blanks are deliberate: those around the version are trimmed, those before the last
    // detail line are kept. The final line end must not add a third, empty detail.
    writeFile(home / "verdata.dat", codec::toCp932("  Ver 1.02  \r\n更新 2024/04/01\r\n  二行目\r\n"));
    const menus::VersionInfo info = menus::readVersionFile(home / "verdata.dat");
    EXPECT_EQ(info.version, "Ver 1.02");
    EXPECT_EQ(info.details, (std::vector<std::string>{"更新 2024/04/01", "  二行目"}));
    EXPECT_TRUE(menus::readVersionFile(home / "missing.dat").version.empty());

    menus::FRM_TMVM9102 box;
    box.fill(info);
    EXPECT_EQ(box.findChild<QLabel*>("lblVer")->text(), "Ver 1.02");
    EXPECT_EQ(box.findChild<QListWidget*>("List1")->count(), 2);
    // A known position, so that the upward move made by showDetails() can be measured; the box
    // grows as it moves up.
    box.move(100, 300);
    const int height = box.height();
    box.showDetails();
    EXPECT_EQ(box.y(), 300 - menus::tw(2000));
    EXPECT_GT(box.height(), height);
    EXPECT_FALSE(box.findChild<QPushButton*>("cmdSyo")->isVisible());
}

class MaintMenuFormTest : public ::testing::Test {
protected:
    // A fatal failure here skips the test body but not TearDown(), which therefore has to cope
    // with a form that was never made.
    void SetUp() override {
        pc.writeLogin("boss", "2");
        const fs::path work = pc.local() / "TMV_TRN.MDB", master = pc.system() / "DATA" / "TMV_MST.MDB";
        ASSERT_TRUE(launcher::createWorkDb(work, master).ok);
    }
    // The form goes first, so that none is alive while the databases close.
    void TearDown() override {
        form.reset();
        foundation::SP_CloseDataBases();
    }
    // Call this before open(). With a form already open, drop it and close the databases first,
    // then open again.
    void settings(const std::function<void(foundation::SysSettingsRec&)>& change) {
        ASSERT_TRUE(foundation::updateSettingsRecord(pc.system() / "INI" / "F0SysCmTMV.QXS", change));
    }
    // A failed assertion in here ends only this helper, not the test that called it.
    void open() {
        pc.startUp();
        foundation::SP_OpenDataBases();
        form = std::make_unique<FRM_TMVM9101>();
        ASSERT_TRUE(form->load());
        // 17 is the tab position of the remembered item, cmdTMVR100, which the count test expects
        // in bold.
        form->prepare(17);
    }
    // Answers the password dialog that the click opens.
    void answerPassword(const QString& entry, bool escape = false) {
        // The click blocks in the dialog's own event loop, so the answer waits on a zero timer
        // that this loop fires. The entry is captured by value because this method has returned by
        // then.
        QTimer::singleShot(0, [entry, escape] {
            QWidget* dialog = QApplication::activeModalWidget();
            ASSERT_NE(dialog, nullptr);
            if (escape) {
                QTest::keyClick(dialog, Qt::Key_Escape);
                return;
            }
            dialog->findChild<ui::ImText*>("txtPAS")->SetText(entry);
            // After an accepted entry the dialog may be gone, so its pointer is only compared with
            // the active modal widget before it is used again.
            dialog->findChild<QPushButton*>("cmdHosyu")->click();
            // A refused entry keeps the dialog open: close it.
            if (QApplication::activeModalWidget() == dialog)
                dialog->findChild<QPushButton*>("Command1")->click();
        });
    }

    InstalledHome pc;
    // Declared before `record`, which is bound to it.
    std::vector<std::string> shown;
    RecordMessages record{shown};
    std::unique_ptr<FRM_TMVM9101> form;
};

TEST_F(MaintMenuFormTest, TheCountsOfTheThreeCustomerTablesAreShown) {
    {
        // The inner scope closes this connection before the menu opens its own.
        db::Database master = db::Database::open(pc.system() / "DATA" / "TMV_MST.MDB");
        // One transaction spares a commit for each of the 12,345 rows.
        db::Transaction t(master);
        auto insert = master.prepare("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan) VALUES (?)");
        // The keys run from 1000000 to 1012344, so they all keep seven digits. A count above 999
        // also shows the thousands separator.
        for (int i = 0; i < 12345; ++i) {
            insert.bind(1, std::to_string(1000000 + i)).run();
            // The statement is reused, so it is reset before the next bind.
            insert.reset();
        }
        for (int i = 0; i < 7; ++i)
            master.execute("INSERT INTO \"MC_お客様メール履歴\" (MCEmlBan, MCKaiBan) VALUES (?, ?)",
                           {std::string("00001"), std::to_string(1000000 + i)});
        t.commit();
    }
    open();
    EXPECT_TRUE(form->findChild<QWidget*>("cmdTMVR100")->font().bold()); // tab position 17
    EXPECT_FALSE(form->findChild<QWidget*>("picKen")->isVisible());
    QTest::mouseClick(form->findChild<QWidget*>("cmdKensu"), Qt::LeftButton);
    EXPECT_TRUE(form->findChild<QWidget*>("picKen")->isVisible());
    EXPECT_EQ(form->findChild<QLabel*>("lblKenM1")->text(), "12,345 件");
    EXPECT_EQ(form->findChild<QLabel*>("lblKenMB")->text(), "0 件");
    EXPECT_EQ(form->findChild<QLabel*>("lblKenMC")->text(), "7 件");
}

// A count the database refuses is shown as an error, never as "0 件".
TEST_F(MaintMenuFormTest, ACountThatFailsShowsTheErrorInsteadOfZero) {
    // The table is dropped only after the form has loaded, so the count itself is what meets the
    // failure.
    open();
    {
        db::Database master = db::Database::open(pc.system() / "DATA" / "TMV_MST.MDB");
        master.exec("DROP TABLE \"MB_お客様ＤＭ履歴\"");
    }
    // One failing count must not stop the others: the tables before and after it still show their
    // zero.
    QTest::mouseClick(form->findChild<QWidget*>("cmdKensu"), Qt::LeftButton);
    EXPECT_EQ(form->findChild<QLabel*>("lblKenM1")->text(), "0 件");
    EXPECT_EQ(form->findChild<QLabel*>("lblKenMB")->text(), "エラー");
    EXPECT_EQ(form->findChild<QLabel*>("lblKenMC")->text(), "0 件");
    ASSERT_EQ(shown.size(), 1u);
    // rfind at position 0 tests the beginning only; what follows the table name is left open.
    EXPECT_EQ(shown[0].rfind("件数を数えられません\nMB_お客様ＤＭ履歴\n", 0), 0u) << shown[0];
}

TEST_F(MaintMenuFormTest, SpecialMaintenanceIsOfferedInDebugModeOnly) {
    open();
    EXPECT_FALSE(form->findChild<QWidget*>("cmdTMVM920")->isVisible());
    form.reset();
    foundation::SP_CloseDataBases();
    settings([](foundation::SysSettingsRec& r) { r.setDebugFlag(1); });
    open();
    EXPECT_TRUE(form->findChild<QWidget*>("cmdTMVM920")->isVisible());
}

TEST_F(MaintMenuFormTest, ThePasswordDialogLetsInOnlyWithTheRightPassword) {
    // Without the debug flag the item that asks for the password is not shown.
    settings([](foundation::SysSettingsRec& r) {
        r.setDebugFlag(1);
        r.setMaintenancePassword("Secret");
    });
    open();
    QWidget* special = form->findChild<QWidget*>("cmdTMVM920");

    answerPassword("", true); // Esc closes without access
    QTest::mouseClick(special, Qt::LeftButton);
    EXPECT_TRUE(shown.empty());

    answerPassword("secret"); // the stored password counts case
    QTest::mouseClick(special, Qt::LeftButton);
    EXPECT_EQ(shown, std::vector<std::string>{"パスワードが違います"}); // the entry is not repeated
    EXPECT_TRUE(form->isEnabled());
    EXPECT_FALSE(fs::exists(pc.local() / "TMVM910.PRM"));

    // Messages pile up over the clicks, so the list is emptied before the next exact comparison.
    shown.clear();
    answerPassword("Secret"); // accepted: the special maintenance has no program
    QTest::mouseClick(special, Qt::LeftButton);
    EXPECT_EQ(shown, std::vector<std::string>{"ｴﾗｰ53:TMVM920がありません"});
    EXPECT_TRUE(form->isEnabled());
    EXPECT_TRUE(form->isVisible());
    // A failed start must leave the menu usable, with its databases open.
    EXPECT_TRUE(foundation::DbOpened());
}

TEST_F(MaintMenuFormTest, ABlankStoredPasswordAcceptsNoEmptyEntry) {
    settings([](foundation::SysSettingsRec& r) { r.setDebugFlag(1); });
    open();
    // Trimmed, this entry is as empty as the stored password, and must still be refused.
    answerPassword("   ");
    QTest::mouseClick(form->findChild<QWidget*>("cmdTMVM920"), Qt::LeftButton);
    EXPECT_EQ(shown, std::vector<std::string>{"パスワードが違います"});
    shown.clear();
    // The message about the missing program proves that the password check was passed.
    answerPassword("morlit");
    QTest::mouseClick(form->findChild<QWidget*>("cmdTMVM920"), Qt::LeftButton);
    EXPECT_EQ(shown, std::vector<std::string>{"ｴﾗｰ53:TMVM920がありません"});
}

TEST_F(MaintMenuFormTest, AMissingManualIsToldAndTheItemGetsItsCaptionBack) {
    open();
    auto* manual = form->findChild<QLabel*>("cmdDispManu");
    QTest::mouseClick(manual, Qt::LeftButton);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("タムヴマニュアル.html"), std::string::npos);
    EXPECT_EQ(manual->text(), "操作マニュアルの表示");
}

// Unlike the main menu, where hovering also fills the item's background.
TEST_F(MaintMenuFormTest, HoverChangesTheColourOnly) {
    open();
    QWidget* users = form->findChild<QWidget*>("cmdTMVS100");
    QTest::mouseMove(users);
    EXPECT_EQ(users->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_FALSE(users->autoFillBackground());
}

// The items lit in the highlight colour.
std::vector<std::string> litItems(QWidget& form) {
    // Hidden items are skipped. Callers compare the whole list with a single name, so a second lit
    // item fails as surely as none.
    std::vector<std::string> lit;
    for (auto* item : form.findChildren<menus::ItemLabel*>())
        if (item->isVisible() && item->palette().color(QPalette::WindowText) == menus::kHighlightFore)
            lit.push_back(item->objectName().toStdString());
    return lit;
}

// Walking the menu by keys lights every item the focus comes to, and only
// that one; the mouse over an item that lights up takes the focus along, so
// the lit item is always the one Enter acts on.
TEST_F(MaintMenuFormTest, TheFocusedItemIsTheOneLitByKeysAndByTheMouse) {
    // The mouse away from every window: a test before may have left it where
    // an item of this menu comes, and an item under the mouse lights up.
    QCursor::setPos(QGuiApplication::primaryScreen()->geometry().bottomRight() + QPoint(500, 500));
    // Lets the cursor move be handled before the form exists.
    QApplication::processEvents();
    open();
    form->show();
    // Qt reports a focus widget only while a window of the application is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), ::tmv::test::scaledMs(5000)));
    std::set<std::string> visited;
    for (int step = 0; step < 20; ++step) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        const std::string name = focus->objectName().toStdString();
        EXPECT_EQ(litItems(*form), std::vector<std::string>{name}) << "step " << step;
        visited.insert(name);
        QTest::keyClick(focus, Qt::Key_Down);
    }
    for (const char* name : {"cmdLiveUp", "Label1", "cmdESC", "cmdTMVS100", "cmdDispManu"})
        EXPECT_TRUE(visited.count(name)) << name << " never reached by the keys";

    // Focus is parked on another item first, so the mouse has to be what brings it to cmdTMVS100.
    form->findChild<QWidget*>("cmdKensu")->setFocus();
    QWidget* users = form->findChild<QWidget*>("cmdTMVS100");
    QTest::mouseMove(users);
    EXPECT_EQ(QApplication::focusWidget(), users);
    EXPECT_EQ(litItems(*form), std::vector<std::string>{"cmdTMVS100"});
}

} // namespace
} // namespace tmv::test
