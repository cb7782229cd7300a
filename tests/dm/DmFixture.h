// Shared set-up of the DM preparation tests: an installation with its
// databases open (tests/customers/RegistrationFixture.h) plus the DM folders,
// customers who take DMs, DM rows and condition files.
#pragma once

#include "extraction/ExtractCondRec.h"
#include "foundation/SysStartUp.h"
#include "tests/customers/RegistrationFixture.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace tmv::test {

inline std::string member(int n) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%07d", n);
    return buffer;
}

// An installation with DMFR/ and DMDT/ in its system folder.
class DmSite : public Installation {
public:
    DmSite() {
        std::filesystem::create_directories(paths.DmfrDir);
        std::filesystem::create_directories(paths.DmdtDir);
    }
    std::filesystem::path condFile(const std::string& dmNo) const { return paths.DmfrDir + "DM" + dmNo + ".SYS"; }
    std::filesystem::path keyFile(const std::string& dmNo) const { return paths.DmdtDir + "DM" + dmNo + ".DAT"; }
};

// Customers first .. first + count - 1; consent "1" takes DMs, "2" refuses them.
inline void insertCustomers(db::Database& master, int first, int count, const std::string& consent = "1") {
    db::Transaction transaction(master);
    auto insert = master.prepare("INSERT INTO \"M1_お客様マスタ\" (M1KaiBan, M1KhNamZ, M1KhADD1, M1DmmOsr, "
                                 "M1EmaOsr) VALUES (?, '顧客', '東京都中央区銀座１－１', ?, '2')");
    for (int n = first; n < first + count; ++n) {
        insert.reset();
        insert.bindAll({member(n), consent});
        insert.run();
    }
    transaction.commit();
}

inline void insertDm(db::Database& master, const std::string& dmNo, const std::string& memo = "春のＤＭ",
                     const std::string& prnYmd = "", const std::string& prnHms = "", long prnKaz = 0,
                     long planned = 100, const std::string& rule = "1") {
    master.execute("INSERT INTO \"M4_ＤＭマスタ\" (M4DmmBan, M4KihYot, M4KihMem, M4TyuYts, M4TyuOvf, M4PrnYMD, "
                   "M4PrnHMS, M4PrnKaz) VALUES (?, '20240401', ?, ?, ?, ?, ?, ?)",
                   {dmNo, memo, static_cast<std::int64_t>(planned), rule, prnYmd, prnHms,
                    static_cast<std::int64_t>(prnKaz)});
}

inline void insertHistory(db::Database& master, const std::string& dmNo, int first, int count) {
    db::Transaction transaction(master);
    auto insert = master.prepare("INSERT INTO \"MB_お客様ＤＭ履歴\" (MBDmmBan, MBKaiBan, MBPrnYMD, MBPrnHMS) "
                                 "VALUES (?, ?, '20240501', '101500')");
    for (int n = first; n < first + count; ++n) {
        insert.reset();
        insert.bindAll({dmNo, member(n)});
        insert.run();
    }
    transaction.commit();
}

// DM conditions that choose the members from .. to who take DMs: the range
// "and also" the DM consent that every DM's conditions hold.
inline extraction::ExtractCondRec memberRange(int from, int to) {
    extraction::ExtractCondRec cond;
    extraction::clearExtractCond(cond, extraction::Purpose::DM);
    cond[extraction::slot::kMemberMode] = std::string(extraction::kModeAndAlso);
    cond[extraction::slot::kMemberFrom] = member(from);
    cond[extraction::slot::kMemberTo] = member(to);
    return cond;
}

} // namespace tmv::test
