/*
 * Builds a modal dialog with a dark blue button panel beside a sorted list of font names. Buttons,
 * double click and keys all end in choose() or cancel(), which set the result string before
 * closing, so the caller can read it once the dialog returns. fill() is to be called before
 * showing, as it replaces the list and sets the starting selection.
 */
#include "print/framework/FontChoice.h"

#include "foundation/Focus.h"
#include "platform/ui/FormStyle.h"
#include "platform/ui/MessageBox.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace tmv::print {

FRM_FontGet::FRM_FontGet(QWidget* parent) : QDialog(parent) {
    setObjectName("FRM_FontGet");
    setWindowTitle(QStringLiteral("フォントの選択"));
    // With only the title hint the title bar has no close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(ui::screenFont(QStringLiteral("ＭＳ 明朝"), 11.25));
    auto* root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 6, 6);
    auto* picExit = new QWidget(this);
    picExit->setObjectName("picExit");
    ui::fillBackColor(picExit, QColor(0, 0, 128));
    picExit->setFixedWidth(ui::tw(2200));
    auto* panel = new QVBoxLayout(picExit);
    auto* lbl1 =
        new QLabel(QStringLiteral("指定したいフォントをクリックして、選択ボタンを押してください"), picExit);
    lbl1->setObjectName("lbl1");
    lbl1->setWordWrap(true);
    ui::setForeColor(lbl1, Qt::white);
    auto* sen = new QPushButton(QStringLiteral("F12:選択"), picExit);
    sen->setObjectName("cmdSen");
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would then press
    // one of them.
    sen->setAutoDefault(false);
    auto* can = new QPushButton(QStringLiteral("ESC:キャンセル"), picExit);
    can->setObjectName("cmdCan");
    can->setAutoDefault(false);
    panel->addWidget(lbl1);
    panel->addStretch(1);
    panel->addWidget(sen);
    panel->addWidget(can);
    list1 = new QListWidget(this);
    list1->setObjectName("list1");
    list1->setSortingEnabled(true);
    list1->setFont(ui::screenFont(QStringLiteral("ＭＳ 明朝"), 12));
    root->addWidget(picExit);
    root->addWidget(list1, 1);
    resize(ui::tw(8220), ui::tw(5355));
    // rect() gives the dialog's own size, so this has to follow resize().
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    foundation::SP_PlaceFormWideScreen(this);
    connect(sen, &QPushButton::clicked, this, [this] { choose(); });
    connect(can, &QPushButton::clicked, this, [this] { cancel(); });
    connect(list1, &QListWidget::itemDoubleClicked, this, [this] { choose(); });
}

void FRM_FontGet::fill(const std::vector<std::string>& names, const std::string& current) {
    list1->clear();
    for (const auto& n : names)
        list1->addItem(QString::fromStdString(n));
    list1->setCurrentRow(-1);
    // The list sorts itself, so a row number does not match the position in `names`; the row is
    // found by its text. Without a match nothing is selected, and choose() will ask for a
    // selection.
    for (int i = 0; i < list1->count(); ++i)
        if (list1->item(i)->text().toStdString() == current) {
            list1->setCurrentRow(i);
            break;
        }
}

std::string FRM_FontGet::chosen() const {
    auto* item = list1->currentItem();
    // The current item only has the keyboard focus and may be unselected, so both are tested;
    // without a selection the answer is empty.
    return item && item->isSelected() ? item->text().toStdString() : std::string();
}

void FRM_FontGet::choose() {
    if (!list1->currentItem() || !list1->currentItem()->isSelected()) {
        ui::showMessage("フォントが選択されていません");
        return;
    }
    // Set before done(), which ends the modal loop and lets the caller go on.
    strFontGetResult = "SEN";
    hide();
    done(Accepted);
}

void FRM_FontGet::cancel() {
    strFontGetResult = "CAN";
    hide();
    done(Rejected);
}

void FRM_FontGet::keyPressEvent(QKeyEvent* e) {
    // Handled here because QDialog would close on Esc through reject(), leaving the result string
    // without "CAN".
    if (e->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    if (e->key() == Qt::Key_F12) {
        choose();
        return;
    }
    QDialog::keyPressEvent(e);
}

} // namespace tmv::print
