// What the shop-settings program TMVE010 decides without a screen: its
// remembered screen values (TMVE010.PRM), the shop-number format, the edit
// screen's values to and from a shop row, the checks of a save, the postal
// address split and the hand-over to the shop-information print TMVE010P.
#pragma once

#include "foundation/HandOver.h"
#include "foundation/SysStartUp.h"
#include "settings/ShopMaster.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tmv::settings {

inline constexpr std::string_view kShopSettingsCode = "TMVE010";
inline constexpr std::string_view kShopPrintCode = "TMVE010P";
inline constexpr std::string_view kShopPrmName = "TMVE010.PRM";
inline constexpr std::size_t kShopPrmRecordLength = 2048;

// Mode words of the edit screen.
inline constexpr std::string_view kModeAdd = "追加";
inline constexpr std::string_view kModeModify = "修正";
inline constexpr std::string_view kModeDelete = "削除";

inline constexpr std::string_view kMsgAddressWrong = "メールアドレスが間違っています。";
inline constexpr std::string_view kMsgPortDigits = "数字以外は入力できません";
inline constexpr std::string_view kMsgNeedAccount =
    "ＳＭＴＰ認証をする場合はアカウントを入力する必要があります";
inline constexpr std::string_view kMsgNeedPassword =
    "ＳＭＴＰ認証をする場合はパスワードを入力する必要があります";
inline constexpr std::string_view kMsgReentryDiffers = "再入力した値が違います";
inline constexpr std::string_view kMsgSmtpPasswordBlanks = "パスワードの前後に空白は使えません";
inline constexpr std::string_view kMsgSignatureTooLong = "署名は4096バイト以内で入力してください";
inline constexpr std::string_view kMsgSignatureChars = "署名に使えない文字があります: ";
inline constexpr std::size_t kSignatureBytes = 4096;
// Characters of an address line that the postal look-up fills before it
// continues in the next line (half the 40-byte field).
inline constexpr std::size_t kAddressLineChars = 20;

// Record 1 of TMVE010.PRM: the shop number (char[12]) and the list mode
// (char[1]) as the shop-number screen last held them.
struct ShopSetPrm {
    std::string shopNo;
    std::string listMode; // "1" when the file holds none
};
// Missing file: empty number and mode "1" (the file is not created here).
ShopSetPrm loadShopSetPrm(const std::filesystem::path& file);
// "" when written, else the reason.
std::string saveShopSetPrm(const std::filesystem::path& file, const ShopSetPrm& prm);

// The shop-number field when it is left: its numeric value as four digits
// ("7" gives "0007", "" and "abc" give "0000").
std::string formatShopNo(std::string_view typed);

// The texts of the edit screen's fields.
struct ShopEditValues {
    std::string shopNo, name, zip1, zip2, address1, address2, address3, tel1, tel2, memo;
    std::string server, account, senderAddress, password, signature, port;
    std::string auth = "1"; // the chosen option: "0", "1" or "2"
};

// New shop: every field empty, authentication "1", port "587".
ShopEditValues newShopValues(std::string_view shopNo);
// A stored row on the screen: texts trimmed (addresses at the end only), the
// postal code split 3 + 4; authentication "" and "1" show "1", "0" and "2"
// show themselves, any other value keeps `currentAuth`.
ShopEditValues shopValuesOfRec(const ShopMstRec& rec, std::string_view shopNo, std::string_view currentAuth);
// Why a save or deletion of the edit screen must not act on the row of its
// shop number as it is now (`now`; nullopt when there is none), the screen
// having opened `loaded` (nullopt for a new shop): a shop another PC added,
// deleted or changed meanwhile (the changed fields named). "" when it may act
// (a deletion of a row already gone included). Never names a password's value.
std::string shopStaleRefusal(std::string_view mode, const std::optional<ShopMstRec>& loaded,
                             const std::optional<ShopMstRec>& now);

// The row to store: texts trimmed of half-width blanks (addresses at the end
// only), postal code joined.
ShopMstRec shopRecOfValues(const ShopEditValues& values);

// True when the password was changed and must be typed again: the trimmed
// field is not empty and differs from the stored password, case counting.
bool passwordNeedsReentry(std::string_view typed, std::string_view remembered);
// True when the re-entered text matches the field (trimmed, case counting).
bool reentryMatches(std::string_view reentered, std::string_view typed);

// The checks after the password re-entry, in order: sender address syntax,
// port digits, account and password when authentication "1" or "2" is
// chosen (both log in), no blank at either end of the password (it would be
// cut off, and the server would refuse the login), the signature's width and
// characters.
enum class ShopField { None, SenderAddress, Port, Account, Password, Signature };
struct ShopCheck {
    std::string message; // empty: the save may go on
    ShopField field = ShopField::None;
};
ShopCheck checkShopValues(const ShopEditValues& values);

// The postal look-up's address: shorter than 20 characters fills address 1
// only; else the first 20 characters go to address 1 and the rest to
// address 2.
struct ZipAddressLines {
    std::string line1;
    std::optional<std::string> line2;
};
ZipAddressLines splitZipAddress(std::string_view address);

// The hand-over to TMVE010P for one shop: slot 0 "TMVE010", slot 1 the
// device ("SCR" for the preview, the settings' output device for the print),
// slot 2 "OUT", slot 3 the settings' output file, slots 4 and 5 the shop.
void fillShopPrintHandOver(foundation::HandOverRec& record, bool preview,
                           const foundation::SysSettings& settings, std::string_view shopNo);

// The demo sender account of debug mode: settings of the per-user settings
// file (group "DemoSender": SmtpServer, Account, Address, Password), all
// empty unless set there.
struct DemoSender {
    std::string server, account, address, password;
    bool empty() const { return server.empty() && account.empty() && address.empty() && password.empty(); }
};
DemoSender demoSenderAccount();

} // namespace tmv::settings
