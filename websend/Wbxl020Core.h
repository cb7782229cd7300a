// The screen-free parts of the submission program WBXL020: its remembered
// screen values (WBXL020.PRM), the hand-over record of the recipient list
// print, the choice lists of the screen, the result texts, the lines of
// the duplicate list and its take-out file, and those of the in-doubt window.
#pragma once

#include "foundation/HandOver.h"
#include "foundation/SysStartUp.h"
#include "websend/Submission.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::websend {

inline constexpr std::string_view kWbxl020Code = "WBXL020";
inline constexpr std::string_view kListProgramCode = "TMVL100P";
inline constexpr std::string_view kWbxl020PrmName = "WBXL020.PRM";
inline constexpr std::string_view kDupTakeOutName = "WEBで送信重複メール.TXT";

// Record 1 of WBXL020.PRM (record length 2560, 129 bytes used, CP932,
// blank-padded). The four reserved bytes at 13 are written back as read.
struct Wbxl020PrmRec {
    static constexpr std::size_t kRecordLength = 2560;
    std::string mailNo;     // 0, 12
    std::string listMode;   // 12, 1
    std::string reserved;   // 13, 4 (as stored, untrimmed)
    std::string date;       // 17, 8: YYYYMMDD or "0"
    std::string time;       // 25, 4: HHMM
    std::string specialDay; // 29, 1: "0", "1", "2"
    std::string dayOffset;  // 30, 3: "-99".."+99"
    std::string sender;     // 33, 96
};
// A missing or short file reads as blanks; texts are trimmed (half-width,
// full-width blanks and NULs), the reserved bytes kept as stored.
Wbxl020PrmRec readWbxl020Prm(const std::filesystem::path& file);
// "" when written, else the reason (Japanese). Bytes after 129 keep what the
// file held.
std::string writeWbxl020Prm(const std::filesystem::path& file, const Wbxl020PrmRec& values);

// The items of the screen's lists.
std::vector<std::string> hourItems();      // "00".."23"
std::vector<std::string> minuteItems();    // "00", "15", "30", "45"
std::vector<std::string> dayOffsetItems(); // "-99".."-01", "+00".."+99"
// The index of the first item whose numeric value equals that of `stored`
// (rounded); -1 when none. A blank `stored` with `blankMatchesZero` matches 0.
int itemIndexByValue(const std::vector<std::string>& items, std::string_view stored, bool blankMatchesZero);

// The recipient list print's hand-over: "SCR" for F7, "LPT" for F8 ("SCR"
// in debug mode).
void fillListHandOver(foundation::HandOverRec& record, std::string_view device,
                      const foundation::SysSettings& settings, const std::string& mailNo);

// lblTyo after a submission.
std::string resultText(long submitted, long duplicates);

// The duplicate list: the heading and one line per entry.
std::vector<std::string> dupListLines(const std::vector<DupEntry>& entries);
// The take-out file's bytes: each line without its outer half-width blanks,
// CR LF, CP932 (a character CP932 cannot hold becomes "?").
std::string dupTakeOutContent(const std::vector<std::string>& lines);

// The in-doubt window's lines for the mail in flight: what happened, the
// mail (number and subject), which mail of the submission with its records,
// and when its end went out.
std::vector<std::string> inDoubtLines(const InFlightMail& mail, const std::string& subject);

// The result page after a submission: the service's web host (a value
// without a scheme is taken as https), path "/mhcm_tmv/tq_rm_39.php" and the
// query "sil=<token>&pec=1". nullopt when the host or account is not usable.
std::optional<std::string> resultPageUrl(std::string_view webHost, std::string_view accountNo);

} // namespace tmv::websend
