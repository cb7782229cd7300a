// The submission mail in flight (WBXL020): the file "WB<mail>.SND" in the
// system folder's ELDT/, beside the mail's shop-wide claim (EM<mail>.LCK,
// mail/send/SendLock.h), so that whichever PC opens that mail number next
// finds it; older builds left it as "WBXL020.SND" in the local folder.
//
// The submission writes it (a temporary file renamed into place) just before
// the end of a mail's data goes to the service, and removes it once the
// service's answer is dealt with: the acceptance recorded, or the refusal
// known. A file found later therefore names the one mail whose fate nobody
// knows: the program was killed, or the connection broke, between the end of
// its data and the recording of the answer. The service may hold it or not.
// The file holds what recording it needs: the PC and user that sent it, the
// mail number, which mail of the submission it was, its records and the duplicates set aside for them (as
// the log lines they would get), the month it counts in and the time.
//
// Format: CP932, CR LF lines; the first line "WBXL020 IN-FLIGHT 1", then
// "<key>=<value>" lines (the stage first: "sending", "accepted", "recorded",
// "logged", "counting", "counted"; "countfile=" and "countid=<device>:<inode>"
// only once the month count's write is planned, so a file written before they
// existed reads as ever; "pc=", "user=" and "recordat=<YYYYMMDDHHMMSS>" (the
// stamp its history rows get, noted with the acceptance) missing from the
// notes of older builds), an empty line, and one line per log entry,
// "<status>\t<member>\t<address>\t<fourth>" (control characters of the
// values as blanks).
//
// Costs: one small file write (about 100 bytes a record) per submission mail.
// Failures: the writers answer false with `error` set; a file that is there
// but cannot be read or understood is reported as such, never taken as none.
#pragma once

#include "websend/WebLogs.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::websend {

// The local note of older builds.
inline constexpr std::string_view kInFlightName = "WBXL020.SND";

// The note of a mail in `eldtDir` (the system folder's ELDT/).
std::filesystem::path inFlightNoteFile(const std::filesystem::path& eldtDir, const std::string& mailNo);

// This PC's name and this user's login name, as a note records them.
std::string thisPcName();
std::string thisUserName();

struct InFlightMail {
    enum class Stage {
        Sending,  // its end went out; no answer recorded
        Accepted, // the service accepted it; the master does not hold it yet
        Recorded, // the master holds it; the month count and the log may not
        Logged,   // its log lines are written too; the month count does not hold it
        Counting, // the count's new settings file is staged (countFile, its identity):
                  // counted exactly when that file is no longer there
        Counted,  // the month count holds it too: only the note's removal is left
    };
    Stage stage = Stage::Sending;
    std::string mailNo;               // M6EmlBan as stored
    long mailIndex = 0;               // 1 for the submission's first mail
    long records = 0;                 // records in this mail
    long planned = 0;                 // records of the whole submission
    bool last = false;                // the submission's last mail
    bool restartCount = false;        // the mail row's count M6PrnKaz starts anew with it
    std::string month;                // "YYYYMM": the month count it belongs to
    std::string startedAt;            // "YYYY/MM/DD HH:MM:SS": when its end went out
    std::string pc, user;             // who sent it ("" in notes of older builds)
    // "YYYYMMDDHHMMSS": the date its history rows are written with, fixed
    // before they are ("" until then and in notes of older builds), so that
    // the rows of this mail are told from any other rows of the mail number.
    std::string recordAt;
    std::vector<WebLogEntry> entries; // "OK" per record, then "TY" per duplicate
    // The staged settings file of the month count's write (foundation::
    // addWebSendCountStaged): its name once planned, its identity once made.
    std::string countFile;
    std::uint64_t countDevice = 0, countInode = 0;
};

// The file's content (CP932 bytes).
std::string inFlightContent(const InFlightMail& mail);

bool writeInFlight(const std::filesystem::path& file, const InFlightMail& mail, std::string* error = nullptr);

enum class InFlightRead { None, Found, Unreadable };
// None when there is no file; Unreadable (with `error`) when it is there but
// cannot be read or is not such a file.
InFlightRead readInFlight(const std::filesystem::path& file, InFlightMail& mail,
                          std::string* error = nullptr);

// Removes the file; true also when it was not there.
bool removeInFlight(const std::filesystem::path& file, std::string* error = nullptr);

} // namespace tmv::websend
