// The reports over DM and mail numbers: the contents of a range of numbers
// (TMVD010P, TMVL010P: the number's data, its conditions or the analysis
// set's external data, and for a mail its body) and the sending histories
// with totals (TMVP170P, TMVP270P). Each pair is one code with a DM and a
// mail configuration.
//
// The range of slots 4 and 5 is compared as numbers: the dialogs write five
// digits, but a wider or unpadded bound must neither drop numbers nor take in
// others. Totals are 64-bit.
#include "reports/Reports.h"

#include "customers/EraDate.h"
#include "dm/ExtDataNote.h"
#include "excel/lists/ListFormat.h"
#include "extraction/CondDescribe.h"
#include "extraction/CondFormControl.h"
#include "extraction/DmMaster.h"
#include "extraction/ExtractCondRec.h"
#include "extraction/ExtractServices.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/Dates.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "mail/prepare/MailBody.h"
#include "mail/prepare/MailMaster.h"
#include "platform/ui/MessageBox.h"

namespace tmv::reports {

using foundation::SP_FmtDateSlash;
using foundation::SP_FormatRight;

namespace {

const std::string kNothing = "条件にあてはまるデータはありませんでした";

std::string numberBlanks(std::size_t n) {
    return std::string(n, ' ');
}

// Leading and trailing half-width blanks only.
std::string trimNumberHalf(const std::string& text) {
    const auto a = text.find_first_not_of(' ');
    if (a == std::string::npos)
        return {};
    return text.substr(a, text.find_last_not_of(' ') - a + 1);
}

bool blankNumberLine(const std::string& text) {
    return trimNumberHalf(text).empty();
}

std::string numberRuleLine() {
    std::string line;
    for (int i = 0; i < 65; ++i)
        line += "─";
    return line;
}

// One row of the DM or the mail master, Nulls as "" and 0.
struct NumberRec {
    std::string number, planned, memo, bodyPath, rule, printedYmd, printedHms;
    std::int64_t plannedCount = 0, printedCount = 0;
};

NumberRec loadNumber(const db::Statement& row, bool dm) {
    NumberRec n;
    if (dm) {
        extraction::DmMstRec r;
        extraction::loadDmMstRec(row, r);
        n = {r.M4DmmBan, r.M4KihYot, r.M4KihMem, "",        r.M4TyuOvf,
             r.M4PrnYMD, r.M4PrnHMS, r.M4TyuYts, r.M4PrnKaz};
    } else {
        mail::MailMstRec r;
        mail::SP_LoadMailMstRec(row, r);
        n = {r.EmlBan, r.KihYot, r.KihMem, r.HbnFnm, r.TyuOvf, r.PrnYMD, r.PrnHMS, r.TyuYts, r.PrnKaz};
    }
    return n;
}

// The rows of the master whose number lies in the range of slots 4 and 5,
// compared as numbers, in the order given.
db::Statement numberRange(ReportRun& run, bool dm, const std::string& orderBy) {
    const std::string table = dm ? "M4_ＤＭマスタ" : "M6_メールマスタ";
    const std::string key = dm ? "M4DmmBan" : "M6EmlBan";
    auto st = foundation::WorkDb().prepare("SELECT * FROM " + table + " WHERE CAST(" + key +
                                           " AS INTEGER) BETWEEN ? AND ? ORDER BY " + orderBy);
    st.bind(1, static_cast<std::int64_t>(foundation::numericValue(foundation::SP_TrimBlanks(run.slot(4)))));
    st.bind(2, static_cast<std::int64_t>(foundation::numericValue(foundation::SP_TrimBlanks(run.slot(5)))));
    return st;
}

// "YYYY/MM/DD(曜)" of a planned date, 14 blanks when there is none.
std::string plannedDate(const std::string& ymd) {
    if (blankNumberLine(ymd))
        return numberBlanks(14);
    return chars(ymd, 0, 4) + "/" + chars(ymd, 4, 2) + "/" + chars(ymd, 6, 2) + "(" +
           excel::SP_WeekdayName(ymd) + ")";
}

std::string ruleText(const std::string& rule) {
    return rule == "1" ? "1:そのまま       " : "2:予定数にあわす ";
}

// ---------------------------------------------------------------- contents

struct ContentsConfig {
    bool dm;
    std::string_view title;
    std::string_view columns;
    int pageMargin;         // a block starts a page when its first lines would pass this many lines
    std::size_t memoIndent; // blanks in front of the first memo line
};

const ContentsConfig kDmContents{
    true, " (TMVD010P) DM番号内容",
    " SEQ DM番号 発送予定日    発送予定数  予定枚数超処理   最終印刷日時      最終印刷件数", 5, 35};
const ContentsConfig kMailContents{
    false, " (TMVL010P) メール番号内容",
    " SEQ メール番号 送信予定日 送信予定数  予定数超処理     最終送信日時           最終送信件数", 2, 16};

std::string contentsFirstLine(std::int64_t seq, const NumberRec& n, bool dm) {
    std::string t = SP_FormatRight(seq, "###0") + ":" + n.number;
    if (dm) {
        t += "  " + plannedDate(n.planned) + "    " + SP_FormatRight(n.plannedCount, "##,###") + "  ";
        t += ruleText(n.rule);
        if (!blankNumberLine(n.printedYmd))
            t += chars(n.printedYmd, 0, 4) + "/" + chars(n.printedYmd, 4, 2) + "/" +
                 chars(n.printedYmd, 6, 2) + " " + chars(n.printedHms, 0, 2) + ":" +
                 chars(n.printedHms, 2, 2) + " ";
        else
            t += numberBlanks(17);
    } else {
        t += numberBlanks(6) + plannedDate(n.planned) + SP_FormatRight(n.plannedCount, "###,##0") + "  ";
        t += ruleText(n.rule);
        if (!blankNumberLine(n.printedYmd))
            t += chars(n.printedYmd, 0, 4) + "/" + chars(n.printedYmd, 4, 2) + "/" +
                 chars(n.printedYmd, 6, 2) + "(" + excel::SP_WeekdayName(n.printedYmd) + ") " +
                 chars(n.printedHms, 0, 2) + ":" + chars(n.printedHms, 2, 2) + " ";
        else
            t += numberBlanks(21);
    }
    t += numberBlanks(7) + SP_FormatRight(n.printedCount, "##,###") + " ";
    return t;
}

std::string contentsList(ReportRun& run, const ContentsConfig& c) {
    run.seq = 0;
    run.lineCounter = 999;
    run.pageCounter = 0;
    std::vector<NumberRec> numbers;
    {
        auto st = numberRange(run, c.dm, c.dm ? "M4DmmBan" : "M6EmlBan");
        while (st.step())
            numbers.push_back(loadNumber(st, c.dm));
    }
    if (numbers.empty()) {
        ui::showMessage(kNothing);
        return "NG";
    }
    auto pageHead = [&] {
        return run.pageStart(std::string(c.title) + numberBlanks(31), {" ", "", std::string(c.columns), ""});
    };
    pageHead();
    const auto& names = extraction::extractModule().classNames;
    for (const NumberRec& n : numbers) {
        extraction::ExtractCondRec cond;
        extraction::readExtractCond(c.dm ? foundation::SP_DmfrDmSysPath(n.number)
                                         : foundation::SP_ElfrEmSysPath(n.number),
                                    cond, extraction::Purpose::None);
        const auto rows = extraction::SP_DescribeExtractCond(cond, names);
        if (run.lineCounter + static_cast<int>(rows.size()) + c.pageMargin > run.linesPerPage)
            pageHead();
        ++run.seq;
        std::string answer = run.line(contentsFirstLine(run.seq, n, c.dm));
        if (answer != "OK")
            break;
        for (const std::string& memo : {numberBlanks(c.memoIndent) + chars(n.memo, 0, 24) + "  ",
                                        numberBlanks(35) + chars(n.memo, 24) + "  "}) {
            if (blankNumberLine(memo))
                continue;
            if ((answer = run.line(memo)) != "OK")
                break;
        }
        if (answer != "OK")
            break;
        if (foundation::SP_IsAnalysisMemo(n.memo) != "BUN") {
            if ((answer = run.line(numberBlanks(5) + "抽出条件")) != "OK")
                break;
            for (const auto& row : rows) {
                const std::string text = numberBlanks(5) + row.group + row.item + row.mode + row.value;
                if (!blankNumberLine(text) && run.line(text) != "OK")
                    break;
            }
        } else {
            const dm::ExtDataNote note = dm::SP_ReadExtDataNote(foundation::SP_EldtBunExfPath(n.number));
            run.line(numberBlanks(5) + "外部データ:" + note.lines[0]);
            run.line(numberBlanks(5) + "シート名  :" + note.lines[1]);
            run.line(numberBlanks(5) + "項　目　名:" + note.lines[2]);
        }
        run.line(" ");
        if (!c.dm) {
            run.line(numberBlanks(5) + "本文内容 ");
            mail::MailBodyLines body;
            std::string status;
            mail::SP_ReadMailBody(foundation::SP_TrimBlanks(n.bodyPath), "", body, status);
            for (const std::string& line : body) {
                if (run.lineCounter + 3 > run.linesPerPage)
                    pageHead();
                const std::string text = numberBlanks(5) + line;
                if (blankNumberLine(text))
                    continue;
                // The body's own box-drawing characters are text, not rules.
                run.setBoxCharsAsText(true);
                if (run.line(text) != "OK")
                    break;
            }
        }
        run.lineCounter = 999; // every further number begins a page
    }
    return {};
}

// ---------------------------------------------------------------- sending histories

struct NumberHistoryConfig {
    bool dm;
    std::string_view title;
    std::string_view columns;
};

const NumberHistoryConfig kDmSendHistory{
    true, " (TMVP170P) ＤＭ発送履歴", "  SEQ DM番号 発送予定日(曜) 予定枚数   最終印刷日   最終印刷数  メモ"};
const NumberHistoryConfig kMailSendHistory{
    false, " (TMVP270P) メール発送履歴",
    "  SEQ ML番号 送信予定日(曜) 予定数     最終送信日   最終送信数  見出し"};

// The text cut to at most `width` display columns (double-byte characters
// count 2), never inside a character.
std::string fitNumberWithin(const std::string& text, int width) {
    if (width <= 0)
        return {};
    if (static_cast<int>(foundation::SP_AnsiByteLen(text)) <= width)
        return text;
    return foundation::SP_TrimRight(customers::fitDispWidth(text, width));
}

std::string dateWithDay(const std::string& ymd) {
    return SP_FmtDateSlash(ymd) + "(" + excel::SP_WeekdayName(ymd) + ")";
}

std::string sendHistory(ReportRun& run, const NumberHistoryConfig& c) {
    run.seq = 0;
    run.lineCounter = 999;
    run.pageCounter = 0;
    std::int64_t plannedTotal = 0, printedTotal = 0;
    auto st = numberRange(run, c.dm, c.dm ? "M4KihYot ASC, M4DmmBan ASC" : "M6KihYot ASC, M6EmlBan ASC");
    if (!st.step()) {
        run.hideWait();
        ui::showMessage(kNothing);
        return "NG";
    }
    auto pageHead = [&] {
        return run.pageStart(std::string(c.title) + numberBlanks(75),
                             {"", "", "", std::string(c.columns), numberRuleLine()});
    };
    do {
        foundation::processPendingEvents();
        const NumberRec n = loadNumber(st, c.dm);
        if (run.lineCounter + 4 > run.linesPerPage)
            pageHead();
        ++run.seq;
        const std::string head = SP_FormatRight(run.seq, "###0") + ": " + n.number + "  " +
                                 dateWithDay(n.planned) + "  " + SP_FormatRight(n.plannedCount, "###,##0") +
                                 "  " + dateWithDay(n.printedYmd) + "   " +
                                 SP_FormatRight(n.printedCount, "###,##0") + "  ";
        // A memo as long as its column allows would run off the paper: it is
        // cut at the page format's line width.
        const std::string text =
            head +
            fitNumberWithin(foundation::SP_TrimBlanks(n.memo),
                            run.lineWidth() - 1 - static_cast<int>(foundation::SP_AnsiByteLen(head))) +
            " ";
        plannedTotal += n.plannedCount;
        printedTotal += n.printedCount;
        if (run.line(text) != "OK")
            break;
    } while (st.step());
    run.line(numberRuleLine());
    run.line(numberBlanks(16) + "合計" + numberBlanks(7) + SP_FormatRight(plannedTotal, "#,###,##0") +
             numberBlanks(17) + SP_FormatRight(printedTotal, "#,###,##0") + numberBlanks(7));
    return {};
}

} // namespace

std::string SP_DmContentsList(ReportRun& run) {
    return contentsList(run, kDmContents);
}

std::string SP_MailContentsList(ReportRun& run) {
    return contentsList(run, kMailContents);
}

std::string SP_PrintDmSendHistory(ReportRun& run) {
    return sendHistory(run, kDmSendHistory);
}

std::string SP_PrintMailSendHistory(ReportRun& run) {
    return sendHistory(run, kMailSendHistory);
}

} // namespace tmv::reports
