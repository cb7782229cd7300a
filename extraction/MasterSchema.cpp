#include "extraction/MasterSchema.h"

#include "extraction/ExtractRun.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <variant>

namespace tmv::extraction {
namespace {

// Every master table once: its name, its key columns and its columns in
// order, each as "name:width:label" (a text of `width` CP932 bytes; width 0 is
// a long memo without a limit; the label is the field's name on the screens)
// or "name:I" (an integer, 16 or 32 bits alike). Labels hold no blank.
struct TableText {
    std::string_view name;
    std::string_view key;
    std::string_view columns;
};

constexpr TableText kTableTexts[] = {
    {kCustomerMasterTable, "M1KaiBan",
     "M1KaiBan:7:会員番号 M1CtlYMD:8:登録日 M1CtlHMS:6:登録時刻 M1Ct2YMD:8:更新日 M1Ct2HMS:6:更新時刻 "
     "M1KhSraB:8:初回来店日 M1MisBan:4:登録店番 M1KikBan:2:登録機番 M1KhNamH:32:お名前（カナ） "
     "M1KhNamZ:32:お名前（漢字） M1KhSeib:1:性別 M1KhBart:8:生年月日 M1KhNenS:2:年齢層 M1KhZIPC:7:郵便番号 "
     "M1KhADD1:40:住所１ M1KhADD2:40:住所２ M1KhADD3:40:住所３ M1KhTEL1:14:電話番号１ M1KhTEL2:14:電話番号２ "
     "M1KhMemo:60:メモ M1EmaOsr:1:メールお知らせ M1EmaAdr:64:Emailアドレス M1DmmOsr:1:DMお知らせ M1SakEka:I "
     "M1SakSfb:8:メール最終送付日 M1SakDmk:I M1SakDmH:8:DM最終送付日 M1SakRgk:I M1SakRik:I "
     "M1SakHby:8:最終来店日 M1SakHbh:6:最終来店時刻 M1SakGak:I M1SakRak:1:ランク M1SakPoG:I M1SakPoL:I "
     "M1SakPoZ:I M1SakPoK:I M1EmaSbt:1:メール種別 M1BunJh1:20:分類１の名称 M1BunJC1:2:分類１のコード "
     "M1BunJh2:20:分類２の名称 M1BunJC2:2:分類２のコード M1BunJh3:20:分類３の名称 M1BunJC3:2:分類３のコード "
     "M1BunJh4:20:分類４の名称 M1BunJC4:2:分類４のコード"},
    {kShopMasterTable, "M3ShpCod",
     "M3ShpCod:4:店番号 M3ShpNam:40:店名 M3ShpZip:7:郵便番号 M3ShpAd1:40:住所１ M3ShpAd2:40:住所２ "
     "M3ShpAd3:40:住所3/店修飾 M3ShpDw1:14:電話番号１ M3ShpDw2:14:電話２ M3ShpMem:96:メモ M3EmaSMP:32:送信サーバ "
     "M3EmaPOP:32:アカウント M3EmaAdr:32:Emailアドレス M3EmaPsw:32:パスワード M3EmaSym:0:署名 "
     "M3SMTP2008:1:SMTP認証 M3PORT2008:4:送信ポート番号"},
    {kDmMasterTable, "M4DmmBan",
     "M4DmmBan:5:DM番号 M4KihYot:8:発送予定日 M4KihMem:96:メモ M4TyuYts:I M4TyuOvf:1:予定枚数を超えた時 "
     "M4PrnYMD:8:最終印刷日 M4PrnHMS:6:最終印刷時刻 M4PrnKaz:I"},
    {kNumberAllocTable, "M5HatKey", "M5HatKey:5:発番の種類 M5HatBan:I"},
    {kMailMasterTable, "M6EmlBan",
     "M6EmlBan:5:メール番号 M6KihYot:8:送信予定日 M6KihMem:96:見出し M6HbnFnm:196:本文ファイル M6TyuYts:I "
     "M6TyuOvf:1:予定数を超えた時 M6PrnYMD:8:最終送信日 M6PrnHMS:6:最終送信時刻 M6PrnKaz:I"},
    {kCustomerDmHistTable, "MBDmmBan MBKaiBan",
     "MBDmmBan:5:DM番号 MBKaiBan:7:会員番号 MBPrnYMD:8:印刷日 MBPrnHMS:6:印刷時刻"},
    {kCustomerMailHistTable, "MCEmlBan MCKaiBan",
     "MCEmlBan:5:メール番号 MCKaiBan:7:会員番号 MCPrnYMD:8:送信日 MCPrnHMS:6:送信時刻"},
    {kMailErrorTable, "L1ErrMad",
     "L1ErrMad:64:エラーのアドレス L1EmaDma:32:ドメイン L1StaTus:1:状態 L1DatSak:8:登録日 L1DatUpd:8:反映日 "
     "L1EmaAdr:64:アドレス"},
};

// The words of a text separated by blanks.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(' ', at), text.size());
        if (end > at)
            out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

db::Column column(std::string_view item) {
    const std::size_t colon = item.find(':');
    const std::string name(item.substr(0, colon));
    const std::string_view rest = item.substr(colon + 1);
    if (rest == "I")
        return db::Column{name, "INTEGER", 0};
    const std::size_t second = rest.find(':');
    return db::Column{name, "TEXT", std::stoi(std::string(rest.substr(0, second))), false,
                      std::string(rest.substr(second + 1))};
}

db::TableDef tableDef(const TableText& text) {
    db::TableDef def{std::string(text.name), {}, {}};
    for (const auto item : words(text.columns))
        def.columns.push_back(column(item));
    for (const auto key : words(text.key))
        def.primaryKey.emplace_back(key);
    return def;
}

} // namespace

const std::vector<db::TableDef>& masterTables() {
    static const std::vector<db::TableDef> tables = [] {
        std::vector<db::TableDef> out;
        for (const auto& text : kTableTexts)
            out.push_back(tableDef(text));
        return out;
    }();
    return tables;
}

const db::TableDef* findMasterTable(std::string_view name) {
    for (const auto& table : masterTables())
        if (table.name == name)
            return &table;
    return nullptr;
}

const db::TableDef& masterTable(std::string_view name) {
    const auto* table = findMasterTable(name);
    if (!table)
        throw std::out_of_range("not a master table: " + std::string(name));
    return *table;
}

namespace {

// The indexes that the later programs need beside the keys: a customer's DM
// and mail history deleted or listed by member number, customers looked up
// by e-mail address (the bounce handling), and the rank index.
void ensureMasterIndexes(db::Database& db) {
    struct Index {
        const char* name;
        std::string_view table;
        const char* column;
    };
    static constexpr Index kIndexes[] = {
        {"MB_IX_KaiBan", kCustomerDmHistTable, "MBKaiBan"},
        {"MC_IX_KaiBan", kCustomerMailHistTable, "MCKaiBan"},
        {"M1_IX_EmaAdr", kCustomerMasterTable, "M1EmaAdr"},
    };
    for (const Index& index : kIndexes) {
        if (!db.tableExists(index.table, "main"))
            continue;
        db.exec("CREATE INDEX IF NOT EXISTS main." + db::quoteIdentifier(index.name) + " ON " +
                db::quoteIdentifier(index.table) + " (" + db::quoteIdentifier(index.column) + ")");
    }
    if (db.tableExists(kCustomerMasterTable, "main"))
        ensureExtractIndexes(db);
}

int userVersion(db::Database& db) {
    const auto version = db.scalar("PRAGMA main.user_version");
    return version ? static_cast<int>(std::get<std::int64_t>(*version)) : 0;
}

// Earlier builds enforced widths with CHECK constraints that called a
// function of the suite, which standard tools do not know. Such a table is
// made again from its definition, every row copied by column name; columns
// the definition does not know are kept as they are. Its indexes go with the
// old table and are made again afterwards.
void rebuildWithoutSuiteFunctions(db::Database& db, const db::TableDef& def) {
    const auto sql =
        db.scalar("SELECT sql FROM main.sqlite_master WHERE type = 'table' AND name = ?", {def.name});
    if (!sql || !std::holds_alternative<std::string>(*sql) ||
        std::get<std::string>(*sql).find("tmv_cp932_width") == std::string::npos)
        return;
    db::TableDef fresh = def;
    std::string copied;
    {
        auto info = db.prepare("SELECT name, type FROM main.pragma_table_info(?) ORDER BY cid");
        info.bind(1, def.name);
        while (info.step()) {
            const std::string name = info.text(0);
            if (!fresh.column(name))
                fresh.columns.push_back(db::Column{name, info.text(1), 0, false, name});
            copied += (copied.empty() ? "" : ", ") + db::quoteIdentifier(name);
        }
    }
    const std::string temporary = "tmv_upgrade_" + def.name;
    fresh.name = temporary;
    db.exec("DROP TABLE IF EXISTS main." + db::quoteIdentifier(temporary));
    db.exec(db::createTableSql(fresh));
    db.exec("INSERT INTO main." + db::quoteIdentifier(temporary) + " (" + copied + ") SELECT " + copied +
            " FROM main." + db::quoteIdentifier(def.name));
    db.exec("DROP TABLE main." + db::quoteIdentifier(def.name));
    db.exec("ALTER TABLE main." + db::quoteIdentifier(temporary) + " RENAME TO " +
            db::quoteIdentifier(def.name));
    fresh.name = def.name;
    db::writeFieldRules(db, fresh);
}

} // namespace

void createMasterSchema(db::Database& db) {
    {
        db::Transaction transaction(db);
        for (const auto& table : masterTables()) {
            rebuildWithoutSuiteFunctions(db, table);
            db.exec(db::createTableSql(table, true));
            db::writeFieldRules(db, table);
        }
        ensureMasterIndexes(db);
        db.exec("PRAGMA main.user_version = " + std::to_string(kMasterSchemaVersion));
        transaction.commit();
    }
    db.applyFieldRules();
}

bool upgradeMasterSchema(db::Database& db) {
    if (userVersion(db) >= kMasterSchemaVersion)
        return false;
    {
        db::Transaction transaction(db);
        // Another PC may have upgraded it while this one waited for the lock.
        if (userVersion(db) >= kMasterSchemaVersion)
            return false;
        for (const auto& table : masterTables()) {
            if (!db.tableExists(table.name, "main"))
                continue;
            rebuildWithoutSuiteFunctions(db, table);
            db::writeFieldRules(db, table);
        }
        ensureMasterIndexes(db);
        db.exec("PRAGMA main.user_version = " + std::to_string(kMasterSchemaVersion));
        transaction.commit();
    }
    db.applyFieldRules();
    return true;
}

void createTable(db::Database& db, std::string_view name) {
    db::createTable(db, masterTable(name), true);
}

} // namespace tmv::extraction
