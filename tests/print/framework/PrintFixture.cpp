/*
 * Every hook set here is process-wide, so the fixture acts as a bracket: SetUp installs the hooks
 * and fresh state, TearDown detaches them from the fixture before it is destroyed. In between, a
 * test takes a record from jobParm, drives the engine through keis and looks at what came back:
 * messages, host events, recorded drawing operations or the words of a finished PDF.
 * RecordingCanvas draws nothing; it appends one DrawOp per call, so the order of ops is the order
 * of drawing.
 */
#include "tests/print/framework/PrintFixture.h"

#include "print/framework/PreviewWindows.h"
#include "tests/support/TimeFactor.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <fstream>

namespace tmv::test {

void RecordingCanvas::verticalChar(const QString& t, double x, double y, const QFont& f, const QColor& c) {
    ops.push_back({.kind = DrawOp::Text, .text = t, .x = x, .y = y, .vertical = true, .font = f, .color = c});
}

void RecordingCanvas::text(const QString& t, double x, double y, const QFont& f, const QColor& c,
                           const std::vector<double>* xs) {
    // The starts are copied, so the operation outlives the caller's vector. A null xs and an empty
    // one both leave xs empty here; perChar is what tells them apart.
    ops.push_back({.kind = DrawOp::Text, .text = t, .x = x, .y = y, .xs = xs ? *xs : std::vector<double>{},
                   .perChar = xs != nullptr, .font = f, .color = c});
}

void RecordingCanvas::line(QPointF a, QPointF b, const print::PenSpec& pen) {
    ops.push_back({.kind = DrawOp::Line, .a = a, .b = b, .pen = pen});
}

void RecordingCanvas::rect(QRectF r, const print::PenSpec& pen, const print::FillSpec& fill) {
    ops.push_back({.kind = DrawOp::Rect, .rect = r, .pen = pen, .fill = fill});
}

void RecordingCanvas::ellipse(QPointF c, double rx, double ry, const print::PenSpec& pen,
                              const print::FillSpec& fill) {
    // The centre goes into a, the field that holds a line's first end; arc does the same.
    ops.push_back({.kind = DrawOp::Ellipse, .a = c, .pen = pen, .fill = fill, .rx = rx, .ry = ry});
}

void RecordingCanvas::arc(QPointF c, double rx, double ry, double s, double e, const print::PenSpec& pen) {
    ops.push_back({.kind = DrawOp::Arc, .a = c, .pen = pen, .rx = rx, .ry = ry, .start = s, .end = e});
}

void RecordingCanvas::image(QRectF r, const QImage&) {
    // Only the place of the picture is kept; its pixels are not recorded.
    ops.push_back({.kind = DrawOp::Image, .rect = r});
}

// Answers copies in drawing order, so later drawing does not change a list already taken.
std::vector<DrawOp> RecordingCanvas::of(DrawOp::Kind kind) const {
    std::vector<DrawOp> out;
    for (const auto& op : ops)
        if (op.kind == kind)
            out.push_back(op);
    return out;
}

// Each format as its figures: paper length and width, margins top, left,
// bottom, right (mm), lines per page, paper code, orientation, size (pt).
print::PrintFormatRec a4Format() {
    return {.intFmtCheck = 1, .intPaperLen = 297, .intPaperWid = 210, .intTopMgn = 10, .intLeftMgn = 15,
            .intBtmMgn = 10, .intRightMgn = 15, .strTitle1 = "一覧表", .intLinesPerPage = 40, .intFmtRsv = 80,
            .intPaperSize = 9, .intOrient = 1, .sngFontPt = 10};
}

void PrintTest::SetUp() {
    // The home comes first because the format file and the print-to-file base are both paths below
    // it.
    home = std::make_unique<TempHome>();
    formatFile = home->path() / "INI" / "FPRINTSYO.SYS";
    fs::create_directories(formatFile.parent_path());
    const print::PrintFormatRec landscape{
        .intFmtCheck = 300, .intPaperLen = 210, .intPaperWid = 297, .intTopMgn = 10, .intLeftMgn = 10,
        .intBtmMgn = 10, .intRightMgn = 10, .strTitle1 = "一覧表", .intLinesPerPage = 30, .intFmtRsv = 80,
        .intPaperSize = 9, .intOrient = 2, .sngFontPt = 10};
    // These two differ from format 1 in the check value alone, so a different outcome can only
    // come from it. 0 and 301 lie just outside the 1 and 300 that the other records use.
    print::PrintFormatRec bad0 = a4Format(), bad301 = a4Format();
    bad0.intFmtCheck = 0;
    bad301.intFmtCheck = 301;
    const print::PrintFormatRec card{
        .intFmtCheck = 1, .intPaperLen = 148, .intPaperWid = 100, .intTopMgn = 0, .intLeftMgn = 5,
        .intBtmMgn = 0, .intRightMgn = 5, .strTitle1 = "一覧表", .intLinesPerPage = 20, .intFmtRsv = 80,
        .intPaperSize = 43, .intOrient = 1, .sngFontPt = 10};
    // The writing order gives the format numbers: jobParm("SCR", 5) means the postcard written
    // last. The unnamed stream closes at the end of the statement, so the file is complete before
    // a test reads it.
    std::ofstream(formatFile, std::ios::binary)
        << print::encodePrintFormat(a4Format()) << print::encodePrintFormat(landscape)
        << print::encodePrintFormat(bad0) << print::encodePrintFormat(bad301)
        << print::encodePrintFormat(card);

    printBase = home->path() / "out" / "job.pdf";
    print::setPrintToFileSetting(printBase.string());
    print::setPrinterCatalog(std::make_shared<print::FixedPrinterCatalog>(
        std::vector<std::string>{"Office Laser", "Label Printer 2"}, "Office Laser"));
    // Each request is recorded before it is answered. Answers are used up in order and then fall
    // back to OK: after one answer(Cancel), the first box gets Cancel and the second gets OK.
    ui::setMessageHook([this](const ui::MessageRequest& r) {
        messages.push_back(r);
        if (answers.empty())
            return ui::Answer::Ok;
        const ui::Answer a = answers.front();
        answers.pop_front();
        return a;
    });
    // Throwing keeps control from returning to the code that asked for the program to end; a test
    // can catch ProgramEnded instead.
    print::setProgramEndHook([] { throw ProgramEnded("program ended"); });
    print::setPrintHost(&host);
    // The state is global, so a new value drops whatever an earlier test left in it.
    print::printState() = print::PrintState{};
    print::engine().setTap(nullptr);
}

void PrintTest::TearDown() {
    // Leave no job open for the next test.
    if (auto* p = print::engine().preview())
        p->hide();
    // The message hook captures this and the host is a member, so both must be detached before the
    // fixture is destroyed.
    ui::setMessageHook({});
    print::setProgramEndHook({});
    print::setPrintHost(nullptr);
    print::setPrinterCatalog(nullptr);
    print::engine().setTap(nullptr);
    home.reset();
}

std::string PrintTest::keis(const std::string& fcd, std::string text, print::P3KeisParm& parm) {
    return print::engine().call(fcd, text, parm);
}

// This only fills a record; no job starts until keis is called with "OPN".
print::P3KeisParm PrintTest::jobParm(const std::string& device, int format) {
    print::P3KeisParm p;
    p.strIOkbn = device;
    p.intSyoSiki = static_cast<std::int16_t>(format);
    p.strFmtFile = formatFile.string();
    p.intZoom = 100;
    p.intStartPage = -1;
    fs::create_directories(home->path() / "Documents"); // the print-to-file output goes below it
    p.strOutFile = (home->path() / "Documents" / "out.txt").string();
    p.strOpenMode = "OUT";
    return p;
}

std::vector<std::string> PrintTest::messageTexts() const {
    std::vector<std::string> out;
    for (const auto& m : messages)
        out.push_back(m.text);
    return out;
}

// args[0] is the program, so the list must not be empty. The arguments go over separately, so a
// path with spaces needs no quoting.
std::string runTool(const std::vector<std::string>& args, int* exitCode) {
    QProcess p;
    QStringList rest;
    for (std::size_t i = 1; i < args.size(); ++i)
        rest << QString::fromStdString(args[i]);
    p.start(QString::fromStdString(args[0]), rest);
    p.waitForFinished(tmv::test::scaledMs(60000));
    if (exitCode)
        *exitCode = p.exitCode();
    return p.readAllStandardOutput().toStdString();
}

// The output is read line by line: a page tag raises the counter, and a word takes its current
// value, so words after the second tag get page 2. The text is the fifth capture but the first
// field of PdfWord.
std::vector<PdfWord> pdfWords(const fs::path& pdf) {
    const QString html = QString::fromStdString(runTool({"pdftotext", "-bbox", pdf.string(), "-"}));
    std::vector<PdfWord> out;
    int page = 0;
    static const QRegularExpression word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (const QString& line : html.split('\n')) {
        if (line.contains(QStringLiteral("<page ")))
            ++page;
        const auto m = word.match(line);
        if (m.hasMatch())
            out.push_back({m.captured(5).toStdString(), m.captured(1).toDouble(), m.captured(2).toDouble(),
                           m.captured(3).toDouble(), m.captured(4).toDouble(), page});
    }
    return out;
}

} // namespace tmv::test
