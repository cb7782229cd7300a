#include "excel/lists/CustomerHistory.h"

#include "excel/lists/ListFormat.h"
#include "excel/lists/ListSheets.h"
#include "extraction/DmMaster.h"
#include "extraction/KeyFile.h"
#include "foundation/Databases.h"
#include "foundation/Dates.h"
#include "foundation/TextUtil.h"
#include "platform/db/CacheScope.h"
#include "platform/db/ReadAhead.h"
#include "platform/ui/MessageBox.h"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace tmv::excel {

namespace {
// Pages of cache for a schema read or filled in one pass (the paths down its
// B-trees, with room to spare).
constexpr int kStreamPages = 64;
} // namespace

const CustHistSpec& custHistSpec(CustHistKind kind) {
    static const CustHistSpec dm{CustHistKind::Dm, "TMVYP51X", "お客様ＤＭ履歴", "WorkTMVYP51X"};
    static const CustHistSpec mail{CustHistKind::Mail, "TMVYP52X", "お客様メール履歴", "WorkTMVYP52X"};
    return kind == CustHistKind::Dm ? dm : mail;
}

std::string custHistQuery(const CustHistSpec& spec, std::string_view keyTable) {
    const std::string customers = "main." + db::quoteIdentifier(keyTable) +
                                  " AS k INNER JOIN \"M1_お客様マスタ\" AS c ON " +
                                  extraction::sameMemberSql("c.M1KaiBan", "k.TmpKaiBan");
    if (spec.kind == CustHistKind::Dm)
        return "SELECT c.M1MisBan, c.M1KikBan, c.M1KaiBan, c.M1KhNamH, c.M1KhNamZ, "
               "h.MBDmmBan, h.MBPrnYMD, h.MBPrnHMS, d.M4DmmBan, d.M4KihMem FROM " +
               customers +
               " LEFT JOIN \"MB_お客様ＤＭ履歴\" AS h ON h.MBKaiBan = c.M1KaiBan "
               "LEFT JOIN \"M4_ＤＭマスタ\" AS d ON d.M4DmmBan = h.MBDmmBan "
               "ORDER BY k.TmpKaiBan, h.MBDmmBan, h.MBKaiBan";
    return "SELECT c.M1MisBan, c.M1KikBan, c.M1KaiBan, c.M1KhNamH, c.M1KhNamZ, "
           "h.MCEmlBan, h.MCPrnYMD, h.MCPrnHMS, m.M6EmlBan, m.M6KihMem FROM " +
           customers +
           " LEFT JOIN \"MC_お客様メール履歴\" AS h ON h.MCKaiBan = c.M1KaiBan "
           "LEFT JOIN \"M6_メールマスタ\" AS m ON m.M6EmlBan = h.MCEmlBan "
           "ORDER BY k.TmpKaiBan, h.MCEmlBan, h.MCKaiBan";
}

std::string custHistEntryQuery(const CustHistSpec& spec, std::string_view keyTable) {
    // The key table is scanned in member-number order (no sort); the history
    // is looked up through its member index, and the master, through its key
    // index, only for a member with an entry: a member without entries costs
    // one index search. A member with entries but no master row (deleted
    // after it was chosen) has Null in the last column.
    const bool dm = spec.kind == CustHistKind::Dm;
    const std::string hist = dm ? "\"MB_お客様ＤＭ履歴\"" : "\"MC_お客様メール履歴\"";
    const std::string histKey = dm ? "h.MBKaiBan" : "h.MCKaiBan";
    const std::string entry = dm ? "h.MBDmmBan, h.MBPrnYMD, h.MBPrnHMS" : "h.MCEmlBan, h.MCPrnYMD, h.MCPrnHMS";
    return "SELECT k.TmpKaiBan, " + entry + ", p.M1MisBan, p.M1KikBan, p.M1KhNamH, p.M1KhNamZ, p.M1KaiBan FROM main." +
           db::quoteIdentifier(keyTable) + " AS k LEFT JOIN " + hist + " AS h ON " + extraction::sameMemberSql(histKey, "k.TmpKaiBan") +
           " LEFT JOIN \"M1_お客様マスタ\" AS p ON p.M1KaiBan = " + histKey +
           " ORDER BY k.TmpKaiBan";
}

std::string custHistMemoQuery(const CustHistSpec& spec) {
    return spec.kind == CustHistKind::Dm ? "SELECT M4KihMem FROM \"M4_ＤＭマスタ\" WHERE M4DmmBan = ?1"
                                         : "SELECT M6KihMem FROM \"M6_メールマスタ\" WHERE M6EmlBan = ?1";
}

WorkResult SP_HistListRun(GenContext& ctx, const CustHistSpec& spec) {
    ctx.setTitle(spec.title);
    const extraction::ClassNames names = loadClassNames();
    if (!ctx.book->hasCondSheet()) throw xlsx::XlsxError("元ブック に 抽出条件という名前のシートがない");
    // The key table is filled and then read in member order, and the master
    // is read in that order too: no page is wanted again once passed, so both
    // caches are held to a few pages instead of taking a new page of memory
    // for every page read (see db::CacheScope).
    const db::CacheScope workCache(foundation::WorkDb(), "main", kStreamPages);
    const db::CacheScope masterCache(foundation::WorkDb(), foundation::kMasterSchema, kStreamPages);
    const CustomerJob job = prepareCustomerJob(spec.workBase, names, 99, false);
    // The query reads the key table, the history's member index and the
    // customers' rows each in member order: their files are read 64 KiB at a
    // time where one read follows the one before (a quarter of the reads).
    const db::ReadAhead readAhead(foundation::WorkDb());

    xlsx::Sheet sheet = ctx.book->addItemSheet(spec.title);
    xlsx::Book& book = ctx.book->book();
    std::vector<int> styles(10);
    for (int c = 1; c <= 10; ++c)
        styles[static_cast<std::size_t>(c - 1)] = book.addStyle({"@", 0, false, {}}, sheet.styleAt(2, c));

    auto query = foundation::WorkDb().prepare(custHistEntryQuery(spec, job.keyTable));
    sqlite3_stmt* const q = query.handle();
    // The memo or subject of each number, looked up once per number: a list
    // names few numbers over many rows. Null: the master has no row for it.
    auto memoQuery = foundation::WorkDb().prepare(custHistMemoQuery(spec));
    std::unordered_map<std::string, std::optional<std::string>> memos;
    const auto memoOf = [&](const std::string& number) -> const std::optional<std::string>& {
        auto found = memos.find(number);
        if (found != memos.end()) return found->second;
        memoQuery.reset();
        memoQuery.bindView(1, number);
        std::optional<std::string> memo;
        if (memoQuery.step()) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(memoQuery.handle(), 0));
            memo.emplace(foundation::SP_TrimBlanks(std::string_view(
                text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(memoQuery.handle(), 0)))));
        }
        memoQuery.reset();
        return memos.emplace(number, std::move(memo)).first->second;
    };
    // A column of the current row in place ("" for Null), valid until the next step.
    const auto column = [q](int c) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(q, c));
        return std::string_view(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(q, c)));
    };
    // The cells of a row are kept from row to row, their texts overwritten.
    std::vector<xlsx::Cell> cells(10);
    const auto put = [&](std::size_t c, std::string_view text) {
        xlsx::Cell& cell = cells[c];
        cell.kind = text.empty() ? xlsx::Cell::Kind::Empty : xlsx::Cell::Kind::Text;
        cell.style = text.empty() ? -1 : styles[c];
        cell.text.assign(text);
    };
    // One customer's entries, gathered to be put in number order (the
    // history's index gives them in the order they were added). The slots
    // are kept from customer to customer, their texts overwritten.
    struct Entry {
        std::string number, date, time;
    };
    std::vector<Entry> entries;
    std::vector<const Entry*> ordered;
    std::int32_t row = 1, done = 0;
    const auto total = static_cast<std::int32_t>(job.count);
    bool anyWritten = false;
    std::string member; // the customer of the previous query row
    std::string shop, machine, kana, name;
    // The texts of the previous entry's date and time, kept: the entries of
    // one DM or mail run share them.
    std::optional<std::string> lastDate, lastTime;
    std::string dateText, weekday, timeText;
    bool more = query.step();
    while (more) {
        // a new customer
        if (row > kCustHistRowLimit) {
            ui::showMessage("63000 件を超えたためこれで中止します");
            break;
        }
        ++done;
        ctx.tickPaced(done, total);
        member.assign(column(0));
        std::size_t count = 0;
        for (; more && column(0) == member; more = query.step()) {
            // a customer without entries, or no longer in the master
            if (sqlite3_column_type(q, 1) == SQLITE_NULL || sqlite3_column_type(q, 8) == SQLITE_NULL) continue;
            if (count == 0) { // the customer's own columns, the same on each of its entries
                shop.assign(column(4));
                machine.assign(column(5));
                kana = foundation::SP_TrimBlanks(column(6));
                name = foundation::SP_TrimBlanks(column(7));
            }
            if (count == entries.size()) entries.emplace_back();
            Entry& e = entries[count++];
            e.number.assign(column(1));
            e.date.assign(column(2));
            e.time.assign(column(3));
        }
        if (count == 0) continue;
        ordered.clear();
        for (std::size_t i = 0; i < count; ++i) ordered.push_back(&entries[i]);
        std::stable_sort(ordered.begin(), ordered.end(),
                         [](const Entry* a, const Entry* b) { return a->number < b->number; });
        bool firstOfCustomer = true;
        for (const Entry* e : ordered) {
            row += (firstOfCustomer && anyWritten) ? 2 : 1;
            if (e->date != lastDate) {
                lastDate.emplace(e->date);
                dateText = foundation::SP_FmtDateSlash(e->date);
                weekday = SP_WeekdayName(e->date);
            }
            if (e->time != lastTime) {
                lastTime.emplace(e->time);
                timeText = SP_FmtTimeHM(e->time);
            }
            put(0, shop);
            put(1, machine);
            put(2, member);
            put(3, firstOfCustomer ? std::string_view(kana) : std::string_view());
            put(4, firstOfCustomer ? std::string_view(name) : std::string_view());
            put(5, e->number);
            put(6, dateText);
            put(7, weekday);
            put(8, timeText);
            const std::optional<std::string>& memo = memoOf(e->number);
            put(9, memo ? std::string_view(*memo) : extraction::kNotRegistered);
            sheet.appendRow(row, cells);
            firstOfCustomer = false;
            anyWritten = true;
        }
    }

    xlsx::Sheet cond = ctx.book->condSheet();
    cond.setCell(1, 3, xlsx::Cell::str(spec.title));
    cond.setCell(2, 3, xlsx::Cell::str("抽出条件"));
    int r = 2;
    for (const auto& line : job.conditions) {
        ++r;
        for (int c = 0; c < 4; ++c) cond.setCell(r, 3 + c, xlsx::Cell::str(line[static_cast<std::size_t>(c)]));
    }
    cond.autoFitColumns();
    return WorkResult::Done;
}

int custHistMain(CustHistKind kind) {
    const CustHistSpec& spec = custHistSpec(kind);
    return SP_ListGenMain({spec.code, "TMVYP01", [&spec](GenContext& ctx) { return SP_HistListRun(ctx, spec); }, false});
}

} // namespace tmv::excel
