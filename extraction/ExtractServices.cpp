/*
 * Binds the extraction routines to the process-wide databases and the program's folders, so
 * callers pass only conditions, numbers and table names. Customer lookups and the number routines
 * use the master database; runs and key tables use the work database. A key file becomes a
 * customer table in two steps: SP_ExtractKeyToTable fills the key table, then SP_JoinExtractKeyM1
 * reads it.
 */
#include "extraction/ExtractServices.h"

#include "extraction/ExtractError.h"
#include "extraction/KeyFile.h"
#include "foundation/Databases.h"
#include "foundation/SysStartUp.h"

namespace tmv::extraction {

bool SP_FindCustMstRec(std::string_view memberNo, CustMstRec& rec) {
    return findCustMstRec(foundation::MasterDb(), memberNo, rec);
}

ExtractResult SP_RunExtract(const ExtractCondRec& cond, const ExtractRequest& request,
                            const ExtractOptions& options) {
    // Tested before WorkDb() is asked for, so closed databases end in an ExtractError.
    if (!foundation::DbOpened())
        throw ExtractError("データベースが開かれていません。");
    return runExtract(foundation::WorkDb(), cond, request, options);
}

// A missing key file counts as 0 records.
std::int64_t SP_CountMailExtractKeys(std::string_view mailNo) {
    return countExtractKeys(foundation::SP_EldtEmDatPath(mailNo));
}

std::int64_t SP_ExtractKeyToTable(const std::filesystem::path& keyFile, std::string_view keyTable) {
    return extractKeyToTable(foundation::WorkDb(), keyFile, keyTable);
}

// Replaces an existing result table.
void SP_JoinExtractKeyM1(std::string_view keyTable, std::string_view resultTable) {
    joinExtractKeyM1(foundation::WorkDb(), keyTable, resultTable);
}

std::int32_t SP_AllocHatBan(std::string_view seriesKey) {
    return allocHatBan(foundation::MasterDb(), seriesKey);
}

NumberMemo SP_GetDmMemo(std::string_view dmNo) {
    return getDmMemo(foundation::MasterDb(), dmNo);
}

NumberMemo SP_GetNewestDmNo() {
    return getNewestDmNo(foundation::MasterDb());
}

NumberMemo SP_GetNewestMailNo() {
    return getNewestMailNo(foundation::MasterDb());
}

bool SP_ReadClassGroups(std::span<ClassGroupRec> groups) {
    return readClassGroups(std::filesystem::path(foundation::Sys().paths.DataDir) / kClassGroupFileName,
                           groups);
}

} // namespace tmv::extraction
