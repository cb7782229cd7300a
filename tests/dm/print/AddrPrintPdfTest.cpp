// The address print through the engine to PDF files: placement on paper,
// and what a printer pass, a preview and a break record.
#include "tests/dm/print/AddrFixture.h"
#include "dm/AddrPrintRun.h"
#include "tests/print/framework/PrintFixture.h"

#include "launcher/SetupFiles.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QTimer>

#include <fstream>
#include <map>
#include <sstream>

namespace tmv::test {
namespace {

dm::DmAddrData addresses(int count) {
    dm::DmAddrData d;
    d.found = true;
    for (int n = 1; n <= count; ++n)
        d.lines.push_back({"1234567", "東京都中央区銀座１－２－３", "銀座ビル５階", "", "山田太郎", "様", member(n),
                           n == 1 ? "1040061" : "", n == 1 ? "東京都中央区銀座" : "", "４－５－６", "", "銀座本店"});
    return d;
}

dm::AddrRunSettings printer(bool postcard = true) {
    dm::AddrRunSettings s;
    s.device = "LPT";
    s.postcard = postcard;
    s.fontName = "ＭＳ 明朝";
    s.sheet = {"1", "A4 12面", 20.3, 83.8, 42.3, 3.8, 20.3, 2, 6};
    return s;
}

// TMV_DM_EVIDENCE names a folder that keeps the PDFs of a run for viewing.
void keep(const std::vector<std::string>& files, const std::string& stem) {
    const char* dir = std::getenv("TMV_DM_EVIDENCE");
    if (!dir || files.empty())
        return;
    std::filesystem::copy_file(files[0], std::filesystem::path(dir) / (stem + ".pdf"),
                               std::filesystem::copy_options::overwrite_existing);
}

class AddrPrint : public ::testing::Test {
protected:
    void SetUp() override {
        site = std::make_unique<AddrSite>();
        insertCustomers(site->master(), 1, 20);
        insertDm(site->master(), "00001");
        filesBefore = newFiles().size();
    }
    void TearDown() override { site.reset(); }
    std::size_t filesBefore = 0;
    std::vector<std::string> newFiles() const {
        const auto& all = print::engine().printedFiles();
        return {all.begin() + static_cast<std::ptrdiff_t>(filesBefore), all.end()};
    }
    std::int64_t rows() { return rowCount(site->master(), "MB_お客様ＤＭ履歴"); }
    std::int64_t kaz() {
        return std::get<std::int64_t>(
            *site->master().scalar("SELECT M4PrnKaz FROM \"M4_ＤＭマスタ\" WHERE M4DmmBan = '00001'"));
    }
    std::unique_ptr<AddrSite> site;
};

TEST_F(AddrPrint, PostcardPdfSizeAndPostalDigitsOnPaper) {
    const auto r = dm::runDmPrintPass(site->master(), "00001", addresses(1), printer(), fixedClock());
    ASSERT_EQ(r.answer, "OK");
    const auto files = newFiles();
    ASSERT_EQ(files.size(), 1u);
    keep(files, "postcard");
    const std::string info = runTool({"pdfinfo", files[0]});
    EXPECT_NE(info.find("Page size:       284 x 419 pts"), std::string::npos) << info;

    // The digits stand in the printed boxes of a standard postcard: box tops
    // 12 mm below the top edge, the 7th box 86-92 mm from the left edge
    // (8 mm from the right), boxes 5.7 mm wide on a 7 mm rhythm (the 4th
    // begins the second group 0.8 mm further).
    // pdftotext joins close digits into words: check the words of the band.
    std::vector<PdfWord> digits;
    std::string joined;
    for (const auto& w : pdfWords(files[0]))
        if (ptToMm(w.yMin) < 25 && ptToMm(w.xMin) > 30) {
            digits.push_back(w);
            joined += w.text;
        }
    ASSERT_FALSE(digits.empty());
    EXPECT_EQ(joined, "１２３４５６７");
    EXPECT_NEAR(ptToMm(digits.front().xMin), 34 + 5 + 5.3, 0.6);
    EXPECT_LE(ptToMm(digits.back().xMax), 92.0);
    EXPECT_GE(ptToMm(digits.back().xMax), 86.0);
    for (const auto& d : digits) {
        EXPECT_GE(ptToMm(d.yMin), 12.0) << d.text;
        EXPECT_LE(ptToMm(d.yMax), 12.0 + 8.0) << d.text; // box height 8 mm
    }
    std::printf("postal digits (mm from the paper corner):");
    for (const auto& d : digits)
        std::printf(" %s [%.2f-%.2f, %.2f-%.2f]", d.text.c_str(), ptToMm(d.xMin), ptToMm(d.xMax), ptToMm(d.yMin),
                    ptToMm(d.yMax));
    std::printf("\n");
}

TEST_F(AddrPrint, PreviewShowsTheCardAsThePaperDoes) {
    // The installer's card picture behind a previewed card: its red boxes lie
    // under the digits and the whole card, right edge included, is shown.
    const auto gif = site->home.path() / "TMV_HAGAKI.GIF";
    {
        std::ofstream out(gif, std::ios::binary);
        out << launcher::postcardGif();
    }
    dm::AddrRunSettings s = printer();
    s.device = "SCR";
    s.pictureFile = gif.string();
    QImage paper;
    QTimer::singleShot(0, [&] {
        auto* form = print::engine().preview();
        ASSERT_NE(form, nullptr);
        QApplication::processEvents();
        paper = form->paper().copy();
        const auto shots = fs::path(TMV_BIN_DIR).parent_path() / "screenshots";
        fs::create_directories(shots);
        form->grab().save(QString::fromStdString((shots / "postcard_preview.png").string()));
        form->button("cmdBreak")->click();
    });
    dm::runDmPrintPass(site->master(), "00001", addresses(1), s, fixedClock());
    ASSERT_FALSE(paper.isNull());
    const double px = paper.width() / 100.0; // pixels a millimetre
    EXPECT_NEAR(paper.height() / px, 148, 1);
    auto at = [&](double xmm, double ymm) {
        return paper.pixelColor(static_cast<int>(xmm * px), static_cast<int>(ymm * px));
    };
    auto red = [&](const QColor& c) { return c.red() > 180 && c.green() < 120 && c.blue() < 120; };
    auto grey = [&](const QColor& c) { return c.red() < 200 && std::abs(c.red() - c.blue()) < 30; };
    // The first box's left side, across its middle.
    double boxLeft = -1;
    for (double x = 38; x < 56 && boxLeft < 0; x += 0.1)
        if (red(at(x, 16)))
            boxLeft = x;
    EXPECT_NEAR(boxLeft, 44, 1.0);
    // The first digit's ink lies inside that box.
    double inkLeft = -1, inkRight = -1;
    for (double x = 38; x < 50.5; x += 0.1) // short of the second box (51 mm)
        for (double y = 13; y < 19.5; y += 0.1) {
            const QColor c = at(x, y);
            if (c.lightness() < 80 && !red(c)) {
                if (inkLeft < 0)
                    inkLeft = x;
                inkRight = x;
            }
        }
    EXPECT_GT(inkLeft, boxLeft);
    EXPECT_LT(inkRight, boxLeft + 5.7);
    // The card's right edge (99.5 mm) is on the preview.
    double edge = -1;
    for (double x = 99.9; x > 90 && edge < 0; x -= 0.1)
        if (grey(at(x, 74)))
            edge = x;
    EXPECT_NEAR(edge, 99.5, 0.8);
}

TEST_F(AddrPrint, LabelFramesLandWhereTheSheetPutsThem) {
    dm::AddrRunSettings s = printer(false);
    s.frames = 2;
    ASSERT_EQ(dm::runDmPrintPass(site->master(), "00001", addresses(12), s, fixedClock()).answer, "OK");
    const auto files = newFiles();
    ASSERT_EQ(files.size(), 1u);
    keep(files, "labels");
    const std::string png = (site->home.path() / "sheet").string();
    runTool({"pdftoppm", "-r", "254", "-png", "-singlefile", files[0], png}); // 10 px a mm
    QImage img(QString::fromStdString(png + ".png"));
    ASSERT_FALSE(img.isNull());
    auto dark = [&](int x, int y) { return qGray(img.pixel(x, y)) < 128; };
    // The frame's top-left corner: the first dark pixel scanning right along
    // the frame's top line, and down along its left line.
    int top = -1, left = -1;
    for (int y = 150; y < 260 && top < 0; ++y)
        if (dark(400, y))
            top = y;
    for (int x = 150; x < 260 && left < 0; ++x)
        if (dark(x, 400))
            left = x;
    EXPECT_NEAR(top / 10.0, 20.3, 0.3);
    EXPECT_NEAR(left / 10.0, 20.3, 0.3);
    std::printf("frame 1 corner: %.1f mm from the top, %.1f mm from the left\n", top / 10.0, left / 10.0);
    // Frame 12 (row 6, right): its left edge E + B + D across (scanning
    // back from inside the frame), its bottom A + 6 C down (scanning up
    // from below the sheet).
    const int y12 = static_cast<int>((20.3 + 5 * 42.3 + 3) * 10);
    int left12 = -1, bottom12 = -1;
    for (int x = 1150; x > 1060 && left12 < 0; --x)
        if (dark(x, y12))
            left12 = x;
    for (int y = 2900; y > 2600 && bottom12 < 0; --y)
        if (dark(1897, y))
            bottom12 = y;
    EXPECT_NEAR(left12 / 10.0, 20.3 + 83.8 + 3.8, 0.3);
    EXPECT_NEAR(bottom12 / 10.0, 20.3 + 6 * 42.3, 0.3);
    std::printf("frame 12: left edge %.1f mm, bottom edge %.1f mm\n", left12 / 10.0, bottom12 / 10.0);
}

TEST_F(AddrPrint, ThreeCardsThreeRowsAndTheStampThenAReprintAddsNothing) {
    const auto r = dm::runDmPrintPass(site->master(), "00001", addresses(3), printer(), fixedClock());
    EXPECT_TRUE(r.stamped);
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(kaz(), 3);
    EXPECT_EQ(newFiles().size(), 1u); // the cards of a pass in one printer document

    site->master().execute("UPDATE \"M4_ＤＭマスタ\" SET M4PrnHMS = '000000'");
    const auto again = dm::runDmPrintPass(site->master(), "00001", addresses(3), printer(), fixedClock());
    EXPECT_EQ(again.rowsAdded, 0);
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(std::get<std::int64_t>(*site->master().scalar("SELECT SUM(M1SakDmk) FROM \"M1_お客様マスタ\"")),
              3);
    EXPECT_EQ(std::get<std::string>(*site->master().scalar("SELECT M4PrnHMS FROM \"M4_ＤＭマスタ\"")), "093000");
}

TEST_F(AddrPrint, BreakAfterTwoOfFiveRecordsTwoAndStampsThePass) {
    // "ESC:中断" confirmed after card 2: the two finished cards go out in
    // their document and are recorded; card 3 is never begun.
    const auto r = dm::runDmPrintPass(site->master(), "00001", addresses(5), printer(), fixedClock(), [](int page) {
        if (page == 2)
            print::engine().confirmPrintBreak();
    });
    EXPECT_EQ(rows(), 2);
    EXPECT_TRUE(r.stamped);
    EXPECT_EQ(kaz(), 5);
    ASSERT_EQ(newFiles().size(), 1u);
    const std::string info = runTool({"pdfinfo", newFiles()[0]});
    EXPECT_NE(info.find("Pages:"), std::string::npos);
    EXPECT_EQ(std::stoi(info.substr(info.find("Pages:") + 6)), 2) << info;
}

TEST_F(AddrPrint, ABreakInsideABatchKeepsTheBatchesCommittedBeforeIt) {
    dm::AddrRunSettings s = printer();
    s.pagesPerDocument = 2;
    s.filePerDocument = true;
    // Cards 1-2 and 3-4 are two documents; the break after card 3 keeps the
    // first whole and card 3, which was finished before the break.
    dm::runDmPrintPass(site->master(), "00001", addresses(5), s, fixedClock(), [](int page) {
        if (page == 3)
            print::engine().confirmPrintBreak();
    });
    EXPECT_EQ(rows(), 3);
    EXPECT_EQ(newFiles().size(), 2u);
}

// Into a PDF file a run is one file, however many printer documents its cards
// would make: every card in it, each font embedded once, every member
// recorded once the file is in place.
TEST_F(AddrPrint, APrintToFileRunIsOneFileWithEachFontOnce) {
    insertCustomers(site->master(), 21, 100); // members 21 to 120 beside the 20 of every test
    const auto r = dm::runDmPrintPass(site->master(), "00001", addresses(120), printer(), fixedClock());
    ASSERT_EQ(r.answer, "OK");
    EXPECT_EQ(r.rowsAdded, 120);
    EXPECT_EQ(rows(), 120);
    const auto files = newFiles();
    ASSERT_EQ(files.size(), 1u);
    const std::string info = runTool({"pdfinfo", files[0]});
    ASSERT_NE(info.find("Pages:"), std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(info.find("Pages:") + 6)), 120) << info;
    // pdffonts lists each font object; a face written twice shows twice.
    std::istringstream fonts(runTool({"pdffonts", files[0]}));
    std::map<std::string, int> faces;
    int lineNo = 0;
    for (std::string line; std::getline(fonts, line);)
        if (++lineNo > 2 && !line.empty())
            ++faces[line.substr(0, line.find(' '))];
    ASSERT_FALSE(faces.empty());
    for (const auto& [face, n] : faces)
        EXPECT_EQ(n, 1) << face;
}

TEST_F(AddrPrint, NoPrinterPrintsAndStampsNothing) {
    print::setPrinterCatalog(std::make_shared<print::FixedPrinterCatalog>(std::vector<std::string>{}, ""));
    print::setPrintToFileSetting("");
    const auto r = dm::runDmPrintPass(site->master(), "00001", addresses(3), printer(), fixedClock());
    EXPECT_EQ(r.answer, "NG");
    EXPECT_FALSE(r.stamped);
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(kaz(), 0);
    ASSERT_FALSE(site->messages.empty());
    EXPECT_NE(site->messages.front().find("プリンタが１つもありません"), std::string::npos);
}

TEST_F(AddrPrint, RefusedRangeOrSheetPrintsNothing) {
    dm::AddrRunSettings s = printer();
    s.rangeMode = 2;
    s.first = 4;
    s.last = 2;
    EXPECT_EQ(dm::runDmPrintPass(site->master(), "00001", addresses(5), s, fixedClock()).answer, "NG");
    dm::AddrRunSettings labels = printer(false);
    labels.sheet.across = 0;
    EXPECT_EQ(dm::runDmPrintPass(site->master(), "00001", addresses(5), labels, fixedClock()).answer, "NG");
    EXPECT_EQ(site->messages.back(), "タックシールの横の枚数が正しくありません（１～２）");
    EXPECT_EQ(kaz(), 0);
    EXPECT_TRUE(newFiles().empty());
}

// One card whose recipient line and sender address are the given texts;
// nothing else is printed but the postal code and the name.
dm::DmAddrData oneCard(const std::string& line, const std::string& senderLine) {
    dm::DmAddrData d;
    d.found = true;
    d.lines.push_back({"1234567", line, "", "", "山田太郎", "様", member(1), "1040061", senderLine, "", "", "本店"});
    return d;
}

// The ink that `with` has and `without` lacks, as its connected pieces
// (boxes in pixels); pieces of fewer than `minPixels` pixels are left out.
std::vector<QRect> extraInk(const QImage& with, const QImage& without, int minPixels) {
    const int w = std::min(with.width(), without.width()), h = std::min(with.height(), without.height());
    auto extra = [&](int x, int y) { return qGray(with.pixel(x, y)) < 128 && qGray(without.pixel(x, y)) >= 128; };
    std::vector<char> seen(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    std::vector<QRect> pieces;
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (seen[static_cast<std::size_t>(y0) * w + x0] || !extra(x0, y0))
                continue;
            QRect box;
            int pixels = 0;
            std::vector<QPoint> todo{{x0, y0}};
            seen[static_cast<std::size_t>(y0) * w + x0] = 1;
            while (!todo.empty()) {
                const QPoint p = todo.back();
                todo.pop_back();
                box |= QRect(p, QSize(1, 1));
                ++pixels;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const int x = p.x() + dx, y = p.y() + dy;
                        if (x < 0 || y < 0 || x >= w || y >= h || seen[static_cast<std::size_t>(y) * w + x] ||
                            !extra(x, y))
                            continue;
                        seen[static_cast<std::size_t>(y) * w + x] = 1;
                        todo.push_back({x, y});
                    }
            }
            if (pixels >= minPixels)
                pieces.push_back(box);
        }
    return pieces;
}

// The dash replacement of a vertical card: every long-vowel mark and
// full-width hyphen that becomes "｜" is a vertical stroke, on paper and in
// the preview, in the address and in the sender block.
TEST_F(AddrPrint, ReplacedDashesStandUpOnPaperAndInThePreview) {
    struct Case {
        int dash;
        bool preview;
        std::string line, sender; // the blank card has full-width spaces in their place
    };
    const Case cases[] = {{2, false, "ーーーー", "－－－ー"}, {3, false, "ーーーー", "　"}, {2, true, "ーーーー", "－－－ー"}};
    for (const Case& c : cases) {
        const std::string what = "dash " + std::to_string(c.dash) + (c.preview ? " preview" : " paper");
        auto blank = [](const std::string& t) {
            std::string out;
            for (qsizetype i = 0; i < QString::fromStdString(t).size(); ++i)
                out += "　";
            return out;
        };
        dm::AddrRunSettings s = printer();
        s.dash = c.dash;
        s.member = 1;
        QImage pages[2];
        for (int k = 0; k < 2; ++k) {
            const dm::DmAddrData data =
                k == 0 ? oneCard(c.line, c.sender) : oneCard(blank(c.line), blank(c.sender));
            if (c.preview) {
                s.device = "SCR";
                QTimer::singleShot(0, [&] {
                    auto* form = print::engine().preview();
                    ASSERT_NE(form, nullptr);
                    QApplication::processEvents();
                    pages[k] = form->paper().copy();
                    form->button("cmdBreak")->click();
                });
                dm::runDmPrintPass(site->master(), "00001", data, s, fixedClock());
            } else {
                ASSERT_EQ(dm::runDmPrintPass(site->master(), "00001", data, s, fixedClock()).answer, "OK");
                const std::string png = (site->home.path() / ("card" + std::to_string(k))).string();
                runTool({"pdftoppm", "-r", "254", "-png", "-singlefile", newFiles().back(), png}); // 10 px a mm
                pages[k] = QImage(QString::fromStdString(png + ".png"));
            }
            ASSERT_FALSE(pages[k].isNull()) << what;
        }
        const double pxPerMm = pages[0].width() / 100.0;
        const auto strokes = extraInk(pages[0], pages[1], static_cast<int>(pxPerMm * pxPerMm));
        ASSERT_FALSE(strokes.empty()) << what;
        for (const QRect& r : strokes)
            EXPECT_GT(r.height(), 2 * r.width())
                << what << ": a stroke of " << r.width() / pxPerMm << " x " << r.height() / pxPerMm << " mm at "
                << r.x() / pxPerMm << ", " << r.y() / pxPerMm << " mm";
    }
}

// A vertical card's text reads back from the PDF: the characters drawn in
// their vertical forms (long-vowel marks, small kana, brackets, wave dashes)
// are in the document's text as well as on the paper.
TEST_F(AddrPrint, VerticalFormsReadBackAsTheirCharacters) {
    const std::string address = "東京都中央区銀座（ジョーシャ～ハイツ）", name = "ジョージ・ショウ";
    dm::DmAddrData d;
    d.found = true;
    d.lines.push_back({"1234567", address, "", "", name, "様", member(1), "", "", "", "", ""});
    dm::AddrRunSettings s = printer();
    s.member = 1;
    s.sender = 1;
    ASSERT_EQ(dm::runDmPrintPass(site->master(), "00001", d, s, fixedClock()).answer, "OK");
    const QString text = QString::fromStdString(runTool({"pdftotext", newFiles().back(), "-"}));
    // The font draws one glyph for "～" and "〜"; the text may give either.
    QString read = text;
    read.replace(QChar(0x301C), QChar(0xFF5E));
    for (const QChar ch : QString::fromStdString(address + name + "様")) {
        const QString want = QString::fromStdString(address + name + "様");
        EXPECT_GE(read.count(ch), want.count(ch)) << QString(ch).toStdString() << " missing in:\n" << text.toStdString();
    }
}

TEST_F(AddrPrint, LabelsTwentyFromRowTwoColumnTwoGiveNineThenEleven) {
    dm::AddrRunSettings s = printer(false);
    s.startRow = 2;
    s.startColumn = 2;
    s.pagesPerDocument = 1; // a file per sheet, to count each sheet's labels
    s.filePerDocument = true;
    const auto r = dm::runDmPrintPass(site->master(), "00001", addresses(20), s, fixedClock());
    EXPECT_EQ(r.rowsAdded, 20);
    const auto files = newFiles();
    ASSERT_EQ(files.size(), 2u);
    auto members = [](const std::string& pdf) {
        int n = 0;
        for (const auto& w : pdfWords(pdf))
            if (w.text.rfind("[", 0) == 0 || w.text == "[")
                ++n;
        return n;
    };
    EXPECT_EQ(members(files[0]), 9);
    EXPECT_EQ(members(files[1]), 11);
}

} // namespace
} // namespace tmv::test
