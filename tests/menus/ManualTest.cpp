// The operation manual and the version file that the data-maintenance menu
// opens are in the program folder of a build, made from the texts of the
// repository.
#include "menus/MaintMenu.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>

namespace tmv::test {
namespace {

namespace fs = std::filesystem;

TEST(Manual, TheProgramFolderHoldsTheManualAndTheVersionFile) {
    const fs::path bin = TMV_BIN_DIR;
    const std::string manual = readFile(bin / menus::kManualFileName);
    for (const char* part : {"<html lang=\"ja\">", "<meta charset=\"utf-8\">", "はじめに：セットアップと起動",
                             "<h1 id=\"s2\">ログイン</h1>", "メニュー", "お客様情報の登録", "はじめてのログイン",
                             "<code>MasterWord</code>", "マスターワードを ID に入れることはできません"})
        EXPECT_NE(manual.find(part), std::string::npos) << part;

    const menus::VersionInfo info = menus::readVersionFile(bin / "verdata.dat");
    EXPECT_EQ(info.version, "タムヴ Ver1.00");
    ASSERT_FALSE(info.details.empty());
    EXPECT_EQ(info.details[0], "お得意様連絡帳 タムヴ Ver1.00");
}

TEST(Manual, TheMarkupBecomesHeadingsListsAndEscapedText) {
    TempHome home;
    fs::create_directories(home / "texts");
    fs::create_directories(home / "out");
    writeFile(home / "texts" / "02-b.txt", "# 二章\n- 項目 <a>\n- `code` & more\n\n本文1\n本文2\n");
    writeFile(home / "texts" / "01-a.txt", "# 一章\n## 節\n文\n");
    writeFile(home / "texts" / "verdata.txt", "Ver 9\n詳細\n");
    QProcess tool;
    tool.start(QString::fromStdString((fs::path(TMV_BIN_DIR) / "mkmanual").string()),
               {QString::fromStdString((home / "texts").string()), QString::fromStdString((home / "out").string())});
    ASSERT_TRUE(tool.waitForFinished(30000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    const std::string html = readFile(home / "out" / menus::kManualFileName);
    const std::string body = html.substr(html.find("<h1"));
    EXPECT_EQ(body, "<h1 id=\"s1\">一章</h1>\n<h2>節</h2>\n<p>文</p>\n"
                    "<h1 id=\"s2\">二章</h1>\n<ul>\n<li>項目 &lt;a&gt;</li>\n<li><code>code</code> &amp; more</li>\n"
                    "</ul>\n<p>本文1<br>\n本文2</p>\n</body>\n</html>\n");
    EXPECT_EQ(readFile(home / "out" / "verdata.dat"), "Ver 9\r\n\x8f\xda\x8d\xd7\r\n"); // 詳細 in CP932
}

} // namespace
} // namespace tmv::test
