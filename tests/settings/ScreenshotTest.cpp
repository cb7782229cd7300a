// Pictures of the shop-settings and user-maintenance windows for review.
#include "settings/ShopList.h"
#include "settings/ShopSettings.h"
#include "settings/UserMaint.h"

#include "platform/codec/Cp932.h"
#include "platform/ui/ImText.h"
#include "tests/customers/LookupSupport.h"
#include "tests/customers/RegistrationFixture.h"
#include "tests/settings/Screenshots.h"

#include <QListWidget>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace tmv::settings {
namespace {

namespace fs = std::filesystem;
using shots::shoot;

// Fills one installation with shops and users and takes the windows in turn. Most are reached by
// calling the programs' methods directly, in the order a user would: choose an entry first, then
// open its screen.
TEST(SettingsScreenshots, ShopSettingsAndUserMaintenance) {
    test::Installation site(1, "SCR");
    test::Messages messages;
    ShopMstRec rec;
    rec.M3ShpCod = "0001";
    rec.M3ShpNam = "タムヴ本店";
    rec.M3ShpZip = "1000001";
    rec.M3ShpAd1 = "東京都千代田区千代田";
    rec.M3ShpAd2 = "１－１";
    rec.M3ShpDw1 = "03-1234-5678";
    rec.M3EmaSMP = "smtp.example.ne.jp";
    rec.M3EmaPOP = "honten";
    rec.M3EmaAdr = "honten@example.ne.jp";
    rec.M3EmaPsw = "Secret12";
    rec.M3EmaSym = "----\r\nタムヴ本店\r\n03-1234-5678\r\n----";
    rec.M3SMTP2008 = "2";
    rec.M3PORT2008 = "465";
    storeShopMstRec(site.master(), rec);
    // Together with shop 0001 this makes 18 shops, numbered 0002 to 0018. A new record in each
    // pass keeps values of one shop out of the next.
    for (int n = 2; n <= 18; ++n) {
        ShopMstRec more;
        char number[8];
        std::snprintf(number, sizeof number, "%04d", n);
        more.M3ShpCod = number;
        more.M3ShpNam = "支店" + std::to_string(n);
        storeShopMstRec(site.master(), more);
    }

    ShopSettings shop(site.master());
    shop.start();
    // The number is entered before changing or deleting begins, because both start from the shop
    // on this screen.
    shop.numberForm().txtShpCod->SetText("0001");
    shop.numberForm().lblFrmmemo->setText("タムヴ本店");
    shoot(shop.numberForm(), "FRM_TMVE0101");
    shop.SP_ShopBeginModify();
    shoot(shop.editForm(), "FRM_TMVE0102");
    // Changing and deleting share one edit form, so it is hidden between the two pictures.
    shop.editForm().hide();
    shop.SP_ShopBeginDelete();
    shoot(shop.editForm(), "FRM_TMVE0102_delete");
    shop.editForm().hide();
    shop.SP_ShopShowHelp();
    shoot(*shop.helpForm(), "FRM_TMVE0103");
    shop.passwordForm().txtEmaPsw->SetText("Secret12");
    shoot(shop.passwordForm(), "FRM_PASSWORDHen");
    shop.passwordForm().hide();

    FRM_TBLBRSM3 list;
    ASSERT_EQ(list.core().query(site.master(), ""), "OK");
    // Registered before run(), which does not return while the list is open. The script selects
    // the third row, takes the picture and cancels, and so lets the test go on.
    test::WindowScript script({{"FRM_TBLBRSM3", [](QWidget* w) {
                                    auto* form = static_cast<FRM_TBLBRSM3*>(w);
                                    form->lstITIRAN()->setCurrentRow(2);
                                    shoot(*form, "FRM_TBLBRSM3");
                                    form->cancel();
                                }}});
    ShopPickReq req;
    list.run(req, site.master());

    // The last field of the second user is quoted because of its comma, and that of the third is
    // empty, so the list shows both cases.
    tmv::test::writeFile(
        userFile(site.paths.DataDir),
        codec::toCp932("2,boss,Kanri,店長\r\n1,taro,pass1,\"受付, 平日のみ\"\r\n1,hana,pw,\r\n"));
    UserMaintenance users(site.paths.DataDir);
    users.start();
    shoot(users.listForm(), "FRM_TMVS1001");
    // Selects the first user, whom the edit screen then opens.
    users.listForm().List1->setCurrentRow(0);
    users.SP_UserEditOpen();
    shoot(users.editForm(), "FRM_TMVS1002");
}

} // namespace
} // namespace tmv::settings
