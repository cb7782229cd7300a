// The import run: the records of the work file into the customer master
// `M1_お客様マスタ`, and the result log LOCAL/インポート結果.TXT.
//
// Each row is inserted directly; a key conflict (the number exists, also when
// another PC added it a moment ago) is a duplicate, which the caller's
// question answers: overwrite, skip (holds for the rest of the run) or stop.
// Rows are committed in batches, each after kImportBatchRows rows or
// kImportBatchTime, whichever comes first, and before every question, so that
// the master is never locked while the user thinks, nor for much longer than
// the batch time while other PCs wait to write. A row that the database still
// refuses (a field rule) is listed and the run goes on. A failure of the
// database itself (locked past its time-out, disk full) rolls back the batch
// in hand and ends the run: the list then holds only rows that were
// committed. A run killed at any moment leaves the batches committed before
// it, whole, in the order of the file, and nothing of the batch in hand; run
// again, it finds those rows as duplicates (by their member numbers), so no
// customer is added twice.
//
// Cost: one prepared INSERT per row inside the batch transaction; one commit
// (with its syncs) per batch; a duplicate costs one look-up of the stored row
// and one UPDATE.
#pragma once

#include "exchange/ImportItems.h"
#include "extraction/CustMstRec.h"
#include "platform/db/Database.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tmv::exchange {

inline constexpr std::size_t kImportBatchRows = 10000;
inline constexpr std::chrono::milliseconds kImportBatchTime{1000};

// The duplicates dialog's answer.
struct DuplicateAnswer {
    enum Choice { None = 0, Overwrite = 1, Skip = 2, Stop = 3 };
    Choice choice = None;
    bool keepUnbound = false; // "指定していない項目はそのままとする。"
    bool applyToAll = false;  // "以降のデータに全て同じ処理を行う。"
};
// Asked with the stored customer and the incoming one, each as
// "<number> <kanji name> <address 1>".
struct DuplicatePair {
    std::string stored, incoming;
};
using DuplicateQuestion = std::function<DuplicateAnswer(const DuplicatePair& pair)>;

struct ImportRunSource {
    std::string sourceKind; // "1" book
    std::string bookPath, sheetName, csvPath;
};

struct ImportRunResult {
    bool ok = true;           // false: refused before writing, or ended by a database failure
    std::string message;      // Japanese, when !ok or the run was cancelled
    std::vector<std::string> lines; // the result list (log lines before trimming)
    std::int64_t added = 0, overwritten = 0, refused = 0;
    bool stopped = false;     // stop chosen, or cancelled
};

struct ImportRunHooks {
    DuplicateQuestion askDuplicate;
    std::function<void(std::int32_t done, std::int32_t total)> progress;
    std::function<bool()> cancelled; // asked between rows
    // Today and now; without it the suite's clock (foundation/Clock.h).
    std::function<std::chrono::system_clock::time_point()> now;
};

// The import mark at the head of the memo: "（取込：ＹＹ年ＭＭ月ＤＤ日）".
std::string importMark(int year, int month, int day);

// Puts the converted values of one row into the record (keep: leave what is
// not bound as stored). Answers true when the memo had to be cut.
bool fillCustFromRow(extraction::CustMstRec& rec, const std::array<std::string, kImportItemCount>& v,
                     const ImportSettings& s, bool keep, const std::string& mark, bool isNew);

// A record that no item can take whole (ImportItems.h, oversizeText) is
// refused: listed as "エラー <n>行目 ..." and counted with the refused rows;
// nothing of it is written.
ImportRunResult runImport(db::Database& master, const ImportInput& input, const ImportSettings& settings,
                          const ImportRunSource& source, const ImportRunHooks& hooks);

// Writes the list as the result log (each line trimmed of half-width and
// full-width blanks, CR LF, CP932), through a temporary file and a rename.
// "" on success, else the reason.
std::string writeImportLog(const std::filesystem::path& file, const std::vector<std::string>& lines);

// The list written as LOCAL-independent text (one line each, CR LF, CP932)
// for viewing; "" on success.
std::string writeListCopy(const std::filesystem::path& file, const std::vector<std::string>& lines);

} // namespace tmv::exchange
