/*
 * Builds the windows around timed and automatic sending: a common frame with three lists, the
 * screen that plans and cancels sends, and two dialogs about the automatic sending. The frame's
 * constructor lays out the head; a derived constructor then calls addLists() and appends its own
 * rows to the same all_ layout, so the order of the calls is the order on the screen. Keys are
 * turned into presses of the matching buttons, so keyboard and mouse take one path. Object names
 * are set beside the member pointers, so widgets can also be found by name.
 */
#include "mail/send/TimedSendForms.h"

#include "foundation/HardCopy.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/FunctionKeys.h"
#include "platform/ui/ImDate.h"
#include "platform/ui/ListKeys.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

namespace tmv::mail {
namespace {

// Lets the dialogs, which are not ScheduleScreens, make their labels the same way as the frame
// does.
QLabel* timedLabel(QWidget* parent, const QString& text, const char* name = nullptr) {
    return ScheduleScreen::label(parent, text, name);
}

QPushButton* button(QWidget* parent, const char* name, const QString& text) {
    return ScheduleScreen::button(parent, name, text);
}

QListWidget* list(QWidget* parent, const char* name, int heightTwips) {
    auto* box = new QListWidget(parent);
    box->setObjectName(name);
    // A fixed-width font, so that columns padded with blanks stay aligned from row to row.
    box->setFont(ui::screenFont(QStringLiteral("ＭＳ ゴシック"), 10));
    box->setMinimumSize(ui::tw(11000), ui::tw(heightTwips));
    // The 40 is added after the conversion from twips, so a list can grow by 40 pixels at most,
    // however high it starts.
    box->setMaximumHeight(ui::tw(heightTwips) + 40);
    return box;
}

QLabel* title(QWidget* parent, const QString& text) {
    auto* t = timedLabel(parent, text, "lblTitle");
    t->setFont(ui::screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 14, true));
    return t;
}

// The tray picture the windows refer to.
QLabel* trayPicture(QWidget* parent) {
    // An envelope: a blue box with two lines from its upper corners, (1,4) and (18,4), that meet
    // at (10,11). A new pixmap has undefined contents, hence the transparent fill first.
    QPixmap picture(20, 20);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setBrush(QColor(0x30, 0x60, 0xC0));
    p.drawRect(1, 4, 17, 11);
    p.drawLine(1, 4, 10, 11);
    p.drawLine(18, 4, 10, 11);
    // Painting has to end before the label takes its copy of the picture.
    p.end();
    auto* l = new QLabel(parent);
    l->setPixmap(picture);
    return l;
}

// The layout is made without a parent; the addLayout() it is passed to takes it over. The stretch
// at the end keeps the widgets together at the left.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets) {
    auto* r = new QHBoxLayout;
    for (QWidget* w : widgets)
        r->addWidget(w);
    r->addStretch();
    return r;
}

} // namespace

// ---- the frame of the schedule screens -------------------------------------------------------

QLabel* ScheduleScreen::label(QWidget* parent, const QString& text, const char* name) {
    auto* l = new QLabel(text, parent);
    if (name)
        l->setObjectName(name);
    return l;
}

QPushButton* ScheduleScreen::button(QWidget* parent, const char* name, const QString& text) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

// Starts empty and looks like a sunken field, but the user cannot type in it; the minimum width
// keeps the field visible without a text.
QLabel* ScheduleScreen::valueLabel(QWidget* parent, const char* name) {
    auto* l = timedLabel(parent, QString(), name);
    l->setFrameShape(QFrame::Panel);
    l->setFrameShadow(QFrame::Sunken);
    l->setMinimumWidth(ui::tw(7000));
    return l;
}

ScheduleScreen::ScheduleScreen(const char* name, const QString& caption, const QString& titleText,
                               QWidget* parent)
    : QWidget(parent) {
    setObjectName(name);
    setWindowTitle(caption);
    setFont(ui::screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 10));
    all_ = new QVBoxLayout(this);
    auto* hardCopy = foundation::makeHardCopyPicture(this);
    hardCopy->setObjectName("imgHDCopy");
    // A click on the picture leaves the focus in the field where the user was working.
    hardCopy->setFocusPolicy(Qt::NoFocus);
    lblFAQ = timedLabel(this, QStringLiteral("OnLineでＦＡＱをみる"), "lblFAQ");
    QFont link = lblFAQ->font();
    link.setUnderline(true);
    lblFAQ->setFont(link);
    lblFAQ->setCursor(Qt::PointingHandCursor);
    // A QLabel has no clicked signal; eventFilter() makes faqClicked out of the mouse release.
    lblFAQ->installEventFilter(this);
    head_ = row({hardCopy, title(this, titleText)});
    // Added after the stretch that row() put in, so the link stands at the right edge.
    head_->addWidget(lblFAQ);
    all_->addLayout(head_);
    // A derived screen fills these in when it has such widgets. Until then they must be null, as
    // keyPressEvent() tests cmdEsc before it uses it.
    cmdEsc = nullptr;
    lblFrmmemo = nullptr;
    lblHani = nullptr;
}

// Expects the button and the heading row of the caller ready made. finishedButton may be null,
// which leaves the heading alone; pendingHead is added without a test and belongs to all_
// afterwards.
void ScheduleScreen::addLists(const ListsLook& look) {
    all_->addLayout(look.finishedButton
                        ? row({timedLabel(this, QStringLiteral("実行済み")), look.finishedButton})
                        : row({timedLabel(this, QStringLiteral("実行済み"))}));
    List2 = list(this, "List2", look.finishedHeight);
    // Grey sets the finished entries apart from those still to come.
    List2->setStyleSheet(QStringLiteral("QListWidget { background: #d8d8d8; }"));
    all_->addWidget(List2);
    all_->addWidget(timedLabel(this, QStringLiteral("実行中")));
    // 330 twips are 16.5 points, about one line of the 10 point font, as the least height.
    List3 = list(this, "List3", 330);
    all_->addWidget(List3);
    all_->addLayout(look.pendingHead);
    List1 = list(this, "List1", look.pendingHeight);
    all_->addWidget(List1);
    // The heading line is row 0; the entries follow.
    ui::pickByKeyboard(List1, [this] { Q_EMIT entryPicked(); }, 1);
}

// Takes the release of any mouse button on the link and ends the event there. A derived class that
// has its own filter must pass the rest on to this one, or the link stops working.
bool ScheduleScreen::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lblFAQ && event->type() == QEvent::MouseButtonRelease) {
        Q_EMIT faqClicked();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Escape does what a click on cmdEsc does, so a disabled button also disables the key. A screen
// without the button leaves the key to QWidget.
void ScheduleScreen::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && cmdEsc) {
        cmdEsc->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- FRM_TMVL0203 --------------------------------------------------------------------------

FRM_TMVL0203::FRM_TMVL0203(QWidget* parent)
    : ScheduleScreen("FRM_TMVL0203", QStringLiteral("(TMVL0203) "),
                     QStringLiteral("メールの送信:時刻指定送信の予定設定/解除"), parent) {
    // The flags ask for a title bar but no close button, so the way out is cmdEsc.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    cmdOut = button(this, "cmdOut", QStringLiteral("↓外部へ取り出し"));
    cmdOut2 = button(this, "cmdOut2", QStringLiteral("↓外部へ取り出し"));
    Command2 = button(this, "Command2", QStringLiteral("↑指定したものの予定を解除"));
    // The two buttons have to exist by now, because they are handed over to stand in the heading
    // rows of their lists. The finished list gets 1200 twips, the pending one 1800.
    addLists({cmdOut, 1200, row({timedLabel(this, QStringLiteral("現在登録済み設定（未実行分）")), cmdOut2}),
              1800});
    all_->addLayout(row({Command2}));
    // Enter on a pending entry cancels it, as the button below the list does.
    connect(this, &ScheduleScreen::entryPicked, Command2, &QPushButton::click);

    auto* box = new QGroupBox(this);
    // Seven columns. The third row fills them all: caption, date, hour, its unit, minute, its unit
    // and the add button. The values in the two rows above therefore span columns 1 to 6.
    auto* grid = new QGridLayout(box);
    lblFrmmemo = valueLabel(box, "lblFrmmemo");
    lblHani = valueLabel(box, "lblHani");
    grid->addWidget(timedLabel(box, QStringLiteral("メール番号")), 0, 0);
    grid->addWidget(lblFrmmemo, 0, 1, 1, 6);
    grid->addWidget(timedLabel(box, QStringLiteral("送信範囲")), 1, 0);
    grid->addWidget(lblHani, 1, 1, 1, 6);
    grid->addWidget(timedLabel(box, QStringLiteral("送信日時")), 2, 0);
    imdYMD = new ui::ImDate(box);
    imdYMD->setObjectName("imdYMD");
    imdYMD->setMinimumWidth(ui::tw(2400));
    grid->addWidget(imdYMD, 2, 1);
    cmbHH = new QComboBox(box);
    cmbHH->setObjectName("cmbHH");
    cmbMM = new QComboBox(box);
    cmbMM->setObjectName("cmbMM");
    // Typed values are checked by the add (8 to 21, 0 to 59).
    cmbHH->setEditable(true);
    cmbMM->setEditable(true);
    // The entries have no leading zero ("8", not "08"), and the index is not the hour: index 0 is
    // 8, index 13 is 21. Code that selects an hour by index has to subtract 8.
    for (int h = 8; h <= 21; ++h)
        cmbHH->addItem(QString::number(h));
    for (int m = 0; m <= 59; ++m)
        cmbMM->addItem(QString::number(m));
    // In an editable box the keys go to the line edit inside it, so both are watched. lineEdit()
    // is null until setEditable(true), which therefore has to come first.
    cmbHH->installEventFilter(this);
    cmbHH->lineEdit()->installEventFilter(this);
    grid->addWidget(cmbHH, 2, 2);
    grid->addWidget(timedLabel(box, QStringLiteral("時")), 2, 3);
    grid->addWidget(cmbMM, 2, 4);
    grid->addWidget(timedLabel(box, QStringLiteral("分")), 2, 5);
    cmdADD = button(box, "cmdADD", QStringLiteral("予定追加"));
    grid->addWidget(cmdADD, 2, 6);
    all_->addWidget(box);
    all_->addWidget(
        timedLabel(this, QStringLiteral("メール番号の違う予定はいくつでも指定する事ができます。")));
    all_->addWidget(timedLabel(
        this,
        QStringLiteral("設定したメール送信は、前画面から時刻指定送信を起動しておく事により実行できます。")));
    // With this pointer set, the Escape handling of the frame starts to work for this screen.
    cmdEsc = button(this, "cmdEsc", QStringLiteral("ESC:前画面へ"));
    all_->addLayout(row({cmdEsc}));
}

bool FRM_TMVL0203::eventFilter(QObject* watched, QEvent* event) {
    // Return and the keypad's Enter move on from the hour to the minute. The key is used up here,
    // so the box itself does not act on it as well.
    if ((watched == cmbHH || watched == cmbHH->lineEdit()) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            cmbMM->setFocus();
            return true;
        }
    }
    return ScheduleScreen::eventFilter(watched, event);
}

// Tells the user that sending has to wait for the automatic sending to end, and shows two ways to
// end it: from the tray icon or by the button below. The dialog only makes its three buttons; what
// a click does is up to whoever connects to them.
FRM_JidoSnTyu::FRM_JidoSnTyu(QWidget* parent) : QDialog(parent) {
    setObjectName("FRM_JidoSnTyu");
    setWindowTitle(QStringLiteral("(JidoSnTyu) "));
    setFont(ui::screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 10));
    auto* all = new QVBoxLayout(this);
    all->addWidget(title(this, QStringLiteral("メールの送信")));
    for (const char* text : {"現在自動送信処理が稼働中です。", "メール送信処理は現在自動送信処理が終了するまで実行できません。",
                             "自動送信処理が終了するまでしばらくお待ちください。"})
        all->addWidget(timedLabel(this, QString::fromUtf8(text)));
    auto* panel = new QGroupBox(this);
    auto* p = new QVBoxLayout(panel);
    p->addWidget(timedLabel(
        panel, QStringLiteral("なお、強制的に処理を行うには自動送信処理を終了する必要があります。")));
    p->addWidget(timedLabel(panel, QStringLiteral("自動送信処理を終了する方法１")));
    // The tray picture stands inside the sentence, between two labels, so the row reads as one
    // line.
    p->addLayout(
        row({timedLabel(panel, QStringLiteral("タスクトレイの自動更新のアイコン")), trayPicture(panel),
             timedLabel(panel, QStringLiteral("をクリックして、自動送信処理の終了を行う。"))}));
    p->addWidget(timedLabel(panel, QStringLiteral("メニューに戻って、再度この処理を選択する。")));
    p->addWidget(timedLabel(panel, QStringLiteral("自動送信処理を終了する方法２")));
    p->addWidget(timedLabel(panel, QStringLiteral("下記「自動送信の強制終了」をクリックして、終了する。")));
    p->addWidget(timedLabel(panel, QStringLiteral("メニューに戻って、数秒後再度この処理を選択する。")));
    all->addWidget(panel);
    all->addWidget(timedLabel(this, QStringLiteral("予定変更等の処理のため時刻指定送信の起動は可能です。")));
    cmdF4 = button(this, "cmdF4", QStringLiteral("時刻指定送信の起動"));
    cmdF12 = button(this, "cmdF12", QStringLiteral("自動送信の強制終了"));
    cmdESC = button(this, "cmdESC", QStringLiteral("ESC:メニューへ"));
    auto* keys = new QHBoxLayout;
    keys->addWidget(cmdESC);
    // Keeps Escape at the left, away from the two actions at the right.
    keys->addStretch();
    keys->addWidget(cmdF4);
    keys->addWidget(cmdF12);
    all->addLayout(keys);
}

// QDialog's own handler is not called, so Escape does not reject the dialog by itself; it closes
// only if the click on cmdESC leads to that.
void FRM_JidoSnTyu::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        cmdESC->click();
    // every other key is ignored
}

// Explains the automatic sending before it starts and asks for a go-ahead. The result is given
// twice, as the dialog code and as the text in answer.
FRM_JidoSnTyu2::FRM_JidoSnTyu2(QWidget* parent) : QDialog(parent) {
    setObjectName("FRM_JidoSnTyu2");
    setWindowTitle(QStringLiteral("(JidoSnTyu2) "));
    setFont(ui::screenFont(QStringLiteral("ＭＳ Ｐゴシック"), 10));
    auto* all = new QVBoxLayout(this);
    all->addWidget(title(this, QStringLiteral("メールの送信")));
    all->addWidget(timedLabel(this, QStringLiteral("自動送信処理を起動します。")));
    all->addWidget(timedLabel(this, QStringLiteral("「F12:送信」をクリックしてください。")));
    auto* panel = new QGroupBox(this);
    auto* p = new QVBoxLayout(panel);
    // The guide, a line each; a line with an ending is the tray line, the
    // tray's picture between its start and that ending.
    const struct {
        const char* text;
        const char* afterTray;
    } guide[] = {
        {"注意事項", nullptr},
        {"自動送信起動後は、メニューは表示されません。", nullptr},
        {"メール送信以外の処理を行いたい場合は、リンナを再度起動してください。", nullptr},
        {"自動送信起動後の操作", nullptr},
        {"自動送信処理状況を見えなくするには", nullptr},
        {"自動送信処理状況画面左下の「トレイへ格納」をクリックしてください。", nullptr},
        {"見えなくなった自動送信処理状況を見るには", nullptr},
        {"画面右下のタスクトレイの", "をクリックしてください。"},
        {"自動送信処理の中止を行うには", nullptr},
        {"自動送信処理状況の「処理の終了」ボタンをクリックしてください。", nullptr},
        {"自動送信処理が終了したかどうかを知るには", nullptr},
        {"画面右下のタスクトレイの", "が消えていれば処理は終了しています。"},
        {"自動送信処理終了後、送信状況を見るには", nullptr},
        {"メール送信画面の「F1:送信ログの表示」をクリックしてください。", nullptr},
    };
    for (const auto& line : guide) {
        // Each entry becomes one item of the layout, so the guide reads in the order of the table;
        // a new line needs only a new entry.
        if (!line.afterTray)
            p->addWidget(timedLabel(panel, QString::fromUtf8(line.text)));
        else
            p->addLayout(row({timedLabel(panel, QString::fromUtf8(line.text)), trayPicture(panel),
                              timedLabel(panel, QString::fromUtf8(line.afterTray))}));
    }
    all->addWidget(panel);
    cmdF12 = button(this, "cmdF12", QStringLiteral("F12:送信"));
    cmdESC = button(this, "cmdESC", QStringLiteral("ESC:キャンセル"));
    auto* keys = new QHBoxLayout;
    keys->addWidget(cmdESC);
    keys->addStretch();
    keys->addWidget(cmdF12);
    all->addLayout(keys);
    // answer is set before accept(), which ends the dialog and lets waiting code go on to read it.
    connect(cmdF12, &QPushButton::clicked, this, [this] {
        answer = "OK";
        hide();
        accept();
    });
    connect(cmdESC, &QPushButton::clicked, this, [this] {
        answer = "CAN";
        hide();
        reject();
    });
}

// Escape goes through the button instead of QDialog's own reject, which would close the dialog
// without setting answer to "CAN". Keys other than F12 and Escape keep their usual dialog
// behaviour.
void FRM_JidoSnTyu2::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F12) {
        ui::pressAsKey(cmdF12);
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        cmdESC->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

} // namespace tmv::mail
