#include "extraction/PickList.h"

#include "extraction/MasterSchema.h"
#include "foundation/Databases.h"
#include "foundation/Dates.h"
#include "foundation/Focus.h"
#include "foundation/TextChecks.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/MessageBox.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tmv::extraction {
namespace {

struct KindNames {
    std::string_view table;
    std::string_view number;
    std::string_view planned;
    std::string_view count;
    std::string_view memo;
    std::string_view formName;
    std::string_view dateHead;
    std::string_view startPrefix;
};

const KindNames& namesOf(PickKind kind) {
    static const KindNames dm{kDmMasterTable, "M4DmmBan",     "M4KihYot",   "M4TyuYts",
                              "M4KihMem",     "FRM_TBLBRSM4", "発送予定日", "ＤＭ("};
    static const KindNames mail{kMailMasterTable, "M6EmlBan",     "M6KihYot",   "M6TyuYts",
                                "M6KihMem",       "FRM_TBLBRSM6", "送信予定日", "メール("};
    return kind == PickKind::Dm ? dm : mail;
}

QString q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void say(std::string_view message, ui::Icon icon = ui::Icon::None) {
    ui::showMessage(message, ui::Buttons::Ok, icon);
}

// Lets pending window events run, as the list does between its steps.
void letEventsRun() {
    QCoreApplication::processEvents();
}

} // namespace

// ---------------------------------------------------------------- core

std::string pickListCaption(PickKind kind, int mode, std::string_view start, std::string_view title) {
    std::string caption = std::string(kPickCaption) + "  ";
    if (mode == kPickFromTop)
        caption += "先頭から　";
    else if (mode == kPickFromStart)
        caption += std::string(namesOf(kind).startPrefix) + std::string(start) + ")以降　";
    caption += title;
    return caption;
}

std::string pickListLine(long rowNumber, const PickRow& row) {
    return foundation::SP_FormatRight(static_cast<std::int64_t>(rowNumber), "0000") + ": " + row.number +
           "  " + foundation::SP_FmtDateKanji(row.planned) + foundation::SP_FormatRight(row.count, "##,##0") +
           "  " + row.memo + "  ";
}

std::string PickListCore::query(db::Database& master, std::string_view start, int mode) {
    const KindNames& n = namesOf(kind_);
    // An empty start number becomes 12 blanks, which sort before every number.
    const std::string from = start.empty() ? std::string(12, ' ') : std::string(start);
    const std::string sql = "SELECT " + std::string(n.number) + ", " + std::string(n.planned) + ", " +
                            std::string(n.count) + ", " + std::string(n.memo) + " FROM " +
                            db::quoteIdentifier(n.table) + " WHERE " + std::string(n.number) +
                            " >= ? ORDER BY " + std::string(n.number) +
                            (mode == kPickAscending ? " ASC" : " DESC");
    auto statement = master.prepare(sql);
    statement.bind(1, from);
    std::vector<PickRow> rows;
    while (statement.step()) {
        PickRow row;
        row.number = statement.text(0);
        row.planned = statement.text(1);
        if (!statement.isNull(2)) {
            const db::Value value = statement.value(2);
            if (const auto* whole = std::get_if<std::int64_t>(&value))
                row.count = *whole;
            else if (const auto* real = std::get_if<double>(&value))
                row.count = static_cast<std::int64_t>(*real);
        }
        row.memo = statement.text(3);
        rows.push_back(std::move(row));
    }
    rows_ = std::move(rows);
    page_ = 0;
    position_ = 0;
    lines_.clear();
    return rows_.empty() ? "NG" : "OK";
}

bool PickListCore::nextPage() {
    if (position_ >= rows_.size())
        return false;
    ++page_;
    fillPage();
    return true;
}

bool PickListCore::prevPage() {
    if (page_ <= 1)
        return false;
    --page_;
    fillPage();
    return true;
}

void PickListCore::fillPage() {
    position_ = static_cast<std::size_t>(page_ - 1) * kPickPageLines;
    lines_.clear();
    for (int i = 0; i < kPickPageLines && position_ < rows_.size(); ++i, ++position_)
        lines_.push_back(pickListLine(static_cast<long>(position_) + 1, rows_[position_]));
}

std::string PickListCore::pageLabel() const {
    return foundation::SP_FormatRight(page_, "###") + " 頁";
}

std::string PickListCore::numberOfLine(int line) const {
    if (page_ < 1 || line < 0 || line >= static_cast<int>(lines_.size()))
        return {};
    const std::size_t index =
        static_cast<std::size_t>(page_ - 1) * kPickPageLines + static_cast<std::size_t>(line);
    return index < rows_.size() ? rows_[index].number : std::string();
}

// ---------------------------------------------------------------- window

PickListForm::PickListForm(PickKind kind, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), core_(kind) {
    const KindNames& n = namesOf(kind);
    setObjectName(q(n.formName));
    setWindowTitle(q(kPickCaption));
    setModal(true);

    auto* seqHead = new QLabel(QStringLiteral("SEQ"), this);
    lblSyoriTuki_ = new QLabel(q(n.dateHead), this);
    lblSyoriTuki_->setObjectName(QStringLiteral("lblSyoriTuki"));
    lblPage_ = new QLabel(this);
    lblPage_->setObjectName(QStringLiteral("lblPage"));

    lstITIRAN_ = new QListWidget(this);
    lstITIRAN_->setObjectName(QStringLiteral("lstITIRAN"));
    QFont listFont(QStringLiteral("ＭＳ 明朝"), 12);
    listFont.setStyleHint(QFont::TypeWriter); // the columns line up in a fixed-pitch font
    listFont.setFixedPitch(true);
    lstITIRAN_->setFont(listFont);
    lstITIRAN_->setSelectionMode(QAbstractItemView::SingleSelection);
    lstITIRAN_->installEventFilter(this);
    const int lineHeight = QFontMetrics(lstITIRAN_->font()).height();
    lstITIRAN_->setMinimumHeight(lineHeight * kPickPageLines + 2 * lstITIRAN_->frameWidth() + 8);

    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        return b;
    };
    cmdCAN_ = button("cmdCAN", QStringLiteral("閉る"));
    cmdLEFT_ = button("cmdLEFT", QStringLiteral("前頁"));
    cmdRIGHT_ = button("cmdRIGHT", QStringLiteral("次頁"));
    cmdSen_ = button("cmdSen", QStringLiteral("選択"));

    auto* heads = new QHBoxLayout;
    heads->addWidget(seqHead);
    heads->addSpacing(QFontMetrics(lstITIRAN_->font()).horizontalAdvance(QStringLiteral("0000: 00000  ")) -
                      seqHead->sizeHint().width());
    heads->addWidget(lblSyoriTuki_);
    heads->addStretch();
    heads->addWidget(lblPage_);

    auto* keys =
        ui::keyHintBar(this, {{"ESC", cmdCAN_}, {"←", cmdLEFT_}, {"→", cmdRIGHT_}, {"Enter", cmdSen_}});

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(heads);
    layout->addWidget(lstITIRAN_);
    layout->addLayout(keys);

    // 11775 twips wide at 15 twips a pixel.
    resize(785, sizeHint().height());

    connect(cmdCAN_, &QPushButton::clicked, this, &PickListForm::cancel);
    connect(cmdLEFT_, &QPushButton::clicked, this, &PickListForm::prevPage);
    connect(cmdRIGHT_, &QPushButton::clicked, this, &PickListForm::nextPage);
    connect(cmdSen_, &QPushButton::clicked, this, &PickListForm::choose);
    connect(lstITIRAN_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem*) { choose(); });
}

void PickListForm::place() {
    if (placed_)
        return;
    placed_ = true;
    placeListWindow(*this);
}

void placeListWindow(QWidget& window) {
    if (QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        window.move(area.x() + (area.width() - window.width()) / 2,
                    area.y() + (area.height() - window.height()) / 2 + 120);
    }
    foundation::SP_PlaceFormWideScreen(&window);
}

void PickListForm::run(PickListParam& param, db::Database& master) {
    param_ = param;
    setWindowTitle(q(pickListCaption(core_.kind(), param_.mode, param_.start, param_.title)));

    auto& wait = foundation::ItiJyunB::instance();
    wait.show();
    letEventsRun();

    std::string status;
    try {
        status =
            core_.query(master, param_.mode == kPickFromTop ? std::string_view() : param_.start, param_.mode);
    } catch (...) {
        wait.hide();
        letEventsRun();
        throw;
    }
    wait.hide();
    letEventsRun();

    if (status != "OK") {
        say(kMsgPickEmpty, ui::Icon::Exclamation);
        param_.state = std::string(kPickCancelled);
        param.state = param_.state;
        return;
    }
    core_.nextPage();
    showPage();
    place();
    lstITIRAN_->setFocus();
    exec();
    param.state = param_.state;
    if (param_.state == kPickChosen)
        param.picked = param_.picked;
}

void PickListForm::showPage() {
    lstITIRAN_->clear();
    for (const std::string& line : core_.lines())
        lstITIRAN_->addItem(QString::fromStdString(line));
    // Each page opens on its first line, so Enter picks what the clerk sees marked.
    if (lstITIRAN_->count() > 0)
        lstITIRAN_->setCurrentRow(0);
    lblPage_->setText(QString::fromStdString(core_.pageLabel()));
}

void PickListForm::nextPage() {
    if (!core_.nextPage()) {
        say(kMsgPickNoNext);
        return;
    }
    showPage();
}

void PickListForm::prevPage() {
    if (!core_.prevPage()) {
        say(kMsgPickNoPrev);
        return;
    }
    showPage();
}

void PickListForm::choose() {
    const QList<QListWidgetItem*> selected = lstITIRAN_->selectedItems();
    if (selected.isEmpty()) {
        say(kMsgPickNotSelected);
        return;
    }
    param_.picked = core_.numberOfLine(lstITIRAN_->row(selected.front()));
    param_.state = std::string(kPickChosen);
    letEventsRun();
    done(QDialog::Accepted);
    letEventsRun();
}

void PickListForm::cancel() {
    param_.state = std::string(kPickCancelled);
    letEventsRun();
    done(QDialog::Rejected);
    letEventsRun();
}

void PickListForm::reject() {
    cancel();
}

bool PickListForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lstITIRAN_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & ~(Qt::KeypadModifier)) {
            // Keys with Shift, Ctrl or Alt go to the list.
        } else {
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
                choose();
                return true;
            case Qt::Key_Escape:
                cancel();
                return true;
            case Qt::Key_Left:
                prevPage();
                return true;
            case Qt::Key_Right:
                nextPage();
                return true;
            case Qt::Key_Down:
            case Qt::Key_Up:
                // With no line selected yet, the first arrow selects the first line.
                if (lstITIRAN_->selectedItems().isEmpty() && lstITIRAN_->count() > 0) {
                    lstITIRAN_->setCurrentRow(0);
                    return true;
                }
                break;
            default:
                break;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- entries

void SP_OpenDmPickList(BrsM4Param& param, db::Database& master) {
    FRM_TBLBRSM4 form;
    form.run(param, master);
}

void SP_OpenDmPickList(BrsM4Param& param) {
    SP_OpenDmPickList(param, foundation::MasterDb());
}

void SP_BrsM6Show(BrsM6Param& param, db::Database& master) {
    FRM_TBLBRSM6 form;
    form.run(param, master);
}

void SP_BrsM6Show(BrsM6Param& param) {
    SP_BrsM6Show(param, foundation::MasterDb());
}

void checkPickListMode(foundation::TextInput& field, std::string& result) {
    const std::string text = field.text();
    std::string_view message;
    if (foundation::plainTrim(text).empty())
        message = "選択してください";
    else if (text != "1" && text != "2")
        message = "その値は選択できません";
    else
        return;
    field.setFocus();
    ui::showMessage(message, ui::Buttons::Ok, ui::Icon::Critical);
    result = "NG";
}

void checkPickListMode(QWidget* field, std::string& result) {
    foundation::WidgetTextInput input(field);
    checkPickListMode(input, result);
}

} // namespace tmv::extraction
