// The paged customer pick list FRM_TBLBRSM1 (F2 on the member-number screen)
// and what it shares with the result list of the customer search: the paging
// over the customer master and the list window.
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

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class QKeyEvent;
class QLabel;
class QListWidget;
class QPushButton;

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
class CustPager {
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
    bool nextPage();
    // The previous page: false, and nothing changed, on page 1.
    bool prevPage();

    int page() const { return page_; }
    std::string pageLabel() const; // the page number and " 頁"
    const std::vector<std::string>& lines() const { return lines_; }
    // The member number of line `line` (0-based) of the page; "" when none.
    std::string memberOfLine(int line) const;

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

// A modal window offering the lines of a list `lstITIRAN`: "選択", Enter or a
// double click chooses the selected line ("SEN" and its member number; a
// message when no line is selected), "閉る", Esc or the close box closes it
// ("CAN").
class ChoiceListWindow : public QDialog {
    Q_OBJECT

public:
    QListWidget* lstITIRAN() const { return lstITIRAN_; }

    void choose(); // "選択", Enter, double click
    void cancel(); // "閉る", Esc

protected:
    explicit ChoiceListWindow(QWidget* parent);

    // The member number of a line of the list.
    virtual std::string memberOfLine(int line) const = 0;
    // A key pressed on the list; true when handled. Enter and Esc here.
    virtual bool listKey(const QKeyEvent& key);
    // Modal until chosen or closed: the outcome, and `picked` when chosen.
    std::string runChoice(std::string& picked);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;

    QListWidget* lstITIRAN_;
    std::string state_;
    std::string picked_;
};

// The window of a paged customer list: list, "閉る", "前頁", "次頁", "選択"
// with their key hints, and the page label. Enter chooses, Esc closes, the
// left and right arrows page.
class CustListWindow : public ChoiceListWindow {
    Q_OBJECT

public:
    CustListWindow(const QString& objectName, int pageLines, double fontPoints,
                   CustPager::LineBuilder builder, QWidget* parent = nullptr);

    CustPager& pager() { return pager_; }
    QLabel* lblPage() const { return lblPage_; }

    // Opens the pager on the condition; "OK" when there is a first page (it
    // is then shown), else "NG".
    std::string openList(db::Database& master, CustCondition condition);
    // Shows the window modally until a line is chosen ("SEN") or it is
    // closed ("CAN"); `picked` receives the chosen member number.
    std::string runModal(std::string& picked);
    // The whole showing, with the wait window while the first page is read:
    // "CAN" after a message when the master cannot be read or no customer
    // meets the condition (no window then), else the outcome of runModal.
    std::string showList(db::Database& master, CustCondition condition, std::string& picked);

    void nextPage(); // "次頁", Right
    void prevPage(); // "前頁", Left

protected:
    // The header row above the list (the column titles of each list).
    void setHeader(const QStringList& titles, const QList<int>& columns);
    std::string memberOfLine(int line) const override;
    bool listKey(const QKeyEvent& key) override;

private:
    void showPage();
    void place();

    CustPager pager_;
    bool placed_ = false;
    QWidget* header_;
    QPushButton* cmdCAN_;
    QPushButton* cmdLEFT_;
    QPushButton* cmdRIGHT_;
    QPushButton* cmdSen_;
    QLabel* lblPage_;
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
