/*
 * Drives the web menu by clicks on named controls and collects what would leave the program:
 * addresses go to opened, messages to shown. A test calls start(), which writes the menu's record
 * if one is given, runs the start-up and creates the menu, in that order. It then checks the
 * current form, the two lists and the record file WBXLM10.PRM. No browser is started; a hook takes
 * its place, and browserWorks sets the result it reports.
 */
#include "foundation/OpenDoc.h"
#include "foundation/SysStartUp.h"
#include "menus/MenuState.h"
#include "menus/UserSettings.h"
#include "menus/WebMenu.h"
#include "platform/ui/MessageBox.h"
#include "tests/launcher/Fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace tmv::test {
namespace {

class WebMenuFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        pc.writeLogin("taro", "1");
        // The hook holds a pointer to this fixture, so TearDown has to take it out before the
        // fixture is gone.
        foundation::setOpenUrlHook([this](const std::string& url) {
            opened.push_back(url);
            return browserWorks;
        });
    }
    void TearDown() override {
        // The menu goes first, while the hook and the installed home it works with still exist.
        menu.reset();
        foundation::setOpenUrlHook({});
    }
    void start(const std::string& prm = "") {
        if (!prm.empty())
            writeFile(pc.local() / "WBXLM10.PRM", prm);
        pc.startUp();
        menu = std::make_unique<menus::WebMenu>();
        ASSERT_TRUE(menu->start());
    }
    // Looks in the form shown now. A pointer kept from before a change of form would belong to the
    // other one.
    QWidget* control(const char* name) { return menu->current()->findChild<QWidget*>(name); }
    void click(const char* name) {
        QWidget* w = control(name);
        ASSERT_NE(w, nullptr) << name;
        // A push button is clicked by its own method; the menu's other items are no buttons and
        // get a mouse event.
        if (auto* b = qobject_cast<QPushButton*>(w))
            b->click();
        else
            QTest::mouseClick(w, Qt::LeftButton);
    }

    InstalledHome pc;
    std::vector<std::string> shown, opened;
    // Writes into shown, which therefore has to be declared before it.
    RecordMessages record{shown};
    bool browserWorks = true;
    std::unique_ptr<menus::WebMenu> menu;
};

TEST_F(WebMenuFormTest, AFirstStartShowsThePictureFormWithPictureTwo) {
    start();
    EXPECT_TRUE(menu->current()->pictureForm());
    EXPECT_EQ(menu->pictureNumber(), 2);
    EXPECT_EQ(menu->rememberedItem(), 0);
    EXPECT_EQ(control("cmdWBXL200"), nullptr); // only on the button-style form
}

TEST_F(WebMenuFormTest, PictureSevenBringsTheButtonFormAndItsThumbnailTheOtherBack) {
    // The record holds the item in three digits and then the picture: "0147" is item 14 with
    // picture 7.
    start("0147");
    ASSERT_FALSE(menu->current()->pictureForm());
    auto* submit = qobject_cast<QPushButton*>(control("cmdWBXL020"));
    ASSERT_NE(submit, nullptr);
    EXPECT_TRUE(submit->font().bold());
    EXPECT_EQ(menu->current()->focusWidget(), submit);

    click("imgN1(2)");
    QApplication::processEvents();
    ASSERT_TRUE(menu->current()->pictureForm());
    EXPECT_EQ(menu->pictureNumber(), 2);
    EXPECT_TRUE(control("cmdWBXL020")->font().bold());       // tab position 14 on this form too
    EXPECT_EQ(readFile(pc.local() / "WBXLM10.PRM"), "0147"); // stored only by the next start, page or Esc
}

TEST_F(WebMenuFormTest, TheWebMenuPageCarriesTheAccountTokenAndTheMenuStays) {
    ASSERT_TRUE(menus::UserSettings::setValue("Service", "WebHost", "http://mail.example.jp"));
    ASSERT_TRUE(menus::UserSettings::setValue("Service", "WebAccount", "SHOP00012345"));
    start("0194");
    click("cmdMU1");
    ASSERT_EQ(opened.size(), 1u);
    const std::string prefix = "http://mail.example.jp/mhcm_tmv/tq_y_menyu01.php?sil=";
    // rfind from position 0 can match only at the start, so this asks whether the address begins
    // with the prefix.
    EXPECT_EQ(opened[0].rfind(prefix, 0), 0u) << opened[0];
    // The token changes with time and chance, so only its length of 33 is checked.
    EXPECT_EQ(opened[0].size(), prefix.size() + 33 + std::string("&pec=1").size());
    EXPECT_EQ(opened[0].substr(opened[0].size() - 6), "&pec=1");
    EXPECT_TRUE(shown.empty());
    // Opening the page stores item 16 and keeps picture 4, which came from "0194".
    EXPECT_EQ(readFile(pc.local() / "WBXLM10.PRM").substr(0, 5), "01641");
    EXPECT_TRUE(menu->current()->isEnabled());
    EXPECT_EQ(qobject_cast<QLabel*>(control("cmdMU1"))->text(), "Webメニュー");

    click("cmdOF2");
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[1], "http://mail.example.jp/mhcm_tmv/tq_kinou.htm");
    EXPECT_EQ(readFile(pc.local() / "WBXLM10.PRM").substr(0, 5), "02541");
}

TEST_F(WebMenuFormTest, MissingSettingsOrABrowserThatFailsAreToldWithoutTheToken) {
    // The menu runs before any setting exists. Each later click uses what was written just before
    // it, so the settings are read at the click and not at the start. The steps remove one
    // obstacle at a time: no host, then no account, then a browser that fails.
    start();
    click("cmdOF2");
    EXPECT_EQ(shown, std::vector<std::string>{"配信サービスのアドレスが設定されていません"});
    shown.clear();
    ASSERT_TRUE(menus::UserSettings::setValue("Service", "WebHost", "http://mail.example.jp"));
    click("cmdMU1");
    // The message names the file and the key where the account is set.
    EXPECT_EQ(shown, std::vector<std::string>{"Web送信のアカウント番号が設定されていません\n設定ファイル " +
                                              menus::UserSettings::file().string() +
                                              " の [Service] の WebAccount= にアカウント番号を設定してください"});
    shown.clear();
    ASSERT_TRUE(menus::UserSettings::setValue("Service", "WebAccount", "12345678"));
    browserWorks = false;
    click("cmdMU1");
    EXPECT_EQ(shown, std::vector<std::string>{"ブラウザでページを開けませんでした"});
    EXPECT_TRUE(menu->current()->isEnabled());
    EXPECT_TRUE(menu->current()->isVisible());
}

TEST_F(WebMenuFormTest, AnItemWithoutItsProgramLeavesTheMenuAsItWas) {
    start("0213");
    click("cmdWBXL110");
    EXPECT_EQ(shown, std::vector<std::string>{"この機能はまだ使えません"});
    EXPECT_TRUE(menu->current()->isEnabled());
    // Unlike a page that opens, an item that could not start leaves the remembered item 21 alone.
    EXPECT_EQ(readFile(pc.local() / "WBXLM10.PRM"), "0213");
}

} // namespace
} // namespace tmv::test
