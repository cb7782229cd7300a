/*
 * Runs the upkeep of label sheet sizes: a list screen, an edit screen with an explanatory diagram,
 * and the program object that moves between them. SP_TackListFill reads the table file into
 * sheets_, and the two open methods fill the edit fields and note in mode_, originalId_ and
 * original_ what is being edited. SP_TackSave checks the typed values against sheets_, then passes
 * them with those notes to saveTackSheet, which can still refuse because another PC changed the
 * file. After a refusal the edit screen stays open with the typed text, and a successful save
 * returns to the list.
 */
#include "settings/TackMaint.h"

#include "foundation/Focus.h"
#include "platform/ui/ImText.h"
#include "platform/ui/MessageBox.h"
#include "settings/MaintWidgets.h"

#include <QLabel>
#include <QListWidget>
#include <QPainter>

#include <algorithm>

namespace tmv::settings {
namespace {

using customers::screenFont;
using customers::setForeColor;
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
        // The 10 pixel margin is half of the 20 taken off the height above; the 95 taken off the
        // width leaves this margin plus room for the example text.
        const QPointF origin(10, 10);
        // Turns millimetres on the sheet into pixels. Everything drawn through it scales with the
        // picture, the offsets of the letters included.
        auto pt = [&](double x, double y) { return origin + QPointF(x * scale, y * scale); };
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(QRectF(pt(0, 0), pt(210, 297)));
        // In mm: a is the top margin, b the label width, c the label height, d the gap between the
        // columns, e the left margin. Across, 20.3 + 83.8 + 3.8 + 83.8 = 191.7 of 210; down, 20.3
        // + 6 × 42.3 = 274.1 of 297. The example texts below repeat these numbers, so both have to
        // change together.
        const double a = 20.3, b = 83.8, c = 42.3, d = 3.8, e = 20.3;
        p.setPen(QPen(QColor(0, 0, 160), 1));
        // Rows touch each other, while the second column starts at e + b + d = 107.9 mm.
        for (int r = 0; r < 6; ++r)
            for (int col = 0; col < 2; ++col)
                p.drawRect(
                    QRectF(pt(e + col * (b + d), a + r * c), pt(e + col * (b + d) + b, a + (r + 1) * c)));
        p.setPen(QPen(Qt::red, 1));
        p.setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 9, true));
        auto mark = [&](QPointF at, const QString& text) { p.drawText(at, text); };
        // Each red line spans exactly the distance its letter stands for. This one runs from the
        // top edge of the sheet to the first label.
        p.drawLine(pt(e + b / 2, 0), pt(e + b / 2, a));
        mark(pt(e + b / 2 + 2, a / 2 + 2), QStringLiteral("Ａ"));
        p.drawLine(pt(e, a + c / 2), pt(e + b, a + c / 2));
        mark(pt(e + b / 2 - 3, a + c / 2 - 2), QStringLiteral("Ｂ"));
        p.drawLine(pt(e + 10, a + c), pt(e + 10, a + 2 * c));
        mark(pt(e + 12, a + 1.5 * c + 2), QStringLiteral("Ｃ"));
        // Crosses only the gap between the columns, from 104.1 to 107.9 mm.
        p.drawLine(pt(e + b, a + 3.5 * c), pt(e + b + d, a + 3.5 * c));
        mark(pt(e + b - 2, a + 3.5 * c - 3), QStringLiteral("Ｄ"));
        p.drawLine(pt(0, a + 4.5 * c), pt(e, a + 4.5 * c));
        mark(pt(4, a + 4.5 * c - 3), QStringLiteral("Ｅ"));
        p.setPen(Qt::black);
        p.setFont(screenFont(QStringLiteral("ＭＳ ゴシック"), 9));
        // The text starts 10 pixels right of the sheet's edge. Its line step below is in pixels,
        // so it does not shrink with the sheet.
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

FRM_TMVS9001::FRM_TMVS9001(QWidget* parent)
    : maint::ListScreen(maint::captionedListLayout("FRM_TMVS9001", QStringLiteral("タックシールサイズの設定"),
                                                   QStringLiteral("No  ID       名称")),
                        parent) {}

// Builds the fields without values. The title given here is for adding; both open methods set
// their own before the screen is shown.
FRM_TMVS9002::FRM_TMVS9002(QWidget* parent)
    : maint::EditScreen("FRM_TMVS9002", 11400, 8400, QStringLiteral("タックシールサイズＩＤの追加"), parent) {
    makeLabel(this, "Label1", QStringLiteral("ＩＤ"), 300, 900, 900, 400);
    // The 4 has to agree with the four characters that SP_TackEditOpen cuts out of a list line.
    txtID = makeField(this, "txtID", 4, ui::CharType::HalfWidthOnly, 1300, 860, 1000);
    // Tells the user that a blank ID deletes the sheet. It applies to an existing sheet only, so
    // SP_TackAddOpen hides it and SP_TackEditOpen shows it.
    lblGaide =
        makeLabel(this, "lblGaide", QStringLiteral("ここを空白にすると削除されます"), 2500, 900, 3600, 400);
    setForeColor(lblGaide, Qt::red);
    makeLabel(this, "Label2", QStringLiteral("名称"), 300, 1500, 900, 400);
    txtMM = makeField(this, "txtMM", 0, ui::CharType::Any, 1300, 1460, 4800);

    const char* names[] = {"txtPrmA", "txtPrmB", "txtPrmC", "txtPrmD", "txtPrmE"};
    const char* captions[] = {"Ａ：", "Ｂ：", "Ｃ：", "Ｄ：", "Ｅ："};
    // Addresses of the member pointers, so that the loop can assign them. The three arrays run in
    // parallel: position i must mean the same measurement in each, as must the letter 'A' + i.
    ui::ImText** fields[] = {&txtPrmA, &txtPrmB, &txtPrmC, &txtPrmD, &txtPrmE};
    for (int i = 0; i < 5; ++i) {
        makeLabel(this, (std::string("lblPrm") + char('A' + i)).c_str(), QString::fromUtf8(captions[i]), 300,
                  2160 + i * 560, 900, 400);
        *fields[i] = makeField(this, names[i], 8, ui::CharType::HalfWidthOnly, 1300, 2120 + i * 560, 1400);
        makeLabel(this, (std::string("lblMm") + char('A' + i)).c_str(), QStringLiteral("mm"), 2800,
                  2160 + i * 560, 600, 400);
    }
    // The loop's last field, E, sits at 2120 + 4 × 560 = 4360, so these two rows are placed by
    // hand below it. T holds the number of rows and Y the number of columns.
    makeLabel(this, "lblPrmT", QStringLiteral("縦："), 300, 5060, 900, 400);
    txtPrmT = makeField(this, "txtPrmT", 8, ui::CharType::HalfWidthOnly, 1300, 5020, 1400);
    makeLabel(this, "lblHintT", QStringLiteral("６以内"), 2800, 5060, 1200, 400);
    makeLabel(this, "lblPrmY", QStringLiteral("横："), 300, 5620, 900, 400);
    txtPrmY = makeField(this, "txtPrmY", 8, ui::CharType::HalfWidthOnly, 1300, 5580, 1400);
    makeLabel(this, "lblHintY", QStringLiteral("２以内"), 2800, 5620, 1200, 400);

    Image1 = new SheetDiagram(this);
    Image1->setGeometry(tw(6300), tw(760), tw(4900), tw(5800));

    placeKeys(6750, 7650, {txtID, txtMM, txtPrmA, txtPrmB, txtPrmC, txtPrmD, txtPrmE, txtPrmT, txtPrmY});
}

TackMaintenance::TackMaintenance(std::string dataDir, QObject* parent)
    : maint::ListEditProgram(parent), dataDir_(std::move(dataDir)) {
    list_ = new FRM_TMVS9001;
    edit_ = new FRM_TMVS9002;
    manage(list_, edit_);
}

void TackMaintenance::SP_TackListFill() {
    std::string problem;
    sheets_ = SP_ReadTackSheets(tackFile(dataDir_), &problem);
    // A reading problem is reported but does not stop the filling: the list shows whatever sheets
    // were returned.
    if (!problem.empty())
        ui::showMessage(problem, ui::Buttons::Ok, ui::Icon::Exclamation);
    // Rows count from 0 and the shown numbers from 1. SP_TackEditOpen takes the ID back out of
    // this text by position, so the line's format cannot change alone.
    fillLines(sheets_.size(), [this](std::size_t row) { return tackListLine(row + 1, sheets_[row]); });
}

void TackMaintenance::SP_TackAddOpen() {
    edit_->lblTitle->setText(QStringLiteral("タックシールサイズＩＤの追加"));
    edit_->lblGaide->hide();
    for (ui::ImText* field : {edit_->txtID, edit_->txtMM, edit_->txtPrmA, edit_->txtPrmB, edit_->txtPrmC,
                              edit_->txtPrmD, edit_->txtPrmE})
        field->SetText({});
    // A new sheet starts with six rows and two columns, the layout the diagram shows.
    edit_->txtPrmT->SetText(QStringLiteral("6"));
    edit_->txtPrmY->SetText(QStringLiteral("2"));
    mode_ = TackEditMode::Add;
    // Without this, the ID and copy of a sheet opened earlier would go along with the new one when
    // it is saved.
    originalId_.clear();
    original_.reset();
    showEdit();
}

void TackMaintenance::SP_TackEditOpen() {
    edit_->lblTitle->setText(QStringLiteral("タックシールサイズＩＤの修正"));
    edit_->lblGaide->show();
    // A negative row means no line is chosen. Leaving here or at the lookup below keeps mode_ and
    // the noted original as they were, and the edit screen is not opened.
    const int row = chosenRow(kMsgTackNoLine);
    if (row < 0)
        return;
    // The ID as the list shows it: the four characters after "000:".
    const QString line = list_->List1->item(row)->text();
    const std::string key = line.mid(4, 4).toStdString();
    // The result counts from 1, with 0 for not found; a result of 3 therefore means sheets_[2].
    const int found = SP_FindTackSheet(key, sheets_);
    if (found == 0)
        return;
    const TackSheet& s = sheets_[static_cast<std::size_t>(found - 1)];
    index_ = static_cast<std::size_t>(found - 1);
    originalId_ = s.id;
    // Kept as a copy because s refers into sheets_, which a refused save reads anew.
    original_ = s;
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
    showEdit();
}

TackSheet TackMaintenance::screenValues() const {
    auto text = [](const ui::ImText* field) { return field->Text().toStdString(); };
    // The values are matched by position: columns (Y) come before rows (T), the reverse of their
    // order on the screen. Swapping them would still compile, as both are texts.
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
    // Reached for None, so the caller gets the ID field rather than a null pointer.
    return edit_->txtID;
}

void TackMaintenance::SP_TackSave() {
    TackEdit edit;
    edit.mode = mode_;
    edit.index = index_;
    edit.originalId = originalId_;
    edit.original = original_;
    edit.values = screenValues();
    // This check uses the table as last read. It spares the file access for plain typing errors,
    // but cannot see what another PC has written since.
    const TackCheck check = checkTackSheet(sheets_, edit.values, mode_, index_);
    if (!check.refusal.empty()) {
        foundation::SP_SafeSetFocus(fieldOf(check.focus));
        ui::showMessage(check.refusal, ui::Buttons::Ok,
                        check.notDigits ? ui::Icon::Critical : ui::Icon::None);
        return;
    }
    // The question is asked only when the check calls for it. Any answer but OK leaves the file
    // untouched and returns to the ID field.
    if (check.confirmDelete &&
        ui::showMessage(kMsgTackConfirmDelete, ui::Buttons::OkCancel) != ui::Answer::Ok) {
        foundation::SP_SafeSetFocus(edit_->txtID);
        return;
    }
    const TackSave saved = saveTackSheet(tackFile(dataDir_), edit);
    if (!saved.ok) {
        // The two kinds of refusal are told apart by the message text itself, so saveTackSheet has
        // to return kMsgTackGone unaltered for the branch below to be reached.
        if (saved.refused && saved.message != kMsgTackGone) {
            // Another PC's change makes this one break a rule: the table is
            // read again, the screen keeps what was typed.
            sheets_ = SP_ReadTackSheets(tackFile(dataDir_));
            say(saved.message);
            foundation::SP_SafeSetFocus(edit_->txtID);
            return;
        }
        if (saved.refused) {
            // Changed or deleted on another PC since it was opened: the table
            // is read again and the screen keeps what was typed; a second
            // save writes it over the sheet as it is now, or adds it.
            sheets_ = SP_ReadTackSheets(tackFile(dataDir_));
            // Looks for the ID the sheet had when opened, not the typed one, which the user may
            // have changed.
            const int now = SP_FindTackSheet(originalId_, sheets_);
            std::string message = std::string(kMsgTackGone);
            // Drops the sentence announcing that the list is read again, since the screen stays
            // open here. If the sentence is not found, find gives npos and the whole message is
            // kept.
            message = message.substr(0, message.find("一覧を読み直します。"));
            if (now > 0 && !originalId_.empty()) {
                // The sheet may have moved in the table: found as number 3, it gets index 2.
                // Taking the present row as the new original is what lets the second save go
                // through as an overwrite.
                index_ = static_cast<std::size_t>(now - 1);
                original_ = sheets_[index_];
                message += "\n入力した内容は画面に残っています。もう一度保存すると、この内容で上書きします。";
            } else {
                // The sheet is gone, so the next save has no original to refer to and is treated
                // as an addition.
                mode_ = TackEditMode::Add;
                originalId_.clear();
                original_.reset();
                message +=
                    "\n入力した内容は画面に残っています。もう一度保存すると、新しい ID として追加します。";
            }
            say(message);
            foundation::SP_SafeSetFocus(edit_->txtID);
            return;
        }
        // Not a refusal but a failure to write. The mode and the noted original stay unchanged, so
        // the same save can be tried again.
        ui::showMessage(saved.message, ui::Buttons::Ok, ui::Icon::Critical);
        return; // not written: the screen keeps what was typed
    }
    backToList();
}

int TMVS900_Main(const std::function<void(TackMaintenance&)>& afterShow) {
    return maint::runListEditProgram(kTackMaintCode, afterShow);
}

} // namespace tmv::settings
