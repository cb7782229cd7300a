// The paged customer pick list FRM_TBLBRSM1 (F2 on the member-number screen)
// and what it shares with the result list of the customer search: the paging
// over the customer master and its window on the suite's pick-list window
// (extraction/PickListWindow.h).
//
// CustPager reads M1_お客様マスタ in member-number order, a page at a time:
// the rows of a page are read when the page is shown, starting at the member
// number kept for that page (the page bookmarks), so that a list over a large
// master opens at once and any number of pages can be paged. Values that come
// from the user are always bound as query parameters.
#pragma once

#include "extraction/CustMstRec.h"
#include "extraction/PickList.h"
#include "platform/db/Database.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tmv::customers {

// The words, caption, messages and page size that every pick list of the
// suite shares with the DM and mail number lists.
inline constexpr std::string_view kListChosen = extraction::kPickChosen;
inline constexpr std::string_view kListCancelled = extraction::kPickCancelled;
inline constexpr std::string_view kListCaption = extraction::kPickCaption;
inline constexpr std::string_view kMsgNoData = extraction::kMsgPickEmpty;
inline constexpr std::string_view kMsgNoNextPage = extraction::kMsgPickNoNext;
inline constexpr std::string_view kMsgNoPrevPage = extraction::kMsgPickNoPrev;
inline constexpr std::string_view kMsgNotSelected = extraction::kMsgPickNotSelected;

inline constexpr int kPickPageLines = extraction::kPickPageLines;

// The parameter block of the pick list.
struct BrsM1Param {
    std::string start;     // the number typed on the entry screen (mode 2)
    std::int16_t mode = 1; // 1 from the first member number, 2 from `start` on
    std::string state;     // "SEN" chosen, "CAN" closed or nothing to show
    std::string picked;    // the chosen M1KaiBan, with "SEN"
};

// The sex mark of the lists: "男 ", "女 " or "？ ".
std::string sexMark(std::string_view code);

// One line of the pick list: sequence number "0000", ": ", member number, two
// blanks, first and last visit date ("YYYY/MM/DD"), the sex mark, the kanji
// and kana names fitted to 14 columns and the first address line fitted to 20,
// each followed by a blank.
std::string pickListLine(long sequence, const extraction::CustMstRec& rec);

// The caption of the pick list window for a mode.
std::string pickListCaption(int mode, std::string_view start);

// A condition on the customer master: SQL text made of column names and
// operators only, and the values bound to its parameters in order.
struct CustCondition {
    std::string sql; // "" for every customer
    std::vector<db::Value> params;
};

// Pages over the customers that meet a condition, in member-number order.
class CustPager : public extraction::PickPages {
public:
    using LineBuilder = std::function<std::string(long sequence, const extraction::CustMstRec&)>;
    CustPager(int pageLines, LineBuilder builder) : pageLines_(pageLines), builder_(std::move(builder)) {}

    // Opens the list: "OK" when at least one customer meets the condition,
    // "NG" when none does. Paging starts afresh (no page shown yet). The
    // database must stay open while the list is used. Throws db::DbError.
    std::string open(db::Database& master, CustCondition condition);
    void close();

    // The next page: false, and nothing changed, when no customer follows
    // the page shown. The first call shows page 1.
    bool nextPage() override;
    // The previous page: false, and nothing changed, on page 1.
    bool prevPage() override;

    int page() const { return page_; }
    std::string pageLabel() const override; // the page number and " 頁"
    const std::vector<std::string>& lines() const override { return lines_; }
    // The member number of line `line` (0-based) of the page; "" when none.
    std::string memberOfLine(int line) const;
    std::string keyOfLine(int line) const override { return memberOfLine(line); }

private:
    struct PageData {
        std::vector<std::string> lines;
        std::vector<std::string> members;
        std::string nextKey; // first member number after the page; "" at the end
    };
    // Reads the page that starts at member number `from`; false when it holds
    // no customer.
    bool readPage(const std::string& from, int page, PageData& out) const;
    void show(PageData data, int page);

    int pageLines_;
    LineBuilder builder_;
    db::Database* master_ = nullptr;
    CustCondition condition_;
    std::vector<std::string> bookmarks_; // first member number of each page shown
    std::string nextKey_;
    bool atEnd_ = true;
    int page_ = 0;
    std::vector<std::string> lines_;
    std::vector<std::string> members_;
    PageData first_; // page 1, read when the list opens
    bool haveFirst_ = false;
};

// The choice window of the customer lists (also the number candidates).
using ChoiceListWindow = extraction::ChoiceListWindow;

// The window of a paged customer list on the pick-list window.
class CustListWindow : public extraction::PagedListWindow {
    Q_OBJECT

public:
    CustListWindow(const QString& objectName, int pageLines, double fontPoints,
                   CustPager::LineBuilder builder, QWidget* parent = nullptr);

    CustPager& pager() { return pager_; }

    // Opens the pager on the condition and shows its first page: "OK", or
    // "NG" when no customer meets it. Throws db::DbError.
    std::string openList(db::Database& master, CustCondition condition);
    // The whole showing, with the wait window while the first page is read:
    // "CAN" after a message when the master cannot be read or no customer
    // meets the condition (no window then), else "SEN" with `picked` or "CAN".
    std::string showList(db::Database& master, CustCondition condition, std::string& picked);

private:
    CustPager pager_;
};

class FRM_TBLBRSM1 : public CustListWindow {
    Q_OBJECT

public:
    explicit FRM_TBLBRSM1(QWidget* parent = nullptr);
};

// Shows the pick list for the block and returns when it is closed. With no
// customer to show: the warning "該当データはありません", state "CAN" and no
// list window.
void SP_BrsM1Show(BrsM1Param& block, db::Database& master);
// The same on the program's master database.
void SP_BrsM1Show(BrsM1Param& block);

} // namespace tmv::customers
