/*
 * Builds and runs the modal template dialog. An opening starts in openFor, which reads the folder
 * into catalog_ and resets the result to "NG"; finish or escClicked then closes the window with
 * the result word that the caller reads after exec. Sorting and filtering change the catalog's
 * shown list, and fillList redraws the rows from it. Load, save and delete take their name from
 * the name box, and clicking a row just copies its name there. One window serves all openings, so
 * anything that must not carry over has to be reset in openFor.
 */
#include "foundation/TemplateForm.h"

#include "foundation/Focus.h"
#include "foundation/SysStartUp.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ListKeys.h"
#include "platform/ui/MessageBox.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tmv::foundation {
namespace {

QString templateText(const std::string& s) {
    return QString::fromStdString(s);
}

void errorBox(const std::string& text) {
    ui::showMessage(text, ui::Buttons::Ok, ui::Icon::Critical);
}

// Any answer other than Ok counts as a no.
bool askOk(const std::string& text) {
    return ui::showMessage(text, ui::Buttons::OkCancel, ui::Icon::Question) == ui::Answer::Ok;
}

QPushButton* templateButton(QWidget* parent, const char* objectName, const char* caption) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(objectName);
    // In a QDialog an auto-default button can be pressed by Enter from another control, so typing
    // a name and pressing Enter could start a load.
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

// Blanks at the ends go, and the rest is compared exactly, so full-width and half-width forms stay
// different names.
std::string trimmedText(const QLineEdit* edit) {
    return templateNameTrim(edit->text().toStdString());
}

} // namespace

FRM_TEMPLATE::FRM_TEMPLATE(QWidget* parent) : QDialog(parent) {
    setObjectName("FRM_TEMPLATE");
    setWindowTitle(QStringLiteral("テンプレート"));
    // CustomizeWindowHint drops the usual title bar extras, so the window has a title but no close
    // button of its own.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), 12));
    setModal(true);

    auto* lblSyoMODE = new QLabel(QStringLiteral("テンプレート名"), this);
    lblSyoMODE->setObjectName("lblSyoMODE");
    txtSyosiki_ = new QLineEdit(this);
    txtSyosiki_->setObjectName("txtSyosiki");
    cmdF6_ = templateButton(this, "cmdF6", "F6:読込");
    cmdF8_ = templateButton(this, "cmdF8", "F8:保存");
    cmdESC_ = templateButton(this, "cmdESC", "ESC:ｷｬﾝｾﾙ");
    auto* label1 = new QLabel(QStringLiteral("保存されているテンプレート"), this);
    label1->setObjectName("Label1");
    cmdF1_ = templateButton(this, "cmdF1", "F1:名前順");
    cmdF2_ = templateButton(this, "cmdF2", "F2:日付時刻順");
    cmdF4_ = templateButton(this, "cmdF4", "F4:ﾃﾝﾌﾟﾚｰﾄからの削除");
    list1_ = new QListWidget(this);
    list1_->setObjectName("List1");
    // The fixed-pitch font keeps the number, time stamp and name of the rows in straight columns.
    list1_->setFont(QFont(QStringLiteral("ＭＳ ゴシック"), 12));
    auto* label2 = new QLabel(QStringLiteral("絞り込み"), this);
    label2->setObjectName("Label2");
    txtGrepMoji_ = new QLineEdit(this);
    txtGrepMoji_->setObjectName("txtGrepMoji");
    optOr_ = new QRadioButton(QStringLiteral("または"), this);
    optOr_->setObjectName("optOr");
    optAnd_ = new QRadioButton(QStringLiteral("かつ"), this);
    optAnd_->setObjectName("optAnd");
    optNasi_ = new QRadioButton(QStringLiteral("なし"), this);
    optNasi_->setObjectName("optNasi");
    // Radio buttons with the same parent exclude each other, so with this one checked at the start
    // exactly one mode is chosen whenever filterOn looks.
    optNasi_->setChecked(true);
    txtGrepMoji2_ = new QLineEdit(this);
    txtGrepMoji2_->setObjectName("txtGrepMoji2");
    auto* cmdGrepOn = templateButton(this, "cmdGrepOn", "絞込");
    auto* cmdGrepOff = templateButton(this, "cmdGrepOff", "絞込解除");
    auto* label3 = new QLabel(QStringLiteral("注意：全角／半角は区別されます"), this);
    label3->setObjectName("Label3");

    auto* top = new QHBoxLayout;
    top->addWidget(lblSyoMODE);
    top->addWidget(txtSyosiki_, 1);
    top->addWidget(cmdF6_);
    top->addWidget(cmdF8_);
    top->addWidget(cmdESC_);
    auto* sortRow = new QHBoxLayout;
    sortRow->addWidget(label1, 1);
    sortRow->addWidget(cmdF1_);
    sortRow->addWidget(cmdF2_);
    sortRow->addWidget(cmdF4_);
    auto* filterRow = new QHBoxLayout;
    filterRow->addWidget(label2);
    filterRow->addWidget(txtGrepMoji_, 1);
    filterRow->addWidget(optOr_);
    filterRow->addWidget(optAnd_);
    filterRow->addWidget(optNasi_);
    filterRow->addWidget(txtGrepMoji2_, 1);
    filterRow->addWidget(cmdGrepOn);
    filterRow->addWidget(cmdGrepOff);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(sortRow);
    layout->addWidget(list1_, 1);
    layout->addLayout(filterRow);
    layout->addWidget(label3);
    resize(760, 520);

    connect(cmdF6_, &QPushButton::clicked, this, &FRM_TEMPLATE::loadClicked);
    connect(cmdF8_, &QPushButton::clicked, this, &FRM_TEMPLATE::saveClicked);
    connect(cmdF4_, &QPushButton::clicked, this, &FRM_TEMPLATE::deleteClicked);
    connect(cmdESC_, &QPushButton::clicked, this, &FRM_TEMPLATE::escClicked);
    connect(cmdF1_, &QPushButton::clicked, this, &FRM_TEMPLATE::sortByName);
    connect(cmdF2_, &QPushButton::clicked, this, &FRM_TEMPLATE::sortByDate);
    connect(cmdGrepOn, &QPushButton::clicked, this, &FRM_TEMPLATE::filterOn);
    connect(cmdGrepOff, &QPushButton::clicked, this, &FRM_TEMPLATE::filterOffClicked);
    connect(list1_, &QListWidget::itemClicked, this, &FRM_TEMPLATE::rowClicked);
    connect(list1_, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) {
        // loadClicked reads the name box and not the list, so the row's name has to be put there
        // first.
        rowClicked(item);
        loadClicked();
    });
    // By keyboard: the first row is chosen, the arrows move, Enter loads the
    // chosen row as a double click does.
    ui::pickByKeyboard(list1_, [this] {
        // With no current row this changes nothing, and the load goes on with what the name box
        // holds.
        rowClicked(list1_->currentItem());
        loadClicked();
    });

    // The window sees the keys before its controls: F1, F2, F4, F6 and F8
    // press their buttons, Esc presses cmdESC.
    auto* keys = new ui::FunctionKeys(this, {1, 2, 4, 6, 8});
    keys->setCancelButton(cmdESC_);

    // Centred on the screen when first made, then placed for wide screens.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // On an area of 1920 by 1040 at (0, 0), a window of 760 by 520 goes to x = (1920 - 760) /
        // 2 = 580 and y = (1040 - 520) / 2 = 260.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    SP_PlaceFormWideScreen(this);
}

// Must run before each exec. The filter fields keep their last content but are not applied here:
// the list starts with everything that was read.
void FRM_TEMPLATE::openFor(const std::string& localDir, const std::string& kind) {
    setWindowTitle(templateText("テンプレート (使用フォルダ:" + localDir + ")   *." + kind));
    catalog_.readFolder(localDir, kind);
    fillList("DATET");
    // The window is reused, so the word and name of the previous opening would otherwise still be
    // readable while this one is open.
    result_ = "NG";
    chosenName_.clear();
}

// Redraws all rows from the shown list after sorting it. Numbers start at 1 and follow the present
// order, so they do not identify a template.
void FRM_TEMPLATE::fillList(std::string_view key) {
    catalog_.sortShown(key);
    list1_->clear();
    std::size_t position = 0;
    for (const auto& entry : catalog_.shown())
        list1_->addItem(templateText(templateRowText(++position, entry)));
}

// The name is read back out of the row's text: 4 digits, 3 and 19 characters for the separator and
// the stamp, then 4 more make 30, so the name starts at character 31. A change to the row layout
// has to be made in templateRowText and templateNameOfRow together.
void FRM_TEMPLATE::rowClicked(QListWidgetItem* item) {
    if (item)
        txtSyosiki_->setText(templateText(templateNameOfRow(item->text().toStdString())));
}

// Load and delete accept just names of the shown list, so a template hidden by the filter is
// refused. Save accepts listed and new names alike, provided they can serve as a file name.
std::optional<std::string> FRM_TEMPLATE::checkedName(bool mustBeListed) {
    const std::string name = trimmedText(txtSyosiki_);
    std::optional<std::string> problem;
    if (name.empty())
        problem = "設定して下さい";
    else if (mustBeListed && !catalog_.findName(name))
        problem = "テンプレートにありません";
    else if (!mustBeListed)
        problem = templateNameProblem(name, catalog_.kind());
    if (problem) {
        errorBox(*problem);
        txtSyosiki_->setFocus();
        return std::nullopt;
    }
    return name;
}

// The fields are set before done, because done ends exec and the caller reads them straight
// afterwards. The window is hidden by this, not destroyed.
void FRM_TEMPLATE::finish(const std::string& result, const std::string& name) {
    result_ = result;
    chosenName_ = name;
    done(QDialog::Accepted);
}

void FRM_TEMPLATE::loadClicked() {
    const auto name = checkedName(true);
    if (!name)
        return;
    if (askOk("テンプレートから読み込みます。よろしいですか？"))
        finish("RE", *name);
}

void FRM_TEMPLATE::saveClicked() {
    const auto name = checkedName(false);
    if (!name)
        return;
    if (askOk("テンプレートに保存します。いいですか？"))
        finish("WR", *name);
}

// The dialog stays open after a deletion. The file and the catalog come first and the row last, so
// a failed deletion leaves the screen and the lists in step.
void FRM_TEMPLATE::deleteClicked() {
    const auto name = checkedName(true);
    if (!name)
        return;
    if (!askOk("テンプレートから削除します。よろしいですか？"))
        return;
    const std::string failure = catalog_.remove(*name);
    if (!failure.empty()) {
        // The template is still there: its row stays.
        errorBox(failure);
        return;
    }
    // The row is taken out singly instead of calling fillList, which keeps the present order. The
    // rows below keep their numbers until the next redraw: after 0002 is deleted the list shows
    // 0001, 0003.
    for (int row = 0; row < list1_->count(); ++row) {
        if (templateNameOfRow(list1_->item(row)->text().toStdString()) == *name) {
            // takeItem hands the item over to the caller, who has to delete it.
            delete list1_->takeItem(row);
            break;
        }
    }
}

void FRM_TEMPLATE::escClicked() {
    result_ = "NG";
    // Calls done and not reject, since reject is overridden to come back here and would recurse
    // without end.
    done(QDialog::Rejected);
}

void FRM_TEMPLATE::sortByName() {
    fillList("FNAME");
}

void FRM_TEMPLATE::sortByDate() {
    // Every key but "FNAME" sorts by time stamp, so this gives the same order as "DATET".
    fillList("FDATE");
}

void FRM_TEMPLATE::filterOn() {
    const std::string first = trimmedText(txtGrepMoji_);
    const std::string second = trimmedText(txtGrepMoji2_);
    const TemplateFilterMode mode = optOr_->isChecked()    ? TemplateFilterMode::Or
                                    : optAnd_->isChecked() ? TemplateFilterMode::And
                                                           : TemplateFilterMode::No;
    // An empty word occurs in every name, so Or would keep the whole list and And would add no
    // condition.
    if (mode != TemplateFilterMode::No && second.empty()) {
        ui::showMessage("条件を指定してください");
        txtGrepMoji2_->setFocus();
        return;
    }
    catalog_.filter(first, second, mode);
    // The filter returns entries in the full list's order, so they are sorted again, newest first,
    // even if the list was sorted by name before.
    fillList("DATET");
}

void FRM_TEMPLATE::filterOffClicked() {
    if (catalog_.full().empty())
        return;
    // Brings back the list held in memory. The folder is not read again, so files added since the
    // opening do not show up.
    catalog_.filterOff();
    fillList("DATET");
}

void FRM_TEMPLATE::reject() {
    escClicked();
}

FRM_TEMPLATE& templateForm() {
    // QPointer becomes null when the window is destroyed, so the next call makes a new one instead
    // of using a dangling pointer.
    static QPointer<FRM_TEMPLATE> form;
    if (!form)
        form = new FRM_TEMPLATE;
    return *form;
}

void SP_TemplateDialog(const std::string& localDir, const std::string& kind, std::string& path,
                       std::string& result) {
    FRM_TEMPLATE& form = templateForm();
    form.openFor(localDir, kind);
    // Blocks until the window closes; the result and the name are valid for this opening from here
    // on.
    form.exec();
    result = form.result();
    if (result != "NG")
        path = templatePath(localDir, form.chosenName(), kind);
}

void SP_TemplateDialog(const std::string& kind, std::string& path, std::string& result) {
    SP_TemplateDialog(Sys().paths.LocalDir, kind, path, result);
}

} // namespace tmv::foundation
