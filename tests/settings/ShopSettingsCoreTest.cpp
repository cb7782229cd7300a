/*
 * Tests the rules behind the shop settings screens without opening a window. A row becomes screen
 * values, these are checked and turned back into a row, and before a write the row opened is
 * compared with the row as it is now. Many rules are tried with tables of cases, whose label or
 * input is printed when one fails. The tests that write a file or a user setting create a TempHome
 * first.
 */
#include "settings/ShopSettingsCore.h"

#include "menus/UserSettings.h"
#include "tests/support/TempHome.h"

#include <gtest/gtest.h>

#include <optional>

namespace tmv::settings {
namespace {

TEST(ShopSettingsCore, ShopNumberIsFormattedWhenTheFieldIsLeft) {
    // A text that is no number counts as 0, so "" and "abc" both give 0000. The screen therefore
    // has to look for an empty box before it uses the formatted number.
    const std::pair<const char*, const char*> cases[] = {{"7", "0007"}, {"12", "0012"},  {"0012", "0012"},
                                                         {"", "0000"},  {"abc", "0000"}, {"9999", "9999"}};
    for (const auto& [typed, shown] : cases)
        EXPECT_EQ(formatShopNo(typed), shown) << typed;
}

TEST(ShopSettingsCore, PasswordReentryOnlyWhenThePasswordChanged) {
    // Blanks at the ends do not count but case does. An emptied password asks nothing, since there
    // is nothing to type a second time.
    struct Case {
        const char* typed;
        const char* stored;
        bool ask;
    } cases[] = {
        {"Secret1", "Secret1", false}, // untouched
        {"secret1", "Secret1", true},  // a change of case counts
        {"", "Secret1", false},        // emptied
        {"new", "", true},             // a new shop with a password
        {" Secret1 ", "Secret1", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(passwordNeedsReentry(c.typed, c.stored), c.ask) << c.typed << "/" << c.stored;
    EXPECT_TRUE(reentryMatches("abc ", "abc"));
    EXPECT_FALSE(reentryMatches("ABC", "abc"));
}

TEST(ShopSettingsCore, ChecksOfASave) {
    auto values = [](const char* auth, const char* account, const char* password) {
        // newShopValues supplies the rest, such as port 587, so a case can only be refused for a
        // value it sets itself.
        ShopEditValues v = newShopValues("0001");
        v.auth = auth;
        v.account = account;
        v.password = password;
        return v;
    };
    struct Case {
        const char* what;
        ShopEditValues v;
        std::string_view message;
        ShopField field;
    };
    // The account is checked before the password: with kind 1 and both empty, the account is
    // reported. Kind 0 asks for neither.
    std::vector<Case> cases = {
        {"new shop with an empty account", values("1", "", ""), kMsgNeedAccount, ShopField::Account},
        {"login without password", values("1", "acc", ""), kMsgNeedPassword, ShopField::Password},
        {"login over SSL without account", values("2", "", "pw"), kMsgNeedAccount, ShopField::Account},
        {"login over SSL without password", values("2", "acc", ""), kMsgNeedPassword, ShopField::Password},
        {"no authentication, nothing given", values("0", "", ""), "", ShopField::None},
        {"login with both", values("1", "acc", "pw"), "", ShopField::None},
    };
    ShopEditValues port = values("0", "", "");
    // A port may hold digits only, yet an empty one passes; smtpPort reads it as 25.
    port.port = "58a";
    cases.push_back({"a letter in the port", port, kMsgPortDigits, ShopField::Port});
    ShopEditValues noPort = values("0", "", "");
    noPort.port = "";
    cases.push_back({"an empty port", noPort, "", ShopField::None});
    ShopEditValues address = values("0", "", "");
    address.senderAddress = "shop@localhost";
    cases.push_back({"no dot after the at sign", address, kMsgAddressWrong, ShopField::SenderAddress});
    // passwordNeedsReentry ignores blanks at the ends, so "pw " typed over a stored "pw" would
    // raise no question. This check is what refuses it.
    cases.push_back({"a blank after the password", values("1", "acc", "pw "), kMsgSmtpPasswordBlanks,
                     ShopField::Password});
    ShopEditValues signature = values("0", "", "");
    signature.signature = std::string(4097, 'x');
    cases.push_back({"a signature over 4096 bytes", signature, kMsgSignatureTooLong, ShopField::Signature});
    for (const Case& c : cases) {
        const ShopCheck check = checkShopValues(c.v);
        EXPECT_EQ(check.message, c.message) << c.what;
        // The field matters as much as the message, because the edit screen puts the focus there.
        EXPECT_EQ(check.field, c.field) << c.what;
    }
}

TEST(ShopSettingsCore, RowAndScreenValues) {
    ShopMstRec rec;
    rec.M3ShpCod = "0003";
    rec.M3ShpNam = " 本店 ";
    rec.M3ShpZip = "1000001";
    rec.M3ShpAd1 = " 東京都 ";
    rec.M3EmaPsw = "pw";
    rec.M3SMTP2008 = "";
    // The last argument is the authentication choice to fall back on. The empty kind of this row
    // replaces "0" with "1", while the kind "9" further down keeps the "2" it is given.
    ShopEditValues v = shopValuesOfRec(rec, "0003", "0");
    EXPECT_EQ(v.name, "本店");
    // The stored code is cut after three digits, 1000001 into 100 and 0001, and shopRecOfValues
    // joins the parts again.
    EXPECT_EQ(v.zip1, "100");
    EXPECT_EQ(v.zip2, "0001");
    // The name loses its blanks at both ends, the address only those at its end.
    EXPECT_EQ(v.address1, " 東京都");
    EXPECT_EQ(v.auth, "1"); // an empty kind shows "する"
    ShopMstRec odd;
    odd.M3SMTP2008 = "9";
    EXPECT_EQ(shopValuesOfRec(odd, "0003", "2").auth, "2"); // any other kind keeps the choice

    const ShopMstRec stored = shopRecOfValues(v);
    EXPECT_EQ(stored.M3SMTP2008, "1"); // and is stored as "1"
    EXPECT_EQ(stored.M3ShpZip, "1000001");
    EXPECT_EQ(stored.M3ShpAd1, " 東京都");
    // The row had no port and gets none on the way back; 587 is preset for new shops only.
    EXPECT_EQ(stored.M3PORT2008, "");
    EXPECT_EQ(newShopValues("0009").port, "587");
}

TEST(ShopSettingsCore, PostalAddressSpillsIntoTheSecondLineAtTwentyCharacters) {
    const std::string nineteen = "北海道札幌市中央区大通西一二三四五六七";
    EXPECT_EQ(splitZipAddress(nineteen).line1, nineteen);
    EXPECT_FALSE(splitZipAddress(nineteen).line2);
    const ZipAddressLines twentyTwo = splitZipAddress(nineteen + "八九十");
    EXPECT_EQ(twentyTwo.line1, nineteen + "八");
    EXPECT_EQ(twentyTwo.line2, "九十");
    EXPECT_EQ(splitZipAddress(nineteen + "八").line2, "");
}

TEST(ShopSettingsCore, RememberedValuesAndPrintHandOver) {
    tmv::test::TempHome home;
    const auto file = home / "TMVE010.PRM";
    // Loading a missing file gives the defaults and does not create it.
    ShopSetPrm prm = loadShopSetPrm(file);
    EXPECT_EQ(prm.shopNo, "");
    EXPECT_EQ(prm.listMode, "1");
    EXPECT_FALSE(std::filesystem::exists(file));
    // An empty result means that the save worked. The file has its 2048 bytes however short the
    // values are.
    EXPECT_EQ(saveShopSetPrm(file, {"0007", "2"}), "");
    EXPECT_EQ(std::filesystem::file_size(file), 2048u);
    prm = loadShopSetPrm(file);
    EXPECT_EQ(prm.shopNo, "0007");
    EXPECT_EQ(prm.listMode, "2");

    foundation::SysSettings settings;
    settings.outputDevice = "SCR";
    settings.outputFile = "out.pdf";
    foundation::HandOverRec record;
    // A value left from an earlier hand-over; the filling has to clear the slots it does not use,
    // or it would be passed on.
    record.slot[9] = "old";
    fillShopPrintHandOver(record, false, settings, "0007");
    EXPECT_EQ(record.slot[0], "TMVE010");
    EXPECT_EQ(record.slot[1], "SCR"); // the settings' device for F8
    EXPECT_EQ(record.slot[2], "OUT");
    EXPECT_EQ(record.slot[3], "out.pdf");
    EXPECT_EQ(record.slot[4], "0007");
    EXPECT_EQ(record.slot[5], "0007");
    EXPECT_EQ(record.slot[9], "");
    settings.outputDevice = "LPT";
    // With true the output goes to the screen although the settings now say LPT; with false slot 1
    // took the device from the settings.
    fillShopPrintHandOver(record, true, settings, "0007");
    EXPECT_EQ(record.slot[1], "SCR");
}

TEST(ShopSettingsCore, DemoSenderIsEmptyUnlessSet) {
    tmv::test::TempHome home;
    EXPECT_TRUE(demoSenderAccount().empty());
    ASSERT_TRUE(menus::UserSettings::setValue("DemoSender", "SmtpServer", "smtp.demo.example"));
    ASSERT_TRUE(menus::UserSettings::setValue("DemoSender", "Password", "demo-pw"));
    const DemoSender demo = demoSenderAccount();
    EXPECT_EQ(demo.server, "smtp.demo.example");
    EXPECT_EQ(demo.password, "demo-pw");
    // A value that was not set stays empty beside those that were.
    EXPECT_EQ(demo.account, "");
}

// The save and deletion of the shop edit screen act only on the row it
// opened: each case is what the screen opened, what the row is now, the
// mode, and what the refusal names ("" = it may act).
TEST(ShopStaleRefusal, ActsOnlyOnTheRowTheScreenOpened) {
    ShopMstRec opened;
    opened.M3ShpCod = "0001";
    opened.M3ShpNam = "本店";
    opened.M3EmaPsw = "secret1";
    // Differs from the opened row in two fields, so the refusal has to name both, in the order 店名,
    // パスワード.
    ShopMstRec renamed = opened;
    renamed.M3ShpNam = "駅前店";
    renamed.M3EmaPsw = "secret2";
    const std::optional<ShopMstRec> none;
    struct Case {
        const char* what;
        std::string_view mode;
        std::optional<ShopMstRec> loaded, now;
        const char* named;
    };
    // A missing row is refused for a change but not for a deletion: saving the change would bring
    // the deleted shop back, whereas the deletion has nothing left to do.
    const Case cases[] = {
        {"unchanged change", kModeModify, opened, opened, ""},
        {"unchanged deletion", kModeDelete, opened, opened, ""},
        {"new shop", kModeAdd, none, none, ""},
        {"deletion of a row gone", kModeDelete, opened, none, ""},
        {"added meanwhile", kModeAdd, none, opened, "他の端末で登録されました"},
        {"deleted meanwhile", kModeModify, opened, none, "他の端末で削除されています"},
        {"changed meanwhile", kModeModify, opened, renamed, "変更された項目：店名、パスワード"},
        {"changed before a deletion", kModeDelete, opened, renamed, "削除を中止しました"},
    };
    for (const Case& c : cases) {
        const std::string refusal = shopStaleRefusal(c.mode, c.loaded, c.now);
        if (!*c.named) {
            EXPECT_EQ(refusal, "") << c.what;
            continue;
        }
        EXPECT_NE(refusal.find(c.named), std::string::npos) << c.what << ": " << refusal;
        // Both passwords begin with "secret", so one search covers the old and the new value.
        EXPECT_EQ(refusal.find("secret"), std::string::npos) << c.what; // never a password's value
    }
}

} // namespace
} // namespace tmv::settings
