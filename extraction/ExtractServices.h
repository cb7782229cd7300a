// The extraction routines on the program's own databases and data paths: the
// process-wide master and work databases (foundation::MasterDb, WorkDb) and the
// folders of the settings (foundation::Sys().paths), under the names the
// programs use. Each is a thin call of the routine named beside it.
#pragma once

#include "extraction/ClassGroups.h"
#include "extraction/CustMstRec.h"
#include "extraction/DmMaster.h"
#include "extraction/ExtractRun.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace tmv::extraction {

// findCustMstRec on the master database.
bool SP_FindCustMstRec(std::string_view memberNo, CustMstRec& rec);

// runExtract on the work database: the one way the programs and the condition
// form's count run an extraction. Throws ExtractError ("データベースが開かれていません。")
// when the databases are not open, and whatever runExtract throws.
ExtractResult SP_RunExtract(const ExtractCondRec& cond, const ExtractRequest& request,
                            const ExtractOptions& options = {});

// countExtractKeys of ELDT/EM<n>.DAT.
std::int64_t SP_CountMailExtractKeys(std::string_view mailNo);
// extractKeyToTable and joinExtractKeyM1 on the work database.
std::int64_t SP_ExtractKeyToTable(const std::filesystem::path& keyFile, std::string_view keyTable);
void SP_JoinExtractKeyM1(std::string_view keyTable, std::string_view resultTable);

// The number routines on the master database.
std::int32_t SP_AllocHatBan(std::string_view seriesKey);
NumberMemo SP_GetDmMemo(std::string_view dmNo);
NumberMemo SP_GetNewestDmNo();
NumberMemo SP_GetNewestMailNo();

// readClassGroups of DATA/S3BUNRU.DAT in the system folder.
bool SP_ReadClassGroups(std::span<ClassGroupRec> groups);

} // namespace tmv::extraction
