#include "extraction/MasterSchema.h"

#include "extraction/ExtractRun.h"

#include <stdexcept>
#include <string>
#include <variant>

namespace tmv::extraction {
namespace {

using db::Column;
using db::TableDef;

// Fixed-width text of n CP932 bytes, with the field's name on the screens.
Column text(const char* name, int width, const char* label) {
    return Column{name, "TEXT", width, false, label};
}
// Text without a declared width (a long memo).
Column memo(const char* name, const char* label) {
    return Column{name, "TEXT", 0, false, label};
}
// 16-bit and 32-bit integers alike.
Column integer(const char* name) {
    return Column{name, "INTEGER", 0};
}

TableDef customerMaster() {
    return TableDef{std::string(kCustomerMasterTable),
                    {
                        text("M1KaiBan", 7, "会員番号"),
                        text("M1CtlYMD", 8, "登録日"),
                        text("M1CtlHMS", 6, "登録時刻"),
                        text("M1Ct2YMD", 8, "更新日"),
                        text("M1Ct2HMS", 6, "更新時刻"),
                        text("M1KhSraB", 8, "初回来店日"),
                        text("M1MisBan", 4, "登録店番"),
                        text("M1KikBan", 2, "登録機番"),
                        text("M1KhNamH", 32, "お名前（カナ）"),
                        text("M1KhNamZ", 32, "お名前（漢字）"),
                        text("M1KhSeib", 1, "性別"),
                        text("M1KhBart", 8, "生年月日"),
                        text("M1KhNenS", 2, "年齢層"),
                        text("M1KhZIPC", 7, "郵便番号"),
                        text("M1KhADD1", 40, "住所１"),
                        text("M1KhADD2", 40, "住所２"),
                        text("M1KhADD3", 40, "住所３"),
                        text("M1KhTEL1", 14, "電話番号１"),
                        text("M1KhTEL2", 14, "電話番号２"),
                        text("M1KhMemo", 60, "メモ"),
                        text("M1EmaOsr", 1, "メールお知らせ"),
                        text("M1EmaAdr", 64, "Emailアドレス"),
                        text("M1DmmOsr", 1, "DMお知らせ"),
                        integer("M1SakEka"),
                        text("M1SakSfb", 8, "メール最終送付日"),
                        integer("M1SakDmk"),
                        text("M1SakDmH", 8, "DM最終送付日"),
                        integer("M1SakRgk"),
                        integer("M1SakRik"),
                        text("M1SakHby", 8, "最終来店日"),
                        text("M1SakHbh", 6, "最終来店時刻"),
                        integer("M1SakGak"),
                        text("M1SakRak", 1, "ランク"),
                        integer("M1SakPoG"),
                        integer("M1SakPoL"),
                        integer("M1SakPoZ"),
                        integer("M1SakPoK"),
                        text("M1EmaSbt", 1, "メール種別"),
                        text("M1BunJh1", 20, "分類１の名称"),
                        text("M1BunJC1", 2, "分類１のコード"),
                        text("M1BunJh2", 20, "分類２の名称"),
                        text("M1BunJC2", 2, "分類２のコード"),
                        text("M1BunJh3", 20, "分類３の名称"),
                        text("M1BunJC3", 2, "分類３のコード"),
                        text("M1BunJh4", 20, "分類４の名称"),
                        text("M1BunJC4", 2, "分類４のコード"),
                    },
                    {"M1KaiBan"}};
}

TableDef shopMaster() {
    return TableDef{std::string(kShopMasterTable),
                    {
                        text("M3ShpCod", 4, "店番号"),
                        text("M3ShpNam", 40, "店名"),
                        text("M3ShpZip", 7, "郵便番号"),
                        text("M3ShpAd1", 40, "住所１"),
                        text("M3ShpAd2", 40, "住所２"),
                        text("M3ShpAd3", 40, "住所3/店修飾"),
                        text("M3ShpDw1", 14, "電話番号１"),
                        text("M3ShpDw2", 14, "電話２"),
                        text("M3ShpMem", 96, "メモ"),
                        text("M3EmaSMP", 32, "送信サーバ"),
                        text("M3EmaPOP", 32, "アカウント"),
                        text("M3EmaAdr", 32, "Emailアドレス"),
                        text("M3EmaPsw", 32, "パスワード"),
                        memo("M3EmaSym", "署名"),
                        text("M3SMTP2008", 1, "SMTP認証"),
                        text("M3PORT2008", 4, "送信ポート番号"),
                    },
                    {"M3ShpCod"}};
}

TableDef dmMaster() {
    return TableDef{std::string(kDmMasterTable),
                    {
                        text("M4DmmBan", 5, "DM番号"),
                        text("M4KihYot", 8, "発送予定日"),
                        text("M4KihMem", 96, "メモ"),
                        integer("M4TyuYts"),
                        text("M4TyuOvf", 1, "予定枚数を超えた時"),
                        text("M4PrnYMD", 8, "最終印刷日"),
                        text("M4PrnHMS", 6, "最終印刷時刻"),
                        integer("M4PrnKaz"),
                    },
                    {"M4DmmBan"}};
}

TableDef numberAlloc() {
    return TableDef{std::string(kNumberAllocTable),
                    {text("M5HatKey", 5, "発番の種類"), integer("M5HatBan")},
                    {"M5HatKey"}};
}

TableDef mailMaster() {
    return TableDef{std::string(kMailMasterTable),
                    {
                        text("M6EmlBan", 5, "メール番号"),
                        text("M6KihYot", 8, "送信予定日"),
                        text("M6KihMem", 96, "見出し"),
                        text("M6HbnFnm", 196, "本文ファイル"),
                        integer("M6TyuYts"),
                        text("M6TyuOvf", 1, "予定数を超えた時"),
                        text("M6PrnYMD", 8, "最終送信日"),
                        text("M6PrnHMS", 6, "最終送信時刻"),
                        integer("M6PrnKaz"),
                    },
                    {"M6EmlBan"}};
}

TableDef customerDmHistory() {
    return TableDef{std::string(kCustomerDmHistTable),
                    {text("MBDmmBan", 5, "DM番号"), text("MBKaiBan", 7, "会員番号"),
                     text("MBPrnYMD", 8, "印刷日"), text("MBPrnHMS", 6, "印刷時刻")},
                    {"MBDmmBan", "MBKaiBan"}};
}

TableDef customerMailHistory() {
    return TableDef{std::string(kCustomerMailHistTable),
                    {text("MCEmlBan", 5, "メール番号"), text("MCKaiBan", 7, "会員番号"),
                     text("MCPrnYMD", 8, "送信日"), text("MCPrnHMS", 6, "送信時刻")},
                    {"MCEmlBan", "MCKaiBan"}};
}

TableDef mailErrors() {
    return TableDef{std::string(kMailErrorTable),
                    {
                        text("L1ErrMad", 64, "エラーのアドレス"),
                        text("L1EmaDma", 32, "ドメイン"),
                        text("L1StaTus", 1, "状態"),
                        text("L1DatSak", 8, "登録日"),
                        text("L1DatUpd", 8, "反映日"),
                        text("L1EmaAdr", 64, "アドレス"),
                    },
                    {"L1ErrMad"}};
}

} // namespace

const std::vector<db::TableDef>& masterTables() {
    static const std::vector<db::TableDef> tables{
        customerMaster(),    shopMaster(),          dmMaster(),   numberAlloc(), mailMaster(),
        customerDmHistory(), customerMailHistory(), mailErrors(),
    };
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
