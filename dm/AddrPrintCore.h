// The DM address print program TMVD020 without its screens: the remembered
// screen values TMVD020.PRM, the target-list hand-over to TMVD100P, the font
// list of the print dialog, the cell arithmetic of the label start-position
// picker and the step from the dialog's settings to the settings of one
// print pass.
#pragma once

#include "dm/AddrPrintRun.h"
#include "dm/HagakiPrm.h"
#include "foundation/HandOver.h"
#include "foundation/SysStartUp.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::dm {

inline constexpr std::string_view kAddrPrintCode = "TMVD020";
inline constexpr std::string_view kTargetListCode = "TMVD100P";
inline constexpr std::string_view kAddrPrmFileName = "TMVD020.PRM";
inline constexpr std::size_t kAddrPrmRecordLength = 2560;
inline constexpr std::string_view kHagakiPrmFileName = "HAGAKI.PRM";

// Record 1 of TMVD020.PRM: 33 bytes of CP932 text; the rest of the record is
// kept as it was.
struct DmPrintPrmRec {
    std::string dmNo;       // 12, trimmed on reading
    std::string listMode;   // 1; "1" when blank
    std::string shop;       // 4
    std::string range;      // 1: "1" to "4", anything else reads as "1"
    std::string count;      // 4: N of range "3"
    std::string first;      // 4
    std::string last;       // 4
    std::string paper;      // 1: "1" postcards, "2" labels (anything else reads as "2")
    std::string sheetIndex; // 2: list index "00"
};
// A missing or short file reads as blank fields (with the defaults above).
DmPrintPrmRec loadDmPrintPrm(const std::filesystem::path& file);
// "" or the message to show when the file cannot be written.
std::string saveDmPrintPrm(const std::filesystem::path& file, const DmPrintPrmRec& values);

// The record for TMVD100P: slot 0 "TMVD020", 1 the device ("LPT" becomes the
// settings' default device), 2 "OUT", 3 the settings' output file, 4 and 5
// the DM number, 11 the range option, 12 N, 13 first, 14 last; the rest empty.
struct DmTargetListReq {
    std::string dmNo, range, count, first, last;
};
void fillDmTargetListHandOver(foundation::HandOverRec& record, std::string_view device,
                              const foundation::SysSettings& settings, const DmTargetListReq& req);

// The printer fonts the dialog offers: a name is left out when it starts
// with one of "@$&%" (vertical-writing and other special fonts) or consists
// only of ASCII letters, digits and blanks (the Latin fonts).
bool offeredPrintFont(std::string_view name);
// The Japanese font families of the system plus the four names the suite
// maps to them ("ＭＳ 明朝" ...), filtered, without repeats, sorted.
std::vector<std::string> printFontChoices();

// The label picker's cell numbers, row by row from 1.
int takkuRowColToCell(int row, int column, int columns);
// False (nothing set) when the sheet has no columns.
bool takkuCellToRowCol(int cell, int columns, int& row, int& column);

// The settings of one print pass from the dialog's settings.
AddrRunSettings passSettings(const PostcardPrintSettings& s, bool labels, const TackSheet& sheet,
                             std::string_view device, std::string pictureFile);

// The count shown in the dialog: "#,###,##0" right-aligned to 9 places and " 人".
std::string peopleCountText(std::int64_t count);
// "現在の開始位置 縦 ２ 横 １": the picker's position text, full-width digits.
std::string takkuPositionText(int row, int column);

} // namespace tmv::dm
