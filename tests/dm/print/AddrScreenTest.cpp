// The DM address print TMVD020 on its screens, driven by keys: the
// remembered values, the checks, the print dialog with its preview, printer,
// font and label start position, and what the passes record.
#include "tests/dm/print/AddrFixture.h"

#include "dm/AddrPrint.h"
#include "foundation/Chaining.h"
#include "foundation/TemplateForm.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"
#include "platform/ui/ImText.h"
#include "print/framework/FontChoice.h"
#include "print/framework/PrinterChoice.h"
#include "tests/foundation/FileTestSupport.h"
#include "tests/print/framework/PrintFixture.h"
#include "tests/support/TextFits.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <fstream>

namespace tmv::test {
namespace {

using dm::DmAddrPrint;
using dm::FRM_Hagaki;
using dm::FRM_Takku;

// Sends the cell synthetic mouse events at its centre, in both local and global coordinates. With
// twice set, a press is followed by a double-click event, the order in which Qt delivers them for
// a real double click, leaving out the releases.
void clickCell(QLabel* cell, bool twice = false) {
    const QPointF at(cell->width() / 2.0, cell->height() / 2.0);
    QMouseEvent press(QEvent::MouseButtonPress, at, cell->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(cell, &press);
    if (twice) {
        QMouseEvent again(QEvent::MouseButtonDblClick, at, cell->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(cell, &again);
    }
}

// Clicks the button once the current script step has returned: a button
// that opens a modal window must not hold the script inside its step.
void later(QPushButton* button) {
    // The button is also the timer's context object, so Qt drops the pending click if the button
    // is destroyed first.
    QTimer::singleShot(0, button, &QPushButton::click);
}

// Returns the text problems of the widget, one per line. An empty result means that its texts fit,
// so callers assert on isEmpty() and print the same string on failure.
QString fits(QWidget* w) {
    return textFitProblems(w).join("\n");
}

// Each test gets its own site with the database, folders and captured messages, plus a running
// program built on it. The tests press keys on the real screen and then look at three results:
// messages, database rows and files written.
class AddrScreen : public ::testing::Test {
protected:
    // Builds the data the tests count on: customers 1 to 5, DM 00001 with target keys for them,
    // and DM 00002 without keys, which the checks must refuse as not prepared. The files are
    // written before start(), since the program takes its remembered values from them.
    void SetUp() override {
        site = std::make_unique<AddrSite>();
        insertCustomers(site->master(), 1, 5);
        insertDm(site->master(), "00001");
        insertDm(site->master(), "00002", "鍵なし");
        site->keys("00001", 1, 5);
        // Two label sheets in CP932. The last two numbers of a line are columns and rows: sheet 1
        // has 2 by 6, so 12 labels, while sheet 9 has 0 columns and serves as the broken one. In
        // the combo box they are entries 0 and 1, which differ from their ids.
        records::replaceFileAtomically(std::filesystem::path(site->paths.DataDir) / "S2TACKS.DAT",
                                       codec::toCp932("1,A4 12面,20.3,83.8,42.3,3.8,20.3,2,6\r\n"
                                                      "9,壊れたシート,20,80,40,0,20,0,6\r\n"));
        dm::DmPrintPrmRec prm;
        prm.dmNo = "00001";
        prm.shop = "0001";
        prm.paper = "1";
        prm.sheetIndex = "00";
        // The save returns an error text, so an empty string means success.
        ASSERT_EQ(dm::saveDmPrintPrm(prmFile(), prm), "");
        start();
    }
    void TearDown() override {
        // The program was built on the site's database, so it goes before the site does.
        program.reset();
        site.reset();
    }
    // Starts the program as a user would find it after a launch. Tests that restart call
    // program.reset() first; otherwise make_unique would build the new program while the old one
    // still existed.
    void start() {
        program = std::make_unique<DmAddrPrint>(site->master());
        // The clock is fixed before start() so that recorded times can be compared exactly, as
        // with the 093000 expected after a postcard run.
        program->setClock(fixedClock());
        program->start();
        ASSERT_TRUE(activate(screen()));
    }
    std::filesystem::path prmFile() const { return std::filesystem::path(site->paths.LocalDir) / "TMVD020.PRM"; }
    std::filesystem::path hagakiPrm() const { return std::filesystem::path(site->paths.LocalDir) / "HAGAKI.PRM"; }
    dm::FRM_TMVD0201& screen() { return program->screen(); }
    // Counts the DM history rows of the whole table, over customers and DMs alike, so 0 means that
    // nothing at all was recorded.
    std::int64_t rows() { return rowCount(site->master(), "MB_お客様ＤＭ履歴"); }
    // Reads the printed count kept in the master row of DM 00001. std::get throws if the column
    // does not come back as an integer, which fails the test instead of comparing a wrong type.
    std::int64_t kaz() {
        return std::get<std::int64_t>(
            *site->master().scalar("SELECT M4PrnKaz FROM \"M4_ＤＭマスタ\" WHERE M4DmmBan = '00001'"));
    }
    std::vector<std::string> newPdfs() const { return print::engine().printedFiles(); }

    std::unique_ptr<AddrSite> site;
    std::unique_ptr<DmAddrPrint> program;
};

// ---- without the screens -------------------------------------------------------------------------

TEST(AddrPrintCore, FontsOfferedAndPickerCells) {
    // The pairs fix single results and not one simple rule: a space occurs in refused names (Arial
    // Black) and in an offered one (ＭＳ ゴシック), so it cannot decide alone.
    const std::vector<std::pair<std::string, bool>> fonts = {
        {"MS Gothic", false}, {"ＭＳ ゴシック", true}, {"@ＭＳ ゴシック", false}, {"Arial Black", false},
        {"Arial-Narrow", true}, {"$Symbol", false}, {"", false}, {"IPAMincho", false}};
    for (const auto& [name, offered] : fonts)
        EXPECT_EQ(dm::offeredPrintFont(name), offered) << name;
    const auto choices = dm::printFontChoices();
    EXPECT_NE(std::find(choices.begin(), choices.end(), "ＭＳ 明朝"), choices.end());
    // On Windows a leading @ names the vertical-writing variant of a font; none of these may reach
    // the list.
    for (const std::string& f : choices)
        EXPECT_NE(f.front(), '@');

    struct Cell {
        int cell, columns, row, column;
    };
    // Cells count from 1, left to right and then down. Cell 7 on 2 columns lies in row (7-1)/2+1 =
    // 4 and column (7-1)%2+1 = 1; the way back is (4-1)*2+1 = 7. With one column the row equals
    // the cell number.
    for (const Cell& c : std::vector<Cell>{{4, 2, 2, 2}, {7, 2, 4, 1}, {12, 2, 6, 2}, {1, 1, 1, 1}, {5, 1, 5, 1}}) {
        int row = 0, column = 0;
        ASSERT_TRUE(dm::takkuCellToRowCol(c.cell, c.columns, row, column));
        EXPECT_EQ(row, c.row) << c.cell;
        EXPECT_EQ(column, c.column) << c.cell;
        EXPECT_EQ(dm::takkuRowColToCell(row, column, c.columns), c.cell);
    }
    // Zero columns would mean a division by zero, so the conversion has to return false. The 9 put
    // in beforehand shows that row is left untouched.
    int row = 9, column = 9;
    EXPECT_FALSE(dm::takkuCellToRowCol(3, 0, row, column));
    EXPECT_EQ(row, 9);
    // The number is grouped by thousands and right-aligned in nine characters: four blanks and the
    // five of 1,234. A count of 5 therefore gets eight blanks, as the dialog test expects.
    EXPECT_EQ(dm::peopleCountText(1234), "    1,234 人");
}

TEST(AddrPrintCore, DialogSettingsBecomeSignedShiftsAndLabelRunsIgnorePostcardChoices) {
    dm::PostcardPrintSettings s;
    // The dialog keeps a shift as a size and a direction, while a pass wants one signed number.
    // Size 1.5 with direction 1 becomes -1.5, and 2.0 with direction 2 stays positive. Both values
    // are exact in a float, so the comparison as double holds.
    s.hShift = 1.5f;
    s.hShiftDir = 1; // to the left
    s.vShift = 2.0f;
    s.vShiftDir = 2; // downwards
    s.dash = 3;
    s.rangeMode = 2;
    const auto postcard = dm::passSettings(s, false, {}, "LPT", "/pic.gif");
    EXPECT_DOUBLE_EQ(postcard.hShift, -1.5);
    EXPECT_DOUBLE_EQ(postcard.vShift, 2.0);
    EXPECT_EQ(postcard.dash, 3);
    EXPECT_EQ(postcard.rangeMode, 2);
    EXPECT_EQ(postcard.pictureFile, "/pic.gif");
    // The same settings go in with the label flag set: dash 3 and range mode 2 both fall back to 1
    // and the picture path is dropped. A choice left over from a postcard run thus cannot affect
    // labels.
    const auto labels = dm::passSettings(s, true, {}, "LPT", "/pic.gif");
    EXPECT_EQ(labels.dash, 1);
    EXPECT_EQ(labels.rangeMode, 1);
    EXPECT_TRUE(labels.pictureFile.empty());
    EXPECT_FALSE(labels.postcard);
}

TEST(AddrPrintCore, TargetListHandOverSlots) {
    foundation::HandOverRec record;
    // An old value is planted in a slot that the call has no value for; it must come out empty, so
    // nothing from an earlier hand-over reaches the next program.
    record.slot[20] = "old";
    foundation::SysSettings settings;
    settings.outputDevice = "SCR";
    settings.outputFile = "out.txt";
    // The first of the five values, the DM number, fills slots 4 and 5 alike; the other four go to
    // slots 11 to 14 in order.
    dm::fillDmTargetListHandOver(record, "LPT", settings, {"00012", "3", "40", "1", "9"});
    EXPECT_EQ(record.slot[0], "TMVD020");
    EXPECT_EQ(record.slot[1], "SCR"); // the settings' device stands for the printer
    EXPECT_EQ(record.slot[2], "OUT");
    EXPECT_EQ(record.slot[3], "out.txt");
    EXPECT_EQ(record.slot[4], "00012");
    EXPECT_EQ(record.slot[5], "00012");
    EXPECT_EQ(record.slot[11], "3");
    EXPECT_EQ(record.slot[12], "40");
    EXPECT_EQ(record.slot[13], "1");
    EXPECT_EQ(record.slot[14], "9");
    EXPECT_EQ(record.slot[20], "");
}

// ---- the screen --------------------------------------------------------------------------------------

TEST_F(AddrScreen, RemembersTheScreenInItsFixedPlacesAndStartsWithDefaults) {
    // SetUp saved a record for DM 00001. It is removed and the program restarted so that the
    // values seen below are the defaults.
    std::filesystem::remove(prmFile());
    program.reset();
    start();
    EXPECT_EQ(screen().txtDmmBan->Text(), "");
    EXPECT_EQ(screen().txtJyunb->Text(), "1");
    EXPECT_EQ(screen().txtKEn->Text(), "0");
    EXPECT_EQ(screen().range(), "1");
    EXPECT_EQ(screen().paper(), "2");
    EXPECT_EQ(screen().cmbSybt->currentIndex(), 0); // the first sheet
    EXPECT_EQ(screen().cmbShop->currentIndex(), 0); // the only shop comes chosen
    EXPECT_FALSE(screen().cmbSybt->currentText().isEmpty());

    screen().setDmNo("00001");
    screen().setRange("3");
    screen().txtKEn->SetText("40");
    screen().setPaper("1");
    screen().cmbSybt->setCurrentIndex(1);
    screen().cmbShop->setCurrentIndex(0);
    program->SP_SaveDmPrintPrm();
    const std::string bytes = test::readFile(prmFile());
    // The record has a fixed size, whatever the length of the values in it.
    ASSERT_EQ(bytes.size(), 2560u);
    // Fields are left-aligned and filled with blanks. After the DM number, padded to 12 bytes,
    // come 1, shop 0001, range 3, the count 40 in four bytes, two zeros of four bytes each, paper
    // 1 and the sheet index 01.
    EXPECT_EQ(bytes.substr(0, 33), "00001       10001340  0   0   101");
    program.reset();
    start();
    EXPECT_EQ(screen().range(), "3");
    EXPECT_EQ(screen().txtKEn->Text(), "40");
    EXPECT_EQ(screen().paper(), "1");
    EXPECT_FALSE(screen().cmbSybt->isEnabled()); // postcards need no sheet
    // Index 1 was saved, and the id of that entry is 9. The choice survives the restart although
    // the box is disabled for postcards.
    EXPECT_EQ(screen().chosenSheetId(), "9");
    EXPECT_EQ(screen().chosenShop(), "0001");
    EXPECT_EQ(screen().lblFrmmemo->text(), "春のＤＭ");
}

TEST_F(AddrScreen, ChecksStopAtTheFirstFailure) {
    // One row of input for the screen and the message it must lead to. With shop false the shop
    // box is left without a selection.
    struct Case {
        std::string dmNo, range, count, first, last;
        bool shop;
        std::string message; // "" passes
    };
    // The rows for range 4 show how zeros count: 0 to 5 passes, so a missing start is allowed, but
    // 3 to 0 is refused because an end must be given. Two zeros get a message of their own, and 6
    // to 5 is refused as reversed.
    const std::vector<Case> cases = {
        {"00009", "1", "0", "0", "0", true, "該当№のデータはありません。"},
        {"00002", "1", "0", "0", "0", true, "まだＤＭの準備がなされていません(対象件数が０です）"},
        {"00001", "1", "0", "0", "0", false, "店を選択してください"},
        {"00001", "3", "0", "0", "0", true, "件数を指定してください"},
        {"00001", "3", "-5", "0", "0", true, "数字以外は指定できません(マイナスも指定できません)"},
        {"00001", "4", "0", "0", "0", true, "範囲を指定してください"},
        {"00001", "4", "0", "6", "5", true, "範囲の指定が間違っています"},
        {"00001", "4", "0", "3", "0", true, "範囲の指定が間違っています"},
        {"00001", "4", "0", "0", "5", true, ""},
        {"00001", "3", "2", "0", "0", true, ""},
    };
    for (const Case& c : cases) {
        // A passing case is recognised by an empty list, so messages of the case before must be
        // gone.
        site->messages.clear();
        screen().setDmNo(c.dmNo);
        screen().setRange(c.range);
        screen().applyOptions();
        screen().txtKEn->SetText(QString::fromStdString(c.count));
        screen().txtKeFr->SetText(QString::fromStdString(c.first));
        screen().txtKeTo->SetText(QString::fromStdString(c.last));
        screen().cmbShop->setCurrentIndex(c.shop ? 0 : -1);
        const std::string result = program->SP_CheckDmPrint();
        EXPECT_EQ(result, c.message.empty() ? "OK" : "NG") << c.dmNo << " " << c.range << " " << c.count;
        EXPECT_EQ(site->messages.empty() ? "" : site->messages.back(), c.message) << c.range << " " << c.count;
    }
    // A sheet list without entries stops every print, postcards included.
    screen().cmbSybt->setCurrentIndex(-1);
    site->messages.clear();
    EXPECT_EQ(program->SP_CheckDmPrint(), "NG");
    EXPECT_EQ(site->messages.back(), "タックの種類を選択してください");
}

TEST_F(AddrScreen, PostcardsPrintedFromTheDialogAreRecordedAndStampedThenTheDialogComesBack) {
    const std::size_t filesBefore = newPdfs().size(); // the engine lists the files of earlier tests too
    int shown = 0;
    std::string count, printerShown;
    // The script has to exist before F12 is pressed: the key call does not return until the modal
    // dialog is closed, so the steps run inside it. The second step waits for the dialog to return
    // after the run.
    WindowScript script({{"FRM_Hagaki",
                          [&](QWidget* w) {
                              ++shown;
                              auto* d = static_cast<FRM_Hagaki*>(w);
                              count = d->lblNin->text().toStdString();
                              printerShown = d->lblNowPrinter->text().toStdString();
                              EXPECT_TRUE(fits(d).isEmpty()) << fits(d).toStdString();
                              EXPECT_FALSE(d->cmdIti->isEnabled());
                              d->optSasi_2->setChecked(true);
                              // The answer is queued before the key, because the question comes up
                              // while F12 is being handled.
                              site->answers = {ui::Answer::Yes};
                              pressKey(d, Qt::Key_F12);
                          }},
                         {"FRM_Hagaki", [&](QWidget* w) {
                              ++shown;
                              EXPECT_EQ(rows(), 5); // recorded before the dialog came back
                              pressKey(w, Qt::Key_Escape);
                          }}});
    // key() names no widget, so the focus decides where the key goes.
    screen().cmbShop->setFocus();
    key(Qt::Key_F12);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(shown, 2);
    EXPECT_EQ(count, "        5 人");
    EXPECT_EQ(rows(), 5);
    EXPECT_EQ(kaz(), 5);
    EXPECT_EQ(std::get<std::string>(*site->master().scalar("SELECT M4PrnHMS FROM \"M4_ＤＭマスタ\" WHERE M4DmmBan = "
                                                           "'00001'")),
              "093000");
    // Guards the index used below: filesBefore is the position of the first file that this run
    // added.
    ASSERT_GT(newPdfs().size(), filesBefore);
    // the sender was printed
    EXPECT_NE(runTool({"pdftotext", newPdfs()[filesBefore], "-"}).find("銀"), std::string::npos);
    // Printing into files is said where the printer is shown, and where they went at the end.
    EXPECT_EQ(printerShown, "PDFファイルに出力（job-NNN.pdf）");
    const std::filesystem::path written(newPdfs()[filesBefore]);
    EXPECT_NE(std::find(site->messages.begin(), site->messages.end(),
                        "印刷はファイルに出力しました。\n出力先：" + site->printBase.parent_path().string() + "\n" +
                            written.filename().string()),
              site->messages.end())
        << ::testing::PrintToString(site->messages);
    EXPECT_EQ(test::readFile(hagakiPrm()).substr(0, 8), "HAGA_VR2");
    // Byte 41 holds the sender choice, so the 2 matches optSasi_2 checked in the dialog.
    EXPECT_EQ(test::readFile(hagakiPrm()).substr(41, 1), "2"); // sender kept for the next time
    EXPECT_TRUE(screen().isVisible());

    // Every customer is printed now: "未印刷のもの全て" finds nothing.
    screen().setRange("2");
    site->messages.clear();
    key(Qt::Key_F12);
    EXPECT_EQ(site->messages.back(), "条件に当てはまるデータは０件でした");
}

// Each page holds one customer. The first preview is closed at once and must leave no trace. In
// the second, next, next, back goes over pages 1, 2, 3 and 2, so the print button records customer
// 2 alone, although page 3 had already been built.
TEST_F(AddrScreen, APreviewAloneWritesNothingAndAnOlderPagePrintedFromItRecordsOnlyThatPage) {
    // Makes a script step that clicks the button with this object name. The name is captured as a
    // pointer, which is fine for string literals.
    auto click = [](const char* name) {
        return [name](QWidget* w) { w->findChild<QPushButton*>(name)->click(); };
    };
    WindowScript script({{"FRM_Hagaki", [](QWidget* w) { pressKey(w, Qt::Key_F7); }},
                         {"FRM_P3keishg", click("cmdBreak")},
                         {"FRM_Hagaki",
                          [&](QWidget* w) {
                              EXPECT_EQ(rows(), 0);
                              EXPECT_EQ(kaz(), 0);
                              pressKey(w, Qt::Key_F7);
                          }},
                         {"FRM_P3keishg", click("cmdNEXTPAGE")},
                         {"FRM_P3keishg", click("cmdNEXTPAGE")},
                         {"FRM_P3keishg", click("cmdMAEPAGE")},
                         {"FRM_P3keishg", click("cmdPrint")},
                         {"FRM_P3keishg", click("cmdBreak")},
                         {"FRM_Hagaki", [](QWidget* w) { pressKey(w, Qt::Key_Escape); }}});
    screen().cmbShop->setFocus();
    key(Qt::Key_F12);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(rows(), 1);
    // Together with the total of 1 above, this shows that the single row belongs to customer 2.
    EXPECT_EQ(rowCount(site->master(), "MB_お客様ＤＭ履歴", "MBKaiBan", member(2)), 1);
    EXPECT_EQ(kaz(), 1); // counted by the recording; a preview pass sets no stamp
}

// Pages printed from the small preview, driven by its keys (Page Down next,
// Page Up back, Space on "このデータを印刷", Esc and OK to close): each printed
// page is recorded with its own customer as soon as its document is
// accepted, whether it is the newest page, whose page end is still waiting,
// or an older one.
TEST_F(AddrScreen, EveryPagePrintedFromThePreviewIsRecordedWithItsOwnCustomer) {
    struct Case {
        const char* keys;             // N next, P back, R print, each in turn; the preview is closed after them
        std::vector<int> recorded;    // customers with a history row
    };
    // NNPR walks over pages 1, 2, 3 and back to 2, so customer 2 is recorded. RR prints page 1
    // twice: two documents, but still one history row for customer 1.
    const std::vector<Case> cases = {
        {"R", {1}}, {"NR", {2}}, {"RNR", {1, 2}}, {"NNPR", {2}}, {"RR", {1}},
    };
    for (const Case& c : cases) {
        // The cases share one database, so the history is emptied for each; otherwise a row from
        // the case before would count as recorded here.
        site->master().exec("DELETE FROM \"MB_お客様ＤＭ履歴\"");
        const std::size_t filesBefore = newPdfs().size();
        std::vector<WindowScript::Step> steps{{"FRM_Hagaki", [](QWidget* w) { pressKey(w, Qt::Key_F7); }}};
        // Each letter becomes a script step of its own. The step copies the letter, because it
        // runs after the loop has ended and the pointer has moved on.
        for (const char* k = c.keys; *k; ++k)
            steps.push_back({"FRM_P3keishg", [k = *k](QWidget* w) {
                                 if (k == 'N' || k == 'P') {
                                     pressKey(w, k == 'N' ? Qt::Key_PageDown : Qt::Key_PageUp);
                                     return;
                                 }
                                 auto* print = w->findChild<QPushButton*>("cmdPrint");
                                 // Goes the way of a keyboard user: the button takes the focus,
                                 // Space presses it down, and Qt fires the click on the release,
                                 // so both events are needed.
                                 print->setFocus(Qt::TabFocusReason);
                                 QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
                                 QApplication::sendEvent(print, &press);
                                 QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
                                 QApplication::sendEvent(print, &release);
                             }});
        steps.push_back({"FRM_P3keishg", [&](QWidget* w) {
                             // Closing the preview brings up a question, so its answer has to be
                             // ready before Esc.
                             site->answers = {ui::Answer::Ok};
                             pressKey(w, Qt::Key_Escape);
                         }});
        steps.push_back({"FRM_Hagaki", [](QWidget* w) { pressKey(w, Qt::Key_Escape); }});
        WindowScript script(steps);
        screen().cmbShop->setFocus();
        key(Qt::Key_F12);
        EXPECT_TRUE(script.finished()) << c.keys;
        std::vector<int> recorded;
        // Exactly one row is asked for, so a customer recorded twice would be missing from the
        // list and fail the comparison too.
        for (int n = 1; n <= 5; ++n)
            if (rowCount(site->master(), "MB_お客様ＤＭ履歴", "MBKaiBan", member(n)) == 1)
                recorded.push_back(n);
        EXPECT_EQ(recorded, c.recorded) << c.keys;
        const auto prints = static_cast<std::size_t>(std::count(c.keys, c.keys + std::strlen(c.keys), 'R'));
        EXPECT_EQ(newPdfs().size() - filesBefore, prints) << c.keys; // one document a printed page
    }
}

// After F12 was refused for want of targets, a DM number typed into the field
// is still padded to five digits when the field is left, whether the refusal
// came in a real message box or a scripted one.
TEST_F(AddrScreen, TheNumberIsPaddedWhenLeftAfterARefusedRun) {
    insertDm(site->master(), "00004", "四番");
    site->keys("00004", 1, 2);
    // The scripted pass has to come first: the real one takes the message hook away, and the loop
    // does not set it again.
    for (const bool realBox : {false, true}) {
        screen().setDmNo("00001");
        screen().setRange("4");
        screen().applyOptions();
        screen().txtKeFr->SetText("10"); // past the five customers: nothing to print
        screen().txtKeTo->SetText("12");
        site->messages.clear();
        std::vector<std::string> boxes;
        // A real message box holds key() in its own event loop, where this timer still fires. It
        // is declared after boxes, which its handler fills, and so is destroyed before it.
        QTimer closer;
        if (realBox) {
            ui::setMessageHook({});
            closer.setInterval(5);
            QObject::connect(&closer, &QTimer::timeout, [&] {
                // Looks through the open windows on each tick. Only a visible box counts, and its
                // text is noted before the click closes it.
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                        boxes.push_back(box->text().toStdString());
                        box->defaultButton()->click();
                    }
            });
            closer.start();
        }
        ASSERT_TRUE(activate(screen()));
        typeInto(screen().txtDmmBan, "1");
        key(Qt::Key_F12);
        closer.stop();
        const std::vector<std::string>& told = realBox ? boxes : site->messages;
        ASSERT_EQ(told, std::vector<std::string>{"条件に当てはまるデータは０件でした"}) << realBox;
        ASSERT_TRUE(activate(screen()));
        // The refusal must give the focus back to the number field, or the typing below would go
        // elsewhere and no leaving of the field would take place.
        ASSERT_EQ(QApplication::focusWidget(), screen().txtDmmBan) << realBox;
        // The field holds 00001 by now; with the text selected, the 4 replaces it instead of being
        // added.
        screen().txtDmmBan->selectAll();
        type("4");
        key(Qt::Key_Tab);
        EXPECT_EQ(screen().txtDmmBan->Text(), "00004") << realBox;
        // F12 straight from the field leaves it too: DM 00004 is found.
        if (!realBox) {
            // Done in the scripted pass alone: in the other the hook is gone and the closer is
            // stopped, so a box would wait for a click.
            typeInto(screen().txtDmmBan, "4");
            site->messages.clear();
            key(Qt::Key_F12);
            EXPECT_EQ(screen().txtDmmBan->Text(), "00004");
            // DM 00004 has two customers, both before position 10, so the run ends with no
            // targets. The message for an unknown number would mean that the bare 4 had been
            // looked up.
            EXPECT_EQ(site->messages, std::vector<std::string>{"条件に当てはまるデータは０件でした"});
        }
    }
}

// On the 2 by 6 sheet, cell 4 is row (4-1)/2+1 = 2 and column (4-1)%2+1 = 2. The dialog must show
// this start and keep it in the file, although it is left with Esc and nothing is printed.
TEST_F(AddrScreen, LabelStartIsPickedOnTheSheetAndABrokenSheetIsRefusedBeforeTheRun) {
    screen().setPaper("2");
    screen().applyOptions();
    screen().cmbSybt->setCurrentIndex(0);
    std::string before, after;
    WindowScript script({{"FRM_Hagaki",
                          [](QWidget* w) {
                              auto* d = static_cast<FRM_Hagaki*>(w);
                              EXPECT_EQ(d->lblTakTate->text(), "1");
                              EXPECT_FALSE(d->optTy_2->isEnabled());
                              EXPECT_FALSE(d->optPrnHan_2->isEnabled());
                              later(d->cmdIti); // the picker opens after this step
                          }},
                         {"FRM_Takku",
                          [&](QWidget* w) {
                              auto* t = static_cast<FRM_Takku*>(w);
                              before = t->lblT2->text().toStdString();
                              // The cell labels are indexed by cell number from 1. The sheet has
                              // 12 cells, so 12 is the last one shown and 13 stays hidden.
                              EXPECT_TRUE(t->lblTak[12]->isVisible());
                              EXPECT_FALSE(t->lblTak[13]->isVisible());
                              EXPECT_TRUE(fits(t).isEmpty()) << fits(t).toStdString();
                              clickCell(t->lblTak[4], true); // a double click confirms at once
                          }},
                         {"FRM_Hagaki", [&](QWidget* w) {
                              auto* d = static_cast<FRM_Hagaki*>(w);
                              after = d->lblTakTate->text().toStdString() + "," + d->lblTakYoko->text().toStdString();
                              EXPECT_TRUE(fits(d).isEmpty()) << fits(d).toStdString();
                              pressKey(w, Qt::Key_Escape);
                          }}});
    screen().cmbShop->setFocus();
    key(Qt::Key_F12);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(before, "現在の開始位置 縦 １ 横 １");
    EXPECT_EQ(after, "2,2");
    const std::string saved = test::readFile(hagakiPrm());
    // The start row and the start column each take six bytes, left-aligned and filled with blanks.
    EXPECT_EQ(saved.substr(43, 6), "2     ");
    EXPECT_EQ(saved.substr(49, 6), "2     ");
    EXPECT_EQ(rows(), 0);

    // A sheet with no columns: refused with a message, no dialog, no file.
    std::filesystem::remove(site->dataFile());
    screen().cmbSybt->setCurrentIndex(1);
    site->messages.clear();
    screen().cmbShop->setFocus();
    key(Qt::Key_F12);
    // The whole list is compared, so a second message would fail the test as well.
    EXPECT_EQ(site->messages, std::vector<std::string>{"タックシールの横の枚数が正しくありません（１～２）"});
    EXPECT_FALSE(std::filesystem::exists(site->dataFile()));
}

TEST_F(AddrScreen, ThePrinterChoiceIsKeptForTheUserAndTheFontIsChosenFromTheList) {
    print::setPrintToFileSetting(""); // printing to printers: their names are shown
    // A fixed catalog makes the test independent of the printers on the machine. Office Laser is
    // the default, so seeing Back Office later can only come from the choice made in the form.
    print::setPrinterCatalog(std::make_shared<print::FixedPrinterCatalog>(
        std::vector<std::string>{"Office Laser", "Back Office"}, "Office Laser"));
    std::string printerShown, fontShown, preselected;
    WindowScript script({{"FRM_Hagaki", [](QWidget* w) { later(w->findChild<QPushButton*>("cmdPF8")); }},
                         {"FRM_PrnSet",
                          [](QWidget* w) {
                              auto* form = static_cast<print::FRM_PrnSet*>(w);
                              // Fills the list before it is searched; front() below needs a match.
                              form->listPrinters();
                              auto* list = w->findChild<QListWidget*>("lstPrnSel");
                              list->setCurrentItem(list->findItems("Back Office", Qt::MatchExactly).front());
                              form->choose();
                          }},
                         {"FRM_Hagaki",
                          [&](QWidget* w) {
                              auto* d = static_cast<FRM_Hagaki*>(w);
                              printerShown = d->lblNowPrinter->text().toStdString();
                              later(d->cmdFntGet);
                          }},
                         {"FRM_FontGet",
                          [&](QWidget* w) {
                              auto* list = w->findChild<QListWidget*>("list1");
                              preselected = list->currentItem() ? list->currentItem()->text().toStdString() : "";
                              list->setCurrentItem(list->findItems("ＭＳ ゴシック", Qt::MatchExactly).front());
                              static_cast<print::FRM_FontGet*>(w)->choose();
                          }},
                         {"FRM_Hagaki", [&](QWidget* w) {
                              fontShown = static_cast<FRM_Hagaki*>(w)->lblFntNam->text().toStdString();
                              pressKey(w, Qt::Key_Escape);
                          }}});
    screen().cmbShop->setFocus();
    key(Qt::Key_F12);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(printerShown, "Back Office");
    // The choice has to arrive in three places: the dialog's label, the value saved for the user
    // and the print engine.
    EXPECT_EQ(print::savedPrinter(), "Back Office");
    EXPECT_EQ(print::engine().printerName(), "Back Office");
    EXPECT_EQ(preselected, "ＭＳ 明朝");
    EXPECT_EQ(fontShown, "ＭＳ ゴシック");
    // The font name starts at byte 303. It takes 13 bytes in CP932: six wide characters of two
    // bytes and one plain space.
    EXPECT_EQ(codec::fromCp932Lossy(test::readFile(hagakiPrm()).substr(303, 13)), "ＭＳ ゴシック");
}

TEST_F(AddrScreen, ATemplateSavedUnderANameLoadsTheSettingsBack) {
    // Makes the step for the template window, which enters the same name both times and then saves
    // or loads. The inner lambda returns nothing, as ASSERT_NE requires of the function it leaves.
    auto templateStep = [](bool save) {
        return [save](QWidget* w) {
            auto* form = static_cast<foundation::FRM_TEMPLATE*>(w);
            auto* name = w->findChild<QLineEdit*>("txtSyosiki");
            ASSERT_NE(name, nullptr);
            name->setText(QStringLiteral("秋の案内"));
            save ? form->saveClicked() : form->loadClicked();
        };
    };
    bool loadedBack = false;
    WindowScript script({{"FRM_Hagaki",
                          [](QWidget* w) {
                              auto* d = static_cast<FRM_Hagaki*>(w);
                              d->optTika_3->setChecked(true);
                              later(d->cmdPF6);
                          }},
                         {"FRM_TEMPLATE", templateStep(true)},
                         {"FRM_Hagaki",
                          [](QWidget* w) {
                              auto* d = static_cast<FRM_Hagaki*>(w);
                              // The option is changed between saving and loading. Without this,
                              // finding option 3 at the end would not prove that the template was
                              // read.
                              d->optTika_1->setChecked(true);
                              later(d->cmdPF6);
                          }},
                         {"FRM_TEMPLATE", templateStep(false)},
                         {"FRM_Hagaki", [&](QWidget* w) {
                              loadedBack = static_cast<FRM_Hagaki*>(w)->optTika_3->isChecked();
                              pressKey(w, Qt::Key_Escape);
                          }}});
    screen().cmbShop->setFocus();
    key(Qt::Key_F12);
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(loadedBack);
    const std::string saved = test::readFile(std::filesystem::path(site->paths.LocalDir) / "秋の案内.PR1");
    // Checks that the file reaches at least the end of the font name field, 303 + 128 = 431,
    // before parts of it are taken out.
    ASSERT_GE(saved.size(), 431u);
    // Templates carry a tag different from the HAGA_VR2 of HAGAKI.PRM, so a template put in that
    // file's place is not taken for it and the defaults apply.
    EXPECT_EQ(saved.substr(0, 8), "HAGA_VR1");
    EXPECT_EQ(saved.substr(40, 1), "3");
}

TEST_F(AddrScreen, AnUnwritableSettingsFileIsToldOnceAndTheRunGoesOn) {
    std::filesystem::create_directories(hagakiPrm()); // a folder where the file belongs
    WindowScript script({{"FRM_Hagaki", [](QWidget* w) { pressKey(w, Qt::Key_F7); }},
                         {"FRM_P3keishg", [](QWidget* w) { w->findChild<QPushButton*>("cmdBreak")->click(); }},
                         {"FRM_Hagaki", [](QWidget* w) { pressKey(w, Qt::Key_Escape); }}});
    screen().cmbShop->setFocus();
    key(Qt::Key_F12);
    EXPECT_TRUE(script.finished());
    // Counts just the messages that name the settings file. The run goes through a preview and a
    // second showing of the dialog, and still the user is told once.
    const auto told = std::count_if(site->messages.begin(), site->messages.end(),
                                    [](const std::string& m) { return m.find("HAGAKI.PRM") != std::string::npos; });
    EXPECT_EQ(told, 1);
}

TEST_F(AddrScreen, TheTargetListNeedsItsProgramAndTheScreenStaysWithoutIt) {
    screen().cmbShop->setFocus();
    key(Qt::Key_F7);
    // The target list is a separate program, which this site does not have. F7 must then name it
    // in a message and leave the screen open.
    EXPECT_EQ(site->messages.back(), foundation::programMissingMessage("TMVD100P"));
    EXPECT_TRUE(screen().isVisible());
    EXPECT_TRUE(fits(&screen()).isEmpty()) << fits(&screen()).toStdString();
}

} // namespace
} // namespace tmv::test
