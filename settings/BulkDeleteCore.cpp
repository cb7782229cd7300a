/*
 * Deletes the chosen customers with their histories in one transaction, builds the lines that
 * record the run, writes such lines to a file and compacts a database. The row table supplies the
 * listed data and picks the master rows to delete, while the key table picks the history rows and
 * the numbers for the high-water marks. File writing and compaction are separate calls that take
 * no part in the transaction, so a failure there does not undo a committed deletion.
 */
#include "settings/BulkDeleteCore.h"
#include "customers/CustStore.h"
#include "extraction/ExtractUtil.h"
#include "extraction/KeyFile.h"
#include "foundation/Dates.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FileOps.h"

namespace tmv::settings {

// The stamp is cut by position: "20240305143000" gives "2024/03/05 14:30", the seconds being
// dropped. A stamp under 12 characters is shown unchanged, which keeps the substr calls inside the
// string.
std::vector<std::string> bulkDeleteHead(std::string_view stamp) {
    const std::string s(stamp);
    const std::string when = s.size() >= 12 ? s.substr(0, 4) + "/" + s.substr(4, 2) + "/" + s.substr(6, 2) +
                                                  " " + s.substr(8, 2) + ":" + s.substr(10, 2)
                                            : s;
    return {"一括削除ログ " + when, "会員番号,初回来店日,お名前,住所,メールアドレス"};
}

std::string bulkDeleteLine(std::int64_t n, const DeletedCustomer& row) {
    // control characters blanked before the blanks at the ends are trimmed
    auto text = [](std::string_view value) {
        return extraction::util::trimHalfBlanks(foundation::SP_LineSafe(value));
    };
    // the date as every list shows it
    return std::to_string(n) + ":," + row.memberNo + "," +
           foundation::SP_FmtDateSlash(extraction::util::trimHalfBlanks(row.firstVisit)) + "," + text(row.name) +
           "," + text(row.address) + "," + text(row.email);
}

BulkDeleteOutcome deleteChosenCustomers(db::Database& work, std::string_view stamp,
                                        const std::function<void(std::int64_t, std::int64_t)>& progress) {
    BulkDeleteOutcome out;
    const std::string keyTable = std::string(kBulkWorkBase) + "_1";
    const std::string rowTable = std::string(kBulkWorkBase) + "_2";
    const std::string keys = "main.\"" + keyTable + "\"";
    try {
        db::Transaction transaction(work);
        std::vector<std::string> lines = bulkDeleteHead(stamp);
        const auto total = work.scalar("SELECT COUNT(*) FROM main.\"" + rowTable + "\"");
        const std::int64_t all = total ? std::get<std::int64_t>(*total) : 0;
        // One line a row plus the two head lines.
        lines.reserve(static_cast<std::size_t>(all) + 2);
        db::Statement rows =
            work.prepare("SELECT M1KaiBan, M1KhSraB, M1KhNamZ, M1KhADD1, M1EmaAdr FROM main.\"" + rowTable +
                         "\" ORDER BY M1KaiBan");
        std::int64_t n = 0;
        while (rows.step()) {
            ++n;
            lines.push_back(
                bulkDeleteLine(n, {rows.text(0), rows.text(1), rows.text(2), rows.text(3), rows.text(4)}));
            if (progress)
                progress(n, all);
        }
        // The freed numbers may still be open on a registration screen: the
        // free-number list offers above them (the highest of each two leading
        // digits; a member number that is no seven-digit number counts for none,
        // and must not hide the highest one beside it).
        db::Statement highest = work.prepare("SELECT MAX(TmpKaiBan) FROM main.\"" + keyTable +
                                             "\" WHERE length(TmpKaiBan) = 7 AND TmpKaiBan NOT GLOB '*[^0-9]*'"
                                             " GROUP BY substr(TmpKaiBan, 1, 2)");
        // One row comes back for each two-digit prefix: keys 1200005, 1200031 and 3400002 raise
        // the mark with 1200031 and 3400002. With seven digits throughout, text order and numeric
        // order agree, so MAX finds the highest number.
        while (highest.step())
            customers::raiseMemberNoHighWater(work, highest.text(0));
        // the customers listed, by their numbers as stored (blank-padded or not)
        out.deleted = work.execute("DELETE FROM \"M1_お客様マスタ\" WHERE M1KaiBan IN (SELECT M1KaiBan FROM main.\"" +
                                   rowTable + "\")");
        work.execute("DELETE FROM \"MB_お客様ＤＭ履歴\" WHERE " + extraction::memberInKeysSql("MBKaiBan", keys));
        work.execute("DELETE FROM \"MC_お客様メール履歴\" WHERE " + extraction::memberInKeysSql("MCKaiBan", keys));
        transaction.commit();
        // Handed over after the commit, so an exception on the way leaves the outcome without
        // lines.
        out.lines = std::move(lines);
        out.ok = true;
    } catch (const db::DbError& e) {
        out.error =
            std::string("お客様情報を削除できませんでした。何も削除していません。\n") +
            (e.busy() ? "他の端末がデータベースを更新中です。しばらくしてからやり直してください。\n" : "") +
            e.what();
        // The master delete may already have set the count when a history delete or the commit
        // fails.
        out.deleted = 0;
    }
    return out;
}

// The whole content is converted in memory before the file is touched, so a character that CP932
// cannot hold leaves the existing file as it was. An empty list writes an empty file.
std::string writeLinesFile(const std::filesystem::path& file, const std::vector<std::string>& lines) {
    std::string content;
    try {
        for (const std::string& line : lines) {
            content += codec::toCp932(foundation::plainTrim(foundation::SP_LineSafe(line)));
            content += "\r\n";
        }
    } catch (const codec::CodecError& e) {
        return file.filename().string() + " に書けない文字があります。\n" + e.what();
    }
    try {
        records::replaceFileAtomically(file, content);
    } catch (const std::exception& e) {
        return file.string() + " を書き込めませんでした。\n" + e.what();
    }
    return {};
}

CompactOutcome compactMasterDb(db::Database& master, int busyWaitMs) {
    CompactOutcome out;
    master.setBusyTimeout(busyWaitMs);
    try {
        master.exec("VACUUM");
        out.ok = true;
    } catch (const db::DbError& e) {
        out.busy = e.busy();
        out.error = e.what();
    }
    // Reached after success and after a DbError alike, because the catch does not rethrow. The
    // value is fixed, not the one the connection had before.
    master.setBusyTimeout(10000);
    return out;
}

} // namespace tmv::settings
