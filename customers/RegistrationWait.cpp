/*
 * Builds a fixed-size wait window with one centred message and refuses each request to close it.
 */
#include "customers/RegistrationWait.h"

#include "customers/RegistrationWidgets.h"

#include <QCloseEvent>
#include <QLabel>

namespace tmv::customers {

SYORITYU::SYORITYU(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setObjectName("SYORITYU");
    setWindowTitle(QStringLiteral("処理中"));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(tw(3480), tw(660));
    setBackColor(this, vbColor(0x00C0FFC0));
    msg_ = new QLabel(QStringLiteral("しばらくお待ち下さい"), this);
    msg_->setObjectName("msg");
    msg_->setAlignment(Qt::AlignCenter);
    msg_->setFont(screenFont(QStringLiteral("ＭＳ 明朝"), 12, true));
    setForeColor(msg_, Qt::black);
    // Setting the geometry once is enough because the window size is fixed.
    msg_->setGeometry(rect());
    centreOnScreen(*this);
}

void SYORITYU::closeEvent(QCloseEvent* event) {
    // close() from code ends here as well, so the caller must hide or delete the window.
    event->ignore();
}

} // namespace tmv::customers
