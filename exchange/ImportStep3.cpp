/*
 * Runs the last step of a customer import through windows for pairing columns with items, setting
 * defaults, listing errors, asking about duplicates and showing the result. The window classes
 * build the widgets; ImportStep3 owns the windows and wires their buttons to its handlers. These
 * share rec_ (the saved settings), grid_ (the preview rows), bindings_ (item to column) and
 * survey_ (what the data holds). Control goes from load to mappingNext, which fills rec_ and
 * survey_, then to defaultsNext, which checks the data and either imports or shows the errors,
 * from where ignoreErrors imports. Later steps rely on survey_, so mappingNext must have run
 * before them.
 */
#include "exchange/ImportStep3.h"

#include "exchange/ProgressTick.h"
#include "foundation/Chaining.h"
#include "foundation/Databases.h"
#include "foundation/OpenDoc.h"
#include "foundation/SysStartUp.h"
#include "foundation/TextUtil.h"
#include "foundation/Wait.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ImText.h"
#include "platform/ui/ListKeys.h"
#include "platform/ui/MessageBox.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

namespace tmv::exchange {

namespace fs = std::filesystem;
using customers::placeButton;
using customers::screenFont;
using customers::setBackColor;
using customers::setForeColor;
using customers::tw;

namespace {

// Common start of the window titles; a form appends the name of its own stage to it.
const QString kHead = QStringLiteral("お客様情報のインポート（外部データの取込）：");

using ui::placeLabel;

// Positions and sizes are in the layout units that tw converts to pixels. The font is a
// fixed-pitch one, so text padded with blanks lines up from row to row. The parent owns the list.
QListWidget* makeList(QWidget* parent, const char* name, int left, int top, int width, int height) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 10));
    list->setGeometry(tw(left), tw(top), tw(width), tw(height));
    return list;
}

// Reads the rows back as UTF-8 text in display order, so a copied or exported list matches what
// the user sees.
std::vector<std::string> listLines(const QListWidget* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i)
        out.push_back(list->item(i)->text().toStdString());
    return out;
}

// Replaces the whole content. Clearing also drops the current row, so a caller that wants the user
// to stay on a row must set it again afterwards, as bindSelected does.
void setLines(QListWidget* list, const std::vector<std::string>& lines) {
    list->clear();
    QStringList items;
    for (const auto& line : lines)
        items << qText(line);
    list->addItems(items);
}

// Enables an input or shows it as not needed (the tool-tip background).
void setUsable(QWidget* input, bool usable) {
    input->setEnabled(usable);
    // The colour is changed in a copy of the palette, which has no effect on the widget until it
    // is set back.
    QPalette p = input->palette();
    p.setColor(QPalette::Base, usable ? QColor(Qt::white) : customers::disabledBoxColor());
    input->setPalette(p);
}

// The order is a contract: entry k belongs to survey_.values[k], to status label 4 + k, to the
// lists combos[2k] and combos[2k + 1], and to entry k of the pairs tables in mappingNext and
// storeDefaults. For example kItemMailKind, k = 2, uses status 6 and combos 4 and 5. A change here
// must be made in all of them.
constexpr int kCodedItems[4] = {kItemSex, kItemMailNotice, kItemMailKind, kItemDmConsent};

// The keys of the mapping window's two lists beside Enter (which pairs, as a
// double-click does): Left and Right go from one list to the other, Delete
// or Backspace in the item list unpairs its current item, and the help box
// follows the current item once the user has moved to it or within the list.
class MappingKeys : public QObject {
public:
    // The form is the parent, so the filter lives and dies with the lists it watches and needs no
    // delete by its creator.
    MappingKeys(FRM_TMVV0201& form, std::function<void()> unpair, std::function<void()> help)
        : QObject(&form), form_(form), unpair_(std::move(unpair)), help_(std::move(help)) {
        form_.List1->installEventFilter(this);
        form_.List2->installEventFilter(this);
        // The focus test keeps the help text still when the program itself changes the row while
        // the user is elsewhere, for example when a double-click in the column list pairs an item.
        connect(form_.List2, &QListWidget::currentRowChanged, this, [this] {
            if (form_.List2->hasFocus())
                help_();
        });
    }

protected:
    // Answering true swallows the event, so the list does not also act on the key; false lets the
    // list handle it as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FocusIn && watched == form_.List2) {
            // Arrival by Tab or Shift+Tab shows the help at once. A mouse click is served by the
            // itemClicked connection instead, and the plain setFocus in start carries neither
            // reason, so the introductory text stays in the box.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
                help_();
            return false;
        }
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == form_.List1 && key == Qt::Key_Right) {
            // The Tab reason matters: it is what makes the FocusIn branch above show the help for
            // the current item on arrival.
            form_.List2->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (watched == form_.List2 && key == Qt::Key_Left) {
            form_.List1->setFocus(Qt::BacktabFocusReason);
            return true;
        }
        if (watched == form_.List2 && (key == Qt::Key_Delete || key == Qt::Key_Backspace)) {
            unpair_();
            return true;
        }
        return false;
    }

private:
    FRM_TMVV0201& form_;
    std::function<void()> unpair_, help_;
};

// Enter (or the keypad's Enter) in an editable value list moves to the next
// input, as in the text inputs of the screen, instead of reaching the list,
// which would take the text as a new entry or complete it from another.
class ComboEnter : public QObject {
public:
    // Both the list and its inner text field are watched, since a key may be delivered to either.
    // The text field exists once the list is editable; for one that is not, lineEdit() is null and
    // the list alone is watched.
    explicit ComboEnter(QComboBox* combo) : QObject(combo), combo_(combo) {
        combo->installEventFilter(this);
        if (combo->lineEdit())
            combo->lineEdit()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // ShortcutOverride events are key events too, so the cast below is valid for both types
        // let through here.
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        // While the drop-down is open Enter is left alone, because there it picks the highlighted
        // entry.
        if (event->type() == QEvent::ShortcutOverride || combo_->view()->isVisible())
            return false;
        event->accept();
        ui::focusNextField(combo_, true);
        return true;
    }

private:
    QComboBox* combo_;
};

} // namespace

// ================================================================ forms

FRM_TMVV0201::FRM_TMVV0201(QWidget* parent)
    : ImportForm("FRM_TMVV0201", QStringLiteral("(TMVV0201) "), 12600, 9000, kHead + QStringLiteral("項目の指定"),
                 parent) {
    // The text is a placeholder; load replaces it with the path of the book or CSV file.
    lblSei = placeLabel(this, "lblSei", QStringLiteral("外部ファイル名"), 300, 1000, 12000, 360);
    placeLabel(this, "Label2", QStringLiteral("外部データ"), 300, 1450, 3000, 360);
    placeLabel(this, "Label3", QStringLiteral("お客様情報"), 6500, 1450, 3000, 360);
    List1 = makeList(this, "List1", 300, 1850, 5900, 4700);
    List2 = makeList(this, "List2", 6500, 1850, 5800, 3200);
    cmdDispPrev = placeButton(this, "cmdDispPrev", QStringLiteral("前レコード"), 300, 6650, 1800, 460);
    cmdDispNext = placeButton(this, "cmdDispNext", QStringLiteral("次レコード"), 2300, 6650, 1800, 460);
    cmdKai = placeButton(this, "cmdKai", QStringLiteral("設定解除"), 10500, 1400, 1800, 420);
    txtHelp = new QPlainTextEdit(QStringLiteral("該当項目設定のHELPが表示されます。"), this);
    txtHelp->setObjectName("txtHelp");
    txtHelp->setReadOnly(true);
    // tall enough for the longest help (five lines) whole
    txtHelp->setGeometry(tw(6500), tw(5150), tw(5800), tw(1600));
    placeLabel(this, "Label4", QStringLiteral("上部をクリックすると該当項目設定のHELPが表示されます。"), 6500, 6800,
              5800, 360);
    auto* hint = placeLabel(
        this, "Label5",
        QStringLiteral("お客様情報部分の項目をクリックし、対応する外部データ部分の項目をダブルクリックして、指定します。"),
        300, 7350, 12000, 360);
    setForeColor(hint, Qt::blue);
    auto* keys = placeLabel(this, "lblKeys",
                            QStringLiteral("キー操作：Enter＝対応させる　Delete＝設定解除　←→＝左右の一覧へ移る　"
                                           "↑↓＝行を選ぶ"),
                            300, 7680, 12000, 300);
    keys->setFont(screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 9));
    setForeColor(keys, Qt::blue);
    placeRunStrip(8000);
    new ui::FunctionKeys(this, {12});
    // The keyboard's road: the two lists, the buttons beside them, the help, the strip.
    txtHelp->setTabChangesFocus(true);
    QWidget* const road[] = {List1, List2, cmdKai, cmdDispPrev, cmdDispNext, txtHelp, cmdEsc, cmdF12};
    // Links neighbours pairwise, List1 to List2, List2 to cmdKai and so on: seven links for the
    // eight widgets. A new widget gets its place in the Tab order by its place in the array.
    for (std::size_t i = 1; i < std::size(road); ++i)
        setTabOrder(road[i - 1], road[i]);
    finish();
}

FRM_TMVV0202::FRM_TMVV0202(QWidget* parent)
    : ImportForm("FRM_TMVV0202", QStringLiteral("(TMVV0202) "), 12600, 9000, kHead + QStringLiteral("諸元設定"),
                 parent) {
    auto* head = placeLabel(this, "lblTyu", QStringLiteral("下記のパラメータをセットしてください"), 300, 1000, 8000, 380);
    setForeColor(head, Qt::blue);
    // Rows 0 to 3 are items with one default input, rows 4 to 7 the coded items with two lists.
    // The captions, statusNames and status share this index, and mappingNext addresses the status
    // labels by it.
    const char* rows[] = {"会員番号", "初回来店年月日", "登録店番", "登録機番", "性別", "メールお知らせ", "メール種類", "ＤＭ発送"};
    const char* statusNames[] = {"lblSts000", "lblSts010", "lblSts020", "lblSts030",
                                 "lblSts060", "lblSts140", "lblSts160", "lblSts170"};
    for (int i = 0; i < 8; ++i) {
        const int top = 1450 + i * 520;
        placeLabel(this, ("lblRow" + std::to_string(i)).c_str(), qText(rows[i]), 300, top, 1700, 380);
        status[i] = placeLabel(this, statusNames[i], QStringLiteral("状況"), 6400, top, 5900, 380);
        status[i]->setFont(screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 9));
    }
    placeLabel(this, "Label10", QStringLiteral("頭桁指定"), 2000, 1450, 1000, 380);
    // Two digits at most, because they head a seven-digit number whose other five places the label
    // beside the box stands for: with head 12 the numbering described in the note below starts at
    // 1200001.
    txtKaiBan_1 = new ui::ImText(this);
    txtKaiBan_1->setObjectName("txtKaiBan_1");
    txtKaiBan_1->SetMaxLength(2);
    txtKaiBan_1->setCharType(ui::CharType::Digits);
    txtKaiBan_1->setGeometry(tw(3050), tw(1420), tw(600), tw(400));
    placeLabel(this, "Label11", QStringLiteral("34567"), 3700, 1450, 1000, 380);
    imdKhSraB = new ui::ImDate(this);
    imdKhSraB->setObjectName("imdKhSraB");
    imdKhSraB->setGeometry(tw(2000), tw(1940), tw(2600), tw(400));
    txtMisBan = new ui::ImText(this);
    txtMisBan->setObjectName("txtMisBan");
    txtMisBan->SetMaxLength(4);
    txtMisBan->setCharType(ui::CharType::HalfWidthOnly);
    txtMisBan->setGeometry(tw(2000), tw(2460), tw(1000), tw(400));
    txtKikBan = new ui::ImText(this);
    txtKikBan->setObjectName("txtKikBan");
    txtKikBan->SetMaxLength(2);
    txtKikBan->setCharType(ui::CharType::HalfWidthOnly);
    txtKikBan->setGeometry(tw(2000), tw(2980), tw(700), tw(400));
    const char* comboNames[] = {"cmbKhSeib_1", "cmbKhSeib_2", "cmbEmaOsr_1", "cmbEmaOsr_2",
                                "cmbEmaSbt_1", "cmbEmaSbt_2", "cmbDmmOsr_1", "cmbDmmOsr_2"};
    const char* sides[] = {"男", "女", "する", "しない", "PC", "携帯", "する", "しない"};
    // Two lists share a row: i / 2 selects the row and an odd i the right-hand column. For i = 5
    // the row is 4 + 2 = 6, so top is 1450 + 6 * 520 = 4570, level with the caption of row 6, and
    // left is 4200.
    for (int i = 0; i < 8; ++i) {
        const int top = 1450 + (4 + i / 2) * 520;
        const int left = i % 2 == 0 ? 2000 : 4200;
        placeLabel(this, ("lblSide" + std::to_string(i)).c_str(), qText(sides[i]), left, top, 700, 380);
        combos[i] = new QComboBox(this);
        combos[i]->setObjectName(comboNames[i]);
        combos[i]->setEditable(true);
        combos[i]->setGeometry(tw(left + 700), tw(top - 30), tw(1400), tw(400));
        // Enter takes the typed value and moves on; it never adds an entry
        combos[i]->setInsertPolicy(QComboBox::NoInsert);
        // Must come after setEditable(true), or the filter would find no text field to watch. The
        // list owns the filter.
        new ComboEnter(combos[i]);
    }
    // the forms the customer screen stores, beside their inputs
    auto note = [this](const char* name, const QString& text, int left, int top, int width) {
        auto* label = placeLabel(this, name, text, left, top, width, 380);
        label->setFont(screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 9));
        setForeColor(label, Qt::blue);
    };
    note("lblMisForm", QStringLiteral("数字は4桁で登録（1→0001）"), 3100, 1450 + 2 * 520, 3200);
    note("lblKikForm", QStringLiteral("数字は2桁で登録（1→01）"), 2800, 1450 + 3 * 520, 3500);
    note("lblAutoNo",
         QStringLiteral("頭桁指定：自動発番は取り込むたびに 頭桁＋00001 から振ります（頭桁が空なら 0000001 から）。"
                        "既にある番号は重複として確認します。"),
         300, 5600, 12000);
    placeLabel(this, "Label12", QStringLiteral("指定状況"), 300, 6000, 3000, 360);
    // Filled by mappingNext with a copy of the mapping window's item list, so the pairings can be
    // read while the defaults are entered.
    List2 = makeList(this, "List2", 300, 6350, 12000, 1500);
    placeRunStrip(8000);
    new ui::FunctionKeys(this, {12});
    finish();
}

// One layout serves both lists; errors picks the texts and the buttons. The error window offers to
// go on in spite of the errors or to go back, while the result window leads on to finish.
ImportListForm::ImportListForm(bool errors, QWidget* parent)
    : ImportForm(errors ? "FRM_TMVV0203" : "FRM_TMVV0204",
                 errors ? QStringLiteral("(TMVV0203) ") : QStringLiteral("(TMVV0204) "), 12600, 9000,
                 kHead + (errors ? QStringLiteral("項目エラー") : QStringLiteral("処理結果")), parent) {
    auto* head = placeLabel(this, "lblTyu",
                           errors ? QStringLiteral("下記エラーがありました。") : QStringLiteral("インポートは終了しました。"),
                           300, 1000, 8000, 420);
    head->setFont(screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 14, true));
    placeLabel(this, "Label2", errors ? QStringLiteral("エラー状況") : QStringLiteral("処理状況"), 300, 1550, 3000, 360);
    List1 = makeList(this, "List1", 300, 1950, 12000, 5300);
    cmdOut = placeButton(this, "cmdOut", QStringLiteral("↓外部へ取り出し"), 300, 7350, 2800, 500);
    if (errors) {
        placeRunStrip(8000, QStringLiteral("エラーを無視して処理を続行する。"), 5000);
        cmdF12->setAutoDefault(true); // Enter presses it when it has the focus; F12 does not
        new ui::FunctionKeys(this, {});
    } else {
        placeRunStrip(8000, QStringLiteral("F12:確認"), 2400, QString());
        auto* keys = new ui::FunctionKeys(this, {12});
        // The run is over at this point and there is no earlier step to return to, so the keys get
        // no cancel button.
        keys->setCancelButton(nullptr);
    }
    finish();
}

FRM_TMVV0205::FRM_TMVV0205(QWidget* parent) : QDialog(parent) {
    customers::setUpFixedForm(*this, "FRM_TMVV0205", QStringLiteral("(TMVV0205) "), 9000, 4700,
                              screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 11), true);
    setModal(true);
    auto* head = placeLabel(this, "lblTyu",
                           QStringLiteral("下記データは既に存在します。以降の処理を選択してください。"), 300, 200,
                           8400, 380);
    setForeColor(head, Qt::red);
    // the customer stored under the number and the row that would replace it
    placeLabel(this, "lblStored", QStringLiteral("登録済み"), 300, 650, 1300, 380);
    lblData = placeLabel(this, "lblData", QStringLiteral("データ"), 1600, 650, 7100, 380);
    placeLabel(this, "lblIncoming", QStringLiteral("取込データ"), 300, 1050, 1300, 380);
    lblNew = placeLabel(this, "lblNew", QString(), 1600, 1050, 7100, 380);
    opt1 = new QRadioButton(QStringLiteral("上書きする。（外部データ優先）"), this);
    opt1->setObjectName("opt1");
    opt1->setGeometry(tw(300), tw(1550), tw(4000), tw(380));
    chk0 = new QCheckBox(QStringLiteral("指定していない項目はそのままとする。"), this);
    chk0->setObjectName("chk0");
    chk0->setGeometry(tw(4400), tw(1550), tw(4400), tw(380));
    opt2 = new QRadioButton(QStringLiteral("ＳＫＩＰする。（現在のデータ優先）"), this);
    opt2->setObjectName("opt2");
    opt2->setGeometry(tw(300), tw(2050), tw(5000), tw(380));
    opt3 = new QRadioButton(QStringLiteral("処理を中止する。"), this);
    opt3->setObjectName("opt3");
    opt3->setGeometry(tw(300), tw(2550), tw(5000), tw(380));
    chk1 = new QCheckBox(QStringLiteral("以降のデータに全て同じ処理を行う。"), this);
    chk1->setObjectName("chk1");
    chk1->setGeometry(tw(300), tw(3200), tw(5000), tw(380));
    cmdF12 = placeButton(this, "cmdF12", QStringLiteral("F12:確認"), 6400, 3850, 2300, 560);
    // No option is checked when the window is first used, so confirming without a choice is turned
    // down and the dialog stays open. The radio buttons share a parent and therefore exclude one
    // another, so a confirmed answer has exactly one of them set.
    connect(cmdF12, &QPushButton::clicked, this, [this] {
        if (!opt1->isChecked() && !opt2->isChecked() && !opt3->isChecked()) {
            ui::showMessage("処理を選択してください");
            return;
        }
        hide();
        done(QDialog::Accepted);
    });
    customers::placeOnLoad(*this);
    foundation::SP_SetWindowCaption(*this);
}

void FRM_TMVV0205::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F12) {
        // Goes through the button, so F12 gets the same check for a missing choice as a click.
        ui::pressAsKey(cmdF12);
        return;
    }
    if (event->key() == Qt::Key_Escape)
        return; // no way out but a choice
    QDialog::keyPressEvent(event);
}

// Blocks until the dialog closes and reads the answer from the buttons, not from the dialog's
// result code. The buttons are not reset here, so the next question opens with the previous choice
// still marked. keepUnbound is passed on whatever the choice is.
DuplicateAnswer FRM_TMVV0205::ask(const DuplicatePair& pair) {
    lblData->setText(qText(pair.stored));
    lblNew->setText(qText(pair.incoming));
    exec();
    DuplicateAnswer answer;
    answer.choice = opt1->isChecked()   ? DuplicateAnswer::Overwrite
                    : opt2->isChecked() ? DuplicateAnswer::Skip
                    : opt3->isChecked() ? DuplicateAnswer::Stop
                                        : DuplicateAnswer::None;
    answer.keepUnbound = chk0->isChecked();
    answer.applyToAll = chk1->isChecked();
    return answer;
}

// ================================================================ the program

ImportStep3::ImportStep3()
    : mapping_(new FRM_TMVV0201), defaults_(new FRM_TMVV0202), errors_(new ImportListForm(true)),
      result_(new ImportListForm(false)), duplicate_(new FRM_TMVV0205) {
    // Passing this as the context object ends the connections when ImportStep3 goes, so no button
    // can call a handler of a destroyed object.
    connect(mapping_->cmdDispNext, &QPushButton::clicked, this, [this] { nextRow(); });
    connect(mapping_->cmdDispPrev, &QPushButton::clicked, this, [this] { previousRow(); });
    connect(mapping_->List1, &QListWidget::itemDoubleClicked, this, [this] { bindSelected(); });
    connect(mapping_->List2, &QListWidget::itemDoubleClicked, this, [this] { bindSelected(); });
    // Covers the mouse; moves by keyboard reach showHelp through MappingKeys.
    connect(mapping_->List2, &QListWidget::itemClicked, this, [this] { showHelp(); });
    // By keyboard: the first row of each list chosen, Enter in either pairs.
    ui::pickByKeyboard(mapping_->List1, [this] { bindSelected(); });
    ui::pickByKeyboard(mapping_->List2, [this] { bindSelected(); });
    new MappingKeys(*mapping_, [this] { unbindSelected(); }, [this] { showHelp(); });
    connect(mapping_->cmdKai, &QPushButton::clicked, this, [this] { unbindSelected(); });
    connect(mapping_->cmdF12, &QPushButton::clicked, this, [this] { mappingNext(); });
    connect(mapping_->cmdEsc, &QPushButton::clicked, this, [this] { mappingBack(); });
    connect(defaults_->cmdF12, &QPushButton::clicked, this, [this] { defaultsNext(); });
    connect(defaults_->cmdEsc, &QPushButton::clicked, this, [this] { defaultsBack(); });
    connect(errors_->cmdF12, &QPushButton::clicked, this, [this] { ignoreErrors(); });
    connect(errors_->cmdEsc, &QPushButton::clicked, this, [this] { errorsBack(); });
    connect(errors_->cmdOut, &QPushButton::clicked, this, [this] { takeOut(errors_->List1); });
    connect(result_->cmdOut, &QPushButton::clicked, this, [this] { takeOut(result_->List1); });
    connect(result_->cmdF12, &QPushButton::clicked, this, [this] { finish(); });
}

// The windows are created without a parent, so they are deleted here by hand; the widgets and
// event filters inside them go with their window.
ImportStep3::~ImportStep3() {
    delete duplicate_;
    delete result_;
    delete errors_;
    delete defaults_;
    delete mapping_;
}

// Brings back the saved settings and the preview of the work file. The grid and workReady_ are
// reset first, so when the file is missing, unreadable or too big for memory the grid stays empty
// and the later steps run on empty input.
void ImportStep3::load() {
    rec_ = readImportPrm(importPrmFile());
    // With the error code exists does not throw; a path that cannot be examined counts as missing.
    std::error_code ec;
    grid_ = ImportGrid{};
    workReady_ = false;
    if (fs::exists(importWorkFile(), ec)) {
        try {
            // Opened just to learn whether the file can be read and, if not, to get the reason for
            // the message; the preview itself comes from readImportGrid.
            ImportRecordReader reader(importWorkFile(), ImportEncoding::Cp932);
            if (reader.ok()) {
                grid_ = readImportGrid(input());
                // Set after the grid is complete, so running out of memory while reading leaves it
                // false.
                workReady_ = true;
            } else {
                ui::showMessage(reader.error(), ui::Buttons::Ok, ui::Icon::Exclamation);
            }
        } catch (const std::bad_alloc&) {
            ui::showMessage(importMemoryText(), ui::Buttons::Ok, ui::Icon::Exclamation);
        }
    }
    row_ = 1;
    showPreviewRow();
    mapping_->lblSei->setText(
        qText(foundation::SP_TrimBlanks(rec_.SourceKind == "1" ? rec_.ExcelBookPath : rec_.CsvFilePath)));
    // Needs the grid read above, since the saved pairings are restored with its help. When
    // restoredBindings answers nothing, the user starts with no item paired.
    bindings_ = {};
    if (auto restored = restoredBindings(rec_, grid_))
        bindings_ = *restored;
    showMappingList();
}

void ImportStep3::showPreviewRow() {
    setLines(mapping_->List1, previewRowEntries(grid_, row_));
}

// Rows are in item order, so a row number in List2 is directly the index into bindings_ and
// importItems(). bindSelected, unbindSelected and showHelp rely on this; sorting or filtering the
// list would break them.
void ImportStep3::showMappingList() {
    std::vector<std::string> lines;
    for (int i = 0; i < static_cast<int>(kImportItemCount); ++i)
        lines.push_back(mappingEntry(i, bindings_[i]));
    setLines(mapping_->List2, lines);
}

void ImportStep3::nextRow() {
    // row_ counts from 1 up to the number of grid rows: with 5 rows, row 4 still moves to 5, and
    // at 5 the test 6 > 5 stops it. An empty grid stays at 1.
    if (row_ + 1 > grid_.cells.size()) {
        ui::showMessage("これ以上はここでは表示できません");
        return;
    }
    ++row_;
    showPreviewRow();
}

void ImportStep3::previousRow() {
    if (row_ <= 1) {
        ui::showMessage("最初のデータです");
        return;
    }
    --row_;
    showPreviewRow();
}

void ImportStep3::bindSelected() {
    QListWidgetItem* source = mapping_->List1->currentItem();
    // A list can have a current item that is not selected, so both are tested; otherwise a row the
    // user never picked could be paired.
    if (!source || !source->isSelected()) {
        ui::showMessage("外部データ部分を指定してください");
        return;
    }
    const int index = mapping_->List2->currentRow();
    QListWidgetItem* item = mapping_->List2->currentItem();
    if (!item || !item->isSelected()) {
        ui::showMessage("お客様情報部分を指定してください");
        return;
    }
    // The pairing is made from the text of the preview entry, not from its row number, so the
    // format of previewRowEntries matters to bindColumn.
    bindColumn(bindings_, index, source->text().toStdString());
    showMappingList();
    // Redrawing the list lost the current row; putting it back keeps the user on the item just
    // paired. index was read before the redraw for this reason.
    mapping_->List2->setCurrentRow(index);
}

void ImportStep3::unbindSelected() {
    const int index = mapping_->List2->currentRow();
    // The range test comes first because currentItem() is null when there is no current row.
    if (index >= 0 && index < static_cast<int>(kImportItemCount) && mapping_->List2->currentItem()->isSelected())
        bindings_[index].clear();
    showMappingList();
}

void ImportStep3::showHelp() {
    const int index = mapping_->List2->currentRow();
    // Row -1, as after the list is cleared, leaves the last help text standing.
    if (index >= 0 && index < static_cast<int>(kImportItemCount))
        mapping_->txtHelp->setPlainText(qText(importItems()[index].help).replace("\r\n", "\n"));
}

// Adds the longest member number found by the survey to what rec_ holds, so the result is complete
// once mappingNext has run.
ImportSettings ImportStep3::settings() const {
    ImportSettings s = settingsFrom(rec_);
    s.longestMemberNo = survey_.longestMemberNo;
    return s;
}

// Writes the pairings into rec_, surveys the data with them and prepares the defaults window from
// the findings. If memory runs out or there is a problem with the number of records, the mapping
// window comes back after a message.
void ImportStep3::mappingNext() {
    mapping_->hide();
    foundation::processPendingEvents();
    auto& wait = foundation::OMATI_LONG::instance();
    wait.lblMsg3()->clear();
    wait.setWindowTitle(QStringLiteral("対象データ調査中"));
    wait.show();
    // The survey runs on the same thread as the windows, so pending events are handled first;
    // without this the wait window might not be painted before the work starts.
    foundation::processPendingEvents();

    for (std::size_t i = 0; i < kImportItemCount; ++i)
        rec_.ItemColumn[i] = static_cast<std::int16_t>(bindingColumn(bindings_[i]));
    rec_.ItemCount = static_cast<std::int16_t>(kImportItemCount);
    // Slots beyond the last item are written empty, so no caption or assignment of an earlier
    // record stays in them.
    for (std::size_t i = 0; i < kImportCaptionSlots; ++i) {
        rec_.ItemCaption[i] = i < kImportItemCount ? std::string(importItems()[i].caption) : std::string();
        rec_.ItemAssignment[i] = i < kImportItemCount ? bindings_[i] : std::string();
    }
    // Taken from rec_ directly and not through settings(), because survey_ still holds the
    // previous findings, or none, until the call below returns.
    const ImportSettings s = settingsFrom(rec_);
    // Tells a finished survey from one that ran out of memory, so the wait window can be closed in
    // one place before any message appears.
    bool surveyed = false;
    try {
        survey_ = surveyImportData(workReady_ ? input() : ImportInput(std::string_view()), s, [&wait](std::size_t n) {
            wait.lblMsg3()->setText(qText(foundation::SP_FormatRight(static_cast<std::int64_t>(n), "###,##0")));
            foundation::processPendingEvents();
        });
        surveyed = true;
    } catch (const std::bad_alloc&) {
    }
    foundation::OMATI_LONG::unload();
    if (!surveyed) {
        ui::showMessage(importMemoryText(), ui::Buttons::Ok, ui::Icon::Critical);
        mapping_->show();
        return;
    }
    if (const std::string problem = recordLimitProblem(survey_.records); !problem.empty()) {
        ui::showMessage(problem, ui::Buttons::Ok, ui::Icon::Critical);
        mapping_->show();
        return;
    }

    setLines(defaults_->List2, listLines(mapping_->List2));
    // Value lists with their "以外" entries.
    for (int k = 0; k < 4; ++k) {
        // Both lists offer the same values found in the data, so the user can assign any of them
        // to either side. For k = 1 these are combos 2 and 3, the two sides of the mail notice.
        QComboBox* a = defaults_->combos[2 * k];
        QComboBox* b = defaults_->combos[2 * k + 1];
        a->clear();
        b->clear();
        for (const auto& v : survey_.values[k]) {
            a->addItem(qText(v));
            b->addItem(qText(v));
        }
        // 以外 means "other than", and the arrow points to the neighbouring list: on the left it
        // stands for whatever is not chosen on the right, and the reverse.
        a->addItem(QStringLiteral("→以外"));
        b->addItem(QStringLiteral("←以外"));
        if (kCodedItems[k] == kItemMailKind) {
            a->addItem(QStringLiteral("無指定"));
            b->addItem(QStringLiteral("無指定"));
        }
    }
    auto status = [&](int slot, bool bound, const char* boundText, const char* freeText) {
        defaults_->status[slot]->setText(qText(bound ? boundText : freeText));
    };
    defaults_->status[0]->setText(qText(memberNoStatus(s.bound(kItemMemberNo), survey_.longestMemberNo)));
    // Numbers of full length, seven digits, need no head, so the box is shut. Any other length,
    // also 0, leaves it open.
    setUsable(defaults_->txtKaiBan_1, survey_.longestMemberNo != 7);
    status(1, s.bound(kItemFirstVisit), "指定されています。入力不要です。", "省略されています。設定する年月日の指定ができます。");
    setUsable(defaults_->imdKhSraB, !s.bound(kItemFirstVisit));
    status(2, s.bound(kItemShopNo), "指定されています。入力不要です。", "省略されています。設定する店番が指定できます。");
    setUsable(defaults_->txtMisBan, !s.bound(kItemShopNo));
    status(3, s.bound(kItemMachineNo), "指定されています。入力不要です。", "省略されています。設定する機番が指定できます。");
    setUsable(defaults_->txtKikBan, !s.bound(kItemMachineNo));
    for (int k = 0; k < 4; ++k) {
        // The rule is the reverse of the single inputs above: a coded item needs its lists when it
        // is bound, because the values in the file must be assigned to a side. Unbound, it has
        // nothing to assign, and the entries added above are removed.
        const bool bound = s.bound(kCodedItems[k]);
        status(4 + k, bound, "指定されています。区分を一覧から指定してください。", "省略されています。入力不要です。");
        for (int side = 0; side < 2; ++side) {
            QComboBox* c = defaults_->combos[2 * k + side];
            if (!bound)
                c->clear();
            setUsable(c, bound);
        }
    }
    // The saved defaults.
    defaults_->txtKaiBan_1->SetText(qText(rec_.DefaultMemberHead));
    defaults_->imdKhSraB->SetNumber(static_cast<int>(foundation::numericValue(rec_.DefaultFirstVisitDate)));
    defaults_->txtMisBan->SetText(qText(rec_.DefaultShopNumber));
    defaults_->txtKikBan->SetText(qText(rec_.DefaultMachineNumber));
    const std::array<std::string, 2>* pairs[] = {&rec_.SexValues, &rec_.MailConsentValues, &rec_.MailKindValues,
                                                 &rec_.DmConsentValues};
    for (int k = 0; k < 4; ++k)
        for (int side = 0; side < 2; ++side)
            defaults_->combos[2 * k + side]->setCurrentText(qText((*pairs[k])[side]));
    defaults_->show();
    defaults_->activateWindow();
}

// Saves the settings and returns to the program the data came from, TMVV012 for a book and TMVV011
// otherwise. A failed save is passed over, so it does not keep the user on this screen.
void ImportStep3::mappingBack() {
    try {
        writeImportPrm(importPrmFile(), rec_);
    } catch (const std::exception&) {
    }
    foundation::SP_CloseDataBases();
    foundation::SP_StartInChain("TMVV020", rec_.SourceKind == "1" ? "TMVV012" : "TMVV011",
                                {{}, [this] { mapping_->hide(); }});
    foundation::SP_OpenDataBases(); // the start failed: the screen stays
}

// The counterpart to the end of mappingNext: reads the inputs back into rec_, with the pairs in
// the same order. Both tables must change together.
void ImportStep3::storeDefaults() {
    auto text = [](const QString& t) { return foundation::SP_TrimBlanks(t.toStdString()); };
    rec_.DefaultMemberHead = text(defaults_->txtKaiBan_1->Text());
    rec_.DefaultFirstVisitDate = std::to_string(defaults_->imdKhSraB->Number());
    // stored as the customer screen stores them ("1" -> "0001", "01")
    auto padded = [](std::string t, std::size_t width) {
        // Applies to plain digits that are too short: at width 4, "12" gets two zeros and becomes
        // "0012". Empty text stays empty, and "A1" stays as typed.
        if (!t.empty() && t.size() < width && t.find_first_not_of("0123456789") == std::string::npos)
            t.insert(0, width - t.size(), '0');
        return t;
    };
    rec_.DefaultShopNumber = padded(text(defaults_->txtMisBan->Text()), 4);
    rec_.DefaultMachineNumber = padded(text(defaults_->txtKikBan->Text()), 2);
    std::array<std::string, 2>* pairs[] = {&rec_.SexValues, &rec_.MailConsentValues, &rec_.MailKindValues,
                                           &rec_.DmConsentValues};
    for (int k = 0; k < 4; ++k)
        for (int side = 0; side < 2; ++side)
            (*pairs[k])[side] = text(defaults_->combos[2 * k + side]->currentText());
}

void ImportStep3::defaultsNext() {
    storeDefaults();
    const ImportSettings s = settings();
    if (const std::string problem = importRunProblem(survey_, s); !problem.empty()) {
        ui::showMessage(problem, ui::Buttons::Ok, ui::Icon::Critical);
        return;
    }
    // The check handles window events while it runs, so an enabled window could take a second F12
    // and start it again from within.
    defaults_->setEnabled(false);
    foundation::processPendingEvents();
    auto& progress = foundation::KEIKADS2::instance();
    progress.setKensu(QString());
    progress.proBAR()->setValue(0);
    progress.proBAR()->setVisible(true);
    progress.lblKey()->setText(QStringLiteral("項目チェック中"));
    progress.show();
    foundation::processPendingEvents();
    ImportErrors errors;
    const auto total = static_cast<std::int32_t>(survey_.dataRows);
    // Tells a check that ran to its end without errors from one broken off by lack of memory; the
    // second must not lead on to the import.
    bool checked = false;
    try {
        checkImportData(workReady_ ? input() : ImportInput(std::string_view()), s, errors, [total](std::size_t done) {
            SP_KeikaProgressTick(static_cast<std::int32_t>(done), total);
        });
        checked = true;
    } catch (const std::bad_alloc&) {
        errors.clear();
    }
    foundation::KEIKADS2::unload();
    if (!checked) {
        defaults_->setEnabled(true);
        ui::showMessage(importMemoryText(), ui::Buttons::Ok, ui::Icon::Critical);
        return;
    }
    foundation::processPendingEvents();
    // Enabled again before the ways part, because the error window's back button shows this same
    // window and it must accept input then.
    defaults_->setEnabled(true);
    if (errors.count() > 0) {
        setLines(errors_->List1, errors.messages());
        errors_->show();
        defaults_->hide();
        return;
    }
    defaults_->setEnabled(false);
    // The result window follows whether the run succeeded or not; runImportNow has already told
    // the user of a failure.
    runImportNow();
    defaults_->setEnabled(true);
    defaults_->hide();
    result_->show();
}

void ImportStep3::defaultsBack() {
    mapping_->show();
    defaults_->hide();
}

// Imports with the settings and survey that defaultsNext left, without another check. Cancel keeps
// the error window as it is. The window is disabled during the run, which handles events for the
// progress display.
void ImportStep3::ignoreErrors() {
    if (ui::showMessage("エラーを無視して処理してもよろしいですか？", ui::Buttons::OkCancel, ui::Icon::Critical) !=
        ui::Answer::Ok)
        return;
    errors_->setEnabled(false);
    runImportNow();
    errors_->setEnabled(true);
    errors_->hide();
    result_->show();
}

void ImportStep3::errorsBack() {
    defaults_->show();
    errors_->hide();
}

// Does the import for both defaultsNext and ignoreErrors: shows progress, runs it, fills the
// result list, writes the log and reports failures. The callers disable their own window and show
// the result.
void ImportStep3::runImportNow() {
    auto& progress = foundation::KEIKADS2::instance();
    progress.setKensu(QString());
    progress.proBAR()->setValue(0);
    progress.proBAR()->setVisible(true);
    progress.lblKey()->setText(QStringLiteral("インポート中"));
    // The button does not break into the run; the request is picked up by the cancelled hook,
    // which is asked between rows.
    progress.setCancellable(true);
    progress.show();
    foundation::processPendingEvents();

    ImportRunSource source{rec_.SourceKind, rec_.ExcelBookPath, rec_.SheetName, rec_.CsvFilePath};
    ImportRunHooks hooks;
    hooks.askDuplicate = [this](const DuplicatePair& pair) {
        // The progress window is taken away while the dialog waits, so the two do not compete for
        // the screen, and returns with the answer.
        foundation::KEIKADS2::instance().hide();
        const DuplicateAnswer answer = duplicate_->ask(pair);
        foundation::KEIKADS2::instance().show();
        return answer;
    };
    hooks.progress = [](std::int32_t done, std::int32_t total) { SP_KeikaProgressTick(done, total); };
    hooks.cancelled = [] { return foundation::KEIKADS2::instance().cancelRequested(); };
    ImportRunResult run;
    try {
        // Lives until the end of the try block, so it spans the run but not the messages that
        // follow.
        foundation::DbBusyWait busy;
        run = runImport(foundation::MasterDb(), workReady_ ? input() : ImportInput(std::string_view()), settings(),
                        source, hooks);
    } catch (const std::bad_alloc&) {
        // Starts from a blank result, so the result list is empty, no log is written and the
        // message below gives the reason.
        run = ImportRunResult{};
        run.ok = false;
        run.message = importMemoryText();
    }
    foundation::KEIKADS2::unload();
    foundation::processPendingEvents();
    setLines(result_->List1, run.lines);
    // A run without lines leaves the existing log untouched. A log that cannot be written brings a
    // message and does not change the outcome of the run.
    if (!run.lines.empty()) {
        if (const std::string failure = writeImportLog(importLogFile(), run.lines); !failure.empty())
            ui::showMessage("処理結果を保存できませんでした。\n" + failure, ui::Buttons::Ok, ui::Icon::Exclamation);
    }
    // A failed run gets the critical message and a cancelled one a plain note; a normal end has no
    // message and shows none.
    if (!run.ok)
        ui::showMessage(run.message, ui::Buttons::Ok, ui::Icon::Critical);
    else if (!run.message.empty())
        ui::showMessage(run.message);
}

// Keeps the settings, pairings and defaults for the next load, then hands over to TMVM910. The
// windows are hidden by the callback given to the start, and the databases are opened again if
// control comes back here.
void ImportStep3::finish() {
    try {
        writeImportPrm(importPrmFile(), rec_);
    } catch (const std::exception&) {
    }
    foundation::SP_CloseDataBases();
    foundation::SP_StartInChain("TMVV020", "TMVM910", {{}, [this] {
                                                           result_->hide();
                                                           mapping_->hide();
                                                       }});
    foundation::SP_OpenDataBases();
}

void ImportStep3::takeOut(QListWidget* list) {
    const fs::path folder = foundation::privateTempFolder();
    if (folder.empty()) {
        ui::showMessage("一時フォルダを作成できませんでした。", ui::Buttons::Ok, ui::Icon::Exclamation);
        return;
    }
    // Both list windows use the same file name, so a later copy replaces the earlier one.
    const fs::path file = folder / "WORK.TXT";
    if (const std::string failure = writeListCopy(file, listLines(list)); !failure.empty()) {
        ui::showMessage(file.string() + " を書き込めませんでした。\n" + failure, ui::Buttons::Ok, ui::Icon::Exclamation);
        return;
    }
    // The window that holds the list is passed along, as the same code serves the error and the
    // result window.
    foundation::SP_ShellExecOpen(list->window(), file.string(), "", "");
}

void ImportStep3::start() {
    // Comes before show, so the window appears already filled.
    load();
    foundation::processPendingEvents();
    mapping_->show();
    mapping_->List2->setFocus(); // the item first, then its column
}

int runImportStep3Program(const std::function<void(ImportStep3&)>& afterShow) {
    return runImportProgram(afterShow, true);
}

} // namespace tmv::exchange
