/*
 * Does the data work behind the DM screens: builds the texts they show, keeps the remembered
 * number in a fixed-length record, and reads and writes rows of the DM master. Add, update, delete
 * and copy each open one transaction, make their check and their change inside it, and report a
 * refusal as an outcome value, while database and extraction failures leave as exceptions. The row
 * a screen read comes back in as `loaded`; comparing it with the present row is how an update or a
 * delete notices a change made in between. The caller owns the connections, and nothing but the
 * quoted table name is kept between calls.
 */
#include "dm/DmPrepCore.h"
#include "platform/records/FileOps.h"

#include "dm/DmHistory.h"
#include "extraction/ExtractError.h"
#include "foundation/Dates.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FixedRecord.h"

#include <cstdio>
#include <system_error>

namespace tmv::dm {
namespace {

// The quoted name is built at the first call and then shared, so the statements below can join it
// into their SQL text without quoting it again.
const std::string& dmTable() {
    static const std::string name = db::quoteIdentifier(extraction::kDmMstTable);
    return name;
}

std::string trimmedFormat(std::int64_t value, std::string_view format) {
    return foundation::plainTrim(foundation::SP_FormatRight(value, format));
}

} // namespace

std::string modeWord(DmEditMode mode) {
    switch (mode) {
    case DmEditMode::Add:
        return "追加";
    case DmEditMode::Modify:
        return "修正";
    case DmEditMode::Delete:
        return "削除";
    case DmEditMode::Copy:
        return "複写";
    }
    return {};
}

// ---- TMVD010.PRM ------------------------------------------------------------------------

PrepNoPrmRec loadDmPrepPrm(const std::filesystem::path& file) {
    // A read that fails leaves both fields empty, and the default below then applies to the mode
    // alone: the number stays empty, the mode becomes "1".
    records::FixedRecord record(kPrmRecordLength);
    PrepNoPrmRec values;
    if (records::readRecord(file, 1, record)) {
        values.dmNo = foundation::SP_TrimBlanks(record.text(0, 12));
        values.listMode = foundation::SP_TrimBlanks(record.text(12, 1));
    }
    if (values.listMode.empty())
        values.listMode = "1";
    return values;
}

std::string saveDmPrepPrm(const std::filesystem::path& file, const PrepNoPrmRec& values) {
    records::FixedRecord record(kPrmRecordLength);
    // The old record is read first because a whole record is written back: the two fields fill
    // bytes 0 to 12, and the other 2547 must return as they were. Without a readable record they
    // become blanks.
    if (!records::readRecord(file, 1, record))
        record.bytes().assign(kPrmRecordLength, ' ');
    try {
        record.setText(0, 12, values.dmNo);
        record.setText(12, 1, values.listMode);
        records::writeRecord(file, 1, record);
    } catch (const std::exception& e) {
        // A failed write becomes a text for the caller to show, so saving the remembered number
        // does not throw for an error raised while the fields are set or the record is written.
        return std::string(kPrmFileName) + " に書き込めませんでした。\n" + e.what();
    }
    return {};
}

// ---- numbers and texts ----------------------------------------------------------------------

std::string formatDmNo(std::string_view text) {
    return formatDmNo(foundation::SP_ToLongSafe(text));
}

std::string formatDmNo(std::int32_t number) {
    char buffer[16];
    // The sign is printed apart from the digits because the width of %05ld counts it: -12 gives
    // "-00012" here, where a plain %05ld would give "-0012". Numbers above 99999 keep their full
    // length.
    std::snprintf(buffer, sizeof buffer, number < 0 ? "-%05ld" : "%05ld",
                  static_cast<long>(number < 0 ? -static_cast<long>(number) : number));
    return buffer;
}

std::string plannedCountText(std::int32_t count) {
    return trimmedFormat(count, "#,###,##0");
}

std::string keyCountText(std::int64_t count) {
    return trimmedFormat(count, "###,##0");
}

std::string lastPrintText(std::string_view prnYmd, std::string_view prnHms) {
    if (foundation::SP_TrimBlanks(prnYmd).empty())
        return {};
    // The four zeros guarantee that both substr calls find their characters even when the time is
    // short or empty: "0930" gives "09:30" and "" gives "00:00". A longer time loses its seconds.
    const std::string hms = std::string(prnHms) + "0000";
    return foundation::SP_FmtDateSlash(prnYmd) + " " + hms.substr(0, 2) + ":" + hms.substr(2, 2) + " ";
}

std::string lastPrintCountText(std::int32_t count) {
    return trimmedFormat(count, "#,###,###");
}

std::string historyRefusalMessage(std::int64_t count) {
    return "すでにＤＭを下記件数印刷しています。\n" + codec::toWide(keyCountText(count)) + " 件\n" +
           "このＤＭ番号を削除する事はできません";
}

std::string analysisRefusalMessage(bool copy) {
    if (copy)
        return "このＤＭ番号は分析セットからのものです。\n\nここでは、分析セット結果のＤＭは扱えません。\n";
    return "このＤＭ番号は分析セットからのものです。\n\nここでは、分析セット結果のＤＭは扱えませんので\n"
           "分析メニュー分析結果からＤＭ準備で行ってください。\n";
}

// ---- the DM master row ------------------------------------------------------------------------

std::optional<extraction::DmMstRec> findDmRow(db::Database& master, std::string_view dmNo) {
    auto row = master.prepare("SELECT * FROM " + dmTable() + " WHERE M4DmmBan = ?");
    row.bind(1, dmNo);
    if (!row.step())
        return std::nullopt;
    extraction::DmMstRec rec;
    extraction::loadDmMstRec(row, rec);
    return rec;
}

DmRowWrite addDmRow(db::Database& master, std::string_view dmNo, const DmOwnFields& own) {
    db::Transaction transaction(master);
    // The test and the insert share the transaction, so no other PC can take the number between
    // them. The early return happens before anything was written.
    if (master.scalar("SELECT 1 FROM " + dmTable() + " WHERE M4DmmBan = ?", {std::string(dmNo)}))
        return DmRowWrite::NumberTaken;
    master.execute("INSERT INTO " + dmTable() +
                       " (M4DmmBan, M4KihYot, M4KihMem, M4TyuYts, M4TyuOvf, M4PrnYMD, M4PrnHMS, M4PrnKaz)"
                       " VALUES (?, ?, ?, ?, ?, '', '', 0)",
                   {std::string(dmNo), own.M4KihYot, own.M4KihMem, static_cast<std::int64_t>(own.M4TyuYts),
                    own.M4TyuOvf});
    transaction.commit();
    return DmRowWrite::Written;
}

// Compares the four owned fields alone, so an address print that stamps the row while it is open
// on a screen does not refuse the save. The captions come in the order of the tests; an empty list
// means unchanged. Both the update and the delete use it.
std::vector<std::string> dmChangedFields(const extraction::DmMstRec& now, const extraction::DmMstRec& loaded) {
    std::vector<std::string> captions;
    if (now.M4KihYot != loaded.M4KihYot)
        captions.emplace_back("発送予定日");
    if (now.M4KihMem != loaded.M4KihMem)
        captions.emplace_back("メモ");
    if (now.M4TyuYts != loaded.M4TyuYts)
        captions.emplace_back("発送予定枚数");
    if (now.M4TyuOvf != loaded.M4TyuOvf)
        captions.emplace_back("抽出結果が予定枚数を超えた場合の処理");
    return captions;
}

DmRowWrite updateDmOwnFields(db::Database& master, std::string_view dmNo, const DmOwnFields& own,
                             const extraction::DmMstRec* loaded, std::vector<std::string>* changed) {
    // Opened before the row is read again, so the comparison and the UPDATE see the same row.
    // Leaving early, with Vanished or ChangedMeanwhile, skips the commit.
    db::Transaction transaction(master);
    if (loaded) {
        const auto now = findDmRow(master, dmNo);
        if (!now)
            return DmRowWrite::Vanished;
        if (auto captions = dmChangedFields(*now, *loaded); !captions.empty()) {
            if (changed)
                *changed = std::move(captions);
            return DmRowWrite::ChangedMeanwhile;
        }
    }
    const std::int64_t written =
        master.execute("UPDATE " + dmTable() +
                           " SET M4KihYot = ?, M4KihMem = ?, M4TyuYts = ?, M4TyuOvf = ? WHERE M4DmmBan = ?",
                       {own.M4KihYot, own.M4KihMem, static_cast<std::int64_t>(own.M4TyuYts), own.M4TyuOvf,
                        std::string(dmNo)});
    transaction.commit();
    // Without `loaded` there was no earlier look at the row, so the number of updated rows is what
    // tells that it is gone.
    return written > 0 ? DmRowWrite::Written : DmRowWrite::Vanished;
}

DmDeleteResult deleteDmRow(db::Database& master, std::string_view dmNo, const extraction::DmMstRec* loaded) {
    const std::string number(dmNo);
    db::Transaction transaction(master);
    DmDeleteResult result;
    if (loaded) {
        // A row that is already gone is not reported here: the DELETE below then matches nothing
        // and the search for the reason answers Vanished.
        if (const auto now = findDmRow(master, number)) {
            result.changed = dmChangedFields(*now, *loaded);
            if (!result.changed.empty()) {
                result.outcome = DmDeleteOutcome::ChangedMeanwhile;
                return result;
            }
        }
    }
    // The history test is part of the DELETE itself, so the number is bound twice: once for the
    // master row, once for the history.
    const std::int64_t deleted =
        master.execute("DELETE FROM " + dmTable() + " WHERE M4DmmBan = ? AND NOT EXISTS (SELECT 1 FROM " +
                           db::quoteIdentifier(kDmHistTable) + " WHERE MBDmmBan = ?)",
                       {number, number});
    if (deleted > 0) {
        result.outcome = DmDeleteOutcome::Deleted;
    } else {
        result.history = SP_CountDmHistory(master, number);
        const bool exists = master.scalar("SELECT 1 FROM " + dmTable() + " WHERE M4DmmBan = ?", {number})
                                .has_value();
        // Zero deleted rows can mean two things, so the row is looked up again. History can
        // outlive its row: with 5 history rows and no master row the answer is Vanished, and
        // HasHistory needs both.
        result.outcome = exists && result.history > 0 ? DmDeleteOutcome::HasHistory : DmDeleteOutcome::Vanished;
    }
    transaction.commit();
    return result;
}

// ---- the extraction of a save -------------------------------------------------------------------

extraction::ExtractResult runDmExtraction(db::Database& work, const extraction::ExtractCondRec& cond,
                                          const std::filesystem::path& keyFile, std::string_view rule,
                                          std::int32_t planned, const extraction::ExtractOptions& options) {
    extraction::ExtractRequest request;
    // The old file goes only once the new result is known: a run that fails
    // keeps it, and a run that finds nobody removes it below.
    request.mode = extraction::RunMode::CreateKeepOld;
    request.purpose = extraction::Purpose::DM;
    request.keyPath = keyFile;
    request.pick = rule == kRuleRandom ? extraction::PickMode::Random : extraction::PickMode::All;
    // The planned count goes along with the random rule only; under rule "1" it is passed as 0,
    // whatever the screen holds.
    request.planned = rule == kRuleRandom ? planned : 0;
    extraction::ExtractResult result = extraction::runExtract(work, cond, request, options);
    if (result.count == 0) {
        // With nobody matched, the kept file still lists the customers of the previous run.
        // Failing to remove it is therefore an error, since a later reader would take those
        // customers for the present result.
        if (const int error = records::removeFile(keyFile); error != 0)
            throw extraction::ExtractError("前回の抽出結果ファイルを削除できません。\n" +
                                           records::fileErrorText(keyFile, error));
    }
    return result;
}

// ---- copy -----------------------------------------------------------------------------------------

DmCopyResult copyDm(db::Database& master, const foundation::SysDataPaths& paths, std::string_view sourceNo) {
    DmCopyResult result;
    const auto source = findDmRow(master, sourceNo);
    if (!source)
        return result;
    // The number is drawn before the transaction below opens, so a rollback there does not give it
    // back. A missing source has already returned by now and uses up no number.
    result.newNo = formatDmNo(extraction::allocHatBan(master, extraction::kSeriesDm));

    extraction::ExtractCondRec cond;
    extraction::readExtractCond(paths.DmfrDir + "DM" + std::string(sourceNo) + ".SYS", cond,
                                extraction::Purpose::DM);
    const std::filesystem::path condFile = paths.DmfrDir + "DM" + result.newNo + ".SYS";

    db::Transaction transaction(master);
    if (master.scalar("SELECT 1 FROM " + dmTable() + " WHERE M4DmmBan = ?", {result.newNo})) {
        result.outcome = DmCopyOutcome::NumberTaken;
        return result;
    }
    master.execute("INSERT INTO " + dmTable() +
                       " (M4DmmBan, M4KihYot, M4KihMem, M4TyuYts, M4TyuOvf, M4PrnYMD, M4PrnHMS, M4PrnKaz)"
                       " VALUES (?, ?, ?, ?, ?, '', '', 0)",
                   {result.newNo, source->M4KihYot, source->M4KihMem,
                    static_cast<std::int64_t>(source->M4TyuYts), source->M4TyuOvf});
    // The file is written between the INSERT and the commit: if writing throws, the row is never
    // committed. If the commit itself fails, the file just written is removed and the original
    // exception goes on to the caller.
    extraction::writeExtractCond(condFile, cond);
    try {
        transaction.commit();
    } catch (...) {
        records::removeFile(condFile);
        throw;
    }
    result.outcome = DmCopyOutcome::Copied;
    return result;
}

// ---- the print hand-over -------------------------------------------------------------------------

void fillDmPrintHandOver(foundation::HandOverRec& record, std::string_view device,
                         const foundation::SysSettings& settings, std::string_view dmNo) {
    // Clears what an earlier hand-over may have left from slot 6 on; the call below takes the same
    // DM number as first and last, so the range covers exactly one DM.
    for (std::size_t i = 6; i < record.slot.size(); ++i)
        record.slot[i].clear();
    foundation::fillPrintRangeHandOver(record, kProgramCode, device, settings, dmNo, dmNo);
}

} // namespace tmv::dm
