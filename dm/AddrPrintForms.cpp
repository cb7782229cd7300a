// The DM preparation core first: its records have members named like a Qt keyword.
#include "dm/DmPrepCore.h"
#include "dm/AddrPrintForms.h"

#include "dm/AddrPrintCore.h"
#include "customers/FormPieces.h"
#include "foundation/Focus.h"
#include "foundation/TextUtil.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "print/framework/PrinterChoice.h"
#include "print/framework/PrintedFiles.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace tmv::dm {
namespace {

using customers::kPaleYellow;
using customers::placeBlueBand;
using customers::setBoxEditable;
using ui::placeButton;
using ui::placeGroup;
using ui::screenFont;
using ui::setBackColor;
using ui::setForeColor;
using ui::tw;

const QString kMincho = QStringLiteral("ＭＳ Ｐ明朝");
const QString kGothic = QStringLiteral("ＭＳ Ｐゴシック");
// 1440 twips to the inch over 25.4 mm is 56.69, rounded up. The picker computes in twips and
// leaves the step to pixels to tw().
constexpr double kTwipsPerMm = 56.7;

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, int left, int top, int width,
                  int height = 400) {
    return ui::placeLabel(parent, name, text, left, top, width, height);
}

ui::ImText* makeText(QWidget* parent, const char* name, int maxBytes, int left, int top, int width) {
    return ui::placeField(parent, name, maxBytes, ui::CharType::HalfWidthOnly, left, top, width, 420);
}

// Takes twips and converts them itself; the height is fixed at 400. The object name ends in the
// option's number from 1, while the arrays holding the buttons count from 0.
QRadioButton* makeOption(QWidget* parent, const char* name, const QString& caption, int left, int top, int width) {
    auto* option = new QRadioButton(caption, parent);
    option->setObjectName(name);
    option->setGeometry(tw(left), tw(top), tw(width), tw(400));
    return option;
}

} // namespace

// ---- the main screen ---------------------------------------------------------------------------

FRM_TMVD0201::FRM_TMVD0201(QWidget* parent) : DmNumberForm(parent) {
    // Positions in this constructor are twips relative to the parent passed in, so a control
    // inside a frame moves with its frame.
    ui::setUpFixedForm(*this, "FRM_TMVD0201", QStringLiteral("(TMVD0201) "), 11880, 9300, screenFont(kMincho, 12));
    customers::placeTitleBand(this, "lblTitle", QStringLiteral("ＤＭ宛先印刷"), 4000);
    makeNotices(8900, 20, 10350, 140);

    auto* numberFrame = placeGroup(this, "fraDmmBan", QString(), 300, 700, 11280, 1000);
    makeLabel(numberFrame, "Label1", QStringLiteral("ＤＭ番号"), 200, 330, 1300);
    txtDmmBan = makeText(numberFrame, "txtDmmBan", 12, 1500, 300, 1500);
    cmdA1 = placeButton(numberFrame, "cmdA1", QStringLiteral("準備の番号"), 3200, 260, 1900, 500);
    cmdA1->setToolTip(QStringLiteral("DM宛先準備で使用した番号が自動セットされます。"));
    lblFrmmemo = makeLabel(numberFrame, "lblFrmmemo", QString(), 5300, 330, 5800);

    makeIndexChoice(1800, 1150, 550);

    auto* listPrint = placeGroup(this, "fraList", QStringLiteral("一覧表の印刷"), 300, 3050, 11280, 1050);
    cmdF7 = placeButton(listPrint, "cmdF7", QStringLiteral("F7:プレビュー"), 3000, 380, 2400, 550);
    cmdF8 = placeButton(listPrint, "cmdF8", QStringLiteral("F8:印刷"), 6000, 380, 2400, 550);

    auto* range = placeGroup(this, "fraTai", QStringLiteral("印刷範囲"), 300, 4200, 11280, 2150);
    // optTai[i] stands for range value i + 1: range(), setRange() and the tests in applyOptions()
    // rest on this order.
    optTai[0] = makeOption(range, "optTai_1", QStringLiteral("全て（印刷済み/未印刷にかかわらず全て印刷）"), 300, 350,
                           8000);
    optTai[1] = makeOption(range, "optTai_2", QStringLiteral("未印刷のもの全て"), 300, 800, 4000);
    optTai[2] = makeOption(range, "optTai_3", QStringLiteral("未印刷のものを"), 300, 1250, 2500);
    txtKEn = makeText(range, "txtKEn", 4, 2900, 1230, 900);
    // The two arrows sit in a widget of their own because disabling a parent disables its
    // children: applyOptions() switches both through updKEn.
    updKEn = new QWidget(range);
    updKEn->setObjectName("updKEn");
    updKEn->setGeometry(tw(3820), tw(1230), tw(300), tw(420));
    auto* up = new QToolButton(updKEn);
    up->setObjectName("updKEnUp");
    up->setArrowType(Qt::UpArrow);
    up->setGeometry(0, 0, tw(300), tw(210));
    // Without focus of its own, an arrow leaves the caret where it was when it is clicked.
    up->setFocusPolicy(Qt::NoFocus);
    auto* down = new QToolButton(updKEn);
    down->setObjectName("updKEnDown");
    down->setArrowType(Qt::DownArrow);
    down->setGeometry(0, tw(210), tw(300), tw(210));
    down->setFocusPolicy(Qt::NoFocus);
    makeLabel(range, "Label5", QStringLiteral("件印刷"), 4250, 1250, 1200);
    optTai[3] = makeOption(range, "optTai_4", QStringLiteral("範囲を指定"), 300, 1700, 2000);
    txtKeFr = makeText(range, "txtKeFr", 4, 2900, 1680, 900);
    makeLabel(range, "Label6", QStringLiteral("～"), 3900, 1700, 400);
    txtKeTo = makeText(range, "txtKeTo", 4, 4350, 1680, 900);
    auto* note = makeLabel(range, "Label7", QStringLiteral("印刷済み/未印刷にかかわらず範囲指定ものを印刷"), 5450, 1700,
                           5700);
    note->setFont(screenFont(kGothic, 9));
    // An exclusive group: checking one option unchecks the others, so range() can stop at the
    // first checked one.
    auto* taiGroup = new QButtonGroup(this);
    for (QRadioButton* o : optTai)
        taiGroup->addButton(o);

    auto* paper = placeGroup(this, "fraSybt", QStringLiteral("用紙"), 300, 6450, 5500, 1350);
    optSybt[0] = makeOption(paper, "optSybt_1", QStringLiteral("ハガキ"), 300, 350, 1500);
    optSybt[1] = makeOption(paper, "optSybt_2", QStringLiteral("タックシール"), 1900, 350, 2200);
    cmbSybt = new QComboBox(paper);
    cmbSybt->setObjectName("cmbSybt");
    cmbSybt->setGeometry(tw(300), tw(800), tw(5000), tw(420));
    auto* sybtGroup = new QButtonGroup(this);
    for (QRadioButton* o : optSybt)
        sybtGroup->addButton(o);

    auto* sender = placeGroup(this, "fraSasi", QStringLiteral("差出人情報"), 6000, 6450, 5580, 1350);
    makeLabel(sender, "Label8", QStringLiteral("店番号"), 200, 550, 1000);
    cmbShop = new QComboBox(sender);
    cmbShop->setObjectName("cmbShop");
    cmbShop->setGeometry(tw(1250), tw(520), tw(4150), tw(420));

    auto* run = placeBlueBand(this, "picRUN", 7950, 900);
    cmdEsc = placeButton(run, "cmdEsc", QStringLiteral("ESC:メニューへ"), 300, 150, 2600, 600);
    cmdF12 = placeButton(run, "cmdF12", QStringLiteral("F12:次へ"), 8700, 150, 2800, 600);

    ui::placeStatusLine(this, 8855);

    // txtJyunb and cmdF2 are not assigned in this constructor. They have to exist by now, because
    // the array copies the pointers as they stand and setTabOrder() links each neighbouring pair.
    QWidget* order[] = {txtDmmBan, cmdA1,   txtJyunb, cmdF2,   cmdF7,   cmdF8,  optTai[0], optTai[1], optTai[2],
                        txtKEn,    optTai[3], txtKeFr, txtKeTo, optSybt[0], optSybt[1], cmbSybt, cmbShop, cmdF12,
                        cmdEsc};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    watchNumberField();
    connect(txtDmmBan, &ui::ImText::keyStroke, this,
            [this](int key) { foundation::SP_AutoTabWhenFull(txtDmmBan, key); });
    // clicked comes from the user's action and not from setChecked(). setRange() and setPaper()
    // therefore change the choice without touching which boxes are open; that follows when
    // applyOptions() runs.
    for (QRadioButton* o : optTai)
        connect(o, &QRadioButton::clicked, this, [this] { applyOptions(); });
    for (QRadioButton* o : optSybt)
        connect(o, &QRadioButton::clicked, this, [this] { applyOptions(); });
    connect(up, &QToolButton::clicked, this, [this] { stepCount(1); });
    connect(down, &QToolButton::clicked, this, [this] { stepCount(-1); });

    // Starts with "all" and labels, the same values loadDmPrintPrm() falls back to. applyOptions()
    // is called by hand because setChecked() does not emit clicked.
    optTai[0]->setChecked(true);
    optSybt[1]->setChecked(true);
    applyOptions();
    keys_ = new ui::FunctionKeys(this, {2, 7, 8, 12});
}

void FRM_TMVD0201::stepCount(int delta) {
    // The arrows act on the count box, so they do nothing while it is closed.
    if (!txtKEn->isEnabled())
        return;
    // The bounds fit the box's four bytes: 9999 plus 1 stays 9999, and 0 minus 1 stays 0.
    const int value = std::clamp(foundation::SP_ToIntSafe(txtKEn->Text().toStdString()) + delta, 0, 9999);
    txtKEn->SetText(QString::number(value));
}

// Turns the checked button's index into the text kept in the PRM record and passed to the target
// list: index 2 gives "3". "1" is the answer if nothing is checked.
std::string FRM_TMVD0201::range() const {
    for (std::size_t i = 0; i < optTai.size(); ++i)
        if (optTai[i]->isChecked())
            return std::to_string(i + 1);
    return "1";
}

// Texts other than "1" to "4" leave the present choice alone. '3' minus '1' is 2, the index of the
// third button.
void FRM_TMVD0201::setRange(const std::string& option) {
    if (option.size() == 1 && option[0] >= '1' && option[0] <= '4')
        optTai[static_cast<std::size_t>(option[0] - '1')]->setChecked(true);
}

// Postcards are tested and everything else counts as labels, the same leaning as in
// loadDmPrintPrm().
std::string FRM_TMVD0201::paper() const {
    return optSybt[0]->isChecked() ? "1" : "2";
}

void FRM_TMVD0201::setPaper(const std::string& paper) {
    if (paper == "1" || paper == "2")
        optSybt[paper == "1" ? 0 : 1]->setChecked(true);
}

// The one place that derives the open and closed boxes from the options: N belongs to range "3",
// both bounds to range "4", and the sheet list to labels. It may be called again at any time,
// since it reads the buttons afresh and remembers nothing.
void FRM_TMVD0201::applyOptions() {
    const std::string r = range();
    setBoxEditable(txtKEn, r == "3");
    updKEn->setEnabled(r == "3");
    setBoxEditable(txtKeFr, r == "4");
    setBoxEditable(txtKeTo, r == "4");
    cmbSybt->setEnabled(!optSybt[0]->isChecked());
}

// The visible text joins id and name for the user, while the id alone goes into the item's data.
// chosenSheetId() reads the data, so the wording of an entry can change without harm.
void FRM_TMVD0201::setSheets(const std::vector<std::pair<std::string, std::string>>& idAndName) {
    cmbSybt->clear();
    for (const auto& [id, name] : idAndName)
        cmbSybt->addItem(QString::fromStdString(id + " " + name), QString::fromStdString(id));
    // Adding the first item to an empty combo box selects it. Resetting to -1 makes "no sheet
    // chosen" a real state, which chosenSheetId() answers with an empty string.
    cmbSybt->setCurrentIndex(-1);
}

std::string FRM_TMVD0201::chosenSheetId() const {
    if (cmbSybt->currentIndex() < 0)
        return {};
    return cmbSybt->currentData().toString().toStdString();
}

// Same scheme as setSheets(): code and name are shown, the code is kept as data, and nothing is
// selected afterwards. Refilling therefore drops an earlier choice, and whoever needs it must
// select it again.
void FRM_TMVD0201::setShops(const std::vector<std::pair<std::string, std::string>>& codeAndName) {
    cmbShop->clear();
    for (const auto& [code, name] : codeAndName)
        cmbShop->addItem(QString::fromStdString(code + " " + name), QString::fromStdString(code));
    cmbShop->setCurrentIndex(-1);
}

std::string FRM_TMVD0201::chosenShop() const {
    if (cmbShop->currentIndex() < 0)
        return {};
    return cmbShop->currentData().toString().toStdString();
}

// ---- the label start-position picker ------------------------------------------------------------

FRM_Takku::FRM_Takku(QWidget* parent) : QDialog(parent) {
    // The size given here is provisional; layOut() fixes the real one from the sheet's
    // measurements and so has to run before the picker is shown.
    ui::setUpFixedForm(*this, "FRM_Takku", QStringLiteral("印刷開始位置"), 136 * 57, 4000,
                       screenFont(QStringLiteral("ＭＳ 明朝"), 12), true);
    MOTHER = new QWidget(this);
    MOTHER->setObjectName("MOTHER");
    ui::fillBackColor(MOTHER, QColor(0xC0, 0xC0, 0xC0));
    cmdEsc = new QPushButton(QStringLiteral("キャンセル"), MOTHER);
    cmdEsc->setObjectName("cmdEsc");
    cmdPF12 = new QPushButton(QStringLiteral("設定"), MOTHER);
    cmdPF12->setObjectName("cmdPF12");
    for (QPushButton* b : {cmdEsc, cmdPF12})
        b->resize(tw(1500), tw(480));
    lblT1 = new QLabel(QStringLiteral("印刷を開始する位置をクリックして設定してください。"), MOTHER);
    lblT1->setObjectName("lblT1");
    lblT2 = new QLabel(MOTHER);
    lblT2->setObjectName("lblT2");
    for (QLabel* l : {lblT1, lblT2})
        l->setFont(screenFont(QStringLiteral("ＭＳ 明朝"), 10.5));
    // The cells are built once and stay hidden; layOut() shows as many as the sheet needs. The
    // index into lblTak is the number printed on the cell, counted from 1, so element 0 is not
    // filled here.
    for (int k = 1; k <= kCells; ++k) {
        auto* cell = new QLabel(QString::number(k), MOTHER);
        cell->setObjectName(QStringLiteral("lblTak_%1").arg(k));
        cell->setFrameShape(QFrame::Box);
        cell->setAlignment(Qt::AlignCenter);
        cell->setAutoFillBackground(true);
        // A QLabel has no clicked signal, so mouse presses are caught in eventFilter().
        cell->installEventFilter(this);
        cell->hide();
        lblTak[static_cast<std::size_t>(k)] = cell;
    }
    connect(cmdEsc, &QPushButton::clicked, this, [this] { finish("CAN"); });
    connect(cmdPF12, &QPushButton::clicked, this, [this] { finish("SET"); });
}

// The way out for both buttons, Escape and a double click. The status is stored before done() ends
// the modal loop, so it is in place when the caller goes on, and it agrees with the dialog result.
void FRM_Takku::finish(const char* status) {
    status_ = status;
    hide();
    done(status_ == "SET" ? Accepted : Rejected);
}

// Draws the sheet at half size and marks the start position. The picker can be used again for
// another sheet, so everything left from the previous one is reset first.
void FRM_Takku::layOut(int columns, int rows, double labelWidthMm, double labelHeightMm, int startRow,
                       int startColumn) {
    // Negative counts become 0, which leaves the loops below without cells.
    columns_ = std::max(0, columns);
    rows_ = std::max(0, rows);
    // Until finish("SET") runs the answer is a cancel, so closing the window by other means does
    // not pass for a choice left from an earlier showing.
    status_ = "CAN";
    row_ = column_ = 0;
    // Half scale, in twips: a label 60 mm wide becomes 60 * 56.7 / 2 = 1701.
    const double w = labelWidthMm * kTwipsPerMm / 2, h = labelHeightMm * kTwipsPerMm / 2;
    // The previous sheet may have had more cells than this one; those would otherwise stay
    // visible.
    for (int k = 1; k <= kCells; ++k)
        lblTak[static_cast<std::size_t>(k)]->hide();
    const double textTop = 12 * kTwipsPerMm;
    // These collect the top and left edge of the farthest cell, not its far side, which is why h
    // and w are added when the panel is measured. Their start values keep the panel sensible when
    // no cell is placed. 113.4 twips are 2 mm of margin.
    double maxTop = textTop, maxLeft = 113.4;
    for (int i = 1; i <= rows_; ++i)
        for (int j = 1; j <= columns_; ++j) {
            // The same numbering as takkuRowColToCell(): with 4 columns, row 2 and column 3 give 3
            // + 1 * 4 = 7. The two must agree, or a click would report another position than the
            // one marked.
            const int k = j + (i - 1) * columns_;
            // A sheet can have more labels than the picker has cells; the surplus is not drawn.
            if (k > kCells)
                continue;
            const double top = h * (i - 1) + textTop, left = w * (j - 1) + 113.4;
            QLabel* cell = lblTak[static_cast<std::size_t>(k)];
            // At least one pixel each way, so that a tiny or zero label size still gives a valid
            // rectangle.
            cell->setGeometry(tw(static_cast<int>(left)), tw(static_cast<int>(top)), std::max(1, tw(static_cast<int>(w))),
                              std::max(1, tw(static_cast<int>(h))));
            cell->show();
            maxTop = std::max(maxTop, top);
            maxLeft = std::max(maxLeft, left);
        }
    // The buttons stand at the panel's right edge beside the grid, so the
    // panel is widened by their width; the texts run above the grid.
    const double buttonTwips = 1500;
    // The 1200 twips leave room for the two stacked buttons, which need 480 + 60 + 480 = 1020,
    // even when the grid has a single low row.
    const double panelHeight = std::max(maxTop + h, textTop + 1200) + 3 * kTwipsPerMm;
    // From the left: up to the last column, that column's width, margins and the buttons. Small
    // sheets are held at 136 mm so that the instruction text above the grid has room.
    const double panelWidth = std::max(w + maxLeft + 2 * 113.4 + buttonTwips + 113.4, 136 * kTwipsPerMm);
    MOTHER->setGeometry(0, 0, tw(static_cast<int>(panelWidth)), tw(static_cast<int>(panelHeight)));
    // Counted back from the panel's right edge in pixels, with the button's real width, so
    // rounding in tw() cannot push the buttons into the margin.
    const int buttonsLeft = tw(static_cast<int>(panelWidth - 2 * 113.4)) - cmdEsc->width();
    cmdEsc->move(buttonsLeft, tw(static_cast<int>(textTop)));
    cmdPF12->move(buttonsLeft, tw(static_cast<int>(textTop)) + cmdEsc->height() + tw(60));
    const int textWidth = tw(static_cast<int>(panelWidth - 2 * 113.4));
    lblT1->setGeometry(tw(113), tw(40), textWidth, tw(300));
    lblT2->setGeometry(tw(113), tw(360), textWidth, tw(300));
    setFixedSize(tw(static_cast<int>(panelWidth + 2.2 * kTwipsPerMm)), tw(static_cast<int>(panelHeight + 453.6)));
    // Comes last because it colours cells and divides by columns_, which must already belong to
    // this sheet.
    selectCell(takkuRowColToCell(startRow, startColumn, columns_));
}

// Marks one cell and remembers its row and column. It serves both the first showing and every
// click, so the colour, the remembered position and the text change together.
void FRM_Takku::selectCell(int cell) {
    // The same limit as in layOut(): as many cells as the sheet has, but not more than were built.
    const int count = std::min(kCells, rows_ * columns_);
    for (int k = 1; k <= count; ++k)
        setBackColor(lblTak[static_cast<std::size_t>(k)], Qt::white);
    if (cell >= 1 && cell <= count)
        setBackColor(lblTak[static_cast<std::size_t>(cell)], ui::vbColor(0xC0FFFF));
    // On a sheet without columns takkuCellToRowCol() sets nothing, and the position stays 0, 0.
    int row = 0, column = 0;
    takkuCellToRowCol(cell, columns_, row, column);
    row_ = row;
    column_ = column;
    lblT2->setText(QString::fromStdString(takkuPositionText(row, column)));
}

bool FRM_Takku::eventFilter(QObject* watched, QEvent* event) {
    // Qt delivers a double click as a press, a release and then the double-click event. The first
    // press has already selected the cell; the second event selects it again and accepts, so a
    // double click equals a click followed by the set button.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        for (int k = 1; k <= kCells; ++k)
            if (watched == lblTak[static_cast<std::size_t>(k)]) {
                selectCell(k);
                if (event->type() == QEvent::MouseButtonDblClick)
                    finish("SET");
                // The press is used up here and does not travel on to the panel behind the label.
                return true;
            }
    return QDialog::eventFilter(watched, event);
}

void FRM_Takku::keyPressEvent(QKeyEvent* e) {
    // QDialog would reject on Escape by itself; going through finish() sets the status along with
    // the result.
    if (e->key() == Qt::Key_Escape) {
        finish("CAN");
        return;
    }
    QDialog::keyPressEvent(e);
}

// ---- the print dialog ------------------------------------------------------------------------------

namespace {

QRadioButton* option(QWidget* parent, const char* name, const QString& caption) {
    auto* o = new QRadioButton(caption, parent);
    o->setObjectName(name);
    return o;
}

QComboBox* combo(QWidget* parent, const char* name, bool editable) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    c->setEditable(editable);
    // Enter in an editable combo box normally adds the typed text as a new item. That would break
    // the rule fromForm() depends on, that an entry's index gives its value.
    if (editable)
        c->setInsertPolicy(QComboBox::NoInsert);
    c->setMinimumWidth(tw(1100));
    return c;
}

QGroupBox* frame(QWidget* parent, const char* name, const QString& caption) {
    auto* g = new QGroupBox(caption, parent);
    g->setObjectName(name);
    return g;
}

// The one spelling for millimetre values. List entries, the search in toForm() and the check of
// typed text use it, and they match as text: "2" would not find "2.0".
QString oneDecimal(double v) {
    return QString::number(v, 'f', 1);
}

} // namespace

// Builds the controls and their links once, without values. Before a showing, setKind() decides
// between postcards and labels, then toForm() fills in the settings; fromForm() reads them back,
// and status() tells which button ended the dialog.
FRM_Hagaki::FRM_Hagaki(QWidget* parent) : QDialog(parent) {
    print::setUpPrintWindow(*this, "FRM_Hagaki", QStringLiteral("印刷の設定"),
                            screenFont(QStringLiteral("ＭＳ 明朝"), 11));
    setModal(true);

    auto* outer = new QVBoxLayout(this);
    // Ties the window to the layout's preferred size, so it grows when a hint appears at the
    // bottom and shrinks when the hint goes. Resizing by hand is off with it.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    auto* top = new QHBoxLayout;
    outer->addLayout(top);

    auto* strip = new QWidget(this);
    strip->setObjectName("picLeft");
    ui::fillBackColor(strip, QColor(0xC0, 0xC0, 0xC0));
    auto* left = new QVBoxLayout(strip);
    cmdEsc = print::dialogButton(strip, "cmdEsc", QStringLiteral("ESC:前画面"));
    cmdPF6 = print::dialogButton(strip, "cmdPF6", QStringLiteral("F6:テンプレート"));
    cmdPF7 = print::dialogButton(strip, "cmdPF7", QStringLiteral("F7:プレビュー"));
    cmdPF8 = print::dialogButton(strip, "cmdPF8", QStringLiteral("F8:印刷設定"));
    cmdPF12 = print::dialogButton(strip, "cmdPF12", QStringLiteral("F12:印刷"));
    for (QPushButton* b : {cmdEsc, cmdPF6, cmdPF7, cmdPF8, cmdPF12})
        left->addWidget(b);
    left->addSpacing(tw(120));
    auto* ninCaption = new QLabel(QStringLiteral("対象人数"), strip);
    ninCaption->setObjectName("Label12");
    left->addWidget(ninCaption);
    lblNin = new QLabel(strip);
    lblNin->setObjectName("lblNin");
    lblNin->setFrameShape(QFrame::Panel);
    lblNin->setFrameShadow(QFrame::Sunken);
    lblNin->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 11));
    left->addWidget(lblNin);
    lblHagaki = new QLabel(QStringLiteral("F8:印刷設定 のプリンタの設定で用紙をハガキにしてから印刷してください。"), strip);
    lblHagaki->setObjectName("lblHagaki");
    lblHagaki->setWordWrap(true);
    lblHagaki->setFont(screenFont(kGothic, 9));
    lblHagaki->setFixedWidth(tw(2300));
    lblHagaki->setMinimumHeight(tw(1000));
    left->addWidget(lblHagaki);
    left->addStretch(1);
    auto* printerCaption = new QLabel(QStringLiteral("現在のプリンタ"), strip);
    printerCaption->setObjectName("Label13");
    left->addWidget(printerCaption);
    lblNowPrinter = new QLabel(strip);
    lblNowPrinter->setObjectName("lblNowPrinter");
    lblNowPrinter->setWordWrap(true);
    lblNowPrinter->setFixedWidth(tw(2300));
    lblNowPrinter->setMinimumHeight(tw(600));
    lblNowPrinter->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    lblNowPrinter->setFont(screenFont(kGothic, 9));
    left->addWidget(lblNowPrinter);
    // A hidden label that holds the dialog's answer: "CAN", "PRV" for the preview or "PRN" for
    // printing. It starts as "CAN", and status() reads its text.
    lblStaTus = new QLabel(QStringLiteral("CAN"), strip);
    lblStaTus->setObjectName("lblStaTus");
    lblStaTus->hide();
    top->addWidget(strip);

    auto* grid = new QGridLayout;
    top->addLayout(grid);

    // Left column.
    fraFont = frame(this, "fraFont", QStringLiteral("フォント"));
    {
        auto* l = new QGridLayout(fraFont);
        cmdFntGet = print::dialogButton(fraFont, "cmdFntGet", QStringLiteral("フォントの選択"));
        cmdSetDeflt = print::dialogButton(fraFont, "cmdSetDeflt", QStringLiteral("フォントを規定値に"));
        lblFntNam = new QLabel(fraFont);
        lblFntNam->setObjectName("lblFntNam");
        lblFntNam->setMinimumWidth(tw(3800));
        l->addWidget(cmdFntGet, 0, 0);
        l->addWidget(cmdSetDeflt, 0, 1);
        l->addWidget(lblFntNam, 1, 0, 1, 2);
    }
    fraRange = frame(this, "fraRange", QStringLiteral("印刷範囲"));
    {
        auto* l = new QGridLayout(fraRange);
        optPrnHan_1 = option(fraRange, "optPrnHan_1", QStringLiteral("全て"));
        optPrnHan_2 = option(fraRange, "optPrnHan_2", QStringLiteral("範囲指定"));
        auto* g = new QButtonGroup(fraRange);
        g->addButton(optPrnHan_1);
        g->addButton(optPrnHan_2);
        // Editable, so a position in a long list can be typed. Typed text counts once it matches
        // an entry, see checkCombo().
        cmbPrnKai = combo(fraRange, "cmbPrnKai", true);
        cmbPrnEnd = combo(fraRange, "cmbPrnEnd", true);
        cmdPrn1 = print::dialogButton(fraRange, "cmdPrn1", QStringLiteral("先頭"));
        cmdPrn0 = print::dialogButton(fraRange, "cmdPrn0", QStringLiteral("これのみ"));
        cmdPrn2 = print::dialogButton(fraRange, "cmdPrn2", QStringLiteral("末尾"));
        l->addWidget(optPrnHan_1, 0, 0);
        l->addWidget(optPrnHan_2, 1, 0);
        l->addWidget(new QLabel(QStringLiteral("開始"), fraRange), 0, 1);
        l->addWidget(cmbPrnKai, 0, 2);
        l->addWidget(cmdPrn1, 0, 3);
        l->addWidget(cmdPrn0, 0, 4);
        l->addWidget(new QLabel(QStringLiteral("終了"), fraRange), 1, 1);
        l->addWidget(cmbPrnEnd, 1, 2);
        l->addWidget(cmdPrn2, 1, 3);
    }
    fraSender = frame(this, "fraSender", QStringLiteral("差出人の印刷"));
    {
        auto* l = new QHBoxLayout(fraSender);
        optSasi_1 = option(fraSender, "optSasi_1", QStringLiteral("印刷しない"));
        optSasi_2 = option(fraSender, "optSasi_2", QStringLiteral("印刷する"));
        l->addWidget(optSasi_1);
        l->addWidget(optSasi_2);
        l->addStretch(1);
    }
    fraDash = frame(this, "fraDash", QStringLiteral("－ の置き換え"));
    {
        auto* l = new QHBoxLayout(fraDash);
        optTika_1 = option(fraDash, "optTika_1", QStringLiteral("しない"));
        optTika_2 = option(fraDash, "optTika_2", QStringLiteral("｜に置換"));
        optTika_3 = option(fraDash, "optTika_3", QStringLiteral("の に置換"));
        l->addWidget(optTika_1);
        l->addWidget(optTika_2);
        l->addWidget(optTika_3);
        l->addStretch(1);
    }
    fraStart = frame(this, "fraStart", QStringLiteral("タックシール印刷開始位置"));
    {
        auto* l = new QHBoxLayout(fraStart);
        const QFont big = screenFont(QStringLiteral("ＭＳ ゴシック"), 16, true);
        lblTakTate = new QLabel(fraStart);
        lblTakTate->setObjectName("lblTakTate");
        lblTakYoko = new QLabel(fraStart);
        lblTakYoko->setObjectName("lblTakYoko");
        for (QLabel* d : {lblTakTate, lblTakYoko}) {
            d->setFont(big);
            d->setMinimumWidth(tw(500));
            d->setAlignment(Qt::AlignCenter);
        }
        cmdIti = print::dialogButton(fraStart, "cmdIti", QStringLiteral("位置を設定"));
        l->addWidget(new QLabel(QStringLiteral("縦"), fraStart));
        l->addWidget(lblTakTate);
        l->addWidget(new QLabel(QStringLiteral("横"), fraStart));
        l->addWidget(lblTakYoko);
        l->addWidget(new QLabel(QStringLiteral("から印刷"), fraStart));
        l->addStretch(1);
        l->addWidget(cmdIti);
    }
    // Right column.
    fraSize = frame(this, "fraSize", QStringLiteral("フォントサイズ(ハガキ縦書きの場合）"));
    {
        auto* l = new QGridLayout(fraSize);
        optFsize_1 = option(fraSize, "optFsize_1", QStringLiteral("自動"));
        optFsize_2 = option(fraSize, "optFsize_2", QStringLiteral("指定サイズ"));
        cmbFsize_1 = combo(fraSize, "cmbFsize_1", false);
        cmbFsize_A = combo(fraSize, "cmbFsize_A", false);
        // The lists hold whole points, 11 to 24 for the address and 12 to 32 for the name.
        // toForm() searches them by text, so a stored size outside these bounds leaves the box
        // without a selection, and fromForm() then keeps the stored size.
        for (int p = 11; p <= 24; ++p)
            cmbFsize_1->addItem(QString::number(p));
        for (int p = 12; p <= 32; ++p)
            cmbFsize_A->addItem(QString::number(p));
        l->addWidget(optFsize_1, 0, 0);
        l->addWidget(optFsize_2, 1, 0);
        l->addWidget(new QLabel(QStringLiteral("住所"), fraSize), 0, 1);
        l->addWidget(cmbFsize_1, 0, 2);
        l->addWidget(new QLabel(QStringLiteral("point"), fraSize), 0, 3);
        l->addWidget(new QLabel(QStringLiteral("氏名"), fraSize), 1, 1);
        l->addWidget(cmbFsize_A, 1, 2);
        l->addWidget(new QLabel(QStringLiteral("point"), fraSize), 1, 3);
    }
    fraShift = frame(this, "fraShift", QStringLiteral("位置微調整"));
    {
        auto* l = new QGridLayout(fraShift);
        // Radio buttons exclude each other within their parent. The left/right and up/down pairs
        // therefore need a parent widget each; placed straight in the frame, the four would form
        // one group and choosing "up" would clear "left".
        auto* hz = new QWidget(fraShift);
        auto* hzl = new QHBoxLayout(hz);
        hzl->setContentsMargins(0, 0, 0, 0);
        optTyoHz_1 = option(hz, "optTyoHz_1", QStringLiteral("左に"));
        optTyoHz_2 = option(hz, "optTyoHz_2", QStringLiteral("右に"));
        hzl->addWidget(optTyoHz_1);
        hzl->addWidget(optTyoHz_2);
        auto* vt = new QWidget(fraShift);
        auto* vtl = new QHBoxLayout(vt);
        vtl->setContentsMargins(0, 0, 0, 0);
        optTyoVt_1 = option(vt, "optTyoVt_1", QStringLiteral("上に"));
        optTyoVt_2 = option(vt, "optTyoVt_2", QStringLiteral("下に"));
        vtl->addWidget(optTyoVt_1);
        vtl->addWidget(optTyoVt_2);
        cmbTyoHZ = combo(fraShift, "cmbTyoHZ", true);
        cmbTyoVT = combo(fraShift, "cmbTyoVT", true);
        // 61 entries, 0.0 to 6.0 mm in tenths. fromForm() takes the index divided by 10 as the
        // millimetres, so the list must start at zero and keep this step.
        for (QComboBox* c : {cmbTyoHZ, cmbTyoVT})
            for (int i = 0; i <= 60; ++i)
                c->addItem(oneDecimal(i / 10.0));
        l->addWidget(hz, 0, 0);
        l->addWidget(cmbTyoHZ, 0, 1);
        l->addWidget(new QLabel(QStringLiteral("mm"), fraShift), 0, 2);
        l->addWidget(vt, 1, 0);
        l->addWidget(cmbTyoVT, 1, 1);
        l->addWidget(new QLabel(QStringLiteral("mm"), fraShift), 1, 2);
    }
    fraMember = frame(this, "fraMember", QStringLiteral("会員番号の印刷"));
    {
        auto* l = new QHBoxLayout(fraMember);
        optKain_1 = option(fraMember, "optKain_1", QStringLiteral("印刷しない"));
        optKain_2 = option(fraMember, "optKain_2", QStringLiteral("印刷する"));
        l->addWidget(optKain_1);
        l->addWidget(optKain_2);
        l->addStretch(1);
    }
    fraDirection = frame(this, "fraDirection", QStringLiteral("縦書き/横書き"));
    {
        auto* l = new QHBoxLayout(fraDirection);
        optTy_1 = option(fraDirection, "optTy_1", QStringLiteral("縦書き"));
        optTy_2 = option(fraDirection, "optTy_2", QStringLiteral("横書き"));
        l->addWidget(optTy_1);
        l->addWidget(optTy_2);
        l->addStretch(1);
    }
    fraFrames = frame(this, "fraFrames", QStringLiteral("タックシールの枠の印刷"));
    {
        auto* l = new QHBoxLayout(fraFrames);
        optWak_1 = option(fraFrames, "optWak_1", QStringLiteral("印刷しない"));
        optWak_2 = option(fraFrames, "optWak_2", QStringLiteral("印刷する"));
        l->addWidget(optWak_1);
        l->addWidget(optWak_2);
        l->addStretch(1);
    }
    int row = 0;
    for (QGroupBox* g : {fraFont, fraRange, fraSender, fraDash, fraStart})
        grid->addWidget(g, row++, 0);
    row = 0;
    for (QGroupBox* g : {fraSize, fraShift, fraMember, fraDirection, fraFrames})
        grid->addWidget(g, row++, 1);
    // Every frame is watched, not just the two with a hint: entering one of the others is what
    // makes a hint disappear.
    for (QGroupBox* g : {fraFont, fraRange, fraSender, fraDash, fraStart, fraSize, fraShift, fraMember,
                         fraDirection, fraFrames})
        g->installEventFilter(this);

    imgH1 = new QLabel(QStringLiteral("自動：住所と氏名の長さから最適な大きさを計算して印刷します。\n"
                                      "指定サイズ：選んだ住所と氏名の大きさで印刷します。ハガキに収まらない場合は"
                                      "自動的に小さくします。"),
                       this);
    imgH1->setObjectName("imgH1");
    imgH2 = new QLabel(QStringLiteral("｜に置換：縦書きで「－」を「｜」にします。\n"
                                      "の に置換：「１－２－３」を「１の２の３」にします。長音「ー」は「｜」になります。"),
                       this);
    imgH2->setObjectName("imgH2");
    // Hidden widgets take no room in the layout, so the dialog has its small size until one of the
    // hints is shown.
    for (QLabel* h : {imgH1, imgH2}) {
        h->setFont(screenFont(kGothic, 9));
        h->setWordWrap(true);
        setBackColor(h, kPaleYellow);
        h->setFrameShape(QFrame::Box);
        h->hide();
        outer->addWidget(h);
    }

    // The status is written before done(), because the caller reads it as soon as the modal loop
    // has ended.
    connect(cmdEsc, &QPushButton::clicked, this, [this] {
        lblStaTus->setText("CAN");
        hide();
        done(Rejected);
    });
    connect(cmdPF7, &QPushButton::clicked, this, [this] {
        lblStaTus->setText("PRV");
        hide();
        done(Accepted);
    });
    connect(cmdPF12, &QPushButton::clicked, this, [this] {
        // Anything but yes leaves the dialog open with its settings and its status untouched.
        if (ui::showMessage("印刷してもよろしいですか？", ui::Buttons::YesNo, ui::Icon::Question) != ui::Answer::Yes)
            return;
        lblStaTus->setText("PRN");
        hide();
        done(Accepted);
    });
    // Only selects the first entry and leaves the end of the range as it is; an empty list has no
    // entry to select.
    connect(cmdPrn1, &QPushButton::clicked, this, [this] {
        if (cmbPrnKai->count() > 0)
            cmbPrnKai->setCurrentIndex(0);
    });
    connect(cmdPrn2, &QPushButton::clicked, this, [this] {
        if (cmbPrnEnd->count() > 0)
            cmbPrnEnd->setCurrentIndex(cmbPrnEnd->count() - 1);
    });
    // Copies the start position to the end, so one address is printed: start 5 gives 5 to 5. An
    // unselected start, index -1, clears the end as well.
    connect(cmdPrn0, &QPushButton::clicked, this, [this] { cmbPrnEnd->setCurrentIndex(cmbPrnKai->currentIndex()); });
    // toggled also fires on setChecked(), so these links work when toForm() or setKind() sets an
    // option, not just for the user. It fires for the button being switched off too, hence the
    // test of on.
    connect(optPrnHan_1, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            setRangeControls(false);
    });
    connect(optPrnHan_2, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            setRangeControls(true);
    });
    // Both directions in one handler: automatic size closes the two size boxes, and leaving it
    // opens them again.
    connect(optFsize_1, &QRadioButton::toggled, this, [this](bool on) {
        cmbFsize_1->setEnabled(!on);
        cmbFsize_A->setEnabled(!on);
    });
    // Vertical writing gives the fixed size back as a choice, but not for labels, whose size stays
    // automatic.
    connect(optTy_1, &QRadioButton::toggled, this, [this](bool on) {
        if (on && !labels_)
            optFsize_2->setEnabled(true);
    });
    // Horizontal writing knows the automatic size alone. It is checked before the other option is
    // closed, so a closed option does not remain the chosen one.
    connect(optTy_2, &QRadioButton::toggled, this, [this](bool on) {
        if (!on)
            return;
        optFsize_1->setChecked(true);
        optFsize_2->setEnabled(false);
    });
    // lineEdit() is null on a combo box that is not editable, so just the boxes created as
    // editable may stand in this list.
    for (QComboBox* c : {cmbPrnKai, cmbPrnEnd, cmbTyoHZ, cmbTyoVT})
        c->lineEdit()->installEventFilter(this);

    keys_ = new ui::FunctionKeys(this, {6, 7, 8, 12});
    // The buttons are found by object name, so renaming one here or in its creation above must be
    // done in both places.
    keys_->setButtonName(6, "cmdPF6");
    keys_->setButtonName(7, "cmdPF7");
    keys_->setButtonName(8, "cmdPF8");
    keys_->setButtonName(12, "cmdPF12");
}

// For labels the range stays closed whatever the option says, in step with passSettings(), which
// sends labels through in full.
void FRM_Hagaki::setRangeControls(bool on) {
    const bool enabled = on && !labels_;
    for (QWidget* w : std::initializer_list<QWidget*>{cmbPrnKai, cmbPrnEnd, cmdPrn0, cmdPrn1, cmdPrn2})
        w->setEnabled(enabled);
}

// Switches the dialog between postcards and labels. It has to run before toForm(), which looks at
// labels_ to decide on the size controls and the start position.
void FRM_Hagaki::setKind(bool labels) {
    // Stored first because the setChecked() call below can trigger handlers that read it.
    labels_ = labels;
    cmdIti->setEnabled(labels);
    optWak_1->setEnabled(labels);
    optWak_2->setEnabled(labels);
    for (QRadioButton* o : {optTika_1, optTika_2, optTika_3, optTy_1, optTy_2})
        o->setEnabled(!labels);
    optPrnHan_1->setEnabled(!labels);
    optPrnHan_2->setEnabled(!labels);
    lblTakTate->setVisible(labels);
    lblTakYoko->setVisible(labels);
    // The two labels double as the storage of the start position, so a postcard run must not keep
    // the numbers of an earlier label run.
    if (!labels) {
        lblTakTate->clear();
        lblTakYoko->clear();
    }
    lblHagaki->setVisible(!labels);
    if (labels)
        optPrnHan_1->setChecked(true);
    // Called directly as well: if the range option was already in its state, no toggled signal
    // comes, yet labels_ may have changed.
    setRangeControls(optPrnHan_2->isChecked());
}

// The label shows the name in its own font and is at the same time where the name is kept:
// fontName() reads the text back. Nothing else may be written into it.
void FRM_Hagaki::setFontName(const std::string& name) {
    const QString n = QString::fromStdString(name);
    lblFntNam->setText(n);
    QFont f = ui::screenFont(n, 12);
    lblFntNam->setFont(f);
}

std::string FRM_Hagaki::fontName() const {
    return lblFntNam->text().toStdString();
}

void FRM_Hagaki::setPeopleCount(std::int64_t count) {
    lblNin->setText(QString::fromStdString(peopleCountText(count)));
}

void FRM_Hagaki::setPrinterName(const std::string& name) {
    lblNowPrinter->setText(QString::fromStdString(name));
    // Printing into files: the folder they go to, on hover.
    lblNowPrinter->setToolTip(QString::fromStdString(print::printFileFolder()));
}

// The position lives in the text of these labels, and startRow() and startColumn() turn it back
// into numbers.
void FRM_Hagaki::setStart(int row, int column) {
    lblTakTate->setText(QString::number(row));
    lblTakYoko->setText(QString::number(column));
}

int FRM_Hagaki::startRow() const {
    return foundation::SP_ToIntSafe(lblTakTate->text().toStdString());
}

int FRM_Hagaki::startColumn() const {
    return foundation::SP_ToIntSafe(lblTakYoko->text().toStdString());
}

std::string FRM_Hagaki::status() const {
    return lblStaTus->text().toStdString();
}

// Fills the controls from the settings. The order matters: the address lists exist before
// positions are selected in them, and the direction is set before the size, because the handler of
// horizontal writing forces the automatic size.
void FRM_Hagaki::toForm(const PostcardPrintSettings& s) {
    setFontName(s.fontName);
    cmbPrnKai->clear();
    cmbPrnEnd->clear();
    QStringList positions;
    // reserve() must not get a negative count; the loop below simply does not run for one.
    positions.reserve(std::max(0, s.addressCount));
    for (int i = 1; i <= s.addressCount; ++i)
        positions << QString::number(i);
    cmbPrnKai->addItems(positions);
    cmbPrnEnd->addItems(positions);
    // Positions count from 1 and entries from 0: position 3 selects index 2. Position 12 of 10
    // addresses, or position 0, leaves the box unselected, and fromForm() reports that as 0.
    cmbPrnKai->setCurrentIndex(s.first - 1 < cmbPrnKai->count() ? s.first - 1 : -1);
    cmbPrnEnd->setCurrentIndex(s.last - 1 < cmbPrnEnd->count() ? s.last - 1 : -1);
    // Sizes are stored with fractions but listed in whole points: 12.4 finds "12". If no entry
    // fits, findText() gives -1 and the box stays empty.
    cmbFsize_1->setCurrentIndex(cmbFsize_1->findText(QString::number(std::lround(s.addrPt))));
    cmbFsize_A->setCurrentIndex(cmbFsize_A->findText(QString::number(std::lround(s.namePt))));
    (s.rangeMode == 1 ? optPrnHan_1 : optPrnHan_2)->setChecked(true);
    // Rounded to tenths for the search, so the float's inexact value does not matter. A shift
    // beyond 6.0 mm finds no entry, and fromForm() reads it as no shift.
    cmbTyoHZ->setCurrentIndex(cmbTyoHZ->findText(oneDecimal(s.hShift)));
    cmbTyoVT->setCurrentIndex(cmbTyoVT->findText(oneDecimal(s.vShift)));
    (s.hShiftDir == 1 ? optTyoHz_1 : optTyoHz_2)->setChecked(true);
    (s.vShiftDir == 1 ? optTyoVt_1 : optTyoVt_2)->setChecked(true);
    optTika_1->setChecked(true);
    (s.dash == 2 ? optTika_2 : s.dash == 3 ? optTika_3 : optTika_1)->setChecked(true);
    (s.sender == 2 ? optSasi_2 : optSasi_1)->setChecked(true);
    (s.member == 2 ? optKain_2 : optKain_1)->setChecked(true);
    (s.frames == 1 ? optWak_1 : optWak_2)->setChecked(true);
    (s.direction == 2 ? optTy_2 : optTy_1)->setChecked(true);
    // The size controls: labels always automatic; postcards by the mode.
    if (labels_) {
        // The options are closed as well as set, so a label run cannot leave the automatic size.
        optFsize_1->setChecked(true);
        for (QWidget* w : std::initializer_list<QWidget*>{optFsize_1, optFsize_2, cmbFsize_1, cmbFsize_A})
            w->setEnabled(false);
    } else {
        optFsize_1->setEnabled(true);
        // The fixed size is open to vertical postcards alone. A stored fixed size combined with
        // horizontal writing is therefore shown as automatic.
        optFsize_2->setEnabled(s.direction != 2);
        (s.sizeMode == 2 && s.direction != 2 ? optFsize_2 : optFsize_1)->setChecked(true);
        // Set by hand because the toggled handler stays silent when the automatic option was
        // already in the wanted state.
        cmbFsize_1->setEnabled(optFsize_2->isChecked());
        cmbFsize_A->setEnabled(optFsize_2->isChecked());
    }
    if (labels_)
        setStart(s.startRow, s.startColumn);
    setRangeControls(optPrnHan_2->isChecked());
}

// Starts from a copy of base, so settings without a control here, such as the address count, pass
// through unchanged. The dialog itself is not altered.
PostcardPrintSettings FRM_Hagaki::fromForm(const PostcardPrintSettings& base) const {
    PostcardPrintSettings s = base;
    s.fontName = fontName();
    s.sizeMode = optFsize_1->isChecked() ? 1 : 2;
    s.addrPt = static_cast<float>(cmbFsize_1->currentText().toDouble());
    s.namePt = static_cast<float>(cmbFsize_A->currentText().toDouble());
    // Without a selection the text is empty and converts to 0 points; the stored size is put back
    // instead.
    if (cmbFsize_1->currentIndex() < 0)
        s.addrPt = base.addrPt;
    if (cmbFsize_A->currentIndex() < 0)
        s.namePt = base.namePt;
    s.rangeMode = optPrnHan_1->isChecked() ? 1 : 2;
    // The index counts, not the typed text; checkCombo() is what brings the two together. Index 4
    // is position 5, and no selection gives 0.
    s.first = cmbPrnKai->currentIndex() >= 0 ? cmbPrnKai->currentIndex() + 1 : 0;
    s.last = cmbPrnEnd->currentIndex() >= 0 ? cmbPrnEnd->currentIndex() + 1 : 0;
    s.hShiftDir = optTyoHz_1->isChecked() ? 1 : 2;
    s.vShiftDir = optTyoVt_1->isChecked() ? 1 : 2;
    // The list has steps of a tenth, so index 15 means 1.5 mm. No selection is read as no shift.
    // The sign is not applied here: the direction travels separately until passSettings().
    s.hShift = cmbTyoHZ->currentIndex() >= 0 ? static_cast<float>(cmbTyoHZ->currentIndex()) / 10.0f : 0.0f;
    s.vShift = cmbTyoVT->currentIndex() >= 0 ? static_cast<float>(cmbTyoVT->currentIndex()) / 10.0f : 0.0f;
    s.dash = optTika_3->isChecked() ? 3 : optTika_2->isChecked() ? 2 : 1;
    s.sender = optSasi_2->isChecked() ? 2 : 1;
    s.member = optKain_2->isChecked() ? 2 : 1;
    s.frames = optWak_1->isChecked() ? 1 : 2;
    s.direction = optTy_2->isChecked() ? 2 : 1;
    // For postcards the labels are empty, and the start position from base stays.
    if (labels_) {
        s.startRow = startRow();
        s.startColumn = startColumn();
    }
    return s;
}

// Turns typed text into a selected entry, so that fromForm() finds it by index. Answers false when
// no entry matches; the selection is then left as it was and the text stays for the user to
// correct.
bool FRM_Hagaki::checkCombo(QComboBox* box) {
    QString text = box->currentText();
    if (box == cmbTyoHZ || box == cmbTyoVT) {
        // Shifts are brought to the list's spelling first: "2" becomes "2.0" and selects index 20.
        // Text that is not a number, or not a finite one, becomes "0.0". "7" becomes "7.0", which
        // is not in the list and is refused.
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        text = oneDecimal(ok && std::isfinite(v) ? v : 0.0);
        box->setEditText(text);
    }
    // An exact match, so a position beyond the number of addresses is refused, as is one typed
    // with a leading zero.
    const int found = box->findText(text, Qt::MatchExactly);
    if (found < 0)
        return false;
    box->setCurrentIndex(found);
    return true;
}

// The other hint is hidden first, so the two do not stand below each other and stretch the window.
void FRM_Hagaki::showSizeHint() {
    imgH2->hide();
    imgH1->show();
}

void FRM_Hagaki::showDashHint() {
    imgH1->hide();
    imgH2->show();
}

void FRM_Hagaki::hideHint() {
    imgH1->hide();
    imgH2->hide();
}

// Serves two jobs: hints while the mouse moves over the frames, and the check of typed values when
// an edit field loses the focus.
bool FRM_Hagaki::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter) {
        if (watched == fraSize) {
            // setKind() and toForm() close these options for labels, and the hints explain choices
            // that are then not available.
            if (optFsize_1->isEnabled())
                showSizeHint();
        } else if (watched == fraDash) {
            if (optTika_1->isEnabled())
                showDashHint();
        } else if (qobject_cast<QGroupBox*>(watched)) {
            hideHint();
        }
    } else if (event->type() == QEvent::FocusOut) {
        // Closed boxes are passed over, since the user cannot correct them. The visibility test
        // keeps a focus loss while the dialog is hidden from raising a message.
        for (QComboBox* c : {cmbPrnKai, cmbPrnEnd, cmbTyoHZ, cmbTyoVT})
            if (watched == c->lineEdit() && c->isEnabled() && isVisible()) {
                if (!checkCombo(c)) {
                    ui::showMessage("その値は範囲外です");
                    // Back to the box with the refused text, so it can be corrected on the spot.
                    c->setFocus();
                }
                break;
            }
    }
    // The event is passed on even after a check, so the widgets still do their own work on
    // entering and on losing the focus.
    return QDialog::eventFilter(watched, event);
}

} // namespace tmv::dm
