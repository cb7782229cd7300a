// The extraction condition record: one complete set of customer selection
// conditions, 161 text slots numbered 0 to 160. Slot 0 is the tag "V10YUK";
// every condition then owns one mode slot followed by its value slots (see
// namespace `slot`). Other programs name slots by these numbers, so the
// numbering is part of every condition file.
//
// On disk the record is record 1 of a random-access file of record length
// 8192: the 161 slots one after the other, each a 16-bit little-endian byte
// count and that many CP932 bytes. Files that hold it: the last conditions of
// the condition form (CtyuGet.PRM), the conditions of each DM (DMFR/DM<n>.SYS)
// and mail (ELFR/EM<n>.SYS), the last conditions of a selecting program
// (<code>.KQX) and condition templates (<name>.T01).
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tmv::extraction {

inline constexpr std::size_t kExtractCondSlots = 161;
inline constexpr std::size_t kExtractCondRecordLength = 8192;
inline constexpr std::string_view kExtractCondTag = "V10YUK";
// File name of the last conditions accepted on the condition form, in the
// local folder.
inline constexpr std::string_view kLastCondFileName = "CtyuGet.PRM";

// Values of every mode slot.
inline constexpr std::string_view kModeNotUsed = "1"; // 指定しない
inline constexpr std::string_view kModeInclude = "2"; // 指定（含める）: OR
inline constexpr std::string_view kModeAndAlso = "3"; // 指定（かつ）: AND
inline constexpr std::string_view kModeExclude = "4"; // 除外する: NOT
// Values of the flag slots (months, e-mail kinds, classification items).
inline constexpr std::string_view kFlagOn = "1";
inline constexpr std::string_view kFlagOff = "0";

// What a host program chooses customers for. DM and EL drop the customers who
// refused that channel and preset its consent condition; P1 marks a program
// that takes the saved conditions of a mail.
enum class Purpose { None, DM, EL, P1 };
// "DM", "EL", "P1" or "".
std::string_view purposeCode(Purpose purpose);

// Slot numbers.
namespace slot {
inline constexpr int kTag = 0;
inline constexpr int kMemberMode = 1, kMemberFrom = 2, kMemberTo = 3;             // 会員番号
inline constexpr int kSexMode = 4, kSex = 5;                                      // 性別: "1" 男, "2" 女
inline constexpr int kFirstVisitMode = 6, kFirstVisitFrom = 7, kFirstVisitTo = 8; // 初回来店日
inline constexpr int kFirstVisitMonths = 9; // months count of the form's date button; selects nothing
inline constexpr int kZipMode = 10, kZipHead = 11, kZipTail = 12;                 // 郵便番号
inline constexpr int kAddressMode = 13, kAddress = 14;                            // 住所 (address line 1)
inline constexpr int kShopMode = 15, kShop = 16;                                  // 登録店番
inline constexpr int kBirthDateMode = 17, kBirthDateFrom = 18, kBirthDateTo = 19; // 生年月日
inline constexpr int kBirthMonthMode = 20, kBirthMonthFirst = 21;        // 誕生月: 21..32, January first
inline constexpr int kAgeMode = 33, kAgeFrom = 34, kAgeTo = 35;          // 年齢/推定年齢
inline constexpr int kBirthdayMode = 36, kBirthday = 37;                 // 誕生日: "MMDD"
inline constexpr int kPointsMode = 38, kPointsFrom = 39, kPointsTo = 40; // 現在ポイント
inline constexpr int kLifePointsMode = 41, kLifePointsFrom = 42, kLifePointsTo = 43; // 生涯ポイント
inline constexpr int kVisitsMode = 44, kVisitsFrom = 45, kVisitsTo = 46;             // 利用回数
inline constexpr int kLastVisitMode = 47, kLastVisitFrom = 48, kLastVisitTo = 49;    // 最終来店日
inline constexpr int kLastVisitMonths = 50; // counterpart of slot 9; selects nothing
inline constexpr int kPurchaseMode = 51, kPurchaseFrom = 52,
                     kPurchaseTo = 53;                             // 累計購買額 (thousands of yen)
inline constexpr int kRankMode = 54, kRankFrom = 55, kRankTo = 56; // 累計購買額順位
inline constexpr int kDmMonthsMode = 57, kDmMonths = 58;           // 前回ＤＭ発送日から
inline constexpr int kDmCountMode = 59, kDmCountFrom = 60, kDmCountTo = 61; // ＤＭ送付回数
inline constexpr int kDmConsentMode = 62, kDmConsent = 63;                  // ＤＭ送付許諾
inline constexpr int kMailMonthsMode = 64, kMailMonths = 65;                // 前回メール送信日から
inline constexpr int kMailCountMode = 66, kMailCountFrom = 67, kMailCountTo = 68; // メール送信回数
inline constexpr int kMailConsentMode = 69, kMailConsent = 70;                    // メール送信許諾
inline constexpr int kMailKindMode = 71, kMailKindPc = 72, kMailKindMobile = 73, kMailKindUnset = 74;
inline constexpr int kMemoMode = 75, kMemo = 76; // メモ
// 分類１ to 分類４: the mode slot, then the flags of items 01 to 20.
inline constexpr std::array<int, 4> kClassMode = {77, 98, 119, 140};
inline constexpr int kClassItems = 20;
} // namespace slot

struct ExtractCondRec {
    std::array<std::string, kExtractCondSlots> slots;

    std::string& operator[](std::size_t index) { return slots.at(index); }
    const std::string& operator[](std::size_t index) const { return slots.at(index); }
    bool operator==(const ExtractCondRec&) const = default;
};

// The starting values of every slot but the tag: every mode "1" (not used),
// sex "1", both consents "1", every flag "0", every other value "".
void resetExtractCond(ExtractCondRec& cond);
// The reset, then the presets of the purpose: DM sets the DM consent to "and
// also, consenting" (slots 62, 63 = "3", "1"), EL the mail consent (69, 70).
void clearExtractCond(ExtractCondRec& cond, Purpose purpose);
// Brings a record from an older or damaged file into a usable state: a record
// that lacks the e-mail kind, the memo or a classification condition gets it
// as "not used"; a record that lacks any older mode is reset as a whole.
void normaliseExtractCond(ExtractCondRec& cond);

// The record's bytes as stored in record 1 (shorter than the record length;
// the rest of the record is not part of it). Throws ExtractError when a text
// cannot be written in CP932 or the record would not fit in 8192 bytes.
std::string encodeExtractCond(const ExtractCondRec& cond);
// Reads the slots from record 1. False when the bytes do not hold 161 slots
// (the record is then left with what could be read).
bool decodeExtractCond(std::string_view record, ExtractCondRec& cond);

// Sets the tag of `cond` and stores it as record 1 of the file, replacing the
// file through a temporary file (created when missing; bytes of an existing
// file beyond the slots are kept). Throws ExtractError on failure; the old file
// is then left as it was.
void writeExtractCond(const std::filesystem::path& file, ExtractCondRec& cond);
// The same without setting the tag (the last conditions and templates).
void writeExtractCondUntagged(const std::filesystem::path& file, const ExtractCondRec& cond);

// Reads record 1 into `cond`. A missing or empty file, a damaged record or a
// tag other than "V10YUK" gives the cleared record of the purpose and answers
// false (slot 0 keeps what was read). Never creates the file. Throws
// ExtractError when the file exists but cannot be read, so that a passing
// failure is never taken for an empty condition set.
bool readExtractCond(const std::filesystem::path& file, ExtractCondRec& cond, Purpose purpose);
// Reads record 1 without the tag test (templates): every slot is emptied and
// then filled from the file. False when the file is missing or damaged.
// Throws ExtractError when the file exists but cannot be read.
bool readExtractCondUntagged(const std::filesystem::path& file, ExtractCondRec& cond);

// True when two records describe the same extraction: the tag and the two
// months counts (slots 9 and 50) are not compared, flag slots are compared by
// their numeric value (so "0" equals ""), every other slot exactly.
bool sameExtractCond(const ExtractCondRec& before, const ExtractCondRec& after);

} // namespace tmv::extraction
