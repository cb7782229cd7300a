// The send-history lists: one row per DM number (TMVYP17X, the DM master) or
// mail number (TMVYP27X, the mail master) of the job's range, in planned-date
// order, a totals row (=SUM over the planned and the sent counts, with the
// sums stored beside the formulas) filled light turquoise, and the condition
// sheet "抽出条件" with the title, the heading and the range.
//
// The range bounds are bound as parameters. Rows are streamed into the sheet
// (memory stays flat); at most 65,000 rows are listed ("65000 件を超えたため
// これで中止します"), and a cancel stops between rows; both finish the book
// with the rows written.
#pragma once
#include "excel/framework/ListGen.h"

namespace tmv::excel {

enum class HistoryKind { Dm, Mail };

struct SendHistorySpec {
    HistoryKind kind;
    std::string code;         // TMVYP17X / TMVYP27X
    std::string frontEnd;     // TMVYP03 / TMVYP04
    std::string title;        // ＤＭ発送履歴 / メール送信履歴
    std::string condHeading;  // 抽出条件:ＤＭ番号 / 抽出条件:メール番号
    int columns;              // 10 / 9
    int tickEvery;            // 10 / 1
};
const SendHistorySpec& sendHistorySpec(HistoryKind kind);

inline constexpr std::int32_t kSendHistoryRowLimit = 65000;

// The worker inside the frame.
WorkResult SP_SendHistoryRun(GenContext& ctx, const SendHistorySpec& spec);

// The program's main: the frame with this worker.
int sendHistoryMain(HistoryKind kind);

} // namespace tmv::excel
