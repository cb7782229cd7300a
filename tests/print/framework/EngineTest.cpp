// The ruled-line engine on the printer device: what each item draws (seen
// through a recording canvas, in page twips), the answers and their side
// effects, breaks, the format file, the text-file device, the record of calls
// and the end-of-page hook.
#include "tests/print/framework/PrintFixture.h"

#include "print/framework/ProgressWindow.h"

#include "platform/codec/Cp932.h"

#include <QImage>

#include <cmath>
#include <sys/stat.h>
#include <fstream>
#include <numbers>

namespace tmv::test {
namespace {

using print::P3KeisParm;

class Engine : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        print::engine().setTap(&canvas);
    }
    P3KeisParm open(const std::string& device = "LPT", int format = 1) {
        P3KeisParm p = jobParm(device, format);
        EXPECT_EQ(keis("OPN", " ", p), "OK");
        return p;
    }
    std::string text(P3KeisParm& p, const std::string& kind, float y, float x, const std::string& t,
                     int font = 1, float size = 10) {
        p.strKMkubun = kind;
        p.intFontNo = static_cast<std::int16_t>(font);
        p.sngImjp = size;
        p.sngY1 = y;
        p.sngX1 = x;
        return keis("PRN", t, p);
    }
    std::string graphic(P3KeisParm& p, const std::string& grf, float y1, float x1, float y2, float x2,
                        int width = 1, int style = 0) {
        p.strKMkubun = "GRF";
        p.strGRFkind = grf;
        p.sngY1 = y1, p.sngX1 = x1, p.sngY2 = y2, p.sngX2 = x2;
        p.intLineWidth = static_cast<std::int16_t>(width);
        p.intLineStyle = static_cast<std::int16_t>(style);
        return keis("PRN", "DUMMY", p);
    }
    RecordingCanvas canvas{true};
};

TEST_F(Engine, OpenResetsTheCallersFontAndFill) {
    P3KeisParm p = jobParm("LPT");
    p.intFontNo = 3;
    p.sngImjp = 12;
    p.intFillStyle = 0;
    p.intVertical = 1;
    ASSERT_EQ(keis("OPN", " ", p), "OK");
    EXPECT_EQ(p.intVertical, 0);
    EXPECT_EQ(p.intFontNo, 1);
    EXPECT_EQ(p.intFontStyle, 0);
    EXPECT_EQ(p.sngImjp, 1.0f);
    EXPECT_EQ(p.intFillStyle, 1);
    // STS publishes the page and the 1-point cell of OPN.
    keis("STS", " ", p);
    const auto& env = print::printState().env;
    EXPECT_EQ(env.intRecCount, 1); // the OPN itself
    EXPECT_EQ(env.lngCharWid, 20);
    EXPECT_EQ(env.intPaperLen, 297);
    EXPECT_EQ(env.intLinesPerPage, 40);
    EXPECT_FLOAT_EQ(env.sngTwipsPerMm, 56.7f);
    keis("CLS", " ", p);
}

TEST_F(Engine, VerticalCharactersKeepTheirFormOnReplay) {
    P3KeisParm p = open();
    p.strKMkubun = "MOJ";
    p.sngImjp = 12;
    p.intVertical = 1;
    std::string bar = "ー";
    keis("PRN", bar, p);
    p.intVertical = 0;
    std::string plain = "ー";
    keis("PRN", plain, p);
    keis("CLS", " ", p);
    const auto drawn = canvas.of(DrawOp::Text);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_TRUE(drawn[0].vertical);
    EXPECT_FALSE(drawn[1].vertical);
    RecordingCanvas replay(true);
    print::engine().renderPage(1, replay, 100);
    const auto again = replay.of(DrawOp::Text);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_TRUE(again[0].vertical);
    EXPECT_FALSE(again[1].vertical);
}

TEST_F(Engine, TextsOnTheCharacterGrid) {
    P3KeisParm p = open();
    // Margins 15 left, 10 top: x = 850.5 -> 850, y = 567.
    text(p, "MOJ", 0, 0, "AB全");
    p.intCharGap = 10;
    text(p, "MOJ", 10, 0, "AB全");
    p.intCharGap = -2;
    text(p, "MOJ", 20, 0, "AB全", 4); // proportional: one piece
    p.lngTextColor = 0x0000FF;
    text(p, "MOJ", 30, 0, "赤");
    EXPECT_EQ(p.lngTextColor, 0u); // colours hold for one PRN
    p.intFontStyle = 2;
    text(p, "MOJ", 40, 0, "太字");
    p.intFontStyle = 0;
    p.strFontName = "ＭＳ ゴシック";
    text(p, "MOJ", 50, 0, "名前で", 0);
    p.strFontName = "No Such Font";
    text(p, "MOJ", 60, 0, "無い書体", 0);
    keis("CLS", " ", p);
    const auto texts = canvas.of(DrawOp::Text);
    ASSERT_EQ(texts.size(), 7u);
    EXPECT_EQ(texts[5].font.family(), "ＭＳ ゴシック"); // drawn with IPAGothic by the font mapping
    EXPECT_EQ(texts[6].font.family(), "ＭＳ ゴシック"); // an unknown font: the previous one stays
    EXPECT_EQ(texts[0].xs, (std::vector<double>{850, 950, 1050}));
    EXPECT_EQ(texts[0].y, 567);
    EXPECT_EQ(texts[0].font.family(), "IPAMincho");
    EXPECT_EQ(texts[0].font.pixelSize(), 200);
    EXPECT_EQ(texts[1].xs, (std::vector<double>{850, 978, 1106})); // 257 and 128
    EXPECT_FALSE(texts[2].perChar);
    EXPECT_EQ(texts[2].font.family(), "IPAPGothic");
    EXPECT_EQ(texts[3].color, QColor(255, 0, 0)); // &H0000FF is red
    EXPECT_FALSE(texts[3].font.bold());
    EXPECT_TRUE(texts[4].font.bold());
}

// Fonts switching back and forth between items: each item is drawn in its
// own family, size and style, also when an earlier item had the same look.
TEST_F(Engine, EachItemHasItsOwnFont) {
    struct Item {
        int font;
        float size;
        int style;
        const char* family;
        int pixels; // the size in twips
        bool bold;
    };
    const Item items[] = {
        {1, 10, 0, "IPAMincho", 200, false}, {2, 12, 2, "IPAGothic", 240, true},
        {1, 10, 0, "IPAMincho", 200, false}, {2, 12, 0, "IPAGothic", 240, false},
        {2, 10, 2, "IPAGothic", 200, true},  {1, 12, 2, "IPAMincho", 240, true},
    };
    P3KeisParm p = open();
    for (const Item& it : items) {
        p.intFontStyle = static_cast<std::int16_t>(it.style);
        text(p, "MOJ", 0, 0, "字", it.font, it.size);
    }
    keis("CLS", " ", p);
    const auto texts = canvas.of(DrawOp::Text);
    ASSERT_EQ(texts.size(), std::size(items));
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(texts[i].font.family(), items[i].family) << i;
        EXPECT_EQ(texts[i].font.pixelSize(), items[i].pixels) << i;
        EXPECT_EQ(texts[i].font.bold(), items[i].bold) << i;
        EXPECT_FALSE(texts[i].font.kerning()) << i;
    }
}

// A new job starts plain, whatever style the items of the job before left.
TEST_F(Engine, ANewJobDoesNotTakeTheStyleTheJobBeforeLeft) {
    P3KeisParm p = open();
    p.intFontStyle = 3;
    text(p, "MOJ", 0, 0, "太", 1, 10);
    keis("CLS", " ", p);
    P3KeisParm next = open();
    text(next, "MOJ", 0, 0, "細", 1, 10);
    keis("CLS", " ", next);
    const auto texts = canvas.of(DrawOp::Text);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_TRUE(texts[0].font.bold());
    EXPECT_TRUE(texts[0].font.underline());
    EXPECT_FALSE(texts[1].font.bold());
    EXPECT_FALSE(texts[1].font.underline());
}

TEST_F(Engine, SpreadTexts) {
    P3KeisParm p = open();
    p.sngY2 = 1;
    p.sngX2 = 40;
    text(p, "KIN", 0, 10, "ABCD");
    p.sngY2 = 0.5f;
    p.sngX2 = 40;
    text(p, "KIN", 10, 10, "EFGH");
    p.sngY2 = 1;
    p.sngX2 = 60; // vertical: the end position downwards
    text(p, "KIT", 20, 0, "縦書き");
    p.sngX2 = 60;
    p.sngY2 = 0;
    text(p, "KIN", 70, 10, "一"); // one character: no step to divide
    keis("CLS", " ", p);
    const auto texts = canvas.of(DrawOp::Text);
    ASSERT_GE(texts.size(), 5u);
    // x1 = 25 mm -> 1417.5 -> 1418, x2 = 55 mm -> 3118.5 -> 3118, step 500.
    EXPECT_EQ(texts[0].xs, (std::vector<double>{1418, 1918, 2418, 2918}));
    const auto rects = canvas.of(DrawOp::Rect);
    ASSERT_EQ(rects.size(), 2u); // the KIN frame (not for sngY2 0.5) and the KIT frame
    EXPECT_EQ(rects[0].rect, QRectF(QPointF(1418, 567), QPointF(3118, 767)));
    // KIT: three characters from y1 = 30 mm (1701) to y2 = 70 mm (3969).
    EXPECT_EQ(texts[2].y, 1701);
    EXPECT_EQ(texts[3].y, 1701 + 1034);
    EXPECT_EQ(texts.back().xs, (std::vector<double>{1418}));
}

TEST_F(Engine, GraphicsAreDrawnAfterTheTextsAtPageEnd) {
    P3KeisParm p = open();
    graphic(p, "LIN", 0, 0, 0, 100, 2, 0);   // solid: once, three times as thick on paper
    graphic(p, "LIN", 10, 0, 10, 100, 2, 2); // dotted: six copies one twip apart
    text(p, "MOJ", 50, 0, "後から");
    p.intFillStyle = 0;
    p.lngFillColor = 0x00FF00;
    graphic(p, "BOX", 20, 0, 30, 50, 1, 0);
    p.sngImjp = 10;
    text(p, "MMJ", 60, 20, "済");
    graphic(p, "EN1", 80, 50, 10, 0);
    graphic(p, "EN2", 80, 50, 10, 0);
    graphic(p, "LIN", 90, 0, 90, 100, 0, 0); // width 0: an unknown line kind, nothing drawn
    EXPECT_EQ(keis("KAI", " ", p), "");
    keis("CLS", " ", p);

    std::size_t firstGraphic = canvas.ops.size(), lastText = 0;
    for (std::size_t i = 0; i < canvas.ops.size(); ++i) {
        if (canvas.ops[i].kind == DrawOp::Text)
            lastText = i;
        else
            firstGraphic = std::min(firstGraphic, i);
    }
    EXPECT_LT(lastText, firstGraphic);

    const auto lines = canvas.of(DrawOp::Line);
    ASSERT_EQ(lines.size(), 1u + 6u);
    EXPECT_EQ(lines[0].pen.widthPx, 6);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(lines[1 + k].pen.widthPx, 1);
        EXPECT_EQ(lines[1 + k].pen.style, 2);
        EXPECT_DOUBLE_EQ(lines[1 + k].a.x() - lines[1].a.x(), k);
    }
    const auto rects = canvas.of(DrawOp::Rect);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].fill.style, 0);
    EXPECT_EQ(rects[0].fill.color, QColor(0, 255, 0));
    const auto circles = canvas.of(DrawOp::Ellipse);
    ASSERT_EQ(circles.size(), 1u);
    EXPECT_DOUBLE_EQ(circles[0].rx, 120); // 1.2 × half of the 200-twip cell
    EXPECT_DOUBLE_EQ(circles[0].a.x(), (15 + 20) * 56.7 + 100);
    EXPECT_EQ(circles[0].pen.widthPx, 2);
    const auto arcs = canvas.of(DrawOp::Arc);
    ASSERT_EQ(arcs.size(), 2u);
    EXPECT_DOUBLE_EQ(arcs[0].ry, 567);
    EXPECT_DOUBLE_EQ(arcs[0].rx, 283.5);
    EXPECT_DOUBLE_EQ(arcs[0].start, 0.3 * 3.14);
    EXPECT_DOUBLE_EQ(arcs[1].end, 1.7 * 3.14);
}

TEST_F(Engine, MarginFrameAndScreenOnlyPictures) {
    P3KeisParm p = open();
    graphic(p, "MGN", 0, 0, 0, 0);
    const QString picture = QString::fromStdString((home->path() / "pic.png").string());
    QImage(10, 10, QImage::Format_RGB32).save(picture);
    p.strKMkubun = "IMG";
    p.intScrOnly = 1;
    p.sngY2 = 20;
    p.sngX2 = 30;
    keis("IMG", picture.toStdString(), p);
    p.intScrOnly = 0;
    keis("IMG", picture.toStdString(), p);
    keis("IMG", (home->path() / "missing.png").string(), p);
    keis("CLS", " ", p);
    const auto rects = canvas.of(DrawOp::Rect);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_NEAR(rects[0].rect.left(), 850.5, 1e-9);
    EXPECT_NEAR(rects[0].rect.top(), 567, 1e-9);
    EXPECT_NEAR(rects[0].rect.right(), 11056.5, 1e-9);
    EXPECT_NEAR(rects[0].rect.bottom(), 15705.9, 1e-6);
    const auto images = canvas.of(DrawOp::Image);
    ASSERT_EQ(images.size(), 1u); // the preview-only picture is left off the paper
    EXPECT_NEAR(images[0].rect.width(), 30 * 56.7, 1e-6);
    ASSERT_EQ(messages.size(), 1u); // the missing picture, and the job goes on
    EXPECT_EQ(messages[0].icon, ui::Icon::Exclamation);
}

TEST_F(Engine, BoxTextsWithoutLinesPerPage) {
    // A format with 0 lines per page has no row pitch: the verticals span
    // one character height instead of dividing by zero.
    print::printState().format = a4Format();
    print::printState().format.intLinesPerPage = 0;
    P3KeisParm p = open("LPT", 0);
    text(p, "MOJ", 0, 0, "│");
    p.sngY2 = 0;
    p.sngX2 = 0;
    text(p, "KIT", 10, 0, "一"); // one character spread downwards
    keis("CLS", " ", p);
    const auto lines = canvas.of(DrawOp::Line);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].b.y() - lines[0].a.y(), 200, 1e-3); // float millimetres
    EXPECT_EQ(canvas.of(DrawOp::Text).back().y, std::nearbyint(20 * 56.7));
}

TEST_F(Engine, AFullPendingListIsDrawnNotLost) {
    P3KeisParm p = open();
    for (int i = 0; i < 3500; ++i)
        graphic(p, "LIN", float(i % 200), 0, float(i % 200), 50);
    keis("CLS", " ", p);
    EXPECT_EQ(canvas.of(DrawOp::Line).size(), 3500u);
}

TEST_F(Engine, ABreakOnThePreviewButtonAnswersBRUntilClose) {
    P3KeisParm p = open();
    print::printState().keis.strIOkbn = "LPT";
    answer(ui::Answer::Cancel);
    print::engine().confirmBreak();
    EXPECT_EQ(text(p, "MOJ", 0, 0, "まだ"), "OK");
    answer(ui::Answer::Ok);
    print::engine().confirmBreak();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, "印刷を中断します。よろしいですか？");
    const std::size_t drawn = canvas.ops.size();
    EXPECT_EQ(text(p, "MOJ", 10, 0, "描かない"), "BR");
    EXPECT_EQ(graphic(p, "BOX", 0, 0, 10, 10), "BR");
    EXPECT_EQ(keis("KAI", " ", p), "BR");
    EXPECT_EQ(print::printState().strP3Result, "BR");
    EXPECT_EQ(keis("STS", " ", p), "BR");
    EXPECT_EQ(canvas.ops.size(), drawn);
    EXPECT_EQ(keis("CLS", " ", p), "OK");
    EXPECT_TRUE(host.pages.empty());
    ASSERT_FALSE(host.documents.empty());
    EXPECT_FALSE(host.documents.back()); // the document was discarded
    // The next job prints again.
    P3KeisParm q = open();
    EXPECT_EQ(text(q, "MOJ", 0, 0, "次"), "OK");
    keis("CLS", " ", q);
}

TEST_F(Engine, ProgressWindowAndItsBreak) {
    auto& env = print::printState().env;
    env.strPrnPgmId = "TMVP400P";
    env.strPrnTitle1 = "顧客一覧";
    env.strPrnTitle2 = "印刷中です";
    P3KeisParm p = jobParm("LPT");
    p.intStartPage = 5;
    ASSERT_EQ(keis("OPN", " ", p), "OK");
    auto* progress = print::engine().progress();
    ASSERT_NE(progress, nullptr);
    EXPECT_TRUE(progress->isVisible());
    EXPECT_EQ(progress->pageText(), "5");
    EXPECT_EQ(progress->windowTitle(), "TMVP400P");
    EXPECT_TRUE(progress->breakVisible());
    p.strPageKey[1] = "0000001";
    text(p, "MOJ", 0, 0, "一頁目");
    EXPECT_EQ(keis("KAI", " ", p), "");
    EXPECT_EQ(progress->pageText(), "5");
    text(p, "MOJ", 0, 0, "二頁目");
    // "ESC:中断" asks; OK discards the document.
    answer(ui::Answer::Ok);
    print::engine().confirmPrintBreak();
    EXPECT_EQ(messages.back().text, "印刷を中断してもよろしいですか？");
    EXPECT_EQ(messages.back().caption, "中断確認");
    p.strPageKey[1] = "0000002";
    EXPECT_EQ(keis("KAI", " ", p), "BR");
    EXPECT_EQ(text(p, "MOJ", 0, 0, "三頁目"), "BR");
    EXPECT_EQ(keis("CLS", " ", p), "OK");
    ASSERT_EQ(host.pages.size(), 1u); // the discarded page was not printed
    EXPECT_EQ(host.pages[0][1], "0000001");
    EXPECT_FALSE(host.documents.back());

    // Without a progress window a job prints every page and answers KAI empty.
    print::printState().env.intHideBreak = 1;
    P3KeisParm q = jobParm("LPT");
    ASSERT_EQ(keis("OPN", " ", q), "OK");
    EXPECT_FALSE(progress->isVisible());
    EXPECT_EQ(keis("KAI", " ", q), "");
    EXPECT_EQ(keis("KAI", " ", q), "");
    keis("CLS", " ", q);
    EXPECT_TRUE(host.documents.back());
    q.intStartPage = 1;
    ASSERT_EQ(keis("OPN", " ", q), "OK");
    EXPECT_FALSE(progress->breakVisible());
    keis("CLS", " ", q);
}

TEST_F(Engine, OneHookCallPerPrintedPageWithItsKeys) {
    P3KeisParm p = open();
    for (int page = 1; page <= 3; ++page) {
        text(p, "MOJ", 0, 0, "宛名" + std::to_string(page));
        p.strPageKey[1] = "000000" + std::to_string(page);
        p.strPageKey[2] = page == 2 ? "0000099" : "";
        EXPECT_EQ(keis("KAI", " ", p), "");
    }
    keis("CLS", " ", p);
    ASSERT_EQ(host.pages.size(), 3u);
    EXPECT_EQ(host.pages[0][1], "0000001");
    EXPECT_EQ(host.pages[1][2], "0000099");
    EXPECT_EQ(host.pages[2][1], "0000003");
    EXPECT_EQ(host.documents, std::vector<bool>{true});
    const std::string info = runTool({"pdfinfo", print::engine().printedFiles().back()});
    EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info; // no blank page after the last KAI
}

TEST_F(Engine, NoPrinterAnswersNG) {
    print::setPrinterCatalog(std::make_shared<print::FixedPrinterCatalog>(std::vector<std::string>{}));
    print::setPrintToFileSetting("");
    P3KeisParm p = jobParm("LPT");
    EXPECT_EQ(keis("OPN", " ", p), "NG");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "プリンタが１つもありません\nプリンタを最低１つはつけてください\n");
    EXPECT_EQ(messages[0].icon, ui::Icon::Critical);
}

TEST_F(Engine, APrinterThatCannotStartTheDocumentStopsTheJob) {
    const fs::path blocker = home->path() / "blocker";
    writeFile(blocker, "a file where the folder should be");
    print::setPrintToFileSetting((blocker / "job.pdf").string());
    P3KeisParm p = open();
    EXPECT_EQ(text(p, "MOJ", 0, 0, "届かない"), "BR");
    ASSERT_EQ(messages.size(), 1u);
    // The file it was to be, and why not.
    EXPECT_EQ(messages[0].text.rfind("プリンタに出力できません\n" + (blocker / "job-001.pdf").string() + " を", 0), 0u)
        << messages[0].text;
    EXPECT_EQ(keis("KAI", " ", p), "BR");
    EXPECT_TRUE(host.pages.empty());
    EXPECT_EQ(host.documents, std::vector<bool>{false});
    EXPECT_EQ(keis("CLS", " ", p), "OK");
}

TEST_F(Engine, FormatFileChecks) {
    struct Case {
        int record;
        const char* answer;
    } cases[] = {{1, "OK"}, {2, "OK"}, {3, "NG"}, {4, "NG"}, {9, "NG"}};
    for (const auto& c : cases) {
        messages.clear();
        P3KeisParm p = jobParm("LPT", c.record);
        EXPECT_EQ(keis("OPN", " ", p), c.answer) << c.record;
        if (std::string(c.answer) == "NG") {
            ASSERT_EQ(messages.size(), 1u) << c.record;
            EXPECT_EQ(messages[0].text, "印刷書式ファイルが正しくありません。\n" + formatFile.string());
        } else {
            EXPECT_TRUE(messages.empty());
            keis("CLS", " ", p);
        }
    }
    // A missing file: the message and "NG", and the file is not made.
    messages.clear();
    P3KeisParm missing = jobParm("LPT", 1);
    missing.strFmtFile = (home->path() / "INI" / "NONE.SYS").string() + "   ";
    EXPECT_EQ(keis("OPN", " ", missing), "NG");
    EXPECT_EQ(missing.strFmtFile, (home->path() / "INI" / "NONE.SYS").string()); // trimmed, written back
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_FALSE(fs::exists(home->path() / "INI" / "NONE.SYS"));
    // A cut record.
    const fs::path cut = home->path() / "CUT.SYS";
    std::ofstream(cut, std::ios::binary) << print::encodePrintFormat(a4Format()).substr(0, 50);
    P3KeisParm shortFile = jobParm("LPT", 1);
    shortFile.strFmtFile = cut.string();
    EXPECT_EQ(keis("OPN", " ", shortFile), "NG");
    // Format 0: the in-memory format as the caller set it, check value unchecked.
    messages.clear();
    print::printState().format = a4Format();
    print::printState().format.intFmtCheck = 0;
    P3KeisParm none = jobParm("LPT", 0);
    EXPECT_EQ(keis("OPN", " ", none), "OK");
    EXPECT_TRUE(messages.empty());
    keis("CLS", " ", none);
}

// The text file's name comes from the shared settings record: only a regular
// file below the user's documents or local folder is written; anything else
// is refused with a message naming the path and the setting, and left as it was.
TEST_F(Engine, TextFileDeviceWritesOnlyBelowTheUsersOwnFolders) {
    const fs::path docs = home->path() / "Documents";
    fs::create_directories(docs);
    const fs::path victim = home->path() / ".bashrc";
    writeFile(victim, "private");
    ::chmod(victim.c_str(), 0600);
    fs::create_symlink(victim, docs / "link.txt");
    fs::create_directories(docs / "folder.txt");
    ASSERT_EQ(::mkfifo((docs / "pipe.txt").c_str(), 0600), 0);
    const fs::path local = home->path() / "TMV" / "LOCAL";
    fs::create_directories(local);
    const std::string cases[] = {victim.string(),
                                 (local / "TMV_TRN.MDB").string(),
                                 (local / "out.txt").string(),
                                 (docs / ".." / ".bashrc").string(),
                                 (docs / ".hidden" / "x.txt").string()};
    for (const std::string& name : cases) {
        for (const char* mode : {"OUT", "APN"}) {
            messages.clear();
            P3KeisParm p = jobParm("FIL");
            p.strOutFile = name;
            p.strOpenMode = mode;
            EXPECT_EQ(keis("OPN", " ", p), "NG") << name;
            ASSERT_EQ(messages.size(), 1u) << name;
            const std::string shown = messages[0].text;
            const std::string named = fs::path(name).lexically_normal().string();
            EXPECT_NE(shown.find(named), std::string::npos) << shown;
            EXPECT_NE(shown.find("F0SysCmTMV.QXS"), std::string::npos) << shown;
        }
    }
    // A link, a folder or a FIFO at the name is never written through or
    // waited on: the document is a new file beside it (a link at a numbered
    // name is passed over too).
    fs::create_symlink(victim, docs / "link-001.txt");
    for (const char* name : {"link.txt", "folder.txt", "pipe.txt"}) {
        messages.clear();
        P3KeisParm p = jobParm("FIL");
        p.strOutFile = (docs / name).string();
        ASSERT_EQ(keis("OPN", " ", p), "OK") << name << ::testing::PrintToString(messageTexts());
        text(p, "MOJ", 0, 0, "ａ");
        keis("CLS", " ", p);
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(docs / "link-002.txt")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(docs / "folder-001.txt")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(docs / "pipe-001.txt")));
    EXPECT_EQ(readFile(victim), "private");
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A bare name goes to the documents folder, private to the user, and
    // never into a file that is there already (a document of the user's, or
    // a hard link to one): each document is a new numbered file.
    writeFile(docs / "TEST.TXT", "the user's document");
    writeFile(docs / "TEST-001.TXT", "an older list");
    ASSERT_EQ(::link(victim.c_str(), (docs / "TEST-002.TXT").c_str()), 0);
    for (const char* mode : {"OUT", "APN"}) {
        messages.clear();
        P3KeisParm p = jobParm("FIL");
        p.strOutFile = "TEST.TXT";
        p.strOpenMode = mode;
        ASSERT_EQ(keis("OPN", " ", p), "OK") << ::testing::PrintToString(messageTexts());
        text(p, "MOJ", 0, 0, "ａ");
        keis("CLS", " ", p);
    }
    EXPECT_EQ(readFile(docs / "TEST.TXT"), "the user's document");
    EXPECT_EQ(readFile(docs / "TEST-001.TXT"), "an older list");
    EXPECT_EQ(readFile(victim), "private");
    // "APN" goes on in the document this run made, and in no other.
    EXPECT_EQ(codec::fromCp932(readFile(docs / "TEST-003.TXT")), "ａ\r\nａ\r\n");
    EXPECT_FALSE(fs::exists(docs / "TEST-004.TXT"));
    ASSERT_EQ(::stat((docs / "TEST-003.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST_F(Engine, TextFileDevice) {
    P3KeisParm before = open();
    text(before, "MOJ", 0, 0, "前の仕事");
    keis("CLS", " ", before);
    const std::size_t recorded = print::engine().record().size();
    const fs::path named = home->path() / "Documents" / "list.txt";
    const fs::path out = home->path() / "Documents" / "list-001.txt";
    P3KeisParm p = jobParm("FIL");
    p.strOutFile = named.string() + "  ";
    ASSERT_EQ(keis("OPN", " ", p), "OK");
    EXPECT_EQ(p.strOutFile, named.string());
    std::string box = "┌─┐";
    p.strKMkubun = "MOJ";
    EXPECT_EQ(print::engine().call("PRN", box, p), "OK");
    EXPECT_EQ(box, "　　　"); // changed in the caller's text too
    text(p, "MOJ", 0, 0, "│ＡＢ│ｶﾅ～");
    p.sngX2 = 20;
    text(p, "KIN", 0, 0, "書かない");
    graphic(p, "BOX", 0, 0, 10, 10);
    EXPECT_EQ(keis("KAI", " ", p), "");
    keis("CLS", " ", p);
    EXPECT_GT(print::engine().record().size(), recorded); // a file job keeps the record of calls
    p.strOpenMode = "APN";
    ASSERT_EQ(keis("OPN", " ", p), "OK");
    text(p, "MOJ", 0, 0, "追記");
    keis("CLS", " ", p);
    const std::string bytes = readFile(out);
    EXPECT_EQ(codec::fromCp932(bytes), "　　　\r\n　ＡＢ　ｶﾅ～\r\n\f\r\n追記\r\n");
    EXPECT_EQ(bytes.size(), (6 + 2) + (12 + 2) + (1 + 2) + (4 + 2)); // CP932: full-width 2 bytes, ｶﾅ 1
}

TEST_F(Engine, TheRecordHoldsAtMost26000Calls) {
    P3KeisParm p = open(); // call 1
    p.strKMkubun = "MOJ";
    p.sngImjp = 10;
    std::string t = "行";
    for (int i = 0; i < 25999; ++i)
        print::engine().call("PRN", t, p);
    EXPECT_EQ(print::engine().record().size(), 26000u);
    std::string last = "最後の行";
    EXPECT_EQ(print::engine().call("PRN", last, p), "OK"); // carried out ...
    EXPECT_EQ(print::engine().record().size(), 26000u);    // ... but not recorded
    keis("CLS", " ", p);
    EXPECT_EQ(canvas.of(DrawOp::Text).back().text, "最後の行");
    RecordingCanvas replay(true);
    print::engine().renderPage(1, replay, 100);
    EXPECT_EQ(replay.of(DrawOp::Text).size(), 25999u);
    EXPECT_EQ(replay.of(DrawOp::Text).back().text, "行");
    // Memory: the fixed table plus at most twice the recorded text.
    const auto& rec = print::engine().record();
    EXPECT_LE(rec.memoryBytes(), rec.fixedBytes() + 2 * rec.textBytes());
}

TEST_F(Engine, ProgrammingErrorsShowTheFieldAndEnd) {
    struct Case {
        std::function<void(P3KeisParm&)> setUp;
        std::string command;
        std::string message;
    } cases[] = {
        {[](P3KeisParm&) {}, "XYZ", "SP_P3Keis  strFcd 不正 (XYZ)"},
        {[](P3KeisParm& p) { p.strIOkbn = "PRT"; }, "OPN", "POUT:strIOkbn が LPT,SCR,FIL 以外 (PRT)"},
        {[](P3KeisParm& p) {
             p.strIOkbn = "FIL";
             p.strOpenMode = "ADD";
         },
         "OPN", "POUT:strOpenMode が OUT,APN 以外 (ADD)"},
        {[](P3KeisParm& p) { p.strKMkubun = "TXT"; }, "PRN", "POUT:strKMkubun が MOJ,GRF,KIN 以外 (TXT)"},
        {[](P3KeisParm& p) {
             p.strKMkubun = "GRF";
             p.strGRFkind = "TRI";
         },
         "PRN", "POUT:ＧＲＦ指定時に strGRFkind が CIR,LIN,BOX,MGN,EN1,EN2 以外 (TRI)"},
    };
    for (const auto& c : cases) {
        messages.clear();
        P3KeisParm p = open();
        c.setUp(p);
        EXPECT_THROW(keis(c.command, " ", p), ProgramEnded) << c.message;
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.message);
        P3KeisParm q = jobParm("LPT");
        keis("CLS", " ", q);
    }
}

} // namespace
} // namespace tmv::test
