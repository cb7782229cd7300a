// Jobs on the printer device, written as PDF files through the print-to-file
// setting, read back with the poppler tools: pages, paper size and
// orientation, texts and their positions on paper, embedded fonts and the
// pixels of ruled lines.
#include "tests/print/framework/PrintFixture.h"

#include "print/framework/Geometry.h"
#include "print/framework/PageWriter.h"

#include <QImage>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <sys/resource.h>

namespace tmv::test {
namespace {

using print::P3KeisParm;

class PdfJob : public PrintTest {};

std::string pdfInfo(const fs::path& pdf) {
    return runTool({"pdfinfo", pdf.string()});
}

const PdfWord* findWord(const std::vector<PdfWord>& words, const std::string& text) {
    for (const auto& w : words)
        if (w.text == text)
            return &w;
    return nullptr;
}

TEST_F(PdfJob, PagesSizeTextsPositionsAndFonts) {
    P3KeisParm p = jobParm("LPT");
    ASSERT_EQ(keis("OPN", " ", p), "OK");
    auto text = [&](float y, float x, int font, const std::string& t) {
        p.strKMkubun = "MOJ";
        p.intFontNo = static_cast<std::int16_t>(font);
        p.sngImjp = 10;
        p.sngY1 = y;
        p.sngX1 = x;
        return keis("PRN", t, p);
    };
    EXPECT_EQ(text(20, 30, 1, "顧客一覧ABC"), "OK");
    EXPECT_EQ(text(100, 60, 2, "ゴシック体"), "OK");
    EXPECT_EQ(keis("KAI", " ", p), "");
    EXPECT_EQ(text(50, 10, 1, "二頁目"), "OK");
    EXPECT_EQ(keis("CLS", " ", p), "OK");

    ASSERT_FALSE(print::engine().printedFiles().empty());
    const fs::path pdf = print::engine().printedFiles().back();
    EXPECT_EQ(pdf.filename(), "job-001.pdf");
    const std::string info = pdfInfo(pdf);
    EXPECT_NE(info.find("Pages:           2"), std::string::npos) << info;
    EXPECT_NE(info.find("595 x 842 pts (A4)"), std::string::npos) << info;

    const std::string raw = runTool({"pdftotext", "-raw", pdf.string(), "-"});
    EXPECT_NE(raw.find("顧客一覧ABC"), std::string::npos) << raw;
    EXPECT_NE(raw.find("ゴシック体"), std::string::npos);
    EXPECT_NE(raw.find("二頁目"), std::string::npos);

    // Paper position = printable-area origin (A4: 6.5 mm down, 3 mm right)
    // + margin + item position, to the millimetre.
    const auto words = pdfWords(pdf);
    const PdfWord* first = findWord(words, "顧客一覧ABC");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->page, 1);
    EXPECT_NEAR(ptToMm(first->xMin), 3.0 + 15 + 30, 1.0);
    EXPECT_NEAR(ptToMm(first->yMin), 6.5 + 10 + 20, 1.0);
    // Ten points of a fixed-pitch font: 7 full-width cells are 7 × 200 twips,
    // the three letters half of that each.
    EXPECT_NEAR(ptToMm(first->xMax - first->xMin), (4 * 200 + 3 * 100) / 56.7, 1.0);
    const PdfWord* second = findWord(words, "ゴシック体");
    ASSERT_NE(second, nullptr);
    EXPECT_NEAR(ptToMm(second->xMin), 3.0 + 15 + 60, 1.0);
    EXPECT_NEAR(ptToMm(second->yMin), 6.5 + 10 + 100, 1.0);
    const PdfWord* third = findWord(words, "二頁目");
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->page, 2);

    const std::string fonts = runTool({"pdffonts", pdf.string()});
    EXPECT_NE(fonts.find("IPAMincho"), std::string::npos) << fonts;
    EXPECT_NE(fonts.find("IPAGothic"), std::string::npos) << fonts;
    for (const auto& name : {"IPAMincho", "IPAGothic"}) {
        const auto at = fonts.find(name);
        ASSERT_NE(at, std::string::npos);
        const std::string line = fonts.substr(at, fonts.find('\n', at) - at);
        EXPECT_NE(line.find(" yes "), std::string::npos) << "not embedded: " << line;
    }
}

// A PDF that cannot be written whole (here a file size limit of 4 KB, as a
// full disk gives): the user is told, the document is not accepted and no
// part of it is left in the folder; the next job takes the same number.
TEST_F(PdfJob, AFileThatCannotBeWrittenWholeIsToldAndLeavesNothing) {
    auto job = [&] {
        P3KeisParm p = jobParm("LPT");
        EXPECT_EQ(keis("OPN", " ", p), "OK");
        p.strKMkubun = "MOJ";
        p.sngImjp = 12;
        keis("PRN", "書けるかどうか", p);
        p.strPageKey[1] = "0000001";
        keis("KAI", " ", p);
        keis("CLS", " ", p);
    };
    const std::size_t before = print::engine().printedFiles().size();
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    job();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);

    EXPECT_TRUE(print::engine().documentFailed());
    EXPECT_EQ(host.events, (std::vector<std::string>{"page 0000001", "document refused"}));
    const auto told = messageTexts();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("プリンタに出力できません", 0), 0u) << told[0];
    // The reason in Japanese, whatever the locale the program runs in.
    EXPECT_NE(told[0].find("job-001.pdf が大きすぎます"), std::string::npos) << told[0];
    EXPECT_EQ(print::engine().printedFiles().size(), before);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(printBase.parent_path()))
        left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();

    job();
    EXPECT_FALSE(print::engine().documentFailed());
    ASSERT_EQ(print::engine().printedFiles().size(), before + 1);
    const fs::path pdf = print::engine().printedFiles().back();
    EXPECT_EQ(pdf.filename(), "job-001.pdf");
    EXPECT_NE(pdfInfo(pdf).find("Pages:           1"), std::string::npos) << pdfInfo(pdf);
}

TEST_F(PdfJob, LandscapeFormatAndOneNumberedFilePerJob) {
    const std::size_t before = print::engine().printedFiles().size();
    for (int job = 0; job < 2; ++job) {
        P3KeisParm p = jobParm("LPT", 2);
        ASSERT_EQ(keis("OPN", " ", p), "OK");
        p.strKMkubun = "MOJ";
        p.sngImjp = 12;
        keis("PRN", "横向き", p);
        keis("CLS", " ", p);
    }
    ASSERT_EQ(print::engine().printedFiles().size(), before + 2);
    const fs::path second = print::engine().printedFiles()[before + 1];
    EXPECT_EQ(second.filename(), "job-002.pdf");
    EXPECT_NE(pdfInfo(second).find("842 x 595 pts (A4)"), std::string::npos) << pdfInfo(second);
}

// What earlier jobs left in the folder: a dead writer's temporary is removed
// by the next job, a living writer's is left alone, and the new document is
// numbered after every older one, never in a gap between them.
TEST_F(PdfJob, LeftoversOfDeadWritersGoAndNumbersAreNeverReused) {
    const fs::path out = printBase.parent_path();
    fs::create_directories(out);
    writeFile(out / "job-001.pdf", "%PDF old");
    writeFile(out / ".job-002.pdf.part", "%PDF killed while written");
    writeFile(out / "job-004.pdf", "%PDF old");
    // job-003 was printed and then deleted by the user
    writeFile(out / ".job-005.pdf.part", "%PDF being written");
    writeFile(out / ".notes.txt.part", "another program's"); // not a temporary of these files
    const int living = ::open((out / ".job-005.pdf.part").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(living, 0);
    ASSERT_EQ(::flock(living, LOCK_EX | LOCK_NB), 0);

    auto job = [&] {
        P3KeisParm p = jobParm("LPT");
        EXPECT_EQ(keis("OPN", " ", p), "OK");
        p.strKMkubun = "MOJ";
        p.sngImjp = 12;
        keis("PRN", "番号", p);
        keis("CLS", " ", p);
        return fs::path(print::engine().printedFiles().back()).filename().string();
    };
    EXPECT_EQ(job(), "job-006.pdf");
    EXPECT_FALSE(fs::exists(out / ".job-002.pdf.part"));
    EXPECT_TRUE(fs::exists(out / ".job-005.pdf.part"));
    EXPECT_TRUE(fs::exists(out / ".notes.txt.part"));
    ::close(living);
    EXPECT_EQ(job(), "job-007.pdf");
}

TEST_F(PdfJob, PostcardDigitsLandInThePrintedBoxes) {
    P3KeisParm p = jobParm("LPT", 5); // 100 × 148 mm, left margin 5, paper code 43
    ASSERT_EQ(keis("OPN", " ", p), "OK");
    p.strKMkubun = "MOJ";
    p.intFontNo = 2;
    p.sngImjp = 16;
    const char* digits[] = {"１", "２", "３", "４", "５", "６", "７"};
    const double at[] = {34, 41, 48, 55.8, 62, 69, 76};
    for (int i = 0; i < 7; ++i) {
        p.sngY1 = 8.2f;
        p.sngX1 = float(at[i]);
        keis("PRN", digits[i], p);
    }
    keis("CLS", " ", p);
    const fs::path pdf = print::engine().printedFiles().back();
    const std::string info = pdfInfo(pdf);
    EXPECT_NE(info.find("Page size:       284 x 419 pts"), std::string::npos) << info;
    // The boxes of a standard card: tops 12 mm down, 8 mm high, 5.7 mm wide,
    // the seventh ending 8 mm from the right edge; the first three 7 mm
    // apart, the last four 6.8 mm apart after a 1.9 mm gap.
    const double boxLeft[] = {44.3, 51.3, 58.3, 65.9, 72.7, 79.5, 86.3};
    // pdftotext joins close digits into one word: each full-width digit
    // takes an equal share of its word's box.
    std::vector<std::pair<std::string, PdfWord>> chars;
    for (const auto& w : pdfWords(pdf)) {
        const auto parts = print::splitChars(w.text);
        const double share = (w.xMax - w.xMin) / static_cast<double>(parts.size());
        for (std::size_t k = 0; k < parts.size(); ++k)
            chars.push_back({parts[k], PdfWord{parts[k], w.xMin + share * double(k), w.yMin,
                                               w.xMin + share * double(k + 1), w.yMax, w.page}});
    }
    ASSERT_EQ(chars.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        ASSERT_EQ(chars[i].first, digits[i]);
        const PdfWord* w = &chars[i].second;
        const double centreX = ptToMm((w->xMin + w->xMax) / 2), centreY = ptToMm((w->yMin + w->yMax) / 2);
        EXPECT_GT(centreX, boxLeft[i] + 1.5) << i;
        EXPECT_LT(centreX, boxLeft[i] + 5.7 - 1.5) << i;
        EXPECT_GT(centreY, 12 + 2) << i;
        EXPECT_LT(centreY, 20 - 2) << i;
    }
}

TEST_F(PdfJob, BoxCharactersBecomeRuledLinesOnPaper) {
    // A 40-line list: a frame of box characters on lines 1 to 3.
    auto& w = print::printState().p2;
    w.strIOkbn = "LPT";
    w.intSyoSiki = 1;
    w.intFontNo = 1;
    w.sngImjp = 10;
    w.intLineSu = 40;
    w.intStartPage = -1;
    w.strFmtFile = formatFile.string();
    ASSERT_EQ(print::SP_P2Out("OPN"), "OK");
    w.intLineNo = 1;
    EXPECT_EQ(print::SP_P2Out("PRN", "┌────┐"), "OK");
    w.intLineNo = 2;
    EXPECT_EQ(print::SP_P2Out("PRN", "│品名│"), "OK");
    w.intLineNo = 3;
    EXPECT_EQ(print::SP_P2Out("PRN", "└────┘"), "OK");
    print::SP_P2Out("CLS");
    const fs::path pdf = print::engine().printedFiles().back();
    EXPECT_NE(runTool({"pdftotext", "-raw", pdf.string(), "-"}).find("品名"), std::string::npos);

    // Rendered at 10 pixels per millimetre: the top line runs through the
    // middle of line 1's cells (y = 6.5 + 10 + 0.5 × 200 / 56.7 mm) from the
    // centre of cell 1 to the centre of cell 6, the glyphs are gone.
    const fs::path png = home->path() / "page";
    int rc = -1;
    runTool({"pdftoppm", "-r", "254", "-png", "-singlefile", pdf.string(), png.string()}, &rc);
    ASSERT_EQ(rc, 0);
    QImage page(QString::fromStdString(png.string() + ".png"));
    ASSERT_FALSE(page.isNull());
    const double cell = 200 / 56.7;
    const int yLine = static_cast<int>(std::lround((6.5 + 10 + 0.5 * cell) * 10));
    const double xLeft = 3.0 + 15 + 0.5 * cell, xRight = 3.0 + 15 + 5.5 * cell;
    auto darkInRow = [&](int y, double fromMm, double toMm) {
        int dark = 0;
        for (int x = static_cast<int>(fromMm * 10) + 2; x < static_cast<int>(toMm * 10) - 2; ++x)
            for (int dy = -2; dy <= 2; ++dy)
                if (qGray(page.pixel(x, y + dy)) < 128) {
                    ++dark;
                    break;
                }
        return dark;
    };
    const int span = static_cast<int>((xRight - xLeft) * 10) - 4;
    EXPECT_GE(darkInRow(yLine, xLeft, xRight), span * 95 / 100);
    // Nothing past the frame's right end on that row.
    EXPECT_EQ(darkInRow(yLine, xRight + 1, xRight + 20), 0);
    // The vertical of line 2's left "│" spans the row pitch at the cell centre.
    const double pitch = (297 - 10 - 10) / 40.0;
    int darkRows = 0;
    const int xv = static_cast<int>(std::lround((3.0 + 15 + 0.5 * cell) * 10));
    for (int y = static_cast<int>((6.5 + 10 + pitch) * 10) + 3;
         y < static_cast<int>((6.5 + 10 + 2 * pitch) * 10) - 3; ++y)
        for (int dx = -2; dx <= 2; ++dx)
            if (qGray(page.pixel(xv + dx, y)) < 128) {
                ++darkRows;
                break;
            }
    EXPECT_GE(darkRows, static_cast<int>(pitch * 10) - 8);
}

TEST_F(PdfJob, LabelFrameOneLandsAtTheSheetPosition) {
    // The label layout writes its own format (A4, 1 mm margins) and places
    // frame 1 at A − 7.5 mm, E − 4 mm from the margins; with the A4 origin
    // it lands at (A, E) from the paper corner.
    print::PrintFormatRec& f = print::printState().format;
    f = a4Format();
    f.intFmtCheck = 0;
    f.intTopMgn = f.intLeftMgn = f.intBtmMgn = f.intRightMgn = 1;
    P3KeisParm p = jobParm("LPT", 0);
    ASSERT_EQ(keis("OPN", " ", p), "OK");
    const double A = 20.3, E = 20.3, B = 83.8, C = 42.3;
    p.strKMkubun = "GRF";
    p.strGRFkind = "BOX";
    p.intLineStyle = 0;
    p.intLineWidth = 1;
    p.intFillStyle = 1;
    p.sngY1 = float(A - 7.5);
    p.sngX1 = float(E - 4);
    p.sngY2 = float(A - 7.5 + C);
    p.sngX2 = float(E - 4 + B);
    keis("PRN", "DUMMY", p);
    keis("CLS", " ", p);
    const fs::path png = home->path() / "label";
    runTool({"pdftoppm", "-r", "254", "-png", "-singlefile", print::engine().printedFiles().back(),
             png.string()});
    QImage page(QString::fromStdString(png.string() + ".png"));
    ASSERT_FALSE(page.isNull());
    // The first dark pixel along the middle of the frame's top edge and of
    // its left edge, in millimetres from the paper corner.
    int top = -1, left = -1;
    const int midX = static_cast<int>((E + B / 2) * 10), midY = static_cast<int>((A + C / 2) * 10);
    for (int y = 0; y < page.height() && top < 0; ++y)
        if (qGray(page.pixel(midX, y)) < 128)
            top = y;
    for (int x = 0; x < page.width() && left < 0; ++x)
        if (qGray(page.pixel(x, midY)) < 128)
            left = x;
    EXPECT_NEAR(top / 10.0, A, 0.3);
    EXPECT_NEAR(left / 10.0, E, 0.3);
}

} // namespace
} // namespace tmv::test
