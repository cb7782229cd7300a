// A workbook tool killed (SIGKILL) while the office converter writes an
// .xls book back: the converter ends with the tool, the user's book is as it
// was, and the next start of a tool removes what the killed run left (its
// private copy in the temporary folder, temporaries beside the book).
#include "excel/tools/WorkbookTools.h"
#include "foundation/Chaining.h"
#include "platform/xlsx/OfficeConvert.h"
#include "platform/xlsx/OwnedTemps.h"
#include "tests/excel/tools/ToolFiles.h"
#include "tests/launcher/Fixture.h"
#include "tests/platform/xlsx/ReadBack.h"
#include "tests/support/PrivateTmp.h"
#include "tests/support/ProcessScan.h"
#include "tests/support/SharedConversion.h"

#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>

namespace tmv::excel::tools {
namespace {

namespace fs = std::filesystem;

using test::hashOf;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(ToolKill, TheConverterEndsWithAKilledToolAndTheNextStartClearsWhatWasLeft) {
    if (!xlsx::officeAvailable()) GTEST_SKIP() << "the office helper is not installed";
    test::InstalledHome pc;
    test::PrivateTmp tmp(pc.home() / "tmp");
    ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVYM10", "TMVYS04"), foundation::ModoriWrite::Written);
    ASSERT_TRUE(foundation::writeMenuDat(pc.local().string() + "/", "TMVYM10"));
    pc.addExecutable(fs::path(TMV_EXCEL_TOOLS_DIR) / "tmv_excel_driver", "TMVYS04");
    pc.addExecutable(fs::path(TMV_BIN_DIR) / "TMVYS04X.EXL", "TMVYS04X.EXL");
    pc.addStandIn("TMVYM10");
    const fs::path books = pc.home() / "帳簿";
    fs::create_directories(books);
    const fs::path xls = books / "月次.xls";
    // long enough that writing it back takes the converter a few seconds
    ASSERT_TRUE(test::sharedConversion(__FILE__, "kill-monthly-book", [](const fs::path& source) {
        xlsx::Book src = xlsx::Book::create("四月");
        src.addSheet("五月");
        xlsx::Sheet s = src.sheet("四月");
        for (int r = 1; r <= 8000; ++r)
            s.appendRow(r, {xlsx::Cell::num(r), xlsx::Cell::str("商品" + std::to_string(r)), xlsx::Cell::num(r * 1.5)});
        src.save(source);
    }, xls));
    ASSERT_TRUE(tmp.empty());
    const QByteArray before = hashOf(xls);
    PageSetupPrm prm;
    prm.groups = {false, true, false, false};
    prm.books = {xls.string()};
    savePageSetupPrm(pc.local() / "TMVYS04.PRM", prm);

    // first start: F12, the dialog confirmed; killed once the book is being
    // written back to the old format
    setenv("TMV_DRIVE_TMVYS04", "click:cmdF12|text:TopMargin=54|click:cmdOK||click:cmdEsc", 1);
    const int tool = test::startDetached(pc.programs() / "TMVYS04", {});
    ASSERT_GT(tool, 0);
    const std::string ours = tmp.path().string();
    auto savingBack = [&] {
        for (const auto& p : test::processesMentioning(ours))
            if (p.commandLine.find("xls:MS Excel 97") != std::string::npos) return true;
        return false;
    };
    const bool caught = test::waitFor(savingBack, std::chrono::seconds(90));
    if (!caught) test::endProgram(tool);
    ASSERT_TRUE(caught) << (pc.messages().empty() ? std::string("-") : pc.messages().front());
    ASSERT_EQ(::kill(tool, SIGKILL), 0);
    ::waitpid(tool, nullptr, 0); // the tool is a child of the test

    // the converter goes with the tool: at once, not when its work is done
    // (it was caught starting; its start and work take longer than the wait)
    const bool converterGone = test::waitFor([&] { return test::processesMentioning(ours).empty(); }, std::chrono::seconds(4));
    for (const auto& p : test::processesMentioning(ours)) ::kill(p.pid, SIGKILL); // never left behind by the test
    EXPECT_TRUE(converterGone) << "the converter outlived the tool";
    // nor its guardian (a copy of the tool that clears the converter's folder)
    EXPECT_TRUE(test::waitFor([&] { return test::runningProgram(pc.programs() / "TMVYS04") == 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(hashOf(xls), before) << "the user's book is as it was";

    // what stays: the tool's private copy of the book in the temporary
    // folder; and, as if a save beside the book had been cut off, a temporary
    // of the killed tool (and one of a living program, which must stay)
    const fs::path stale = books / (".月次.xls." + xlsx::ownerMark(tool) + ".Ab3xYz");
    const fs::path living = books / (".月次.xls." + xlsx::ownerMark() + ".Ab3xYz");
    std::ofstream(stale) << std::string(4096, 'x');
    std::ofstream(living) << "x";

    // the next start (left with Esc) removes what the killed run left
    ASSERT_GT(test::startDetached(pc.programs() / "TMVYS04", {}), 0);
    ASSERT_TRUE(test::waitFor([&] { return !pc.standInLines().empty(); }, std::chrono::seconds(60)))
        << (pc.messages().empty() ? std::string("-") : pc.messages().front());
    unsetenv("TMV_DRIVE_TMVYS04");
    EXPECT_TRUE(pc.messages().empty()) << pc.messages().front();
    EXPECT_TRUE(tmp.empty()) << namesIn(tmp.path()).front();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(living)) << "a living program's temporary stays";
    EXPECT_EQ(namesIn(books), (std::vector<std::string>{living.filename().string(), "月次.xls"}));
}

} // namespace
} // namespace tmv::excel::tools
