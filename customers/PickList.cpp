#include "customers/PickList.h"

#include "customers/EraDate.h"
#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "foundation/Dates.h"
#include "foundation/Focus.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tmv::customers {
namespace {

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void letEventsRun() {
    QCoreApplication::processEvents();
}

std::string fitted(std::string_view value, int width) {
    return fitDispWidth(foundation::SP_TrimBlanks(value), width) + " ";
}

// The SQL of one page: every column of the customers that meet the
// condition, from a member number on, in member-number order.
std::string pageSql(const CustCondition& condition) {
    std::string sql = "SELECT " + extraction::custMstColumnList() + " FROM " +
                      db::quoteIdentifier(extraction::kCustomerMasterTable) + " WHERE ";
    if (!condition.sql.empty())
        sql += "(" + condition.sql + ") AND ";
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
           fitted(rec.M1KhNamZ, 14) + fitted(rec.M1KhNamH, 14) + fitted(rec.M1KhADD1, 20);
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

bool CustPager::readPage(const std::string& from, int page, PageData& out) const {
    if (!master_)
        return false;
    auto statement = master_->prepare(pageSql(condition_));
    int index = 1;
    for (const db::Value& value : condition_.params)
        statement.bind(index++, value);
    statement.bind(index++, from);
    statement.bind(index, pageLines_ + 1);

    extraction::CustMstLoader loader(statement);
    PageData data;
    extraction::CustMstRec rec;
    const long firstSequence = static_cast<long>(page - 1) * pageLines_;
    while (statement.step()) {
        loader.load(statement, rec);
        if (static_cast<int>(data.members.size()) == pageLines_) {
            data.nextKey = rec.M1KaiBan;
            break;
        }
        data.members.push_back(rec.M1KaiBan);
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
    bookmarks_[static_cast<std::size_t>(page - 1)] = data.members.front();
    page_ = page;
    lines_ = std::move(data.lines);
    members_ = std::move(data.members);
    nextKey_ = std::move(data.nextKey);
    atEnd_ = nextKey_.empty();
}

bool CustPager::nextPage() {
    if (atEnd_)
        return false;
    PageData data;
    if (page_ == 0 && haveFirst_) {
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

// ---- ChoiceListWindow ----------------------------------------------------------------

ChoiceListWindow::ChoiceListWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    lstITIRAN_ = new QListWidget(this);
    lstITIRAN_->setObjectName(QStringLiteral("lstITIRAN"));
    lstITIRAN_->setSelectionMode(QAbstractItemView::SingleSelection);
    QPalette white = lstITIRAN_->palette();
    white.setColor(QPalette::Base, Qt::white);
    lstITIRAN_->setPalette(white);
    lstITIRAN_->installEventFilter(this);
    connect(lstITIRAN_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { choose(); });
}

std::string ChoiceListWindow::runChoice(std::string& picked) {
    lstITIRAN_->setFocus();
    exec();
    if (state_ == kListChosen)
        picked = picked_;
    return state_;
}

void ChoiceListWindow::choose() {
    const QList<QListWidgetItem*> selected = lstITIRAN_->selectedItems();
    if (selected.isEmpty()) {
        ui::showMessage(kMsgNotSelected, ui::Buttons::Ok);
        return;
    }
    picked_ = memberOfLine(lstITIRAN_->row(selected.front()));
    state_ = std::string(kListChosen);
    letEventsRun();
    done(QDialog::Accepted);
    letEventsRun();
}

void ChoiceListWindow::cancel() {
    state_ = std::string(kListCancelled);
    done(QDialog::Rejected);
    letEventsRun();
    letEventsRun();
}

void ChoiceListWindow::reject() {
    cancel();
}

bool ChoiceListWindow::listKey(const QKeyEvent& key) {
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        choose();
        return true;
    case Qt::Key_Escape:
        cancel();
        return true;
    default:
        return false;
    }
}

bool ChoiceListWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lstITIRAN_ && event->type() == QEvent::KeyPress &&
        listKey(*static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

// ---- CustListWindow ----------------------------------------------------------------

CustListWindow::CustListWindow(const QString& objectName, int pageLines, double fontPoints,
                               CustPager::LineBuilder builder, QWidget* parent)
    : ChoiceListWindow(parent), pager_(pageLines, std::move(builder)) {
    setObjectName(objectName);
    setWindowTitle(q(kListCaption));
    setModal(true);

    QFont listFont(QStringLiteral("ＭＳ 明朝"));
    listFont.setPointSizeF(fontPoints);
    listFont.setStyleHint(QFont::TypeWriter);

    header_ = new QWidget(this);
    header_->setFont(listFont);
    lblPage_ = new QLabel(this);
    lblPage_->setObjectName(QStringLiteral("lblPage"));

    lstITIRAN_->setFont(listFont);
    const QFontMetrics metrics(listFont);
    lstITIRAN_->setMinimumHeight(metrics.height() * pageLines + 2 * lstITIRAN_->frameWidth() + 8);
    lstITIRAN_->setMinimumWidth(metrics.horizontalAdvance(QLatin1Char('0')) * 125);

    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    cmdCAN_ = button("cmdCAN", QStringLiteral("閉る"));
    cmdLEFT_ = button("cmdLEFT", QStringLiteral("前頁"));
    cmdRIGHT_ = button("cmdRIGHT", QStringLiteral("次頁"));
    cmdSen_ = button("cmdSen", QStringLiteral("選択"));

    auto* heads = new QHBoxLayout;
    heads->addWidget(header_, 1);
    heads->addWidget(lblPage_);

    auto* keys =
        ui::keyHintBar(this, {{"ESC", cmdCAN_}, {"←", cmdLEFT_}, {"→", cmdRIGHT_}, {"Enter", cmdSen_}});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(heads);
    layout->addWidget(lstITIRAN_);
    layout->addLayout(keys);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdCAN_, &QPushButton::clicked, this, &CustListWindow::cancel);
    connect(cmdLEFT_, &QPushButton::clicked, this, &CustListWindow::prevPage);
    connect(cmdRIGHT_, &QPushButton::clicked, this, &CustListWindow::nextPage);
    connect(cmdSen_, &QPushButton::clicked, this, &CustListWindow::choose);
}

void CustListWindow::setHeader(const QStringList& titles, const QList<int>& columns) {
    // Titles stand over the columns of the fixed-pitch list (a column is the
    // width of one half-width character).
    const QFontMetrics metrics(header_->font());
    const int column = metrics.horizontalAdvance(QLatin1Char('0'));
    const int indent = lstITIRAN_->frameWidth() + 3;
    int right = 0;
    for (int i = 0; i < titles.size() && i < columns.size(); ++i) {
        auto* label = new QLabel(titles[i], header_);
        label->move(indent + columns[i] * column, 0);
        label->adjustSize();
        right = std::max(right, label->x() + label->width());
    }
    header_->setMinimumSize(right, metrics.height() + 2);
}

std::string CustListWindow::openList(db::Database& master, CustCondition condition) {
    state_ = std::string(kListCancelled);
    picked_.clear();
    if (pager_.open(master, std::move(condition)) != "OK")
        return "NG";
    pager_.nextPage();
    showPage();
    return "OK";
}

std::string CustListWindow::runModal(std::string& picked) {
    place();
    const std::string outcome = runChoice(picked);
    pager_.close();
    return outcome;
}

std::string CustListWindow::showList(db::Database& master, CustCondition condition, std::string& picked) {
    auto& wait = foundation::ItiJyunB::instance();
    wait.show();
    letEventsRun();
    std::string status;
    try {
        status = openList(master, std::move(condition));
    } catch (const db::DbError& e) {
        wait.hide();
        letEventsRun();
        ui::showMessage("お客様マスタを読み込めませんでした。\n" + std::string(e.what()), ui::Buttons::Ok,
                        ui::Icon::Critical);
        return std::string(kListCancelled);
    }
    wait.hide();
    letEventsRun();
    if (status != "OK") {
        ui::showMessage(kMsgNoData, ui::Buttons::Ok, ui::Icon::Exclamation);
        return std::string(kListCancelled);
    }
    return runModal(picked);
}

void CustListWindow::place() {
    if (placed_)
        return;
    placed_ = true;
    adjustSize();
    extraction::placeListWindow(*this);
}

void CustListWindow::showPage() {
    lstITIRAN_->clear();
    for (const std::string& line : pager_.lines())
        lstITIRAN_->addItem(q(line));
    // Each page opens on its first line, so Enter picks what the clerk sees marked.
    if (lstITIRAN_->count() > 0)
        lstITIRAN_->setCurrentRow(0);
    lblPage_->setText(q(pager_.pageLabel()));
}

void CustListWindow::nextPage() {
    if (!pager_.nextPage()) {
        ui::showMessage(kMsgNoNextPage, ui::Buttons::Ok);
        return;
    }
    showPage();
}

void CustListWindow::prevPage() {
    if (!pager_.prevPage()) {
        ui::showMessage(kMsgNoPrevPage, ui::Buttons::Ok);
        return;
    }
    showPage();
}

std::string CustListWindow::memberOfLine(int line) const {
    return pager_.memberOfLine(line);
}

bool CustListWindow::listKey(const QKeyEvent& key) {
    if ((key.modifiers() & ~Qt::KeypadModifier) != 0)
        return false;
    switch (key.key()) {
    case Qt::Key_Left:
        prevPage();
        return true;
    case Qt::Key_Right:
        nextPage();
        return true;
    default:
        return ChoiceListWindow::listKey(key);
    }
}

// ---- FRM_TBLBRSM1 ----------------------------------------------------------------------

FRM_TBLBRSM1::FRM_TBLBRSM1(QWidget* parent)
    : CustListWindow(QStringLiteral("FRM_TBLBRSM1"), kPickPageLines, 12, pickListLine, parent) {
    setHeader({QStringLiteral("SEQ"), QStringLiteral("初回来店日"), QStringLiteral("最終来店日")},
              {0, 15, 26});
}

void SP_BrsM1Show(BrsM1Param& block, db::Database& master) {
    FRM_TBLBRSM1 form;
    form.setWindowTitle(q(pickListCaption(block.mode, block.start)));
    // An empty start becomes 12 blanks, before every member number.
    const std::string start = block.mode == 2 && !block.start.empty() ? block.start : std::string(12, ' ');
    block.state = form.showList(master, CustCondition{"M1KaiBan >= ?", {db::Value(start)}}, block.picked);
}

void SP_BrsM1Show(BrsM1Param& block) {
    SP_BrsM1Show(block, foundation::MasterDb());
}

} // namespace tmv::customers
