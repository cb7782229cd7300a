#include "tests/print/framework/PrintFixture.h"

#include "print/framework/PreviewWindows.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <fstream>

namespace tmv::test {

void RecordingCanvas::verticalChar(const QString& t, double x, double y, const QFont& f, const QColor& c) {
    text(t, x, y, f, c, nullptr);
    ops.back().vertical = true;
}

void RecordingCanvas::text(const QString& t, double x, double y, const QFont& f, const QColor& c,
                           const std::vector<double>* xs) {
    DrawOp op{DrawOp::Text};
    op.text = t;
    op.x = x;
    op.y = y;
    op.font = f;
    op.color = c;
    if (xs) {
        op.xs = *xs;
        op.perChar = true;
    }
    ops.push_back(op);
}

void RecordingCanvas::line(QPointF a, QPointF b, const print::PenSpec& pen) {
    DrawOp op{DrawOp::Line};
    op.a = a;
    op.b = b;
    op.pen = pen;
    ops.push_back(op);
}

void RecordingCanvas::rect(QRectF r, const print::PenSpec& pen, const print::FillSpec& fill) {
    DrawOp op{DrawOp::Rect};
    op.rect = r;
    op.pen = pen;
    op.fill = fill;
    ops.push_back(op);
}

void RecordingCanvas::ellipse(QPointF c, double rx, double ry, const print::PenSpec& pen,
                              const print::FillSpec& fill) {
    DrawOp op{DrawOp::Ellipse};
    op.a = c;
    op.rx = rx;
    op.ry = ry;
    op.pen = pen;
    op.fill = fill;
    ops.push_back(op);
}

void RecordingCanvas::arc(QPointF c, double rx, double ry, double s, double e, const print::PenSpec& pen) {
    DrawOp op{DrawOp::Arc};
    op.a = c;
    op.rx = rx;
    op.ry = ry;
    op.start = s;
    op.end = e;
    op.pen = pen;
    ops.push_back(op);
}

void RecordingCanvas::image(QRectF r, const QImage&) {
    DrawOp op{DrawOp::Image};
    op.rect = r;
    ops.push_back(op);
}

std::vector<DrawOp> RecordingCanvas::of(DrawOp::Kind kind) const {
    std::vector<DrawOp> out;
    for (const auto& op : ops)
        if (op.kind == kind)
            out.push_back(op);
    return out;
}

print::PrintFormatRec a4Format() {
    print::PrintFormatRec f;
    f.intFmtCheck = 1;
    f.intPaperLen = 297;
    f.intPaperWid = 210;
    f.intTopMgn = 10;
    f.intLeftMgn = 15;
    f.intBtmMgn = 10;
    f.intRightMgn = 15;
    f.intDefGap = 0;
    f.strTitle1 = "一覧表";
    f.strTitle2 = "";
    f.intLinesPerPage = 40;
    f.intFmtRsv = 80;
    f.intPaperSize = 9;
    f.intOrient = 1;
    f.sngFontPt = 10;
    return f;
}

void PrintTest::SetUp() {
    home = std::make_unique<TempHome>();
    formatFile = home->path() / "INI" / "FPRINTSYO.SYS";
    fs::create_directories(formatFile.parent_path());
    print::PrintFormatRec landscape = a4Format();
    landscape.intFmtCheck = 300;
    landscape.intPaperLen = 210;
    landscape.intPaperWid = 297;
    landscape.intTopMgn = landscape.intLeftMgn = landscape.intBtmMgn = landscape.intRightMgn = 10;
    landscape.intLinesPerPage = 30;
    landscape.intOrient = 2;
    print::PrintFormatRec bad0 = a4Format(), bad301 = a4Format();
    bad0.intFmtCheck = 0;
    bad301.intFmtCheck = 301;
    print::PrintFormatRec card = a4Format();
    card.intPaperLen = 148;
    card.intPaperWid = 100;
    card.intTopMgn = 0;
    card.intLeftMgn = 5;
    card.intBtmMgn = 0;
    card.intRightMgn = 5;
    card.intLinesPerPage = 20;
    card.intPaperSize = 43;
    std::ofstream(formatFile, std::ios::binary)
        << print::encodePrintFormat(a4Format()) << print::encodePrintFormat(landscape)
        << print::encodePrintFormat(bad0) << print::encodePrintFormat(bad301)
        << print::encodePrintFormat(card);

    printBase = home->path() / "out" / "job.pdf";
    print::setPrintToFileSetting(printBase.string());
    print::setPrinterCatalog(std::make_shared<print::FixedPrinterCatalog>(
        std::vector<std::string>{"Office Laser", "Label Printer 2"}, "Office Laser"));
    ui::setMessageHook([this](const ui::MessageRequest& r) {
        messages.push_back(r);
        if (answers.empty())
            return ui::Answer::Ok;
        const ui::Answer a = answers.front();
        answers.pop_front();
        return a;
    });
    print::setProgramEndHook([] { throw ProgramEnded("program ended"); });
    print::setPrintHost(&host);
    print::printState() = print::PrintState{};
    print::engine().setTap(nullptr);
}

void PrintTest::TearDown() {
    // Leave no job open for the next test.
    if (auto* p = print::engine().preview())
        p->hide();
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

print::P3KeisParm PrintTest::jobParm(const std::string& device, int format) {
    print::P3KeisParm p;
    p.strIOkbn = device;
    p.intSyoSiki = static_cast<std::int16_t>(format);
    p.strFmtFile = formatFile.string();
    p.intZoom = 100;
    p.intStartPage = -1;
    p.strOutFile = (home->path() / "out.txt").string();
    p.strOpenMode = "OUT";
    return p;
}

std::vector<std::string> PrintTest::messageTexts() const {
    std::vector<std::string> out;
    for (const auto& m : messages)
        out.push_back(m.text);
    return out;
}

std::string runTool(const std::vector<std::string>& args, int* exitCode) {
    QProcess p;
    QStringList rest;
    for (std::size_t i = 1; i < args.size(); ++i)
        rest << QString::fromStdString(args[i]);
    p.start(QString::fromStdString(args[0]), rest);
    p.waitForFinished(60000);
    if (exitCode)
        *exitCode = p.exitCode();
    return p.readAllStandardOutput().toStdString();
}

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
