// The state of the timed sending as the main menu shows it in its two labels
// `lblJs` and `lblER`, read from the chain's status files in the local folder
// and from the send schedule. Reading creates no file.
//
//   TMVJDSN.PRM  record 1 of 128 bytes, char[3]: "RUN" while the sender runs
//   TMVJDS2.PRM  record 1 of 128 bytes, char[3]: the chain state
//                ("NRN", "MTI", "GAM", "DNS", "END", "LER")
//   TMVJDS3.PRM  record 1 of 128 bytes, char[4]: the retry count (digits)
//   MJIKANSOU.SYS (system folder DATA/): comma-separated lines; field 1 the
//                state ("2" = waiting), field 4 the date "YYYY/MM/DD",
//                field 5 the time "HH:MM"
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tmv::menus {

inline constexpr const char* kJsDesignCaption = "時刻指定送信稼働中";

struct SendStatusView {
    bool jsVisible = false;
    std::optional<std::string> jsCaption; // a new caption; nullopt keeps the current one
    bool erVisible = false;
    std::string erCaption;
};

// The chain state (first 3 characters of TMVJDS2.PRM), "" when missing.
std::string chainStatus(const std::filesystem::path& localDir);
// True when TMVJDSN.PRM begins with "RUN" and a live tray sender holds its
// lock TMVL200.LCK.
bool autoSendIsRunning(const std::filesystem::path& localDir);
// The numeric value of the first 4 characters of TMVJDS3.PRM; 0 when missing,
// blank or not a number.
long readRetryCount(const std::filesystem::path& localDir);

// The line of the next due waiting entry as "date time", nullopt when no
// entry waits or the schedule cannot be read. Among equal due times the last
// in file order wins.
std::optional<std::string> nextDueEntry(const std::filesystem::path& scheduleFile);

// `SP_ShowSendStatus` without the screen.
SendStatusView sendStatus(const std::filesystem::path& localDir, const std::filesystem::path& scheduleFile);

} // namespace tmv::menus
