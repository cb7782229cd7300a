// The shop-settings program TMVE010 ("店情報設定"): the shop-number screen,
// the shop pick list, the edit screen in its three modes (add, modify,
// delete) with the password re-entry, the checks, the postal look-up and the
// help window, and the hand-over to the shop-information print TMVE010P.
//
// Rows are read and written through settings/ShopMaster.h on the master
// database, which the program holds open for its whole run. Saving seeks the
// row again at that moment (a row deleted meanwhile by another PC is added
// again); deleting removes the row only when it still exists.
#pragma once

#include "platform/db/Database.h"
#include "settings/ShopForms.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tmv::settings {

class ShopSettings : public QObject {
    Q_OBJECT
public:
    // Loads both screens (placed, captioned, notices of the settings), not
    // shown yet. `master` stays open for the whole run.
    explicit ShopSettings(db::Database& master, QObject* parent = nullptr);
    ~ShopSettings() override;

    // The remembered values and the shop-number screen.
    void start();

    FRM_TMVE0101& numberForm() { return *number_; }
    FRM_TMVE0102& editForm() { return *edit_; }
    FRM_PASSWORDHen& passwordForm() { return *password_; }
    FRM_TMVE0103* helpForm() const { return help_; }
    const std::string& modeWord() const { return mode_; }

    // ---- shop-number screen ----
    void SP_ShopSetLoadPrm();
    void SP_ShopSetSavePrm();
    void SP_ShopSetPickShop();  // F2
    void SP_ShopPrintPreview(); // F7
    void SP_ShopPrintOut();     // F8
    void SP_ShopBeginDelete();  // F10
    void SP_ShopBeginAdd();     // F11
    void SP_ShopBeginModify();  // F12
    std::string SP_ShopCheckExisting();

    // ---- edit screen ----
    void SP_ShopSave();                              // F12
    void SP_ShopDelete();                            // F10 (delete mode)
    void SP_ShopEditCancel();                        // Esc
    void SP_ShopZipToAddress(std::string_view mode); // F2 "", F3 "SET"
    void SP_ShopShowHelp();                          // 説明
    void SP_ShopFillDemo();                          // debug button
    std::string SP_ShopCheckInput();

    // Esc on the shop-number screen: back to the program that started this
    // one. The default ends the process through the return table; tests
    // replace it.
    std::function<void()> onLeave;

private:
    void connectForms();
    void guarded(const std::function<void()>& command);
    void SP_ShopPrintHandOver(bool preview);
    void openEdit(std::string_view mode, const ShopEditValues& values);
    // The edit screen in `mode` on the stored row of the shop number, or
    // the "no such row" message on the number screen.
    void openStoredShop(std::string_view mode);
    void backToNumber();
    void failToNumber(std::string_view message, ui::Icon icon);
    std::string shopNo() const;
    void showShopName();
    // Runs the write in one transaction with the check that the row of the
    // number is still the one the edit screen opened; false (the refusal
    // shown, the screen as typed) when it is not.
    bool storeIfUnchanged(const std::function<void()>& write, const std::string& number);

    db::Database& master_;
    std::string mode_;
    std::string rememberedPassword_;
    std::optional<ShopMstRec> loaded_; // the row the edit screen opened; nullopt for a new shop
    QPointer<FRM_TMVE0101> number_;
    QPointer<FRM_TMVE0102> edit_;
    QPointer<FRM_PASSWORDHen> password_;
    QPointer<FRM_TMVE0103> help_;
};

// The program: start-up (marker required), databases, shop-number screen,
// event loop; ends through the return table or the print hand-over.
// `afterShow` (test drivers) runs once the shop-number screen is shown.
int TMVE010_Main(const std::function<void(ShopSettings&)>& afterShow = {});

} // namespace tmv::settings
