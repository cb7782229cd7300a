// The printer choice, print settings, font choice and progress windows, and
// pictures of every window of the framework (written to <build>/screenshots
// for review) with the text-fits check.
#include "tests/print/framework/PrintFixture.h"

#include "print/framework/FontChoice.h"
#include "print/framework/PageWriter.h"
#include "print/framework/PreviewWindows.h"
#include "print/framework/PrinterChoice.h"
#include "print/framework/ProgressWindow.h"

#include "tests/support/TextFits.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace tmv::test {
namespace {

// The pictures go beside the binary folder, not into it: build/bin gives build/screenshots.
const fs::path kShots = fs::path(TMV_BIN_DIR).parent_path() / "screenshots";

// Saves a picture of the window and checks that its texts fit and that something was drawn. Every
// second pixel is sampled in both directions, about a quarter of the picture, so more than 100
// dark samples stand for roughly 400 dark pixels. A window with few dark colours needs a lower
// minDark.
void shoot(QWidget& w, const std::string& name, int minDark = 100) {
    // Pending layout and paint events are handled first, so the checks and the picture see the
    // settled window.
    QApplication::processEvents();
    EXPECT_TRUE(textFitProblems(&w).isEmpty())
        << name << ": " << textFitProblems(&w).join("; ").toStdString();
    fs::create_directories(kShots);
    const QImage image = w.grab().toImage();
    EXPECT_TRUE(image.save(QString::fromStdString((kShots / (name + ".png")).string())));
    int dark = 0;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            dark += image.pixelColor(x, y).lightness() < 80 ? 1 : 0;
    EXPECT_GT(dark, minDark) << name;
}

// The event goes straight to the widget, whatever has the focus, and its handler has run when this
// returns. No release follows.
void pressKey(QWidget& w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&w, &press);
}

class Windows : public PrintTest {};

TEST_F(Windows, PrinterChoiceChangesOnlyTheProgramsPrinterAndTheUsersChoice) {
    print::engine().setPrinterName("Office Laser");
    // Esc answers "CAN" and changes nothing.
    QTimer::singleShot(0, [] {
        // choosePrinter blocks in the window's own event loop, so the timer is set before the call
        // and fires inside it. The window under test is then the active modal one. A failed ASSERT
        // leaves only this lambda, not the test.
        auto* form = qobject_cast<print::FRM_P3keis3*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        pressKey(*form, Qt::Key_Escape);
    });
    print::engine().choosePrinter();
    EXPECT_EQ(print::engine().printerName(), "Office Laser");
    EXPECT_EQ(print::savedPrinter(), "");
    // Choosing a printer: the program's printer and the user's saved choice.
    QTimer::singleShot(0, [] {
        auto* form = qobject_cast<print::FRM_P3keis3*>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr);
        auto* list = form->findChild<QListWidget*>("lstPrn");
        // The list opens on the program's present printer, so moving to row 1 is a real change.
        EXPECT_EQ(list->currentItem()->text(), "Office Laser");
        list->setCurrentRow(1);
        shoot(*form, "FRM_P3keis3");
        form->findChild<QPushButton*>("cmdSen")->click();
    });
    print::engine().choosePrinter();
    EXPECT_EQ(print::engine().printerName(), "Label Printer 2");
    EXPECT_EQ(print::savedPrinter(), "Label Printer 2");
    // The catalog's default stays as it was; the choice belongs to the program and the user.
    EXPECT_EQ(print::printerCatalog().defaultName(), "Office Laser");
    // The next program starts with the saved choice while it is installed.
    EXPECT_EQ(print::startPrinter(), "Label Printer 2");
    // The saved "Label Printer 2" is no longer in this catalog, so startPrinter falls back to the
    // default.
    print::setPrinterCatalog(std::make_shared<print::FixedPrinterCatalog>(
        std::vector<std::string>{"Office Laser"}, "Office Laser"));
    EXPECT_EQ(print::startPrinter(), "Office Laser");
}

TEST_F(Windows, PrintSettingsWindow) {
    print::setPrintToFileSetting(""); // printing to printers: their names are shown
    // The second name holds quotes, a semicolon and spaces, so the checks below show that it
    // reaches the label, the saved choice and the preferences action unchanged.
    print::setPrinterCatalog(std::make_shared<print::FixedPrinterCatalog>(
        std::vector<std::string>{"Office Laser", "Shop \"Front\" Printer; rm -rf ~"}, "Office Laser"));
    print::FRM_PrnSet form;
    std::vector<std::string> preferencesFor;
    // The action is replaced by one that notes the name, so the click on cmdDOS can be checked by
    // what it was given.
    form.setPreferencesAction([&](const std::string& name) { preferencesFor.push_back(name); });
    form.prepare("Office Laser");
    form.show();
    EXPECT_EQ(form.findChild<QLabel*>("lblNowPrinter")->text(), "Office Laser");
    EXPECT_TRUE(form.findChild<QListWidget*>("lstPrnSel")->isHidden());
    shoot(form, "FRM_PrnSet");
    form.findChild<QPushButton*>("cmdPrnSel")->click();
    auto* list = form.findChild<QListWidget*>("lstPrnSel");
    EXPECT_FALSE(list->isHidden());
    // isHidden is asked rather than isVisible because it tells the widget's own state, whether or
    // not the window around it is on screen.
    EXPECT_TRUE(form.findChild<QPushButton*>("cmdEsc")->isHidden());
    EXPECT_EQ(list->currentRow(), 0);
    shoot(form, "FRM_PrnSet_list");
    // Cancelling the list brings back the first view and keeps the printer, although a row was
    // current in the list.
    form.findChild<QPushButton*>("cmdSenCan")->click();
    EXPECT_TRUE(list->isHidden());
    EXPECT_FALSE(form.findChild<QPushButton*>("cmdEsc")->isHidden());
    EXPECT_EQ(form.currentPrinter(), "Office Laser");
    form.show();
    form.findChild<QPushButton*>("cmdPrnSel")->click();
    list->setCurrentRow(1);
    form.findChild<QPushButton*>("cmdSenSen")->click();
    const std::string odd = "Shop \"Front\" Printer; rm -rf ~";
    EXPECT_EQ(form.currentPrinter(), odd);
    EXPECT_EQ(print::engine().printerName(), odd);
    EXPECT_EQ(print::savedPrinter(), odd);
    EXPECT_EQ(form.findChild<QLabel*>("lblNowPrinter")->text().toStdString(), odd);
    // The preferences get the name as data, whatever it holds.
    form.findChild<QPushButton*>("cmdDOS")->click();
    EXPECT_EQ(preferencesFor, std::vector<std::string>{odd});
}

// Printing into PDF files: the window says so where the printer is shown,
// before and after a printer is chosen by keys (the choice is still kept
// for when printing goes to a printer again).
TEST_F(Windows, PrintSettingsWindowSaysPrintingGoesToPdfFiles) {
    print::FRM_PrnSet form;
    form.prepare("Office Laser");
    form.show();
    // Qt gives keyboard focus only within the active window, so the window is activated before the
    // setFocus calls below.
    QApplication::setActiveWindow(&form);
    auto* shown = form.findChild<QLabel*>("lblNowPrinter");
    // SetUp left the print-to-file base at out/job.pdf: the label takes its pattern from the file
    // name, the tooltip shows the folder.
    EXPECT_EQ(shown->text().toStdString(), "PDFファイルに出力（job-NNN.pdf）");
    EXPECT_EQ(shown->toolTip().toStdString(), printBase.parent_path().string());
    shoot(form, "FRM_PrnSet_PDF");
    auto* listButton = form.findChild<QPushButton*>("cmdPrnSel");
    listButton->setFocus();
    QTest::keyClick(listButton, Qt::Key_Space);
    auto* list = form.findChild<QListWidget*>("lstPrnSel");
    ASSERT_FALSE(list->isHidden());
    list->setFocus();
    // The list starts on row 0, "Office Laser", so one Down reaches row 1.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentItem()->text(), "Label Printer 2");
    auto* chooseButton = form.findChild<QPushButton*>("cmdSenSen");
    chooseButton->setFocus();
    QTest::keyClick(chooseButton, Qt::Key_Space);
    EXPECT_EQ(form.currentPrinter(), "Label Printer 2");
    EXPECT_EQ(print::savedPrinter(), "Label Printer 2");
    EXPECT_EQ(shown->text().toStdString(), "PDFファイルに出力（job-NNN.pdf）");
}

TEST_F(Windows, FontChooser) {
    print::FRM_FontGet form;
    form.fill({"ＭＳ 明朝", "ＭＳ ゴシック", "IPAexGothic", "Arial-Narrow"}, "ＭＳ ゴシック");
    form.show();
    auto* list = form.findChild<QListWidget*>("list1");
    EXPECT_EQ(list->currentItem()->text(), "ＭＳ ゴシック");
    shoot(form, "FRM_FontGet");
    // Both the selection and the current row are cleared, so the button finds no font by either
    // route and must ask for one.
    list->clearSelection();
    list->setCurrentRow(-1);
    form.findChild<QPushButton*>("cmdSen")->click();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "フォントが選択されていません");
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.result(), "");
    list->setCurrentRow(0);
    // The signal is emitted directly in place of a mouse double click. The expected name is read
    // from the item, so the test does not fix the order of the list.
    Q_EMIT list->itemDoubleClicked(list->item(0));
    EXPECT_EQ(form.result(), "SEN");
    EXPECT_EQ(form.chosen(), list->item(0)->text().toStdString());
    form.show();
    // Esc must replace the "SEN" left by the earlier choice, not merely leave the result alone.
    pressKey(form, Qt::Key_Escape);
    EXPECT_EQ(form.result(), "CAN");
}

TEST_F(Windows, ProgressWindowBreakButton) {
    print::FRM_P3keis2 form;
    form.setWindowTitle("TMVP400P");
    form.setTitles("顧客一覧表", "印刷しています。しばらくお待ちください");
    form.setPage(12);
    form.show();
    shoot(form, "FRM_P3keis2", 20); // coloured titles, little black
    // The answer is queued before the key, because the box is asked while the key is handled; with
    // an empty queue it would be answered OK.
    answer(ui::Answer::Cancel);
    pressKey(form, Qt::Key_Escape);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "印刷を中断してもよろしいですか？");
    EXPECT_TRUE(form.isVisible()); // Cancel: printing goes on
}

TEST_F(Windows, PreviewPictures) {
    auto& env = print::printState().env;
    env.intHideDebug = 0;
    env.strNextCaption = "次頁";
    // SP_P2Out takes no record, so the job is described in this shared one before "OPN" and its
    // line number is changed between calls.
    auto& w = print::printState().p2;
    w.strIOkbn = "SCR";
    w.intSyoSiki = 1;
    w.sngImjp = 10;
    w.intLineSu = 40;
    w.strFmtFile = formatFile.string();
    ASSERT_EQ(print::SP_P2Out("OPN"), "OK");
    const char* lines[] = {"　　　　　　　　　　　顧客一覧表　　　　　　　２０２６年１２月１７日",
                           "┌────┐┌──────────┐┌──────────────┐",
                           "│会員番号││お名前　　　　　　　││ご住所　　　　　　　　　　　│",
                           "│０００１││山田　太郎　　　　　││東京都千代田区丸の内１－１　│",
                           "│０００２││鈴木　花子　　　　　││大阪府大阪市北区梅田２－２　│",
                           "└────┘└──────────┘└──────────────┘"};
    for (int i = 0; i < 6; ++i) {
        w.intLineNo = static_cast<std::int16_t>(i + 1);
        print::SP_P2Out("PRN", lines[i]);
    }
    // "KAI" waits in the preview, so the clicks are scheduled before it. cmdNEXTPAGE ends the
    // wait, and "KAI" then answers "NT"; without that click the test would not go on.
    QTimer::singleShot(0, [] {
        auto& form = *print::engine().preview();
        form.resize(1100, 800);
        form.button("cmdZoom75")->click();
        shoot(form, "FRM_P3keis1");
        form.button("cmdNEXTPAGE")->click();
    });
    EXPECT_EQ(print::SP_P2Out("KAI"), "NT");
    print::SP_P2Out("CLS");

    // The small preview with a postcard.
    print::P3KeisParm& p = print::printState().keis;
    // p refers to the shared record, so the assignment overwrites it in place for the second job.
    p = jobParm("SCR", 5);
    p.intPrevKind = 1;
    ASSERT_EQ(keis("OPN", " ", p), "OK");
    p.strKMkubun = "MOJ";
    p.intFontNo = 2;
    p.sngImjp = 16;
    const char* digits[] = {"１", "２", "３", "４", "５", "６", "７"};
    for (int i = 0; i < 7; ++i) {
        p.sngY1 = 8.2f;
        // The digits stand 7 apart, with the fourth moved by 0.8: 34, 41, 48, 55.8, 62, 69, 76.
        p.sngX1 = float(34 + 7 * i + (i == 3 ? 0.8 : 0));
        keis("PRN", digits[i], p);
    }
    p.intFontNo = 1;
    p.sngImjp = 20;
    const char* name = "山田太郎様";
    int k = 0;
    for (const auto& c : print::splitChars(name)) {
        // The name runs downwards, one call per character at the same sngX1: the five characters
        // stand at 23, 31, 39, 47 and 55.
        p.sngY1 = float(23 + 8 * k++);
        p.sngX1 = 45;
        keis("PRN", c, p);
    }
    QTimer::singleShot(0, [] {
        auto& form = *print::engine().preview();
        shoot(form, "FRM_P3keishg");
        form.button("cmdNEXTPAGE")->click();
    });
    EXPECT_EQ(keis("KAI", " ", p), "NT");
    // Closes the job after its last preview, as "CLS" did for the first one.
    keis("CLS", " ", p);
}

} // namespace
} // namespace tmv::test
