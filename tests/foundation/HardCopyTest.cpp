/*
 * Works the hard-copy window as a clerk would and checks the printed page. The window is modal, so
 * each test sets up a script before opening it; the script's clicks run while the opening call
 * waits, and the results are checked once it returns. Printing goes to a PDF in a temporary home,
 * which command-line tools read back. Printer choice, clock and printer list are shared by the
 * process, so the fixture resets them around each test. The last tests look at the picture
 * button's icon alone.
 */
#include "foundation/HardCopy.h"

#include "tests/foundation/FileTestSupport.h"
#include "tests/support/TempHome.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>

namespace tmv::foundation {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The output of a command (the tests' PDF peers).
std::string run(const std::string& command) {
    // Stays empty when the command cannot be started, so the caller's search of the text fails.
    // The command goes through the shell, which is why callers put paths in quotes.
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    std::array<char, 4096> buf{};
    // Appends by count, so zero bytes in the output are kept; the loop ends when nothing more can
    // be read.
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), p))
        out.append(buf.data(), n);
    ::pclose(p);
    return out;
}

// A small screen to copy.
class Screen : public QWidget {
public:
    // Holds a label, so there is something to capture, and the picture button that opens the
    // hard-copy window. The layout and both widgets belong to the screen.
    Screen() {
        setObjectName("FRM_SAMPLE");
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(QStringLiteral("お客様登録"), this));
        layout->addWidget(makeHardCopyPicture(this));
        resize(320, 200);
    }
};

// Sends printing to a file and fixes the time, so a test needs neither a printer nor the real
// clock.
class HardCopy : public ::testing::Test {
protected:
    void SetUp() override {
        pdf = home / "hardcopy.pdf";
        currentPrinter() = {};
        currentPrinter().outputFile = pdf.string();
        // The hook reads the member at each call, so a test can move the time on while the window
        // is open. It holds a pointer to the fixture, so it must be taken out again before the
        // fixture goes.
        setHardCopyClock([this] { return clock; });
        // An image left on the clipboard by an earlier test would spoil the test that expects
        // none.
        QGuiApplication::clipboard()->clear();
    }
    void TearDown() override {
        setHardCopyClock({});
        setPrinterListHook({});
        currentPrinter() = {};
    }
    test::TempHome home;
    fs::path pdf;
    QDateTime clock{QDate(2024, 5, 1), QTime(9, 15, 0)};
};

// The preview shows the time of the capture, but the page must carry the time of printing: the
// clock moves from 09:15:00 to 09:17:42 before the print button is clicked, and only the later
// time may be in the PDF.
TEST_F(HardCopy, PrintsALandscapePageWithThePrintTime) {
    Screen screen;
    screen.show();
    test::MessageRecorder messages;
    test::WindowScript script({{"FRM_HDCOPY", [this](QWidget* w) {
                                    EXPECT_EQ(test::child<QLabel>(w, "lblDate")->text(),
                                              QString("2024/05/01 09:15:00"));
                                    EXPECT_FALSE(test::child<QLabel>(w, "imgPRE")->pixmap().isNull());
                                    // Printed a little later than captured.
                                    clock = QDateTime(QDate(2024, 5, 1), QTime(9, 17, 42));
                                    test::child<QPushButton>(w, "cmdPrint")->click();
                                }}});
    // The screen's hard-copy picture starts it.
    test::child<QToolButton>(&screen, "imgHDCopy")->click();
    EXPECT_TRUE(script.finished());
    // The clerk is told where the file went.
    EXPECT_EQ(messages.texts(),
              (Lines{"印刷はファイルに出力しました。\n出力先：" + home.path().string() + "\nhardcopy.pdf"}));
    // Stops here when no file was made, as the tools below would only add confusing failures.
    ASSERT_TRUE(fs::exists(pdf));

    const std::string info = run("pdfinfo '" + pdf.string() + "'");
    std::smatch m;
    // The two groups are the page's width and height; landscape means that the width is the
    // larger.
    ASSERT_TRUE(std::regex_search(info, m, std::regex(R"(Page size:\s+([0-9.]+) x ([0-9.]+))"))) << info;
    EXPECT_GT(std::stod(m[1]), std::stod(m[2])) << "landscape";
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(Pages:\s+1\n)"))) << info;

    // The dash makes the tool write the text to its output instead of to a file.
    const std::string text = run("pdftotext '" + pdf.string() + "' -");
    EXPECT_NE(text.find("2024/05/01 09:17:42"), std::string::npos) << text;
    EXPECT_EQ(text.find("09:15:00"), std::string::npos) << text;
}

// Leaving with Esc must neither print nor leave the window on the screen.
TEST_F(HardCopy, EscClosesWithoutPrinting) {
    Screen screen;
    test::WindowScript script({{"FRM_HDCOPY", [](QWidget* w) { test::pressKey(w, Qt::Key_Escape); }}});
    SP_HardCopyForm(&screen);
    EXPECT_TRUE(script.finished());
    EXPECT_FALSE(fs::exists(pdf));
    EXPECT_EQ(test::visibleWindow("FRM_HDCOPY"), nullptr);
}

// The script has one step and does not close the window, so the window must close by itself after
// the message, or the call would never return.
TEST_F(HardCopy, ClipboardWithoutAPictureShowsTheMessageOnly) {
    Screen screen;
    test::MessageRecorder messages;
    test::WindowScript script(
        {{"FRM_HDCOPY", [](QWidget* w) { test::child<QPushButton>(w, "cmdClip")->click(); }}});
    SP_HardCopyForm(&screen);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(messages.texts(), (Lines{"ｸﾘｯﾌﾟﾎﾞｰﾄﾞに画面がありません\n印刷したい画面を指定するのは、\n"
                                       "Alt を押しながら print を押します\n"}));
    EXPECT_FALSE(fs::exists(pdf));
}

TEST_F(HardCopy, PrintsTheClipboardPicture) {
    // The odd shape of 400 by 100 makes the picture easy to recognise, both in the preview and in
    // the PDF.
    QImage picture(400, 100, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(picture);
    Screen screen;
    test::MessageRecorder messages;
    // Both steps wait for the same window name. The second runs from a later timer tick, when the
    // clipboard picture is already in the preview.
    test::WindowScript script(
        {{"FRM_HDCOPY", [](QWidget* w) { test::child<QPushButton>(w, "cmdClip")->click(); }},
         {"FRM_HDCOPY", [](QWidget* w) {
              EXPECT_EQ(test::child<QLabel>(w, "imgPRE")->pixmap().size(), QSize(400, 100));
              test::child<QPushButton>(w, "cmdPrint")->click();
          }}});
    SP_HardCopyForm(&screen);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(messages.messages.size(), 1u); // where the file went
    ASSERT_TRUE(fs::exists(pdf));
    EXPECT_NE(run("pdftotext '" + pdf.string() + "' -").find("2024/05/01 09:15:00"), std::string::npos);
    // The page holds the picture.
    const std::string images = run("pdfimages -list '" + pdf.string() + "'");
    // Looks for the two sizes side by side in the image list: the picture is stored with its own
    // 400 by 100 pixels, not scaled down.
    EXPECT_TRUE(std::regex_search(images, std::regex(R"(\b400\s+100\b)"))) << images;
}

TEST_F(HardCopy, APrintFailureIsReported) {
    // The folder does not exist, so the PDF cannot be created and printing fails.
    currentPrinter().outputFile = (home / "NOFOLDER/x.pdf").string();
    Screen screen;
    test::MessageRecorder messages;
    test::WindowScript script(
        {{"FRM_HDCOPY", [](QWidget* w) { test::child<QPushButton>(w, "cmdPrint")->click(); }}});
    SP_HardCopyForm(&screen);
    EXPECT_TRUE(script.finished());
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_NE(messages.messages[0].text.find("印刷できませんでした"), std::string::npos);
}

// A click on the confirm button without a chosen row gives a message and leaves the panel open;
// with a row it stores the name and closes the panel.
TEST_F(HardCopy, ChoosingAPrinterNeedsARowAndLastsForTheRun) {
    // A fixed list keeps the test independent of the printers set up on the machine.
    setPrinterListHook([] { return std::vector<std::string>{"事務所プリンタ", "Counter"}; });
    // Without an output file, printing goes to the chosen printer.
    currentPrinter().outputFile.clear();
    Screen screen;
    test::MessageRecorder messages;
    test::WindowScript script({{"FRM_HDCOPY", [](QWidget* w) {
                                    test::child<QPushButton>(w, "cmdPrnSel")->click();
                                    auto* panel = test::child<QWidget>(w, "picPrnSel");
                                    auto* list = test::child<QListWidget>(w, "lstPrnSel");
                                    EXPECT_TRUE(panel->isVisible());
                                    ASSERT_EQ(list->count(), 2);
                                    EXPECT_EQ(list->item(0)->text(), QString("事務所プリンタ"));
                                    // No row chosen: not reported as set.
                                    test::child<QPushButton>(w, "Command2")->click();
                                    EXPECT_TRUE(panel->isVisible());
                                    // Row 1 is the second entry, "Counter", so a routine that just
                                    // took the first row would be caught.
                                    list->setCurrentRow(1);
                                    test::child<QPushButton>(w, "Command2")->click();
                                    EXPECT_FALSE(panel->isVisible());
                                    test::child<QPushButton>(w, "cmdExit")->click();
                                }}});
    SP_HardCopyForm(&screen);
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(messages.texts(), (Lines{"プリンタが選択されていません", "Counterに設定しました"}));
    // The choice is held outside the window, which is how it outlasts the window's closing.
    EXPECT_EQ(currentPrinter().printerName, "Counter");

    // The next hard copy prints on the chosen printer without choosing again.
    messages.messages.clear();
    test::WindowScript second(
        {{"FRM_HDCOPY", [](QWidget* w) { test::child<QPushButton>(w, "cmdPrint")->click(); }}});
    SP_HardCopyForm(&screen);
    EXPECT_TRUE(second.finished());
    ASSERT_EQ(messages.messages.size(), 1u); // no such printer on this machine
    EXPECT_NE(messages.messages[0].text.find("Counter"), std::string::npos);
}

// Every screen shows the picture: its icon is drawn once and shared.
TEST(HardCopyPicture, ScreensShareOneIcon) {
    Screen first, second;
    auto* a = first.findChild<QToolButton*>("imgHDCopy");
    auto* b = second.findChild<QToolButton*>("imgHDCopy");
    ASSERT_TRUE(a && b);
    EXPECT_FALSE(a->icon().isNull());
    EXPECT_EQ(a->icon().cacheKey(), b->icon().cacheKey());
}

// A screen with its hard-copy picture shown loads no image-format plugin: the
// icon is drawn by code, while one read from a picture file made Qt load
// every plugin of the system at each program's first screen.
TEST(HardCopyPicture, ShowingItLoadsNoImagePlugin) {
    // In a process of its own: an earlier test of this one may have read a
    // picture file and loaded the plugins.
    if (!std::getenv("TMV_HARDCOPY_ALONE")) {
        // Starts this same executable with just this test. The environment variable sends the
        // child past this block, so it does the real check and starts no further process.
        QProcess alone;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMV_HARDCOPY_ALONE", "1");
        alone.setProcessEnvironment(env);
        // Joins error output to normal output, so a failure message shows everything the child
        // wrote.
        alone.setProcessChannelMode(QProcess::MergedChannels);
        alone.start(QStringLiteral("/proc/self/exe"),
                    {QStringLiteral("--gtest_filter=HardCopyPicture.ShowingItLoadsNoImagePlugin")});
        ASSERT_TRUE(alone.waitForFinished(tmv::test::scaledMs(60000)));
        const std::string output = alone.readAll().toStdString();
        EXPECT_EQ(alone.exitStatus(), QProcess::NormalExit) << output;
        EXPECT_EQ(alone.exitCode(), 0) << output;
        // An exit code of 0 is not enough: a filter that matches no test also ends with 0. The
        // output must say that one test ran and passed.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    Screen screen;
    screen.show();
    QCoreApplication::processEvents();
    auto* picture = screen.findChild<QToolButton*>("imgHDCopy");
    ASSERT_NE(picture, nullptr);
    // Asking for the pixels makes the icon render now, so a plugin it needed would be loaded
    // before the check below.
    EXPECT_FALSE(picture->icon().pixmap(16, 16).isNull());
    // Lists every file mapped into this process. A loaded image plugin would appear with its path,
    // which contains the folder name imageformats.
    QFile maps(QStringLiteral("/proc/self/maps"));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    EXPECT_FALSE(maps.readAll().contains("/imageformats/"));
}

} // namespace
} // namespace tmv::foundation
