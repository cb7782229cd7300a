// The longest line of every report stays inside its page format: each
// program prints a customer (shop, number) whose every field is as wide as
// its column allows, and no word of the PDF passes the format's right margin.
#include "tests/reports/ReportFixture.h"

#include "foundation/SysStartUp.h"
#include "platform/codec/Cp932.h"
#include "print/framework/PrintFormat.h"

#include <fstream>

#include <QRegularExpression>

namespace tmv::test {
namespace {

// Times counts pieces, not bytes: a UTF-8 "漢" takes three bytes, so repeat("漢", 16) returns 48
// bytes that stand for 16 full-width characters. Zero or a negative count gives an empty string.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

class WidthTest : public ReportTest {
protected:
    void SetUp() override {
        // The base set-up has to run first, since the lines below already use pc and the paths of
        // Sys().
        ReportTest::SetUp();
        writeClassGroups();
        // Numbers are all nines or the top of their type (32767 is the largest signed 16-bit
        // value), and texts are repeated to a full length. The mail address comes to 64
        // characters: 52 times "m" plus the 12 of "@example.com".
        addCustomer("9999999", {
            {"M1KhNamZ", repeat("漢", 16)}, {"M1KhNamH", repeat("ｶ", 32)}, {"M1MisBan", "99"}, {"M1KikBan", "99"},
            {"M1KhSraB", "20201231"}, {"M1KhSeib", "2"}, {"M1KhBart", "19991231"}, {"M1KhNenS", "99"},
            {"M1KhZIPC", "9999999"}, {"M1KhADD1", repeat("住", 20)}, {"M1KhADD2", repeat("所", 20)},
            {"M1KhADD3", repeat("丁", 20)}, {"M1KhTEL1", repeat("9", 14)}, {"M1KhTEL2", repeat("8", 14)},
            {"M1KhMemo", repeat("メ", 30)}, {"M1EmaOsr", "2"}, {"M1EmaAdr", repeat("m", 52) + "@example.com"},
            {"M1EmaSbt", "2"}, {"M1DmmOsr", "2"}, {"M1SakEka", "32767"}, {"M1SakSfb", "20241231"},
            {"M1SakDmk", "32767"}, {"M1SakDmH", "20241231"}, {"M1SakRgk", "999999999"}, {"M1SakRik", "99999"},
            {"M1SakHby", "20241231"}, {"M1SakHbh", "235959"}, {"M1SakGak", "999999"}, {"M1SakPoG", "99999"},
            {"M1SakPoL", "99999"}, {"M1SakPoZ", "99999"}, {"M1SakPoK", "99999"}, {"M1SakRak", "9"},
            {"M1BunJC1", "20"}, {"M1BunJC2", "20"}, {"M1BunJC3", "20"}, {"M1BunJC4", "20"}});
        // The key written here must be the number of the customer added above, or the two would
        // not belong together.
        writeReportKeys({"9999999"});
        const std::string memo = repeat("件", 48);
        addRow("M4_ＤＭマスタ", {{"M4DmmBan", "99999"}, {"M4KihYot", "20241231"}, {"M4KihMem", memo},
                                 {"M4TyuYts", "99999"}, {"M4TyuOvf", "2"}, {"M4PrnYMD", "20241231"},
                                 {"M4PrnHMS", "235959"}, {"M4PrnKaz", "99999"}});
        addRow("M6_メールマスタ", {{"M6EmlBan", "99999"}, {"M6KihYot", "20241231"}, {"M6KihMem", memo},
                                   {"M6TyuYts", "99999"}, {"M6PrnYMD", "20241231"}, {"M6PrnHMS", "235959"},
                                   {"M6PrnKaz", "99999"}, {"M6TyuOvf", "2"},
                                   {"M6HbnFnm", "HN99999.TXT"}});
        // The file name repeats M6HbnFnm of the row above. Binary mode keeps "\r\n" as written on
        // every platform, and the unnamed stream closes at the end of the statement, so the text
        // is on disk before a report runs.
        std::ofstream(fs::path(foundation::Sys().paths.ElhbDir) / "HN99999.TXT", std::ios::binary)
            << codec::toCp932(repeat("本", 40) + "\r\n");
        addRow("MB_お客様ＤＭ履歴",
               {{"MBDmmBan", "99999"}, {"MBKaiBan", "9999999"}, {"MBPrnYMD", "20241231"}, {"MBPrnHMS", "235959"}});
        addRow("MC_お客様メール履歴",
               {{"MCEmlBan", "99999"}, {"MCKaiBan", "9999999"}, {"MCPrnYMD", "20241231"}, {"MCPrnHMS", "235959"}});
        // The 99999 in the file name is the M4DmmBan of the DM row; the mail key file below
        // follows M6EmlBan in the same way. Change the numbers together.
        writeKeyFile(pc->system() / "DMDT" / "DM99999.DAT", {"9999999"});
        writeKeyFile(pc->system() / "ELDT" / "EM99999.DAT", {"9999999"});
        addRow("M3_店番マスタ", {{"M3ShpCod", "9999"}, {"M3ShpNam", repeat("店", 20)}, {"M3ShpZip", "9999999"},
                                 {"M3ShpAd1", repeat("住", 20)}, {"M3ShpAd2", repeat("所", 20)},
                                 {"M3ShpAd3", repeat("丁", 20)}, {"M3ShpDw1", repeat("9", 14)},
                                 {"M3ShpDw2", repeat("8", 14)}, {"M3ShpMem", repeat("メ", 48)},
                                 {"M3EmaSMP", repeat("s", 32)}, {"M3EmaAdr", repeat("a", 32)},
                                 {"M3EmaPOP", repeat("p", 32)}, {"M3EmaPsw", repeat("x", 30)},
                                 {"M3EmaSym", repeat("署", 30)}});
    }

    // The rightmost end of any word of the last PDF, in millimetres from the
    // paper's left edge.
    double rightmostMm() const {
        // With -bbox pdftotext writes one word element per word with its box in points, and "-"
        // sends that to standard output.
        const std::string html = runCommand({"pdftotext", "-bbox", lastPdf().string(), "-"});
        // Only xMax, the right edge, is captured. The pattern is static, so it is compiled once
        // for all the calls.
        static const QRegularExpression word(R"re(<word xMin="[\d.]+" yMin="[\d.]+" xMax="([\d.]+)")re");
        // A PDF without words leaves this at 0, which the lower bound in the test then reports.
        double right = 0;
        auto it = word.globalMatch(QString::fromStdString(html));
        while (it.hasNext())
            right = std::max(right, it.next().captured(1).toDouble());
        // PDF points are 1/72 inch: a word ending at 360 points ends at 360 * 25.4 / 72 = 127 mm.
        return right * 25.4 / 72.0;
    }
};

struct WidthCase {
    std::string code;
    int format;
    std::map<int, std::string> given;
};

TEST_F(WidthTest, TheLongestLineOfEveryReportFitsItsFormat) {
    // Where fields 4 and 5 are given, both hold the number of a row stored by SetUp: 9999999 for
    // the customer, 9999 for the shop, 99999 for the DM and the mail. A number changed there must
    // be changed here too.
    const std::vector<WidthCase> cases = {
        {"TMVA010P", 1, {{4, "9999999"}, {5, "9999999"}}},
        {"TMVE010P", 1, {{4, "9999"}, {5, "9999"}}},
        {"TMVP410P", 1, {{6, "01"}, {7, "1"}}},
        {"TMVP400P", 2, {{6, "01"}, {7, "1"}, {15, "1"}, {16, "1"}, {17, "1"}}},
        {"TMVP510P", 1, {{6, "01"}, {7, "1"}}},
        {"TMVP520P", 1, {{6, "01"}, {7, "1"}}},
        {"TMVD100P", 2, {{4, "99999"}, {5, "99999"}, {11, "4"}, {12, "99999"}, {13, "1"}, {14, "99999"}}},
        {"TMVL100P", 2, {{4, "99999"}, {5, "99999"}, {11, "1"}, {18, "99999"}, {19, "99999"}}},
        {"TMVD010P", 1, {{4, "99999"}, {5, "99999"}}},
        {"TMVL010P", 1, {{4, "99999"}, {5, "99999"}}},
        {"TMVP170P", 2, {{4, "99999"}, {5, "99999"}}},
        {"TMVP270P", 2, {{4, "99999"}, {5, "99999"}}},
    };
    for (const WidthCase& c : cases) {
        print::PrintFormatRec format;
        // The limit is worked out from this record, so a format that cannot be read ends the whole
        // test.
        ASSERT_EQ(print::readPrintFormat(foundation::Sys().paths.PrintFormatFile, c.format, format),
                  print::FormatRead::Ok);
        run(c.code, c.given);
        ASSERT_FALSE(lastPdf().empty()) << c.code;
        // The page is drawn from the printable-area corner, 3 mm in from the
        // paper's left edge.
        const double limit = 3.0 + format.intPaperWid - format.intRightMgn;
        // With intPaperWid 200 and intRightMgn 10 the limit is 3 + 200 - 10 = 193 mm, and the next
        // check wants more than 96.5 mm. A miss is noted and the loop goes on to the next program.
        EXPECT_LE(rightmostMm(), limit) << c.code;
        EXPECT_GT(rightmostMm(), limit / 2) << c.code; // the line really is long
    }
    // Looked at once after the loop, so a failure here does not name the program.
    EXPECT_TRUE(shown.empty());
}

} // namespace
} // namespace tmv::test
