/*
 * Writes the records of a customer import into the customer table and builds the log of the run.
 * Each run starts with a survey that can refuse it before anything is written; then the records
 * are read in order, converted, laid into a customer record and inserted in batches, each batch in
 * its own transaction. A number that already exists ends the batch, and the answer to the
 * duplicate question decides between skipping, overwriting and stopping. Log lines and counts are
 * remembered at each commit, so after a database failure they can be set back to what was really
 * stored. The log and other lists go to disk as CP932 text, replacing the old file in one step.
 */
#include "exchange/ImportRun.h"

#include "customers/CustStore.h"
#include "foundation/Clock.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"

#include <sqlite3.h>

#include <ctime>
#include <new>
#include <optional>

namespace tmv::exchange {

namespace {

using extraction::CustMstRec;

// Keeps the last two digits, with a leading zero: 2007 gives "07" and 4 gives "04". The same
// helper can therefore shorten a year and pad a month or day.
std::string digits2(int n) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", n % 100);
    return buf;
}

// One moment in the forms the run needs: ymd and hms for the control fields of a record, stamp for
// the log heading, and the numbers for the memo mark.
struct Clock {
    std::string ymd, hms, stamp; // "YYYYMMDD", "HHMMSS", "YYYY/MM/DD HH:MM"
    int year = 0, month = 0, day = 0;
};

// Uses local time, so the dates follow the time zone of the machine. tm counts years from 1900 and
// months from 0, hence the two additions.
Clock clockOf(std::chrono::system_clock::time_point t) {
    const std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char ymd[16], hms[16], stamp[32];
    std::strftime(ymd, sizeof ymd, "%Y%m%d", &tm);
    std::strftime(hms, sizeof hms, "%H%M%S", &tm);
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M", &tm);
    return {ymd, hms, stamp, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

// Tells a number that already exists from other constraint failures. It compares extended SQLite
// codes, so it works only while DbError::code() carries those and not the plain SQLITE_CONSTRAINT.
bool keyConflict(const db::DbError& e) {
    return e.code() == SQLITE_CONSTRAINT_PRIMARYKEY || e.code() == SQLITE_CONSTRAINT_UNIQUE;
}

// An empty name is left out together with its blank, so the line never ends in a stray separator.
std::string resultLine(std::string_view word, const std::string& number, const std::string& name) {
    std::string line = std::string(word) + " " + number;
    if (!name.empty())
        line += " " + name;
    return line;
}

// One customer in the duplicates dialog.
std::string duplicateLine(const std::string& number, const std::string& name, const std::string& address) {
    // Name and address are added only when something remains after trimming, so a customer without
    // a name shows number and address with a single gap of two blanks between them.
    std::string line = number;
    for (const std::string& part : {name, address})
        if (const std::string t = foundation::SP_TrimBlanks(part); !t.empty())
            line += "  " + t;
    return line;
}

} // namespace

// The text put in front of an imported memo; 2007, 4, 11 gives （取込：07年04月11日） before widening.
std::string importMark(int year, int month, int day) {
    return codec::toWide("（取込：" + digits2(year) + "年" + digits2(month) + "月" + digits2(day) + "日）");
}

// Lays the converted values into rec and returns true when the memo had to be cut. With keep, rec
// must already hold the stored customer, because skipped items simply stay as they are. Without
// keep, unbound items are overwritten too, with their defaults or with nothing. The member number
// and the control dates are left to the caller.
bool fillCustFromRow(CustMstRec& rec, const std::array<std::string, kImportItemCount>& v, const ImportSettings& s,
                     bool keep, const std::string& mark, bool /*isNew*/) {
    // With keep, an item that is not bound never changes (defaults included).
    auto take = [&](int item) { return !keep || s.bound(item); };
    // A first visit of "0" counts as no date. Without keep it clears the field; with keep an empty
    // date leaves the stored one alone, even when the column is bound.
    const std::string visit = v[kItemFirstVisit] == "0" ? std::string() : v[kItemFirstVisit];
    if (!keep)
        rec.M1KhSraB = visit;
    else if (s.bound(kItemFirstVisit) && !visit.empty())
        rec.M1KhSraB = visit;
    // With keep, an empty shop or machine cell does not erase the stored number. The items of the
    // plain list further down differ: there a bound empty cell does clear the field.
    for (auto [item, field] : {std::pair{kItemShopNo, &CustMstRec::M1MisBan}, {kItemMachineNo, &CustMstRec::M1KikBan}}) {
        if (!keep)
            rec.*field = v[item];
        else if (s.bound(item) && !v[item].empty())
            rec.*field = v[item];
    }
    // A name of two columns: both parts joined, cut to the column.
    auto name = [&](int first, int second, std::string CustMstRec::*field) {
        // Each part is trimmed before joining, and the cut is made on the joined name: parts of 20
        // and 16 bytes make 36, of which 32 stay. With keep the first column decides whether the
        // name changes, and an unbound second column adds nothing.
        if (!keep)
            rec.*field = codec::cutBytes(
                foundation::SP_TrimBlanks(v[first]) + foundation::SP_TrimBlanks(v[second]), 32);
        else if (s.bound(first))
            rec.*field = codec::cutBytes(foundation::SP_TrimBlanks(v[first]) +
                                             (s.bound(second) ? foundation::SP_TrimBlanks(v[second]) : ""),
                                         32);
    };
    name(kItemKanaName1, kItemKanaName2, &CustMstRec::M1KhNamH);
    name(kItemKanjiName1, kItemKanjiName2, &CustMstRec::M1KhNamZ);
    for (auto [item, field] : {std::pair{kItemSex, &CustMstRec::M1KhSeib},
                               {kItemBirthDate, &CustMstRec::M1KhBart},
                               {kItemAgeBand, &CustMstRec::M1KhNenS},
                               {kItemAddress1, &CustMstRec::M1KhADD1},
                               {kItemAddress2, &CustMstRec::M1KhADD2},
                               {kItemAddress3, &CustMstRec::M1KhADD3},
                               {kItemPhone1, &CustMstRec::M1KhTEL1},
                               {kItemPhone2, &CustMstRec::M1KhTEL2},
                               {kItemMailAddr, &CustMstRec::M1EmaAdr},
                               {kItemMailKind, &CustMstRec::M1EmaSbt},
                               {kItemDmConsent, &CustMstRec::M1DmmOsr}})
        if (take(item))
            rec.*field = v[item];
    // Only bound columns contribute, and hyphens go before the cut to 7: "123" and "4567" give
    // "1234567", as does "123-4567" in one column. Cutting first would lose the last digit of the
    // hyphenated form.
    if (take(kItemZip1)) {
        std::string z;
        if (s.bound(kItemZip1))
            z += v[kItemZip1];
        if (s.bound(kItemZip2))
            z += v[kItemZip2];
        z.erase(std::remove(z.begin(), z.end(), '-'), z.end());
        rec.M1KhZIPC = codec::cutBytes(z, 7);
    }
    bool cut = false;
    if (take(kItemMemo)) {
        // The mark stands in front, so a long memo loses its own end and not the mark. The sizes
        // are compared because the caller notes a cut in the log.
        const std::string memo = mark + v[kItemMemo];
        rec.M1KhMemo = codec::cutBytes(memo, 60);
        cut = rec.M1KhMemo.size() != memo.size();
    }
    const std::string stored = rec.M1EmaOsr;
    if (take(kItemMailNotice))
        rec.M1EmaOsr = v[kItemMailNotice];
    // This has to follow the loop that sets the mail address, as it judges the final one. Without
    // an address the notice becomes "2" whatever the column said, and this holds with keep as
    // well, even for an unbound notice column.
    if (rec.M1EmaAdr.empty())
        rec.M1EmaOsr = "2";
    else if (keep && !s.bound(kItemMailNotice) && foundation::SP_TrimBlanks(stored).empty())
        rec.M1EmaOsr = "1"; // a customer without a stored choice may take the notice
    return cut;
}

ImportRunResult runImport(db::Database& master, const ImportInput& input, const ImportSettings& settingsIn,
                          const ImportRunSource& source, const ImportRunHooks& hooks) {
    ImportRunResult result;
    ImportSettings settings = settingsIn;
    const ImportSurvey survey = surveyImportData(input, settings);
    // The survey result must be in this local copy before rows are converted: the converter keeps
    // only a reference to settings, so the copy also has to outlive it.
    settings.longestMemberNo = survey.longestMemberNo;
    if (std::string problem = importRunProblem(survey, settings); !problem.empty()) {
        result.ok = false;
        result.message = problem;
        return result;
    }
    // The insert is prepared ahead of the log heading, so a database that refuses it already here
    // leaves result.lines empty.
    std::optional<customers::CustRowInsert> prepared;
    try {
        prepared.emplace(master);
    } catch (const db::DbError& e) {
        // nothing written: no log either
        result.ok = false;
        result.message = "データベースに書き込めなかったため、取り込みを中止しました。\n" + customers::storeFailureText(e);
        return result;
    }
    customers::CustRowInsert& insert = *prepared;
    // Read once for the whole run, so the rows share one control date, time and memo mark even
    // when the run passes midnight.
    const Clock clock =
        clockOf(hooks.now ? hooks.now() : std::chrono::system_clock::from_time_t(foundation::clockNow()));
    const std::string mark = importMark(clock.year, clock.month, clock.day);

    result.lines.push_back("インポートログ " + clock.stamp);
    if (source.sourceKind == "1") {
        result.lines.push_back("外部ファイル名 " + source.bookPath);
        result.lines.push_back("　　　シート名 " + source.sheetName);
    } else {
        result.lines.push_back("外部ファイル名 " + source.csvPath);
    }

    RowConverter converter(settings);
    std::optional<db::Transaction> tx;
    std::size_t inBatch = 0;
    std::chrono::steady_clock::time_point batchStart;
    // What has been committed, for a rollback of the batch in hand.
    std::size_t committedLines = result.lines.size();
    std::int64_t committedAdded = 0, committedOverwritten = 0, committedRefused = 0;
    auto begin = [&] {
        tx.emplace(master);
        batchStart = std::chrono::steady_clock::now();
    };
    // Also called with no transaction open, and then only moves the remembered marks. The marks
    // move after the database commit: if that throws, they still describe the previous batch,
    // which is what fatal needs.
    auto commit = [&] {
        if (tx) {
            tx->commit();
            tx.reset();
        }
        inBatch = 0;
        committedLines = result.lines.size();
        committedAdded = result.added;
        committedOverwritten = result.overwritten;
        committedRefused = result.refused;
    };
    // Brings the result back in line with the database: if 40 of 540 added rows were not yet
    // committed, added returns to 500 and their log lines go. An error during the rollback is
    // swallowed so that the first cause is the one reported.
    auto fatal = [&](const std::exception& e) {
        if (tx) {
            try {
                tx->rollback();
            } catch (const std::exception&) {
            }
            tx.reset();
        }
        // The closing line is pushed only after this resize, otherwise it would be cut off with
        // the lines of the lost batch. The heading survives, since the first mark was set after
        // it.
        result.lines.resize(committedLines);
        result.added = committedAdded;
        result.overwritten = committedOverwritten;
        result.refused = committedRefused;
        result.ok = false;
        if (dynamic_cast<const std::bad_alloc*>(&e)) {
            result.message = "取り込みを中止しました。それまでのデータは取り込まれています。\n" + importMemoryText();
            result.lines.push_back("取り込みを中止しました（メモリが足りませんでした）");
            return;
        }
        result.message = "データベースに書き込めなかったため、取り込みを中止しました。\n" +
                         customers::storeFailureText(e);
        result.lines.push_back("取り込みを中止しました（データベースに書き込めませんでした）");
    };
    DuplicateAnswer choice; // the run's duplicate state
    std::int64_t k = 0;
    std::int32_t done = 0;
    const auto total = static_cast<std::int32_t>(survey.dataRows);

    const auto reader = input.reader();
    if (!reader->ok()) {
        result.ok = false;
        result.message = reader->error();
        return result;
    }
    const auto replaced = input.replacedCells();
    if (!replaced->error().empty()) {
        result.ok = false;
        result.message = replaced->error();
        return result;
    }
    ImportRecord r;
    try {
        while (reader->next(r)) {
            // The header and empty records count neither as done nor as refused, and they use up
            // no automatic number.
            if ((settings.header && r.number == 1) || r.empty)
                continue;
            if (const std::string oversize = oversizeText(r); !oversize.empty()) {
                ++result.refused;
                result.lines.push_back("エラー " + std::to_string(r.number) + "行目 " + oversize);
                continue;
            }
            if (lineBreakColumn(r, settings) > 0)
                continue;
            if (const std::string text = replacedCellText(replaced->at(r.number), settings); !text.empty()) {
                // the value would change unseen: the row stays out, named in the log
                ++result.refused;
                result.lines.push_back("エラー " + std::to_string(r.number) + "行目 " + text);
                continue;
            }
            if (hooks.progress)
                hooks.progress(done, total);
            ++done;
            // Asked before the row is converted, so a cancel never leaves half a row. The break
            // leads to the commit after the loop, which keeps the rows of the open batch, as the
            // message says.
            if (hooks.cancelled && hooks.cancelled()) {
                result.stopped = true;
                result.message = "取り込みを中止しました。それまでのデータは取り込まれています。";
                result.lines.push_back("取り込みを中止しました");
                break;
            }
            // Every value once, the member number among them.
            const auto values = converter.convertAll(r.fields, r.number, nullptr);
            // k grows only for rows that get this far, so refused rows leave no gap: with a header
            // in record 1 and record 3 refused, record 2 takes k = 1 and record 4 takes k = 2.
            const std::string number =
                settings.bound(kItemMemberNo) ? values[kItemMemberNo] : autoMemberNo(settings.memberHead, ++k);
            if (foundation::SP_TrimBlanks(number).empty())
                continue;
            // Opened only when a row is about to be written, because a full batch or a duplicate
            // leaves no transaction behind.
            if (!tx)
                begin();
            CustMstRec rec;
            extraction::clearCustMstRec(rec);
            rec.M1CtlYMD = clock.ymd;
            rec.M1CtlHMS = clock.hms;
            rec.M1KaiBan = number;
            const bool cut = fillCustFromRow(rec, values, settings, false, mark, true);
            bool duplicate = false;
            try {
                insert.insert(rec);
                ++result.added;
                result.lines.push_back(resultLine("追加", number, rec.M1KhNamZ) + (cut ? "（メモを切り詰めました）" : ""));
            } catch (const db::DbError& e) {
                // Three outcomes: an existing number goes on to the duplicate handling below, a
                // value or constraint the row itself breaks costs only that row, and anything else
                // is thrown on to fatal and ends the run.
                if (keyConflict(e))
                    duplicate = true;
                else if (e.fieldRefused() || e.constraint()) { // the row, not the database
                    ++result.refused;
                    result.lines.push_back(resultLine("エラー", number, rec.M1KhNamZ) + " " + e.what());
                } else
                    throw;
            }
            if (duplicate) {
                commit(); // nothing stays locked while the user answers
                CustMstRec stored;
                extraction::clearCustMstRec(stored);
                // Because of the commit above, this also finds a customer added earlier in the
                // same run, for instance when the source holds a number twice.
                extraction::findCustMstRec(master, number, stored);
                const std::string storedName = foundation::SP_TrimBlanks(stored.M1KhNamZ);
                // A Skip answer stands for the later duplicates of the run even without
                // applyToAll. An overwrite is asked again for the next one unless applyToAll was
                // set.
                if (choice.choice != DuplicateAnswer::Skip && !choice.applyToAll) {
                    const DuplicatePair pair{
                        duplicateLine(number, stored.M1KhNamZ, stored.M1KhADD1),
                        duplicateLine(number, rec.M1KhNamZ, rec.M1KhADD1)};
                    // With nobody to ask, or with an answer of None, the stored customer is left
                    // alone.
                    DuplicateAnswer answer =
                        hooks.askDuplicate ? hooks.askDuplicate(pair) : DuplicateAnswer{DuplicateAnswer::Skip};
                    choice.choice = answer.choice == DuplicateAnswer::None ? DuplicateAnswer::Skip : answer.choice;
                    choice.keepUnbound = answer.keepUnbound;
                    choice.applyToAll = choice.applyToAll || answer.applyToAll;
                }
                if (choice.choice == DuplicateAnswer::Stop) {
                    result.stopped = true;
                    break;
                }
                if (choice.choice == DuplicateAnswer::Skip) {
                    result.lines.push_back(resultLine("SKIP", number, storedName));
                } else {
                    // Starts from the stored customer, so unbound items can keep their values and
                    // the original M1Ctl date and time stay. Only the M1Ct2 pair takes the time of
                    // this run. The untouched copy in stored is still needed for the comparison
                    // when writing.
                    CustMstRec over = stored;
                    over.M1Ct2YMD = clock.ymd;
                    over.M1Ct2HMS = clock.hms;
                    over.M1KaiBan = number;
                    const bool overCut = fillCustFromRow(over, values, settings, choice.keepUnbound, mark, false);
                    // The commit before the question closed the transaction, so the overwrite
                    // opens a new batch of its own, which later rows may join.
                    begin();
                    try {
                        // Only over the customer the question showed: another PC may have
                        // changed or deleted it (and registered someone else) meanwhile.
                        const customers::StoreResult written =
                            customers::CustStore(master).modifyOrThrow(over, stored);
                        if (written.ok()) {
                            ++result.overwritten;
                            result.lines.push_back(resultLine("上書", number, over.M1KhNamZ) +
                                                   (overCut ? "（メモを切り詰めました）" : ""));
                        } else {
                            ++result.refused;
                            result.lines.push_back(
                                resultLine("エラー", number, storedName) +
                                (written.outcome == customers::StoreOutcome::NoLongerExists
                                     ? " 確認の間に他のパソコンで削除されたため、上書きしませんでした"
                                     : " 確認の間に他のパソコンで変更されたため、上書きしませんでした"));
                        }
                    } catch (const db::DbError& e) {
                        // The same split as for an insert: a refused value costs this row, any
                        // other database error ends the run through fatal.
                        if (!e.fieldRefused() && !e.constraint())
                            throw;
                        ++result.refused;
                        result.lines.push_back(resultLine("エラー", number, over.M1KhNamZ) + " " + e.what());
                    }
                }
            }
            // Whichever limit comes first closes the batch; the time limit keeps slow rows from
            // holding the transaction open for long. After a skipped duplicate no transaction is
            // open, and the commit just moves the marks.
            if (++inBatch >= kImportBatchRows || std::chrono::steady_clock::now() - batchStart >= kImportBatchTime)
                commit();
        }
        // Reached at the end of the data, after a cancel and after a stop. It comes before the
        // reader is checked, so rows read ahead of a read error are kept.
        commit();
        if (!reader->ok() && !result.stopped) {
            result.ok = false;
            result.message = "取り込みを中止しました。それまでのデータは取り込まれています。\n" + reader->error();
            result.lines.push_back("取り込みを中止しました（作業ファイルを読めませんでした）");
        }
    } catch (const std::exception& e) {
        fatal(e);
    }
    if (hooks.progress)
        hooks.progress(done, total);
    // Written after any rollback, so the totals count only what stayed in the database, also for a
    // run that broke off.
    result.lines.push_back("合計");
    result.lines.push_back("追加 " + foundation::SP_FormatRight(result.added, "###,##0") + "件");
    result.lines.push_back("上書 " + foundation::SP_FormatRight(result.overwritten, "###,##0") + "件");
    if (result.refused > 0)
        result.lines.push_back("エラー " + foundation::SP_FormatRight(result.refused, "###,##0") + "件");
    return result;
}

// Returns an empty text on success and the error text otherwise, as writeListCopy does.
std::string writeImportLog(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    std::vector<std::string> trimmed;
    for (const auto& line : lines)
        trimmed.push_back(foundation::SP_TrimBlanks(line));
    return writeListCopy(file, trimmed);
}

// Builds the whole text in memory first and replaces the file in one step, so a failed write is
// reported as text and does not leave a half-written list.
std::string writeListCopy(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    std::string bytes;
    for (const auto& raw : lines) {
        // No value makes a line of its own.
        const std::string line = foundation::SP_LineSafe(raw);
        // A line with a character CP932 cannot hold (or a broken one) still
        // goes to the file, that character shown as "？".
        if (auto encoded = codec::tryToCp932(line)) {
            bytes += *encoded;
        } else {
            // Goes character by character only for a line that failed as a whole, so one bad
            // character costs one "？" and not the line.
            for (std::size_t i = 0; i < line.size();) {
                // At least one byte is taken, so a broken byte with a length of 0 cannot hold the
                // loop in place.
                const std::size_t n = std::max<std::size_t>(1, codec::utf8CharLength(line, i));
                const auto one = codec::tryToCp932(line.substr(i, n));
                bytes += one ? *one : codec::toCp932("？");
                i += n;
            }
        }
        bytes += "\r\n";
    }
    try {
        records::replaceFileAtomically(file, bytes);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

} // namespace tmv::exchange
