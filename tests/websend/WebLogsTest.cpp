// The web-send, fetch and stop-notice logs, and the service settings.
#include "websend/WebLogs.h"
#include "foundation/AddrErr.h"
#include "menus/UserSettings.h"
#include "platform/codec/Cp932.h"
#include "platform/db/Database.h"
#include "tests/support/TempHome.h"
#include "websend/ServiceSettings.h"
#include "websend/StopNotice.h"
#include "websend/Wbxl020Core.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tmv::test {
namespace {

namespace fs = std::filesystem;
using websend::WebLog;

// Builds a local time from calendar figures. struct tm counts years from 1900 and months from 0,
// so 2026 and 12 go in as 126 and 11. With tm_isdst at -1, mktime works out daylight saving itself
// instead of shifting the hour.
std::time_t at(int y, int mo, int d, int h, int mi, int s) {
    std::tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Decodes the whole file from CP932 and cuts it at each CR LF. The lines come back without their
// ends, and an empty file gives an empty vector. A last line without CR LF fails the expectation
// and is left out of the result.
std::vector<std::string> fileLines(const fs::path& file) {
    const std::string text = codec::fromCp932Lossy(readFile(file));
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto end = text.find("\r\n", pos);
        // EXPECT_NE records the failure but does not leave the function, so the check below has to
        // break. Otherwise npos + 2 would wrap round to 1 and the loop would begin again near the
        // start of the text, without end.
        EXPECT_NE(end, std::string::npos) << "every line ends CR LF";
        if (end == std::string::npos)
            break;
        out.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

class WebLogsTest : public ::testing::Test {
protected:
    // The address-error state lives outside the fixture, so it is reset before and after each
    // test. Nothing an earlier test left behind reaches this one, and nothing stays for the next.
    void SetUp() override { foundation::addrErrReset(); }
    void TearDown() override { foundation::addrErrReset(); }
    TempHome home;
    // Initialised from home, so it must stay declared after it.
    fs::path elog = home / "SYS/ELOG/";
};

TEST_F(WebLogsTest, WebSendBlockHasItsHeaderStatusColumnsAndTrimmedValues) {
    std::time_t now = at(2026, 12, 31, 23, 59, 58);
    // The clock captures now by reference, so assigning to now later moves the log's time without
    // reopening it.
    WebLog log(WebLog::Kind::WebSend, elog, [&] { return now; });
    ASSERT_TRUE(log.open());
    ASSERT_TRUE(log.writeHeaderWeb("00012 冬の案内", "送信日時　2027/01/05 10時15分頃 特定日指定なし",
                                   "shop@example.jp "));
    now = at(2027, 1, 1, 0, 0, 5); // past midnight: still the file of the month it opened in
    ASSERT_TRUE(log.writeEntries(std::vector<websend::WebLogEntry>{
        {"OK", "0000012", " a@example.jp ", "0001"},
        {"TY", "0000009", "a@example.jp", "山田　花子\r\nS:"},
    }));
    log.closeMerge();
    EXPECT_FALSE(fs::exists(elog / "WEB202701.TXT"));
    const auto lines = fileLines(elog / "WEB202612.TXT");
    // One blank line, four header lines (title, mail number, condition, sender) and two entries
    // make seven.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "※リンナＶ１：Webで送信:ログ：2026/12/31 23:59:58");
    EXPECT_EQ(lines[2], "　メール番号：00012 冬の案内");
    EXPECT_EQ(lines[3], "　条　　　件：送信日時　2027/01/05 10時15分頃 特定日指定なし");
    // The sender keeps its trailing blank because header texts are written as given. Entry values
    // are trimmed, as the address on the next line shows.
    EXPECT_EQ(lines[4], "　差　出　人：shop@example.jp ");
    // The columns do not follow the order of the entry's fields: the address is given third but
    // written last. The status column is padded to 21 bytes of CP932, so "ST-OK" gets 16 blanks,
    // while "ST-TY " with five double-byte characters takes 16 bytes and gets 5.
    EXPECT_EQ(lines[5], "00001,2027/01/01 00:00:05 ,ST-OK                ,0000012 ,0001,a@example.jp");
    // A line break in the name becomes blanks: it cannot start a line of its own.
    EXPECT_EQ(lines[6],
              "00002,2027/01/01 00:00:05 ,ST-TY 重複メール     ,0000009 ,山田　花子  S:,a@example.jp");
    // Duplicates are no bad addresses: nothing reaches the known-bad list.
    EXPECT_FALSE(fs::exists(elog / foundation::kMailErrCheckFileName));
}

TEST_F(WebLogsTest, FetchBlocksNumberOnAndBouncesReachTheBadListAtColumn36) {
    WebLog log(WebLog::Kind::Fetch, elog, [] { return at(2026, 5, 4, 9, 8, 7); });
    ASSERT_TRUE(log.open());
    // This one call writes the heading and its three rows. The stop block below does the same in
    // two calls, and its row must carry on at 00004 because the number belongs to the open log and
    // not to the block.
    ASSERT_TRUE(
        log.writeBlockTitled(websend::kFetchTitleBounces,
                             {{"AE", "x@bad.example"}, {"AE", "y@bad.example"}, {"AE", "z@bad.example"}}));
    ASSERT_TRUE(log.writeHeaderTitled(websend::kFetchTitleStops));
    ASSERT_TRUE(log.writeEntries(std::vector<websend::FetchLogEntry>{{"OK", " stop@example.jp"}}));
    log.closeMerge();
    const auto lines = fileLines(elog / "WER202605.TXT");
    const std::vector<std::string> expected{"",
                                            "※リンナＶ１：宛先エラーメール：2026/05/04 09:08:07",
                                            "00001,2026/05/04 09:08:07 ,x@bad.example",
                                            "00002,2026/05/04 09:08:07 ,y@bad.example",
                                            "00003,2026/05/04 09:08:07 ,z@bad.example",
                                            "",
                                            "※リンナＶ１：配信停止メール：2026/05/04 09:08:07",
                                            "00004,2026/05/04 09:08:07 ,stop@example.jp"};
    EXPECT_EQ(lines, expected);
    // Only the three AE rows may arrive here. The OK row of the stop block is in the log but must
    // stay out of this list.
    const auto bad = fileLines(elog / foundation::kMailErrCheckFileName);
    ASSERT_EQ(bad.size(), 3u);
    for (const auto& line : bad) {
        EXPECT_EQ(line.substr(0, 7), "AE0000:");
        // The address is read back with foundation's own reader, so writer and reader must agree
        // on the column where it starts.
        EXPECT_NE(foundation::mailErrAddressOf(line).find("@bad.example"), std::string::npos) << line;
    }
}

TEST_F(WebLogsTest, StopNoticeRunsAppendBlocksNumberedFromOne) {
    // Each run makes a new log object, so the numbering starts again, while the fixed clock leads
    // both runs to the same monthly file.
    for (int run = 0; run < 2; ++run) {
        WebLog log(WebLog::Kind::StopNotice, elog, [] { return at(2026, 2, 3, 4, 5, 6); });
        ASSERT_TRUE(log.open());
        ASSERT_TRUE(log.writeHeaderStp());
        ASSERT_TRUE(
            log.writeEntries(std::vector<websend::StopLogEntry>{{" 0000007", "0001 ", "s@example.jp"}}));
        log.close();
    }
    const auto lines = fileLines(elog / "STP202602.TXT");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "※リンナＶ１：Webで送信:配信停止通知ログ：2026/02/03 04:05:06");
    EXPECT_EQ(lines[2], "00001,2026/02/03 04:05:06 ,0000007 ,0001,s@example.jp");
    EXPECT_EQ(lines[5], lines[2]);
}

TEST_F(WebLogsTest, AStoredAddressHoldingALineBreakForgesNoStopRecord) {
    // The CR LF inside the first address becomes two blanks, so its "%:" stays in the middle of a
    // line and the notice still holds two records. The first line carries the last eight
    // characters of the account number.
    const std::string body = websend::stopNoticeBody(
        "AB12345678", {{"a@example.jp\r\n%:victim@example.jp", "0000001", "0001"}, {"b@example.jp", "0000002", "0001"}});
    EXPECT_EQ(body, "0:12345678\r\n%:a@example.jp  %:victim@example.jp\r\n%:b@example.jp\r\n");
}

// Addresses ending in control characters (rows written by other tools):
// the notice's line carries the address alone, as the log line does.
TEST_F(WebLogsTest, AnAddressEndingInAControlCharacterKeepsNoBlankInTheNotice) {
    auto work = db::Database::open(home / "stop.db", db::Database::Mode::ReadWriteCreate);
    work.exec("CREATE TABLE \"M1_お客様マスタ\" (M1KaiBan TEXT, M1EmaAdr TEXT, M1EmaOsr TEXT, M1MisBan TEXT, "
              "M1KikBan TEXT)");
    // The three rows have a CR at the end, a tab and blanks around the address, and CR LF with no
    // address at all. All have flag '2', so the address alone decides which of them are selected.
    work.exec("INSERT INTO \"M1_お客様マスタ\" VALUES ('0000001', 'a@example.jp' || char(13), '2', '0001', '01'), "
              "('0000002', char(9) || ' b@example.jp ' || char(10), '2', '0001', '01'), "
              "('0000003', char(13, 10), '2', '0001', '01')");
    const auto entries = websend::selectStopNoticeCustomers(work);
    ASSERT_EQ(entries.size(), 2u) << "an address of control characters only is none";
    EXPECT_EQ(entries[0].address, "a@example.jp");
    EXPECT_EQ(entries[1].address, "b@example.jp");
    EXPECT_EQ(websend::stopNoticeBody("AB12345678", entries), "0:12345678\r\n%:a@example.jp\r\n%:b@example.jp\r\n");
}

TEST_F(WebLogsTest, ACustomerNameHoldingALineBreakStaysOnItsLineOfTheTakeOutFile) {
    // Each string becomes one line ended by CR LF, and a break inside a string turns into two
    // blanks. Two strings therefore give exactly two lines.
    EXPECT_EQ(websend::dupTakeOutContent({"1: 0000001   山田\r\n2: 0000002   x  v@example.jp", "2: 0000003   b"}),
              codec::toCp932("1: 0000001   山田  2: 0000002   x  v@example.jp\r\n2: 0000003   b\r\n"));
}

TEST_F(WebLogsTest, AnUnwritableLogFolderIsReportedNotIgnored) {
    fs::create_directories(home / "SYS");
    // A plain file where the folder should be makes opening fail for any user, even one whom file
    // permissions would not stop.
    writeFile(home / "SYS/ELOG", "a file where the folder should be");
    WebLog log(WebLog::Kind::WebSend, home / "SYS/ELOG/");
    std::string error;
    EXPECT_FALSE(log.open(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_NE(websend::openFailureMessage(error).find("ログファイルが作成できません"), std::string::npos);
}

TEST_F(WebLogsTest, ServiceSettingsAreReadFromTheUserFileAndKeptPrivate) {
    // Nothing has been stored yet, so several settings are missing at once. The account number is
    // the one reported first.
    const std::string none = websend::missingSubmitSettings(websend::readServiceSettings());
    EXPECT_EQ(none, menus::missingWebAccountMessage());

    ASSERT_TRUE(menus::UserSettings::setValue("Service", "WebAccount", "AB12345678"));
    ASSERT_TRUE(menus::UserSettings::setValue("Service", "ServiceAddress", "entry@service.example"));
    ASSERT_TRUE(menus::UserSettings::setValue("Service", "SmtpHost", "127.0.0.1"));
    ASSERT_TRUE(menus::UserSettings::setValue("Service", "SmtpUser", "shop"));
    // Account, address, host and user are now set and the password is the first gap. The port and
    // the encryption are not set either, but they have defaults and are not reported.
    EXPECT_EQ(websend::missingSubmitSettings(websend::readServiceSettings()),
              "配信サービスの送信(SMTP)のパスワードが設定されていません");
    ASSERT_TRUE(menus::UserSettings::setValue("Service", "SmtpPassword", " p w "));
    ::chmod(menus::UserSettings::file().c_str(), 0644);
    // The mode was just loosened to 0644. Reading the settings has to bring it back to 0600, which
    // the stat below checks.
    const auto s = websend::readServiceSettings();
    EXPECT_EQ(websend::missingSubmitSettings(s), "");
    EXPECT_EQ(s.smtp.port, 587);
    EXPECT_EQ(s.smtp.tls, websend::TlsMode::StartTls);
    // The blanks around and inside the password are part of it, so reading must not trim this
    // value as it might others.
    EXPECT_EQ(s.smtp.password, " p w ");
    EXPECT_EQ(websend::accountKey(s.accountNo), "12345678");
    struct stat st {};
    ASSERT_EQ(::stat(menus::UserSettings::file().c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Values that could steer a file name, the wire or the connection are refused.
    const std::vector<std::pair<std::pair<const char*, const char*>, std::string>> bad{
        {{"WebAccount", "../../x"}, "Web送信のアカウント番号の設定が正しくありません"},
        {{"ServiceAddress", "a@b.example\r\nRCPT TO:<c@d>"},
         "配信サービスのメールアドレスの設定が正しくありません"},
        {{"SmtpHost", "host/evil"}, "配信サービスの送信(SMTP)のサーバの設定が正しくありません"},
        {{"SmtpTls", "none"}, "配信サービスの送信(SMTP)の暗号化方式の設定が正しくありません"},
        {{"SmtpPort", "x"}, "配信サービスの送信(SMTP)のポート番号の設定が正しくありません"},
    };
    // Each value is put back before the next case, so every message comes from one bad setting. A
    // key that had no value goes back as an empty string, which must count as not set: after
    // SmtpTls is restored that way, the SmtpPort case still expects its own message.
    for (const auto& [kv, message] : bad) {
        const auto old = menus::UserSettings::value("Service", kv.first);
        ASSERT_TRUE(menus::UserSettings::setValue("Service", kv.first, kv.second));
        EXPECT_EQ(websend::missingSubmitSettings(websend::readServiceSettings()), message) << kv.first;
        ASSERT_TRUE(menus::UserSettings::setValue("Service", kv.first, old.value_or("")));
    }
    // The settings for fetching are checked apart from those for sending. The account number is
    // there, so the first gap is the POP3 server.
    EXPECT_EQ(websend::missingFetchSettings(websend::readServiceSettings()),
              "配信サービスの受信(POP3)のサーバが設定されていません");
}

} // namespace
} // namespace tmv::test
