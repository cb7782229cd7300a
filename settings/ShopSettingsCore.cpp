/*
 * Turns a stored shop row into the texts of the edit screen and back, judges whether those texts
 * may be saved, and keeps the last shop number and list mode in a one-record file. The functions
 * share no state and show no message: a refusal comes back as a text, with an empty text meaning
 * go on. shopValuesOfRec and shopRecOfValues are a pair and trim each field in the same way, so a
 * change to one belongs in the other too. shopStaleRefusal compares the row as opened with the row
 * as it is now, and so has to run before the write.
 */
#include "settings/ShopSettingsCore.h"

#include "customers/Chars.h"
#include "customers/MailCheck.h"
#include "extraction/ExtractUtil.h"
#include "foundation/TextUtil.h"
#include "menus/UserSettings.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FixedRecord.h"

#include <cstdio>

namespace tmv::settings {
namespace {

using extraction::util::trimHalfBlanks;

// Cuts half-width blanks at the end only, so an address line keeps its leading blanks. Full-width
// blanks stay, and a text of nothing but half-width blanks becomes empty.
std::string trimRightHalf(std::string_view text) {
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

} // namespace

ShopSetPrm loadShopSetPrm(const std::filesystem::path& file) {
    ShopSetPrm prm;
    records::FixedRecord record(kShopPrmRecordLength);
    if (records::readRecord(file, 1, record)) {
        // Offsets count from 0: the number fills 0 to 11 and the mode is the single character at
        // 12.
        prm.shopNo = record.trimmedText(0, 12);
        prm.listMode = record.trimmedText(12, 1);
    }
    // Covers both a record that could not be read and one whose mode is blank.
    if (prm.listMode.empty())
        prm.listMode = "1";
    return prm;
}

std::string saveShopSetPrm(const std::filesystem::path& file, const ShopSetPrm& prm) {
    records::FixedRecord record(kShopPrmRecordLength);
    // The present record is read first so that whatever it holds beyond the first 13 bytes
    // survives the rewrite. Only when there is none to read does it start as 2048 blanks.
    if (!records::readRecord(file, 1, record))
        record.bytes().assign(kShopPrmRecordLength, ' ');
    // An exception from filling or writing the record becomes the returned reason, so the caller
    // has just the text to test.
    try {
        record.setText(0, 12, prm.shopNo);
        record.setText(12, 1, prm.listMode);
        records::writeRecord(file, 1, record);
    } catch (const std::exception& e) {
        return std::string(kShopPrmName) + " に書き込めませんでした。\n" + e.what();
    }
    return {};
}

std::string formatShopNo(std::string_view typed) {
    const long value = foundation::SP_ToLongSafe(typed);
    char buffer[32];
    // The sign counts towards the width in printf, so "%04ld" alone would turn -7 into "-007";
    // printing it apart gives "-0007". The width is a minimum: 12345 stays "12345".
    if (value < 0)
        std::snprintf(buffer, sizeof buffer, "-%04ld", -value);
    else
        std::snprintf(buffer, sizeof buffer, "%04ld", value);
    return buffer;
}

ShopEditValues newShopValues(std::string_view shopNo) {
    ShopEditValues values;
    values.shopNo = std::string(shopNo);
    values.auth = "1";
    values.port = "587";
    return values;
}

ShopEditValues shopValuesOfRec(const ShopMstRec& rec, std::string_view shopNo, std::string_view currentAuth) {
    ShopEditValues v;
    v.shopNo = std::string(shopNo);
    v.name = trimHalfBlanks(rec.M3ShpNam);
    // "1234567" is shown as "123" and "4567"; shopRecOfValues joins the two again.
    v.zip1 = trimHalfBlanks(customers::charsOf(rec.M3ShpZip, 0, 3));
    v.zip2 = trimHalfBlanks(customers::charsOf(rec.M3ShpZip, 3, 4));
    v.address1 = trimRightHalf(rec.M3ShpAd1);
    v.address2 = trimRightHalf(rec.M3ShpAd2);
    v.address3 = trimRightHalf(rec.M3ShpAd3);
    v.tel1 = trimHalfBlanks(rec.M3ShpDw1);
    v.tel2 = trimHalfBlanks(rec.M3ShpDw2);
    v.memo = trimHalfBlanks(rec.M3ShpMem);
    v.server = trimHalfBlanks(rec.M3EmaSMP);
    v.account = trimHalfBlanks(rec.M3EmaPOP);
    v.senderAddress = trimHalfBlanks(rec.M3EmaAdr);
    v.password = trimHalfBlanks(rec.M3EmaPsw);
    v.signature = trimHalfBlanks(rec.M3EmaSym);
    v.port = trimHalfBlanks(rec.M3PORT2008);
    // An empty stored value counts as "1", and shopRecOfValues writes "1" for it at the next save.
    if (rec.M3SMTP2008.empty() || rec.M3SMTP2008 == "1")
        v.auth = "1";
    else if (rec.M3SMTP2008 == "0" || rec.M3SMTP2008 == "2")
        v.auth = rec.M3SMTP2008;
    else
        v.auth = std::string(currentAuth);
    return v;
}

ShopMstRec shopRecOfValues(const ShopEditValues& v) {
    ShopMstRec rec;
    rec.M3ShpCod = trimHalfBlanks(v.shopNo);
    rec.M3ShpNam = trimHalfBlanks(v.name);
    rec.M3ShpZip = v.zip1 + v.zip2;
    rec.M3ShpAd1 = trimRightHalf(v.address1);
    rec.M3ShpAd2 = trimRightHalf(v.address2);
    rec.M3ShpAd3 = trimRightHalf(v.address3);
    rec.M3ShpDw1 = trimHalfBlanks(v.tel1);
    rec.M3ShpDw2 = trimHalfBlanks(v.tel2);
    rec.M3ShpMem = trimHalfBlanks(v.memo);
    rec.M3EmaSMP = trimHalfBlanks(v.server);
    rec.M3EmaPOP = trimHalfBlanks(v.account);
    rec.M3EmaAdr = trimHalfBlanks(v.senderAddress);
    rec.M3EmaPsw = trimHalfBlanks(v.password);
    rec.M3EmaSym = trimHalfBlanks(v.signature);
    // Anything other than "0" and "2" is stored as "1", so the row never receives an empty or
    // unknown option from here.
    rec.M3SMTP2008 = v.auth == "0" || v.auth == "2" ? v.auth : std::string("1");
    rec.M3PORT2008 = trimHalfBlanks(v.port);
    return rec;
}

bool passwordNeedsReentry(std::string_view typed, std::string_view remembered) {
    // Both sides are trimmed, so a blank typed beside an unchanged password asks for no re-entry;
    // checkShopValues refuses that blank later.
    const std::string now = trimHalfBlanks(typed);
    return !now.empty() && now != trimHalfBlanks(remembered);
}

bool reentryMatches(std::string_view reentered, std::string_view typed) {
    return trimHalfBlanks(reentered) == trimHalfBlanks(typed);
}

// Returns at the first failed check, so the order of the blocks decides which message appears when
// several fields are wrong.
ShopCheck checkShopValues(const ShopEditValues& v) {
    const std::string address = trimHalfBlanks(v.senderAddress);
    // An empty sender address is allowed; the syntax is tested only when something was typed.
    if (!address.empty()) {
        std::string result;
        customers::SP_ChkEmailSyntax(address, result);
        if (result != "OK")
            return {std::string(kMsgAddressWrong), ShopField::SenderAddress};
    }
    // An empty port passes too. Blanks around the digits do no harm, because shopRecOfValues trims
    // them before storing.
    const std::string port = trimHalfBlanks(v.port);
    if (!port.empty() && port.find_first_not_of("0123456789") != std::string::npos)
        return {std::string(kMsgPortDigits), ShopField::Port};
    // Authentication over TLS logs in with the same account and password.
    if (v.auth == "1" || v.auth == "2") {
        if (trimHalfBlanks(v.account).empty())
            return {std::string(kMsgNeedAccount), ShopField::Account};
        if (trimHalfBlanks(v.password).empty())
            return {std::string(kMsgNeedPassword), ShopField::Password};
    }
    // Looks at the untrimmed text, whatever the authentication option. With option "0", a password
    // of blanks alone is refused here; with "1" or "2" it already counted as missing above.
    if (!v.password.empty() && (v.password.front() == ' ' || v.password.back() == ' '))
        return {std::string(kMsgSmtpPasswordBlanks), ShopField::Password};
    // Characters the code page lacks are ruled out before the byte width is measured, and the
    // offending one is added to the message.
    const std::string bad = codec::firstUnrepresentable(v.signature);
    if (!bad.empty())
        return {std::string(kMsgSignatureChars) + bad, ShopField::Signature};
    if (codec::byteWidth(v.signature) > kSignatureBytes)
        return {std::string(kMsgSignatureTooLong), ShopField::Signature};
    return {};
}

ZipAddressLines splitZipAddress(std::string_view address) {
    // With 19 characters line2 stays nullopt. With exactly 20 it holds a value although no text is
    // left over, so the two cases can be told apart.
    if (customers::charCount(address) < kAddressLineChars)
        return {std::string(address), std::nullopt};
    return {customers::charsOf(address, 0, kAddressLineChars),
            customers::charsOf(address, kAddressLineChars)};
}

void fillShopPrintHandOver(foundation::HandOverRec& record, bool preview,
                           const foundation::SysSettings& settings, std::string_view shopNo) {
    // Clearing first keeps slots of an earlier hand-over from reaching the print program, since
    // just slots 0 to 5 are set below.
    foundation::SP_ClearHandOver(record);
    record.slot[0] = std::string(kShopSettingsCode);
    record.slot[1] = preview ? std::string("SCR") : settings.outputDevice;
    record.slot[2] = "OUT";
    record.slot[3] = settings.outputFile;
    record.slot[4] = std::string(shopNo);
    record.slot[5] = std::string(shopNo);
}

DemoSender demoSenderAccount() {
    auto value = [](const char* key) { return menus::UserSettings::value("DemoSender", key).value_or(""); };
    return DemoSender{value("SmtpServer"), value("Account"), value("Address"), value("Password")};
}

std::string shopStaleRefusal(std::string_view mode, const std::optional<ShopMstRec>& loaded,
                             const std::optional<ShopMstRec>& now) {
    const std::string kept = "\n入力した内容は画面に残っています。";
    // When adding, any row now under the number is a refusal; `loaded` plays no part.
    if (mode == kModeAdd) {
        if (!now)
            return "";
        return "店番号 " + now->M3ShpCod +
               " は、他の端末で登録されました。上書きしないよう、登録を中止しました。" + kept;
    }
    if (!now) {
        if (mode == kModeDelete)
            return "";
        return "この店は、画面を開いた後に他の端末で削除されています。再登録しないよう、修正を中止しました"
               "。" +
               kept;
    }
    // Without an opened row there is nothing to compare, so the action may proceed.
    if (!loaded || *loaded == *now)
        return "";
    using Field = std::string ShopMstRec::*;
    // Pairs each column with its screen label. A column that takes part in the row comparison but
    // is not listed here would still cause the refusal, yet go unnamed in it.
    static const std::pair<Field, const char*> kFields[] = {
        {&ShopMstRec::M3ShpNam, "店名"},
        {&ShopMstRec::M3ShpZip, "郵便番号"},
        {&ShopMstRec::M3ShpAd1, "住所１"},
        {&ShopMstRec::M3ShpAd2, "住所２"},
        {&ShopMstRec::M3ShpAd3, "住所3/店修飾"},
        {&ShopMstRec::M3ShpDw1, "電話番号１"},
        {&ShopMstRec::M3ShpDw2, "電話２"},
        {&ShopMstRec::M3ShpMem, "メモ"},
        {&ShopMstRec::M3EmaSMP, "送信サーバ"},
        {&ShopMstRec::M3EmaPOP, "アカウント"},
        {&ShopMstRec::M3EmaAdr, "Emailアドレス"},
        {&ShopMstRec::M3EmaPsw, "パスワード"},
        {&ShopMstRec::M3EmaSym, "署名"},
        {&ShopMstRec::M3SMTP2008, "SMTP認証"},
        {&ShopMstRec::M3PORT2008, "送信ポート番号"},
    };
    std::string fields;
    // A changed name and memo give "店名、メモ". Only labels are added, not values, which keeps the
    // password out of the message.
    for (const auto& [field, label] : kFields)
        if ((*loaded).*field != (*now).*field)
            fields += (fields.empty() ? "" : "、") + std::string(label);
    return "この店は、画面を開いた後に他の端末で変更されています。\n変更された項目：" + fields + "\n" +
           (mode == kModeDelete ? "削除を中止しました。" : "上書きしないよう、修正を中止しました。") +
           (mode == kModeDelete ? std::string() : kept);
}

} // namespace tmv::settings
