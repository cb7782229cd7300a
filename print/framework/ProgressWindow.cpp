/*
 * Lays out a small window with two title lines, a page number and a break button, which its owner
 * updates through the setters. A click on the button calls confirmPrintBreak on the engine, and
 * the Escape key takes the same path because the key handler clicks the button. Hiding the button
 * therefore switches off both ways of breaking.
 */
#include "print/framework/ProgressWindow.h"

#include "print/framework/KeisEngine.h"

#include "foundation/Focus.h"
#include "platform/ui/FormStyle.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace tmv::print {

FRM_P3keis2::FRM_P3keis2(QWidget* parent) : QWidget(parent) {
    setObjectName("FRM_P3keis2");
    setWindowTitle(QStringLiteral("印刷処理中"));
    // CustomizeWindowHint drops the default title bar buttons and only the title is asked for
    // again, so the title bar offers no close button.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFont(ui::screenFont(QStringLiteral("ＭＳ 明朝"), 11.25));
    auto* grid = new QGridLayout(this);
    lblTAI1 = new QLabel(this);
    lblTAI1->setObjectName("lblTAI1");
    lblTAI1->setAlignment(Qt::AlignCenter);
    ui::setForeColor(lblTAI1, QColor(128, 64, 0));
    lblTAI2 = new QLabel(this);
    lblTAI2->setObjectName("lblTAI2");
    lblTAI2->setWordWrap(true);
    ui::setForeColor(lblTAI2, QColor(0, 0, 255));
    lblPage = new QLabel(this);
    lblPage->setObjectName("lblPage");
    lblPage->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblPage->setFont(ui::screenFont(QStringLiteral("ＭＳ 明朝"), 12));
    auto* lblPT = new QLabel(QStringLiteral("頁"), this);
    lblPT->setObjectName("lblPT");
    cmdBreak = new QPushButton(QStringLiteral("ESC:中断"), this);
    cmdBreak->setObjectName("cmdBreak");
    cmdBreak->setFont(ui::screenFont(QStringLiteral("ＭＳ 明朝"), 12));
    grid->addWidget(lblTAI1, 0, 0, 1, 3);
    grid->addWidget(lblTAI2, 1, 0, 1, 3);
    grid->addWidget(lblPage, 2, 0);
    grid->addWidget(lblPT, 2, 1);
    grid->addWidget(cmdBreak, 2, 2);
    resize(ui::tw(4815), ui::tw(1590) + 30);
    // Needs the size set just before: rect() is in the window's own coordinates, so its centre is
    // half the size. primaryScreen() may be null.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    foundation::SP_PlaceFormWideScreen(this);
    connect(cmdBreak, &QPushButton::clicked, this, [] { engine().confirmPrintBreak(); });
}

void FRM_P3keis2::setPage(int page) {
    lblPage->setText(QString::number(page));
}

void FRM_P3keis2::setTitles(const QString& first, const QString& second) {
    lblTAI1->setText(first);
    lblTAI2->setText(second);
}

void FRM_P3keis2::setBreakVisible(bool on) {
    cmdBreak->setVisible(on);
}

QString FRM_P3keis2::pageText() const {
    return lblPage->text();
}

bool FRM_P3keis2::breakVisible() const {
    // isHidden() reads the button's own flag; isVisible() would also be false while the window
    // itself is not shown.
    return !cmdBreak->isHidden();
}

void FRM_P3keis2::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && !cmdBreak->isHidden()) {
        cmdBreak->click();
        return;
    }
    QWidget::keyPressEvent(e);
}

} // namespace tmv::print
