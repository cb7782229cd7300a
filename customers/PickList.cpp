/*
 * Pages through the customer master in member-number order and shows the pages in a choice window.
 * CustPager reads one page per query, starting from a key instead of a row offset, and keeps the
 * first key of each page shown so that it can go back. Opening reads page 1 into a buffer without
 * showing it; the first nextPage call then takes it from there. CustListWindow owns the pager and
 * hands it to its base window, and SP_BrsM1Show turns its parameter block into a condition and a
 * caption for FRM_TBLBRSM1.
 */
#include "customers/PickList.h"

#include "customers/EraDate.h"
#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "foundation/Dates.h"
#include "foundation/TextUtil.h"
#include "platform/ui/MessageBox.h"

#include <QLayout>


namespace tmv::customers {
namespace {

QString pickText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

std::string pickFitted(std::string_view value, int width) {
    // The blank is added after the fitting, so a field given width 14 takes 15 columns of the
    // line.
    return fitDispWidth(foundation::SP_TrimBlanks(value), width) + " ";
}

// The SQL of one page: every column of the customers that meet the
// condition, from a member number on, in member-number order.
std::string pageSql(const CustCondition& condition) {
    std::string sql = "SELECT " + extraction::custMstColumnList() + " FROM " +
                      db::quoteIdentifier(extraction::kCustomerMasterTable) + " WHERE ";
    // The parentheses keep an OR inside the condition from escaping the key bound that follows.
    if (!condition.sql.empty())
        sql += "(" + condition.sql + ") AND ";
    // The placeholders come in a fixed order, which readPage follows when binding: the condition's
    // own values, the start key, then the row limit.
    sql += "M1KaiBan >= ? ORDER BY M1KaiBan LIMIT ?";
    return sql;
}

} // namespace

std::string sexMark(std::string_view code) {
    if (code == "1")
        return "男 ";
    if (code == "2")
        return "女 ";
    return "？ ";
}

std::string pickListLine(long sequence, const extraction::CustMstRec& rec) {
    return foundation::SP_FormatRight(static_cast<std::int64_t>(sequence), "0000") + ": " + rec.M1KaiBan +
           "  " + foundation::SP_FmtDateSlash(rec.M1KhSraB) + " " +
           foundation::SP_FmtDateSlash(rec.M1SakHby) + " " + sexMark(rec.M1KhSeib) +
           pickFitted(rec.M1KhNamZ, 14) + pickFitted(rec.M1KhNamH, 14) + pickFitted(rec.M1KhADD1, 20);
}

std::string pickListCaption(int mode, std::string_view start) {
    std::string caption = std::string(kListCaption) + "  ";
    if (mode == 2)
        caption += "お客様(" + std::string(start) + ")以降　";
    else if (mode == 1)
        caption += "先頭から　";
    return caption;
}

// ---- CustPager -------------------------------------------------------------------

std::string CustPager::open(db::Database& master, CustCondition condition) {
    // Clears the previous list first. If no customer is found, atEnd_ therefore stays true and
    // nextPage returns false.
    close();
    master_ = &master;
    condition_ = std::move(condition);
    // The first page is read at once; it tells whether there is anything to show.
    if (!readPage("", 1, first_))
        return "NG";
    haveFirst_ = true;
    atEnd_ = false;
    return "OK";
}

void CustPager::close() {
    master_ = nullptr;
    condition_ = {};
    bookmarks_.clear();
    nextKey_.clear();
    atEnd_ = true;
    page_ = 0;
    lines_.clear();
    members_.clear();
    first_ = {};
    haveFirst_ = false;
}

// Changes no paging state and writes out only on success, so that a failed read leaves the page on
// view intact.
bool CustPager::readPage(const std::string& from, int page, PageData& out) const {
    if (!master_)
        return false;
    auto statement = master_->prepare(pageSql(condition_));
    int index = 1;
    for (const db::Value& value : condition_.params)
        statement.bind(index++, value);
    statement.bind(index++, from);
    // Asks for one row more than a page holds. With 20 lines a page, a 21st row proves that
    // another page follows and supplies its start key.
    statement.bind(index, pageLines_ + 1);

    extraction::CustMstLoader loader(statement);
    PageData data;
    extraction::CustMstRec rec;
    // Numbering goes by page position: with 20 lines, page 3 starts from 40 and its first line is
    // 41.
    const long firstSequence = static_cast<long>(page - 1) * pageLines_;
    while (statement.step()) {
        loader.load(statement, rec);
        if (static_cast<int>(data.members.size()) == pageLines_) {
            data.nextKey = rec.M1KaiBan;
            break;
        }
        data.members.push_back(rec.M1KaiBan);
        // The member was added just above, so the size already counts this line and the sequence
        // starts at 1.
        data.lines.push_back(builder_(firstSequence + static_cast<long>(data.members.size()), rec));
    }
    if (data.members.empty())
        return false;
    out = std::move(data);
    return true;
}

void CustPager::show(PageData data, int page) {
    if (static_cast<int>(bookmarks_.size()) < page)
        bookmarks_.resize(static_cast<std::size_t>(page));
    // Needs at least one member, which readPage ensures by returning false for an empty page. The
    // key is copied here, before members is moved away below.
    bookmarks_[static_cast<std::size_t>(page - 1)] = data.members.front();
    page_ = page;
    lines_ = std::move(data.lines);
    members_ = std::move(data.members);
    nextKey_ = std::move(data.nextKey);
    // An empty next key means that the read found no extra row.
    atEnd_ = nextKey_.empty();
}

bool CustPager::nextPage() {
    if (atEnd_)
        return false;
    PageData data;
    if (page_ == 0 && haveFirst_) {
        // Copies the page buffered by open, so showing page 1 costs no second query.
        data = first_;
    } else if (!readPage(nextKey_, page_ + 1, data)) {
        // The customers after this page were deleted meanwhile.
        atEnd_ = true;
        return false;
    }
    show(std::move(data), page_ + 1);
    return true;
}

bool CustPager::prevPage() {
    if (page_ <= 1)
        return false;
    PageData data;
    // Bookmarks count from 0 and pages from 1: from page 3, index 1 holds the start of page 2. If
    // that customer has since been deleted, the page begins at the next higher number, and show
    // updates the bookmark.
    if (!readPage(bookmarks_[static_cast<std::size_t>(page_ - 2)], page_ - 1, data))
        return false;
    show(std::move(data), page_ - 1);
    return true;
}

std::string CustPager::pageLabel() const {
    return foundation::plainTrim(foundation::SP_FormatRight(page_, "###")) + " 頁";
}

std::string CustPager::memberOfLine(int line) const {
    if (line < 0 || line >= static_cast<int>(members_.size()))
        return {};
    return members_[static_cast<std::size_t>(line)];
}

// ---- CustListWindow ----------------------------------------------------------------

CustListWindow::CustListWindow(const QString& objectName, int pageLines, double fontPoints,
                               CustPager::LineBuilder builder, QWidget* parent)
    : PagedListWindow(objectName, pager_, parent), pager_(pageLines, std::move(builder)) {
    // The base class received its reference to pager_ before that member was built, because C++
    // constructs bases first. The pages can be used from here on, not in the base constructor.
    setListLook(fontPoints, pageLines, 125);
    // Keeps the window at the size its layout asks for, so the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

std::string CustListWindow::openList(db::Database& master, CustCondition condition) {
    if (pager_.open(master, std::move(condition)) != "OK")
        return "NG";
    // Moves from no page to page 1, which open has already read; showPage needs a current page to
    // display.
    pager_.nextPage();
    showPage();
    return "OK";
}

std::string CustListWindow::showList(db::Database& master, CustCondition condition, std::string& picked) {
    std::string outcome;
    try {
        // The condition is moved into the pager, so this function object can open the list only
        // once.
        outcome = showPaged([&] { return pager_.open(master, std::move(condition)) == "OK"; }, picked);
    } catch (const db::DbError& e) {
        ui::showMessage("お客様マスタを読み込めませんでした。\n" + std::string(e.what()), ui::Buttons::Ok,
                        ui::Icon::Critical);
        outcome = std::string(kListCancelled);
    }
    // Runs after a choice, a cancel or a database error alike, so the pager keeps no pointer to
    // the database once the showing is over.
    pager_.close();
    return outcome;
}

// ---- FRM_TBLBRSM1 ----------------------------------------------------------------------

FRM_TBLBRSM1::FRM_TBLBRSM1(QWidget* parent)
    : CustListWindow(QStringLiteral("FRM_TBLBRSM1"), kPickPageLines, 12, pickListLine, parent) {
    // The columns follow pickListLine: a four-digit sequence with its colon and blank, a
    // seven-digit number and two blanks put the first date at 15, and ten date characters and a
    // blank put the second at 26.
    setHeader({QStringLiteral("SEQ"), QStringLiteral("初回来店日"), QStringLiteral("最終来店日")},
              {0, 15, 26});
}

void SP_BrsM1Show(BrsM1Param& block, db::Database& master) {
    FRM_TBLBRSM1 form;
    form.setWindowTitle(pickText(pickListCaption(block.mode, block.start)));
    // An empty start becomes 12 blanks, before every member number.
    const std::string start = block.mode == 2 && !block.start.empty() ? block.start : std::string(12, ' ');
    // This lower bound applies to all pages, while the pager's own start key moves on from page to
    // page. Mode 2 without a start number lists everyone, as mode 1 does.
    block.state = form.showList(master, CustCondition{"M1KaiBan >= ?", {db::Value(start)}}, block.picked);
}

void SP_BrsM1Show(BrsM1Param& block) {
    SP_BrsM1Show(block, foundation::MasterDb());
}

} // namespace tmv::customers
