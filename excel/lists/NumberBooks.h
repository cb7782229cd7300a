// One sheet per DM number (TMVYP10X, the DM master) or mail number (TMVYP20X,
// the mail master) of the job's range, spread over books by MultiBook.
//
// A number sheet is a copy of "元シート" named after the number: its named
// cells get the master data; from row 7 the extraction conditions the number's
// recipients were chosen with (DMFR/DM<n>.SYS, ELFR/EM<n>.SYS), or for a
// number made by the analysis set (memo "分析セット：...") the three lines of its
// external-data note (ELDT/BUN<n>.EXF); for a mail number, from row 28 the
// first lines of its body (at most 30; the 30th is "◆以下省略◆" when the body
// is longer). The body is read from the current ELHB/ folder by the file name
// the master stores, never through the stored path itself.
//
// The range is bound as parameters and read in number order into a growing
// list (no fixed limit). B1 (the template's link "抽出条件へ") is emptied
// unless the job asks for the links. The run log TMVYP10.LOG / TMVYP20.LOG
// in the local folder is emptied by each run.
#pragma once
#include "excel/framework/ListGen.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tmv::excel {

enum class NumberKind { Dm, Mail };

struct NumberBooksSpec {
    NumberKind kind;
    std::string code, frontEnd, title, condHeading, hint, countText, logName;
};
const NumberBooksSpec& numberBooksSpec(NumberKind kind);

// One number of the range as the sheet shows it.
struct NumberEntry {
    std::string number, planned, memo, bodyFile, lastDate, lastTime;
    std::int32_t plannedCount = 0, lastCount = 0;
};

inline constexpr int kMailBodyRows = 30;
inline constexpr std::string_view kBodyCutMark = "◆以下省略◆";
// The texts of the body rows for a body of these lines.
std::vector<std::string> mailBodyRowTexts(const std::vector<std::string>& lines);

// The split warning of the DM (and customer-sheet) books / of the mail books.
std::string splitWarningDm(std::int64_t items, std::int64_t perBook);
std::string splitWarningMail(std::int64_t items, std::int64_t perBook);

WorkResult SP_NumberBooksRun(GenContext& ctx, const NumberBooksSpec& spec);
int numberBooksMain(NumberKind kind);

} // namespace tmv::excel
