#include "extraction/ExtractRun.h"

#include "extraction/ConditionClauses.h"
#include "extraction/CustMstRec.h"
#include "extraction/ExtractError.h"
#include "extraction/ExtractUtil.h"
#include "extraction/KeyFile.h"
#include "platform/records/FileOps.h"
#include "foundation/Dates.h"
#include "foundation/TextUtil.h"
#include "platform/db/CacheScope.h"
#include "platform/db/FillingInsert.h"
#include "platform/db/ReadAhead.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <system_error>
#include <variant>
#include <vector>

namespace tmv::extraction {
namespace {

struct ColumnDef {
    std::string name;
    std::string type;
};

// The work tables live in the connection's temporary store.
std::string table(std::string_view name) {
    return "temp." + db::quoteIdentifier(name);
}
std::string master() {
    return db::quoteIdentifier(kCustMstTable);
}

std::string columnList(const std::vector<ColumnDef>& columns, std::string_view prefix = {}) {
    std::string s;
    for (const auto& c : columns)
        s += (s.empty() ? "" : ", ") + std::string(prefix) + c.name;
    return s;
}

// A work table keyed by its first column.
void createWorkTable(db::Database& work, std::string_view name, const std::vector<ColumnDef>& columns) {
    std::string sql = "CREATE TABLE " + table(name) + " (";
    for (const auto& c : columns)
        sql += c.name + " " + c.type + (&c == &columns.front() ? " NOT NULL" : "") + ", ";
    sql += "CONSTRAINT FRMKEY PRIMARY KEY (" + columns.front().name + ")) WITHOUT ROWID";
    work.exec(sql);
}

std::vector<db::Value> params(std::initializer_list<db::Value> values) {
    return values;
}

// While alive, holds the page cache of the attached database that the
// customer master is read from to a few pages, for a statement that reads
// the master once from end to end: every page it reads would otherwise be
// kept, filling the cache (2 MiB by default, a page fault for each new page)
// with pages that the scan never reads again. A few pages still hold the path
// down the table's B-tree. The cache size is set back when it ends; the cache
// is left as it is when the master is a table of the work database itself.
// The master's file is read ahead meanwhile (db::ReadAhead: 64 KiB a read
// instead of one page), whichever database holds it.
class MasterScanCache {
public:
    explicit MasterScanCache(db::Database& work) {
        try {
            // The schema that the plain table name reaches: temp, main, then
            // the attached ones in the order they were attached.
            std::string schema;
            {
                auto holder = work.prepare("SELECT d.name FROM pragma_database_list AS d WHERE EXISTS (SELECT 1 "
                                           "FROM pragma_table_list AS t WHERE t.schema = d.name AND t.name = ?1) "
                                           "ORDER BY d.name <> 'temp', d.seq LIMIT 1");
                holder.bind(1, kCustMstTable);
                if (holder.step())
                    schema = holder.text(0);
            }
            if (schema.empty() || schema == "temp")
                return;
            readAhead_.emplace(work, schema);
            if (schema != "main")
                cache_.emplace(work, schema, kPages);
        } catch (const db::DbError&) {
            // Only the cost changes: the scan runs with the cache as it is.
        }
    }
    MasterScanCache(const MasterScanCache&) = delete;
    MasterScanCache& operator=(const MasterScanCache&) = delete;

private:
    static constexpr int kPages = 64;
    std::optional<db::ReadAhead> readAhead_;
    std::optional<db::CacheScope> cache_;
};

// Member numbers gathered one by one, then put into the order of ORDER BY
// M1KaiBan (bytewise; the master gives them mostly in that order already,
// which is checked before sorting).
//
// A number of up to eight bytes without a NUL (every member number the master
// holds) is kept packed into one 64-bit number: its bytes from the highest
// down, zero-padded, so that the packed numbers compare as the texts do (a
// number that is the start of another packs smaller). That is 8 bytes a
// member in one array, sorted as integers when it is not in order already (a
// quarter of the time of comparing texts), and nothing else to allocate: a
// run over 100,000 customers touches 800 KB for its set. The first text that
// does not pack turns the list into one of texts (a buffer of the bytes and
// their ends), sorted as texts.
class MemberList {
public:
    void reserve(std::size_t members) {
        if (!texts_)
            packed_.reserve(members);
    }
    void add(std::string_view member) {
        if (!texts_) {
            if (const auto key = pack(member)) {
                packed_.push_back(*key);
                return;
            }
            toTexts();
        }
        bytes_.append(member);
        ends_.push_back(bytes_.size());
    }
    void sort() {
        if (!texts_) {
            sortedPacked_.clear();
            inOrder_ = std::is_sorted(packed_.begin(), packed_.end());
            if (!inOrder_) {
                sortedPacked_ = packed_; // the added order stays for a random pick
                std::sort(sortedPacked_.begin(), sortedPacked_.end());
            }
            return;
        }
        views_.clear();
        views_.reserve(ends_.size());
        forEachAdded([&](std::string_view v) { views_.push_back(v); });
        if (!std::is_sorted(views_.begin(), views_.end()))
            std::sort(views_.begin(), views_.end());
    }
    std::size_t size() const { return texts_ ? ends_.size() : packed_.size(); }
    // After sort(), in member-number order.
    template <typename F> void forEachSorted(F&& f) const {
        if (texts_) {
            for (const std::string_view v : views_)
                f(v);
            return;
        }
        char text[8];
        for (const std::uint64_t key : inOrder_ ? packed_ : sortedPacked_)
            f(unpack(key, text));
    }
    // In the order they were added.
    template <typename F> void forEachAdded(F&& f) const {
        if (!texts_) {
            char text[8];
            for (const std::uint64_t key : packed_)
                f(unpack(key, text));
            return;
        }
        std::size_t begin = 0;
        for (const std::size_t end : ends_) {
            f(std::string_view(bytes_.data() + begin, end - begin));
            begin = end;
        }
    }

private:
    static std::optional<std::uint64_t> pack(std::string_view v) {
        if (v.size() > 8)
            return std::nullopt;
        std::uint64_t key = 0;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const auto byte = static_cast<unsigned char>(v[i]);
            if (byte == 0)
                return std::nullopt;
            key |= std::uint64_t{byte} << (56 - 8 * i);
        }
        return key;
    }
    static std::string_view unpack(std::uint64_t key, char (&text)[8]) {
        std::size_t n = 0;
        for (; n < 8; ++n) {
            const char c = static_cast<char>(key >> (56 - 8 * n));
            if (c == 0)
                break;
            text[n] = c;
        }
        return std::string_view(text, n);
    }
    void toTexts() {
        texts_ = true;
        ends_.reserve(packed_.capacity());
        char text[8];
        for (const std::uint64_t key : packed_) {
            bytes_.append(unpack(key, text));
            ends_.push_back(bytes_.size());
        }
        std::vector<std::uint64_t>().swap(packed_);
    }

    bool texts_ = false;
    bool inOrder_ = true;
    std::vector<std::uint64_t> packed_, sortedPacked_;
    std::string bytes_;
    std::vector<std::size_t> ends_;
    std::vector<std::string_view> views_;
};

// The state of one run: the working set and its columns.
//
// The working set starts as the customers of the master that the main
// condition chooses, without a table of its own ("pending"): a run without
// rank or age makes Work抽出A at once, with the exclusions and the purpose in
// the same statement; a run with rank or age waits, so that an and-also rank
// or age step can make its target straight from its own work table, looking
// up only those customers in the master, instead of copying every chosen
// customer first. Work抽出A is then made only when a step needs the set
// itself (an include or exclude merge, or the exclusions at the end).
class Run {
public:
    // `keys`: the key file that the run will write, when it writes one of
    // every member (not a random pick); `countOnly`: no key file at all.
    // Either lets the master's members stream past instead of being kept.
    Run(db::Database& work, const ExtractCondRec& cond, const ExtractWhere& where, Purpose purpose,
        std::string today, ExtractKeyFileWriter* keys, bool countOnly)
        : work_(work), cond_(cond), where_(where), purpose_(purpose), today_(std::move(today)), keys_(keys),
          countOnly_(countOnly) {}

    // Also those that a work database of an earlier build still holds.
    // One look at both schemas, then a drop only for the tables that are there.
    void dropWorkTables() {
        const std::string_view names[] = {kWorkSetTable, kWorkRankTable, kWorkRankSetTable, kWorkAgeTable,
                                          kWorkAgeSetTable};
        std::vector<std::pair<bool, std::string>> drops;
        {
            auto present = work_.prepare(
                "SELECT 1, name FROM temp.sqlite_master WHERE type = 'table' AND name IN (?1, ?2, ?3, ?4, ?5) "
                "UNION ALL SELECT 0, name FROM main.sqlite_master WHERE type = 'table' AND "
                "name IN (?1, ?2, ?3, ?4, ?5)");
            for (int i = 0; i < 5; ++i)
                present.bind(i + 1, names[i]);
            while (present.step())
                drops.emplace_back(present.int64(0) != 0, present.text(1));
        }
        for (const auto& [temporary, name] : drops) {
            if (temporary)
                work_.exec("DROP TABLE " + table(name));
            else
                work_.dropTableIfExists(name);
        }
    }

    bool rankUsed() const { return usedMode(cond_[slot::kRankMode]); }
    bool ageUsed() const { return usedMode(cond_[slot::kAgeMode]); }

    // Steps 1 and 2: the members chosen by the main condition, keyed by member
    // number. Without a rank or age step between, the exclusions and the
    // purpose are applied in the same statement.
    void chooseMain() {
        if (!rankUsed() && !ageUsed())
            materialize(true);
    }

    // Step 3: positions by purchase total, highest first, over the whole
    // customer master; equal totals in member-number order, no total last.
    // The positions are read from the master's rank index.
    std::string rankStep() {
        if (!rankUsed())
            return "NG";
        std::int64_t from = foundation::SP_ToLongSafe(cond_[slot::kRankFrom]);
        std::int64_t to = foundation::SP_ToLongSafe(cond_[slot::kRankTo]);
        if (from == 0)
            from = 1;
        if (to == 0)
            to = 999999;
        from = std::max<std::int64_t>(from, 1);
        const std::int64_t count = std::max<std::int64_t>(to - from + 1, 0); // LIMIT -1 would be no limit
        if (cond_[slot::kRankMode] == kModeAndAlso && pending_ && !ageUsed()) {
            rankLast(count, from - 1);
            return "NG"; // the age step's word stands in the result
        }
        const std::vector<ColumnDef> columns = {{"TmpKaiBan", "TEXT"}};
        createWorkTable(work_, kWorkRankTable, columns);
        std::int64_t added = 0;
        if (to >= from) {
            added =
                work_.execute(insertInto_ + table(kWorkRankTable) + " (TmpKaiBan) SELECT M1KaiBan FROM " +
                                  master() + " ORDER BY M1SakRgk DESC, M1KaiBan LIMIT ? OFFSET ?",
                              params({to - from + 1, from - 1}));
        }
        merge(cond_[slot::kRankMode], kWorkRankTable, columns, kWorkRankSetTable);
        return added > 0 ? "OK" : "NG";
    }

    // Step 4: estimated ages over the whole customer master.
    std::string ageStep() {
        if (!ageUsed())
            return "NG";
        const std::int64_t from = foundation::SP_ToIntSafe(cond_[slot::kAgeFrom]);
        std::int64_t to = foundation::SP_ToIntSafe(cond_[slot::kAgeTo]);
        if (to == 0)
            to = 99;
        const std::vector<ColumnDef> columns = {{"TmpKaiBan", "TEXT"},
                                                {"TmpKhBart", "TEXT"},
                                                {"TmpKhSraB", "TEXT"},
                                                {"TmpKhNenS", "TEXT"},
                                                {"TmpCulkNr", "INTEGER"}};
        createWorkTable(work_, kWorkAgeTable, columns);
        std::int64_t added = 0;
        {
            const MasterScanCache scanCache(work_); // one pass over the master
            added = work_.execute(
                insertInto_ + table(kWorkAgeTable) + " (" + columnList(columns) +
                    ") SELECT M1KaiBan, M1KhBart, M1KhSraB, M1KhNenS, age FROM (SELECT M1KaiBan, M1KhBart, "
                    "M1KhSraB, M1KhNenS, tmv_extract_age(M1KhBart, M1KhSraB, M1KhNenS, ?) AS age FROM " +
                    master() + " LIMIT -1) WHERE age >= ? AND age <= ?", // LIMIT: one age a customer
                params({todayNumber(), from, to}));
        }
        merge(cond_[slot::kAgeMode], kWorkAgeTable, columns, kWorkAgeSetTable);
        return added > 0 ? "OK" : "NG";
    }

    // Step 5: judged on the customers' rows in the master, so that members a
    // rank or age condition added are excluded like every other. A set still
    // pending is made here with the exclusions and the purpose applied.
    void exclude() {
        if (pending_)
            materialize(true);
        if (!excludeApplied_ && !where_.exclude.empty())
            work_.execute("DELETE FROM " + setTable() + " WHERE EXISTS (SELECT 1 FROM " + master() +
                              " AS m WHERE m.M1KaiBan = " + setTable() + ".M1KaiBan AND (" +
                              where_.exclude.sql + "))",
                          where_.exclude.params);
    }

    // Step 6: a customer takes part only with consent "1" in the master; Null
    // is no consent.
    void purpose() {
        if (excludeApplied_ || !consentColumn(purpose_))
            return;
        work_.exec("DELETE FROM " + setTable() + " WHERE NOT EXISTS (SELECT 1 FROM " + master() +
                   " AS m WHERE m.M1KaiBan = " + setTable() + ".M1KaiBan AND m." + consentColumn(purpose_) +
                   " = '1')");
    }

    // Step 7.
    std::int64_t count() {
        if (streamed_)
            return streamedCount_;
        if (collected_)
            return static_cast<std::int64_t>(members_.size());
        auto value = work_.scalar("SELECT COUNT(*) FROM " + setTable());
        return value ? std::get<std::int64_t>(*value) : 0;
    }

    // Step 8: every member of the working set, or a random pick of `planned`
    // of them, in member-number order.
    void collectKeys(ExtractKeyFileWriter& writer) {
        if (streamed_)
            return; // they went into the key file as the query gave them
        if (!collected_) {
            readKeys(set_, writer);
            return;
        }
        members_.forEachSorted([&](std::string_view member) { writer.add(member); });
    }

    void collectRandomKeys(ExtractKeyFileWriter& writer, std::int32_t planned, std::uint64_t seed) {
        if (collected_)
            storeCollected();
        std::mt19937_64 engine(seed);
        registerRandom(&engine);
        work_.exec("ALTER TABLE " + setTable() + " ADD COLUMN RANS INTEGER");
        work_.exec("UPDATE " + setTable() + " SET RANS = tmv_extract_random()");
        registerRandom(nullptr);
        work_.exec("DROP TABLE IF EXISTS " + table(kWorkPickTable));
        work_.dropTableIfExists(kWorkPickTable);
        createWorkTable(work_, kWorkPickTable, {{"M1KaiBan", "TEXT"}});
        // Ties of RANS go by member number, so the pick never exceeds the plan.
        work_.execute(insertInto_ + table(kWorkPickTable) + " (M1KaiBan) SELECT M1KaiBan FROM " +
                          setTable() + " ORDER BY RANS, M1KaiBan LIMIT ?",
                      params({static_cast<std::int64_t>(planned)}));
        readKeys(std::string(kWorkPickTable), writer);
    }

    static const char* consentColumn(Purpose purpose) {
        if (purpose == Purpose::DM)
            return "M1DmmOsr";
        if (purpose == Purpose::EL)
            return "M1EmaOsr";
        return nullptr;
    }

private:
    std::int64_t todayNumber() const { return static_cast<std::int64_t>(foundation::numericValue(today_)); }

    static bool usedMode(const std::string& mode) {
        return mode == kModeInclude || mode == kModeAndAlso || mode == kModeExclude;
    }

    // An and-also rank with nothing after it but the exclusions and the
    // purpose: the positions, narrowed by the main condition, the exclusions
    // and the purpose, are the run's last set (Work抽出3), chosen in one
    // statement that looks up in the master only the members of the range.
    // No Work抽出2 is made: nothing would read it.
    void rankLast(std::int64_t count, std::int64_t offset) {
        set_ = std::string(kWorkRankSetTable);
        setColumns_ = {{"M1KaiBan", "TEXT"}};
        pending_ = false;
        excludeApplied_ = true;
        const Filter filter = setFilter(true);
        std::string sql = "SELECT r.TmpKaiBan FROM (SELECT M1KaiBan AS TmpKaiBan FROM " + master() +
                          " ORDER BY M1SakRgk DESC, M1KaiBan LIMIT ? OFFSET ?) AS r";
        std::vector<db::Value> values = params({count, offset});
        if (!filter.sql.empty()) {
            sql += " CROSS JOIN " + master() + " AS m ON m.M1KaiBan = r.TmpKaiBan WHERE " + filter.sql;
            values.insert(values.end(), filter.values.begin(), filter.values.end());
        }
        // The range bounds the set: its list is sized once (pages untouched
        // by fewer members cost nothing).
        members_.reserve(static_cast<std::size_t>(std::min<std::int64_t>(count, std::int64_t{1} << 22)));
        collect(sql, values);
    }

    // The terms that choose the customers of a set from their rows in the
    // master: the main condition and, for the last set, the exclusions and
    // the purpose. Empty when every customer is chosen.
    struct Filter {
        std::string sql;
        std::vector<db::Value> values;
    };
    Filter setFilter(bool last) const {
        Filter filter;
        const auto add = [&](const std::string& term) {
            filter.sql += (filter.sql.empty() ? "" : " AND ") + term;
        };
        if (!where_.main.empty()) {
            add("(" + where_.main.sql + ")");
            filter.values = where_.main.params;
        }
        if (last && !where_.exclude.empty()) {
            add("NOT coalesce((" + where_.exclude.sql + "), 0)");
            filter.values.insert(filter.values.end(), where_.exclude.params.begin(), where_.exclude.params.end());
        }
        if (last && consentColumn(purpose_))
            add(std::string(consentColumn(purpose_)) + " = '1'");
        return filter;
    }

    // The run's last set: the members the query answers are taken as they
    // come and sorted here, for the count and the key file. The set is not
    // stored as a table (writing it cost about a fifth of the run); a random
    // pick stores it first (storeCollected).
    void collect(const std::string& sql, const std::vector<db::Value>& values) {
        auto statement = work_.prepare(sql);
        statement.bindAll(values);
        sqlite3_stmt* row = statement.handle();
        while (statement.step()) {
            // The text in place: no copy per member but the one into the list.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
            members_.add(std::string_view(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(row, 0))));
        }
        members_.sort();
        collected_ = true;
    }

    // The last set counted, and written into the key file as the query gives
    // it, while the members come in member-number order: a master filled in
    // that order gives them so by its row ids, and then nothing is kept per
    // member (no list to grow, fault in and sort). The first member out of
    // order ends the attempt: the key file is emptied again and the answer is
    // false, for the caller to gather and sort them (collect). A count alone
    // needs no order.
    bool stream(const std::string& sql, const std::vector<db::Value>& values) {
        auto statement = work_.prepare(sql);
        statement.bindAll(values);
        sqlite3_stmt* row = statement.handle();
        std::int64_t count = 0;
        std::string previous;
        while (statement.step()) {
            ++count;
            if (!keys_)
                continue;
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
            const std::string_view member(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(row, 0)));
            if (count > 1 && !(std::string_view(previous) < member)) {
                keys_->restart();
                return false;
            }
            keys_->add(member);
            previous.assign(member);
        }
        streamed_ = true;
        streamedCount_ = count;
        return true;
    }

    // The collected last set as a plain table of its name, in the order the
    // query gave the members.
    void storeCollected() {
        work_.exec("CREATE TABLE " + setTable() + " (M1KaiBan TEXT NOT NULL)");
        auto insert = work_.prepare("INSERT INTO " + setTable() + " (M1KaiBan) VALUES (?)");
        members_.forEachAdded([&](std::string_view member) {
            insert.reset();
            insert.bindView(1, member);
            insert.run();
        });
    }

    // Makes Work抽出A from the customers that the main condition chooses;
    // `last` applies the exclusions and the purpose too (nothing changes the
    // set after it) and collects the set instead (collect). A set that later
    // steps merge into is keyed by member number.
    void materialize(bool last) {
        set_ = std::string(kWorkSetTable);
        setColumns_ = {{"M1KaiBan", "TEXT"}};
        pending_ = false;
        excludeApplied_ = last;
        const Filter filter = setFilter(last);
        const std::string where = filter.sql.empty() ? "" : " WHERE " + filter.sql;
        if (last) {
            // Sized once for every customer of the master: the list then never
            // moves while it grows (each move copied it and faulted in a fresh
            // block twice its size), and the pages fewer members leave
            // untouched cost nothing.
            const std::string sql = "SELECT M1KaiBan FROM " + master() + where;
            const MasterScanCache scanCache(work_);
            if ((keys_ || countOnly_) && stream(sql, filter.values))
                return;
            members_.reserve(masterSizeBound());
            collect(sql, filter.values);
            return;
        }
        createWorkTable(work_, set_, setColumns_);
        work_.execute(insertInto_ + setTable() + " (M1KaiBan) SELECT M1KaiBan FROM " + master() + where,
                      filter.values);
    }

    // At least the number of customers in the master, from the highest row
    // id (one walk down the table's B-tree, not a count of its rows), capped
    // so that a sparse table never reserves more than 32 MiB of address
    // space. 0 when the master has no row ids.
    std::size_t masterSizeBound() {
        try {
            const auto highest = work_.scalar("SELECT max(rowid) FROM " + master());
            if (highest && std::holds_alternative<std::int64_t>(*highest))
                return static_cast<std::size_t>(
                    std::clamp<std::int64_t>(std::get<std::int64_t>(*highest), 0, std::int64_t{1} << 22));
        } catch (const db::DbError&) {
        }
        return 0;
    }

    // Merges a rank or age work table into the working set by the mode. An
    // and-also condition that nobody meets leaves nobody.
    void merge(const std::string& mode, std::string_view workTable, const std::vector<ColumnDef>& workColumns,
               std::string_view andAlsoTarget) {
        if (mode == kModeAndAlso) {
            mergeAndAlso(workTable, workColumns, andAlsoTarget);
            return;
        }
        if (mode != kModeInclude && mode != kModeExclude)
            return;
        if (pending_) {
            // Every customer is in a set that the main condition did not
            // narrow: including more changes nothing.
            if (mode == kModeInclude && where_.main.empty())
                return;
            materialize(false);
        }
        if (mode == kModeInclude) {
            work_.exec(insertInto_ + setTable() + " (M1KaiBan) SELECT TmpKaiBan FROM " +
                       table(workTable) + " WHERE TmpKaiBan NOT IN (SELECT M1KaiBan FROM " + setTable() +
                       ")");
        } else {
            work_.exec("DELETE FROM " + setTable() + " WHERE M1KaiBan IN (SELECT TmpKaiBan FROM " +
                       table(workTable) + ")");
        }
    }

    // The and-also target: every column of the working set and of the work
    // table, one row per member in both.
    void mergeAndAlso(std::string_view workTable, const std::vector<ColumnDef>& workColumns,
                      std::string_view target) {
        std::vector<ColumnDef> columns = setColumns_;
        if (pending_)
            columns = {{"M1KaiBan", "TEXT"}};
        std::string selected = pending_ ? "w.TmpKaiBan" : columnList(setColumns_, "s.");
        for (const auto& c : workColumns) {
            bool present = false;
            for (const auto& existing : columns)
                present = present || existing.name == c.name;
            if (!present) {
                columns.push_back(c);
                selected += ", w." + c.name;
            }
        }
        createWorkTable(work_, target, columns);
        const std::string insert = insertInto_ + table(target) + " (" + columnList(columns) + ") SELECT " +
                                   selected + " FROM " + table(workTable) + " AS w";
        if (!pending_) {
            work_.exec(insert + " INNER JOIN " + setTable() + " AS s ON s.M1KaiBan = w.TmpKaiBan");
        } else if (where_.main.empty()) {
            // Every member of the work table is a customer of the master.
            work_.exec(insert);
        } else {
            // Only the members of the work table are looked up in the master.
            work_.execute(insert + " CROSS JOIN " + master() + " AS m ON m.M1KaiBan = w.TmpKaiBan WHERE (" +
                              where_.main.sql + ")",
                          where_.main.params);
        }
        set_ = std::string(target);
        setColumns_ = std::move(columns);
        pending_ = false;
    }

    void readKeys(const std::string& from, ExtractKeyFileWriter& writer) {
        auto statement = work_.prepare("SELECT M1KaiBan FROM " + table(from) + " ORDER BY M1KaiBan");
        sqlite3_stmt* row = statement.handle();
        while (statement.step()) {
            // The text in place: no copy per member.
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, 0));
            writer.add(std::string_view(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(row, 0))));
        }
    }

    void registerRandom(std::mt19937_64* engine) {
        auto draw = [](sqlite3_context* context, int, sqlite3_value**) {
            auto* e = static_cast<std::mt19937_64*>(sqlite3_user_data(context));
            sqlite3_result_int64(context, static_cast<sqlite3_int64>((*e)() >> 1));
        };
        sqlite3_create_function_v2(work_.handle(), "tmv_extract_random", 0, SQLITE_UTF8, engine,
                                   engine ? +draw : nullptr, nullptr, nullptr, nullptr);
    }

    db::Database& work_;
    // "INSERT OR ROLLBACK INTO " in the run's own transaction: the set's
    // tables are filled without a statement journal (see fillingInsert).
    const std::string insertInto_ = db::fillingInsert(work_);
    const ExtractCondRec& cond_;
    const ExtractWhere& where_;
    const Purpose purpose_;
    std::string today_;
    bool pending_ = true;         // the set is still "the customers the main condition chooses"
    bool excludeApplied_ = false; // the exclusions and the purpose went into the statement that made the set
    std::string setTable() const { return table(set_); }

    std::string set_;
    std::vector<ColumnDef> setColumns_;
    bool collected_ = false; // the set was made last, its members are in members_
    MemberList members_;
    ExtractKeyFileWriter* keys_;
    const bool countOnly_;
    bool streamed_ = false; // the set was made last and streamed: counted, in the key file when written
    std::int64_t streamedCount_ = 0;
};

std::string textArgument(sqlite3_value* value) {
    const unsigned char* text = sqlite3_value_text(value);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_value_bytes(value))
                : std::string();
}

// tmv_extract_age(birth date, first visit, registered age, today as YYYYMMDD)
void ageFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    std::string birthDate = textArgument(argv[0]);
    const auto today = foundation::Ymd::fromNumber(sqlite3_value_int(argv[3]));
    sqlite3_result_int(
        context, foundation::SP_CalcAge(birthDate, textArgument(argv[1]), textArgument(argv[2]), today));
}

void registerAge(db::Database& work) {
    const int rc =
        sqlite3_create_function_v2(work.handle(), "tmv_extract_age", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   nullptr, ageFunction, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw db::DbError("cannot register tmv_extract_age", rc);
}

// Removed under the handle of its folder, walked without links: a folder of
// another user linked in place of the key folder is refused, never emptied.
void removeOldKeyFile(const std::filesystem::path& file) {
    if (const int error = records::removeFile(file); error != 0)
        throw ExtractError("前回の抽出結果ファイルを削除できません。\n" + records::fileErrorText(file, error));
}

} // namespace

ExtractResult runExtract(db::Database& work, const ExtractCondRec& cond, const ExtractRequest& request,
                         const ExtractOptions& options) {
    const auto now = options.now ? options.now : std::function<std::string()>(util::localTimestamp);
    const auto step = [&](int n) {
        if (options.onStep)
            options.onStep(n);
    };
    const bool writeKeys = request.mode != RunMode::Count;
    // Create removes the old result before anything can refuse the run, so
    // that a refused run never leaves the result of other conditions for a
    // later send, print or list to take as this one's.
    if (request.mode == RunMode::Create)
        removeOldKeyFile(request.keyPath);
    if (writeKeys && request.pick == PickMode::Random && request.planned < 1)
        throw ExtractError("ランダムに選ぶ予定件数を指定してください。");

    const std::string today = now().substr(0, 8);
    // A condition that cannot be built stops the run before the work tables
    // change.
    const ExtractWhere where = buildExtractWhere(cond, today);
    registerAge(work);

    ExtractResult result;
    // Streams into a temporary beside the key file; made before the run when
    // every member goes into it, so that the query can hand them over at
    // once. Without a member it is never saved, and its temporary goes.
    std::optional<ExtractKeyFileWriter> writer;
    const bool everyMember = writeKeys && request.pick != PickMode::Random;
    if (everyMember)
        writer.emplace(now, request.keyPath);
    Run run(work, cond, where, request.purpose, today, everyMember ? &*writer : nullptr, !writeKeys);
    db::Transaction transaction(work);
    run.dropWorkTables();
    step(1);
    run.chooseMain();
    step(2);
    step(3);
    result.status = run.rankStep();
    step(4);
    result.status = run.ageStep();
    step(5);
    run.exclude();
    step(6);
    run.purpose();
    step(7);
    result.count = run.count();
    if (writeKeys && result.count > 0) {
        step(8);
        if (!writer)
            writer.emplace(now, request.keyPath);
        if (request.pick == PickMode::Random && result.count > request.planned)
            run.collectRandomKeys(*writer, request.planned,
                                  options.seed ? *options.seed : std::random_device{}());
        else
            run.collectKeys(*writer);
    }
    transaction.commit();
    if (writer && writeKeys && result.count > 0) {
        writer->save(request.keyPath);
        result.written = writer->count();
    }
    return result;
}

void ensureExtractIndexes(db::Database& master, std::string_view schema) {
    const std::string prefix = db::quoteIdentifier(schema) + ".";
    const std::string on = " ON " + db::quoteIdentifier(kCustMstTable);
    master.exec("CREATE INDEX IF NOT EXISTS " + prefix + "\"M1_IX_Rank\"" + on +
                " (M1SakRgk DESC, M1KaiBan)");
}

} // namespace tmv::extraction
