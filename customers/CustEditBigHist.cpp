/*
 * Builds a plain window with a frame, four headings, a list and a close button from a Design that
 * the two derived classes fill in. The lines are set from outside through setLines, and the window
 * holds no link back to their source, so a later change there shows only after another setLines.
 */
#include "customers/CustEditBigHist.h"

#include "customers/RegistrationWidgets.h"
#include "foundation/Chaining.h"
#include "foundation/HardCopy.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace tmv::customers {

BigHistWindow::BigHistWindow(const Design& design, QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(design.formName);
    // Closing destroys the window, so a holder must not use its pointer afterwards without
    // checking that it is still there.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QString::fromUtf8(design.caption));
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    // Set before the children are placed: the frame and the button take their geometry from
    // width() and height().
    setFixedSize(tw(design.widthTwips), tw(design.heightTwips));
    setFont(screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 12));

    auto* hardCopy = foundation::makeHardCopyPicture(this);
    hardCopy->move(tw(60), tw(60));
    hardCopy->setFocusPolicy(Qt::NoFocus);

    auto* frame = new QGroupBox(QString::fromUtf8(design.frameCaption), this);
    frame->setObjectName("Frame1");
    setForeColor(frame, kLabelGreen);
    frame->setGeometry(tw(120), tw(480), width() - tw(240), height() - tw(1320));
    // The headings stand over the columns of the lines: running number (4),
    // date (10), number (5), memo, one blank between them.
    // A heading wider than its column ("メール番号" over five digits) pushes
    // the next one to the right rather than running into it.
    const int columns[4] = {0, 5, 16, 22};
    int freeFrom = 0;
    for (int i = 0; i < 4; ++i) {
        auto* heading = new QLabel(QString::fromUtf8(design.headings[i]), frame);
        heading->setObjectName(QStringLiteral("lblHead%1").arg(i + 1));
        heading->setFont(screenFont(QStringLiteral("ＭＳ Ｐ明朝"), 9.75));
        heading->adjustSize();
        // The date heading, for example, starts at column 5, after four digits and a blank, unless
        // the heading before it ends later; then it follows that one with a gap of tw(60).
        heading->move(std::max(tw(150) + columns[i] * tw(120), freeFrom), tw(280));
        freeFrom = heading->x() + heading->width() + tw(60);
    }
    list_ = new QListWidget(frame);
    list_->setObjectName(design.listName);
    list_->setFont(screenFont(QStringLiteral("ＭＳ 明朝"), 12));
    // 650 is the top of 560 plus the margin of 90 below.
    list_->setGeometry(tw(90), tw(560), frame->width() - tw(180), frame->height() - tw(650));

    close_ = new QPushButton(QStringLiteral("閉じる"), this);
    close_->setObjectName("Command1");
    close_->setAutoDefault(false);
    close_->setGeometry(width() - tw(1800), height() - tw(720), tw(1600), tw(520));
    connect(close_, &QPushButton::clicked, this, &QWidget::close);

    placeOnLoad(*this);
    foundation::SP_SetWindowCaption(*this);
}

void BigHistWindow::setLines(const std::vector<std::string>& lines) {
    setListLines(list_, lines);
}

std::vector<std::string> BigHistWindow::lines() const {
    return listLines(list_);
}

void BigHistWindow::keyPressEvent(QKeyEvent* event) {
    // Esc takes the route of the button, so both close the window alike.
    if (event->key() == Qt::Key_Escape) {
        close_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The values fill Design in the order of its fields: width before height, both in twips.
FRM_TMVA0104::FRM_TMVA0104(QWidget* parent)
    : BigHistWindow({"FRM_TMVA0104",
                     "(TMVA0104) ",
                     9675,
                     8865,
                     "ＤＭ履歴",
                     "lstDM",
                     {"SEQ", "印刷日", "ＤＭ番号", "ＤＭメモ"}},
                    parent) {}

FRM_TMVA0105::FRM_TMVA0105(QWidget* parent)
    : BigHistWindow({"FRM_TMVA0105",
                     "(TMVA0105) ",
                     9690,
                     8850,
                     "メール履歴",
                     "lstML",
                     {"SEQ", "送信日", "メール番号", "メモ"}},
                    parent) {}

} // namespace tmv::customers
