#include "settings/TackMaint.h"

#include "foundation/Chaining.h"
#include "foundation/Focus.h"
#include "foundation/SysStartUp.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "settings/MaintWidgets.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>

#include <algorithm>

namespace tmv::settings {
namespace {

using customers::placeButton;
using customers::screenFont;
using customers::setForeColor;
using customers::setUpFixedForm;
using customers::tw;
using maint::makeField;
using maint::makeLabel;
using maint::q;

// The diagram of an A4 sheet with two columns of six labels and the
// measurements A to E, with the worked example beside it.
class SheetDiagram : public QWidget {
public:
    explicit SheetDiagram(QWidget* parent) : QWidget(parent) { setObjectName("Image1"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), Qt::white);
        // Pixels per mm: the sheet and the example beside it fit the picture.
        const double scale = std::min((height() - 20) / 297.0, (width() - 95) / 210.0);
        const QPointF origin(10, 10);
        auto pt = [&](double x, double y) { return origin + QPointF(x * scale, y * scale); };
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(QRectF(pt(0, 0), pt(210, 297)));
        const double a = 20.3, b = 83.8, c = 42.3, d = 3.8, e = 20.3;
        p.setPen(QPen(QColor(0, 0, 160), 1));
        for (int r = 0; r < 6; ++r)
            for (int col = 0; col < 2; ++col)
                p.drawRect(
                    QRectF(pt(e + col * (b + d), a + r * c), pt(e + col * (b + d) + b, a + (r + 1) * c)));
        p.setPen(QPen(Qt::red, 1));
        p.setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 9, true));
        auto mark = [&](QPointF at, const QString& text) { p.drawText(at, text); };
        p.drawLine(pt(e + b / 2, 0), pt(e + b / 2, a));
        mark(pt(e + b / 2 + 2, a / 2 + 2), QStringLiteral("Ａ"));
        p.drawLine(pt(e, a + c / 2), pt(e + b, a + c / 2));
        mark(pt(e + b / 2 - 3, a + c / 2 - 2), QStringLiteral("Ｂ"));
        p.drawLine(pt(e + 10, a + c), pt(e + 10, a + 2 * c));
        mark(pt(e + 12, a + 1.5 * c + 2), QStringLiteral("Ｃ"));
        p.drawLine(pt(e + b, a + 3.5 * c), pt(e + b + d, a + 3.5 * c));
        mark(pt(e + b - 2, a + 3.5 * c - 3), QStringLiteral("Ｄ"));
        p.drawLine(pt(0, a + 4.5 * c), pt(e, a + 4.5 * c));
        mark(pt(4, a + 4.5 * c - 3), QStringLiteral("Ｅ"));
        p.setPen(Qt::black);
        p.setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 9));
        const double textLeft = origin.x() + 210 * scale + 10;
        const QStringList example = {
            QStringLiteral("例"),      QStringLiteral("Ａ 20.3"), QStringLiteral("Ｂ 83.8"),
            QStringLiteral("Ｃ 42.3"), QStringLiteral("Ｄ  3.8"), QStringLiteral("Ｅ 20.3"),
            QStringLiteral("縦 6"),    QStringLiteral("横 2"),    QStringLiteral("(単位 mm)")};
        for (int i = 0; i < example.size(); ++i)
            p.drawText(QPointF(textLeft, 30 + i * 20), example[i]);
    }
};

void say(std::string_view text) {
    ui::showMessage(text, ui::Buttons::Ok);
}

} // namespace

FRM_TMVS9001::FRM_TMVS9001(QWidget* parent) : customers::MainForm(parent) {
    setUpFixedForm(*this, "FRM_TMVS9001", QStringLiteral("(TMVS9001) "), 9600, 7800,
                   screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));
    maint::titleBand(this, 9600, QStringLiteral("タックシールサイズの設定"));
    makeNotices(6600, 20, 8100, 140);
    makeLabel(this, "Label1", QStringLiteral("No  ID       名称"), 300, 760, 6000, 360)
        ->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 11));
    List1 = new QListWidget(this);
    List1->setObjectName("List1");
    List1->setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 11));
    List1->setGeometry(tw(300), tw(1120), tw(9000), tw(4900));
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    QWidget* run = maint::runStrip(this, 6150, 9600);
    cmdF11 = placeButton(run, "cmdF11", QStringLiteral("F11:追  加"), 4200, 100, 2400, 600);
    cmdF12 = placeButton(run, "cmdF12", QStringLiteral("F12:実　行"), 6900, 100, 2400, 600);
    cmdEsc = placeButton(this, "cmdEsc", QStringLiteral("ESC:メニューへ"), 300, 7050, 2600, 600);
    setTabOrder(List1, cmdF11);
    setTabOrder(cmdF11, cmdF12);
    setTabOrder(cmdF12, cmdEsc);
    new ui::FunctionKeys(this, {11, 12});
}

FRM_TMVS9002::FRM_TMVS9002(QWidget* parent) : customers::MainForm(parent) {
    setUpFixedForm(*this, "FRM_TMVS9002", QStringLiteral("(TMVS9002) "), 11400, 8400,
                   screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));
    lblTitle = maint::titleBand(this, 11400, QStringLiteral("タックシールサイズＩＤの追加"));
    makeNotices(8400, 20, 9900, 140);

    makeLabel(this, "Label1", QStringLiteral("ＩＤ"), 300, 900, 900, 400);
    txtID = makeField(this, "txtID", 4, ui::CharType::HalfWidthOnly, 1300, 860, 1000);
    lblGaide =
        makeLabel(this, "lblGaide", QStringLiteral("ここを空白にすると削除されます"), 2500, 900, 3600, 400);
    setForeColor(lblGaide, Qt::red);
    makeLabel(this, "Label2", QStringLiteral("名称"), 300, 1500, 900, 400);
    txtMM = makeField(this, "txtMM", 0, ui::CharType::Any, 1300, 1460, 4800);

    const char* names[] = {"txtPrmA", "txtPrmB", "txtPrmC", "txtPrmD", "txtPrmE"};
    const char* captions[] = {"Ａ：", "Ｂ：", "Ｃ：", "Ｄ：", "Ｅ："};
    ui::ImText** fields[] = {&txtPrmA, &txtPrmB, &txtPrmC, &txtPrmD, &txtPrmE};
    for (int i = 0; i < 5; ++i) {
        makeLabel(this, (std::string("lblPrm") + char('A' + i)).c_str(), QString::fromUtf8(captions[i]), 300,
                  2160 + i * 560, 900, 400);
        *fields[i] = makeField(this, names[i], 8, ui::CharType::HalfWidthOnly, 1300, 2120 + i * 560, 1400);
        makeLabel(this, (std::string("lblMm") + char('A' + i)).c_str(), QStringLiteral("mm"), 2800,
                  2160 + i * 560, 600, 400);
    }
    makeLabel(this, "lblPrmT", QStringLiteral("縦："), 300, 5060, 900, 400);
    txtPrmT = makeField(this, "txtPrmT", 8, ui::CharType::HalfWidthOnly, 1300, 5020, 1400);
    makeLabel(this, "lblHintT", QStringLiteral("６以内"), 2800, 5060, 1200, 400);
    makeLabel(this, "lblPrmY", QStringLiteral("横："), 300, 5620, 900, 400);
    txtPrmY = makeField(this, "txtPrmY", 8, ui::CharType::HalfWidthOnly, 1300, 5580, 1400);
    makeLabel(this, "lblHintY", QStringLiteral("２以内"), 2800, 5620, 1200, 400);

    Image1 = new SheetDiagram(this);
    Image1->setGeometry(tw(6300), tw(760), tw(4900), tw(5800));

    QWidget* run = maint::runStrip(this, 6750, 11400);
    cmdF12 = placeButton(run, "cmdF12", QStringLiteral("F12:更　新"), 8700, 100, 2400, 600);
    cmdEsc = placeButton(this, "cmdEsc", QStringLiteral("ESC:更新せず前画面へ"), 300, 7650, 3400, 600);

    QWidget* order[] = {txtID,   txtMM,   txtPrmA, txtPrmB, txtPrmC, txtPrmD,
                        txtPrmE, txtPrmT, txtPrmY, cmdF12,  cmdEsc};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    new ui::FunctionKeys(this, {12});
}

TackMaintenance::TackMaintenance(std::string dataDir, QObject* parent)
    : QObject(parent), dataDir_(std::move(dataDir)) {
    list_ = new FRM_TMVS9001;
    edit_ = new FRM_TMVS9002;
    const auto& settings = foundation::Sys().settings;
    for (customers::MainForm* form :
         {static_cast<customers::MainForm*>(list_.data()), static_cast<customers::MainForm*>(edit_.data())}) {
        customers::placeOnLoad(*form);
        foundation::SP_SetWindowCaption(*form);
        form->applyNotices(settings.outputDevice, settings.debugFlag);
    }
    connect(list_->cmdF11, &QPushButton::clicked, this, &TackMaintenance::SP_TackAddOpen);
    connect(list_->cmdF12, &QPushButton::clicked, this, &TackMaintenance::SP_TackEditOpen);
    connect(list_->List1, &QListWidget::itemDoubleClicked, this, [this] { SP_TackEditOpen(); });
    connect(list_->cmdEsc, &QPushButton::clicked, this, [this] {
        if (onLeave)
            onLeave();
    });
    connect(edit_->cmdF12, &QPushButton::clicked, this, &TackMaintenance::SP_TackSave);
    connect(edit_->cmdEsc, &QPushButton::clicked, this, &TackMaintenance::SP_TackEditCancel);
}

TackMaintenance::~TackMaintenance() {
    delete edit_.data();
    delete list_.data();
}

void TackMaintenance::start() {
    foundation::processPendingEvents(1);
    list_->show();
    list_->cmdF12->setEnabled(true);
    foundation::processPendingEvents(1);
    SP_TackListFill();
    list_->List1->setFocus();
}

void TackMaintenance::SP_TackListFill() {
    sheets_ = SP_ReadTackSheets(tackFile(dataDir_));
    list_->List1->clear();
    for (std::size_t i = 0; i < sheets_.size(); ++i)
        new QListWidgetItem(q(tackListLine(i + 1, sheets_[i])), list_->List1);
}

void TackMaintenance::SP_TackAddOpen() {
    edit_->lblTitle->setText(QStringLiteral("タックシールサイズＩＤの追加"));
    edit_->lblGaide->hide();
    for (ui::ImText* field : {edit_->txtID, edit_->txtMM, edit_->txtPrmA, edit_->txtPrmB, edit_->txtPrmC,
                              edit_->txtPrmD, edit_->txtPrmE})
        field->SetText({});
    edit_->txtPrmT->SetText(QStringLiteral("6"));
    edit_->txtPrmY->SetText(QStringLiteral("2"));
    mode_ = TackEditMode::Add;
    originalId_.clear();
    list_->hide();
    edit_->show();
    edit_->activateWindow();
    foundation::processPendingEvents(1);
    foundation::SP_FocusFirstTagged(edit_);
}

void TackMaintenance::SP_TackEditOpen() {
    edit_->lblTitle->setText(QStringLiteral("タックシールサイズＩＤの修正"));
    edit_->lblGaide->show();
    const int row = list_->List1->currentRow();
    if (row < 0 || list_->List1->selectedItems().isEmpty()) {
        say(kMsgTackNoLine);
        return;
    }
    // The ID as the list shows it: the four characters after "000:".
    const QString line = list_->List1->item(row)->text();
    const std::string key = line.mid(4, 4).toStdString();
    const int found = SP_FindTackSheet(key, sheets_);
    if (found == 0)
        return;
    const TackSheet& s = sheets_[static_cast<std::size_t>(found - 1)];
    index_ = static_cast<std::size_t>(found - 1);
    originalId_ = s.id;
    edit_->txtID->SetText(q(s.id));
    edit_->txtMM->SetText(q(s.name));
    edit_->txtPrmA->SetText(q(s.a));
    edit_->txtPrmB->SetText(q(s.b));
    edit_->txtPrmC->SetText(q(s.c));
    edit_->txtPrmD->SetText(q(s.d));
    edit_->txtPrmE->SetText(q(s.e));
    edit_->txtPrmY->SetText(q(s.columns));
    edit_->txtPrmT->SetText(q(s.rows));
    mode_ = TackEditMode::Update;
    list_->hide();
    edit_->show();
    edit_->activateWindow();
    foundation::processPendingEvents(1);
    foundation::SP_FocusFirstTagged(edit_);
}

TackSheet TackMaintenance::screenValues() const {
    auto text = [](const ui::ImText* field) { return field->Text().toStdString(); };
    return {text(edit_->txtID),   text(edit_->txtMM),   text(edit_->txtPrmA),
            text(edit_->txtPrmB), text(edit_->txtPrmC), text(edit_->txtPrmD),
            text(edit_->txtPrmE), text(edit_->txtPrmY), text(edit_->txtPrmT)};
}

ui::ImText* TackMaintenance::fieldOf(TackField field) const {
    switch (field) {
    case TackField::Id:
        return edit_->txtID;
    case TackField::Name:
        return edit_->txtMM;
    case TackField::A:
        return edit_->txtPrmA;
    case TackField::B:
        return edit_->txtPrmB;
    case TackField::C:
        return edit_->txtPrmC;
    case TackField::D:
        return edit_->txtPrmD;
    case TackField::E:
        return edit_->txtPrmE;
    case TackField::Columns:
        return edit_->txtPrmY;
    case TackField::Rows:
        return edit_->txtPrmT;
    case TackField::None:
        break;
    }
    return edit_->txtID;
}

void TackMaintenance::SP_TackSave() {
    TackEdit edit;
    edit.mode = mode_;
    edit.index = index_;
    edit.originalId = originalId_;
    edit.values = screenValues();
    const TackCheck check = checkTackSheet(sheets_, edit.values, mode_, index_);
    if (!check.refusal.empty()) {
        foundation::SP_SafeSetFocus(fieldOf(check.focus));
        ui::showMessage(check.refusal, ui::Buttons::Ok,
                        check.notDigits ? ui::Icon::Critical : ui::Icon::None);
        return;
    }
    if (check.confirmDelete &&
        ui::showMessage(kMsgTackConfirmDelete, ui::Buttons::OkCancel) != ui::Answer::Ok) {
        foundation::SP_SafeSetFocus(edit_->txtID);
        return;
    }
    const TackSave saved = saveTackSheet(tackFile(dataDir_), edit);
    if (!saved.ok) {
        if (saved.refused && saved.message != kMsgTackGone) {
            // Another PC's change makes this one break a rule: the table is
            // read again, the screen keeps what was typed.
            sheets_ = SP_ReadTackSheets(tackFile(dataDir_));
            say(saved.message);
            foundation::SP_SafeSetFocus(edit_->txtID);
            return;
        }
        ui::showMessage(saved.message, ui::Buttons::Ok, saved.refused ? ui::Icon::None : ui::Icon::Critical);
        if (!saved.refused)
            return; // not written: the screen keeps what was typed
    }
    backToList();
}

void TackMaintenance::SP_TackEditCancel() {
    edit_->hide();
    foundation::processPendingEvents(1);
    list_->show();
    list_->activateWindow();
    foundation::SP_FocusFirstTagged(list_);
    list_->List1->setFocus();
}

void TackMaintenance::backToList() {
    SP_TackListFill();
    edit_->hide();
    list_->show();
    list_->activateWindow();
    list_->List1->setFocus();
}

int TMVS900_Main(const std::function<void(TackMaintenance&)>& afterShow) {
    foundation::processPendingEvents(2);
    foundation::SP_SysStartUp();
    foundation::processPendingEvents(1);
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(false);
    TackMaintenance program(foundation::Sys().paths.DataDir);
    program.onLeave = [&program] {
        foundation::SP_ExitToCaller(kTackMaintCode, {{}, [&program] {
                                                         program.editForm().hide();
                                                         program.listForm().hide();
                                                         foundation::processPendingEvents(2);
                                                     }});
    };
    program.start();
    if (afterShow)
        afterShow(program);
    return QApplication::exec();
}

} // namespace tmv::settings
