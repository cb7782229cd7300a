// The customer reports: the card (shared by the member-range print and the
// customer contents), the customer list, the DM and mail history prints and
// the condition lines they print on their first page.
#include "reports/Reports.h"

#include "extraction/ExtractCondRec.h"
#include "extraction/ExtractServices.h"
#include "extraction/KeyFile.h"
#include "foundation/Dates.h"
#include "foundation/Databases.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "excel/lists/ListFormat.h"
#include "mail/prepare/MailMaster.h"
#include "customers/Chars.h"
#include "customers/EraDate.h"

#include <filesystem>
#include <map>
#include <optional>

namespace tmv::reports {

using foundation::SP_FmtDateKanji;
using foundation::SP_FmtDateSlash;
using foundation::SP_FormatRight;
using foundation::SP_TrimBlanks;
using foundation::SP_TrimRight;

namespace {

// The list, the customer contents and both history prints take their customers and conditions from
// these two files in the local folder, so an extraction must have left them there first. The
// member-range print uses neither.
const std::string kKeyFileName = "TMVP010.KEY";
const std::string kCondFileName = "TMVP010.KQX";

std::string blanks(std::size_t n) {
    return std::string(n, ' ');
}

bool blankLine(const std::string& text) {
    return SP_TrimBlanks(text).empty();
}

// "1234567" becomes "123-4567". The hyphen is added whatever the code holds.
std::string zip(const std::string& code) {
    return chars(code, 0, 3) + "-" + chars(code, 3, 4);
}

// The caller chooses what an unknown code prints: the card passes an empty text, while the list
// passes a full-width blank so that the columns after it do not shift.
std::string sexText(const std::string& code, std::string_view other) {
    if (code == "1")
        return "男";
    if (code == "2")
        return "女";
    return std::string(other);
}

// The conditions TMVP010 used, described.
extraction::CondDescRows reportConditions(const extraction::ClassNames& names) {
    extraction::ExtractCondRec cond;
    extraction::readExtractCond(foundation::localFolderFile(kCondFileName), cond, extraction::Purpose::None);
    return extraction::SP_DescribeExtractCond(cond, names);
}

// The extracted customers joined into the work table pair of the program,
// read in the order of slots 6 and 7.
db::Statement customerRows(ReportRun& run, const std::string& base) {
    const std::string keyTable = base + "_1", rowTable = base + "_2";
    // The report writes its work tables once and reads them once in order: a
    // page cache of 2 MiB serves that as well as a large one, and keeps the
    // program's memory the same for 10,000 customers as for 100,000.
    foundation::WorkDb().exec("PRAGMA main.cache_size = -2048");
    // Fills the key table first because the join reads it. The key table stays behind afterwards,
    // and historyWorkTable uses it to pick the history rows of the same customers.
    extraction::SP_ExtractKeyToTable(foundation::localFolderFile(kKeyFileName), keyTable);
    extraction::SP_JoinExtractKeyM1(keyTable, rowTable);
    return foundation::WorkDb().prepare("SELECT * FROM " + rowTable + customerOrderBy(run.slot(6), run.slot(7)));
}

// Display columns of a text: double-byte characters count 2.
int displayWidth(const std::string& text) {
    return static_cast<int>(foundation::SP_AnsiByteLen(text));
}

// The text cut to at most `width` display columns (never inside a character).
std::string fitWithin(const std::string& text, int width) {
    // No room is left when the text before it already fills the line, and the result is then
    // empty. A text that fits comes back unchanged, trailing blanks included; only a cut text is
    // trimmed on the right.
    if (width <= 0)
        return {};
    if (displayWidth(text) <= width)
        return text;
    return SP_TrimRight(customers::fitDispWidth(text, width));
}

// The history rows of the extracted customers copied into a work table with
// an index on the member number: the master's history tables are keyed by
// number first, so reading one customer's rows there scans the whole table.
// One pass over the history builds it; every customer then costs one indexed
// look-up.
std::string historyWorkTable(const std::string& keyTable, const std::string& name, bool dm) {
    auto& work = foundation::WorkDb();
    // A table left from an earlier run would make CREATE TABLE fail. The key table named by the
    // caller must already be filled, so customerRows has to run before this.
    work.dropTableIfExists(name);
    if (dm)
        work.exec("CREATE TABLE " + name + " AS SELECT MBDmmBan, MBKaiBan, MBPrnYMD, MBPrnHMS FROM MB_お客様ＤＭ履歴 "
                  "WHERE " + extraction::memberInKeysSql("MBKaiBan", keyTable));
    else
        work.exec("CREATE TABLE " + name + " AS SELECT MCEmlBan, MCKaiBan, MCPrnYMD, MCPrnHMS FROM MC_お客様メール履歴 "
                  "WHERE " + extraction::memberInKeysSql("MCKaiBan", keyTable));
    work.exec("CREATE INDEX " + name + "_member ON " + name + (dm ? " (MBKaiBan)" : " (MCKaiBan)"));
    return name;
}

int ageOf(const extraction::CustMstRec& rec) {
    // The age is worked out from a local copy of the birthday, so rec itself cannot change. The
    // first visit date and the age group go into the calculation as well.
    std::string birthday = rec.M1KhBart;
    return foundation::SP_CalcAge(birthday, rec.M1KhSraB, rec.M1KhNenS);
}

std::string groupCode(const extraction::CustMstRec& rec, int group) {
    switch (group) {
    case 1: return rec.M1BunJC1;
    case 2: return rec.M1BunJC2;
    case 3: return rec.M1BunJC3;
    // Any group other than 1 to 3 gives the fourth code; the callers here count from 1 to 4.
    default: return rec.M1BunJC4;
    }
}

} // namespace

// ---------------------------------------------------------------- condition lines

std::vector<std::string> SP_ExtractCondToLines(const extraction::CondDescRows& rows,
                                               const extraction::ClassNames& names) {
    // Makes one line per condition row. A classification row holds a group digit followed by one
    // flag per item, and only items flagged '1' are listed: "2101" is group 2 with items 1 and 3,
    // printed as "01:" and "03:" with their names. Other rows print their value as it stands.
    std::vector<std::string> lines;
    lines.reserve(rows.size());
    for (const auto& row : rows) {
        std::string text = row.group + " " + row.item + " " + row.mode + " ";
        if (SP_TrimBlanks(row.group) != extraction::kClassGroupTitle) {
            text += row.value;
        } else {
            // A group digit outside 1 to 4 names no items: the codes print
            // without names.
            const int group = row.value.empty() ? 0 : row.value[0] - '0';
            // j is both the position of the flag and the item number, since position 0 holds the
            // group digit. It stops at 20, the number of items a group has, so the name index
            // never passes 19.
            for (std::size_t j = 1; j < row.value.size() && j <= 20; ++j) {
                if (row.value[j] != '1')
                    continue;
                text += (j < 10 ? "0" : "") + std::to_string(j) + ":";
                if (group >= 1 && group <= 4)
                    text += names.items[static_cast<std::size_t>(group - 1)][j - 1];
                text += " ";
            }
        }
        lines.push_back(std::move(text));
    }
    return lines;
}

// ---------------------------------------------------------------- the card

std::string classGroupText(const extraction::ClassNames& names, int group, std::string_view code) {
    // The group must be 1 to 4, because it indexes the names without a check. A blank or zero code
    // gives an empty text, so a customer without that classification adds nothing to the line.
    // Code "03" gives the group's name, "03:", the third item's name and two blanks that separate
    // it from the next group.
    const std::string c = SP_TrimBlanks(code);
    if (foundation::numericValue(c) == 0)
        return {};
    const auto g = static_cast<std::size_t>(group - 1);
    std::string text = names.groups[g] + " ";
    for (std::size_t i = 0; i < 20; ++i) {
        // Item codes are compared as two-digit text, so the loop number is padded first: 3 is
        // looked for as "03".
        const std::string itemCode = (i + 1 < 10 ? "0" : "") + std::to_string(i + 1);
        // A code whose item has no name in the classification file is no
        // item of the group: the group's name stands alone.
        if (c == itemCode) {
            if (!SP_TrimBlanks(names.items[g][i]).empty())
                text += itemCode + ":" + names.items[g][i];
            break;
        }
    }
    return text + "  ";
}

namespace {

// Where the card reads the histories (the master's tables, or work tables of
// the run's customers).
std::string cardDmTable = "MB_お客様ＤＭ履歴";
// Both names are shared state that the card's queries read at print time. A report that prints
// cards must set them first: the member-range print points them at the master's tables, the
// customer contents at its own work tables.
std::string cardMailTable = "MC_お客様メール履歴";

// The card's history lines of a query answering number, date and memo of a
// member's six newest rows: "YYYY/MM/DD <number> <memo's first 30 characters>".
std::vector<std::string> cardHistory(const std::string& sql, const std::string& member) {
    // Reads the columns by position, so a query passed in must answer number, date and memo in
    // that order and take the member number as its one parameter. A date "20240315" prints as
    // "2024/03/15".
    std::vector<std::string> lines;
    auto st = foundation::WorkDb().prepare(sql);
    st.bind(1, member);
    while (st.step()) {
        const std::string ymd = st.text(1);
        std::string text = chars(ymd, 0, 4) + "/" + chars(ymd, 4, 2) + "/" + chars(ymd, 6, 2) + " " + st.text(0) + " ";
        // The memo is NULL when the left join finds no master row for the number; the line then
        // ends after the number instead of being dropped.
        if (!st.isNull(2))
            text += chars(st.text(2), 0, 30);
        lines.push_back(std::move(text));
    }
    return lines;
}

std::vector<std::string> cardDmHistory(const std::string& member) {
    // The table name is joined into the text because SQL parameters can stand only for values. The
    // left join keeps history rows whose DM is not in the master, and the time decides the order
    // within one day.
    return cardHistory("SELECT MBDmmBan, MBPrnYMD, M4KihMem FROM " + cardDmTable +
                           " LEFT JOIN M4_ＤＭマスタ ON MBDmmBan = M4DmmBan "
                           "WHERE MBKaiBan = ? ORDER BY MBPrnYMD DESC, MBPrnHMS DESC LIMIT 6",
                       member);
}

std::vector<std::string> cardMailHistory(const std::string& member) {
    return cardHistory("SELECT MCEmlBan, MCPrnYMD, M6KihMem FROM " + cardMailTable +
                           " LEFT JOIN M6_メールマスタ ON MCEmlBan = M6EmlBan "
                           "WHERE MCKaiBan = ? ORDER BY M6PrnYMD DESC LIMIT 6",
                       member);
}

} // namespace

// Prints one customer and returns "OK", or the first other answer from a checked line, on which
// the callers stop their loop. It collects the customer's details in `lines` first, so that empty
// ones can be left out, and then prints the two histories directly. It also raises run.seq, so
// callers must not count the customer themselves.
std::string SP_PrintCustCard(ReportRun& run, const extraction::CustMstRec& r) {
    ++run.seq;
    std::vector<std::string> lines;
    lines.push_back(SP_FormatRight(run.seq, "###0") + ":" + r.M1KaiBan + "  " + r.M1KhNamZ + "  " + r.M1KhNamH + "  ");
    lines.push_back(blanks(8) + "登録店番-機番:" + r.M1MisBan + "-" + r.M1KikBan + "    初回来店日:" +
                    SP_FmtDateKanji(r.M1KhSraB) + "    性別:" + sexText(r.M1KhSeib, ""));
    lines.push_back(blanks(8) + "生年月日:" + SP_FmtDateKanji(r.M1KhBart) + "  年齢層（初回来店時）:" + r.M1KhNenS +
                    "  " + SP_FmtDateKanji(foundation::Ymd::today().text()) + "時点年齢:" +
                    (ageOf(r) > 0 ? std::to_string(ageOf(r)) + " 才" : std::string()));
    lines.push_back(blanks(8) + "〒" + zip(r.M1KhZIPC) + " " + r.M1KhADD1);
    // An address line without text goes in as an empty string and is dropped by the loop that
    // prints `lines`; the label-free indent alone would also count as blank.
    lines.push_back(r.M1KhADD2.empty() ? std::string() : blanks(19) + r.M1KhADD2);
    lines.push_back(r.M1KhADD3.empty() ? std::string() : blanks(19) + r.M1KhADD3);
    lines.push_back(blanks(19) + "Tel1 " + r.M1KhTEL1 + "    Tel2 " + r.M1KhTEL2);
    lines.push_back(blanks(19) + "メモ " + r.M1KhMemo);
    lines.push_back(blanks(9) + "Email 種別/Addres: " + r.M1EmaSbt + "/" + r.M1EmaAdr);
    lines.push_back(blanks(9) + "Email情報    送付:" + r.M1EmaOsr + "           送付回数:" +
                    SP_FormatRight(r.M1SakEka, "##,###") + "       最終送付日:" + SP_FmtDateKanji(r.M1SakSfb));
    lines.push_back(blanks(9) + "DM情報       送付:" + r.M1DmmOsr + "           送付回数:" +
                    SP_FormatRight(r.M1SakDmk, "##,###") + "       最終送付日:" + SP_FmtDateKanji(r.M1SakDmH));

    // Classifications: one line when it fits the page format's line width
    // (two per character), else one line per group.
    const std::string base = blanks(9) + "分類情報 ";
    std::array<std::string, 4> groups;
    std::string joined = base;
    for (int g = 1; g <= 4; ++g) {
        groups[static_cast<std::size_t>(g - 1)] = classGroupText(run.classNames(), g, groupCode(r, g));
        joined += groups[static_cast<std::size_t>(g - 1)];
    }
    // A negative width becomes 0 before the cast, since as an unsigned number it would be huge and
    // make anything fit. With a line width of 120 the joined line may hold up to 60 characters.
    const auto width = static_cast<std::size_t>(std::max(0, run.lineWidth()));
    if (2 * customers::charCount(joined) <= width) {
        lines.push_back(joined);
    } else {
        // The label stands on each of these lines, so a group without a code still prints its line
        // with the label alone.
        for (const auto& g : groups)
            lines.push_back(base + g);
    }

    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The first line prints in any case; later ones that hold only blanks are skipped and take
        // no row on the page.
        if (i > 0 && blankLine(lines[i]))
            continue;
        if (const std::string answer = run.line(lines[i]); answer != "OK")
            return answer;
    }

    run.line(blanks(9) + "ＤＭ履歴 最近６回分");
    run.line(blanks(11) + "印刷日     DM番号   メモ");
    for (const std::string& h : cardDmHistory(r.M1KaiBan))
        if (const std::string answer = run.line(blanks(11) + h); answer != "OK")
            return answer;
    run.line(blanks(9) + "メール履歴 最近６回分");
    run.line(blanks(11) + "送信日 メール番号   メモ");
    for (const std::string& h : cardMailHistory(r.M1KaiBan))
        if (const std::string answer = run.line(blanks(11) + h); answer != "OK")
            return answer;
    run.line(" ");
    return "OK";
}

// ---------------------------------------------------------------- TMVA010P

std::string SP_PrintCustRange(ReportRun& run) {
    // Both names are set back to the master's tables because a customer contents run in the same
    // process leaves them on its work tables, which do not hold the customers of this range.
    cardDmTable = "MB_お客様ＤＭ履歴";
    cardMailTable = "MC_お客様メール履歴";
    run.seq = 0;
    run.lineCounter = 999;
    run.pageCounter = 0;
    // BETWEEN includes both ends, so equal numbers in slots 4 and 5 print that single customer,
    // and a first number above the last prints nothing.
    auto st = foundation::MasterDb().prepare("SELECT * FROM M1_お客様マスタ WHERE M1KaiBan BETWEEN ? AND ? "
                                             "ORDER BY M1KaiBan ASC");
    st.bind(1, run.slot(4)).bind(2, run.slot(5));
    std::optional<extraction::CustMstLoader> loader;
    extraction::CustMstRec rec;
    while (st.step()) {
        // The loader is made once, from the statement standing on its first row, and then serves
        // the rows that follow.
        if (!loader)
            loader.emplace(st);
        loader->load(st, rec);
        if (run.pageStart(" (TMVA010P) お客様内容　　" + blanks(31),
                          {"", " SEQ 会員番号 お名前（漢字） お名前（カナ）", ""}) == "BR")
            break;
        if (SP_PrintCustCard(run, rec) != "OK")
            break;
    }
    // The result is empty after a complete run and after a break alike.
    return {};
}

// ---------------------------------------------------------------- TMVP410P

std::string SP_PrintCustContents(ReportRun& run) {
    const auto rows = reportConditions(run.classNames());
    run.seq = 0;
    run.lineCounter = 999;
    run.pageCounter = 0;
    // Must come before the two history tables: it fills WorkTMVP410P_1, the key table from which
    // both pick their rows.
    auto st = customerRows(run, "WorkTMVP410P");
    cardDmTable = historyWorkTable("WorkTMVP410P_1", "WorkTMVP410P_3", true);
    cardMailTable = historyWorkTable("WorkTMVP410P_1", "WorkTMVP410P_4", false);
    // Moves to the first customer before anything is printed, to learn whether there is one. The
    // loop further down therefore loads before it steps; stepping first would lose this customer.
    const bool any = st.step();
    // The conditions page comes only with customers to print: a key file whose
    // customers are all gone ends with no page of this report.
    if (any && !rows.empty()) {
        // The counter still holds the 999 set above, so it is put to 0 before lines are written
        // without pageStart. endPage then closes this page ahead of the first customer.
        run.lineCounter = 0;
        run.setFont(2);
        run.line(ReportRun::titleLine(" (TMVP410P) お客様内容" + blanks(33), 0));
        run.setFont(1);
        run.line("");
        run.line("     抽出条件");
        run.line("");
        for (const std::string& text : SP_ExtractCondToLines(rows, run.classNames()))
            run.line(blanks(5) + text);
        run.endPage();
    }
    if (!any)
        return {};
    extraction::CustMstLoader loader(st);
    extraction::CustMstRec rec;
    do {
        loader.load(st, rec);
        run.pageStart(" [TMVA410P] お客様内容" + blanks(31), {"", " SEQ 会員番号 お名前（漢字） お名前（カナ）", ""});
        if (SP_PrintCustCard(run, rec) != "OK")
            break;
        // Puts the counter back to its starting value, so the next customer's pageStart meets the
        // same line count as the first one did.
        run.lineCounter = 999;
    } while (st.step());
    return {};
}

// ---------------------------------------------------------------- TMVP400P

namespace {

// The order is the numbering of the sort keys: key 1 is the first name and key 14 the last. The
// list looks a name up with the key minus one, so a new key must go in at its own number.
constexpr std::array<std::string_view, 14> kSortKeyNames = {
    "会員番号", "氏名", "カナ氏名", "郵便番号", "住所１", "電話番号１", "利用回数", "現在ポイント",
    "最終来店日", "累積購買額", "ＤＭ送付回数", "最終ＤＭ送付日", "メール送信回数", "最終メール送信日"};

// The three results are each three full-width characters long, which keeps the columns behind them
// in line.
std::string consentText(const std::string& code) {
    if (code == "1")
        return "　する";
    if (code == "2")
        return "しない";
    return "　　　";
}

} // namespace

std::string custListFirstRow(std::int64_t seq, const extraction::CustMstRec& r) {
    // Text fields stand at their stored widths (shop 4, terminal 2, member 7,
    // age group 2), so a customer without shop or terminal code, or without
    // age group, keeps every later column under its heading.
    auto fixed = [](const std::string& text, int width) {
        std::string out;
        foundation::SP_PadRightBytes(text, width, out);
        return out;
    };
    std::string t = SP_FormatRight(seq, "###0") + ":";
    // Shop "0012", terminal "03" and member "0000123" give "0012-03-0000123". With no shop code
    // the first four places are blanks and the hyphens stay where they are.
    t += fixed(r.M1MisBan, 4) + "-" + fixed(r.M1KikBan, 2) + "-" + fixed(r.M1KaiBan, 7);
    t += " " + SP_FmtDateSlash(r.M1KhSraB);
    t += " " + sexText(r.M1KhSeib, "　");
    t += " " + SP_FmtDateSlash(r.M1KhBart);
    t += "  " + fixed(r.M1KhNenS, 2);
    t += "   " + SP_FormatRight(ageOf(r), "#0");
    t += " " + consentText(r.M1DmmOsr);
    t += "  " + SP_FormatRight(r.M1SakDmk, "#,##0");
    t += " " + SP_FmtDateSlash(r.M1SakDmH);
    t += " " + consentText(r.M1EmaOsr);
    t += " " + SP_FormatRight(r.M1SakEka, "#,##0");
    t += " " + SP_FmtDateSlash(r.M1SakSfb);
    // Only the first 22 characters of the address print, as the page heading announces.
    t += " " + (r.M1EmaSbt.empty() ? std::string(" :") : r.M1EmaSbt) + ":" + chars(r.M1EmaAdr, 0, 22);
    t += " ";
    return t;
}

// Prints one block per customer: a fixed first line and up to three optional lines. The conditions
// are turned into text before the page head is defined, since its first call prints them and then
// empties the list. The result is empty whether the list ran to its end or was stopped.
std::string SP_PrintCustList(ReportRun& run) {
    auto rows = reportConditions(run.classNames());
    auto condLines = SP_ExtractCondToLines(rows, run.classNames());
    run.seq = 0;
    run.lineCounter = 999;
    run.pageCounter = 0;
    // Slots 15, 16 and 17 switch on the purchase and points line, the name and address line and
    // the classification line. Any value other than "1" leaves the line out, together with its
    // heading.
    const bool points = run.slot(15) == "1", names = run.slot(16) == "1", classes = run.slot(17) == "1";
    // The sort key counts from 1 while the name table counts from 0.
    const std::string keyName(kSortKeyNames[static_cast<std::size_t>(normalSortKey(run.slot(6)) - 1)]);
    auto st = customerRows(run, "WorkTMVP400P");

    // Used for the first page and again whenever a block does not fit. It holds condLines by
    // reference, so emptying the list here changes what the next call prints.
    auto pageHead = [&] {
        std::vector<std::string> heading{"     印刷順序:" + keyName, condLines.empty() ? "" : "     抽出条件"};
        for (const auto& c : condLines)
            heading.push_back(blanks(5) + c);
        heading.push_back("");
        heading.push_back(" SEQ 店-機-会員番号  初回来店日 性  生年月日 年層 推歳 DM発送 DM回数 DM最終印刷 メール  回数 "
                          "最終送付   種別:メールアドレス(前22)");
        if (points)
            heading.push_back("                     累計購買額 利用回数  最終来店日時分  最終購買額   現在Ｐ 生涯Ｐ 最終発行Ｐ "
                              "最終交換Ｐ ランク");
        if (names)
            heading.push_back("                     お名前（カナ）|お名前（漢字）|郵便番号|住所１|住所２|住所３|電話番号１|"
                              "電話番号２|メモの前一部");
        if (classes)
            heading.push_back("                     分類情報");
        heading.push_back(" ");
        const std::string answer = run.pageStart(" (TMVP400P) お客様一覧" + blanks(70), heading);
        condLines.clear(); // the conditions go on page 1 only
        return answer;
    };

    // Page 1's head is printed only when there is a customer to list.
    if (!st.step())
        return {};
    pageHead();
    extraction::CustMstLoader loader(st);
    extraction::CustMstRec r;
    // The switches count as 0 or 1, so a block has 1 to 4 rows. The blank line after a block is
    // not included.
    const int blockRows = 1 + points + names + classes;
    do {
        loader.load(st, r);
        // Keeps a customer's lines on one page: with 60 lines to a page, a counter of 57 and a
        // block of 4, 61 exceeds 60 and a new page begins first. At 56 the block still fits.
        if (run.lineCounter + blockRows > run.linesPerPage)
            pageHead();
        ++run.seq;
        // The first line stands out only when the points or the name line follows it; the
        // classification line alone does not change it.
        const bool emphasise = points || names;
        if (emphasise) {
            run.setFont(2);
            run.setTextColor(0x00C00000);
        }
        const std::string answer = run.line(custListFirstRow(run.seq, r));
        // Font and colour go back before the answer is looked at, so a stop at this line does not
        // leave them set either.
        run.setFont(1);
        run.setTextColor(0);
        if (answer != "OK")
            break;
        std::vector<std::string> more;
        if (points)
            more.push_back(blanks(21) + SP_FormatRight(r.M1SakRgk, "##,###,##0") + blanks(4) +
                           SP_FormatRight(r.M1SakRik, "#,##0") + " " + SP_FmtDateSlash(r.M1SakHby) + " " +
                           excel::SP_FmtTimeHM(r.M1SakHbh) + blanks(4) + SP_FormatRight(r.M1SakGak, "###,##0") +
                           "  " + SP_FormatRight(r.M1SakPoG, "##,##0") + " " + SP_FormatRight(r.M1SakPoL, "##,##0") +
                           blanks(5) + SP_FormatRight(r.M1SakPoZ, "##,##0") + blanks(5) +
                           SP_FormatRight(r.M1SakPoK, "##,##0") + blanks(5) + r.M1SakRak + " ");
        if (names) {
            auto t = [](const std::string& s) { return foundation::plainTrim(s); };
            const std::string joined = t(r.M1KhNamH) + "｜" + t(r.M1KhNamZ) + "｜" + t(r.M1KhZIPC) + "｜" +
                                       t(r.M1KhADD1) + "｜" + t(r.M1KhADD2) + "｜" + t(r.M1KhADD3) + "｜" +
                                       t(r.M1KhTEL1) + "｜" + t(r.M1KhTEL2) + "｜" + t(r.M1KhMemo);
            // The separators remain even when all fields are empty, so this line is never blank
            // and always prints. The cut at 70 counts characters, not display columns.
            more.push_back(blanks(5) + chars(joined, 0, 70));
        }
        if (classes) {
            std::string text;
            for (int g = 1; g <= 4; ++g)
                text += classGroupText(run.classNames(), g, groupCode(r, g));
            // With no classification in any group this holds only blanks. The loop below then
            // skips it, and the block takes one row less than blockRows allowed for.
            more.push_back(blanks(5) + chars(text, 0, 70));
        }
        // Carries a refused line out of the inner loop, whose break alone would let the next
        // customer print.
        std::string stop;
        for (const auto& m : more) {
            if (blankLine(m))
                continue;
            if (const std::string a = run.line(m); a != "OK") {
                stop = a;
                break;
            }
        }
        if (!stop.empty())
            break;
        // Separates blocks of more than one possible line; a list made only of first lines stays
        // dense.
        if (points || names || classes)
            run.line(" ");
    } while (st.step());
    return {};
}

// ---------------------------------------------------------------- TMVP510P / TMVP520P

namespace {

// Holds what differs between the DM and the mail history, while printHistory does the work for
// both. The SQL must read the table named base plus "_3", take the member number as its only
// parameter and answer number, date and time in that order. The views point at string literals, so
// they stay valid for the whole run.
struct HistoryConfig {
    std::string_view code;
    std::string_view title;
    std::string_view columns;
    std::string_view base;
    std::string_view sql;
    bool dm;
};

const HistoryConfig kDmHistory{
    "TMVP510P", " (TMVP510P) お客様ＤＭ履歴", " SEQ DM番号    最終印刷日時     DMマスタのメモ", "WorkTMVP510P",
    "SELECT MBDmmBan, MBPrnYMD, MBPrnHMS FROM WorkTMVP510P_3 WHERE MBKaiBan = ? ORDER BY MBDmmBan DESC, MBKaiBan ASC",
    true};
const HistoryConfig kMailHistory{
    "TMVP520P", " (TMVP520P) お客様メール履歴", " SEQ ﾒｰﾙ番号    最終送信日時    メールマスタのメモ", "WorkTMVP520P",
    "SELECT MCEmlBan, MCPrnYMD, MCPrnHMS FROM WorkTMVP520P_3 WHERE MCKaiBan = ? ORDER BY MCEmlBan DESC, MCKaiBan ASC",
    false};

// Walks the extracted customers and, for each, runs the prepared history query again with that
// member number. Lines are numbered per customer, and the page head names the customer to whom
// they belong. Customers without history still get their page head.
std::string printHistory(ReportRun& run, const HistoryConfig& config) {
    auto condLines = SP_ExtractCondToLines(reportConditions(run.classNames()), run.classNames());
    run.seq = 0;
    run.lineCounter = 999;
    run.pageCounter = 0;
    auto customers = customerRows(run, std::string(config.base));
    // Takes its rows from the "_1" table that customerRows has just filled, and makes the "_3"
    // table that the history query names. Preparing that query any earlier would fail for lack of
    // the table.
    historyWorkTable(std::string(config.base) + "_1", std::string(config.base) + "_3", config.dm);
    std::map<std::string, std::string> memos; // number → memo or subject, read once per run
    // Returns a reference into the map, which stays valid because adding to a std::map does not
    // move its entries. An empty text is kept as well, so a number without a memo is not looked up
    // again.
    auto memoOf = [&](const std::string& number) -> const std::string& {
        auto it = memos.find(number);
        if (it != memos.end())
            return it->second;
        std::string text;
        if (config.dm) {
            text = extraction::SP_GetDmMemo(number).memo;
        } else {
            std::string status;
            mail::SP_GetMailSubject(number, status, text);
        }
        return memos.emplace(number, text).first->second;
    };

    std::optional<extraction::CustMstLoader> loader;
    extraction::CustMstRec rec;
    auto history = foundation::WorkDb().prepare(config.sql);
    while (customers.step()) {
        if (!loader)
            loader.emplace(customers);
        loader->load(customers, rec);
        // Defined inside the loop, but rec is filled anew for each customer before this is used,
        // so a follow-on page repeats the right member number and names.
        auto pageHead = [&] {
            std::vector<std::string> heading{"     会員番号：" + rec.M1KaiBan + " " + SP_TrimRight(rec.M1KhNamZ) + " （" +
                                                 SP_TrimRight(rec.M1KhNamH) + "）",
                                             condLines.empty() ? "" : "     抽出条件"};
            for (const auto& c : condLines)
                heading.push_back(blanks(5) + c);
            heading.insert(heading.end(), {"", std::string(config.columns), ""});
            const std::string answer = run.pageStart(std::string(config.title) + blanks(29), heading);
            // The conditions go only on the first page. Emptying the list also shrinks the room
            // that the row check below sets aside for them.
            if (run.pageCounter == 1)
                condLines.clear();
            return answer;
        };
        if (pageHead() != "OK")
            break;
        // SQLite accepts new parameter values only after a reset, so this must come before bind
        // from the second customer on.
        history.reset();
        history.bind(1, rec.M1KaiBan);
        run.seq = 0;
        while (history.step()) {
            // Once the conditions are gone this keeps four lines in hand: with 60 lines to a page,
            // a row still prints at a counter of 56, while 57 starts a new page.
            if (run.lineCounter + static_cast<int>(condLines.size()) + 4 > run.linesPerPage)
                pageHead();
            ++run.seq;
            const std::string number = history.text(0), ymd = history.text(1), hms = history.text(2);
            const std::string head = SP_FormatRight(run.seq, "###0") + ":" + number + " " + SP_FmtDateSlash(ymd) + " " +
                                     excel::SP_WeekdayName(ymd) + " " + excel::SP_FmtTimeHM(hms) + "  ";
            // A memo as long as its column would run off the paper: it is cut
            // at the page format's line width.
            const std::string text = head + fitWithin(memoOf(number), run.lineWidth() - displayWidth(head));
            // The break leaves only this customer's rows. The outer loop ends when the next page
            // head answers something other than "OK".
            if (!blankLine(text) && run.line(text) != "OK")
                break;
        }
    }
    return {};
}

} // namespace

std::string SP_PrintDmHistory(ReportRun& run) {
    return printHistory(run, kDmHistory);
}

std::string SP_PrintMailHistory(ReportRun& run) {
    return printHistory(run, kMailHistory);
}

} // namespace tmv::reports
