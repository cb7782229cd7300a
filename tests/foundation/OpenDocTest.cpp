/*
 * Checks how SP_ShellExecOpen turns a web address or a file path into the URL given to the
 * desktop, and what it answers when opening fails. The fixture replaces the opener with a hook
 * that records each URL and returns a flag the test can change. A test then compares the answer
 * with 32, the recorded URLs and the recorded messages.
 */
#include "foundation/OpenDoc.h"

#include "tests/foundation/FileTestSupport.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tmv::foundation {
namespace {

namespace fs = std::filesystem;

class OpenDoc : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook captures `this`, so TearDown has to clear it before the fixture is destroyed.
        setOpenUrlHook([this](const std::string& url) {
            urls.push_back(url);
            return opens;
        });
    }
    void TearDown() override { setOpenUrlHook({}); }
    test::TempHome home;
    test::MessageRecorder messages;
    std::vector<std::string> urls;
    // What the hook answers; false plays a desktop that could not open the URL.
    bool opens = true;
};

TEST_F(OpenDoc, WebAddressGoesToTheDesktopAsItIs) {
    const std::string address = "https://example.jp/mhcm/tq.php?sil=AbC%2B1&pec=1";
    EXPECT_GT(SP_ShellExecOpen(nullptr, address, "", ""), 32);
    EXPECT_EQ(urls, (std::vector<std::string>{address}));
    EXPECT_TRUE(messages.messages.empty());
}

TEST_F(OpenDoc, FileOpensAsAFileUrlAlsoRelativeToTheFolder) {
    const fs::path file = home / "TEMP/リンナメール ログ.TXT";
    test::writeFile(file, "x");
    EXPECT_GT(SP_ShellExecOpen(nullptr, file.string(), "", ""), 32);
    EXPECT_GT(SP_ShellExecOpen(nullptr, "リンナメール ログ.TXT", "", (home / "TEMP").string()), 32);
    const std::string expected =
        "file://" + (home / "TEMP").string() +
        "/%E3%83%AA%E3%83%B3%E3%83%8A%E3%83%A1%E3%83%BC%E3%83%AB%20%E3%83%AD%E3%82%B0.TXT";
    EXPECT_EQ(urls, (std::vector<std::string>{expected, expected}));
}

TEST_F(OpenDoc, FailuresAreShownAndAnswer32OrLess) {
    // A missing file never reaches the desktop.
    EXPECT_LE(SP_ShellExecOpen(nullptr, (home / "missing.txt").string(), "", ""), 32);
    EXPECT_TRUE(urls.empty());
    // ASSERT, because the next line indexes the message.
    ASSERT_EQ(messages.messages.size(), 1u);
    EXPECT_NE(messages.messages[0].text.find("missing.txt"), std::string::npos);

    // Nothing to open it with.
    opens = false;
    test::writeFile(home / "a.xyz", "x");
    EXPECT_LE(SP_ShellExecOpen(nullptr, (home / "a.xyz").string(), "", ""), 32);
    ASSERT_EQ(messages.messages.size(), 2u);
    // rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(messages.messages[1].text.rfind("関連づけされたプログラムが無いためとりだせません", 0), 0u);
}

} // namespace
} // namespace tmv::foundation
