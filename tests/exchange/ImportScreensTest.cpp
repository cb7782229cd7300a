// The import screens driven offscreen in this process with scripted keys and
// clicks: the CSV preview and its refusal of a file that is not CP932, the
// book and its sheets (an .xlsx made by openpyxl, an .xls made by the office
// program), and the whole third step from the mapping to the result with the
// duplicates dialog. The starts of other programs are the road tests'.
#include "exchange/ImportForms.h"
#include "exchange/ImportStep3.h"
#include "extraction/CustMstRec.h"
#include "foundation/Databases.h"
#include "foundation/Wait.h"
#include "launcher/WorkDbBuild.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "platform/xlsx/OfficeConvert.h"
#include "tests/exchange/ExchangeSupport.h"
#include "tests/support/MessageRecorder.h"
#include "tests/support/SharedConversion.h"
#include "tests/launcher/Fixture.h"
#include "tests/support/TextFits.h"
#include "tests/support/TimeFactor.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>
#include <QtMath>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace tmv::exchange {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::writeFile;

// Every box answered OK unless an answer is queued.
using Messages = test::OkMessages;

std::vector<std::string> lines(const QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back(list->item(i)->text().toStdString());
    return out;
}

class ImportScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.startUp();
        ASSERT_TRUE(launcher::createWorkDb(pc.local() / "TMV_TRN.MDB", pc.system() / "DATA" / "TMV_MST.MDB").ok);
        foundation::SP_OpenDataBases(pc.system() / "DATA" / "TMV_MST.MDB", pc.local() / "TMV_TRN.MDB");
    }
    void TearDown() override { foundation::SP_CloseDataBases(); }

    // What step 2 hands to step 3: the work file holding `text` (CP932) and
    // the record of a CSV source, which `adjust` may change further.
    void handOver(const std::string& text, bool header,
                  const std::function<void(ImportHandOverRec&)>& adjust = {}) {
        writeFile(importWorkFile(), codec::toCp932(text));
        ImportHandOverRec rec;
        rec.SourceKind = "2";
        rec.FirstRowIsHeader = header ? "1" : "0";
        if (adjust)
            adjust(rec);
        writeImportPrm(importPrmFile(), rec);
    }

    // Binds each item to a column (0-based) on the mapping screen.
    static void bindItems(ImportStep3& step, std::initializer_list<std::pair<int, int>> pairs) {
        for (auto [item, column] : pairs) {
            step.mapping()->List2->setCurrentRow(item);
            step.mapping()->List1->setCurrentRow(column);
            step.bindSelected();
        }
    }

    test::InstalledHome pc;
    Messages messages;
};

TEST_F(ImportScreensTest, TheCsvPreviewShowsHeadersAndRefusesAFileThatIsNotCp932) {
    const fs::path utf8 = pc.home() / "顧客.csv";
    writeFile(utf8, "\xEF\xBB\xBF番号,氏名\r\n1,山田\r\n2,鈴木\r\n");
    FRM_TMVV0111 form;
    form.load();
    form.show();
    form.txtGaiFname->setText(QString::fromStdString(utf8.string()));
    form.chkSento->click(); // ticking it previews
    ASSERT_EQ(form.ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(form.ListView1->headerItem()->text(1), "氏名");
    EXPECT_EQ(form.ListView1->topLevelItem(1)->text(1), "鈴木");
    EXPECT_TRUE(form.lblCode->text().contains("UTF-8"));
    form.chkSento->click();
    EXPECT_EQ(form.ListView1->headerItem()->text(0), "1");
    EXPECT_EQ(form.ListView1->topLevelItemCount(), 3);

    const fs::path bad = pc.home() / "bad.csv";
    writeFile(bad, codec::toCp932("番号,氏名\r\n1,山田\r\n") + "2,\x82\r\n");
    form.txtGaiFname->setText(QString::fromStdString(bad.string()));
    QTest::keyClick(&form, Qt::Key_F12);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].find("3行目"), std::string::npos) << messages.shown[0];
    EXPECT_FALSE(fs::exists(importWorkFile())); // nothing written
    EXPECT_TRUE(form.isVisible());

    form.txtGaiFname->setText(QString::fromStdString((pc.home() / "missing.csv").string()));
    QTest::keyClick(&form, Qt::Key_F12);
    EXPECT_EQ(messages.shown.back(), "そのファイルは存在しません。");
}

// Phone numbers land as their zero-padded format shows them.
const std::string kPhoneSheet = "番号,氏名,住所,電話\r\n1,山田,\"東京,港区\",0312345678\r\n2,鈴木,大阪,0662345678\r\n";

TEST_F(ImportScreensTest, BookSheetsFromAnXlsxAndAnXls) {
    const fs::path book = pc.home() / "顧客.xlsx";
    QProcess p;
    p.start("/usr/bin/python3", {"-c", "import openpyxl,sys\n"
                                       "wb=openpyxl.Workbook(); ws=wb.active; ws.title='表紙'\n"
                                       "ws2=wb.create_sheet('顧客'); ws2.append(['番号','氏名','住所','電話'])\n"
                                       "ws2.append([1,'山田','東京,港区',312345678]); ws2.append([2,'鈴木','大阪',662345678])\n"
                                       "for c in ('D2','D3'): ws2[c].number_format='0000000000'\n"
                                       "wb.save(sys.argv[1])",
                                 QString::fromStdString(book.string())});
    ASSERT_TRUE(p.waitForFinished(tmv::test::scaledMs(60000)));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();

    ImportBookStep step;
    step.load();
    step.book()->show();
    step.book()->txtGaiFname->setText(QString::fromStdString(book.string()));
    QTest::keyClick(step.book(), Qt::Key_F12);
    ASSERT_TRUE(step.sheets()->isVisible());
    EXPECT_EQ(lines(step.sheets()->List1), (std::vector<std::string>{"表紙", "顧客"}));
    // No sheet chosen yet.
    QTest::keyClick(step.sheets(), Qt::Key_F12);
    EXPECT_EQ(messages.shown.back(), "対象とするシートをクリックして選択してください");
    step.sheets()->chkSento->setChecked(true);
    // Chosen by keys: the preview follows at once.
    step.sheets()->List1->setFocus();
    step.sheets()->List1->setCurrentRow(0);
    QTest::keyClick(step.sheets()->List1, Qt::Key_Down);
    ASSERT_EQ(step.sheets()->ListView1->topLevelItemCount(), 2);
    test::shoot(*step.sheets(), "TMVV0122");
    EXPECT_EQ(step.sheets()->ListView1->headerItem()->text(2), "住所");
    EXPECT_EQ(codec::fromCp932(readFile(importWorkFile())), kPhoneSheet);

    // The same through the office program's conversion of an .xls.
    if (!xlsx::officeAvailable())
        GTEST_SKIP() << "office program missing";
    const fs::path old = pc.home() / "旧形式.xls";
    ASSERT_TRUE(test::sharedConversion(__FILE__, "import-customer-book",
                                       [&](const fs::path& source) { fs::copy_file(book, source); }, old));
    step.sheetBack();
    step.book()->txtGaiFname->setText(QString::fromStdString(old.string()));
    step.bookNext();
    EXPECT_EQ(lines(step.sheets()->List1), (std::vector<std::string>{"表紙", "顧客"}));
    step.sheets()->List1->setCurrentRow(1);
    EXPECT_EQ(step.sheets()->ListView1->topLevelItemCount(), 2);
    EXPECT_EQ(codec::fromCp932(readFile(importWorkFile())), kPhoneSheet);

    // When the office program cannot run, the step says so and stays.
    xlsx::setOfficeProgramForTests(pc.home() / "no-office");
    step.sheetBack();
    const fs::path other = pc.home() / "別.xls";
    fs::copy_file(old, other);
    step.book()->txtGaiFname->setText(QString::fromStdString(other.string()));
    step.bookNext();
    xlsx::setOfficeProgramForTests({});
    EXPECT_NE(messages.shown.back().find("オフィスソフト"), std::string::npos) << messages.shown.back();
    EXPECT_EQ(step.sheets()->List1->count(), 0);
}

// Head digits kept in the hand-over record that the number rule cannot use
// are refused on the defaults screen, which stays; nothing is written.
TEST_F(ImportScreensTest, HeadDigitsTheRuleCannotUseAreRefusedOnTheDefaultsScreen) {
    handOver("山田\r\n鈴木\r\n", false, [](ImportHandOverRec& rec) { rec.DefaultMemberHead = "123"; });

    ImportStep3 step;
    step.load();
    step.mapping()->show();
    FRM_TMVV0201& m = *step.mapping();
    m.List2->setCurrentRow(kItemKanjiName1);
    m.List1->setCurrentRow(0);
    step.bindSelected();
    QTest::keyClick(&m, Qt::Key_F12);
    FRM_TMVV0202& d = *step.defaults();
    ASSERT_TRUE(d.isVisible());
    EXPECT_EQ(d.txtKaiBan_1->Text(), "123");
    QTest::keyClick(&d, Qt::Key_F12);
    ASSERT_FALSE(messages.shown.empty());
    EXPECT_NE(messages.shown.back().find("頭桁指定「123」"), std::string::npos) << messages.shown.back();
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(step.result()->isVisible());
    EXPECT_FALSE(fs::exists(importLogFile()));

    d.txtKaiBan_1->SetText("34");
    QTest::keyClick(&d, Qt::Key_F12);
    ASSERT_TRUE(step.result()->isVisible());
    EXPECT_EQ(lines(step.result()->List1)[2], "追加 3400001 山田");
}

// The defaults screen by keys: Enter in a value list takes the typed value
// and moves on without adding it to the list or joining it to another; the
// shop and machine numbers are kept in the customer screen's form, and the
// screen says so beside them and how automatic numbers start.
TEST_F(ImportScreensTest, TheDefaultsScreenByKeys) {
    handOver("山田,男\r\n鈴木,女\r\n", false);
    ImportStep3 step;
    step.load();
    step.mapping()->show();
    FRM_TMVV0201& m = *step.mapping();
    bindItems(step, {{kItemKanjiName1, 0}, {kItemSex, 1}});
    QTest::keyClick(&m, Qt::Key_F12);
    FRM_TMVV0202& d = *step.defaults();
    ASSERT_TRUE(d.isVisible());
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d, ::tmv::test::scaledMs(5000)));
    QComboBox* male = d.combos[0];
    QComboBox* female = d.combos[1];
    const int entries = male->count();
    // Typed straight on, as the user does: the value (committed by the input
    // method), Enter, the next value into whatever has the focus then, Enter.
    auto commit = [](const QString& text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(QApplication::focusWidget(), &event);
    };
    male->setFocus(Qt::TabFocusReason);
    male->lineEdit()->selectAll();
    commit(QStringLiteral("男"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(male->currentText(), "男");
    EXPECT_EQ(male->count(), entries);
    EXPECT_EQ(QApplication::focusWidget(), female);
    commit(QStringLiteral("女"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Enter);
    EXPECT_EQ(female->currentText(), "女");
    EXPECT_EQ(male->currentText(), "男");
    EXPECT_EQ(female->count(), entries);

    d.txtMisBan->SetText("7");
    d.txtKikBan->SetText("3");
    EXPECT_NE(d.findChild<QLabel*>("lblMisForm")->text().indexOf("0001"), -1);
    EXPECT_NE(d.findChild<QLabel*>("lblAutoNo")->text().indexOf("0000001"), -1);
    EXPECT_TRUE(test::textFitProblems(&d).isEmpty()) << test::textFitProblems(&d).join("\n").toStdString();
    test::shoot(d, "TMVV0202");
    QTest::keyClick(&d, Qt::Key_F12);
    ASSERT_TRUE(step.result()->isVisible()) << ::testing::PrintToString(messages.shown);
    EXPECT_EQ(step.record().DefaultShopNumber, "0007");
    EXPECT_EQ(step.record().DefaultMachineNumber, "03");
    extraction::CustMstRec stored;
    ASSERT_TRUE(extraction::findCustMstRec(foundation::MasterDb(), "0000002", stored));
    EXPECT_EQ(stored.M1KhSeib, "2");
    EXPECT_EQ(stored.M1MisBan, "0007");
}

TEST_F(ImportScreensTest, MappingDefaultsImportAndTheDuplicatesDialog) {
    handOver("番号,氏名,性別\r\n1,山田,M\r\n2,鈴木,F\r\n3,佐藤,X\r\n", true,
             [](ImportHandOverRec& rec) { rec.CsvFilePath = "/data/顧客.csv"; });

    ImportStep3 step;
    step.load();
    step.mapping()->show();
    FRM_TMVV0201& m = *step.mapping();
    EXPECT_EQ(m.lblSei->text(), "/data/顧客.csv");
    EXPECT_EQ(lines(m.List1), (std::vector<std::string>{"001:番号", "002:氏名", "003:性別"}));
    // Binding: item first, then the column by double-click.
    auto bind = [&](int item, int column) {
        m.List2->setCurrentRow(item);
        m.List1->setCurrentRow(column);
        step.bindSelected();
    };
    bind(kItemMemberNo, 0);
    bind(kItemKanjiName1, 1);
    bind(kItemSex, 2);
    EXPECT_EQ(m.List2->item(kItemKanjiName1)->text(), "050:お名前１（漢字） <--002:氏名");
    m.List2->setCurrentRow(kItemMailNotice);
    step.showHelp();
    EXPECT_TRUE(m.txtHelp->toPlainText().startsWith("メールお知らせ"));
    // Rows of the preview.
    step.previousRow();
    EXPECT_EQ(messages.shown.back(), "最初のデータです");
    for (int i = 0; i < 4; ++i)
        m.cmdDispNext->click();
    EXPECT_EQ(messages.shown.back(), "これ以上はここでは表示できません");
    EXPECT_EQ(lines(m.List1)[1], "002:佐藤");

    QTest::keyClick(&m, Qt::Key_F12);
    FRM_TMVV0202& d = *step.defaults();
    ASSERT_TRUE(d.isVisible());
    EXPECT_FALSE(m.isVisible());
    EXPECT_EQ(d.combos[0]->count(), 4); // M, F, X and "→以外"
    EXPECT_EQ(d.combos[1]->itemText(3), "←以外");
    EXPECT_FALSE(d.combos[2]->isEnabled());
    EXPECT_TRUE(d.txtKaiBan_1->isEnabled());
    d.combos[0]->setCurrentText("M");
    d.combos[1]->setCurrentText("F");
    d.txtKaiBan_1->SetText("12");
    QTest::keyClick(&d, Qt::Key_F12);

    // X is neither: the error list, then the import anyway.
    ImportListForm& e = *step.errors();
    ASSERT_TRUE(e.isVisible());
    EXPECT_EQ(lines(e.List1), (std::vector<std::string>{"    4行目男女区分に指定以外のものがある　データ内容(X)"}));
    QTest::keyClick(&e, Qt::Key_F12); // F12 does nothing on this screen
    EXPECT_TRUE(e.isVisible());
    messages.answers = {ui::Answer::Ok};
    e.cmdF12->click();
    ImportListForm& r = *step.result();
    ASSERT_TRUE(r.isVisible());
    EXPECT_EQ(lines(r.List1)[2], "追加 1200001 山田");
    EXPECT_EQ(lines(r.List1).back(), "上書       0件");
    EXPECT_TRUE(fs::exists(importLogFile()));
    extraction::CustMstRec stored;
    ASSERT_TRUE(extraction::findCustMstRec(foundation::MasterDb(), "1200003", stored));
    EXPECT_EQ(stored.M1KhSeib, "");

    // Again: the real dialog answers "skip" for the first and holds it.
    int shownDialogs = 0;
    std::function<void()> answer = [&] {
        FRM_TMVV0205* dialog = step.duplicate();
        if (!dialog->isVisible()) {
            QTimer::singleShot(20, answer);
            return;
        }
        ++shownDialogs;
        // the stored customer and the row that would replace it
        EXPECT_EQ(dialog->lblData->text(), "1200001  山田");
        EXPECT_EQ(dialog->lblNew->text(), "1200001  山田");
        test::shoot(*dialog, "TMVV0205");
        QTest::keyClick(dialog, Qt::Key_F12); // nothing chosen yet
        dialog->opt2->setChecked(true);
        QTest::keyClick(dialog, Qt::Key_F12);
    };
    r.hide();
    m.show();
    QTest::keyClick(&m, Qt::Key_F12);
    QTimer::singleShot(0, answer);
    QTest::keyClick(&d, Qt::Key_F12);
    messages.answers = {ui::Answer::Ok, ui::Answer::Ok};
    e.cmdF12->click();
    EXPECT_EQ(shownDialogs, 1);
    EXPECT_NE(std::find(messages.shown.begin(), messages.shown.end(), "処理を選択してください"), messages.shown.end());
    EXPECT_EQ(lines(r.List1)[2], "SKIP 1200001 山田");
    EXPECT_EQ(lines(r.List1)[4], "SKIP 1200003 佐藤");

    // The mapping and the defaults are kept for the next run.
    const ImportHandOverRec saved = [&] {
        step.mapping()->hide();
        return step.record();
    }();
    EXPECT_EQ(saved.ItemColumn[kItemSex], 3);
    EXPECT_EQ(saved.SexValues[0], "M");
    EXPECT_EQ(saved.DefaultMemberHead, "12");
}

// Where a clerk's key goes: the focused control, else the active window.
void press(Qt::Key key, int times = 1, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    for (int i = 0; i < times; ++i) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, key, modifiers);
    }
}

QString focused() {
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
}

// Each item's help, shown by a click on the item, fits its box whole: no
// line is cut off at the bottom of the read-only box.
TEST_F(ImportScreensTest, EachItemsHelpFitsItsBox) {
    handOver("山田\r\n", false);
    ImportStep3 step;
    step.load();
    step.mapping()->show();
    FRM_TMVV0201& m = *step.mapping();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m, ::tmv::test::scaledMs(5000)));
    QPlainTextEdit* help = m.txtHelp;
    const int margin = qCeil(help->document()->documentMargin());
    const QRect room = help->viewport()->rect().adjusted(margin, margin, -margin, -margin);
    const QFontMetrics fm(help->font());
    for (int i = 0; i < m.List2->count(); ++i) {
        QListWidgetItem* item = m.List2->item(i);
        m.List2->scrollToItem(item);
        QTest::mouseClick(m.List2->viewport(), Qt::LeftButton, {}, m.List2->visualItemRect(item).center());
        const QString text = help->toPlainText();
        ASSERT_FALSE(text.isEmpty());
        const int needed = fm.boundingRect(QRect(0, 0, room.width(), 100000), Qt::TextWordWrap, text).height();
        EXPECT_LE(needed, room.height()) << item->text().toStdString() << ": " << text.toStdString();
        if (i == 0)
            test::shoot(m, "TMVV0201-help");
    }
}

// The whole third step without the mouse: every control reached by Tab, the
// items and columns chosen with the arrows, Enter pairs, Delete unpairs, F12
// goes on and runs the import.
TEST_F(ImportScreensTest, TheMappingIsMadeByKeyboardAndTheImportRuns) {
    handOver("番号,氏名,住所,電話\r\n1,山田,東京,03-1111\r\n2,鈴木,大阪,06-2222\r\n", true,
             [](ImportHandOverRec& rec) { rec.DefaultMemberHead = "34"; });
    ImportStep3 step;
    step.start();
    FRM_TMVV0201& m = *step.mapping();
    m.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&m, ::tmv::test::scaledMs(5000)));
    // The item list has the focus; each list has its first row current and chosen.
    EXPECT_EQ(focused(), "List2");
    for (QListWidget* list : {m.List1, m.List2}) {
        ASSERT_EQ(list->currentRow(), 0) << list->objectName().toStdString();
        EXPECT_TRUE(list->currentItem()->isSelected()) << list->objectName().toStdString();
    }
    EXPECT_EQ(m.txtHelp->toPlainText(), "該当項目設定のHELPが表示されます。");

    // Tab goes round every control.
    std::vector<QString> road;
    for (int i = 0; i < 8; ++i) {
        press(Qt::Key_Tab);
        road.push_back(focused());
    }
    EXPECT_EQ(road, (std::vector<QString>{"cmdKai", "cmdDispPrev", "cmdDispNext", "txtHelp", "cmdEsc", "cmdF12",
                                          "List1", "List2"}));
    // The preview rows by Enter on their buttons.
    press(Qt::Key_Tab, 3);
    ASSERT_EQ(focused(), "cmdDispNext");
    press(Qt::Key_Return);
    EXPECT_EQ(lines(m.List1)[0], "001:1");
    press(Qt::Key_Backtab);
    press(Qt::Key_Return);
    EXPECT_EQ(lines(m.List1)[0], "001:番号");
    press(Qt::Key_Backtab, 2);
    ASSERT_EQ(focused(), "List2");

    // Enter in the item list pairs the item with the column chosen on the left.
    press(Qt::Key_Return);
    EXPECT_EQ(m.List2->item(kItemMemberNo)->text(), "000:会員番号 <--001:番号");
    // An item, Left to the columns, a column, Enter: paired; Right goes back.
    auto pair = [&](int itemDown, int columnDown) {
        press(Qt::Key_Right);
        press(Qt::Key_Down, itemDown);
        press(Qt::Key_Left);
        EXPECT_EQ(focused(), "List1");
        press(Qt::Key_Down, columnDown);
        press(Qt::Key_Return);
    };
    press(Qt::Key_Down, kItemKanjiName1);
    EXPECT_TRUE(m.txtHelp->toPlainText().startsWith("お名前（漢字）１は、")) << m.txtHelp->toPlainText().toStdString();
    pair(0, 1);
    EXPECT_EQ(m.List2->item(kItemKanjiName1)->text(), "050:お名前１（漢字） <--002:氏名");
    EXPECT_EQ(m.List2->currentRow(), kItemKanjiName1);
    pair(kItemAddress1 - kItemKanjiName1, 1);
    pair(kItemPhone1 - kItemAddress1, 1);
    EXPECT_EQ(m.List2->item(kItemPhone1)->text(), "110:電話番号１ <--004:電話");
    // Delete in the item list unpairs its current item.
    press(Qt::Key_Right);
    ASSERT_EQ(m.List2->currentRow(), kItemPhone1);
    press(Qt::Key_Delete);
    EXPECT_EQ(m.List2->item(kItemPhone1)->text(), "110:電話番号１");
    EXPECT_EQ(m.List2->item(kItemAddress1)->text(), "100:住所１ <--003:住所");
    EXPECT_TRUE(messages.shown.empty()) << ::testing::PrintToString(messages.shown);
    EXPECT_TRUE(test::textFitProblems(&m).isEmpty()) << test::textFitProblems(&m).join("\n").toStdString();
    test::shoot(m, "TMVV0201-keys");
    // the keys are told on the screen
    const QString keys = m.findChild<QLabel*>("lblKeys")->text();
    EXPECT_TRUE(keys.contains("Enter") && keys.contains("Delete") && keys.contains("←→")) << keys.toStdString();

    press(Qt::Key_F12);
    FRM_TMVV0202& d = *step.defaults();
    ASSERT_TRUE(d.isVisible());
    d.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d, ::tmv::test::scaledMs(5000)));
    press(Qt::Key_F12);
    ASSERT_TRUE(step.result()->isVisible()) << ::testing::PrintToString(messages.shown);
    const auto result = lines(step.result()->List1);
    EXPECT_EQ(std::vector<std::string>(result.begin() + 2, result.begin() + 4),
              (std::vector<std::string>{"追加 3400001 山田", "追加 3400002 鈴木"}));
    extraction::CustMstRec stored;
    ASSERT_TRUE(extraction::findCustMstRec(foundation::MasterDb(), "3400002", stored));
    EXPECT_EQ(stored.M1KhADD1, "大阪");
    EXPECT_EQ(stored.M1KhTEL1, "");
}

// A character without any form in CP932 (written "?" to the work file) in a
// bound item is an error of the check naming row, item and character, and
// the import leaves that row out; in a column no item takes it stays silent.
// The same whether the work file came from a UTF-8 CSV or from a sheet.
TEST_F(ImportScreensTest, ACharacterCp932CannotHoldInABoundItemIsNamedAndItsRowLeftOut) {
    const std::vector<std::vector<std::string>> rows = {{"番号", "氏名", "備考", "住所"},
                                                        {"1", "山田", "😀", "東京¥1"},
                                                        {"2", "𠮷野", "", "大阪"},
                                                        {"3", "鈴木", "", "京都\u00A0西"},
                                                        {"4", "高橋", "", "名古屋🍣"}};
    for (const bool fromSheet : {false, true}) {
        SCOPED_TRACE(fromSheet ? "sheet" : "csv");
        foundation::MasterDb().exec("DELETE FROM " + db::quoteIdentifier(extraction::kCustMstTable));
        if (fromSheet) {
            SheetCsvWriter csv(importWorkFile());
            for (std::size_t r = 0; r < rows.size(); ++r)
                ASSERT_TRUE(csv.add(r + 1, rows[r]));
            ASSERT_TRUE(csv.finish().ok);
        } else {
            std::string text = "\xEF\xBB\xBF";
            for (const auto& row : rows)
                text += row[0] + "," + row[1] + "," + row[2] + "," + row[3] + "\r\n";
            const fs::path source = pc.home() / "顧客.csv";
            writeFile(source, text);
            const ImportFileCheck check = checkImportFile(source);
            ASSERT_TRUE(check.ok) << check.error;
            ASSERT_EQ(copyToWorkFile(source, check, importWorkFile()), "");
        }
        ImportHandOverRec rec;
        rec.SourceKind = fromSheet ? "1" : "2";
        rec.FirstRowIsHeader = "1";
        writeImportPrm(importPrmFile(), rec);

        ImportStep3 step;
        step.load();
        step.mapping()->show();
        FRM_TMVV0201& m = *step.mapping();
        bindItems(step, {{kItemMemberNo, 0}, {kItemKanjiName1, 1}, {kItemAddress1, 3}});
        QTest::keyClick(&m, Qt::Key_F12);
        FRM_TMVV0202& d = *step.defaults();
        ASSERT_TRUE(d.isVisible());
        d.txtKaiBan_1->SetText("12");
        QTest::keyClick(&d, Qt::Key_F12);
        ImportListForm& e = *step.errors();
        ASSERT_TRUE(e.isVisible()) << ::testing::PrintToString(messages.shown);
        EXPECT_EQ(lines(e.List1),
                  (std::vector<std::string>{
                      "    3行目お名前１（漢字）にシフトJIS（CP932）で表せない文字（U+20BB7）があるため取り込めない"
                      "　データ内容(?野)",
                      "    5行目住所１にシフトJIS（CP932）で表せない文字（U+1F363）があるため取り込めない"
                      "　データ内容(名古屋?)"}));
        messages.answers = {ui::Answer::Ok};
        e.cmdF12->click();
        ImportListForm& r = *step.result();
        ASSERT_TRUE(r.isVisible());
        const auto result = lines(r.List1);
        for (const char* refused : {"エラー 3行目 お名前１（漢字）にシフトJIS（CP932）で表せない文字（U+20BB7）",
                                    "エラー 5行目 住所１にシフトJIS（CP932）で表せない文字（U+1F363）"})
            EXPECT_TRUE(std::any_of(result.begin(), result.end(),
                                    [&](const std::string& l) { return l.starts_with(refused); }))
                << refused << ::testing::PrintToString(result);
        extraction::CustMstRec stored;
        EXPECT_TRUE(extraction::findCustMstRec(foundation::MasterDb(), "1200001", stored));
        EXPECT_FALSE(extraction::findCustMstRec(foundation::MasterDb(), "1200002", stored));
        ASSERT_TRUE(extraction::findCustMstRec(foundation::MasterDb(), "1200003", stored));
        EXPECT_EQ(stored.M1KhADD1, codec::toWide("京都 西"));
        EXPECT_FALSE(extraction::findCustMstRec(foundation::MasterDb(), "1200004", stored));
    }
}

TEST_F(ImportScreensTest, TheProgressWindowOffersACancelOnlyWhenAsked) {
    foundation::KEIKADS2 plain;
    plain.show();
    EXPECT_EQ(plain.cmdCancel(), nullptr);
    foundation::KEIKADS2 window;
    window.setCancellable(true);
    window.show();
    ASSERT_NE(window.cmdCancel(), nullptr);
    EXPECT_FALSE(window.cancelRequested());
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(window.cancelRequested());
    EXPECT_FALSE(window.cmdCancel()->isEnabled());
}

} // namespace
} // namespace tmv::exchange
