// The DM address print as a real process printing postcards to PDF files:
// killed (kill -9) at random points while it prints, and on a disk that
// cannot hold the PDF. Whatever happens, a PDF under its name is whole, every
// customer whose card is in such a PDF is recorded exactly once, and nobody
// is recorded without a card.
#include "dm/DmPrepCore.h" // first: its records have members named like a Qt keyword
#include "dm/AddrPrintCore.h"
#include "dm/DmAddrData.h"
#include "dm/HagakiPrm.h"
#include "extraction/KeyFile.h"
#include "foundation/Chaining.h"
#include "launcher/WorkDbBuild.h"
#include "platform/db/Database.h"
#include "print/framework/PrinterSettings.h"
#include "tests/launcher/Fixture.h"
#include "tests/print/framework/PrintFixture.h"
#include "tests/support/SmallDisk.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <csignal>
#include <map>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>

namespace tmv::test {
namespace {

std::string memberNo(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%07d", n);
    return buf;
}

class AddrPrintProcess : public ::testing::Test {
protected:
    void SetUp() override {
        pc.writeLogin("taro", "1");
        const fs::path work = pc.local() / "TMV_TRN.MDB";
        ASSERT_TRUE(launcher::createWorkDb(work, masterFile()).ok);
        ASSERT_TRUE(launcher::ensureMailErrorTable(work, masterFile()).ok);
        pc.addExecutable(fs::path(TMV_DM_TOOLS_DIR) / "tmv_dm_driver", "TMVD020");
    }
    void TearDown() override {
        for (int pid : started)
            if (running(pid))
                endProgram(pid);
        unsetenv("TMV_DRIVE_TMVD020");
        print::setPrintToFileSetting("");
    }
    fs::path masterFile() const { return pc.system() / "DATA" / "TMV_MST.MDB"; }

    // DM 00001 prepared for `count` customers, the shop 0001, and the screen
    // remembering both with postcards and `range`; the dialog prints the
    // member number on each card.
    void prepare(int count, const std::string& range, const std::string& n = "", const std::string& first = "",
                 const std::string& last = "") {
        auto master = db::Database::open(masterFile());
        db::Transaction t(master);
        auto add = master.prepare("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1KhZIPC, M1KhADD1, "
                                  "M1DmmOsr, M1EmaOsr, M1SakDmk) VALUES (?, '山田花子', '1040061', "
                                  "'東京都中央区銀座１－１', '1', '2', 0)");
        extraction::ExtractKeyFileWriter keys([] { return std::string("20240401120000"); });
        for (int i = 1; i <= count; ++i) {
            add.reset();
            add.bindAll({memberNo(i)});
            add.run();
            keys.add(memberNo(i));
        }
        t.commit();
        master.execute("INSERT INTO \"M4_ＤＭマスタ\" (M4DmmBan, M4KihMem, M4PrnKaz) VALUES ('00001', '春', 0)");
        master.execute("INSERT INTO \"M3_店番マスタ\" (M3ShpCod, M3ShpNam, M3ShpZip, M3ShpAd1) VALUES ('0001', "
                       "'本店', '1040061', '東京都中央区銀座')");
        keys.save(pc.system() / "DMDT" / "DM00001.DAT");
        dm::DmPrintPrmRec prm;
        prm.dmNo = "00001";
        prm.shop = "0001";
        prm.paper = "1";
        prm.range = range;
        prm.count = n;
        prm.first = first;
        prm.last = last;
        prm.sheetIndex = "00";
        ASSERT_EQ(dm::saveDmPrintPrm(pc.local() / "TMVD020.PRM", prm), "");
        dm::PostcardPrintSettings s = dm::hagakiDefaults({count, false});
        s.member = 2;
        ASSERT_TRUE(dm::SP_SaveHagakiPrm(pc.local() / "HAGAKI.PRM", s));
        ASSERT_TRUE(foundation::writeMenuDat(pc.local().string() + "/", "TMVM010"));
        ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVM010", "TMVD020"),
                  foundation::ModoriWrite::Written);
    }

    // F12 on the screen, then F12 "印刷" in the print dialog (its question
    // is answered Yes by default).
    int startPrinting() {
        setenv("TMV_DRIVE_TMVD020", "click:cmdF12|click:cmdPF12", 1);
        const int pid = startDetached(pc.programs() / "TMVD020", {});
        started.push_back(pid);
        return pid;
    }

    std::map<std::string, int> historyRows() {
        auto master = db::Database::open(masterFile());
        std::map<std::string, int> rows;
        auto st = master.prepare("SELECT h.MBKaiBan, m.M1SakDmk FROM \"MB_お客様ＤＭ履歴\" h JOIN "
                                 "\"M1_お客様マスタ\" m ON m.M1KaiBan = h.MBKaiBan WHERE h.MBDmmBan = '00001'");
        while (st.step())
            rows[st.text(0)] = static_cast<int>(st.int64(1));
        return rows;
    }

    // The PDF files of the output folder (by name), each checked whole, and
    // the member numbers on their cards, counted over all files.
    struct Printed {
        std::vector<fs::path> pdfs;
        std::vector<std::string> broken;
        std::map<std::string, int> cards;
    };
    Printed printed(const fs::path& folder) {
        Printed out;
        if (!fs::exists(folder))
            return out;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().extension() == ".pdf")
                out.pdfs.push_back(e.path());
        static const QRegularExpression number(QStringLiteral("\\[(\\d{7})\\]"));
        for (const fs::path& pdf : out.pdfs) {
            int status = 0;
            const std::string info = runTool({"pdfinfo", pdf.string()}, &status);
            if (status != 0 || info.find("Pages:") == std::string::npos) {
                out.broken.push_back(pdf.filename().string());
                continue;
            }
            QString text = QString::fromStdString(runTool({"pdftotext", pdf.string(), "-"}));
            text.remove(QRegularExpression(QStringLiteral("\\s")));
            for (auto it = number.globalMatch(text); it.hasNext();)
                ++out.cards[it.next().captured(1).toStdString()];
        }
        return out;
    }

    InstalledHome pc;
    std::vector<int> started;
};

// Killed at random points of a print of 480 cards in documents of 50, then
// started again with "未印刷のもの全て" until everything is printed: no PDF
// is ever half written, a card in a PDF is recorded once (a file that
// appeared just before the kill is recorded by the next run before it
// chooses its targets), and at the end every customer has exactly one card
// and one history row.
TEST_F(AddrPrintProcess, KilledAtRandomPointsNothingIsHalfWrittenLostOrRecordedTwice) {
    constexpr int kCustomers = 480;
    prepare(kCustomers, "2");
    const fs::path out = pc.home() / "out";
    ASSERT_TRUE(print::setPrintToFileSetting((out / "dm.pdf").string()));
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay(0, 500);
    // Printing has begun once a new file is in the folder (the document
    // being written, or one just finished).
    auto files = [&] {
        std::error_code ec;
        std::size_t n = 0;
        for (auto it = fs::directory_iterator(out, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            ++n;
        return n;
    };
    // The numbers of the PDFs and of the hidden temporaries in the folder.
    auto numbers = [&](bool temporaries) {
        std::set<int> found;
        std::error_code ec;
        for (auto it = fs::directory_iterator(out, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if ((name.front() == '.') == temporaries)
                if (const int n = print::printFileNumber((out / "dm.pdf").string(), name); n > 0)
                    found.insert(n);
        }
        return found;
    };
    // A run numbers its files after every file of the runs before it.
    auto numberedAfter = [&](const std::set<int>& older) {
        const int highest = older.empty() ? 0 : *older.rbegin();
        for (int n : numbers(false)) {
            if (!older.count(n)) {
                EXPECT_GT(n, highest) << "a new file between older ones";
            }
        }
    };
    int kills = 0;
    for (int round = 0; round < 6; ++round) {
        const std::set<int> older = numbers(false);
        const std::size_t before = files();
        const int pid = startPrinting();
        ASSERT_GT(pid, 0);
        for (int i = 0; i < 5000 && files() == before && historyRows().size() < kCustomers; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (historyRows().size() == kCustomers) { // all printed before this round
            endProgram(pid);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delay(random)));
        ASSERT_TRUE(running(pid)) << "ended by itself: " << (pc.messages().empty() ? "" : pc.messages().back());
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        ++kills;
        // No half PDF, and nobody recorded without a card.
        const Printed p = printed(out);
        EXPECT_TRUE(p.broken.empty()) << p.broken.front();
        for (const auto& [member, dmCount] : historyRows()) {
            EXPECT_EQ(p.cards.count(member), 1u) << member << " recorded without a card";
            EXPECT_EQ(dmCount, 1) << member;
        }
        for (const auto& [member, n] : p.cards)
            EXPECT_EQ(n, 1) << member << " printed twice";
        numberedAfter(older);
        // At most the temporary of the document just killed: the run removed
        // those of the runs killed before it when it began to print.
        EXPECT_LE(numbers(true).size(), 1u) << "temporaries of dead runs left after round " << round;
    }
    const std::set<int> older = numbers(false);
    // A last run without a kill prints the rest (and records any file the
    // last kill left, whose journal it then removes).
    const auto lastStart = std::chrono::steady_clock::now();
    const int pid = startPrinting();
    const fs::path journal = pc.local() / std::string(dm::kDmPrintJournalFile);
    ASSERT_TRUE(waitFor([&] { return historyRows().size() == kCustomers && !fs::exists(journal); },
                        std::chrono::seconds(60)))
        << historyRows().size() << " of " << kCustomers << " after " << kills << " kills; messages: "
        << (pc.messages().empty() ? "" : pc.messages().back());
    const auto lastRun = std::chrono::steady_clock::now() - lastStart;
    endProgram(pid);
    const Printed p = printed(out);
    EXPECT_TRUE(p.broken.empty()) << p.broken.front();
    numberedAfter(older);
    // The killed runs' temporaries went with the last run's first document.
    const std::set<int> leftovers = numbers(true);
    EXPECT_TRUE(leftovers.empty()) << "temporary of number " << *leftovers.begin() << " left";
    ASSERT_EQ(p.cards.size(), static_cast<std::size_t>(kCustomers));
    for (const auto& [member, n] : p.cards)
        EXPECT_EQ(n, 1) << member << " printed twice";
    for (const auto& [member, dmCount] : historyRows())
        EXPECT_EQ(dmCount, 1) << member;
    std::printf("%d kills, %zu PDF files, last run %lld ms\n", kills, p.pdfs.size(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(lastRun).count()));
}

// The real program, with a scripted and with a real message box: F12
// refused for want of targets, then a number put into the field and the
// field left; Esc saves the screen, so the saved number shows whether it
// was padded.
TEST_F(AddrPrintProcess, TheNumberIsPaddedWhenLeftAfterARefusedRun) {
    prepare(5, "4", "", "10", "12");
    pc.addStandIn("TMVM010");
    for (const bool realBox : {false, true}) {
        dm::DmPrintPrmRec prm = dm::loadDmPrintPrm(pc.local() / "TMVD020.PRM");
        prm.dmNo = "00001";
        ASSERT_EQ(dm::saveDmPrintPrm(pc.local() / "TMVD020.PRM", prm), "");
        ASSERT_TRUE(foundation::writeMenuDat(pc.local().string() + "/", "TMVM010"));
        ASSERT_EQ(foundation::writeModori(pc.local() / "MODORI.DAT", "TMVM010", "TMVD020"),
                  foundation::ModoriWrite::Written);
        const std::string transcript = std::getenv("TMV_TEST_MESSAGES");
        if (realBox)
            unsetenv("TMV_TEST_MESSAGES"); // the box is shown and closed with Enter
        setenv("TMV_DRIVE_TMVD020",
               realBox ? "click:cmdF12|await:messageBox|key:Enter|text:txtDmmBan=4|click:txtJyunb|key:Escape"
                       : "click:cmdF12|text:txtDmmBan=4|click:txtJyunb|key:Escape",
               1);
        const int pid = startDetached(pc.programs() / "TMVD020", {});
        setenv("TMV_TEST_MESSAGES", transcript.c_str(), 1);
        started.push_back(pid);
        ASSERT_TRUE(waitFor([&] { return !running(pid); }, std::chrono::seconds(30))) << realBox;
        // The program went back to its caller: the stand-in has run before the
        // next round (or the end of the test) takes its folder away.
        ASSERT_TRUE(waitFor([&] { return pc.standInLines().size() == (realBox ? 2u : 1u); },
                            std::chrono::seconds(30)))
            << realBox;
        if (!realBox) {
            EXPECT_EQ(pc.messages(), std::vector<std::string>{"TMVD020\t条件に当てはまるデータは０件でした"});
        }
        EXPECT_EQ(dm::loadDmPrintPrm(pc.local() / "TMVD020.PRM").dmNo, "00004") << realBox;
    }
}

// Postcards for "未印刷のものを 2 件" on a disk with 4 KB free: the PDF cannot
// be written whole, the user is told, and nothing is recorded or stamped.
TEST_F(AddrPrintProcess, AFullDiskPrintsNothingAndRecordsNothing) {
    SmallDisk disk(4096);
    ASSERT_TRUE(disk.ready()) << disk.problem();
    prepare(5, "3", "2");
    // The reason in Japanese in a program started without a Japanese locale.
    const std::string lang = std::getenv("LANG") ? std::getenv("LANG") : "";
    setenv("LANG", "C", 1);
    setenv("LC_ALL", "C", 1);
    ASSERT_TRUE(print::setPrintToFileSetting((disk.path() / "out" / "dm.pdf").string()));
    const int pid = startPrinting();
    unsetenv("LC_ALL");
    setenv("LANG", lang.c_str(), 1);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitFor([&] { return pc.messages().size() >= 2; }, std::chrono::seconds(40)));
    std::this_thread::sleep_for(scaled(std::chrono::milliseconds(500)));
    endProgram(pid);
    const auto told = pc.messages();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0], "TMVD020\t印刷してもよろしいですか？");
    EXPECT_EQ(told[1].rfind("TMVD020\tプリンタに出力できません", 0), 0u) << told[1];
    EXPECT_NE(told[1].find("ディスクの空きが足りません"), std::string::npos) << told[1];
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(disk.path() / "out"))
        left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
    EXPECT_TRUE(historyRows().empty());
    auto master = db::Database::open(masterFile());
    EXPECT_EQ(std::get<std::int64_t>(*master.scalar("SELECT SUM(M1SakDmk) FROM \"M1_お客様マスタ\"")), 0);
    EXPECT_EQ(std::get<std::int64_t>(*master.scalar("SELECT M4PrnKaz FROM \"M4_ＤＭマスタ\"")), 0);
    const auto stamp = master.scalar("SELECT COALESCE(M4PrnYMD, '') FROM \"M4_ＤＭマスタ\"");
    EXPECT_EQ(std::get<std::string>(*stamp), "");
}

} // namespace
} // namespace tmv::test
