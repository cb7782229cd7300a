#include "extraction/MasterSchema.h"

#include "extraction/ExtractRun.h"

#include <stdexcept>
#include <string>

namespace tmv::extraction {
namespace {

using db::Column;
using db::TableDef;

// Fixed-width text of n CP932 bytes.
Column text(const char* name, int width) {
    return Column{name, "TEXT", width};
}
// Text without a declared width (a long memo).
Column memo(const char* name) {
    return Column{name, "TEXT", 0};
}
// 16-bit and 32-bit integers alike.
Column integer(const char* name) {
    return Column{name, "INTEGER", 0};
}

TableDef customerMaster() {
    return TableDef{
        std::string(kCustomerMasterTable),
        {
            text("M1KaiBan", 7),  text("M1CtlYMD", 8),  text("M1CtlHMS", 6),  text("M1Ct2YMD", 8),
            text("M1Ct2HMS", 6),  text("M1KhSraB", 8),  text("M1MisBan", 4),  text("M1KikBan", 2),
            text("M1KhNamH", 32), text("M1KhNamZ", 32), text("M1KhSeib", 1),  text("M1KhBart", 8),
            text("M1KhNenS", 2),  text("M1KhZIPC", 7),  text("M1KhADD1", 40), text("M1KhADD2", 40),
            text("M1KhADD3", 40), text("M1KhTEL1", 14), text("M1KhTEL2", 14), text("M1KhMemo", 60),
            text("M1EmaOsr", 1),  text("M1EmaAdr", 64), text("M1DmmOsr", 1),  integer("M1SakEka"),
            text("M1SakSfb", 8),  integer("M1SakDmk"),  text("M1SakDmH", 8),  integer("M1SakRgk"),
            integer("M1SakRik"),  text("M1SakHby", 8),  text("M1SakHbh", 6),  integer("M1SakGak"),
            text("M1SakRak", 1),  integer("M1SakPoG"),  integer("M1SakPoL"),  integer("M1SakPoZ"),
            integer("M1SakPoK"),  text("M1EmaSbt", 1),  text("M1BunJh1", 20), text("M1BunJC1", 2),
            text("M1BunJh2", 20), text("M1BunJC2", 2),  text("M1BunJh3", 20), text("M1BunJC3", 2),
            text("M1BunJh4", 20), text("M1BunJC4", 2),
        },
        {"M1KaiBan"}};
}

TableDef shopMaster() {
    return TableDef{std::string(kShopMasterTable),
                    {
                        text("M3ShpCod", 4),
                        text("M3ShpNam", 40),
                        text("M3ShpZip", 7),
                        text("M3ShpAd1", 40),
                        text("M3ShpAd2", 40),
                        text("M3ShpAd3", 40),
                        text("M3ShpDw1", 14),
                        text("M3ShpDw2", 14),
                        text("M3ShpMem", 96),
                        text("M3EmaSMP", 32),
                        text("M3EmaPOP", 32),
                        text("M3EmaAdr", 32),
                        text("M3EmaPsw", 32),
                        memo("M3EmaSym"),
                        text("M3SMTP2008", 1),
                        text("M3PORT2008", 4),
                    },
                    {"M3ShpCod"}};
}

TableDef dmMaster() {
    return TableDef{std::string(kDmMasterTable),
                    {
                        text("M4DmmBan", 5),
                        text("M4KihYot", 8),
                        text("M4KihMem", 96),
                        integer("M4TyuYts"),
                        text("M4TyuOvf", 1),
                        text("M4PrnYMD", 8),
                        text("M4PrnHMS", 6),
                        integer("M4PrnKaz"),
                    },
                    {"M4DmmBan"}};
}

TableDef numberAlloc() {
    return TableDef{std::string(kNumberAllocTable), {text("M5HatKey", 5), integer("M5HatBan")}, {"M5HatKey"}};
}

TableDef mailMaster() {
    return TableDef{std::string(kMailMasterTable),
                    {
                        text("M6EmlBan", 5),
                        text("M6KihYot", 8),
                        text("M6KihMem", 96),
                        text("M6HbnFnm", 196),
                        integer("M6TyuYts"),
                        text("M6TyuOvf", 1),
                        text("M6PrnYMD", 8),
                        text("M6PrnHMS", 6),
                        integer("M6PrnKaz"),
                    },
                    {"M6EmlBan"}};
}

TableDef customerDmHistory() {
    return TableDef{std::string(kCustomerDmHistTable),
                    {text("MBDmmBan", 5), text("MBKaiBan", 7), text("MBPrnYMD", 8), text("MBPrnHMS", 6)},
                    {"MBDmmBan", "MBKaiBan"}};
}

TableDef customerMailHistory() {
    return TableDef{std::string(kCustomerMailHistTable),
                    {text("MCEmlBan", 5), text("MCKaiBan", 7), text("MCPrnYMD", 8), text("MCPrnHMS", 6)},
                    {"MCEmlBan", "MCKaiBan"}};
}

TableDef mailErrors() {
    return TableDef{std::string(kMailErrorTable),
                    {
                        text("L1ErrMad", 64),
                        text("L1EmaDma", 32),
                        text("L1StaTus", 1),
                        text("L1DatSak", 8),
                        text("L1DatUpd", 8),
                        text("L1EmaAdr", 64),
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

void createMasterSchema(db::Database& db) {
    db::Transaction transaction(db);
    for (const auto& table : masterTables())
        db.exec(db::createTableSql(table, true));
    ensureExtractIndexes(db);
    transaction.commit();
}

void createTable(db::Database& db, std::string_view name) {
    db.exec(db::createTableSql(masterTable(name), true));
}

} // namespace tmv::extraction
