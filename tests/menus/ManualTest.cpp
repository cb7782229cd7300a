// The operation manual and the version file that the data-maintenance menu
// opens are in the program folder of a build, made from the texts of the
// repository.
#include "excel/framework/ExcelMenu.h"
#include "menus/MainMenu.h"
#include "menus/MaintMenu.h"
#include "menus/MenuState.h"
#include "menus/MenuWidgets.h"
#include "menus/UserSettings.h"
#include "menus/WebMenu.h"
#include "platform/process/Programs.h"
#include "platform/ui/MessageBox.h"
#include "tests/launcher/Fixture.h"
#include "tests/support/TextFits.h"
#include "tests/support/TimeFactor.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

namespace tmv::test {
namespace {

// Reads the files where the build put them, so the build has to be complete before this test runs.
// The parts searched for cover the page head, a chapter heading with its id, section headings and
// inline code.
TEST(Manual, TheProgramFolderHoldsTheManualAndTheVersionFile) {
    const fs::path bin = TMV_BIN_DIR;
    const std::string manual = readFile(bin / menus::kManualFileName);
    for (const char* part : {"<html lang=\"ja\">", "<meta charset=\"utf-8\">", "はじめに：セットアップと起動",
                             "<h1 id=\"s2\">スタート画面とログイン</h1>", "<h2>はじめてのログイン</h2>",
                             "<code>MasterWord</code>", "<h2>ＩＤの登録修正（TMVS100）</h2>"})
        EXPECT_NE(manual.find(part), std::string::npos) << part;
    // The manual says where the master word is kept, never the word itself.
    const QString page = QString::fromStdString(manual);
    // Case is ignored, so the word written in another case fails the test as well.
    EXPECT_FALSE(page.contains(QString::fromStdString(menus::UserSettings::masterWord()), Qt::CaseInsensitive));

    const menus::VersionInfo info = menus::readVersionFile(bin / "verdata.dat");
    EXPECT_EQ(info.version, "タムヴ Ver1.00");
    // An ASSERT, because indexing an empty list on the next line would be undefined behaviour.
    ASSERT_FALSE(info.details.empty());
    EXPECT_EQ(info.details[0], "お得意様連絡帳 タムヴ Ver1.00");
}

TEST(Manual, TheMarkupBecomesHeadingsListsAndEscapedText) {
    TempHome home;
    fs::create_directories(home / "texts");
    fs::create_directories(home / "out");
    // The second chapter is written first. The expected page still starts with 一章, so the chapters
    // must follow the file names.
    writeFile(home / "texts" / "02-b.txt", "# 二章\n- 項目 <a>\n- `code` & more\n\n本文1\n本文2\n");
    writeFile(home / "texts" / "01-a.txt", "# 一章\n## 節\n文\n");
    // This text lies beside the chapters but must not become one: it comes out only as
    // verdata.dat.
    writeFile(home / "texts" / "verdata.txt", "Ver 9\n詳細\n");
    QProcess tool;
    tool.start(QString::fromStdString((fs::path(TMV_BIN_DIR) / "mkmanual").string()),
               {QString::fromStdString((home / "texts").string()), QString::fromStdString((home / "out").string())});
    // False on a timeout, so the exit code is read only from a tool that has ended.
    ASSERT_TRUE(tool.waitForFinished(tmv::test::scaledMs(30000)));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const std::string html = readFile(home / "out" / menus::kManualFileName);
    // The page head is left out of the comparison. Without any h1, find gives npos and substr
    // throws, which also fails the test.
    const std::string body = html.substr(html.find("<h1"));
    // Chapter ids count on across the files (s1, s2), while a section heading gets none. A blank
    // line closes the list, and a single line break inside a paragraph becomes a br.
    EXPECT_EQ(body, "<h1 id=\"s1\">一章</h1>\n<h2>節</h2>\n<p>文</p>\n"
                    "<h1 id=\"s2\">二章</h1>\n<ul>\n<li>項目 &lt;a&gt;</li>\n<li><code>code</code> &amp; more</li>\n"
                    "</ul>\n<p>本文1<br>\n本文2</p>\n</body>\n</html>\n");
    // Line ends turn from LF into CRLF, and the two characters shrink from six bytes in UTF-8 to
    // four.
    EXPECT_EQ(readFile(home / "out" / "verdata.dat"), "Ver 9\r\n\x8f\xda\x8d\xd7\r\n"); // 詳細 in CP932
}


// ---- 操作マニュアルの表示 -------------------------------------------------------------------

// The menu as a real process, its program folder a copy: pressing Enter on
// the item (the menu comes back with it marked) where nothing can show a web page (a display, but no desktop program for
// HTML pages; the office converter is no viewer) says so and names the file,
// and a missing manual is named too. The menu stays and leaves by Esc.
TEST(ManualItem, WithoutABrowserTheMenuSaysSoAndNamesTheFile) {
    struct Case {
        bool manualThere;
        // Builds the expected text from the manual's path, so the test keeps no copy of the
        // wording.
        std::string (*message)(const fs::path&);
    };
    for (const Case& c : {Case{true, &menus::noBrowserMessage}, Case{false, &menus::manualMissingMessage}}) {
        // A new installation for each case, so messages and start counts of the first round cannot
        // leak into the second.
        InstalledHome pc;
        pc.addDriver();
        for (const char* code : {"TMVM000", "TMVM010", "TMVM910"})
            pc.addExecutable(pc.programs() / "driver", code);
        pc.writeUsers({"2,kanri,pass9,"});
        // The item used last, so the menu opens with the focus on it.
        menus::MenuStateFile::forMenu(pc.local(), "TMVM910").write(33, -1, nullptr);
        const fs::path manual = pc.programs() / menus::kManualFileName;
        if (c.manualThere)
            fs::copy_file(fs::path(TMV_BIN_DIR) / menus::kManualFileName, manual);
        // Both XDG variables below point here. The applications folder stays empty, so no desktop
        // entry of the testing machine can be found and open a real browser.
        const fs::path empty = pc.home() / "no-applications";
        fs::create_directories(empty / "applications");
        // Each TMV_DRIVE name ends in a program code and the number of its start. The main menu
        // opens TMVM910, which presses Enter on the marked item and leaves by Esc; the main menu
        // then starts a second time and quits.
        const std::vector<std::pair<const char*, std::string>> env = {
            {"XDG_DATA_HOME", empty.string()},
            {"XDG_DATA_DIRS", empty.string()},
            {"DISPLAY", ":99"},
            {"TMV_DRIVE_TMVM010_1", "click:cmdTMVM910"},
            {"TMV_DRIVE_TMVM910_1", "key:Enter|click:cmdESC"},
            {"TMV_DRIVE_TMVM010_2", "quit"}};
        // Set in the test's own process because started programs inherit its environment. The 1
        // lets these values replace ones already there, such as DISPLAY.
        for (const auto& [name, value] : env)
            setenv(name, value.c_str(), 1);
        const int status =
            runAndWait(pc.programs() / "driver", {"TMVM000", "login:kanri/pass9", "click:cmdTMVM000"});
        // Programs already running have their own copy of the environment, so this does not
        // disturb them, and later tests are not driven by these scripts.
        for (const auto& [name, value] : env)
            unsetenv(name);
        EXPECT_EQ(status, 0);
        // The end of the first program does not prove that the chain has ended. A count of 2 means
        // the main menu came back after TMVM910, so the messages are read only after this wait.
        ASSERT_TRUE(waitFor([&] { return fs::exists(pc.home() / "drive-TMVM010.count") &&
                                         readFile(pc.home() / "drive-TMVM010.count") == "2"; },
                            std::chrono::seconds(60)))
            << ::testing::PrintToString(pc.messages());
        // A recorded message is the program code, a tab and the text, all on one line.
        std::string expected = "TMVM910\t" + c.message(manual);
        // Each line feed becomes a backslash and an n. The search may go on from the same place,
        // since neither new character is a line feed.
        for (std::size_t at = expected.find('\n'); at != std::string::npos; at = expected.find('\n', at))
            expected.replace(at, 1, "\\n");
        // Comparing the whole list also fails when a second message appears.
        EXPECT_EQ(pc.messages(), std::vector<std::string>{expected});
        // The expected text comes from the message function itself, so only this check proves that
        // the path is in it.
        EXPECT_NE(expected.find(manual.string()), std::string::npos);
    }
}

// The message as the box shows it: every line readable whole, the file's
// full name on a line of its own. The picture is kept for review.
TEST(ManualItem, TheNoBrowserMessageFitsItsBox) {
    const fs::path manual = "/home/tenchou/タムヴ/build/bin/タムヴマニュアル.html";
    QStringList problems;
    QString text;
    // showMessage blocks until its box is closed, so the box must be examined from inside its
    // event loop. The timer looks for a visible box every 5 ms, and the click on the default
    // button at the end lets showMessage return.
    QTimer closer;
    closer.setInterval(5);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                // Stopped before processEvents, which could otherwise fire the timer again and
                // enter this handler a second time.
                closer.stop();
                // Lets pending layout and paint events finish before the texts are measured and
                // the picture is taken.
                QApplication::processEvents();
                text = box->text();
                problems = textFitProblems(box);
                const fs::path shots = fs::path(TMV_BIN_DIR).parent_path() / "screenshots";
                fs::create_directories(shots);
                box->grab().save(QString::fromStdString((shots / "TMVM910_no_browser.png").string()));
                box->defaultButton()->click();
            }
    });
    closer.start();
    ui::showMessage(menus::noBrowserMessage(manual), ui::Buttons::Ok, ui::Icon::Exclamation);
    EXPECT_TRUE(problems.isEmpty()) << problems.join("\n").toStdString();
    // The split list must hold the path as a whole element, so a path with other words on its
    // line, or broken over two lines, fails.
    EXPECT_TRUE(text.split('\n').contains(QString::fromStdString(manual.string()))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Webブラウザがインストールされていません")));
}

// ---- the manual follows the menus ------------------------------------------------------------

// What the menus offer, read from the built forms: every item's caption, and
// the program codes of the items that start a program.
struct MenuOffer {
    std::set<std::string> captions;
    std::set<std::string> codes;
};

// Adds to the offer what one form holds. Item labels count whatever their object names are,
// buttons only with a name starting with cmd.
void collect(QWidget& form, MenuOffer& offer) {
    // cmdTMVM910 yields TMVM910, while cmdESC does not match and so adds no code.
    static const QRegularExpression programItem(QStringLiteral("^cmd((TMV|WBX)[A-Z0-9]+)$"));
    for (QLabel* item : form.findChildren<menus::ItemLabel*>())
        offer.captions.insert(item->text().toStdString());
    for (QAbstractButton* button : form.findChildren<QAbstractButton*>())
        if (button->objectName().startsWith("cmd"))
            offer.captions.insert(button->text().toStdString());
    // Goes through all widgets, because a program item may be a label as well as a button.
    for (QWidget* w : form.findChildren<QWidget*>()) {
        const QRegularExpressionMatch m = programItem.match(w->objectName());
        if (m.hasMatch())
            offer.codes.insert(m.captured(1).toStdString());
    }
}

// The forms are only constructed, never shown: captions and object names can be read without a
// window.
MenuOffer menuOffer() {
    MenuOffer offer;
    menus::FRM_TMVM0101 mainMenu;
    collect(mainMenu, offer);
    menus::FRM_TMVM9101 maint;
    collect(maint, offer);
    // Declared before the two forms that take it, so it is destroyed after them.
    menus::WebMenu web;
    menus::FRM_WBXLM101 webPictures(web);
    collect(webPictures, offer);
    menus::FRM_WBXLM103 webButtons(web);
    collect(webButtons, offer);
    excel::FRM_TMVYM101 excelMenu;
    collect(excelMenu, offer);
    return offer;
}

struct ManualLine {
    std::string file;
    int number;
    std::string text;
};

std::vector<ManualLine> manualLines() {
    std::vector<fs::path> files;
    // verdata.txt is the source of the version file and holds no manual text, so it is passed
    // over.
    for (const auto& entry : fs::directory_iterator(fs::path(TMV_SOURCE_DIR) / "docs" / "manual"))
        if (entry.path().extension() == ".txt" && entry.path().filename() != "verdata.txt")
            files.push_back(entry.path());
    // A directory is listed in no fixed order; sorting makes failures appear in the same order on
    // every machine.
    std::sort(files.begin(), files.end());
    std::vector<ManualLine> lines;
    for (const fs::path& file : files) {
        std::istringstream in(readFile(file));
        std::string line;
        for (int n = 1; std::getline(in, line); ++n)
            lines.push_back({file.filename().string(), n, line});
    }
    return lines;
}

// A text the manual quotes in 「…」. It names a menu item when it stands on
// a menu road: right after "→" or "メニューの", or right before "→". Any
// other quote is a caption or message of a screen.
struct Quote {
    std::string text;
    bool menuItem;
};

// Positions are byte offsets into UTF-8 text. In 「データ保守」 → 「件数の確認」 the first quote is an item by
// the arrow after it, the second by the arrow before it, with the spaces between skipped.
std::vector<Quote> quotes(const std::string& line) {
    static const std::string open = "「", close = "」", arrow = "→", menuOf = "メニューの";
    auto endsWith = [](const std::string& text, std::size_t end, const std::string& tail) {
        while (end > 0 && text[end - 1] == ' ')
            --end;
        // The length is tested first, since the unsigned subtraction would wrap around near the
        // start of a line.
        return end >= tail.size() && text.compare(end - tail.size(), tail.size(), tail) == 0;
    };
    std::vector<Quote> found;
    for (std::size_t at = line.find(open); at != std::string::npos; at = line.find(open, at + 1)) {
        const std::size_t end = line.find(close, at);
        // A quote has to close on its own line; an unclosed one ends the search.
        if (end == std::string::npos)
            break;
        std::size_t after = end + close.size();
        while (after < line.size() && line[after] == ' ')
            ++after;
        // At the end of the line, after equals line.size(), where compare sees an empty rest and
        // does not throw.
        const bool road = endsWith(line, at, arrow) || endsWith(line, at, menuOf) ||
                          line.compare(after, arrow.size(), arrow) == 0;
        found.push_back({line.substr(at + open.size(), end - at - open.size()), road});
    }
    return found;
}

// The program sources (not the tests, the documents or a build folder) as
// one text, adjacent string literals joined as the compiler joins them.
std::string programSources() {
    // Removes a closing quote, the white space and line breaks after it, and the next opening
    // quote. A caption split over two source lines can then be found whole.
    static const QRegularExpression adjacent(QStringLiteral("\"\\s*\""));
    std::string all;
    const fs::path root = TMV_SOURCE_DIR;
    for (const auto& top : fs::directory_iterator(root)) {
        const std::string name = top.path().filename().string();
        // A CMakeCache.txt marks a build folder, whatever its name.
        if (!top.is_directory() || name == "tests" || name == "docs" || name.front() == '.' ||
            fs::exists(top.path() / "CMakeCache.txt"))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(top.path())) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".cpp" || ext == ".h"))
                all += QString::fromStdString(readFile(entry.path())).remove(adjacent).toStdString() + "\n";
        }
    }
    return all;
}

// Finds the code only as a whole word: TMVM010 inside TMVM0101 does not count, but a later
// free-standing one still does. The casts are needed because isalnum is undefined for negative
// values, which bytes of Japanese text can be.
bool namesCode(const std::string& text, const std::string& code) {
    for (std::size_t at = text.find(code); at != std::string::npos; at = text.find(code, at + 1)) {
        const bool before = at > 0 && std::isalnum(static_cast<unsigned char>(text[at - 1]));
        const std::size_t next = at + code.size();
        const bool after = next < text.size() && std::isalnum(static_cast<unsigned char>(text[next]));
        if (!before && !after)
            return true;
    }
    return false;
}

// Checks both directions: what the manual quotes must exist in the program, and each program must
// be named in the manual.
TEST(ManualText, WhatTheManualQuotesExistsAndEveryProgramIsDescribed) {
    const MenuOffer offer = menuOffer();
    ASSERT_TRUE(offer.captions.count("ＩＤの登録修正")); // the forms were read
    ASSERT_TRUE(offer.codes.count("TMVYS04"));
    const std::string sources = programSources();
    const std::vector<ManualLine> lines = manualLines();
    std::string whole;
    for (const ManualLine& l : lines) {
        // The line break keeps a code at the end of one line from joining the start of the next.
        whole += l.text + "\n";
        for (const Quote& q : quotes(l.text)) {
            if (q.menuItem)
                EXPECT_TRUE(offer.captions.count(q.text))
                    << l.file << ":" << l.number << " names the menu item 「" << q.text << "」, which no menu has";
            else
                EXPECT_NE(sources.find(q.text), std::string::npos)
                    << l.file << ":" << l.number << " quotes 「" << q.text << "」, which no screen shows";
        }
    }
    for (const std::string& code : offer.codes)
        EXPECT_TRUE(namesCode(whole, code)) << "the manual does not describe the menu item of " << code;
    // Covers the delivered programs too, whether or not a menu offers them.
    for (const process::Deliverable& d : process::deliverables())
        EXPECT_TRUE(namesCode(whole, std::string(d.code))) << "the manual has no section for " << d.code;
}

TEST(ManualText, AMenuRoadIsToldFromOtherQuotes) {
    // The third case has two quotes and expects no items, because neither stands next to an arrow
    // or after メニューの.
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"メインメニューの「データ保守」→「ＩＤの登録修正」で開きます。", {"データ保守", "ＩＤの登録修正"}},
        {"「データ保守」 → 「件数の確認」", {"データ保守", "件数の確認"}},
        {"「F12:登録」を押すと「登録しました」と表示されます。", {}},
        {"Webで送信メニューの「サーバからデータ取得」", {"サーバからデータ取得"}},
    };
    for (const auto& [line, named] : cases) {
        std::vector<std::string> items;
        for (const Quote& q : quotes(line))
            if (q.menuItem)
                items.push_back(q.text);
        EXPECT_EQ(items, named) << line;
    }
}

} // namespace
} // namespace tmv::test
