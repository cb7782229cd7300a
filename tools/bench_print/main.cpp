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

double medianMs(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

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

print::PrintFormatRec a4() {
    print::PrintFormatRec f;
    f.intFmtCheck = 1;
    f.intPaperLen = 297;
    f.intPaperWid = 210;
    f.intTopMgn = 10;
    f.intLeftMgn = 15;
    f.intBtmMgn = 10;
    f.intRightMgn = 15;
    f.intLinesPerPage = 40;
    f.intPaperSize = 9;
    f.intOrient = 1;
    f.sngFontPt = 10;
    return f;
}

void writerRun(const fs::path& formats, int pages) {
    auto& w = print::printState().p2;
    w = print::P2OutParm{};
    w.strIOkbn = "LPT";
    w.intSyoSiki = 1;
    w.intFontNo = 1;
    w.sngImjp = 10;
    w.intLineSu = 40;
    w.intStartPage = -1;
    w.strFmtFile = formats.string();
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
    const fs::path dir = fs::temp_directory_path() / ("tmv-bench-print-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    const fs::path formats = dir / "FPRINTSYO.SYS";
    std::ofstream(formats, std::ios::binary) << print::encodePrintFormat(a4());
    print::setPrintToFileSetting((dir / "out" / "list.pdf").string());

    // 1. The ruled list.
    const int pages = 200;
    const double writerMs = medianMs(3, [&] { writerRun(formats, pages); });
    const double plainMs = medianMs(3, [&] { plainRun(dir / "plain.pdf", pages); });
    const auto& files = print::engine().printedFiles();
    std::printf("ruled list, %d pages of 40 lines to PDF\n", pages);
    std::printf("  page writer      %8.1f ms  (%s, %ju bytes)\n", writerMs,
                fs::path(files.back()).filename().c_str(),
                static_cast<std::uintmax_t>(fs::file_size(files.back())));
    std::printf("  plain QPainter   %8.1f ms  (%ju bytes)\n", plainMs,
                static_cast<std::uintmax_t>(fs::file_size(dir / "plain.pdf")));
    std::printf("  ratio            %8.2f  (target <= 2)\n", writerMs / plainMs);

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
        w = print::P2OutParm{};
        w.strIOkbn = "SCR";
        w.intSyoSiki = 1;
        w.intFontNo = 1;
        w.sngImjp = 10;
        w.intLineSu = 40;
        w.strFmtFile = formats.string();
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
    const double replayMs = medianMs(11, [&] {
        image.fill(Qt::white);
        QPainter painter(&image);
        print::PainterCanvas canvas(painter, false, QPointF(3 * 56.7, 6.5 * 56.7), 96, true);
        print::engine().renderPage(325, canvas, 100);
    });
    const double showMs = medianMs(11, [&] { print::engine().showPage(325, 100); });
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
