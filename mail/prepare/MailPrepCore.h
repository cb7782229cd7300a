// The screen-free steps of the mail preparation program TMVL010: its
// remembered values (TMVL010.PRM), the checks of the edit screen, saving a
// mail (number, body file, row) and copying a mail number. The screens
// (MailPrepForms.h) and the program (MailPrep.h) call these.
//
// Saving order and failure: the checks run first; a new mail's number is then
// allocated (used up even when the save stops later); the row is written in a
// transaction of the master database that commits only after the body file
// has been replaced. A body that cannot be written rolls the row back, so the
// caller writes nothing else (no condition file, no key file).
#pragma once

#include "extraction/ExtractCondRec.h"
#include "foundation/HandOver.h"
#include "foundation/SysStartUp.h"
#include "mail/prepare/MailBody.h"
#include "mail/prepare/MailMaster.h"
#include "platform/db/Database.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::mail {

inline constexpr std::string_view kProgramCode = "TMVL010";
inline constexpr std::string_view kPrintProgramCode = "TMVL010P";
inline constexpr std::string_view kPrmFileName = "TMVL010.PRM";

// Modes of the edit screen.
inline constexpr std::string_view kModeAdd = "追加";
inline constexpr std::string_view kModeModify = "修正";
inline constexpr std::string_view kModeCopy = "複写";
inline constexpr std::string_view kModeDelete = "削除";

// ---- remembered values ------------------------------------------------------------

// Record 1 of TMVL010.PRM (record length 2560): mail number text[12] and the
// list start option text[1], CP932, blank-padded; the rest of the record is
// never written.
struct PrepNoPrmRec {
    static constexpr std::size_t kRecordLength = 2560;
    std::string mailNo; // trimmed
    std::string listMode;
};
// A missing or short file reads as blanks (never created by reading).
PrepNoPrmRec readPrepPrm(const std::filesystem::path& file);
// "" when written, else the reason (Japanese).
std::string writePrepPrm(const std::filesystem::path& file, const PrepNoPrmRec& values);

// ---- print hand-over ---------------------------------------------------------------

// The hand-over for TMVL010P: slots 0 to 16 emptied, then 0 "TMVL010", 1 the
// device ("LPT" stands for the settings' output device), 2 "OUT", 3 the
// settings' output file, 4 and 5 the mail number (first and last of the range).
void fillMailPrintHandOver(foundation::HandOverRec& record, std::string_view device,
                           const foundation::SysSettings& settings, std::string_view mailNo);

// ---- checks -------------------------------------------------------------------------

// What the edit screen holds when F12 is pressed.
struct MailEditValues {
    std::string mode;          // kModeAdd ...
    std::string number;        // the number shown (empty for a new mail)
    int date = 0;              // YYYYMMDD, 0 = no date
    std::string subject;       // as typed
    std::string body;          // as typed (lines separated by CR LF, CR or LF)
    std::string planned;       // the planned-count box
    bool plannedUsable = true; // the planned-count box is enabled and visible
    bool random = false;       // "ランダムに予定枚数にあわす"
    bool conditionsOpened = false;
};

// Where a failed check sends the focus.
enum class EditFocus { Unchanged, Date, Subject, Body, Planned };

struct EditCheck {
    std::string result = "OK"; // "OK" or "NG"
    std::string message;
    bool critical = false; // shown with the stop icon
    EditFocus focus = EditFocus::Unchanged;
};

// The checks of F12 in their order (date, subject, body, digits, random count,
// conditions seen, analysis marker), then what the files and the row cannot
// take: a body of more than 9,999 lines, a subject or body with characters
// CP932 cannot hold, a body path wider than M6HbnFnm. The first failure answers.
EditCheck validateMailEdit(const MailEditValues& values, std::string_view bodyPath);

// The planned count as a whole number: commas dropped, 0 when empty or no number.
std::int32_t plannedCount(std::string_view text);

// ---- saving ------------------------------------------------------------------------------

enum class SaveStatus {
    Saved,
    NumberClash, // "発番エラー": the allocated number already has a row
    RowGone,     // the mail was deleted meanwhile (no message)
    ChangedMeanwhile, // another PC changed the mail since the screen read it (message in
                      // `message`, the row as it is now in `stored`); nothing written
    BodyFailed,  // the body file could not be written (message in `message`)
};

struct SaveOutcome {
    SaveStatus status = SaveStatus::Saved;
    std::string number;  // the mail's number (also after a clash: the number allocated)
    MailMstRec stored;   // the row as written
    std::string message; // for NumberClash and BodyFailed
};

struct SaveContext {
    db::Database& master;
    std::string elhbDir; // the body folder, ends with "/"
    // Allocates the next mail number (SP_AllocHatBan of series "00002").
    std::function<std::int32_t()> allocate;
    // Called as soon as a new number is allocated (the screens show it at once).
    std::function<void(const std::string&)> onNumber;
};

// Saves the mail: number (new mails), body file HN<n>.TXT, row. `sendData`
// is the row as the screen read it: a change is saved only while the row's
// own fields (date, subject, planned count, overflow rule) are still those,
// and keeps the last-send fields as the row holds them now (a send on another
// PC meanwhile stays); "追加" starts them empty. Database failures throw
// db::DbError with nothing committed.
SaveOutcome saveMail(const SaveContext& context, const MailEditValues& values, const MailMstRec& sendData);

// Writes the mail's condition file (tag set) unless it already holds exactly
// these conditions; answers whether it wrote. Throws ExtractError when it
// cannot be written (the old file is then left as it was).
// The captions of the fields of the mail's own in which the row as it is
// `now` differs from the row as the screen `loaded` it (the last-send fields,
// which the sending writes, are not compared).
std::vector<std::string> mailChangedFields(const MailMstRec& now, const MailMstRec& loaded);

bool storeConditions(const std::filesystem::path& file, extraction::ExtractCondRec& cond);

// ---- copy of a mail number -----------------------------------------------------------------

struct CopyOutcome {
    SaveStatus status = SaveStatus::Saved; // Saved, NumberClash, RowGone (source gone) or BodyFailed
    std::string number;                    // the new number
    std::string message;
};

// Makes a new mail from the source: same planned date, subject, planned count
// and over-plan rule, no send data, the source's conditions (defaults when its
// file is missing) and its body (read from the body folder, trailing blanks of
// each line removed); no key file. Files and row of the new number are written
// only when the number is free and the body could be written.
CopyOutcome copyMail(const SaveContext& context, std::string_view sourceNo, std::string_view elfrDir);

} // namespace tmv::mail
