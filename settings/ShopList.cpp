#include "settings/ShopList.h"

#include "extraction/PickList.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/MessageBox.h"
#include "settings/MaintWidgets.h"
#include "settings/ShopMaster.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace tmv::settings {
namespace {

using maint::q;

void letEventsRun() {
    QCoreApplication::processEvents();
}

constexpr int kPageLines = customers::kPickPageLines;

} // namespace

std::string shopListCaption(int mode, std::string_view start) {
    std::string caption = std::string(customers::kListCaption) + "  ";
    if (mode == kShopListFromTop)
        caption += "先頭から　";
    else if (mode == kShopListFromStart)
        caption += "店番(" + std::string(start) + ")以降　";
    return caption;
}

std::string shopListLine(long lineNumber, std::string_view shopNo, std::string_view name) {
    return foundation::SP_FormatRight(static_cast<std::int64_t>(lineNumber), "0000") + ": " +
           std::string(shopNo) + "  " + std::string(name) + "  ";
}

std::string ShopListCore::query(db::Database& db, std::string_view start) {
    // An empty start becomes 12 blanks, which every shop number sorts after.
    const std::string from = start.empty() ? std::string(12, ' ') : std::string(start);
    auto statement = db.prepare("SELECT M3ShpCod, M3ShpNam FROM " + db::quoteIdentifier(kShopTable) +
                                " WHERE M3ShpCod >= ? ORDER BY M3ShpCod");
    statement.bind(1, from);
    std::vector<Row> rows;
    while (statement.step())
        rows.push_back({statement.text(0), statement.text(1)});
    rows_ = std::move(rows);
    page_ = 0;
    next_ = 0;
    lines_.clear();
    return rows_.empty() ? "NG" : "OK";
}

bool ShopListCore::nextPage() {
    if (next_ >= rows_.size())
        return false;
    ++page_;
    fill();
    return true;
}

bool ShopListCore::prevPage() {
    if (page_ <= 1)
        return false;
    --page_;
    fill();
    return true;
}

void ShopListCore::fill() {
    next_ = static_cast<std::size_t>(page_ - 1) * kPageLines;
    lines_.clear();
    for (int i = 0; i < kPageLines && next_ < rows_.size(); ++i, ++next_)
        lines_.push_back(shopListLine(static_cast<long>(next_) + 1, rows_[next_].number, rows_[next_].name));
}

std::string ShopListCore::pageLabel() const {
    return foundation::SP_FormatRight(page_, "###") + " 頁";
}

std::string ShopListCore::numberOfLine(int line) const {
    if (page_ < 1 || line < 0 || line >= static_cast<int>(lines_.size()))
        return {};
    const std::size_t index =
        static_cast<std::size_t>(page_ - 1) * kPageLines + static_cast<std::size_t>(line);
    return index < rows_.size() ? rows_[index].number : std::string();
}

// ---- window ------------------------------------------------------------------------------------

FRM_TBLBRSM3::FRM_TBLBRSM3(QWidget* parent) : customers::ChoiceListWindow(parent) {
    setObjectName(QStringLiteral("FRM_TBLBRSM3"));
    setWindowTitle(q(customers::kListCaption));
    setModal(true);

    QFont listFont(QStringLiteral("ＭＳ 明朝"), 12);
    listFont.setStyleHint(QFont::TypeWriter);
    listFont.setFixedPitch(true);
    lstITIRAN_->setFont(listFont);
    const QFontMetrics metrics(listFont);
    lstITIRAN_->setMinimumHeight(metrics.height() * kPageLines + 2 * lstITIRAN_->frameWidth() + 8);
    // Room for "0000: 0000  " and a name of 40 bytes.
    lstITIRAN_->setMinimumWidth(metrics.horizontalAdvance(QLatin1Char('0')) * 60);

    auto* seqHead = new QLabel(QStringLiteral("SEQ"), this);
    lblPage_ = new QLabel(this);
    lblPage_->setObjectName(QStringLiteral("lblPage"));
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
    heads->addWidget(seqHead);
    heads->addStretch();
    heads->addWidget(lblPage_);
    auto* keys =
        ui::keyHintBar(this, {{"ESC", cmdCAN_}, {"←", cmdLEFT_}, {"→", cmdRIGHT_}, {"Enter", cmdSen_}});
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(heads);
    layout->addWidget(lstITIRAN_);
    layout->addLayout(keys);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdCAN_, &QPushButton::clicked, this, &FRM_TBLBRSM3::cancel);
    connect(cmdLEFT_, &QPushButton::clicked, this, &FRM_TBLBRSM3::prevPage);
    connect(cmdRIGHT_, &QPushButton::clicked, this, &FRM_TBLBRSM3::nextPage);
    connect(cmdSen_, &QPushButton::clicked, this, &FRM_TBLBRSM3::choose);
}

void FRM_TBLBRSM3::run(ShopPickReq& req, db::Database& db) {
    setWindowTitle(q(shopListCaption(req.mode, req.start)));
    auto& wait = foundation::ItiJyunB::instance();
    wait.show();
    letEventsRun();
    std::string status;
    try {
        status = core_.query(db, req.mode == kShopListFromTop ? std::string_view() : req.start);
    } catch (...) {
        wait.hide();
        letEventsRun();
        throw;
    }
    wait.hide();
    letEventsRun();
    if (status != "OK") {
        ui::showMessage(customers::kMsgNoData, ui::Buttons::Ok, ui::Icon::Exclamation);
        req.result = std::string(customers::kListCancelled);
        return;
    }
    state_ = std::string(customers::kListCancelled);
    picked_.clear();
    core_.nextPage();
    showPage();
    adjustSize();
    extraction::placeListWindow(*this);
    std::string picked;
    req.result = runChoice(picked);
    if (req.result == customers::kListChosen)
        req.chosen = picked;
}

void FRM_TBLBRSM3::showPage() {
    lstITIRAN_->clear();
    for (const std::string& line : core_.lines())
        lstITIRAN_->addItem(q(line));
    lblPage_->setText(q(core_.pageLabel()));
}

void FRM_TBLBRSM3::nextPage() {
    if (!core_.nextPage()) {
        ui::showMessage(customers::kMsgNoNextPage, ui::Buttons::Ok);
        return;
    }
    showPage();
}

void FRM_TBLBRSM3::prevPage() {
    if (!core_.prevPage()) {
        ui::showMessage(customers::kMsgNoPrevPage, ui::Buttons::Ok);
        return;
    }
    showPage();
}

std::string FRM_TBLBRSM3::memberOfLine(int line) const {
    return core_.numberOfLine(line);
}

bool FRM_TBLBRSM3::listKey(const QKeyEvent& key) {
    if ((key.modifiers() & ~Qt::KeypadModifier) == 0) {
        if (key.key() == Qt::Key_Left) {
            prevPage();
            return true;
        }
        if (key.key() == Qt::Key_Right) {
            nextPage();
            return true;
        }
    }
    return ChoiceListWindow::listKey(key);
}

void SP_ShopListOpen(ShopPickReq& req, db::Database& db) {
    FRM_TBLBRSM3 form;
    form.run(req, db);
}

} // namespace tmv::settings
