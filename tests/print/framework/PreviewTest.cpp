// The preview windows as the "SCR" device, driven offscreen: paging back and
// forth through recorded pages, "NT" on the newest page, printing one page
// from the preview (one hook call with that page's keys), breaks, the small
// preview, zoom and debug buttons, and the dump through the page writer.
#include "tests/print/framework/PrintFixture.h"

#include "print/framework/PageWriter.h"
#include "print/framework/PreviewWindows.h"

#include "tests/support/TextFits.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include <fstream>
#include <functional>
#include <memory>

namespace tmv::test {
namespace {

using print::P3KeisParm;

// Runs the steps one after another inside the preview's wait, each after the
// events of the one before.
void script(std::vector<std::function<void()>> steps) {
    // The steps, the position and the function that runs them are held by shared pointers because
    // script() returns before the first step runs; the timer callbacks need them later, inside the
    // wait.
    auto list = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
    auto index = std::make_shared<std::size_t>(0);
    auto next = std::make_shared<std::function<void()>>();
    *next = [list, index, next] {
        if (*index >= list->size())
            return;
        // The position moves on before the step runs, so an event loop entered by the step can't
        // make it run twice.
        auto step = (*list)[(*index)++];
        step();
        // The next step is queued only once this one has returned, so a click's direct effects are
        // complete before the following step looks at the window.
        QTimer::singleShot(0, *next);
    };
    // Nothing has run yet at this point: the first step starts when the next KAI enters its event
    // loop. That is why the tests call script() just before KAI; with no step to answer it, the
    // wait would go on.
    QTimer::singleShot(0, *next);
}

// Fixture for jobs on the "SCR" device. What the engine draws is also recorded in the canvas, so a
// test can compare the drawn text or lines with the state of the window's controls.
class Preview : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        print::engine().setTap(&canvas);
    }
    // The shared record, as the programs use it, opened on the preview.
    P3KeisParm& open(int prevKind = 0) {
        // A reference, not a copy: a test that changes p changes the shared record itself. The
        // assignment below replaces the whole record, so intPrevKind has to be set after it and
        // before OPN.
        P3KeisParm& p = print::printState().keis;
        p = jobParm("SCR");
        p.intPrevKind = static_cast<std::int16_t>(prevKind);
        EXPECT_EQ(keis("OPN", " ", p), "OK");
        return p;
    }
    // Draws one text naming page n and leaves the page open; the caller's KAI ends it. Calling it
    // twice without KAI puts both texts on the same page.
    void page(P3KeisParm& p, int n) {
        p.strKMkubun = "MOJ";
        p.intFontNo = 1;
        p.sngImjp = 12;
        p.sngY1 = 10;
        p.sngX1 = 10;
        keis("PRN", "第" + std::to_string(n) + "頁の内容", p);
        // The key is seven digits for a one-digit n, so 3 gives "0000003". It is set before KAI,
        // and the print hook later reports the page under it.
        p.strPageKey[1] = "000000" + std::to_string(n);
    }
    // Valid only while the windows are loaded: after unloadWindows() preview() is null and must
    // not be dereferenced.
    print::PreviewForm& form() { return *print::engine().preview(); }
    void click(const char* name) { form().button(name)->click(); }
    // Sent straight to the form and handled before the call returns, so neither keyboard focus nor
    // an active window is needed offscreen.
    void key(int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(&form(), &press);
    }
    // The canvas keeps adding operations, so the last text belongs to the latest drawing. With one
    // text per page, that tells which page was really redrawn, independently of the page label.
    QString lastText() const {
        const auto texts = canvas.of(DrawOp::Text);
        return texts.empty() ? QString() : texts.back().text;
    }
    RecordingCanvas canvas{false};
};

TEST_F(Preview, PagingThroughRecordedPages) {
    P3KeisParm& p = open();
    page(p, 1);
    script({[&] { click("cmdNEXTPAGE"); }});
    EXPECT_EQ(keis("KAI", " ", p), "NT");
    page(p, 2);
    // Page Down answers the wait just as the next-page button did for page 1.
    script({[&] { key(Qt::Key_PageDown); }});
    EXPECT_EQ(keis("KAI", " ", p), "NT");
    page(p, 3);
    std::vector<QString> seen;
    std::vector<bool> prevEnabled;
    // Pairs the page number on the label with the text last drawn, for example "2頁:第2頁の内容", so a
    // label that moved without a redraw would show up.
    auto note = [&] {
        seen.push_back(form().label("IMAPAGE")->text() + ":" + lastText());
        prevEnabled.push_back(form().button("cmdMAEPAGE")->isEnabled());
    };
    // The walk is 3, 2, 1, 1, 2, 3, with one note at each stop. Next on pages 1 and 2 only moves
    // forward through the record; the last click, on the newest page, ends the wait with "NT".
    script({note, [&] { click("cmdMAEPAGE"); }, note, [&] { click("cmdMAEPAGE"); }, note,
            [&] { key(Qt::Key_PageUp); }, note, // page 1: the button is off, the key does nothing
            [&] { click("cmdNEXTPAGE"); }, note, [&] { click("cmdNEXTPAGE"); }, note,
            [&] { click("cmdNEXTPAGE"); }});
    EXPECT_EQ(keis("KAI", " ", p), "NT");
    EXPECT_EQ(seen, (std::vector<QString>{"3頁:第3頁の内容", "2頁:第2頁の内容", "1頁:第1頁の内容",
                                          "1頁:第1頁の内容", "2頁:第2頁の内容", "3頁:第3頁の内容"}));
    EXPECT_EQ(prevEnabled, (std::vector<bool>{true, true, false, false, true, true}));
    EXPECT_EQ(keis("CLS", " ", p), "OK");
    EXPECT_TRUE(host.pages.empty()); // a preview alone prints nothing
    // A print program's end unloads the windows; the next job loads them again.
    print::engine().unloadWindows();
    EXPECT_EQ(print::engine().preview(), nullptr);
    P3KeisParm& again = open();
    EXPECT_NE(print::engine().preview(), nullptr);
    keis("CLS", " ", again);
}

// Checks that printing an old page and the newest one gives one document and one hook call each,
// while page 2, only passed through, gives neither.
TEST_F(Preview, PrintingOnePageCallsTheHookOnceWithItsKeys) {
    P3KeisParm& p = open();
    for (int n = 1; n <= 2; ++n) {
        page(p, n);
        script({[&] { click("cmdNEXTPAGE"); }});
        ASSERT_EQ(keis("KAI", " ", p), "NT");
    }
    page(p, 3);
    // The list of printed files belongs to the engine and may hold earlier jobs' files, so the
    // test counts from here.
    const std::size_t filesBefore = print::engine().printedFiles().size();
    QString zoomAfterPrint;
    // The zoom is moved away from 100 first, so that reading 100 after the print proves it was set
    // back.
    script({[&] { click("cmdZoom125"); }, [&] { click("cmdMAEPAGE"); }, [&] { click("cmdMAEPAGE"); },
            [&] { click("cmdPrint"); }, // page 1, an older page
            [&] { zoomAfterPrint = form().zoomText(); }, [&] { click("cmdNEXTPAGE"); },
            [&] { click("cmdNEXTPAGE"); },
            [&] { click("cmdPrint"); }, // page 3, the newest, whose KAI is waiting
            [&] { click("cmdNEXTPAGE"); }});
    EXPECT_EQ(keis("KAI", " ", p), "NT");
    keis("CLS", " ", p);
    EXPECT_EQ(zoomAfterPrint, "100");
    // Each page is handed over before its own document ends, so the
    // program records it with that document.
    EXPECT_EQ(host.events, (std::vector<std::string>{"page 0000001", "document accepted", "page 0000003",
                                                     "document accepted"}));
    const auto& files = print::engine().printedFiles();
    ASSERT_EQ(files.size(), filesBefore + 2); // every page printed from the preview is a document
    for (int i = 0; i < 2; ++i) {
        // Files are listed in printing order: offset 0 is page 1, offset 1 is page 3.
        const std::string pdf = files[filesBefore + i];
        EXPECT_NE(runTool({"pdfinfo", pdf}).find("Pages:           1"), std::string::npos);
        const std::string text = runTool({"pdftotext", "-raw", pdf, "-"});
        EXPECT_NE(text.find(i == 0 ? "第1頁の内容" : "第3頁の内容"), std::string::npos) << text;
    }
}

// A page printed from the preview whose document cannot be begun (a file
// where the output folder should be) is told once, not once for each of its
// items, hands no page over and leaves the preview waiting on that page.
TEST_F(Preview, APageThatCannotBePrintedIsToldOnce) {
    P3KeisParm& p = open();
    page(p, 1);
    page(p, 2); // two texts on the page
    const fs::path blocker = home->path() / "blocker";
    // The temporary stream closes at the end of this statement, so the plain file exists before
    // the job tries to use its path as a folder.
    std::ofstream(blocker) << "a file where the folder should be";
    print::setPrintToFileSetting((blocker / "job.pdf").string());
    bool stillWaiting = false;
    // The failed print doesn't answer the wait, so a further click is needed to let KAI return.
    script({[&] { click("cmdPrint"); }, [&] { stillWaiting = form().waiting(); }, [&] { click("cmdNEXTPAGE"); }});
    EXPECT_EQ(keis("KAI", " ", p), "NT");
    keis("CLS", " ", p);
    EXPECT_TRUE(stillWaiting);
    const auto told = messageTexts();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("プリンタに出力できません", 0), 0u) << told[0];
    EXPECT_EQ(host.events, std::vector<std::string>{"document refused"});
}

TEST_F(Preview, BreakFromThePreview) {
    P3KeisParm& p = open();
    page(p, 1);
    bool stillWaiting = false;
    // Answers are used in the order queued: Cancel goes to the question raised by Escape, Ok to
    // the one raised by the break button.
    answer(ui::Answer::Cancel);
    answer(ui::Answer::Ok);
    script({[&] { key(Qt::Key_Escape); }, // Cancel: the page stays
            [&] { stillWaiting = form().waiting(); }, [&] { click("cmdBreak"); }});
    EXPECT_EQ(keis("KAI", " ", p), "BR");
    EXPECT_TRUE(stillWaiting);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "表示を中断します。よろしいですか？");
    // No script is queued from here on: after a break PRN and KAI return "BR" without waiting for
    // the user, and CLS still ends the job normally.
    EXPECT_EQ(keis("PRN", "もう描かない", p), "BR");
    EXPECT_EQ(keis("KAI", " ", p), "BR");
    EXPECT_EQ(keis("CLS", " ", p), "OK");
}

TEST_F(Preview, ClosedWithoutAnAnswer) {
    P3KeisParm& p = open();
    page(p, 1);
    script({[&] { form().close(); }});
    EXPECT_EQ(keis("KAI", " ", p), ""); // no answer: the page number stays
    EXPECT_EQ(print::engine().currentPage(), 1);
    keis("CLS", " ", p);
}

// Kind 1 opens the small window. Its previous-page button is off and Page Up leaves it waiting,
// while Escape asks the same question as in the large one.
TEST_F(Preview, SmallPreviewAndButtonSettings) {
    auto& env = print::printState().env;
    env.strNextCaption = "次頁";
    env.intHideDebug = 1;
    P3KeisParm& p = open(1);
    page(p, 1);
    QString caption, printCaption, breakCaption, kind;
    bool prevOn = true, waiting = false;
    // One answer is enough, since only Escape asks something; the single message checked below
    // confirms that Page Up asked nothing.
    answer(ui::Answer::Cancel);
    script({[&] {
                kind = form().objectName();
                caption = form().button("cmdNEXTPAGE")->text();
                printCaption = form().button("cmdPrint")->text();
                breakCaption = form().button("cmdBreak")->text();
                prevOn = form().button("cmdMAEPAGE")->isEnabled();
            },
            [&] { key(Qt::Key_PageUp); }, [&] { key(Qt::Key_Escape); }, [&] { waiting = form().waiting(); },
            [&] { click("cmdNEXTPAGE"); }});
    EXPECT_EQ(keis("KAI", " ", p), "NT");
    EXPECT_EQ(kind, "FRM_P3keishg");
    EXPECT_EQ(caption, "次頁");
    EXPECT_EQ(printCaption, "このデータを印刷");
    EXPECT_EQ(breakCaption, "閉じる");
    EXPECT_FALSE(prevOn);
    EXPECT_TRUE(waiting);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "表示を中断します。よろしいですか？");
    // Cleared while the job is open: the next page shows the default caption, so the setting is
    // read again after OPN.
    env.strNextCaption.clear();
    page(p, 2);
    script({[&] { caption = form().button("cmdNEXTPAGE")->text(); }, [&] { click("cmdNEXTPAGE"); }});
    keis("KAI", " ", p);
    EXPECT_EQ(caption, "中 断");
    keis("CLS", " ", p);
}

TEST_F(Preview, ZoomAndDebugButtons) {
    print::printState().env.intHideDebug = 0;
    P3KeisParm& p = open();
    page(p, 1);
    QString atFive, at495, fitWidth;
    int drawnWidth = 0;
    script({[&] {
                // The label is written directly to start from the ends of the range: the zoom
                // stays at 5 and at 495 when these buttons are clicked.
                form().findChild<QLabel*>("lblZoom")->setText("5");
                click("cmdZoom48");
                atFive = form().zoomText();
            },
            [&] {
                form().findChild<QLabel*>("lblZoom")->setText("495");
                click("cmdZoom125");
                at495 = form().zoomText();
            },
            [&] {
                click("cmdZoom75");
                fitWidth = form().zoomText();
                drawnWidth = form().paper().width();
            },
            [&] {
                form().findChild<QComboBox*>("cboKANKAKU")->setEditText("x");
                click("cmdGRID");
            },
            [&] {
                // Only the boxes are changed here, and the message is now the one about them, not
                // the one about the interval.
                form().findChild<QCheckBox*>("chkTATE")->setChecked(false);
                form().findChild<QCheckBox*>("chkYOKO")->setChecked(false);
                click("cmdGRID");
            },
            [&] { click("cmdNEXTPAGE"); }});
    EXPECT_EQ(keis("KAI", " ", p), "NT");
    keis("CLS", " ", p);
    EXPECT_EQ(atFive, "5");
    EXPECT_EQ(at495, "495");
    // The fit gives the paper 99 % of the mother's width, as a whole percentage. A mother of 15000
    // twips would give 99 × 15000 / 11907 = 124.7, so 125. The window outlives CLS, so form() can
    // still be asked.
    const double expected = 99.0 * form().motherWidthTwips() / (210 * 56.7);
    EXPECT_EQ(fitWidth.toInt(), static_cast<int>(std::lround(expected)));
    // 15 twips make one pixel at 96 dots per inch; at 125 % the paper would be 11907 × 1.25 / 15 =
    // 992 pixels wide, with one pixel allowed for rounding.
    EXPECT_NEAR(drawnWidth, 210 * 56.7 * std::lround(expected) / 100 / 15, 1);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "間隔が指定されていません");
    EXPECT_EQ(messages[1].text, "縦、横両方チェックされていません");
}

TEST_F(Preview, MousePositionInMillimetresAndTheRubberBand) {
    print::printState().env.intHideDebug = 1;
    P3KeisParm& p = open();
    page(p, 1);
    QString x, y;
    // Both start as the opposite of what is expected, so the test fails if the script never runs.
    bool bandShownHidden = true, bandShownDebug = false;
    auto* paper = form().findChild<QWidget*>("YOUSI");
    auto mouse = [&](QEvent::Type type, double xmm, double ymm) {
        const double ppm = 96 / 25.4; // 100 %: the paper at 96 dots per inch
        const QPointF at(xmm * ppm, ymm * ppm);
        // A move is sent with no button held, a press with the left one held.
        QMouseEvent e(type, at, paper->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(paper, &e);
    };
    auto* band = form().findChild<QWidget*>("KAKOI");
    script({[&] {
                mouse(QEvent::MouseButtonPress, 50, 50);
                bandShownHidden = band->isVisible();
                // Switched between two identical presses on the open window: the band depends on
                // the setting at the moment of the press.
                print::printState().env.intHideDebug = 0;
                mouse(QEvent::MouseButtonPress, 50, 50);
                bandShownDebug = band->isVisible();
                // 3 mm origin + 15 mm margin + 20 mm; 6.5 mm + 10 mm + 30 mm.
                mouse(QEvent::MouseMove, 38, 46.5);
                x = form().findChild<QLabel*>("lblX")->text();
                y = form().findChild<QLabel*>("lblY")->text();
            },
            [&] { click("cmdNEXTPAGE"); }});
    keis("KAI", " ", p);
    keis("CLS", " ", p);
    EXPECT_FALSE(bandShownHidden);
    EXPECT_TRUE(bandShownDebug);
    // One pixel is 25.4 / 96 = 0.26 mm, so the tolerance allows about one pixel of rounding.
    EXPECT_NEAR(x.toDouble(), 20, 0.3);
    EXPECT_NEAR(y.toDouble(), 30, 0.3);
}

TEST_F(Preview, GridDrawnWithRecordComesBackOnReplay) {
    print::printState().env.intHideDebug = 0;
    P3KeisParm& p = open();
    page(p, 1);
    std::size_t linesAfterGrid = 0, linesAfterRedisplay = 0;
    script({[&] {
                form().findChild<QComboBox*>("cboKANKAKU")->setEditText("50");
                form().findChild<QCheckBox*>("chkTATE")->setChecked(true);
                form().findChild<QCheckBox*>("chkYOKO")->setChecked(true);
                // Emptied so that only the lines drawn by this click are counted.
                canvas.ops.clear();
                click("cmdGRID");
                linesAfterGrid = canvas.of(DrawOp::Line).size();
            },
            [&] {
                // Emptied again: the zoom button redraws the page from its record, so ten lines
                // here mean that the grid was recorded with the page.
                canvas.ops.clear();
                click("cmdZoom100");
                linesAfterRedisplay = canvas.of(DrawOp::Line).size();
            },
            [&] { click("cmdNEXTPAGE"); }});
    keis("KAI", " ", p);
    keis("CLS", " ", p);
    // 180 mm wide / 50 -> 4 verticals, 277 mm high / 50 -> 6 horizontals.
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(linesAfterGrid, 10u);
    EXPECT_EQ(linesAfterRedisplay, 10u);
}

TEST_F(Preview, DumpPagePrintedByTheWriter) {
    auto& w = print::printState().p2;
    w.strIOkbn = "SCR";
    w.intSyoSiki = 1;
    w.sngImjp = 10;
    w.intLineSu = 40;
    w.strFmtFile = formatFile.string();
    print::printState().env.intHideDebug = 0;
    ASSERT_EQ(print::SP_P2Out("OPN"), "OK");
    // One merged cell in entry 1, with different column and row numbers so that exchanging them in
    // the dump would be noticed.
    print::printState().table.intMergeSu = 1;
    print::printState().table.intMrgCol1[1] = 2;
    print::printState().table.intMrgRow1[1] = 3;
    w.intLineNo = 1;
    print::SP_P2Out("PRN", "本文");
    QString dumpText;
    script({[&] { click("cmdDBG"); },
            [&] {
                // Joins the texts in drawing order, each closed by "|", so the check below also
                // proves that the two dump lines follow each other directly. The page's own text
                // is in there too, hence a search rather than an exact match.
                for (const auto& op : canvas.of(DrawOp::Text))
                    dumpText += op.text + "|";
                click("cmdNEXTPAGE");
            }});
    EXPECT_EQ(print::SP_P2Out("KAI"), "NT");
    print::SP_P2Out("CLS");
    EXPECT_TRUE(dumpText.contains("セル結合の実行回数 = 1|開始セル 列、行 2 , 3|")) << dumpText.toStdString();
}

} // namespace
} // namespace tmv::test
