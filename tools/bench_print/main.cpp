// bench_print
//
// Times, offscreen:
//  1. 200 pages of a 40-line ruled list (box-drawing frame, texts in every
//     row) to PDF through the page writer on "LPT" with print-to-file, against
//     a plain QPainter loop that writes the same texts and the same line
//     segments to a PDF; the ratio is reported (target: at most 2).
//  2. The replay of one page from a full recording of 26,000 calls (a preview
//     job of 650 pages of 40 lines) onto the preview's image (target: under
//     50 ms).
//  3. The recording's memory beside its text bytes (target: at most twice
//     the text bytes plus the fixed fields).
#include "tools/BenchSupport.h"
#include "tools/ToolArgs.h"
#include "print/framework/Canvas.h"
#include "print/framework/Geometry.h"
#include "print/framework/KeisEngine.h"
#include "print/framework/PageWriter.h"
#include "print/framework/PreviewWindows.h"
#include "print/framework/PrintFormat.h"
#include "print/framework/PrinterSettings.h"

#include "platform/ui/Application.h"

#include <QApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tmv;

namespace {

// Line n (1 to 40) of page p of the list.
std::string listLine(int page, int n) {
    if (n == 1)
        return "┌" + [] {
            std::string s;
            for (int i = 0; i < 36; ++i)
                s += "─";
            return s;
        }() + "┐";
    if (n == 40)
        return "└" + [] {
            std::string s;
            for (int i = 0; i < 36; ++i)
                s += "─";
            return s;
        }() + "┘";
    char num[32];
    std::snprintf(num, sizeof num, "%07d", page * 100 + n);
    return std::string("│") + num + " 山田　太郎　　東京都千代田区丸の内１－１－１　　　　　　　│";
}

// A4 portrait, margins 10 mm top and bottom, 15 mm left and right, 40 lines of 10 pt.
print::PrintFormatRec a4() {
    return {.intFmtCheck = 1, .intPaperLen = 297, .intPaperWid = 210, .intTopMgn = 10, .intLeftMgn = 15,
            .intBtmMgn = 10, .intRightMgn = 15, .intLinesPerPage = 40, .intPaperSize = 9, .intOrient = 1,
            .sngFontPt = 10};
}

// The list job's writer record on a device: format 1, 10 pt, 40 lines.
print::P2OutParm listJob(const std::string& device, const fs::path& formats, int startPage) {
    return {.strIOkbn = device, .intSyoSiki = 1, .intFontNo = 1, .sngImjp = 10, .intLineSu = 40,
            .intStartPage = static_cast<std::int16_t>(startPage), .strFmtFile = formats.string()};
}

void writerRun(const fs::path& formats, int pages) {
    auto& w = print::printState().p2;
    w = listJob("LPT", formats, -1);
    print::SP_P2Out("OPN");
    for (int p = 1; p <= pages; ++p) {
        if (p > 1)
            print::SP_P2Out("KAI");
        for (int n = 1; n <= 40; ++n) {
            w.intLineNo = static_cast<std::int16_t>(n);
            print::SP_P2Out("PRN", listLine(p, n));
        }
    }
    print::SP_P2Out("CLS");
}

// The same page content with plain QPainter calls: one text per line, the
// same line segments, millimetres to device dots by hand.
void plainRun(const fs::path& pdf, int pages) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
    QPainter painter(&printer);
    const double dpmm = printer.resolution() / 25.4;
    QFont font(QStringLiteral("IPAMincho"));
    font.setPixelSize(static_cast<int>(10 * 25.4 / 72 * dpmm));
    painter.setFont(font);
    QPen pen(Qt::black);
    pen.setWidthF(3 * 25.4 / 600 * dpmm);
    const double pitch = 277.0 / 40, cellMm = 200 / 56.7;
    const print::CharCell cell = print::charCell(10);
    for (int p = 1; p <= pages; ++p) {
        if (p > 1)
            printer.newPage();
        for (int n = 1; n <= 40; ++n) {
            const std::string text = listLine(p, n);
            const double y = 9.5 + 10 + (n - 1) * pitch;
            const print::BoxText box = print::convertBoxText(text, (n - 1) * pitch, cell, pitch, false, "");
            painter.setPen(Qt::black);
            painter.drawText(QPointF((3 + 15) * dpmm, (y + cellMm * 0.88) * dpmm),
                             QString::fromStdString(box.printed));
            painter.setPen(pen);
            for (const auto& s : box.strokes)
                painter.drawLine(QPointF((3 + 15 + s.x1) * dpmm, (6.5 + 10 + s.y1) * dpmm),
                                 QPointF((3 + 15 + s.x2) * dpmm, (6.5 + 10 + s.y2) * dpmm));
        }
    }
    painter.end();
}

} // namespace

int main(int argc, char** argv) {
    tmv::tools::checkToolArguments(argc, argv, 0, "bench_print");
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ui::Application app(argc, argv, "bench_print");
    const fs::path dir = tools::benchFolder("bench_print");
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    const fs::path formats = dir / "FPRINTSYO.SYS";
    std::ofstream(formats, std::ios::binary) << print::encodePrintFormat(a4());
    print::setPrintToFileSetting((dir / "out" / "list.pdf").string());

    // 1. The ruled list.
    const int pages = 200;
    constexpr int rounds = 3;
    const tools::Comparison list =
        tools::alternate(rounds, [&] { writerRun(formats, pages); }, [&] { plainRun(dir / "plain.pdf", pages); });
    const auto& files = print::engine().printedFiles();
    char label[96];
    std::snprintf(label, sizeof label, "ruled list, %d pages of 40 lines to PDF: page writer vs plain QPainter",
                  pages);
    tools::printComparison(label, list, rounds, 2.0);
    std::printf("  files: %s %ju bytes, plain %ju bytes\n", fs::path(files.back()).filename().c_str(),
                static_cast<std::uintmax_t>(fs::file_size(files.back())),
                static_cast<std::uintmax_t>(fs::file_size(dir / "plain.pdf")));

    // 2. A preview job of 650 pages × 40 lines = 26,000 recorded calls; every
    // page end is answered "next page" at once.
    auto& w = print::printState().p2;
    w.strIOkbn = "SCR";
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* p = print::engine().preview(); p && p->waiting())
            print::engine().nextPage(0);
    });
    answer.start(0);
    {
        w = listJob("SCR", formats, 1);
        print::SP_P2Out("OPN");
        for (int p = 1; p <= 650; ++p) {
            for (int n = (p == 1 ? 2 : 1); n <= 40; ++n) {
                w.intLineNo = static_cast<std::int16_t>(n);
                print::SP_P2Out("PRN", listLine(p, n));
            }
            if (p < 650)
                print::SP_P2Out("KAI");
        }
    }
    answer.stop();
    const auto& record = print::engine().record();
    std::printf("recording: %zu calls over %d closed pages\n", record.size(), print::engine().closedPages());
    QImage image(794, 1123, QImage::Format_RGB32);
    const double replayMs = tools::medianMillis(11, [&] {
        image.fill(Qt::white);
        QPainter painter(&image);
        print::PainterCanvas canvas(painter, false, QPointF(3 * 56.7, 6.5 * 56.7), 96, true);
        print::engine().renderPage(325, canvas, 100);
    });
    const double showMs = tools::medianMillis(11, [&] { print::engine().showPage(325, 100); });
    std::printf("  replay of page 325 onto an image   %6.2f ms  (target < 50)\n", replayMs);
    std::printf("  shown in the preview window        %6.2f ms\n", showMs);

    // 3. Memory of the recording.
    std::printf("  memory %zu bytes = fixed fields %zu + %zu for %zu text bytes (%.2f x; target <= 2)\n",
                record.memoryBytes(), record.fixedBytes(), record.memoryBytes() - record.fixedBytes(),
                record.textBytes(),
                static_cast<double>(record.memoryBytes() - record.fixedBytes()) /
                    static_cast<double>(record.textBytes()));
    print::SP_P2Out("CLS");
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
