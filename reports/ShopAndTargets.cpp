// The shop information print and the DM and mail target lists.
#include "reports/Reports.h"

#include "customers/EraDate.h"
#include "dm/DmHistory.h"
#include "extraction/ExtractServices.h"
#include "foundation/Dates.h"
#include "foundation/Databases.h"
#include "foundation/FileUtil.h"
#include "foundation/HandOver.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "platform/codec/Cp932.h"
#include "platform/ui/MessageBox.h"
#include "settings/ShopMaster.h"

#include <functional>
#include <optional>

namespace tmv::reports {

using foundation::SP_FmtDateSlash;
using foundation::SP_FormatRight;

namespace {

std::string shopBlanks(std::size_t n) {
    return std::string(n, ' ');
}

bool blankShopLine(const std::string& text) {
    return foundation::SP_TrimBlanks(text).empty();
}

// Leading and trailing half-width blanks only.
std::string trimShopHalf(const std::string& text) {
    const auto a = text.find_first_not_of(' ');
    // An empty or all-blank text ends here; substr with npos as its start would throw.
    if (a == std::string::npos)
        return {};
    return text.substr(a, text.find_last_not_of(' ') - a + 1);
}

// 65 box-drawing bars: the writer draws them as one ruled line.
std::string ruleLine() {
    std::string line;
    for (int i = 0; i < 65; ++i)
        line += "─";
    return line;
}

std::size_t charCount(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        n += (c & 0xC0) != 0x80;
    return n;
}

} // namespace

// ---------------------------------------------------------------- TMVE010P

std::string SP_PrintShopList(ReportRun& run) {
    run.seq = 0;
    run.lineCounter = 999;
    run.pageCounter = 0;
    auto st = foundation::MasterDb().prepare(settings::shopSelectSql() +
                                             " WHERE M3ShpCod BETWEEN ? AND ? ORDER BY M3ShpCod ASC");
    st.bind(1, run.slot(4)).bind(2, run.slot(5));
    settings::ShopMstRec s;
    const std::vector<std::string> heading{"", " SEQ 店番  店名", ""};
    const std::string title = " (TMVE010P) 店番情報" + shopBlanks(37);
    while (st.step()) {
        settings::loadShopMstRec(st, s);
        if (run.pageStart(title, heading) == "BR")
            break;
        ++run.seq;
        std::vector<std::pair<std::string, bool>> lines; // text, printed only when not blank
        lines.push_back({SP_FormatRight(run.seq, "###0") + ":" + s.M3ShpCod + "  " + s.M3ShpNam + "  ", false});
        // The postal code is cut by characters into three and four: "1000001" prints as 〒100-0001.
        lines.push_back({shopBlanks(12) + "〒" + chars(s.M3ShpZip, 0, 3) + "-" + chars(s.M3ShpZip, 3, 4) +
                             " " + s.M3ShpAd1 + "  ",
                         false});
        lines.push_back({shopBlanks(21) + s.M3ShpAd2 + "  ", true});
        lines.push_back({shopBlanks(21) + s.M3ShpAd3 + "  ", true});
        lines.push_back({shopBlanks(11) + s.M3ShpDw1 + shopBlanks(4) + s.M3ShpDw2 + "  ", true});
        lines.push_back({shopBlanks(11) + chars(s.M3ShpMem, 0, 24) + "  ", true});
        // Characters 25 and up go on a second line, which is left out when the text has 24 or
        // fewer.
        lines.push_back({shopBlanks(11) + chars(s.M3ShpMem, 24) + "  ", true});
        lines.push_back({shopBlanks(11) + "Ｅメール（差出人情報）", false});
        lines.push_back({shopBlanks(21) + "送信サーバ：" + s.M3EmaSMP, false});
        lines.push_back({shopBlanks(21) + "Emailｱﾄﾞﾚｽ：" + s.M3EmaAdr, false});
        lines.push_back({shopBlanks(21) + "アカウント：" + s.M3EmaPOP, false});
        // The password itself never reaches the page: one asterisk per character.
        lines.push_back(
            {shopBlanks(21) + "パスワード：" + std::string(charCount(trimShopHalf(s.M3EmaPsw)), '*'), false});
        lines.push_back({shopBlanks(11) + "Ｅメールの署名", false});
        // Stays empty while the lines print; "BR" or "NG" put here ends the whole report, not just
        // this shop.
        std::string stop;
        for (const auto& [text, optional] : lines) {
            if (optional && blankShopLine(text))
                continue;
            if (const std::string a = run.line(text); a != "OK") {
                stop = a;
                break;
            }
        }
        if (!stop.empty())
            break;
        for (const std::string& sig : foundation::SP_SplitLines(s.M3EmaSym)) {
            if (run.lineCounter + 3 > run.linesPerPage)
                run.pageStart(title, heading);
            const std::string text = shopBlanks(21) + sig;
            if (blankShopLine(text))
                continue;
            // Lets a signature that draws its own rules with box characters print them as text
            // rather than as ruled lines.
            run.setBoxCharsAsText(true);
            if (run.line(text) != "OK")
                break;
        }
        run.line("  ");
    }
    return {};
}

// ---------------------------------------------------------------- TMVD100P / TMVL100P

namespace {

// Holds the texts, SQL and work tables in which the DM and the mail list differ, so that
// targetList serves both. The SQL has a fixed shape: masterSql takes the lower and upper number
// and yields number, planned date, memo and count in this order; historySql takes number and
// member number and yields one date.
struct TargetConfig {
    bool dm;
    std::string_view title;
    std::string_view numberLabel;
    std::string_view dateLabel;
    std::string_view countLabel;
    std::string_view columns;
    std::string_view masterSql;
    std::string_view historySql;
    std::string_view keyTable, rowTable;
};

const TargetConfig kDmTargets{
    true,
    " (TMVD100P) ＤＭ対象者一覧表  ",
    "  対象ＤＭ番号 ",
    "      ＤＭ発送予定日 ",
    "                                 発送予定数 ",
    "      会員番号 送付回数 最終送付日 最終来店日 名前           〒       住所",
    "SELECT M4DmmBan, M4KihYot, M4KihMem, M4TyuYts FROM M4_ＤＭマスタ WHERE CAST(M4DmmBan AS INTEGER) BETWEEN ? AND ? "
    "ORDER BY M4DmmBan ASC",
    "SELECT MBPrnYMD FROM MB_お客様ＤＭ履歴 WHERE MBDmmBan = ? AND MBKaiBan = ? LIMIT 1",
    "WorkDM印刷_1",
    "WorkDM印刷_2"};

const TargetConfig kMailTargets{
    false,
    " (TMVL100P) メール対象者一覧表  ",
    "  対象メール番号 ",
    "      メール送信予定日 ",
    "                                 送信予定数 ",
    "      会員番号 送信回数 最終送信日 最終来店日 名前                             メールアドレス",
    "SELECT M6EmlBan, M6KihYot, M6KihMem, M6TyuYts FROM M6_メールマスタ WHERE CAST(M6EmlBan AS INTEGER) BETWEEN ? AND ? "
    "ORDER BY M6EmlBan ASC",
    "SELECT MCPrnYMD FROM MC_お客様メール履歴 WHERE MCEmlBan = ? AND MCKaiBan = ? LIMIT 1",
    "WorkML印刷_1",
    "WorkML印刷_2"};

std::string headerNumber(std::int64_t value) {
    return std::to_string(value);
}

struct NumberRow {
    std::string number, planned, memo;
    std::int64_t count = 0; // a Null reads as 0, a Null text as ""
};

// Lists the customers of the numbers from slot 4 to slot 5. For each number it rebuilds the work
// tables from that number's extraction file, reads the customers in member order and lets the mode
// of slot 11 decide who is printed. run.seq runs on over all numbers and doubles as the sign that
// somebody was listed: the answer is "NG" after a message when it stays 0, otherwise empty.
std::string targetList(ReportRun& run, const TargetConfig& c) {
    run.seq = 0;
    run.pageCounter = 0;
    run.lineCounter = 999;
    const std::string mode = run.slot(11);
    auto number = [&](std::size_t s) -> std::int64_t { return foundation::SP_ToLongSafe(run.slot(s)); };

    // Goes into the page heading. Mode "3" with 50 in slot 12 gives 未印刷を 50 件印刷 on the DM list;
    // mode "1" leaves it empty.
    std::string modeText;
    const char* unsent = c.dm ? "未印刷" : "未送信";
    if (mode == "2")
        modeText = std::string(unsent) + "全て";
    else if (mode == "3")
        modeText = std::string(unsent) + "を " + headerNumber(number(12)) + (c.dm ? " 件印刷" : " 件送信");
    else if (mode == "4")
        modeText = "範囲指定 " + headerNumber(number(13)) + " ～ " + headerNumber(number(14));
    else if (mode == "5" && !c.dm)
        modeText = "未送信の自動送信 " + headerNumber(number(18)) + "件づつ" + headerNumber(number(19)) + "分間隔で送信";

    run.waitStep("Step １");
    auto& work = foundation::WorkDb();
    // The numbers are copied out first; the statement closes with its block, before the loop
    // rebuilds tables that an open read would lock.
    std::vector<NumberRow> numbers;
    {
        auto st = work.prepare(c.masterSql);
        // Numbers compare as numbers: "5" .. "123456" must not be a text range.
        st.bind(1, number(4)).bind(2, number(5));
        while (st.step())
            numbers.push_back({st.text(0), st.text(1), st.text(2), st.isNull(3) ? 0 : st.int64(3)});
    }
    auto nothing = [&] {
        run.hideWait();
        ui::showMessage("条件にあてはまるデータはありませんでした");
        return std::string("NG");
    };
    if (numbers.empty())
        return nothing();

    auto history = work.prepare(c.historySql);
    // Every number begins a page of its own, also one that lists nobody; but
    // while nobody at all is listed the heading pages are held back, so that a
    // run that lists nobody prints no page (the message says why).
    std::vector<std::function<void()>> heldHeads;
    for (const NumberRow& n : numbers) {
        foundation::processPendingEvents(2);
        const std::int64_t total = extraction::SP_ExtractKeyToTable(
            c.dm ? foundation::SP_DmdtDmDatPath(n.number) : foundation::SP_EldtEmDatPath(n.number), c.keyTable);
        extraction::SP_JoinExtractKeyM1(c.keyTable, c.rowTable);
        run.waitStep("Step ２");

        // A held copy outlives this pass of the loop. It may refer to n, an element of numbers,
        // and to what lives until the function ends, but not to a variable declared in the loop
        // body.
        auto pageHead = [&] {
            return run.pageStart(std::string(c.title) + shopBlanks(70),
                                 {std::string(c.numberLabel) + n.number + ":" + modeText,
                                  std::string(c.dateLabel) + SP_FmtDateSlash(n.planned) + "  メモ " + n.memo,
                                  std::string(c.countLabel) + codec::toWide(foundation::SP_TrimBlanks(
                                                                  SP_FormatRight(n.count, "#,##0"))),
                                  std::string(c.columns), ruleLine()});
        };
        // For numbers 5, 6 and 7 where only 6 lists customers, the pages of 5 and 6 are held and
        // print with the first customer of 6, and 7 then prints its page at once.
        if (run.seq == 0)
            heldHeads.push_back(pageHead);
        else
            pageHead();

        auto st = work.prepare("SELECT * FROM " + std::string(c.rowTable) + " ORDER BY M1KaiBan");
        std::optional<extraction::CustMstLoader> loader;
        extraction::CustMstRec rec;
        std::int64_t position = 0;
        bool broken = false;
        while (st.step()) {
            // Counts each customer read, printed or not, and starts again at 1 for the next
            // number.
            ++position;
            run.waitCount(SP_FormatRight(position, "###,##0") + "/" + SP_FormatRight(total, "###,##0"));
            if (!loader)
                loader.emplace(st);
            loader->load(st, rec);

            // "OK" prints the customer, "NG" passes on to the next one and "OV" ends this number.
            std::string check;
            if (mode == "1") {
                check = "OK";
            } else if (mode == "3" && run.seq >= number(12)) {
                // The limit counts lines over all numbers: with 50 in slot 12, 30 from the first
                // number leave 20 for the second. Below the limit mode "3" goes on to the history
                // test.
                check = "OV";
            } else if (mode == "4") {
                // With 11 and 20 in slots 13 and 14, positions 1 to 10 are passed over, 11 to 20
                // print and 21 ends the number. The history is not asked.
                check = position < number(13) ? "NG" : position > number(14) ? "OV" : "OK";
            } else {
                // A customer is passed over when a history row exists and its date counts as
                // printed; with no row at all the customer prints.
                history.reset();
                history.bind(1, n.number).bind(2, rec.M1KaiBan);
                check = history.step() && dm::dmHistPrinted(history.text(0)) ? "NG" : "OK";
                // Not left open on its row: an active read of the work
                // database locks the tables that the next number rebuilds.
                history.reset();
            }
            if (check == "OV")
                break;
            if (check == "NG" || broken)
                continue;
            for (const auto& head : heldHeads)
                head();
            heldHeads.clear();
            // Starts a new page of the same number unless four lines remain: of 60 lines, 56 used
            // still has room and 57 does not.
            if (run.lineCounter + 4 > run.linesPerPage)
                pageHead();
            ++run.seq;
            const std::string text = c.dm ? dmTargetLine(run.seq, rec) : mailTargetLine(run.seq, rec);
            if (!blankShopLine(text) && run.line(text) == "BR") {
                // The DM list stops at a break; the mail list reads on (the
                // writer refuses every further line).
                if (c.dm)
                    break;
            }
        }
    }
    if (run.seq == 0)
        return nothing();
    return {};
}

} // namespace

// Builds one line under the DM column heading. Fitting the name to 14 positions keeps the postal
// code and address in their columns. The three address parts are joined with ｜, also where a part
// is empty, and fitted together to 60 positions.
std::string dmTargetLine(std::int64_t seq, const extraction::CustMstRec& r) {
    return SP_FormatRight(seq, "####") + ": " + r.M1KaiBan + "   " + SP_FormatRight(r.M1SakDmk, "###,##0") +
           " " + SP_FmtDateSlash(r.M1SakDmH) + " " + SP_FmtDateSlash(r.M1SakHby) + " " +
           customers::fitDispWidth(trimShopHalf(r.M1KhNamZ), 14) + " " + chars(r.M1KhZIPC, 0, 3) + "-" +
           chars(r.M1KhZIPC, 3, 4) + " " +
           customers::fitDispWidth(trimShopHalf(r.M1KhADD1) + "｜" + trimShopHalf(r.M1KhADD2) + "｜" +
                                       trimShopHalf(r.M1KhADD3),
                                   60);
}

// Same layout with the mail counter and date; the name gets 32 positions, and the mail address is
// not fitted because nothing follows it.
std::string mailTargetLine(std::int64_t seq, const extraction::CustMstRec& r) {
    return SP_FormatRight(seq, "####") + ": " + r.M1KaiBan + "   " + SP_FormatRight(r.M1SakEka, "###,##0") +
           " " + SP_FmtDateSlash(r.M1SakSfb) + " " + SP_FmtDateSlash(r.M1SakHby) + " " +
           customers::fitDispWidth(trimShopHalf(r.M1KhNamZ), 32) + " " + trimShopHalf(r.M1EmaAdr);
}

std::string SP_DmTargetList(ReportRun& run) {
    return targetList(run, kDmTargets);
}

std::string SP_MailTargetList(ReportRun& run) {
    return targetList(run, kMailTargets);
}

} // namespace tmv::reports
