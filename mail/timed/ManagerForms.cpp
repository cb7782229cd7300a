/*
 * Builds the two windows of the schedule manager as bare widgets. The main one fills the frame
 * inherited from ScheduleScreen: an output panel in the head row, the lists, a grid of detail
 * labels and the key row. The recovery one is a plain QWidget that borrows only the static helpers
 * of that frame. No button is connected here, so whoever creates a form must wire its public
 * buttons; the only behaviour inside is F12 and the mouse press on the main form.
 */
#include "mail/timed/ManagerForms.h"

#include "foundation/HardCopy.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/FunctionKeys.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace tmv::mail {
namespace {

// Lets FRM_TMVL0302, which does not derive from ScheduleScreen, get its labels from the same
// helper as the main form.
QLabel* caption(QWidget* parent, const QString& text, const char* name = nullptr) {
    return ScheduleScreen::label(parent, text, name);
}

} // namespace

FRM_TMVL0301::FRM_TMVL0301(QWidget* parent)
    : ScheduleScreen("FRM_TMVL0301", QStringLiteral("(TMVL0301) "), QStringLiteral("時刻指定送信"), parent) {
    pnlOUT = new QWidget(this);
    pnlOUT->setObjectName("pnlOUT");
    auto* out = new QHBoxLayout(pnlOUT);
    out->addWidget(caption(pnlOUT, QStringLiteral("ﾌﾟﾘﾝﾀｰ出力先")));
    lblOUT = caption(pnlOUT, QString(), "lblOUT");
    out->addWidget(lblOUT);
    pnlOUT->hide();
    // The position is looked up from lblFAQ, so the panel lands directly before that label
    // whatever else the frame has put into the head row.
    head_->insertWidget(head_->indexOf(lblFAQ), pnlOUT);
    auto* pendingHead = new QHBoxLayout;
    pendingHead->addWidget(
        caption(this, QStringLiteral("予定一覧：チェックありのもについて指定時刻以降にメールが送信されます")));
    addLists({nullptr, 1000, pendingHead, 1700});

    auto* grid = new QGridLayout;
    grid->addWidget(caption(this, QStringLiteral("メール番号")), 0, 0);
    // lblFrmmemo and lblHani are members of the base class; only lblDay and lblCmn of this grid
    // are declared by this form.
    lblFrmmemo = valueLabel(this, "lblFrmmemo");
    grid->addWidget(lblFrmmemo, 0, 1);
    grid->addWidget(caption(this, QStringLiteral("送信範囲")), 1, 0);
    lblHani = valueLabel(this, "lblHani");
    grid->addWidget(lblHani, 1, 1);
    grid->addWidget(caption(this, QStringLiteral("送信日時")), 2, 0);
    lblDay = valueLabel(this, "lblDay");
    grid->addWidget(lblDay, 2, 1);
    lblCmn = valueLabel(this, "lblCmn");
    grid->addWidget(lblCmn, 3, 1);
    all_->addLayout(grid);
    Label3 = caption(this,
                     QStringLiteral("予定にチェックがついているものが、指定時刻に実行されます。\n"
                                    "またチェックをはずしたものは指定実行をキャンセルする事ができます"
                                    "（F12:実行/状態変更で、指示した場合のみ）"),
                     "Label3");
    all_->addWidget(Label3);

    auto* keys = new QHBoxLayout;
    cmdEsc = button(this, "cmdEsc", QStringLiteral("ESC:メニューへ"));
    cmdLog = button(this, "cmdLog", QStringLiteral("時刻指定送信ログ取出し"));
    cmdFUKYU = button(this, "cmdFUKYU", QStringLiteral("処理の復旧"));
    cmdF12 = button(this, "cmdF12", QStringLiteral("F12:実行/状態変更"));
    keys->addWidget(cmdEsc);
    keys->addStretch();
    keys->addWidget(cmdLog);
    keys->addWidget(cmdFUKYU);
    keys->addStretch();
    keys->addWidget(cmdF12);
    all_->addLayout(keys);
}

// F12 is turned into a press of cmdF12, so key and mouse share one path, and it is not passed on.
// Other keys go to the ScheduleScreen handler.
void FRM_TMVL0301::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F12) {
        ui::pressAsKey(cmdF12);
        return;
    }
    ScheduleScreen::keyPressEvent(event);
}

// Toggles the output panel: one press shows it, the next hides it. With an empty lblOUT a hidden
// panel stays hidden, so the text must be set before a press can open it.
void FRM_TMVL0301::mousePressEvent(QMouseEvent* event) {
    if (pnlOUT->isVisible())
        pnlOUT->hide();
    else if (!lblOUT->text().isEmpty())
        pnlOUT->show();
    QWidget::mousePressEvent(event);
}

FRM_TMVL0302::FRM_TMVL0302(QWidget* parent) : QWidget(parent) {
    setObjectName("FRM_TMVL0302");
    setWindowTitle(QStringLiteral("(TMVL0302) "));
    setFont(ui::screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 10));
    auto* all = new QVBoxLayout(this);
    auto* title = caption(this, QStringLiteral("時刻指定送信:復旧処理"), "lblTitle");
    title->setFont(ui::screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 14, true));
    all->addWidget(title);
    auto* text = caption(this,
                         QStringLiteral("処理途中でのwindowsの終了等で、処理が途中になってしまった現象を、\n"
                                        "この復旧処理で解消します。"),
                         "Label1");
    all->addWidget(text);
    auto* keys = new QHBoxLayout;
    cmdEsc = ScheduleScreen::button(this, "cmdEsc", QStringLiteral("ESC:前画面"));
    Command1 = ScheduleScreen::button(this, "Command1", QStringLiteral("復旧実行"));
    // The stretch between the two buttons keeps leaving and running the recovery at opposite edges
    // of the window.
    keys->addWidget(cmdEsc);
    keys->addStretch();
    keys->addWidget(Command1);
    all->addLayout(keys);
}

} // namespace tmv::mail
