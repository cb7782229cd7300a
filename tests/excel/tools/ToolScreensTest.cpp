// The workbook tools' screens offscreen: the checks of F12, the book list's
// buttons, the settings records, the page-setup dialog, the text-fits check;
// and one tool as a real process between the Excel menu's return entry and
// its caller. With TMV_SHOT_DIR set, each screen is saved there as a PNG.
#include "excel/tools/ToolForms.h"
#include "foundation/Chaining.h"
#include "foundation/FileDialog.h"
#include "foundation/SysStartUp.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "platform/xlsx/OfficeConvert.h"
#include "print/framework/PrinterSettings.h"
#include "tests/excel/tools/ToolFiles.h"
#include "tests/launcher/Fixture.h"
#include "tests/platform/xlsx/ReadBack.h"
#include "tests/support/TextFits.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace tmv::excel::tools {
namespace {

namespace fs = std::filesystem;

void shoot(QWidget& w, const char* name) {
    if (const char* dir = std::getenv("TMV_SHOT_DIR")) w.grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
}

class ToolScreensTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.startUp();
        ui::setMessageHook([this](const ui::MessageRequest& r) {
            shown.push_back(r.text);
            return ui::Answer::Ok;
        });
    }
    void TearDown() override { ui::setMessageHook({}); }
    void expectFits(QWidget& w, const char* name) {
        w.show();
        QApplication::processEvents();
        const QStringList problems = test::textFitProblems(&w);
        EXPECT_TRUE(problems.isEmpty()) << name << ":\n" << problems.join("\n").toStdString();
        shoot(w, name);
    }
    std::string book(const std::string& name) {
        const fs::path p = pc.home() / name;
        std::ofstream(p) << "x";
        return p.string();
    }
    test::InstalledHome pc;
    std::vector<std::string> shown;
};

TEST_F(ToolScreensTest, EveryScreenFitsItsTexts) {
    FRM_TMVYS011 combine;
    combine.setBooks({"/home/花子/売上/月次2024年04月.xlsx", "/home/花子/売上/月次2024年05月.xls"});
    expectFits(combine, "TMVYS011");
    FRM_TMVYS021 print;
    expectFits(print, "TMVYS021");
    FRM_TMVYS031 index;
    expectFits(index, "TMVYS031");
    FRM_TMVYS041 pages;
    expectFits(pages, "TMVYS041");
    FRM_TMVYS011_HELP help;
    expectFits(help, "TMVYS011_HELP");
    FRM_TMVYS04_PageSetup dialog;
    expectFits(dialog, "TMVYS04_PageSetup");
    EXPECT_TRUE(shown.empty());
}

TEST_F(ToolScreensTest, ListButtonsAndTheChecksOfF12) {
    FRM_TMVYS041 form;
    form.show();
    // no entry chosen: told; a double click removes the entry
    form.findChild<QPushButton*>("Command2")->click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], "選択されていません");
    form.setBooks({book("b.xlsx"), book("a.xlsx")});
    EXPECT_EQ(form.books().front(), (pc.home() / "a.xlsx").string()) << "the list keeps its ascending order";
    Q_EMIT form.List1()->itemDoubleClicked(form.List1()->item(0));
    EXPECT_EQ(form.books().size(), 1u);
    // no group ticked
    EXPECT_FALSE(form.check());
    EXPECT_EQ(shown.back(), "設定する部分の選択で最低１つは指定してください。");
    form.findChild<QCheckBox*>("chkP2")->setChecked(true);
    EXPECT_TRUE(form.check());
    // a missing book is selected
    form.setBooks({book("c.xlsx"), (pc.home() / "無い.xlsx").string()});
    EXPECT_FALSE(form.check());
    EXPECT_EQ(shown.back(), "そのファイルは存在しません。対象から外してください");
    EXPECT_EQ(form.List1()->currentItem()->text().toStdString(), (pc.home() / "無い.xlsx").string());
    // the settings come back as they were left
    form.setBooks({book("c.xlsx")});
    form.saveSettings();
    FRM_TMVYS041 again;
    again.loadSettings();
    EXPECT_EQ(again.books(), form.books());
    EXPECT_TRUE(again.findChild<QCheckBox*>("chkP2")->isChecked());
    EXPECT_FALSE(again.findChild<QCheckBox*>("chkP1")->isChecked());
}

TEST_F(ToolScreensTest, F6AddsTheChosenBooksAndACancelChangesNothing) {
    FRM_TMVYS021 form;
    form.show();
    const std::string a = book("a.xlsx"), b = book("b.xls");
    std::string askedFolder;
    std::optional<std::vector<std::string>> answer = std::vector<std::string>{a, b};
    foundation::setFileDialogHook([&](const foundation::FileDialogRequest& r) {
        askedFolder = r.initialFolder;
        return answer;
    });
    form.findChild<QPushButton*>("cmdF6")->click();
    EXPECT_EQ(form.books(), (std::vector<std::string>{a, b}));
    answer.reset();
    form.findChild<QPushButton*>("cmdF6")->click();
    EXPECT_EQ(form.books().size(), 2u);
    EXPECT_EQ(askedFolder, pc.home().string() + "/") << "the folder of the last choice";
    // the same book twice stays twice
    answer = std::vector<std::string>{a};
    form.findChild<QPushButton*>("cmdF6")->click();
    EXPECT_EQ(form.books().size(), 3u);
    foundation::setFileDialogHook({});
    form.findChild<QRadioButton*>("optHF_2")->setChecked(true);
    form.saveSettings();
    FRM_TMVYS021 again;
    again.loadSettings();
    EXPECT_EQ(again.books(), form.books());
    EXPECT_EQ(again.mode(), "2");
}

TEST_F(ToolScreensTest, CombineRefusesAnOutputThatIsAListedBook) {
    FRM_TMVYS011 form;
    form.show();
    const std::string listed = book("月次.xlsx");
    form.setBooks({book("別.xlsx"), listed});
    EXPECT_FALSE(form.check());
    EXPECT_EQ(shown.back(), "指定してください。");
    auto* out = form.findChild<ui::ImText*>("txtOtFname");
    out->SetText(QString::fromStdString((pc.home() / "月次").string())); // completed to .xlsx: the listed book
    EXPECT_FALSE(form.check());
    EXPECT_EQ(shown.back(), "出力するブック名と同じものがあります。対象から外すか、出力するブック名を変更してください");
    EXPECT_EQ(form.List1()->currentItem()->text().toStdString(), listed);
    out->SetText(QString::fromStdString((pc.home() / "年間").string()));
    auto formed = form.check();
    ASSERT_TRUE(formed);
    EXPECT_EQ(*formed, (pc.home() / "年間.xlsx").string());

    FRM_TMVYS031 index;
    index.show();
    EXPECT_FALSE(index.check());
    EXPECT_EQ(shown.back(), "そのファイルは存在しません。");
}

TEST_F(ToolScreensTest, PageSetupDialogShowsAndGivesBackTheValues) {
    PageValues v;
    for (auto& x : v) x = "";
    v[0] = "$1:$2";   // PrintTitleRows
    v[8] = "36";      // LeftMargin
    v[15] = "1";      // PrintGridlines
    v[20] = "2";      // Orientation
    v[22] = "999";    // a paper the list does not name stays as it is
    FRM_TMVYS04_PageSetup d;
    d.prime(v);
    EXPECT_EQ(d.findChild<QComboBox*>("Orientation")->currentText(), "横");
    EXPECT_EQ(d.findChild<QCheckBox*>("Draft")->checkState(), Qt::PartiallyChecked);
    d.findChild<QLineEdit*>("TopMargin")->setText("54");
    PageValues back = d.values();
    EXPECT_EQ(back[0], v[0]);
    EXPECT_EQ(back[8], v[8]);
    EXPECT_EQ(back[10], std::optional<std::string>("54"));
    EXPECT_EQ(back[15], v[15]);
    EXPECT_EQ(back[20], v[20]);
    EXPECT_EQ(back[21], std::optional<std::string>("")) << "Draft not set";
    EXPECT_EQ(back[22], v[22]);
}

// TMVYS03 as a real process (a script-driven copy running the tool's own
// start routine): F12 indexes the book, saves the settings, starts the
// caller named in the return table and hands the book to the opener.
TEST(ToolRoad, IndexToolRunsAndGoesBackToTheMenu) {
    test::InstalledHome pc;
    ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVYM10", "TMVYS03"), foundation::ModoriWrite::Written);
    ASSERT_TRUE(foundation::writeMenuDat(pc.local().string() + "/", "TMVYM10"));
    pc.addExecutable(fs::path(TMV_EXCEL_TOOLS_DIR) / "tmv_excel_driver", "TMVYS03");
    pc.addExecutable(fs::path(TMV_BIN_DIR) / "TMVYS03X.EXL", "TMVYS03X.EXL");
    pc.addStandIn("TMVYM10");
    const fs::path book = pc.home() / "帳簿.xlsx";
    ASSERT_TRUE(test::makeBook("plain", book, {"売上", "経費"}));
    const fs::path opened = pc.home() / "opened.txt";
    setenv("TMV_TEST_OPENED", opened.c_str(), 1);
    setenv("TMV_DRIVE_TMVYS03", ("text:txtOtFname=" + book.string() + "|click:cmdF12").c_str(), 1);
    ASSERT_GT(test::startDetached(pc.programs() / "TMVYS03", {}), 0);
    ASSERT_TRUE(test::waitFor([&] { return !pc.standInLines().empty(); }, std::chrono::seconds(60)))
        << (pc.messages().empty() ? std::string("-") : pc.messages().front());
    unsetenv("TMV_DRIVE_TMVYS03");
    unsetenv("TMV_TEST_OPENED");
    EXPECT_EQ(pc.standInLines().front().rfind("TMVYM10", 0), 0u) << pc.standInLines().front();
    EXPECT_TRUE(pc.messages().empty()) << pc.messages().front();
    EXPECT_EQ(test::fileLines(opened), std::vector<std::string>{book.string()});
    EXPECT_EQ(test::readBack(book)["sheets"].toArray(), QJsonArray({"シート一覧", "売上", "経費"}));
    EXPECT_EQ(loadIndexPrm(pc.local() / "TMVYS03.PRM"), std::optional<std::string>(book.string()));
}

// The two tools started from the Excel menu's return entry as real
// processes (script-driven copies running each tool's own start routine),
// their book list taken from their settings record.
class ListToolRoad : public ::testing::Test {
protected:
    void install(const std::string& code) {
        ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVYM10", code),
                  foundation::ModoriWrite::Written);
        ASSERT_TRUE(foundation::writeMenuDat(pc.local().string() + "/", "TMVYM10"));
        pc.addExecutable(fs::path(TMV_EXCEL_TOOLS_DIR) / "tmv_excel_driver", code);
        pc.addExecutable(fs::path(TMV_BIN_DIR) / "TMVYS03X.EXL", "TMVYS03X.EXL");
        pc.addStandIn("TMVYM10");
    }
    // Runs `code` with the driver's `steps` until the caller is back.
    void run(const std::string& code, const std::string& steps) {
        const std::string var = "TMV_DRIVE_" + code;
        setenv(var.c_str(), steps.c_str(), 1);
        setenv("TMV_TEST_OPENED", opened().c_str(), 1);
        ASSERT_GT(test::startDetached(pc.programs() / code, {}), 0);
        const bool back = test::waitFor([&] { return !pc.standInLines().empty(); }, std::chrono::seconds(90));
        unsetenv(var.c_str());
        unsetenv("TMV_TEST_OPENED");
        ASSERT_TRUE(back) << (pc.messages().empty() ? std::string("-") : pc.messages().front());
        EXPECT_EQ(pc.standInLines().front().rfind("TMVYM10", 0), 0u) << pc.standInLines().front();
    }
    fs::path opened() const { return pc.home() / "opened.txt"; }
    test::InstalledHome pc;
};

using test::pdfText;

// TMVYS01: the sheets of both books, less the excluded ones, in one new book
// behind its index; the result opened and the settings kept for next time.
TEST_F(ListToolRoad, CombineToolWritesOneBookAndGoesBackToTheMenu) {
    install("TMVYS01");
    const fs::path a = pc.home() / "四月.xlsx", b = pc.home() / "五月.xlsx";
    ASSERT_TRUE(test::makeBook("plain", a, {"四月分", "合計"}));
    ASSERT_TRUE(test::makeBook("plain", b, {"五月分", "合計"}));
    CombinePrm prm;
    prm.books = {a.string(), b.string()};
    saveCombinePrm(pc.local() / "TMVYS01.PRM", prm);
    const fs::path out = pc.home() / "年間.xlsx";
    run("TMVYS01", "text:txtOtFname=" + out.string() + "|text:txtJgy_1=合計|click:optStIti1|click:cmdF12");
    EXPECT_TRUE(pc.messages().empty()) << pc.messages().front();
    EXPECT_EQ(test::fileLines(opened()), std::vector<std::string>{out.string()});
    // The list is kept sorted: 五 (U+4E94) before 四 (U+56DB) makes 五月 the base.
    EXPECT_EQ(test::readBack(out)["sheets"].toArray(), QJsonArray({"シート一覧", "五月分", "四月分"}));
    auto kept = loadCombinePrm(pc.local() / "TMVYS01.PRM");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->output, out.string());
    EXPECT_EQ(kept->exclusion1, "合計");
    EXPECT_EQ(kept->mode, "1");
    EXPECT_EQ(kept->books, (std::vector<std::string>{b.string(), a.string()}));
}

// TMVYS01 on books whose copies rename their tables and sheets: a table's
// name alone, through a name, and a text box's linked cell follow the copy.
TEST_F(ListToolRoad, CombineToolCarriesTablesNamesAndLinkedShapes) {
    install("TMVYS01");
    const fs::path a = pc.home() / "a.xlsx", b = pc.home() / "b.xlsx", c = pc.home() / "c.xlsx";
    ASSERT_TRUE(test::makeRefBook(a, "1", "=SUM(売上表)", "name"));
    ASSERT_TRUE(test::makeRefBook(b, "10", "=SUM(売上表)", "name"));
    ASSERT_TRUE(test::makeRefBook(c, "100", "'1月'!$B$2", "shape"));
    CombinePrm prm;
    prm.books = {a.string(), b.string(), c.string()};
    saveCombinePrm(pc.local() / "TMVYS01.PRM", prm);
    const fs::path out = pc.home() / "年間.xlsx";
    run("TMVYS01", "text:txtOtFname=" + out.string() + "|click:optStIti1|click:cmdF12");
    EXPECT_TRUE(pc.messages().empty()) << pc.messages().front();
    const QJsonObject book = test::readBack(out);
    EXPECT_EQ(test::sheetOf(book, "集計")["cells"].toObject()["B1"].toString(), "=追加");
    EXPECT_EQ(test::sheetOf(book, "集計 (2)")["localNames"].toObject()["追加"].toString(), "SUM(売上表_2)");
    bool linked = false;
    for (int i = 1; i < 10; ++i)
        linked = linked || test::zipEntry(out, "xl/drawings/drawing" + std::to_string(i) + ".xml")
                                   .find("textlink=\"'1月 (3)'!$B$2\"") != std::string::npos;
    EXPECT_TRUE(linked);
}

// TMVYS02: each book printed (to the print-to-file setting) from the last
// entry to the first, the footer naming the book, the books unchanged.
TEST_F(ListToolRoad, PrintToolPrintsEveryBookLastFirstAndGoesBackToTheMenu) {
    if (!xlsx::officeAvailable()) GTEST_SKIP() << "the office helper is not installed";
    install("TMVYS02");
    const fs::path a = pc.home() / "Abook.xlsx", c = pc.home() / "Cbook.xlsx";
    ASSERT_TRUE(test::makeBook("plain", a, {"Alpha"}));
    ASSERT_TRUE(test::makeBook("plain", c, {"Gamma"}));
    const auto sizeA = fs::file_size(a), sizeC = fs::file_size(c);
    PrintPrm prm;
    prm.books = {a.string(), c.string()};
    savePrintPrm(pc.local() / "TMVYS02.PRM", prm);
    pc.startUp();
    ASSERT_TRUE(print::setPrintToFileSetting((pc.home() / "out" / "books.pdf").string()));
    run("TMVYS02", "click:optHF_2|click:cmdF12");
    const fs::path first = pc.home() / "out" / "books-001.pdf", second = pc.home() / "out" / "books-002.pdf";
    ASSERT_TRUE(fs::exists(first) && fs::exists(second));
    EXPECT_FALSE(fs::exists(pc.home() / "out" / "books-003.pdf"));
    const std::string t1 = pdfText(first), t2 = pdfText(second);
    EXPECT_NE(t1.find("Cbook.xlsx"), std::string::npos) << t1;
    EXPECT_NE(t1.find("Gamma"), std::string::npos) << t1;
    EXPECT_NE(t2.find("Abook.xlsx"), std::string::npos) << t2;
    EXPECT_EQ(fs::file_size(a), sizeA);
    EXPECT_EQ(fs::file_size(c), sizeC);
    auto kept = loadPrintPrm(pc.local() / "TMVYS02.PRM");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->mode, "2");
    // The end says how many books were printed and where the files went.
    ASSERT_EQ(pc.messages().size(), 1u);
    EXPECT_EQ(pc.messages()[0], "TMVYS02\t2 冊のうち 2 冊のブックを印刷しました。\\n\\n印刷はファイルに出力しました。\\n"
                                "出力先：" + (pc.home() / "out").string() + "\\nbooks-001.pdf ～ books-002.pdf");
}

// Esc on the progress window, pressed as soon as it is up, stops the run
// after the book in hand: the window takes keys while the converter works,
// and the end tells how many of the three were printed.
TEST_F(ListToolRoad, EscOnThePrintProgressStopsAfterTheBookInHand) {
    if (!xlsx::officeAvailable()) GTEST_SKIP() << "the office helper is not installed";
    install("TMVYS02");
    PrintPrm prm;
    for (const char* name : {"A", "B", "C"}) {
        const fs::path book = pc.home() / (std::string(name) + ".xlsx");
        ASSERT_TRUE(test::makeBook("plain", book, {name}));
        prm.books.push_back(book.string());
    }
    savePrintPrm(pc.local() / "TMVYS02.PRM", prm);
    pc.startUp();
    ASSERT_TRUE(print::setPrintToFileSetting((pc.home() / "out" / "books.pdf").string()));
    run("TMVYS02", "click:cmdF12|await:Frm_excelRun|key:Escape");
    const auto told = pc.messages();
    ASSERT_EQ(told.size(), 2u) << ::testing::PrintToString(told);
    EXPECT_EQ(told[0], "TMVYS02\t処理を中断してもよろしいですか？");
    int files = 0;
    while (fs::exists(pc.home() / "out" / ("books-00" + std::to_string(files + 1) + ".pdf")))
        ++files;
    EXPECT_LT(files, 3); // the books after the one in hand were left
    EXPECT_EQ(told[1].rfind("TMVYS02\t印刷を中断しました。\\n3 冊のうち " + std::to_string(files) + " 冊のブックを印刷しました。", 0), 0u)
        << told[1];
}

// TMVYS04 as a real process: the list and groups from its settings, F12,
// the page-setup dialog primed from the template, one value changed, OK;
// the books are set up from the last entry to the first, the confirmed
// values stored for the next run, the caller started again.
TEST(ToolRoad, PageSetupToolAppliesTheDialogsValuesAndStoresThem) {
    test::InstalledHome pc;
    ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVYM10", "TMVYS04"), foundation::ModoriWrite::Written);
    ASSERT_TRUE(foundation::writeMenuDat(pc.local().string() + "/", "TMVYM10"));
    pc.addExecutable(fs::path(TMV_EXCEL_TOOLS_DIR) / "tmv_excel_driver", "TMVYS04");
    pc.addExecutable(fs::path(TMV_BIN_DIR) / "TMVYS04X.EXL", "TMVYS04X.EXL");
    pc.addStandIn("TMVYM10");
    const fs::path a = pc.home() / "a.xlsx", b = pc.home() / "b.xlsx";
    ASSERT_TRUE(test::makeBook("plain", a, {"一"}));
    ASSERT_TRUE(test::makeBook("plain", b, {"二", "三"}));
    PageSetupPrm prm;
    prm.groups = {false, true, false, false};
    prm.books = {a.string(), b.string()};
    savePageSetupPrm(pc.local() / "TMVYS04.PRM", prm); // never confirmed: empty values
    auto stored = loadPageSetupPrm(pc.local() / "TMVYS04.PRM");
    ASSERT_TRUE(stored);
    // with the tag, the first run primes the dialog with the stored (empty) values
    setenv("TMV_DRIVE_TMVYS04", "click:cmdF12|text:TopMargin=54|text:LeftMargin=30|click:cmdOK", 1);
    ASSERT_GT(test::startDetached(pc.programs() / "TMVYS04", {}), 0);
    ASSERT_TRUE(test::waitFor([&] { return !pc.standInLines().empty(); }, std::chrono::seconds(60)))
        << (pc.messages().empty() ? std::string("-") : pc.messages().front());
    unsetenv("TMV_DRIVE_TMVYS04");
    EXPECT_EQ(pc.messages(), std::vector<std::string>{"TMVYS04\tページ設定は完了しました"});
    for (const fs::path& book : {a, b}) {
        xlsx::Book x = xlsx::Book::open(book);
        for (const std::string& sheet : x.sheetNames()) {
            EXPECT_EQ(x.sheet(sheet).pageProperty("TopMargin"), "54") << sheet;
            EXPECT_EQ(x.sheet(sheet).pageProperty("LeftMargin"), "30") << sheet;
        }
    }
    auto after = loadPageSetupPrm(pc.local() / "TMVYS04.PRM");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->values[10], std::optional<std::string>("54"));
    EXPECT_EQ(after->books, prm.books);
}

} // namespace
} // namespace tmv::excel::tools
