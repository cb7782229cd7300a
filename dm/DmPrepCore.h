// The DM preparation without a screen: the remembered number of TMVD010.PRM,
// the DM master row as this program writes it, the delete that refuses a
// printed DM, the save's extraction into the key file, the copy of a DM
// number, the print hand-over record and the texts of the screens.
//
// A DM number n ("00000") is its M4_ＤＭマスタ row, its condition file
// DMFR/DM<n>.SYS and, when at least one customer matched at the last save,
// its key file DMDT/DM<n>.DAT. The preparation owns four fields of the row
// (M4KihYot, M4KihMem, M4TyuYts, M4TyuOvf); the print stamp (M4PrnYMD,
// M4PrnHMS, M4PrnKaz) belongs to the DM address print, which may write it on
// another PC while a DM is open here, so no write of this program touches it
// on an existing row.
#pragma once

#include "extraction/DmMaster.h"
#include "extraction/ExtractCondRec.h"
#include "extraction/ExtractRun.h"
#include "foundation/HandOver.h"
#include "foundation/SysStartUp.h"
#include "platform/db/Database.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::dm {

inline constexpr std::string_view kProgramCode = "TMVD010";
inline constexpr std::string_view kPrintProgramCode = "TMVD010P";
inline constexpr std::string_view kPrmFileName = "TMVD010.PRM";
inline constexpr std::size_t kPrmRecordLength = 2560;

inline constexpr std::string_view kMsgNoSuchNumber = "該当№のデータはありません。";
inline constexpr std::string_view kMsgNumberTaken = "発番エラー";
inline constexpr std::string_view kRuleKeepAll = "1"; // そのまま
inline constexpr std::string_view kRuleRandom = "2";  // ランダムに予定枚数にあわす

enum class DmEditMode { Add, Modify, Delete, Copy };
// "追加", "修正", "削除", "複写".
std::string modeWord(DmEditMode mode);

// ---- TMVD010.PRM ------------------------------------------------------------------------

// Record 1 (2560 bytes): the DM number of the number screen (12 bytes) and
// the start mode of the pick list (1 byte), blank-padded CP932.
struct PrepNoPrmRec {
    std::string dmNo;     // trimmed
    std::string listMode; // trimmed; "1" when blank
};
// A missing or short file reads as blanks (the number empty, the mode "1");
// the file is not created.
PrepNoPrmRec loadDmPrepPrm(const std::filesystem::path& file);
// Writes record 1, each field cut or blank-padded, keeping the rest of the
// file. Answers "" or the message to show.
std::string saveDmPrepPrm(const std::filesystem::path& file, const PrepNoPrmRec& values);

// ---- numbers and texts ----------------------------------------------------------------------

// The number field's text once it is left: its whole value as five digits
// ("12" gives "00012"; an empty or non-numeric text "00000").
std::string formatDmNo(std::string_view text);
std::string formatDmNo(std::int32_t number);

// The planned count as the edit screen shows it ("#,###,##0").
std::string plannedCountText(std::int32_t count);
// The key file's record count ("###,##0").
std::string keyCountText(std::int64_t count);
// "YYYY/MM/DD HH:MM " of the last address print; "" when it has no date.
std::string lastPrintText(std::string_view prnYmd, std::string_view prnHms);
// The count of the last address print ("#,###,###": 0 shows nothing).
std::string lastPrintCountText(std::int32_t count);
// The refusal of a delete: "すでにＤＭを下記件数印刷しています。", the count as
// full-width "###,##0" and " 件", "このＤＭ番号を削除する事はできません".
std::string historyRefusalMessage(std::int64_t count);
// The refusal of an analysis-set number: the copy's three-line form or the
// four-line form of every other operation.
std::string analysisRefusalMessage(bool copy);

// ---- the DM master row ------------------------------------------------------------------------

// The fields of a row that the preparation owns.
struct DmOwnFields {
    std::string M4KihYot;       // "YYYYMMDD" or ""
    std::string M4KihMem;       // trimmed
    std::int32_t M4TyuYts = 0;  // planned count
    std::string M4TyuOvf = "1"; // "1" keep all, "2" random pick
};

// The row of a number, or nullopt. Throws db::DbError, ExtractError.
std::optional<extraction::DmMstRec> findDmRow(db::Database& master, std::string_view dmNo);

// The captions of the owned fields in which the row as it is `now` differs
// from the row as the screen `loaded` it (the print stamp is not compared).
std::vector<std::string> dmChangedFields(const extraction::DmMstRec& now, const extraction::DmMstRec& loaded);

enum class DmRowWrite {
    Written,
    NumberTaken,      // add: the number has a row already; nothing written
    Vanished,         // update: the row is gone (deleted on another PC); nothing written
    ChangedMeanwhile, // update: an owned field differs from the loaded row; nothing written
};
// Adds the row of a newly issued number with blank print data, in one
// immediate transaction with the test for an existing row.
DmRowWrite addDmRow(db::Database& master, std::string_view dmNo, const DmOwnFields& own);
// Rewrites the four owned fields of an existing row; the print stamp stays as
// the database holds it. With `loaded` (the row as the screen read it) the
// row is rewritten only while its owned fields are still those, tested in the
// same transaction; `changed` then gets the captions of those that differ.
DmRowWrite updateDmOwnFields(db::Database& master, std::string_view dmNo, const DmOwnFields& own,
                             const extraction::DmMstRec* loaded = nullptr,
                             std::vector<std::string>* changed = nullptr);

enum class DmDeleteOutcome { Deleted, Vanished, HasHistory, ChangedMeanwhile };
struct DmDeleteResult {
    DmDeleteOutcome outcome = DmDeleteOutcome::Vanished;
    std::int64_t history = 0;         // the rows that refused the delete
    std::vector<std::string> changed; // ChangedMeanwhile: the captions of the fields that differ
};
// Deletes the row unless a history row of the number exists, as one
// statement in one transaction, so that a print recorded on another PC since
// the screen opened still refuses it. With `loaded` a row whose owned fields
// are no longer those the screen read stays too (ChangedMeanwhile). The
// condition file, the key file and the history are not touched. When nothing
// was deleted, tells why.
DmDeleteResult deleteDmRow(db::Database& master, std::string_view dmNo,
                           const extraction::DmMstRec* loaded = nullptr);

// ---- the extraction of a save -------------------------------------------------------------------

// Runs the DM's extraction into its key file. Rule "2" with a planned count
// below the number of matching customers writes a random pick of the
// planned count, every other case every matching customer, in member-number
// order. When nobody matches the key file is removed. A failing run throws
// (ExtractError, db::DbError) and leaves the old key file as it was.
extraction::ExtractResult runDmExtraction(db::Database& work, const extraction::ExtractCondRec& cond,
                                          const std::filesystem::path& keyFile, std::string_view rule,
                                          std::int32_t planned, const extraction::ExtractOptions& options = {});

// ---- copy -----------------------------------------------------------------------------------------

enum class DmCopyOutcome { Copied, SourceGone, NumberTaken };
struct DmCopyResult {
    DmCopyOutcome outcome = DmCopyOutcome::SourceGone;
    std::string newNo; // the issued number ("00000"), also for NumberTaken
};
// A new DM number from an existing one: the next number of the DM series,
// the source's four owned fields, blank print data, the source's conditions
// (the default conditions when its file is missing or damaged) in its own
// condition file; no key file, no history. The row and the condition file
// are made together: when either fails neither is left. Throws ExtractError
// when the series is used up (nothing written) or a file cannot be written,
// db::DbError for the database.
DmCopyResult copyDm(db::Database& master, const foundation::SysDataPaths& paths, std::string_view sourceNo);

// ---- the print hand-over -------------------------------------------------------------------------

// The record for TMVD010P: slot 0 "TMVD010", 1 the device ("LPT" becomes the
// settings' default device), 2 "OUT", 3 the settings' output file, 4 and 5
// the DM number (first and last of the range), the rest empty.
void fillDmPrintHandOver(foundation::HandOverRec& record, std::string_view device,
                         const foundation::SysSettings& settings, std::string_view dmNo);

} // namespace tmv::dm
