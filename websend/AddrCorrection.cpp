/*
 * Keeps the settings of the correction in a record file and does its database work: choosing
 * customers, setting the flag in bulk, building list rows and writing one customer.
 * buildCorrectionTables has to run first, since it creates the table whose name bulkSetMailNotice
 * and correctionRows then take. That table fixes who was chosen, while flags and addresses are
 * written to the master, so both write paths find out whether a customer is still there. The list
 * rows form a chain of text: customerListRow makes one, firstCorrectionRow appends the changes,
 * and laterCorrectionRow cuts that part off again and puts the new values there.
 */
#include "websend/AddrCorrection.h"

#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/records/FixedRecord.h"
#include "platform/records/Permissions.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tmv::websend {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kPrmLength = 2560;

// Half-width blanks only; full-width blanks stay. "  a b " gives b = 2 and e = 5, so "a b"; a text
// of blanks ends with b == e and gives "".
std::string trimHalf(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ')
        ++b;
    while (e > b && s[e - 1] == ' ')
        --e;
    return std::string(s.substr(b, e - b));
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// Blanks that count as no address: half-width, full-width blanks and NULs.
constexpr const char* kBlankSet = "' ' || char(12288) || char(0)";

} // namespace

Wbxl210Prm loadWbxl210Prm(const fs::path& file) {
    Wbxl210Prm prm;
    records::FixedRecord rec(kPrmLength);
    if (!fs::exists(file)) {
        // The open of the state file makes it, empty.
        if (const int fd = records::openOrCreate(file, O_WRONLY); fd >= 0)
            ::close(fd);
        return prm;
    }
    // A file without a first record, such as one just created, gives the same empty fields as a
    // missing file.
    if (!records::readRecord(file, 1, rec))
        return prm;
    // The fields lie end to end: 1 + 12 + 1 + 1 + 1 + 1 = 17 bytes. saveWbxl210Prm has to keep the
    // same offsets and widths.
    prm.target = rec.trimmedText(0, 1);
    prm.mailNo = rec.trimmedText(1, 12);
    prm.listOrder = rec.trimmedText(13, 1);
    prm.filter = rec.trimmedText(14, 1);
    prm.action = rec.trimmedText(15, 1);
    prm.bulkState = rec.trimmedText(16, 1);
    return prm;
}

bool saveWbxl210Prm(const fs::path& file, const Wbxl210Prm& prm) {
    try {
        records::FixedRecord rec(kPrmLength);
        // The old record is read first so that the bytes from offset 17 on are written back as
        // they were.
        records::readRecord(file, 1, rec);
        // Each value is cut to its width in bytes, so a long entry cannot run into the next field.
        auto put = [&](std::size_t offset, std::size_t width, const std::string& value) {
            rec.setText(offset, width, codec::cutBytes(value, width));
        };
        put(0, 1, prm.target);
        put(1, 12, prm.mailNo);
        put(13, 1, prm.listOrder);
        put(14, 1, prm.filter);
        put(15, 1, prm.action);
        put(16, 1, prm.bulkState);
        records::writeRecord(file, 1, rec);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

CorrectionTables buildCorrectionTables(db::Database& work, std::string_view filter, std::string_view target,
                                       std::string_view mailNo) {
    CorrectionTables out;
    // Both tables go, even when only the first is rebuilt, so no mail table of an earlier run
    // stays behind.
    work.dropTableIfExists(kCorrectionTableAll);
    work.dropTableIfExists(kCorrectionTableMail);
    const std::string select = "CREATE TABLE \"WrkWBXL210_1\" AS SELECT M1KaiBan, M1MisBan, M1KikBan, M1KhNamZ, "
                               "M1EmaAdr FROM \"M1_お客様マスタ\"";
    if (filter == "4")
        work.exec(select);
    else
        work.execute(select + " WHERE M1EmaOsr = ?1", {std::string(filter)});
    // The actions read the table in member order and by member ranges.
    work.exec("CREATE INDEX \"WrkWBXL210_1_KaiBan\" ON \"WrkWBXL210_1\" (M1KaiBan)");
    out.total = std::get<std::int64_t>(
        work.scalar("SELECT COUNT(*) AS \"件数\" FROM \"WrkWBXL210_1\"").value_or(std::int64_t{0}));
    // With nobody chosen, table stays "" and the join is not made.
    if (out.total == 0)
        return out;
    if (target == "2") {
        out.table = std::string(kCorrectionTableAll);
        return out;
    }
    // The join keeps just the customers with a history row for this mail number; the count below
    // then replaces the one taken from the first table.
    work.execute("CREATE TABLE \"WrkWBXL210_2\" AS SELECT W.M1KaiBan, W.M1MisBan, W.M1KikBan, W.M1KhNamZ, "
                 "W.M1EmaAdr, H.MCEmlBan, H.MCKaiBan, H.MCPrnYMD, H.MCPrnHMS FROM \"WrkWBXL210_1\" AS W "
                 "JOIN \"MC_お客様メール履歴\" AS H ON H.MCKaiBan = W.M1KaiBan WHERE H.MCEmlBan = ?1",
                 {std::string(mailNo)});
    work.exec("CREATE INDEX \"WrkWBXL210_2_KaiBan\" ON \"WrkWBXL210_2\" (M1KaiBan)");
    out.total = std::get<std::int64_t>(
        work.scalar("SELECT COUNT(*) AS \"件数\" FROM \"WrkWBXL210_2\"").value_or(std::int64_t{0}));
    out.table = out.total > 0 ? std::string(kCorrectionTableMail) : std::string();
    return out;
}

BulkOutcome bulkSetMailNotice(db::Database& work, std::string_view table, std::string_view state,
                              const std::function<void(std::int64_t, std::int64_t)>& progress) {
    BulkOutcome out;
    const std::string t = db::quoteIdentifier(table);
    try {
        // The keys are read in full, and the SELECT is closed at the end of this block, before the
        // first UPDATE runs.
        std::vector<std::string> keys;
        {
            auto st = work.prepare("SELECT M1KaiBan FROM " + t + " WHERE M1KaiBan IS NOT NULL ORDER BY M1KaiBan");
            while (st.step())
                keys.push_back(st.text(0));
        }
        const auto total = static_cast<std::int64_t>(keys.size());
        const std::string range = "SELECT M1KaiBan FROM " + t + " WHERE M1KaiBan BETWEEN ?2 AND ?3";
        // The NOT clause holds back a customer only when state is "1" and the address is blank;
        // COALESCE makes a NULL address count as blank. States "2" and "3" are set whatever the
        // address is.
        auto set = work.prepare("UPDATE \"M1_お客様マスタ\" SET M1EmaOsr = ?1 WHERE M1KaiBan IN (" + range +
                                ") AND NOT (?1 = '1' AND TRIM(COALESCE(M1EmaAdr, ''), " + kBlankSet + ") = '')");
        // Uses the parameter numbers of the UPDATE, so ?1 does not occur here and only 2 and 3 are
        // bound.
        auto present = work.prepare("SELECT COUNT(*) FROM " + t + " AS W WHERE W.M1KaiBan BETWEEN ?2 AND ?3 AND "
                                    "EXISTS (SELECT 1 FROM \"M1_お客様マスタ\" AS M WHERE M.M1KaiBan = W.M1KaiBan)");
        constexpr std::size_t kBatch = 5000;
        for (std::size_t from = 0; from < keys.size(); from += kBatch) {
            // Index of the last key in the batch, inclusive because BETWEEN is. With 12,000 keys
            // the batches are 0-4999, 5000-9999 and 10000-11999.
            const std::size_t to = std::min(keys.size(), from + kBatch) - 1;
            db::Transaction tx(work);
            set.reset();
            set.bindAll({std::string(state), keys[from], keys[to]});
            set.run();
            const std::int64_t written = work.changes();
            present.reset();
            present.bind(2, keys[from]);
            present.bind(3, keys[to]);
            present.step();
            const std::int64_t found = present.int64(0);
            present.reset();
            tx.commit();
            out.written += written;
            // Work rows of the batch less those still in the master: 5,000 keys with 4,998 found
            // add 2. Customers held back for a blank address are found too, so they count neither
            // as written nor as missing.
            out.missing += static_cast<std::int64_t>(to - from + 1) - found;
            if (progress)
                progress(static_cast<std::int64_t>(to + 1), total);
        }
        out.ok = true;
    } catch (const db::DbError& e) {
        // Batches committed before the failure stay in the master, and written and missing still
        // hold their counts.
        out.ok = false;
        out.error = std::string("お客様情報を更新できませんでした。\n") + e.what();
    }
    return out;
}

std::vector<CorrectionRow> correctionRows(db::Database& work, std::string_view table) {
    std::vector<CorrectionRow> rows;
    auto st = work.prepare("SELECT M1KaiBan, M1MisBan, M1KikBan, M1KhNamZ, M1EmaAdr FROM " +
                           db::quoteIdentifier(table) + " WHERE M1KaiBan IS NOT NULL ORDER BY M1KaiBan");
    // The columns fill CorrectionRow by position, so the SELECT has to keep the order of its
    // fields, member first.
    while (st.step())
        rows.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.text(4)});
    return rows;
}

std::string customerListRow(std::int64_t counter, const CorrectionRow& row) {
    char number[32];
    // Right-aligned in 5 places: 12 gives "   12". A count above 99999 gets wider and moves the
    // rest of the row to the right.
    std::snprintf(number, sizeof number, "%5lld", static_cast<long long>(counter));
    // The name: full-width, then padded with full-width blanks / cut to 10 characters.
    std::string wide = codec::toWide(row.name);
    std::string name;
    int chars = 0;
    for (std::size_t i = 0; i < wide.size() && chars < 10; ++chars) {
        // At least one byte is taken each time, so a length of 0 cannot keep the loop from moving
        // on.
        const std::size_t n = std::max<std::size_t>(1, codec::utf8CharLength(wide, i));
        name += wide.substr(i, n);
        i += n;
    }
    // Goes on from the count the loop above reached: a name of 4 characters gets 6 full-width
    // blanks.
    for (; chars < 10; ++chars)
        name += "　";
    return std::string(number) + ":" + row.shop + "-" + row.terminal + "-" + row.member + " " + name + " " +
           foundation::SP_TrimBlanks(row.address);
}

std::string firstCorrectionRow(const std::string& listRow, const CorrValues& before, const CorrValues& after) {
    // Only the fields that differ are appended. A row with an empty address ends in a half-width
    // blank, which rtrim removes before the arrow.
    std::string out = rtrim(listRow) + " ---> ";
    if (after.address != before.address)
        out += foundation::SP_TrimBlanks(after.address) + " ";
    if (after.flag != before.flag)
        out += "メールお知らせ " + before.flag + "->" + after.flag + " ";
    if (after.kind != before.kind)
        out += "メール種類 " + before.kind + "->" + after.kind + " ";
    return out;
}

std::string laterCorrectionRow(const std::string& correctedRow, const CorrValues& after) {
    const auto arrow = correctedRow.find(" ---> ");
    // Cutting at the arrow keeps the row from growing with each further correction. All three new
    // values follow, since no earlier values are passed in to compare with.
    const std::string head = arrow == std::string::npos ? correctedRow : correctedRow.substr(0, arrow);
    return head + " ---> " + foundation::SP_TrimBlanks(after.address) + " " + "メールお知らせ " + after.flag + " " +
           "メール種類 " + after.kind + " ";
}

std::optional<CustomerMail> readCustomerMail(db::Database& work, std::string_view member) {
    auto st = work.prepare("SELECT M1KaiBan, M1MisBan, M1KikBan, M1KhNamZ, M1EmaOsr, M1EmaAdr, M1EmaSbt "
                           "FROM \"M1_お客様マスタ\" WHERE M1KaiBan = ?1");
    st.bind(1, member);
    if (!st.step())
        return std::nullopt;
    // Filled by position; writeCorrection compares the whole struct, so the columns must follow
    // the order of its fields.
    return CustomerMail{st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5), st.text(6)};
}

bool writeCorrection(db::Database& work, std::string_view member, const CorrValues& values, bool& missing,
                     const CustomerMail* shown, bool* changed) {
    db::Transaction tx(work);
    if (changed)
        *changed = false;
    // The row is read again and compared in the same transaction as the UPDATE. A row that is gone
    // sets missing, one that differs in any of the seven fields sets changed, and both return
    // before anything is written.
    if (shown) {
        const std::optional<CustomerMail> now = readCustomerMail(work, member);
        missing = !now;
        if (now && *now != *shown && changed)
            *changed = true;
        if (!now || *now != *shown)
            return false;
    }
    const auto written =
        work.execute("UPDATE \"M1_お客様マスタ\" SET M1EmaOsr = ?1, M1EmaAdr = ?2, M1EmaSbt = ?3 "
                     "WHERE M1KaiBan = ?4",
                     {values.flag, trimHalf(values.address), values.kind, std::string(member)});
    tx.commit();
    // The UPDATE is keyed on the member number, so no changed row means that the customer is not
    // in the master.
    missing = written == 0;
    return !missing;
}

} // namespace tmv::websend
