// The customer registration program's files and small rules, without any
// screen: the remembered entry-screen values `TMVA010.PRM`, the terminal kind
// `KIKISYU.SYS`, the member number as the entry screen formats it, and the
// hand-over record for the customer information print.
#pragma once

#include "customers/Chars.h"
#include "foundation/HandOver.h"
#include "foundation/SysStartUp.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace tmv::customers {

inline constexpr std::string_view kProgramCode = "TMVA010";
inline constexpr std::string_view kPrintProgramCode = "TMVA010P";
inline constexpr std::string_view kPrmFileName = "TMVA010.PRM";
inline constexpr std::size_t kPrmRecordLength = 2560;
inline constexpr std::size_t kTerminalRecordLength = 4096;

// ---- remembered values ----------------------------------------------------------

// `TMVA010.PRM` of the local folder, record 1 of length 2560: member number
// text[7] at 0, list mode text[1] at 7, favourite-shop digits text[2] at 8.
struct CustRegPrmRec {
    std::string memberNo;   // txtKaiBan
    std::string listMode;   // txtJyunb
    std::string shopDigits; // txtYoku
};

// The values as the entry screen shows them at start: each trimmed; the list
// mode "1" when empty; the shop digits "01" when their numeric value is 0. A
// missing or unreadable file gives those values of an empty record.
CustRegPrmRec loadCustRegPrm(const std::filesystem::path& file);
// Writes the three values (cut or blank-padded to 7, 1 and 2 characters) into
// record 1; the other bytes of the file stay. Answers "" or the reason of a
// failure (Japanese).
std::string saveCustRegPrm(const std::filesystem::path& file, const CustRegPrmRec& values);

// ---- terminal kind ----------------------------------------------------------------

// `INI/KIKISYU.SYS` of the system folder, record 1 of length 4096: kind
// char[1] ("2" = kind 2, anything else kind 1) and flag char[1] (a digit's
// value, else 0). A missing file reads as kind 1, flag 0; it is not created.
struct TerminalKind {
    std::int16_t kind = 1;
    std::int16_t flag = 0;
    // Kind 2 with flag 1: member numbers lead with the favourite-shop digits.
    bool shopDigitsLead() const { return kind == 2 && flag == 1; }
};
TerminalKind readTerminalKind(const std::filesystem::path& file);

// ---- member number ----------------------------------------------------------------

// The member number as the entry screen leaves it: on a terminal whose
// numbers lead with the shop digits, a value below 99999 typed with at most
// five characters becomes the shop digits followed by five digits; otherwise
// the value with at least seven digits. Empty or no number counts as 0.
std::string formatMemberNumber(std::string_view typed, const TerminalKind& terminal,
                               std::string_view shopDigits);
// The favourite-shop digits as the entry screen leaves them: the value with at
// least two digits (empty gives "00").
std::string formatShopDigits(std::string_view typed);

// ---- print hand-over ----------------------------------------------------------------

// The hand-over record for the print of one customer: slots 0 to 16 emptied,
// then 0 "TMVA010", 1 the device ("LPT" replaced by the settings' default
// device), 2 "OUT", 3 the settings' output file, 4 and 5 the member number.
void fillPrintHandOver(foundation::HandOverRec& record, std::string_view device,
                       const foundation::SysSettings& settings, std::string_view memberNo);

// ---- text ------------------------------------------------------------------------------


} // namespace tmv::customers
