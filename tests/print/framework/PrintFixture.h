// Shared set-up of the print framework's tests: a temporary HOME whose print
// jobs go to numbered PDF files, a printer list of the test's own, a format
// file, scripted message boxes, a recording canvas that sees every primitive
// the engine draws (in page twips), and the poppler tools that read PDFs back.
#pragma once

#include "print/framework/Canvas.h"
#include "print/framework/KeisEngine.h"
#include "print/framework/PrintFormat.h"
#include "print/framework/PrinterSettings.h"

#include "platform/ui/MessageBox.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tmv::test {

namespace fs = std::filesystem;

struct DrawOp {
    enum Kind { Text, Line, Rect, Ellipse, Arc, Image } kind;
    QString text{};
    double x = 0, y = 0;    // text: start and cell top
    std::vector<double> xs{}; // per-character starts (empty: set in one piece)
    bool perChar = false;
    bool vertical = false; // one character of a vertical line
    QFont font{};
    QColor color{};
    QPointF a{}, b{}; // line ends
    QRectF rect{};
    print::PenSpec pen{};
    print::FillSpec fill{};
    double rx = 0, ry = 0, start = 0, end = 0;
};

class RecordingCanvas : public print::Canvas {
public:
    explicit RecordingCanvas(bool printer = true) : printer_(printer) {}
    bool isPrinter() const override { return printer_; }
    void text(const QString& t, double x, double y, const QFont& f, const QColor& c,
              const std::vector<double>* xs) override;
    void verticalChar(const QString& t, double x, double y, const QFont& f, const QColor& c) override;
    void line(QPointF a, QPointF b, const print::PenSpec& pen) override;
    void rect(QRectF r, const print::PenSpec& pen, const print::FillSpec& fill) override;
    void ellipse(QPointF c, double rx, double ry, const print::PenSpec& pen,
                 const print::FillSpec& fill) override;
    void arc(QPointF c, double rx, double ry, double s, double e, const print::PenSpec& pen) override;
    void image(QRectF r, const QImage& p) override;

    std::vector<DrawOp> ops;
    std::vector<DrawOp> of(DrawOp::Kind kind) const;

private:
    bool printer_;
};

struct ProgramEnded : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Records what the engine hands the printing program.
struct RecordingHost : print::PrintHost {
    std::vector<print::PageKeys> pages;
    std::vector<bool> documents;
    // Both in the order they came: "page <key 1>", "document accepted"/"document refused".
    std::vector<std::string> events;
    void pagePrinted(const print::PageKeys& keys) override {
        pages.push_back(keys);
        events.push_back("page " + keys[1]);
    }
    void documentEnded(bool accepted) override {
        documents.push_back(accepted);
        events.push_back(accepted ? "document accepted" : "document refused");
    }
};

// The formats of the test's FPRINTSYO.SYS.
//   1: A4 portrait, margins top 10, left 15, bottom 10, right 15, 40 lines, 10 pt
//   2: A4 landscape (check 300), margins 10, 30 lines
//   3: check value 0;  4: check value 301
//   5: Japanese postcard 100 × 148, left margin 5, 20 lines
print::PrintFormatRec a4Format();

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Answers for the next message boxes (default: OK).
    void answer(ui::Answer a) { answers.push_back(a); }
    // One engine call on a record.
    std::string keis(const std::string& fcd, std::string text, print::P3KeisParm& parm);
    // A record for a job on `device` with format `format`.
    print::P3KeisParm jobParm(const std::string& device, int format = 1);
    // Texts of the messages shown so far.
    std::vector<std::string> messageTexts() const;

    std::unique_ptr<TempHome> home;
    fs::path formatFile;
    fs::path printBase; // the print-to-file setting
    std::vector<ui::MessageRequest> messages;
    std::deque<ui::Answer> answers;
    RecordingHost host;
};

// Runs a command (no shell) and answers its standard output.
std::string runTool(const std::vector<std::string>& args, int* exitCode = nullptr);

// A word of `pdftotext -bbox` output: its box in points.
struct PdfWord {
    std::string text;
    double xMin, yMin, xMax, yMax;
    int page;
};
std::vector<PdfWord> pdfWords(const fs::path& pdf);

inline double ptToMm(double pt) {
    return pt * 25.4 / 72.0;
}

} // namespace tmv::test
