/*
 * Serves both report dialogs with the work that needs no window: the two constant configurations,
 * the reading and writing of the remembered values, the range check and the hand-over. A DM call
 * and a mail call run the same code and differ in the configuration passed in. No state is kept
 * between calls. An exception met while the remembered values are written comes back as message
 * text.
 */
#include "reports/dialogs/RangeReportCore.h"

#include "foundation/SettingsFile.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FixedRecord.h"

#include <cstdio>

namespace tmv::reports {

namespace {

const RangeReportConfig kDm{
    true,       "TMVP030",   "FRM_TMVP0301", "(TMVP0301) ",  "印刷指定(ＤＭ分析）", "ＤＭ番号の範囲",
    "ＤＭ番号", "txtDmmBan", "txtDmmBanA",   "ＤＭ番号内容", "ＤＭ発送履歴",        "TMVD010P",
    "TMVP170P"};

const RangeReportConfig kMail{
    false,        "TMVP040",   "FRM_TMVP0401", "(TMVP0401) ",    "印刷指定(メール分析）", "メール番号の範囲",
    "メール番号", "txtEmlBan", "txtEmlBanA",   "メール番号内容", "メール送信履歴",        "TMVL010P",
    "TMVP270P"};

} // namespace

const RangeReportConfig& dmReportConfig() {
    return kDm;
}

const RangeReportConfig& mailReportConfig() {
    return kMail;
}

RangeReportPrmRec readRangeReportPrm(const std::filesystem::path& file) {
    RangeReportPrmRec out;
    records::FixedRecord record(RangeReportPrmRec::kRecordLength);
    if (!records::readRecord(file, 1, record))
        return out;
    out.kind = record.trimmedText(0, 2);
    // A field whose byte count runs past the record (a file of blanks, a
    // foreign file) ends the reading: it and the fields after it stay empty.
    std::string* fields[] = {&out.from, &out.listMode, &out.to};
    // The offset moves on with each text read. With a from number "00012" the count takes bytes 2
    // and 3 and the digits bytes 4 to 8, so the list mode starts at 9.
    std::size_t offset = 2;
    try {
        for (std::string* field : fields)
            *field = record.lengthPrefixedText(offset);
    } catch (const std::exception&) {
    }
    return out;
}

std::string writeRangeReportPrm(const std::filesystem::path& file, const RangeReportPrmRec& values) {
    try {
        records::FixedRecord record(RangeReportPrmRec::kRecordLength);
        records::readRecord(file, 1, record); // keeps what lies after the fields
        record.setText(0, 2, values.kind);
        std::size_t offset = 2;
        for (const std::string* field : {&values.from, &values.listMode, &values.to}) {
            // The size is counted in CP932 bytes, plus 2 for the count itself, because a
            // full-width character takes two bytes there. Returning here leaves the file as it
            // was, since the record is written only at the end.
            if (offset + 2 + codec::toCp932(*field).size() > record.length())
                return "画面の設定が長すぎて保存できません";
            record.setLengthPrefixedText(offset, *field);
        }
        record.setLengthPrefixedText(offset, "");
        record.setLengthPrefixedText(offset, "");
        records::writeRecord(file, 1, record);
    } catch (const std::exception& e) {
        return std::string("画面の設定を保存できませんでした\n") + file.string() + "\n" + e.what();
    }
    return {};
}

std::string rangeReportProgram(const RangeReportConfig& config, int kind) {
    if (kind == kKindHistory)
        return std::string(config.historyProgram);
    if (kind == kKindContents)
        return std::string(config.contentsProgram);
    return {};
}

// The tests run in order, so two empty fields report the from field first. "5" to "3" is Reversed,
// while equal numbers pass as a range of one.
RangeFault checkNumberRange(std::string_view from, std::string_view to) {
    const double a = foundation::numericValue(foundation::SP_TrimBlanks(from));
    const double b = foundation::numericValue(foundation::SP_TrimBlanks(to));
    if (a == 0)
        return RangeFault::FromMissing;
    if (b == 0)
        return RangeFault::ToMissing;
    if (a > b)
        return RangeFault::Reversed;
    return RangeFault::None;
}

std::string formatNumberField(std::string_view text) {
    // Negative values become 0, so "-3" gives "00000". Five is a minimum width: "123456" keeps its
    // six digits.
    const std::int32_t value = foundation::SP_ToLongSafe(foundation::SP_TrimBlanks(text));
    char digits[16];
    std::snprintf(digits, sizeof digits, "%05ld", static_cast<long>(value < 0 ? 0 : value));
    return digits;
}

void fillRangeHandOver(foundation::HandOverRec& record, const RangeReportConfig& config,
                       std::string_view device, const foundation::SysSettings& settings,
                       std::string_view from, std::string_view to) {
    foundation::fillPrintRangeHandOver(record, config.code, device, settings, from, to);
}

bool setSettingsMark(const std::filesystem::path& settingsFile, std::string_view mark, std::string* error) {
    return foundation::updateSettingsRecord(
        settingsFile, [&](foundation::SysSettingsRec& r) { r.setRuledLineOption(mark); }, error);
}

} // namespace tmv::reports
