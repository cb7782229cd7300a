// The screen-free part of the DM and mail report dialogs TMVP030 and TMVP040:
// one design with two configurations. The clerk chooses one of two reports
// (the contents of the numbers of a range, or their sending history with
// totals) and a range of numbers; the dialog hands the request over to the
// print program, which starts the dialog again when it ends.
//
// Remembered values: record 1 of `<code>.PRM` in the local folder (record
// length 2560): the report kind, text[2] ("07" or "10"), then five texts of a
// 16-bit little-endian byte count and CP932 bytes: from number, list start
// mode, to number and two reserved texts (written empty). Bytes after them
// keep what the file held. Reading never creates the file; a missing, short
// or damaged record reads as empty fields.
//
// After every save the two-character mark field at offset 932 of the shared
// settings record is set to "KN" through the foundation's locked update, so a
// month count written at the same moment by a web-sending program is kept.
#pragma once

#include "foundation/HandOver.h"
#include "foundation/SysStartUp.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace tmv::reports {

struct RangeReportConfig {
    bool dm;
    std::string_view code;                            // "TMVP030"
    std::string_view formName;                        // "FRM_TMVP0301"
    std::string_view caption;                         // "(TMVP0301) "
    std::string_view title;                           // "印刷指定(ＤＭ分析）"
    std::string_view rangeFrame;                      // "ＤＭ番号の範囲"
    std::string_view numberLabel;                     // "ＤＭ番号"
    std::string_view fromField;                       // "txtDmmBan"
    std::string_view toField;                         // "txtDmmBanA"
    std::string_view contentsCaption, historyCaption; // options 10 and 7
    std::string_view contentsProgram, historyProgram;
};

const RangeReportConfig& dmReportConfig();
const RangeReportConfig& mailReportConfig();

// Option indices of the two reports.
inline constexpr int kKindHistory = 7;
inline constexpr int kKindContents = 10;

struct RangeReportPrmRec {
    static constexpr std::size_t kRecordLength = 2560;
    std::string kind; // "07", "10" or what the file held
    std::string from;
    std::string listMode;
    std::string to;
};

RangeReportPrmRec readRangeReportPrm(const std::filesystem::path& file);
// "" when written, else the reason (Japanese). Text CP932 cannot hold, or
// fields wider than the record, are refused with nothing written.
std::string writeRangeReportPrm(const std::filesystem::path& file, const RangeReportPrmRec& values);

// The program of a report kind ("" for a kind that is no report).
std::string rangeReportProgram(const RangeReportConfig& config, int kind);

// The range check on the two number texts, read as numbers (text that is no
// number reads as 0).
enum class RangeFault { None, FromMissing, ToMissing, Reversed };
RangeFault checkNumberRange(std::string_view from, std::string_view to);

// A number field's value as the table keys numbers: five digits ("12" gives
// "00012", an empty or non-numeric text "00000").
std::string formatNumberField(std::string_view text);

// The hand-over: slots 0 to 16 emptied; 0 the dialog's code, 1 the device
// ("LPT" stands for the settings' output device), 2 "OUT", 3 the settings'
// output file, 4 and 5 the two numbers.
void fillRangeHandOver(foundation::HandOverRec& record, const RangeReportConfig& config,
                       std::string_view device, const foundation::SysSettings& settings,
                       std::string_view from, std::string_view to);

// Sets the mark field of the settings record under the settings file's lock;
// nothing else changes. False (file untouched) when it cannot be opened or
// written; `error` says why.
bool setSettingsMark(const std::filesystem::path& settingsFile, std::string_view mark,
                     std::string* error = nullptr);

} // namespace tmv::reports
